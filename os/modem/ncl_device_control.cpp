// Z7 'Q' device control. Its arguments start at payload byte 4; 16-bit and
// 32-bit arguments are little-endian. Z7 'Q' needs no Z7 session: the
// protocol defines it outside the lock.
#include "os/modem/ncl_device_control.h"

#include <cstring>

#include "oro_alert.h"
#include "oro_lcd.h"
#include "oro_radio.h"
#include "oro_sys.h"
#include "os/kernel/heap.h"
#include "os/modem/modem_device.h"
#include "os/modem/ncl_session.h"
#include "os/modem/trace_ids.h"
#include "port/trace.h"

namespace {
// Carries out the single-letter operations of Z7 'Q'. NclDeviceControl checks the frame length
// against a table, then calls the LCD, speaker and modem functions directly or passes the work to
// a helper. The returned NclAnswer tells the parser what to send; helpers that have put a reply on
// the transmitter themselves return Answered(). The remote display is kept between commands in
// settings.remote: operation 'A' opens and ends it, NclRecordKey adds key events to it, and 'C'
// collects them.
static constexpr uint32_t kTraceModule = TRACE_MODULE_MODEM_DEVICE_CONTROL;

constexpr uint32_t kArgs = 4;  // 'Z', '7', 'Q', operation
constexpr uint32_t kHolsterIn = 0x701;
constexpr uint32_t kAppRecords = 30;
constexpr uint32_t kKeyListenerCopy = 0x80000000u;

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void PutLe16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// The frame length each operation needs ('K' and 'Q': at least).
struct Operation {
    uint8_t length;
    bool at_least;
};
// Indexed by operation - 'A', so the entries must stay in letter order. The lengths include the
// four bytes before the arguments: 'D' needs 10, which leaves the six bytes a[0] to a[5] that its
// case reads. The cases index a[] on the strength of this check, so a changed argument list must
// change here too.
constexpr Operation kOperations['R' - 'A' + 1] = {
    {5, false}, {4, false}, {4, false}, {10, false}, {7, false}, {9, false}, {4, false}, {5, false}, {5, false},
    {9, false}, {6, true},  {4, false}, {8, false},  {8, false}, {5, false}, {6, false}, {9, true},  {4, false},
};

NclAnswer Done() { return NclAnswer::Z7('1', 0); }

// The block must come from OroMalloc: kAfterFreeBlock passes it to the transmitter, which frees it
// even when the message can't be built or queued, so callers must not touch it afterwards.
void SendData(NclContext* c, uint16_t tag, uint8_t* block, uint32_t length) {
    c->transmitter.SendZ7Data(kAfterFreeBlock, tag, '1', 'Q', 0, block, length);
}

NclAnswer OpenOrEndRemoteDisplay(NclContext* c, uint8_t argument) {
    NclSettings& s = c->settings;
    if (argument == '0') {
        if (!s.remote) return NclAnswer::Z7('2', 13);
        NclEndRemoteDisplay(c);
        LcdClearDisplay();
        return Done();
    }
    // With a session already open, an argument other than '0' only clears the screen and drops the
    // recorded keys.
    if (!s.remote) {
        auto* r = OsHeapNew<NclRemoteDisplay>();
        if (!r) return NclAnswer::Z7('2', 6);
        memset(r, 0, sizeof *r);
        int task = OroGetCurrentTaskID();
        PidRecord pid{};
        const char* subtitle = nullptr;
        OroGetPID(task, &pid, &subtitle);
        pid.may_be_foreground = 1;
        OroSetPID(&pid);
        ModemDeviceSetup(ModemSetup::kKeyListener, 0);
        r->display_context = LcdCreateDisplayContext(-1);
        // A negative context is neither selected here nor destroyed at the end; the session opens
        // all the same.
        if (r->display_context >= 0) LcdSetDisplayContext(r->display_context);
        // Read before the foreground request below, so that it names the application to return to
        // when the session ends.
        r->previous_foreground = OroGetForegroundApp();
        OroRequestForeground(task);
        OroDisableAppSwitch();
        s.remote = r;
    }
    LcdClearDisplay();
    s.remote->count = 0;
    return Done();
}

NclAnswer BatteryValues(NclContext* c, uint16_t tag) {
    uint8_t data[8];
    // Low byte first and cut to 16 bits: 3900 (0x0F3C) goes out as 3C 0F.
    PutLe16(data, uint32_t(ModemDeviceSetup(ModemSetup::kBatteryCharge, 0)));
    PutLe16(data + 2, uint32_t(ModemDeviceSetup(ModemSetup::kBatteryLoad, 0)));
    PutLe16(data + 4, uint32_t(ModemDeviceSetup(ModemSetup::kBatteryVoltage, 0)));
    data[6] = ModemDeviceSetup(ModemSetup::kBatteryPresent, 0) ? '1' : '0';
    data[7] = uint32_t(OroHolsterStatus()) == kHolsterIn ? '1' : '0';
    const uint8_t head[5] = {'Z', '7', '1', 'Q', 0};
    uint8_t reply[sizeof head + sizeof data];
    memcpy(reply, head, sizeof head);
    memcpy(reply + sizeof head, data, sizeof data);
    c->transmitter.SendReply(tag, reply, sizeof reply);
    return NclAnswer::Answered();
}

// The recorded key events, 300 bytes at most: sent as a block.
NclAnswer RecordedKeys(NclContext* c, uint16_t tag) {
    NclRemoteDisplay* r = c->settings.remote;
    if (!r) return NclAnswer::Z7('2', 13);
    uint32_t bytes = r->count * 3;
    uint8_t* block = bytes ? static_cast<uint8_t*>(OroMalloc(bytes)) : nullptr;
    if (bytes && !block) return NclAnswer::Z7('2', 6);
    if (bytes) memcpy(block, r->keys, bytes);
    // Reading empties the record. The out-of-memory return comes earlier, so after a failed
    // allocation the events are still there for the next 'C'.
    r->count = 0;
    SendData(c, tag, block, bytes);
    return NclAnswer::Answered();
}

NclAnswer TestAlert(const uint8_t* a) {
    AlertConfiguration config;
    OroGetAlertConfiguration(&config);  // the volumes the user chose
    config.duty = a[2];
    config.repetitions = 1;
    // The quotient has to fit a byte, which holds for arguments up to 25,599; F4 01 is 500 and
    // gives 5.
    config.vibrate_time = uint8_t(Le16(a) / 100);
    // a[2] serves twice: it is the duty, and zero selects mode 1 where other values select mode 0.
    config.vibrate_mode = a[2] ? 0 : 1;
    config.type_in_holster = 2;
    config.type_out_of_holster = 2;
    config.pause = 10;
    OroTestAlert(1, &config);
    return Done();
}

// Up to 30 records of 48 bytes (1,440 bytes): sent as a block.
NclAnswer LoadedApplications(NclContext* c, uint16_t tag) {
    uint8_t* block = static_cast<uint8_t*>(OroMalloc(kAppRecords * kModemAppRecordBytes));
    if (!block) return NclAnswer::Z7('2', 6);
    uint32_t n = 0;
    for (; n < kAppRecords; ++n) {
        // Cleared on each pass, so a query that writes nothing leaves the flag at zero and ends
        // the list.
        uint8_t record[kModemAppRecordQueryBytes] = {};
        ModemDeviceSetup(ModemSetup::kAppRecord, intptr_t(record));
        if (Le32(record + kModemAppRecordFlagAt) == 0) break;
        memcpy(block + n * kModemAppRecordBytes, record, kModemAppRecordBytes);
    }
    SendData(c, tag, block, n * kModemAppRecordBytes);
    return NclAnswer::Answered();
}

NclAnswer Class17(NclContext* c, uint16_t tag) {
    // The query writes into a buffer of the device's own; the computer's
    // argument is not used as an address.
    uint8_t buffer[64] = {};
    int32_t result = int32_t(RadioSetup(RadioOptQueryClass17, intptr_t(buffer)));
    const uint8_t reply[9] = {'Z', '7', '1', 'Q', 0, uint8_t(result), uint8_t(result >> 8), uint8_t(result >> 16),
                              uint8_t(result >> 24)};
    c->transmitter.SendReply(tag, reply, sizeof reply);
    return NclAnswer::Answered();
}

// n tiles of w x h pixels, each (h + 7) / 8 bytes a column, one after the
// other in the frame, laid out in rows across the screen.
NclAnswer Tiles(const uint8_t* a, uint32_t args) {
    int x0 = a[0], y = a[1], w = a[2], h = a[3], n = a[4];
    uint32_t tile = uint32_t(w) * uint32_t((h + 7) / 8);
    // The length table guarantees five argument bytes, so the subtraction can't wrap. Ten tiles of
    // 8 x 16 take 2 bytes a column, 16 a tile, and need 160 bytes after those five; a shorter
    // frame is refused before anything is drawn.
    if (args - 5 < uint32_t(n) * tile) return NclAnswer::Z7('3', 'b');
    LcdConfig config;
    LcdGetConfig(&config);
    const uint8_t* bits = a + 5;
    int x = x0;
    for (int i = 0; i < n; ++i, bits += tile) {
        LcdSetRegion(x, y, w, h, bits);
        x += w;
        // A row ends when the next tile would start at or beyond the screen width: with x0 = 0, w
        // = 8 and a width of 160, the 20th tile ends it. The next row starts at x0 again, not at
        // column 0.
        if (x >= config.width) {
            x = x0;
            y += h;
        }
    }
    return Done();
}

}  // namespace

NclAnswer NclDeviceControl(NclContext* c, uint16_t tag, const uint8_t* p, uint32_t length) {
    if (length < kArgs) return NclAnswer::Z7('3', 'b');
    uint8_t op = p[3];
    if (op < 'A' || op > 'R') return NclAnswer::Z7('3', 'b');
    const Operation& want = kOperations[op - 'A'];
    if (want.at_least ? length < want.length : length != want.length) return NclAnswer::Z7('3', 'b');
    const uint8_t* a = p + kArgs;
    uint32_t args = length - kArgs;
    switch (op) {
        case 'A': return OpenOrEndRemoteDisplay(c, a[0]);
        case 'B': return BatteryValues(c, tag);
        case 'C': return RecordedKeys(c, tag);
        case 'D': OroSpeakerBeep(Le16(a), Le16(a + 2), a[4], a[5]); return Done();
        case 'E': return TestAlert(a);
        case 'F':
            LcdDrawLine(a[0] - '0', a[1], a[2], a[3], a[4]);
            LcdForceRefresh();
            return Done();
        case 'G':
            LcdClearDisplay();
            LcdForceRefresh();
            return Done();
        case 'H': LcdSetContrast(a[0]); return Done();
        case 'I': ModemSetBacklight(a[0] - '0'); return Done();
        case 'J':
            LcdRasterOp(a[0] - '0', a[1], a[2], nullptr, 0, 0, nullptr, a[3], a[4]);
            LcdForceRefresh();
            return Done();
        case 'K':
            // The text is the rest of the frame; it carries no terminator.
            LcdPutStringXY(a[0], a[1], reinterpret_cast<const char*>(a + 2), int(args - 2), 0);
            LcdForceRefresh();
            return Done();
        case 'L': return LoadedApplications(c, tag);
        case 'M': ModemDeviceSetup(ModemSetup::kConfigFlags, intptr_t(Le32(a))); return Done();
        case 'N': return Class17(c, tag);
        // The cast keeps the sign: 0xFF is passed as -1.
        case 'O': ModemDeviceSetup(ModemSetup::kUnhandledCode, int8_t(a[0])); return Done();
        case 'P': ModemSetLed(a[0] - '0', a[1] - '0'); return Done();
        case 'Q': return Tiles(a, args);
        // Only 'R' gets here, since the range check above stops other letters.
        default: ModemRequestStorageMode(); return Done();
    }
}

void NclRecordKey(NclContext* c, const AppMessage& m) {
    NclRemoteDisplay* r = c->settings.remote;
    if (!r) return;
    // Events with the listener bit are recorded, and the two roll events also without it; the bit
    // is stripped when the event is stored.
    if (!(m.event & kKeyListenerCopy) && m.event != KEY_EV_ROLL_UP && m.event != KEY_EV_ROLL_DOWN) return;
    // When the record is full the earlier events stay, and new ones are dropped until 'A' or 'C'
    // resets the count.
    if (r->count >= kNclRecordedKeys) return;
    uint8_t* key = r->keys + 3 * r->count++;
    PutLe16(key, m.event & ~kKeyListenerCopy);
    key[2] = uint8_t(m.sub);
}

void NclEndRemoteDisplay(NclContext* c) {
    NclRemoteDisplay* r = c->settings.remote;
    if (!r) return;
    if (r->display_context >= 0) LcdDestroyDisplayContext(r->display_context);
    OroEnableAppSwitch();
    OroRequestForeground(r->previous_foreground);
    int task = OroGetCurrentTaskID();
    PidRecord pid{};
    const char* subtitle = nullptr;
    OroGetPID(task, &pid, &subtitle);
    pid.may_be_foreground = 0;
    OroSetPID(&pid);
    OsHeapDelete(r);
    c->settings.remote = nullptr;
}
