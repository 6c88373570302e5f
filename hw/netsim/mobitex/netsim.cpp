// The Mobitex network simulator's instance: its presence, the transmit
// thread that plays the network for each MPAK sent, and the receive thread
// that polls the inbox and hands MPAKs to the radio task.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "hw/mpak_stamp.h"
#include "hw/netsim_mobitex.h"
#include "port/clock.h"
#include "port/device_thread.h"
#include "port/host_ui.h"

namespace {
constexpr int kRadioTaskLevel = 3;
constexpr uint16_t kEvRadioOff = 50, kEvTransmitDone = 51, kEvReceived = 52, kEvTransmitFailed = 56;
constexpr uint32_t kSlowPollMs = 10000;
constexpr uint32_t kFastPollMs = 1500;
constexpr uint32_t kFastWindowMs = 10000;
constexpr uint32_t kAirMsPerByte = 2;
// Compared with take_over: above 2 the network acts for this instance at once. The one value
// stored above it is kStoreInMailbox, set by an INACT MPAK; ACTIV, a type byte of 1 to 4 or a
// return to coverage sets it back to 0.
constexpr int kTakeOverAbove = 2;
constexpr int kStoreInMailbox = 3;
// Byte 6 of an MPAK holds both sets: flags in the low bits, the traffic state in the top three.
// 0x21 is therefore the mailbox flag together with "from the mailbox".
constexpr uint8_t kFlagMailbox = 0x01, kFlagPosack = 0x02, kFlagSendlist = 0x04;
constexpr uint8_t kStateFromMailbox = 0x20, kStateStored = 0x40, kStateReturned = 0x60, kStateInboxFull = 0xA0;
constexpr uint8_t kActiv = 199, kInact = 200;
constexpr int kRadioOff = 0, kRadioOn = 1, kRadioTurningOff = -1;

// Big-endian, as MAN numbers stand in an MPAK: the sender in bytes 0 to 2, the addressee in bytes
// 3 to 5. 01 02 03 gives 66051.
uint32_t Get24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
}  // namespace

// Shared by the two threads of the instance, the radio task and the panel. Plain fields that more
// than one of them touches need the mutex; the atomics are read without it, so a set of them is
// not one consistent snapshot.
struct MobitexSim {
    MobitexSimConfig config;
    int presence_fd = -1;
    std::mutex mutex;  // the queues, the hand-over, the texts, the file counters
    std::condition_variable tx_cv, rx_cv, handover_cv, stop_cv;
    struct Transmission {
        uint32_t number;
        std::vector<uint8_t> mpak;
    };
    std::deque<Transmission> tx_queue;
    uint32_t last_transmission = 0;
    // Lets the transmit thread go round once without an MPAK, which is how it notices that the
    // radio is turning off.
    bool tx_wake = false;
    bool rx_check_now = false, rx_transmit_ended = false, rx_restart_fast = false;
    // Set with rx_check_now and cleared when the receive thread picks the request up, so repeated
    // requests in between count as one.
    bool check_now_pending = false;
    // The hand-over of a received MPAK to the radio task.
    std::vector<uint8_t> offered;
    // One offer at a time: waiting opens it, handled ends the receive thread's wait, taken is the
    // radio task's verdict and counts only once handled is set.
    bool offer_waiting = false, offer_handled = false, offer_taken = false;
    // Touched by the receive thread alone, hence used without the mutex.
    std::vector<uint8_t> held_back;  // not taken by a slot: offered again at the next poll
    std::string transmit_status, active_status;
    int inbox_counter = 0, mailbox_counter = 0;
    char expected = '0';
    // Polls out of coverage that found an MPAK waiting; NetworkSide lets two of them pass before
    // it takes over.
    std::atomic<int> polls_found{0};
    int taken_over = 0;
    std::minstd_rand rng;
    std::atomic<bool> in_coverage{true};
    std::atomic<int> rssi_dbm{-83};
    std::atomic<int> success_mode{kSimAllSucceed};
    std::atomic<int> radio_state{kRadioOff};
    std::atomic<bool> rx_stopped{true};
    std::atomic<int> take_over{0};
    // POSACK MPAKs sent to the own MAN: Transmit counts up, TakeWaiting counts down on delivery.
    std::atomic<int> posacks_to_suppress{0};
    std::atomic<int> received{0}, sent{0};
    std::atomic<bool> stopping{false};
    std::atomic<void (*)(void*)> panel_notify{nullptr};
    std::atomic<void*> panel_context{nullptr};
    std::thread tx, rx;
};

namespace {
std::atomic<MobitexSim*> g_default{nullptr};  // written by the radio task, read by the panel

// A configured callback replaces the device event entirely and runs on the calling thread. Call
// this without the mutex, since the callback may come back into functions that lock it.
void Event(MobitexSim* s, uint16_t code, uintptr_t word0 = 0) {
    if (s->config.event) {
        s->config.event(s->config.context, code, word0);
        return;
    }
    DeviceEvent e{};
    e.code = code;
    e.data[0] = word0;
    SimPostDeviceEvent(kRadioTaskLevel, &e);
}

void Notice(MobitexSim* s, int code, intptr_t value) {
    if (s->config.notice) s->config.notice(s->config.context, code, value);
    else SimPostDeviceNotice(code, value);
}

// Also called without the mutex: the panel's callback may ask for MobitexSimViewOf, which locks
// it.
void PanelChanged(MobitexSim* s) {
    if (auto f = s->panel_notify.load()) f(s->panel_context.load());
}

void SetTransmitStatus(MobitexSim* s, const char* text) {
    {
        std::lock_guard<std::mutex> g(s->mutex);
        s->transmit_status = text;
    }
    PanelChanged(s);
}

// The status text as the radio's state says.
const char* StatusText(MobitexSim* s) {
    int state = s->radio_state.load();
    if (state == kRadioOn) {
        if (!s->in_coverage.load()) return "Out of coverage";
        if (s->rx_stopped.load()) return "Stop Reception";
        return "Active";
    }
    return state == kRadioTurningOff ? "Turning off" : "Radio off";
}

// A null text means the one that fits the present state, so store a new state first and call this
// afterwards. StatusText reads atomics only and can run under the lock.
void SetActiveStatus(MobitexSim* s, const char* text) {
    {
        std::lock_guard<std::mutex> g(s->mutex);
        s->active_status = text ? text : StatusText(s);
    }
    PanelChanged(s);
}

// The product is formed in 64 bits so that a large percentage cannot overflow it. At 50 percent
// 10000 ms become 5000; at 0 percent all waits vanish, and the floor is what keeps a poll period
// from becoming 0.
uint32_t Scaled(MobitexSim* s, uint32_t ms, uint32_t floor = 0) {
    uint32_t v = uint32_t(uint64_t(ms) * uint32_t(s->config.delay_percent) / 100);
    return v < floor ? floor : v;
}

// Sleeps (scaled); false when the instance is stopping.
bool Pause(MobitexSim* s, uint32_t ms) {
    uint32_t wait = Scaled(s, ms);
    std::unique_lock<std::mutex> lock(s->mutex);
    // A wait scaled to 0 skips the sleep but still reports a stop. The loop goes back to waiting
    // after an early wake-up, so only the deadline or the stop ends it.
    if (wait) {
        uint64_t deadline = HostNowMs() + wait;
        while (!s->stopping.load() && HostNowMs() < deadline)
            HostWaitUntil(s->stop_cv, lock, deadline);
    }
    return !s->stopping.load();
}

// The callers rely on the result: 1 when stored, 0 when the slots are full, negative on a file
// error. The lock guards the two file counters, which both threads advance.
int Write(MobitexSim* s, uint32_t man, bool mailbox, const uint8_t* m, size_t n) {
    std::lock_guard<std::mutex> g(s->mutex);
    return MobitexSimWriteSlot(s->config.directory, man, mailbox, m, n, mailbox ? &s->mailbox_counter : &s->inbox_counter);
}

int Read(MobitexSim* s, bool mailbox, uint8_t* out) {
    std::lock_guard<std::mutex> g(s->mutex);
    return MobitexSimReadSlot(s->config.directory, s->config.man, mailbox, &s->expected, out);
}

// A copy of an MPAK with a traffic state in byte 6, to its sender's inbox.
void ToSender(MobitexSim* s, const uint8_t* m, size_t n, uint8_t state) {
    // Works on a copy because the caller may still need the flags of the original. Only the top
    // three bits change: 0x03 returned as undeliverable becomes 0x63.
    std::vector<uint8_t> copy(m, m + n);
    copy[6] = uint8_t((copy[6] & 0x1F) | state);
    Write(s, Get24(m), false, copy.data(), n);
}

// Plays the network for one MPAK; true when the transmission succeeded.
bool Transmit(MobitexSim* s, std::vector<uint8_t>& mpak) {
    // Bytes up to 7 are read below without further checks, so anything shorter fails here.
    if (mpak.size() < 8 || !s->in_coverage.load()) return false;
    const uint32_t addressee = Get24(&mpak[3]);
    int mode = s->success_mode.load();
    if (mode == kSimPrompt) {
        char text[96];
        snprintf(text, sizeof text, "Succeed transmission of MPAK to MAN number %d ?", int(addressee));
        if (HostUiBox(kBoxYesNo, "Mobitex radio simulator", text) != kBoxAnswerYes) return false;
        // The question may stay open for a long time, and coverage can be lost meanwhile.
        if (!s->in_coverage.load()) return false;
    } else {
        int r;
        {
            std::lock_guard<std::mutex> g(s->mutex);
            r = int(s->rng() % 32768);
        }
        // r / 328 maps 0..32767 to 0..99. Mode 100 therefore never fails, and mode 50 fails from r
        // = 16728 on, which is about 49 percent of the draws.
        if (mode < r / 328) {
            Pause(s, 3000);
            return false;
        }
    }
    const uint8_t b7 = mpak[7];
    bool to_network = true;
    // Types 1 to 4 show that the user is active, so take-over ends even if the MPAK then fails for
    // its send list flag. Types not matched by any branch go to the addressee unchanged.
    if (b7 >= 1 && b7 <= 4) {
        s->take_over.store(0);
        if (mpak[6] & kFlagSendlist) return false;
        // The time stamp fills bytes 8 to 10, high byte first; a shorter MPAK has no room for it
        // and goes out unstamped.
        if (mpak.size() >= 11) {
            uint32_t stamp = MpakStampNow();
            mpak[8] = uint8_t(stamp >> 16);
            mpak[9] = uint8_t(stamp >> 8);
            mpak[10] = uint8_t(stamp);
        }
    } else if (b7 == kActiv) {
        if (!Pause(s, 500)) return false;
        s->take_over.store(0);
        to_network = false;
    } else if (b7 == kInact) {
        // Set before the pause, unlike for ACTIV, so the receive thread leaves waiting MPAKs to
        // the network while this one is still in the air.
        s->take_over.store(kStoreInMailbox);
        if (!Pause(s, 500)) return false;
        to_network = false;
    }
    if (to_network) {
        int state = 0;
        // Addressees 0 and 1 are written without looking for a presence. For the others a missing
        // presence means the MPAK goes back to its sender as returned, which still counts as a
        // successful transmission.
        if (addressee < 2 || MobitexSimPresent(s->config.directory, addressee)) {
            int w = Write(s, addressee, false, mpak.data(), mpak.size());
            if (w == 0) state = kStateInboxFull;
            else if (w < 0) {
                Notice(s, kNoticeFileError, w);
                return false;
            }
        } else {
            state = kStateReturned;
        }
        // State 0 means it was delivered normally, and the sender gets no copy.
        if (state) ToSender(s, mpak.data(), mpak.size(), uint8_t(state));
        if ((mpak[6] & kFlagPosack) && addressee == (s->config.man & 0xFFFFFF)) ++s->posacks_to_suppress;
    }
    // Time on the air: 100 bytes take 200 ms at 100 percent.
    if (!Pause(s, kAirMsPerByte * uint32_t(mpak.size()))) return false;
    {
        std::lock_guard<std::mutex> g(s->mutex);
        // Makes the receive thread poll fast, since an answer may follow soon. It is set before
        // the last pause, so polling starts before the transmission is reported as done.
        s->rx_transmit_ended = true;
    }
    s->rx_cv.notify_all();
    return Pause(s, 500);
}

void TransmitThread(MobitexSim* s) {
    for (;;) {
        MobitexSim::Transmission t{0, {}};
        {
            std::unique_lock<std::mutex> lock(s->mutex);
            // The predicate covers stop, wake and queue, so a notification sent before the wait
            // began is not lost.
            s->tx_cv.wait(lock, [&] { return s->stopping.load() || s->tx_wake || !s->tx_queue.empty(); });
            if (s->stopping.load()) return;
            s->tx_wake = false;
            if (!s->tx_queue.empty()) {
                t = std::move(s->tx_queue.front());
                s->tx_queue.pop_front();
            }
        }
        // Number 0 marks a round without an MPAK; MobitexSimTransmit never gives out 0.
        if (t.number) {
            SetTransmitStatus(s, "MPAK Pending");
            if (Transmit(s, t.mpak)) {
                ++s->sent;
                SetTransmitStatus(s, "Transmit Done");
                Event(s, kEvTransmitDone, t.number);
            } else {
                // A stop also makes Transmit return false, and that must not be reported as a
                // failed transmission.
                if (s->stopping.load()) return;
                SetTransmitStatus(s, "Transmit Failed");
                Event(s, kEvTransmitFailed, t.number);
            }
        }
        // Looked at only after a transmission or a wake, so an MPAK already in the air is finished
        // first. The state is stored before the text and the event, so both find the radio off.
        if (s->radio_state.load() == kRadioTurningOff) {
            if (!Pause(s, 2000)) return;
            s->radio_state.store(kRadioOff);
            SetActiveStatus(s, nullptr);
            Event(s, kEvRadioOff);
        }
    }
}

// Delivers a checked MPAK to the radio task; false when no slot took it.
bool Offer(MobitexSim* s, const std::vector<uint8_t>& mpak) {
    // On a stop the result is true, which spares the caller from holding the MPAK back; its loop
    // ends anyway.
    if (!Pause(s, 500)) return true;
    ++s->received;
    PanelChanged(s);
    std::unique_lock<std::mutex> lock(s->mutex);
    s->offered = mpak;
    // The offer must be complete before the event goes out, because the radio task fetches it in
    // response. The lock is released for the event, as a callback may call MobitexSimTakeReceived
    // on this very thread.
    s->offer_waiting = true;
    s->offer_handled = false;
    lock.unlock();
    Event(s, kEvReceived);
    lock.lock();
    // Blocks the receive thread until MobitexSimReceivedHandled answers or the instance stops; no
    // timeout applies.
    s->handover_cv.wait(lock, [&] { return s->stopping.load() || s->offer_handled; });
    s->offer_waiting = false;
    return s->offer_taken || s->stopping.load();
}

// The next MPAK to hand over (mailbox first), checked, with the POSACK
// bounced to its sender; false when none waits.
bool TakeWaiting(MobitexSim* s, std::vector<uint8_t>* out) {
    // A held back MPAK was checked and its POSACK bounced when it was first read, so it skips both
    // here.
    if (!s->held_back.empty()) {
        *out = std::move(s->held_back);
        s->held_back.clear();
        return true;
    }
    uint8_t buffer[kSimFileReadBytes + 1];
    int n = Read(s, true, buffer);
    if (n < 0) n = Read(s, false, buffer);
    if (n < 0) return false;
    if (const char* bad = MobitexSimCheckReceived(buffer, size_t(n), s->config.man)) {
        Notice(s, kNoticeRxMpakError, reinterpret_cast<intptr_t>(bad));
        return false;
    }
    out->assign(buffer, buffer + n);
    const uint8_t f = buffer[6];
    const uint32_t own = s->config.man & 0xFFFFFF;
    // Below 64 the traffic state is 0 or "from the mailbox", so returned and stored copies are not
    // acknowledged. 0x22 is bounced as 0x02, 0x62 is not. The bounced copy keeps its addressee, so
    // the other side's test for its own MAN fails and it does not bounce again.
    if (f < 64 && (f & kFlagPosack) && Get24(buffer + 3) == own) {
        if (Get24(buffer) == own) {
            // To oneself: delivered once, never bounced.
            if (s->posacks_to_suppress.load() > 0) --s->posacks_to_suppress;
        } else {
            ToSender(s, buffer, size_t(n), 0);
        }
    }
    return true;
}

// Out of coverage, reception stopped or the radio inactive: the network
// takes the waiting MPAKs into the mailbox or returns them.
void NetworkSide(MobitexSim* s) {
    // This grace applies to lost coverage alone: the first two polls that find an MPAK only count
    // it, and the next one takes over. An inactive radio or stopped reception skips the grace.
    if (s->polls_found < 2 && s->take_over.load() <= kTakeOverAbove && !s->rx_stopped.load()) {
        if (Read(s, false, nullptr) >= 0) ++s->polls_found;
        return;
    }
    s->polls_found = 0;
    const uint32_t own = s->config.man & 0xFFFFFF;
    do {
        uint8_t buffer[kSimFileReadBytes + 1];
        int n = Read(s, false, buffer);
        if (n < 0) return;
        ++s->taken_over;
        if (const char* bad = MobitexSimCheckReceived(buffer, size_t(n), s->config.man)) {
            Notice(s, kNoticeRxMpakError, reinterpret_cast<intptr_t>(bad));
            return;
        }
        // MPAKs for another MAN or with a traffic state are neither stored nor returned, which
        // keeps a returned copy from being returned again. In this loop continue goes to the
        // condition at the bottom, so the take-over rule still decides on another round.
        if (Get24(buffer + 3) != own || (buffer[6] & 0xE0)) continue;
        bool stored = false;
        if (buffer[6] & kFlagMailbox) {
            std::vector<uint8_t> kept(buffer, buffer + n);
            kept[6] = uint8_t((kept[6] & 0x1F) | kStateFromMailbox);
            // Anything but 1 counts as not stored, and the sender is told so. With flags 0x01 the
            // mailbox copy carries 0x21 and the sender's copy 0x41, or 0x61 when storing failed.
            stored = Write(s, own, true, kept.data(), kept.size()) == 1;
        }
        // Out of coverage alone, one MPAK is handled per visit; when inactive or stopped, the loop
        // empties the inbox.
        ToSender(s, buffer, size_t(n), stored ? kStateStored : kStateReturned);
    } while (!s->stopping.load() && (s->take_over.load() > kTakeOverAbove || s->rx_stopped.load()));
}

void ReceiveThread(MobitexSim* s) {
    // With a period of 0 the timers would be due at every look and the thread would never sleep,
    // hence the floor of 1 ms.
    const uint32_t slow = Scaled(s, kSlowPollMs, 1), fast_period = Scaled(s, kFastPollMs, 1);
    const uint32_t window = Scaled(s, kFastWindowMs, 1);
    uint64_t next_slow = HostNowMs() + slow;
    bool fast = false;
    uint64_t next_fast = 0, fast_start = 0;
    bool show_check = false;
    // In fast mode already, this only extends the window and leaves the next poll time alone. It
    // takes the mutex through SetActiveStatus, so the caller must not hold it.
    auto start_fast = [&] {
        if (!fast) {
            fast = true;
            next_fast = HostNowMs() + fast_period;
        }
        fast_start = HostNowMs();
        SetActiveStatus(s, "Check for 10 sec...");
    };
    while (!s->stopping.load()) {
        bool received = false;
        if (!s->in_coverage.load() || s->rx_stopped.load() || s->take_over.load() > kTakeOverAbove) {
            NetworkSide(s);
        } else {
            // Shown for a requested or slow check; during fast polling the longer text is already
            // on display.
            if (show_check && !fast) {
                SetActiveStatus(s, "Checking...");
                if (!Pause(s, 500)) return;
                SetActiveStatus(s, nullptr);
            }
            std::vector<uint8_t> mpak;
            if (TakeWaiting(s, &mpak)) {
                // Kept for the next round, which offers it again before any file is read.
                if (!Offer(s, mpak)) s->held_back = std::move(mpak);
                if (!Pause(s, 1000)) return;
                start_fast();
                received = true;
            }
        }
        show_check = false;
        // After a delivery the files are read again without waiting, so a backlog drains one MPAK
        // after another.
        if (received) continue;
        // Wait for a thread message or a timer.
        std::unique_lock<std::mutex> lock(s->mutex);
        for (;;) {
            if (s->stopping.load()) return;
            uint64_t now = HostNowMs();
            if (s->rx_transmit_ended || s->rx_restart_fast) {
                // A restart forgets the running schedule, so start_fast sets the next poll a full
                // period from now; the end of a transmission merely extends the window.
                if (s->rx_restart_fast) fast = false;
                s->rx_transmit_ended = s->rx_restart_fast = false;
                lock.unlock();
                start_fast();
                lock.lock();
                // Leaving this inner loop leads straight to a new poll in the outer one.
                break;
            }
            if (s->rx_check_now) {
                s->rx_check_now = false;
                s->check_now_pending = false;
                show_check = true;
                break;
            }
            if (now >= next_slow) {
                next_slow = now + slow;
                show_check = true;
                break;
            }
            if (fast && now >= next_fast) {
                next_fast = now + fast_period;
                // At 100 percent polls fall due at about 1500 to 9000 ms, and the one at 10500 ms
                // closes the window instead.
                if (now - fast_start > window || !s->in_coverage.load() || s->rx_stopped.load()) {
                    fast = false;
                    lock.unlock();
                    SetActiveStatus(s, nullptr);
                    lock.lock();
                    // Continue rather than break: no poll is made, and the requests are looked at
                    // again because they may have come in while the lock was open.
                    continue;
                }
                break;
            }
            uint64_t deadline = fast && next_fast < next_slow ? next_fast : next_slow;
            HostWaitUntil(s->rx_cv, lock, deadline);
        }
    }
}

void TakePresence(MobitexSim* s) {
    const std::string path = MobitexSimFileName(s->config.directory, s->config.man, ".man");
    // O_CLOEXEC keeps the descriptor out of programs started later, which would otherwise go on
    // holding the lock.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        Notice(s, kNoticeDirectory, reinterpret_cast<intptr_t>(s->config.directory.c_str()));
        return;
    }
    // The lock, held as long as the descriptor is open, claims the MAN number. If it is taken, the
    // instance still runs, but without presence.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        Notice(s, kNoticeSharing, intptr_t(s->config.man));
        return;
    }
    s->presence_fd = fd;
}
}  // namespace

MobitexSim* MobitexSimCreate(const MobitexSimConfig& config) {
    auto* s = new MobitexSim;
    s->config = config;
    // A negative percentage would turn into a huge wait once Scaled converts it to unsigned.
    if (s->config.delay_percent < 0) s->config.delay_percent = 0;
    s->rng.seed(config.seed ? config.seed : uint32_t(HostNowMs() ^ config.man ^ uint32_t(getpid())));
    s->transmit_status = "Transmit Done";
    s->active_status = StatusText(s);
    TakePresence(s);
    try {
        s->tx = std::thread(TransmitThread, s);
        s->rx = std::thread(ReceiveThread, s);
    } catch (...) {
        // The second thread may fail to start after the first is running; the destroy function
        // joins whichever exist.
        MobitexSimDestroy(s);
        return nullptr;
    }
    return s;
}

void MobitexSimDestroy(MobitexSim* s) {
    if (!s) return;
    {
        std::lock_guard<std::mutex> g(s->mutex);
        // Set under the mutex although it is atomic: a thread between its test and its wait would
        // otherwise miss the notifications below and sleep on, and the join would hang.
        s->stopping.store(true);
    }
    s->tx_cv.notify_all();
    s->rx_cv.notify_all();
    s->handover_cv.notify_all();
    s->stop_cv.notify_all();
    if (s->tx.joinable()) s->tx.join();
    if (s->rx.joinable()) s->rx.join();
    if (s->presence_fd >= 0) {
        // Removed while the lock is still held, so that no other instance can lock the file just
        // before its name disappears.
        unlink(MobitexSimFileName(s->config.directory, s->config.man, ".man").c_str());
        close(s->presence_fd);
    }
    MobitexSim* expected = s;
    // Clears the default only if it is this instance; one set since then stays.
    g_default.compare_exchange_strong(expected, nullptr);
    delete s;
}

bool MobitexSimHasPresence(const MobitexSim* s) { return s && s->presence_fd >= 0; }

MobitexSim* MobitexSimDefault() { return g_default.load(); }

void MobitexSimSetDefault(MobitexSim* s) { g_default.store(s); }

void MobitexSimEndOfRun() {
    MobitexSim* s = g_default.load();
    // Only the file name goes; the threads run on and the descriptor stays open until the instance
    // is destroyed.
    if (s && s->presence_fd >= 0) unlink(MobitexSimFileName(s->config.directory, s->config.man, ".man").c_str());
}

uint32_t MobitexSimTransmit(MobitexSim* s, const uint8_t* mpak, size_t length) {
    if (!s) return 0;
    if (length > kSimMpakBytes) length = kSimMpakBytes;
    uint32_t number;
    {
        std::lock_guard<std::mutex> g(s->mutex);
        // The number comes back with the done or failed event. After 0xFFFFFFFF it skips 0, which
        // means no instance to the caller and no MPAK to the transmit thread.
        if (++s->last_transmission == 0) ++s->last_transmission;
        number = s->last_transmission;
        s->tx_queue.push_back(MobitexSim::Transmission{number, std::vector<uint8_t>(mpak, mpak + length)});
    }
    s->tx_cv.notify_all();
    return number;
}

size_t MobitexSimTakeReceived(MobitexSim* s, uint8_t* out, size_t room) {
    if (!s) return 0;
    std::lock_guard<std::mutex> g(s->mutex);
    // Reading does not end the offer: it can be repeated until MobitexSimReceivedHandled is
    // called, and that call must follow or the receive thread keeps waiting. An MPAK longer than
    // room is cut.
    if (!s->offer_waiting || s->offer_handled) return 0;
    size_t n = s->offered.size() < room ? s->offered.size() : room;
    memcpy(out, s->offered.data(), n);
    return n;
}

void MobitexSimReceivedHandled(MobitexSim* s, bool taken) {
    if (!s) return;
    {
        std::lock_guard<std::mutex> g(s->mutex);
        // An answer without an open offer is ignored, so it cannot decide the next one in advance.
        if (!s->offer_waiting) return;
        s->offer_taken = taken;
        s->offer_handled = true;
    }
    s->handover_cv.notify_all();
}

void MobitexSimSetRadioState(MobitexSim* s, int state) {
    if (!s) return;
    // Turning off goes no further by itself: the transmit thread acts on it after its next MPAK or
    // a MobitexSimWakeTransmit.
    s->radio_state.store(state);
    SetActiveStatus(s, nullptr);
}

void MobitexSimSetReceptionStopped(MobitexSim* s, bool stopped) {
    if (!s) return;
    s->rx_stopped.store(stopped);
    SetActiveStatus(s, nullptr);
    s->rx_cv.notify_all();
}

void MobitexSimWakeTransmit(MobitexSim* s) {
    if (!s) return;
    {
        std::lock_guard<std::mutex> g(s->mutex);
        s->tx_wake = true;
    }
    s->tx_cv.notify_all();
}

void MobitexSimRestartFastPoll(MobitexSim* s) {
    if (!s) return;
    {
        std::lock_guard<std::mutex> g(s->mutex);
        s->rx_restart_fast = true;
    }
    s->rx_cv.notify_all();
}

void MobitexSimPanelCoverage(MobitexSim* s, bool in_coverage, int rssi_dbm) {
    if (!s) return;
    bool was = s->in_coverage.exchange(in_coverage);
    s->rssi_dbm.store(rssi_dbm);
    if (in_coverage) {
        // The event carries the level as an offset from -113 dBm, so -83 becomes 30.
        Event(s, 55, uintptr_t(uint8_t(rssi_dbm + 113)));
        // Only a real return to coverage ends the take-over and checks at once; a repeated call
        // just reports the level.
        if (!was) {
            s->polls_found = 0;
            s->take_over.store(0);
            MobitexSimCheckNow(s);
        }
    } else {
        Event(s, 54);
    }
    SetActiveStatus(s, nullptr);
}

void MobitexSimPanelRssi(MobitexSim* s, int rssi_dbm) {
    if (!s) return;
    s->rssi_dbm.store(rssi_dbm);
    if (s->in_coverage.load()) Event(s, 55, uintptr_t(uint8_t(rssi_dbm + 113)));
}

void MobitexSimPanelSuccessMode(MobitexSim* s, int mode) {
    if (s) s->success_mode.store(mode);
}

void MobitexSimCheckNow(MobitexSim* s) {
    if (!s) return;
    {
        std::lock_guard<std::mutex> g(s->mutex);
        if (s->check_now_pending) return;
        s->check_now_pending = true;
        s->rx_check_now = true;
    }
    s->rx_cv.notify_all();
}

MobitexSimView MobitexSimViewOf(MobitexSim* s) {
    MobitexSimView v{};
    if (!s) return v;
    v.man = s->config.man;
    v.directory = s->config.directory;
    v.in_coverage = s->in_coverage.load();
    v.rssi_dbm = s->rssi_dbm.load();
    v.success_mode = s->success_mode.load();
    v.received = s->received.load();
    v.sent = s->sent.load();
    // Only the texts need the lock; the counters read above may be slightly older than them.
    std::lock_guard<std::mutex> g(s->mutex);
    v.transmit_status = s->transmit_status;
    v.active_status = s->active_status;
    return v;
}

void MobitexSimSetPanelNotify(MobitexSim* s, void (*changed)(void*), void* context) {
    if (!s) return;
    // The context goes first, so a thread that sees the new callback also finds its context.
    s->panel_context.store(context);
    s->panel_notify.store(changed);
}
