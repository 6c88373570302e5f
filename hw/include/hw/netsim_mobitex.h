// The Mobitex network simulator: a simulated radio and network for the
// Mobitex radio task (kernel level 3) when no radio COM port is in use.
// Several instances, each with its own MAN, exchange MPAKs through files in
// one simulation directory D:
//   "%08d.man"   presence of a running instance (held with a lock for the run)
//   "%08d.s%d"   an MPAK waiting in the inbox of that MAN, slots 0-9
//   "%08d.m%d"   an MPAK kept in the network mailbox of that MAN
//   "%08d.tmr"   the MPAK its owner is reading
// and a writer's own temporary file, renamed into a free slot without
// replacing what is there. Each slot file holds exactly one MPAK.
//
// A transmit thread and a receive thread do the file work and play the
// network (time stamps, success modes, returned MPAKs, the mailbox, POSACK
// bounces); they reach the radio task only with device events (50-56 of
// os/radio/mobitex/radio_codes.h) through the event sink. The control panel
// steers coverage, RSSI and the success mode from the window thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The /R options of the Mobitex builds (parsed in hw/radio/mobitex).
int MobitexRadioComPort();  // -1 for the simulator, else the radio modem's COM port
uint32_t MobitexSimOwnMan();
const char* MobitexSimDirectory();
bool MobitexSimPanelEnabled();
// The waits of the simulated network in percent of a real one's: 100, or
// $ORO_NETSIM_DELAY_PERCENT (0-100) for tests and benchmarks.
int MobitexSimDelayPercent();

constexpr size_t kSimMpakBytes = 568;    // the record's MPAK room (an MPAK slot's)
constexpr size_t kSimFileReadBytes = 600; // the most of a file that is read
constexpr int kSimInboxSlots = 10;
constexpr uint32_t kSimDefaultMan = 15000000;

// Success modes.
constexpr int kSimAllSucceed = 100;
constexpr int kSimPrompt = 1000;

// Device notices the simulator posts.
enum : int {
    kNoticeRxMpakError = 4,      // value: the text (static)
    kNoticeSharing = 12,         // value: the own MAN
    kNoticeFileError = 13,       // value: the error
    kNoticeDirectory = 14,       // value: the directory text (lives as long as the simulator)
};

struct MobitexSim;

struct MobitexSimConfig {
    uint32_t man = kSimDefaultMan;
    std::string directory;  // empty: the current directory
    // Device events for the radio task (nullptr: SimPostDeviceEvent to level 3).
    void (*event)(void* context, uint16_t code, uintptr_t word0) = nullptr;
    // Device notices (nullptr: SimPostDeviceNotice).
    void (*notice)(void* context, int code, intptr_t value) = nullptr;
    void* context = nullptr;
    // 100 keeps the waits of a real network (air time, poll periods, the
    // panel's pauses); 0 removes them, polls then come every millisecond.
    int delay_percent = 100;
    uint32_t seed = 0;  // of the success mode's pseudo-random numbers; 0 from the clock
};

// Creates an instance, takes its presence (posting notice 12 or 14 when it
// cannot) and starts its two threads. Null when the threads cannot start.
MobitexSim* MobitexSimCreate(const MobitexSimConfig& config);
// Stops the threads, gives up the presence.
void MobitexSimDestroy(MobitexSim* sim);
// Whether the instance holds its presence file.
bool MobitexSimHasPresence(const MobitexSim* sim);

// The instance the OS uses (created by the radio task's start).
MobitexSim* MobitexSimDefault();
void MobitexSimSetDefault(MobitexSim* sim);
// The end of a run: the default instance gives up its presence file (its
// threads end with the process).
void MobitexSimEndOfRun();

// Radio task: hands an MPAK to the transmit thread (copied before it
// returns); the transmission's number, never 0. The outcome comes back as
// event 51 or 56 with that number in data word 0, so that the outcome of a
// transmission the radio task gave up on is not taken for the next one's.
uint32_t MobitexSimTransmit(MobitexSim* sim, const uint8_t* mpak, size_t length);
// Radio task, on event 52: copies the MPAK waiting in the hand-over into out
// (room bytes at least kSimMpakBytes) and returns its length; 0 when none.
size_t MobitexSimTakeReceived(MobitexSim* sim, uint8_t* out, size_t room);
// Radio task, after event 52: whether a slot took the MPAK. One that was not
// taken stays with the receive thread and is offered again later.
void MobitexSimReceivedHandled(MobitexSim* sim, bool taken);
// The radio's state for the panel and the threads: 0 off, 1 on, -1 turning off.
void MobitexSimSetRadioState(MobitexSim* sim, int state);
void MobitexSimSetReceptionStopped(MobitexSim* sim, bool stopped);
// Thread messages: wake the transmit thread (it notices a radio turning
// off), restart the fast-poll window of the receive thread.
void MobitexSimWakeTransmit(MobitexSim* sim);
void MobitexSimRestartFastPoll(MobitexSim* sim);

// Control panel (window thread).
void MobitexSimPanelCoverage(MobitexSim* sim, bool in_coverage, int rssi_dbm);
void MobitexSimPanelRssi(MobitexSim* sim, int rssi_dbm);
void MobitexSimPanelSuccessMode(MobitexSim* sim, int mode);
void MobitexSimCheckNow(MobitexSim* sim);
struct MobitexSimView {
    uint32_t man;
    std::string directory;
    bool in_coverage;
    int rssi_dbm;
    int success_mode;
    int received;
    int sent;
    std::string transmit_status;  // "MPAK Pending", "Transmit Done", "Transmit Failed"
    std::string active_status;    // "Active", "Out of coverage", "Checking...", ...
};
MobitexSimView MobitexSimViewOf(MobitexSim* sim);
// Called on the thread that changed what the panel shows; nullptr stops it.
void MobitexSimSetPanelNotify(MobitexSim* sim, void (*changed)(void* context), void* context);

// The file exchange, for the simulator's threads and for tests.
// File names in D.
std::string MobitexSimFileName(const std::string& directory, uint32_t man, const char* suffix);
// Writes an MPAK into the inbox of man (or, mailbox, the own mailbox): 1
// written, 0 full, -1 not created, -2 short write, -3 rename refused. A MAN
// below 2 counts as written. counter: the writer's slot counter (0-9).
int MobitexSimWriteSlot(const std::string& directory, uint32_t man, bool mailbox, const uint8_t* mpak,
                        size_t length, int* counter);
// Whether an instance with that MAN holds its presence in D.
bool MobitexSimPresent(const std::string& directory, uint32_t man);
// Takes the next MPAK of the inbox (or the mailbox) of man: its length,
// copied to out (kSimFileReadBytes + 1 bytes of room), or -1 when none
// waits. expected: the reader's expected slot character.
int MobitexSimReadSlot(const std::string& directory, uint32_t man, bool mailbox, char* expected, uint8_t* out);
// The check of an MPAK read from a file (own: the reader's MAN): nullptr
// when it is good, else the text of notice 4.
const char* MobitexSimCheckReceived(const uint8_t* mpak, size_t length, uint32_t own);
