// The scripted host serial line of the tests: two queues, the peer's lines
// and errors, and an output rate on the host clock, all under one lock.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

#include "hw/serial_script.h"
#include "port/clock.h"

namespace {

constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;
constexpr int kWritableRecheckMs = 10;  // while output drains at a rate

struct ScriptedLine {
    // Must stay first: Of casts a pointer to base back to the whole struct.
    HwSerialLine base;
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<uint8_t> rx;
    std::deque<uint8_t> tx;
    std::string wire;
    uint32_t inputs = 0;
    uint32_t reported_inputs = 0;
    uint32_t errors = 0;
    uint32_t rate = 0;
    // Host time up to which the output rate has been used up; Drain turns the time since then into
    // bytes.
    uint64_t drained_until_ms = 0;
    bool refuse = false;
    bool woken = false;
    HwSerialScriptRecord record{};
};

ScriptedLine* Of(HwSerialLine* line) { return reinterpret_cast<ScriptedLine*>(line); }

// Output is held while CTS is off under RTS/CTS, or after the peer's XOFF under XON/XOFF; other
// flow settings never hold it.
bool OutputHeld(const ScriptedLine* s) {
    if (s->record.settings.flow == kHwFlowRtsCts && !(s->inputs & kHwLineCts)) return true;
    return s->record.settings.flow == kHwFlowXonXoff && s->record.peer_xoff;
}

// Moves what the rate allows from the output queue to the wire.
void Drain(ScriptedLine* s) {
    // The caller holds the lock. Time spent held or with nothing queued earns no bytes, so the
    // mark simply moves to now.
    uint64_t now = HostNowMs();
    if (OutputHeld(s) || s->tx.empty()) {
        s->drained_until_ms = now;
        return;
    }
    size_t n = s->tx.size();
    if (s->rate) {
        uint64_t budget = (now - s->drained_until_ms) * s->rate / 1000;
        if (budget < n) n = size_t(budget);
        // The mark advances only by the time of the bytes sent, so a remainder carries over: at
        // 300 bytes a second, 15 ms allow 4 bytes, which use 13 ms and leave 2 for the next call.
        s->drained_until_ms += uint64_t(n) * 1000 / s->rate;
    }
    for (size_t i = 0; i < n; ++i) {
        s->wire.push_back(char(s->tx.front()));
        s->tx.pop_front();
    }
    if (s->tx.empty()) s->drained_until_ms = now;
}

int Configure(HwSerialLine* line, const HwSerialSettings* settings) {
    ScriptedLine* s = Of(line);
    std::lock_guard<std::mutex> lock(s->mutex);
    if (s->refuse) return 0;
    // Bytes already due leave under the old flow control; what is still queued then is recorded.
    // Refused settings change nothing.
    Drain(s);
    s->record.settings = *settings;
    s->record.queued_at_configure = uint32_t(s->tx.size());
    ++s->record.configures;
    return 1;
}

long Read(HwSerialLine* line, void* buffer, size_t max) {
    ScriptedLine* s = Of(line);
    std::lock_guard<std::mutex> lock(s->mutex);
    size_t n = 0;
    for (uint8_t* out = static_cast<uint8_t*>(buffer); n < max && !s->rx.empty(); ++n) {
        out[n] = s->rx.front();
        s->rx.pop_front();
    }
    return long(n);
}

long Write(HwSerialLine* line, const void* data, size_t count) {
    ScriptedLine* s = Of(line);
    std::lock_guard<std::mutex> lock(s->mutex);
    // The first drain makes room and brings the mark up to date, so time before this write does
    // not pay for its bytes. The second puts them on the wire at once when no rate is set and
    // output is not held.
    Drain(s);
    size_t room = kHwScriptQueueBytes - s->tx.size();
    // Takes only what fits and returns that count, so a write to a full queue returns 0.
    size_t n = count < room ? count : room;
    const uint8_t* in = static_cast<const uint8_t*>(data);
    s->tx.insert(s->tx.end(), in, in + n);
    Drain(s);
    return long(n);
}

uint32_t InputWaiting(HwSerialLine* line) {
    ScriptedLine* s = Of(line);
    std::lock_guard<std::mutex> lock(s->mutex);
    return uint32_t(s->rx.size());
}

uint32_t OutputQueued(HwSerialLine* line) {
    ScriptedLine* s = Of(line);
    std::lock_guard<std::mutex> lock(s->mutex);
    Drain(s);
    return uint32_t(s->tx.size());
}

uint32_t Lines(HwSerialLine* line) {
    ScriptedLine* s = Of(line);
    std::lock_guard<std::mutex> lock(s->mutex);
    return s->inputs | s->record.driven;
}

int Drive(HwSerialLine* line, uint32_t set, uint32_t clear) {
    ScriptedLine* s = Of(line);
    std::lock_guard<std::mutex> lock(s->mutex);
    uint32_t mask = kHwLineDtr | kHwLineRts;
    // A line named in both set and clear ends up off.
    s->record.driven = (s->record.driven | (set & mask)) & ~(clear & mask);
    return 1;
}

uint32_t TakeErrors(HwSerialLine* line) {
    ScriptedLine* s = Of(line);
    std::lock_guard<std::mutex> lock(s->mutex);
    uint32_t e = s->errors;
    s->errors = 0;
    return e;
}

int SendFlowChar(HwSerialLine* line, int xon) {
    ScriptedLine* s = Of(line);
    std::lock_guard<std::mutex> lock(s->mutex);
    Drain(s);
    char c = char(xon ? kXon : kXoff);
    // Goes straight to the wire, past bytes still queued and even while output is held.
    s->wire.push_back(c);
    s->record.flow_chars.push_back(c);
    return 1;
}

void ResumeOutput(HwSerialLine* line) {
    ScriptedLine* s = Of(line);
    std::lock_guard<std::mutex> lock(s->mutex);
    // Lifts only the peer's XOFF; under RTS/CTS a CTS that is off still holds output.
    s->record.peer_xoff = false;
    ++s->record.resumes;
    Drain(s);
}

void Purge(HwSerialLine* line, int rx, int tx) {
    ScriptedLine* s = Of(line);
    std::lock_guard<std::mutex> lock(s->mutex);
    if (rx) {
        s->rx.clear();
        ++s->record.rx_purges;
    }
    if (tx) {
        s->tx.clear();
        ++s->record.tx_purges;
    }
}

// The caller holds the lock. Wake, line changes and errors are reported whatever wants says;
// errors keep showing until TakeErrors clears them.
uint32_t Ready(ScriptedLine* s, uint32_t wants) {
    uint32_t seen = 0;
    if (s->woken) seen |= kHwWaitWoken;
    if ((wants & kHwWaitReadable) && !s->rx.empty()) seen |= kHwWaitReadable;
    if (wants & kHwWaitWritable) {
        Drain(s);
        if (s->tx.size() < kHwScriptQueueBytes) seen |= kHwWaitWritable;
    }
    // Compares levels, not edges: a line that changes and changes back between two waits is not
    // reported.
    if (s->inputs != s->reported_inputs) seen |= kHwWaitLines;
    if (s->errors) seen |= kHwWaitErrors;
    return seen;
}

// Waits in real time: the host clock of a test may be fake, and only the
// output rate follows it.
uint32_t Wait(HwSerialLine* line, uint32_t wants, int timeout_ms) {
    ScriptedLine* s = Of(line);
    std::unique_lock<std::mutex> lock(s->mutex);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0);
    uint32_t seen;
    while (!(seen = Ready(s, wants))) {
        auto until = deadline;
        // Nothing signals the condition variable as output drains with time, so a wait for room
        // wakes at intervals to let Ready drain again.
        if ((wants & kHwWaitWritable) && s->rate)
            until = std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(kWritableRecheckMs));
        // A timeout of the short recheck only loops; one at the real deadline looks a last time
        // and may return 0.
        if (s->cv.wait_until(lock, until) == std::cv_status::timeout && until == deadline) {
            seen = Ready(s, wants);
            break;
        }
    }
    // The wake and the line change count as delivered once a wait returns, even if it timed out.
    s->woken = false;
    s->reported_inputs = s->inputs;
    return seen;
}

void Wake(HwSerialLine* line) {
    ScriptedLine* s = Of(line);
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        // The flag stays set until a wait takes it, so a wake sent before the wait begins still
        // ends it.
        s->woken = true;
    }
    s->cv.notify_all();
}

// Destroys the mutex and condition variable too, so no thread may still be waiting on the line.
void Close(HwSerialLine* line) { delete Of(line); }

// Filled by position: the order must match the members of HwSerialLineOps.
const HwSerialLineOps kScriptedOps = {Configure,  Read,         Write,        InputWaiting, OutputQueued, Lines, Drive,
                                      TakeErrors, SendFlowChar, ResumeOutput, Purge,        Wait,         Wake,  Close};

// Runs change on the line's state under its lock and wakes a waiter.
template <typename F>
void Script(HwSerialLine* line, F&& change) {
    ScriptedLine* s = Of(line);
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        change(s);
    }
    s->cv.notify_all();
}

}  // namespace

HwSerialLine* HwSerialScriptCreate() {
    ScriptedLine* s = new ScriptedLine;
    s->base.ops = &kScriptedOps;
    s->record.settings = {9600, 8, kHwParityNone, 1, kHwFlowNone};
    s->drained_until_ms = HostNowMs();
    return &s->base;
}

void HwSerialScriptPeerSend(HwSerialLine* line, const void* data, size_t count) {
    Script(line, [&](ScriptedLine* s) {
        const uint8_t* in = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < count; ++i) {
            uint8_t b = in[i];
            // Under XON/XOFF these two bytes only switch the peer's hold and never reach the
            // reader; under other flow settings they are plain data.
            if (s->record.settings.flow == kHwFlowXonXoff && (b == kXon || b == kXoff)) {
                s->record.peer_xoff = b == kXoff;
                continue;
            }
            if (s->rx.size() >= kHwScriptQueueBytes) {
                s->errors |= kHwErrorRxOverflow;
                // Goes on rather than stopping, so a flow character after the lost bytes still
                // takes effect.
                continue;
            }
            s->rx.push_back(b);
        }
        // An XON among the bytes may have released queued output.
        Drain(s);
    });
}

std::string HwSerialScriptTakeSent(HwSerialLine* line) {
    std::string sent;
    Script(line, [&](ScriptedLine* s) {
        Drain(s);
        // Leaves the wire empty, so each call returns only what was sent since the one before.
        sent.swap(s->wire);
    });
    return sent;
}

void HwSerialScriptSetPeerLines(HwSerialLine* line, uint32_t inputs) {
    Script(line, [&](ScriptedLine* s) {
        s->inputs = inputs & kHwLineInputs;
        // CTS coming on may let held output go.
        Drain(s);
    });
}

void HwSerialScriptRaiseErrors(HwSerialLine* line, uint32_t errors) {
    Script(line, [&](ScriptedLine* s) { s->errors |= errors; });
}

void HwSerialScriptSetOutputRate(HwSerialLine* line, uint32_t bytes_per_second) {
    Script(line, [&](ScriptedLine* s) {
        // Settles the elapsed time at the old rate before the mark restarts, so it is not counted
        // again at the new one. A rate of 0 means no limit.
        Drain(s);
        s->rate = bytes_per_second;
        s->drained_until_ms = HostNowMs();
    });
}

void HwSerialScriptRefuseSettings(HwSerialLine* line, int refuse) {
    Script(line, [&](ScriptedLine* s) { s->refuse = refuse != 0; });
}

HwSerialScriptRecord HwSerialScriptRecordOf(HwSerialLine* line) {
    HwSerialScriptRecord r;
    Script(line, [&](ScriptedLine* s) {
        Drain(s);
        r = s->record;
        // The queue sizes are filled in on the copy only, after the drain, so they fit the moment
        // of the call.
        r.output_queued = uint32_t(s->tx.size());
        r.input_waiting = uint32_t(s->rx.size());
    });
    return r;
}
