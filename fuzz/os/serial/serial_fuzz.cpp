// The serial ports under random input: bytes from the peer, line changes
// and line errors on both ports, the port threads' rounds, the line watch's
// timers, and the calls of three tasks (open with a record of any size and
// content, read, send, settings, flow modes, close, patterns, task end),
// in any order. Nothing may be read or written outside the rings and the
// buffers handed in, and nothing posted to a task that does not exist.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "hw/serial_script.h"
#include "os/kernel/boot.h"
#include "os/kernel/heap_init.h"
#include "os/kernel/kernel.h"
#include "os/kernel/tasks.h"
#include "os/kernel/time_base.h"
#include "os/serial/serial_api.h"
#include "os/serial/serial_port.h"
#include "serial_fuzz.h"

// Each run resets the fake kernel, the clock and the ports, then reads the input as a script: one
// byte picks an operation, a port and a task, and further bytes give its operands. News of a port
// waits in g_news until the round operation delivers it as task 0; messages and timers wait in
// g_fuzz until an operation takes or fires them. So the input alone decides the order of events.
// The ring indices are checked after each operation, and the ring buffers are freed before the
// final reset.
BootConfig g_boot_config = {0, 0, {2, 1}};

namespace {
HwSerialLine* g_line[kSerialPorts];
std::vector<int> g_news;

// Yields zeros once the input is used up, so an operation cut short still gets defined operands.
struct Input {
    const uint8_t* p;
    size_t n;
    uint8_t Byte() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    uint32_t Word() {
        return uint32_t(Byte()) | uint32_t(Byte()) << 8 | uint32_t(Byte()) << 16 | uint32_t(Byte()) << 24;
    }
    // May return fewer than count bytes when the input ends; a caller that needs a full size must
    // resize.
    std::vector<uint8_t> Bytes(size_t count) {
        std::vector<uint8_t> v;
        while (count-- && n) v.push_back(Byte());
        return v;
    }
};

HwSerialLine* OpenScripted(int com, int* error) {
    if (com != 1 && com != 2) {
        *error = ENOENT;
        return nullptr;
    }
    // COM 1 is kept at index 1 and COM 2 at index 0, because the peer operations look lines up by
    // port number.
    return g_line[com == 1 ? 1 : 0] = HwSerialScriptCreate();
}

void AsTask(int task) {
    g_current_task = task;
    g_kernel.current_level = 5;
}

// An index must stay below its ring's size; a ring of size zero has no valid index and is skipped.
void CheckRings() {
    for (const SerialPortState& p : g_serial.port)
        for (const SerialRing* r : {&p.tx, &p.rx})
            if (r->size && (r->read >= r->size || r->write >= r->size)) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    // These globals outlive a run in the same process, so they are put back first to make a run
    // repeatable from its input.
    g_fuzz = FuzzKernel{};
    g_news.clear();
    g_tick_counter = 0;
    g_os_phase = 1;
    HwSerialSetComOpener(OpenScripted);
    SerialReset();
    g_serial.manual_rounds = true;
    g_serial.post_news = [](int port) { g_news.push_back(port); };
    AsTask(0);
    SerialInitPorts();
    while (in.n) {
        uint8_t op = in.Byte();
        int port = op & 1;
        // Gives tasks 1 to 3. The fields share bits: op 0x2B (43) means port 1, task 1 + 21 % 3 =
        // 1 and operation 5, an open.
        int task = 1 + (op >> 1) % (kFuzzTasks - 1);
        unsigned api_port = (op & 0x40) ? 2u + (op & 1) : unsigned(port);  // now and then a port that does not exist
        switch ((op >> 3) % 14) {
            case 0: {
                std::vector<uint8_t> b = in.Bytes(in.Byte() * 8u);
                HwSerialScriptPeerSend(g_line[port], b.data(), b.size());
                break;
            }
            case 1:
                HwSerialScriptSetPeerLines(g_line[port], in.Byte() & kHwLineInputs);
                break;
            case 2:
                HwSerialScriptRaiseErrors(g_line[port], in.Byte() & 0x1F);
                break;
            case 3: {
                SerialPortRound(port, 0);
                std::vector<int> news;
                // Swapped out first, so news posted during delivery waits for a later round
                // instead of growing the list being walked.
                news.swap(g_news);
                AsTask(0);
                for (int p : news) SerialOnPortEvent(p);
                break;
            }
            case 4:
                g_tick_counter += in.Byte() * 4u;
                AsTask(0);
                for (int p = 0; p < kSerialPorts; ++p) {
                    // The signed difference keeps the test right when the counter wraps: expiry
                    // 0xFFFFFFF0 at tick 0x10 gives 32, which is due.
                    if (!g_fuzz.timer_armed[p] || int32_t(g_tick_counter - g_fuzz.timer_expiry[p]) < 0) continue;
                    // Disarmed before the call, so a timer started again by the handler stays
                    // armed.
                    g_fuzz.timer_armed[p] = false;
                    SerialLineWatchTimer(p);
                }
                break;
            case 5: {
                // The size told to the open call is 0 to 39 whatever the record's real size; the
                // buffer behind it holds one whole record, zero filled if the input ends.
                uint32_t record_size = in.Byte() % 40;
                std::vector<uint8_t> record = in.Bytes(sizeof(SerialSettingsRecord));
                record.resize(sizeof(SerialSettingsRecord));
                AsTask(task);
                SerialApiOpen(api_port, reinterpret_cast<const SerialSettingsRecord*>(record.data()), record_size);
                break;
            }
            case 6: {
                uint32_t count = in.Byte() * 33u;
                // Exactly count bytes, so that a write past the request leaves the allocation.
                std::vector<uint8_t> buffer(count);
                AsTask(task);
                SerialApiRead(api_port, count == 0 ? nullptr : buffer.data(), count);
                break;
            }
            case 7: {
                uint32_t count = in.Byte() * 160u;
                std::vector<uint8_t> buffer(count, op);
                AsTask(task);
                SerialApiSend(api_port, buffer.data(), count);
                break;
            }
            case 8: {
                // The task takes the oldest message posted to it.
                for (size_t i = 0; i < g_fuzz.posted.size(); ++i) {
                    if (g_fuzz.posted[i].first != task) continue;
                    // Copied and erased before the serial code sees it, since a message posted
                    // from there would grow the vector.
                    AppMessage m = g_fuzz.posted[i].second;
                    g_fuzz.posted.erase(g_fuzz.posted.begin() + long(i));
                    AsTask(task);
                    SerialOnMessageTaken(task, &m);
                    break;
                }
                break;
            }
            case 9: {
                // An even word registers a null pattern; deregistering passes the word itself.
                uint32_t pattern = in.Word();
                AsTask(task);
                if (op & 0x80) SerialDeregisterNotifyPattern(&pattern);
                else SerialRegisterNotifyPattern(pattern & 1 ? &pattern : nullptr);
                break;
            }
            case 10: {
                AsTask(task);
                uint8_t which = in.Byte();
                // The two remainders are independent, so each flow mode 0 to 3 is reachable: 4, 1,
                // 10 and 7 give them in turn.
                if (which % 3 == 0) SerialApiClose(api_port);
                else if (which % 3 == 1) SerialApiSetFlowControl(api_port, which % 4);
                else SerialApiSettings(api_port, in.Word() % 200000, in.Byte(), in.Byte(), in.Byte());
                break;
            }
            case 11: {
                uint8_t which = in.Byte();
                g_os_phase = which & 1;
                g_fuzz.modem_accepts = (which >> 1) & 1;
                g_fuzz.device_off = (which >> 2) & 1;
                break;
            }
            case 12:
                AsTask(0);
                SerialReleaseTask(task);
                // Messages still queued for the ended task go too, so a later take can't hand them
                // over. The index moves on only when nothing was erased.
                for (size_t i = 0; i < g_fuzz.posted.size();)
                    if (g_fuzz.posted[i].first == task) g_fuzz.posted.erase(g_fuzz.posted.begin() + long(i));
                    else ++i;
                break;
            case 13:
                AsTask(task);
                SerialRepostPending();
                break;
        }
        CheckRings();
    }
    // The reset forgets the rings (on the device their heap goes with the
    // run); this heap is malloc's.
    for (SerialPortState& p : g_serial.port) {
        OsHeapFree(p.tx.buffer);
        OsHeapFree(p.rx.buffer);
    }
    SerialReset();
    for (int p = 0; p < kSerialPorts; ++p) g_line[p] = nullptr;
    return 0;
}
