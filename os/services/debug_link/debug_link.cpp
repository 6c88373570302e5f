// Kernel level 0 and the debug link's reader: frames from the debugger are
// taken from the debug channel, checked, and run; everything the debugger
// sends is outside input, so a bad frame, a frame cut short or an address
// that cannot be read or written gives a trace record and nothing else.
#include "os/services/debug_link/debug_link.h"

#include <cstring>

#include "hw/debug_channel.h"
#include "oro_codes.h"
#include "os/kernel/boot.h"
#include "os/kernel/fatal.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/kernel/os_version.h"
#include "os/kernel/tasks.h"
#include "os/kernel/time_base.h"
#include "os/kernel/trace_stage.h"
#include "os/services/debug_link/address_spec.h"
#include "os/services/debug_link/frame_reader.h"
#include "os/services/debug_link/trace_ids.h"
#include "os/services/error_screen/error_screen.h"
#include "os/storage/db_api.h"
#include "os/storage/flash_device.h"
#include "port/memory_probe.h"
#include "port/trace.h"

namespace {
constexpr uint32_t kTraceModule = TRACE_MODULE_DEBUG_LINK;

// Bits 13-15 are dropped before dispatch, so a frame sent as 0x2930 runs command 0x0930.
constexpr uint16_t kCommandMask = 0x1FFF;
constexpr uint32_t kMemoryChunkBytes = 16;
constexpr uint32_t kCopyBytesAtMost = 16;
constexpr uint32_t kMemoryRecordCode = 0x02615804;
constexpr uint32_t kPasswordFailedCode = 0x00001108;
constexpr uint32_t kNoPasswordFailedCode = 0x00001004;
constexpr uint32_t kPasswordBytes = 20;
constexpr uint32_t kVersionReplyBytes = 38;
constexpr uint32_t kVersionReplyCode = 0x00002026;
constexpr uint32_t kRoomTimeoutMs = 2000;

enum : uint16_t {
    kCmdReadPort8 = 0x908,
    kCmdReadPort16 = 0x910,
    kCmdReadMemory = 0x930,
    kCmdLinkState = 0x938,
    kCmdHaltHook = 0x948,
    kCmdWritePort8 = 0x988,
    kCmdWritePort16 = 0x990,
    kCmdWriteMemory = 0x998,
    kCmdVersion = 0x999,
    kCmdWriteFlash = 0x9A0,
    kCmdEnterLoader = 0x9B8,
    kCmdLeaveLoader = 0x9C0,
    kCmdTraceOnlyA = 0x9C8,
    kCmdNothing = 0x9C9,
    kCmdPassword = 0x9CA,
    kCmdNoPassword = 0x9CC,
    kCmdTraceOnlyB = 0x9D0,
    kCmdDebugCommand = 0x9F8,
};

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// The top byte is widened before its shift, since 0x80 << 24 does not fit in an int. The bytes 78
// 56 34 12 give 0x12345678.
uint32_t U32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }

// Handed to DebugEvalAddressSpec as its memory reader, so an expression that looks through device
// memory uses the probing read and gets false for a bad address.
bool ReadDevice(uint32_t address, void* out, uint32_t n) {
    return PortMemoryRead(out, reinterpret_cast<const void*>(uintptr_t(address)), n);
}

// While no error or halt is being handled, register_block is null and the context carries address
// 0.
AddressSpecContext SpecContext() { return {DeviceAddress(g_debug_link.register_block), ReadDevice}; }

// The channel as a frame source: a frame cut short never holds level 0
// longer than the frame time-out.
uint32_t ChannelBytes(void*, uint8_t* out, uint32_t count) {
    return SimDebugPortRead(count, out, kDebugFrameTimeoutMs);
}

// The frame reader starts its header as zeros, so a kShort at the very first bytes traces 0 for
// those that had not come.
void Rejected(FrameRejection why, const uint8_t* h) {
    switch (why) {
        case FrameRejection::kLength:
            TRACE5(h[0], h[0], h[1], h[2], h[3]);
            break;
        case FrameRejection::kCommand:
            TRACE1(U16(h + 1));
            break;
        case FrameRejection::kByte3:
            TRACE4(h[0], h[1], h[2], h[3]);
            break;
        case FrameRejection::kShort:
            TRACE4(h[0], h[1], h[2], h[3]);
            break;
    }
}

// Takes one frame from the channel and runs it.
void TakeFrame() {
    static const FrameSource kChannel = {ChannelBytes, nullptr, Rejected};
    DebugFrame f;
    // Anything short of a whole frame runs nothing; DebugLinkRead calls again while bytes wait.
    if (DebugTakeFrame(kChannel, &f) == FrameResult::kFrame)
        DebugLinkDispatch(f.command & kCommandMask, f.payload, f.length);
}

// The simulated I/O port space: what the debugger wrote, 0xFF.. elsewhere.
uint16_t ReadPort(uint16_t port, uint16_t unknown) {
    // WritePort keeps a single entry for a port, so the first match is the only one.
    for (const SimulatedPort& p : g_debug_link.ports)
        if (p.used && p.port == port) return p.value;
    return unknown;
}

// Looks for the port's own entry first and takes a free one only when there is none, so a port
// cannot fill two entries. Entries are freed by DebugLinkReset alone, so the table holds the first
// 16 distinct ports written since then.
void WritePort(uint16_t port, uint16_t value) {
    for (SimulatedPort& p : g_debug_link.ports) {
        if (p.used && p.port == port) {
            p.value = value;
            return;
        }
    }
    for (SimulatedPort& p : g_debug_link.ports) {
        if (!p.used) {
            p = {port, value, true};
            return;
        }
    }
    TRACE2(port, value);  // the table is full: the write is lost
}

// The payload is a 2-byte count, a 1-byte record class and an address expression. Each chunk is
// checked for readable memory and for channel room just before it is sent, so a failure part way
// ends the read but keeps what already went out.
void ReadMemory(const uint8_t* payload, uint32_t length) {
    if (length < 4) {
        TRACE1(length);
        return;
    }
    const uint32_t count = U16(payload);
    const uint32_t record_class = payload[2];
    // Seeded with the address where the previous read stopped, whereas WriteMemory seeds 0. A
    // refused expression returns early and leaves next_read_address as it was.
    uint32_t address = g_debug_link.next_read_address;
    uint32_t spec_bytes = 0;
    AddressSpecResult r = DebugEvalAddressSpec(payload + 3, length - 3, SpecContext(), &address, &spec_bytes);
    if (r != kSpecOk) {
        TRACE2(r, payload[3]);
        return;
    }
    if (record_class != 2) TRACE2(count, address);
    // The class sits in bits 8-15, so class 2 sends its records under code 0x204.
    const uint32_t code = record_class << 8;
    for (uint32_t done = 0; done < count;) {
        // A count of 40 goes out as 16, 16 and 8. A count of 0 sends no memory but still moves
        // next_read_address to the evaluated address.
        uint32_t n = count - done < kMemoryChunkBytes ? count - done : kMemoryChunkBytes;
        if (!PortMemoryReadable(reinterpret_cast<const void*>(uintptr_t(address)), n)) {
            TRACE2(address, n);
            break;
        }
        // The debugger asked for these: wait for it to make room rather than drop them.
        if (!SimDebugPortWaitForRoom(8 + n, kRoomTimeoutMs)) {
            TRACE2(address, count - done);
            break;
        }
        OsPrintMemoryFun(code | 4, address, n);
        address += n;
        done += n;
    }
    // After an early stop this is the first byte not sent, so a following read can carry on from
    // there.
    g_debug_link.next_read_address = address;
}

bool InFlash(uint32_t address, uint32_t n) {
    // The flash ends at kFlashTop, so its start follows from its size. The sums use 64 bits:
    // 0xFFFFFFF8 + 16 becomes 0x100000008 and is refused, where 32 bits would wrap round to 8.
    const uint64_t start = uint64_t(kFlashTop) - Flash().size();
    return address >= start && uint64_t(address) + n <= kFlashTop;
}

// 0x998 and 0x9A0: {u16 count, address expression, data}.
void WriteMemory(const uint8_t* payload, uint32_t length, bool flash) {
    // Two count bytes and at least one byte of address expression are needed.
    if (length < 3) {
        TRACE1(length);
        return;
    }
    const uint32_t count = U16(payload);
    uint32_t address = 0;
    uint32_t spec_bytes = 0;
    AddressSpecResult r = DebugEvalAddressSpec(payload + 2, length - 2, SpecContext(), &address, &spec_bytes);
    if (r != kSpecOk) {
        TRACE2(r, payload[2]);
        return;
    }
    // The evaluator reports how long the expression was, and the data begins right after it. With
    // a length of 12 and a 4-byte expression, data starts at payload byte 6 and 6 bytes were sent.
    const uint8_t* data = payload + 2 + spec_bytes;
    const uint32_t sent = length - 2 - spec_bytes;
    // Surplus data is ignored, but a count beyond the bytes received would copy padding as if it
    // were data, so it is refused before memory is touched.
    if (count > kCopyBytesAtMost || count > sent) {
        TRACE2(count, sent);
        return;
    }
    void* target = reinterpret_cast<void*>(uintptr_t(address));
    // A write needs a readable target too, because the closing record is made from the target
    // address and not from the payload.
    if (!PortMemoryReadable(target, count)) {
        TRACE2(address, count);
        return;
    }
    if (flash) {
        if (!InFlash(address, count)) {
            TRACE2(address, count);
            return;
        }
        int result = Flash().program(target, data, count);
        if (result != 0) TRACE2(address, result);
    } else if (!PortMemoryWrite(target, data, count)) {
        TRACE2(address, count);
        return;
    }
    OsPrintMemoryFun(kMemoryRecordCode, address, count);
}

// The fields are packed without padding: 4 + 4 + 2 + 10 + 12 + 5 + 1 = 38 bytes, in a zeroed
// buffer of 40. A change to one field moves all that follow it.
void SendVersion() {
    uint8_t r[kVersionReplyBytes + 2] = {};
    uint8_t* p = r;
    auto put32 = [&](uint32_t v) {
        memcpy(p, &v, 4);
        p += 4;
    };
    put32(kVersionReplyCode);
    put32(kOsVersion);
    const uint16_t two = 2;
    memcpy(p, &two, 2);
    p += 2;
    memcpy(p, kOsVersionBanner, 10);
    p += 10;
    memcpy(p, OsBuildDate(), 12);  // "Mmm dd yyyy" and its NUL
    p += 12;
    // Five bytes leave out the seconds, and the zero stored next ends the text.
    memcpy(p, OsBuildTime(), 5);  // "hh:mm"
    p += 5;
    *p++ = 0;
    PrintRecordFun(r);
}

void EnterLoader(const uint8_t* payload, uint32_t length) {
    // A payload too short to hold the guard counts as guard 0 and goes through the same
    // comparison.
    const uint32_t guard = length >= 4 ? U32(payload) : 0;
    if (guard != ORO_DEBUG_LOADER_GUARD) {
        TRACE1(guard);
        return;
    }
    // A repeated request ends here, so one loader session halts time once.
    if (g_debug_link.loader_mode) {
        TRACE0();
        return;
    }
    TRACE0();
    // This flag keeps DebugLinkRead waiting for frames after the channel runs dry, until
    // LeaveLoader clears it.
    g_debug_link.loader_mode = true;
    g_debug_link.link_state = kLinkLoader;
    OsHaltTime();
    SimLoaderModeHook();
}

// Set by a loader-mode exit during one run of the reader.
int g_reader_result = 0;

// Loader mode need not be on: the result set here makes DebugLinkRead return 1, which is also what
// releases DebugLinkHaltLoop. While the link state is fatal the request is traced and changes
// nothing.
void LeaveLoader() {
    if (g_debug_link.link_state == kLinkFatal) {
        TRACE0();
        return;
    }
    TRACE0();
    g_debug_link.loader_mode = false;
    g_debug_link.link_state = kLinkNormal;
    g_reader_result = 1;
    OsResumeTime();
}

}  // namespace

DebugLinkState g_debug_link;

void DebugLinkReset() {
    g_debug_link = DebugLinkState{};
    // -1 stands for no failure; the zeros of a fresh state would name level 0 and task 0.
    g_debug_link.failed_level = -1;
    g_debug_link.failed_task = -1;
    g_reader_result = 0;
}

void DebugLinkTraceFailedTask() {
    const int level = g_debug_link.failed_level;
    const int task = g_debug_link.failed_task;
    // Both bounds are tested before g_tasks is indexed, so a task of -1 falls through to the level
    // trace.
    if (level == 5 && task >= 0 && task < kTaskSlots) {
        TRACE1(task);
        TRACE_TEXT(g_tasks[task].name);
    } else {
        TRACE1(uint32_t(level));
    }
}

// The port and password commands read fixed offsets without looking at length, so payload must be
// as large as DebugFrame's buffer and zero past the data. A port read sent with no payload
// therefore acts on port 0.
void DebugLinkDispatch(uint16_t command, const uint8_t* payload, uint32_t length) {
    switch (command) {
        case kCmdReadPort8: {
            uint16_t port = U16(payload);
            // A port last written with the 16-bit value 0x1234 reads as 0x34 here.
            TRACE2(port, ReadPort(port, 0xFF) & 0xFF);
            break;
        }
        case kCmdReadPort16: {
            uint16_t port = U16(payload);
            TRACE2(port, ReadPort(port, 0xFFFF));
            break;
        }
        case kCmdReadMemory:
            ReadMemory(payload, length);
            break;
        case kCmdLinkState:
            TRACE1(g_debug_link.link_state);
            if (g_debug_link.link_state == kLinkFatal || g_debug_link.link_state == kLinkHalted)
                DebugLinkTraceFailedTask();
            break;
        case kCmdHaltHook:
            g_hooks.SimHwHookHalt();
            break;
        case kCmdWritePort8:
            TRACE2(U16(payload), payload[2]);
            WritePort(U16(payload), payload[2]);
            break;
        case kCmdWritePort16:
            TRACE2(U16(payload), U16(payload + 2));
            WritePort(U16(payload), U16(payload + 2));
            break;
        case kCmdWriteMemory:
            WriteMemory(payload, length, false);
            break;
        case kCmdVersion:
            SendVersion();
            break;
        case kCmdWriteFlash:
            WriteMemory(payload, length, true);
            break;
        case kCmdEnterLoader:
            EnterLoader(payload, length);
            break;
        case kCmdLeaveLoader:
            LeaveLoader();
            break;
        case kCmdTraceOnlyA:
        case kCmdTraceOnlyB:
            TRACE1(command);
            break;
        case kCmdNothing:
            break;
        case kCmdPassword: {
            uint8_t value[kPasswordBytes];
            memcpy(value, payload, kPasswordBytes);  // the payload buffer is zero-filled past what was sent
            if (OsOroVerifyPassword(value)) {
                TRACE0();
            } else {
                // The record is the 4-byte code followed by the 4-byte failure count, which is
                // fetched after the failed check.
                uint8_t r[8];
                const uint32_t code = kPasswordFailedCode, count = uint32_t(OsOroGetPasswordFailureCount());
                memcpy(r, &code, 4);
                memcpy(r + 4, &count, 4);
                PrintRecordFun(r);
            }
            break;
        }
        case kCmdNoPassword:
            if (OsOroVerifyPassword(nullptr)) TRACE0();
            else OsPrintFun(kNoPasswordFailedCode);
            break;
        case kCmdDebugCommand:
            DebugCommandRun(payload, length);
            break;
        default:
            TRACE1(command);
            break;
    }
}

// Clearing loader_mode at the start means a run cannot inherit it from an earlier one. The reader
// returns with the interrupt word at 0, which OsErrorScreenRun sets again for its own loop.
int DebugLinkRead() {
    DebugLinkState& d = g_debug_link;
    g_reader_result = 0;
    d.loader_mode = false;
    for (;;) {
        d.link_active = true;
        g_interrupt_word = kInterruptsEnabled;
        while (SimDebugPortInputCount() > 0 || d.loader_mode) {
            // Reached in loader mode with an empty channel: the reader sleeps until the host has
            // something, rather than spin or return.
            if (SimDebugPortInputCount() == 0) {
                OsWaitHostEvent();
                continue;
            }
            TakeFrame();
        }
        // Interrupts are closed and the reader marked idle before the last look at the channel.
        // Bytes that came after the inner loop's final test are found by that look and start
        // another round.
        g_interrupt_word = 0;
        d.link_active = false;
        if (SimDebugPortInputCount() == 0) return g_reader_result;
    }
}

void DebugLinkHaltLoop() {
    DebugLinkTraceFailedTask();
    g_hooks.SimHwHookHalt();
    g_interrupt_word = kInterruptsEnabled;
    for (;;) {
        while (!OsKernelMessagesPending()) OsWaitHostEvent();
        KernelMessage m;
        OsReceiveKernelMessage(&m);
        g_hooks.SimHwHookDebugPoll();
        // A reader run that ends with 0 goes back to waiting, and messages of other kinds are
        // traced and dropped, so the device stays halted until the debugger lets it go.
        if (m.code == kKmDebugInput && DebugLinkRead() == 1) return;
        if (m.code != kKmDebugInput) TRACE1(m.code);
    }
}

// Level 0: the debug link, the fatal error screen and the halt requests.
void OsLevel0Entry() {
    TRACE0();
    for (;;) {
        KernelMessage m;
        OsReceiveKernelMessage(&m);
        g_hooks.SimHwHookDebugPoll();
        switch (m.code) {
            case kKmDebugInput:
                // Set before the reader runs, so a link-state command in this run reports normal
                // and not a state left from earlier work.
                g_debug_link.link_state = kLinkNormal;
                DebugLinkRead();
                break;
            case kKmFatalError:
            case kKmHaltRequest:
                OsErrorScreenFromMessage(m);
                break;
            default:
                TRACE1(m.code);
                break;
        }
        // The registers belonged to the message just handled; clearing the pointer keeps later
        // address expressions from using them.
        g_debug_link.register_block = nullptr;
        g_hooks.SimHwHookDebugDone();
    }
}
