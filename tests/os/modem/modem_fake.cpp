// The fake device under the modem service's sessions.
#include "tests/os/modem/modem_fake.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "oro_alert.h"
#include "oro_lcd.h"
#include "oro_power.h"
#include "oro_serial.h"
#include "oro_sys.h"
#include "os/modem/modem_device.h"

// The one device that every stub below reads and changes. Tests set its fields to choose how a
// call behaves, run the service, then read the logs and flags.
FakeDevice g_fake;

namespace {
// Every argument travels as a long, so the format may use only long conversions such as %ld or
// %lX, and at most four of them. Text beyond 159 characters is cut off.
std::string Format(const char* format, long a = 0, long b = 0, long c = 0, long d = 0) {
    char text[160];
    snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

// Serves both allocator families. heap_fail_next counts down once per call: set to 2, the first
// call lowers it to 1 and succeeds, the second lowers it to 0 and returns null, and later calls
// succeed again. While heap_full is set the countdown does not move.
void* Allocate(size_t size) {
    if (g_fake.heap_full) return nullptr;
    if (g_fake.heap_fail_next > 0 && --g_fake.heap_fail_next == 0) return nullptr;
    // aligned_alloc wants a size that is a multiple of the alignment, so the request is rounded up
    // to 16 and 16 more is added: 20 becomes 48, and 0 still becomes a real block of 16. The map
    // keeps the size asked for, not the rounded one, so heap_in_use counts requested bytes.
    void* p = aligned_alloc(16, (size + 15) / 16 * 16 + 16);
    g_fake.blocks[p] = size;
    g_fake.heap_in_use += size;
    return p;
}

// Null is ignored. The size comes from the block map, so callers need not know it, and since the
// entry is erased here a second release of the same pointer also ends in abort.
void Release(void* p) {
    if (!p) return;
    auto it = g_fake.blocks.find(p);
    if (it == g_fake.blocks.end()) abort();  // not a block of this heap: a fault of the service
    g_fake.heap_in_use -= it->second;
    g_fake.blocks.erase(it);
    free(p);
}
}  // namespace

void FakeReset() {
    // The map is the only record of blocks still allocated, so they must be freed before the
    // assignment below wipes it. A block pointer kept across a reset is dangling.
    for (auto& [p, size] : g_fake.blocks) free(p);
    g_fake = FakeDevice{};
    RadioDetailedInfo& i = g_fake.info;
    i.state = 1;
    i.radio_address = 0x88C0FFEE;
    i.serial_number = 0x80100000;
    i.signal = -100;
    i.channel_designator = 0x22A9;
    i.channel_kind = 0x0C02;
    i.coded_value = 0x1234;
    i.constant = 841;
    i.coverage = -1;
    i.power_save_mode = 1;
    i.transmitter_enabled = 1;
    i.receiver_enabled = 1;
    int32_t count = 1;
    memcpy(g_fake.networks + 8, &count, 4);
    // Only the seven letters are copied; the zeros of the freshly reset array end the name.
    memcpy(g_fake.networks + 12, "FILESIM", 7);
}

void FakePost(const AppMessage& m) { g_fake.queue.push_back(m); }

bool FakeTakeMessage(AppMessage* m) {
    if (g_fake.queue.empty()) return false;
    *m = g_fake.queue.front();
    g_fake.queue.pop_front();
    return true;
}

// Moves the clock from one expiry to the next rather than straight to the end, so messages are
// queued in order of expiry. From tick 1000, advancing 500 with timer 1 at 1200 and timer 2 at
// 1100 posts timer 2, then timer 1, and leaves the clock at 1500. Nothing is handled here, so a
// timer that is set again in answer to one of these messages counts from the end tick.
void FakeAdvance(uint32_t ticks) {
    uint32_t end = g_fake.ticks + ticks;
    for (;;) {
        int due = -1;
        uint32_t when = end;
        for (auto& [id, expiry] : g_fake.timers) {
            // The signed difference keeps the comparison right when the tick counter wraps: an
            // expiry of 0x10 is 0x20 after 0xFFFFFFF0, not before it. Because equality also
            // matches, when two timers expire on the same tick the higher id goes first.
            if (int32_t(expiry - when) <= 0) {
                due = id;
                when = expiry;
            }
        }
        if (due < 0) break;
        g_fake.ticks = when;
        // Timers fire once. Erasing the entry is also what lets the loop end.
        g_fake.timers.erase(due);
        FakePost(AppMessage{DEVICE_TIMER, uint32_t(due), 0, {0, 0, 0, 0}});
    }
    g_fake.ticks = end;
}

// The entry must be 0 to 6, as it indexes the table directly. Whatever the entry held before is
// replaced, and it stays held until the service releases it through RadioSetup.
void FakeReceive(int entry, uint8_t header, const Bytes& data) {
    g_fake.entries[entry] = FakeSdu{header, data, true};
    FakePost(AppMessage{DEVICE_RADIO, RADIO_EV_SDU_RECEIVED, uint32_t(entry), {0, 0, 0, 0}});
}

// ---- the heap and the trace ----

void* OsHeapAllocAligned(uint32_t size, uint32_t) { return Allocate(size); }
void OsHeapFree(void* p) { Release(p); }

extern "C" {
// These share one block map with the OsHeap pair above, so a block from either may be freed
// through either, and heap_in_use covers both.
void* OroMalloc(uint32_t size) { return Allocate(size); }
void OroFree(void* p) { Release(p); }
// Always moves to a new block, so old and new exist together for a moment and the call counts as
// one allocation for heap_fail_next. On failure the old block is left untouched and still belongs
// to the caller; a null p makes it a plain allocation.
void* OroRealloc(void* p, uint32_t size) {
    void* q = Allocate(size);
    if (!q) return nullptr;
    if (p) {
        memcpy(q, p, std::min<size_t>(size, g_fake.blocks[p]));
        Release(p);
    }
    return q;
}
void OsPrintFun(uint32_t) {}
void OsPrintNFun(uint32_t, uint32_t) {}
void OsPrint2NFun(uint32_t, uint32_t, uint32_t) {}
void OsPrint3NFun(uint32_t, uint32_t, uint32_t, uint32_t) {}
void OsPrint4NFun(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void OsPrint5NFun(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void OsPrintCopyFun(uint32_t, const char*) {}

// ---- the serial port ----

int SerialOpen(unsigned, const SerialSettingsRecord* r, uint32_t) {
    g_fake.opened = true;
    g_fake.serial_calls.push_back(Format("open %ld", long(r->baud)));
    return 1;
}
void SerialClose(unsigned) { g_fake.closed = true; }
// Hands out at most count bytes and removes them, so a long input takes several reads; 0 means
// that the port is empty.
int SerialRead(unsigned, void* buffer, uint32_t count) {
    size_t n = std::min<size_t>(count, g_fake.from_pc.size());
    if (n) memcpy(buffer, g_fake.from_pc.data(), n);
    g_fake.from_pc.erase(g_fake.from_pc.begin(), g_fake.from_pc.begin() + long(n));
    return int(n);
}
// tx_room limits each call by itself and is not used up: with 200, a send of 250 takes the first
// 200 bytes and returns 200. The rest is dropped unless the caller sends it again.
int SerialSend(unsigned, const void* data, uint32_t count) {
    ++g_fake.send_calls;
    uint32_t n = std::min(count, g_fake.tx_room);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    g_fake.to_pc.insert(g_fake.to_pc.end(), p, p + n);
    // A send that took nothing sets no flag, so with tx_room at 0 no transmit-empty message
    // follows unless the test posts one.
    if (n) g_fake.written = true;
    return int(n);
}
int SerialSettings(unsigned, uint32_t baud, uint32_t, uint32_t, uint32_t) {
    g_fake.serial_calls.push_back(Format("settings %ld", long(baud)));
    return 1;
}
void SerialSetFlowControl(unsigned, uint32_t mode) { g_fake.serial_calls.push_back(Format("flow %ld", long(mode))); }
int SerialGetDTR(unsigned) { return g_fake.dtr; }
void SerialSetDSR(unsigned, int on) { g_fake.dsr = on; }
void SerialSetRI(unsigned, int on) { g_fake.serial_calls.push_back(Format("ri %ld", on)); }
void SerialStandby(unsigned, int on) { g_fake.serial_calls.push_back(Format("standby %ld", on)); }

// ---- the radio ----

int RadioRegister() { return ++g_fake.registered; }
// Clears the claim along with the registration, whatever the number of RadioRegister calls before
// it.
int RadioDeregister() {
    g_fake.registered = 0;
    g_fake.claimed = 0;
    return 0;
}
// The option decides what value is: a pointer to a record for describe, query and raw requests, a
// plain number for most others. Options that change something are mainly logged in radio_calls,
// where tests check both their arguments and their order.
intptr_t RadioSetup(uint32_t option, intptr_t value) {
    switch (option) {
        case RadioOptDescribeSdu: {
            auto* d = reinterpret_cast<RadioSduDescription*>(value);
            if (d->entry > 6) return RADIO_ERR_BAD_ENTRY;
            FakeSdu& e = g_fake.entries[d->entry];
            if (!e.held) return RADIO_ERR_ENTRY_FREE;
            d->header = e.header;
            // The pointer leads into the entry's own bytes. Release only clears the held flag, so
            // they last until the next FakeReceive into this entry or a reset.
            d->data = e.data.data();
            d->length = uint16_t(e.data.size());
            return 0;
        }
        case RadioOptReleaseSdu:
            g_fake.radio_calls.push_back(Format("release %ld", long(value)));
            if (value >= 0 && value < 7) g_fake.entries[value].held = false;
            return 0;
        case RadioOptQueryInfo: {
            auto* q = reinterpret_cast<RadioQueryInfoRecord*>(value);
            auto it = g_fake.info_classes.find(int(q->info_class));
            q->result = 0;
            // An unknown class and an answer larger than the buffer both leave the result at 0;
            // nothing is copied in part.
            if (it != g_fake.info_classes.end() && it->second.size() <= q->buffer_size) {
                if (!it->second.empty()) memcpy(q->buffer, it->second.data(), it->second.size());
                q->result = int32_t(it->second.size());
            }
            return 0;
        }
        case RadioOptQueryClass17: return -1;
        case RadioOptPowerSave: g_fake.radio_calls.push_back(Format("power save %ld", long(value))); return 0;
        case RadioOptPower: g_fake.radio_calls.push_back(Format("power %ld", long(value))); return 0;
        case RadioOptMode400: g_fake.radio_calls.push_back(Format("mode 400 %ld", long(value))); return 0;
        case RadioOptMode800: g_fake.radio_calls.push_back(Format("mode 800 %ld", long(value))); return 0;
        case RadioOptMode1000: g_fake.radio_calls.push_back(Format("mode 1000 %ld", long(value))); return 0;
        case RadioOptClaimOwner: g_fake.claimed = 1; return 0;
        case RadioOptRawRequest: {
            auto* r = reinterpret_cast<const RadioRawRequest*>(value);
            // A null record is a request of its own and is logged as "raw channel".
            if (r) g_fake.radio_calls.push_back(Format("raw %ld %ld", r->value, long(r->second)));
            else g_fake.radio_calls.push_back("raw channel");
            return 0;
        }
        case RadioOptRawValue: g_fake.radio_calls.push_back(Format("raw value %ld", long(value))); return 0;
        case RadioOptNotify363: g_fake.radio_calls.push_back("363"); return 0;
        case RadioOptSetModemProtocol: g_fake.modem_protocol = int(value); return 0;
        case RadioOptGetModemProtocol: return g_fake.modem_protocol;
        default: return RADIO_ERR_UNKNOWN_OPTION;
    }
}
// A preset send_result comes before all checks. Otherwise the radio must be on and the length 0 to
// 2048; refused SDUs are not added to sent. Accepted ones are copied and numbered 0 to 6 in turn,
// so after a reset the eighth gets entry 0 again.
int RadioSendSdu(const SduHeader* header, const void* data, int length) {
    if (g_fake.send_result != -100) return g_fake.send_result;
    if (!g_fake.radio_state_on) return RADIO_ERR_NOT_ON;
    if (length < 0 || length > 2048) return RADIO_ERR_BAD_SDU;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    g_fake.sent.push_back({*header, Bytes(p, p + length)});
    int entry = g_fake.next_entry;
    g_fake.next_entry = (g_fake.next_entry + 1) % 7;
    return entry;
}
int RadioCancelSendSdu(int entry) {
    g_fake.radio_calls.push_back(Format("cancel %ld", entry));
    return g_fake.cancelled;
}
void RadioGetDetailedInfo(RadioDetailedInfo* info) { *info = g_fake.info; }
int RadioGetAvailableNetworks(void* buffer) {
    memcpy(buffer, g_fake.networks, sizeof g_fake.networks);
    return int(sizeof g_fake.networks);
}
int RadioChangeNetworks(const char* name) {
    g_fake.radio_calls.push_back(std::string("network ") + name);
    return g_fake.change_network_result;
}
// The request is only logged. The radio's state stays as the test set it, and that state is the
// answer.
int RadioOnOff(int mode) {
    g_fake.radio_calls.push_back(Format("onoff %ld", mode));
    return g_fake.radio_state_on;
}

// ---- the task ----

// The serial driver's transmit-empty message follows what was written;
// with nothing more to do the device goes off, which ends a session.
int OroGetMessage(AppMessage* m) {
    // Queued messages go first, and one transmit-empty then stands for everything written since
    // the last one, however many sends it took.
    if (FakeTakeMessage(m)) return 1;
    if (g_fake.written) {
        g_fake.written = false;
        *m = AppMessage{DEVICE_SERIAL, SERIAL_EV_TX_EMPTY, 0, {0, 0, 1, 0}};
        return 1;
    }
    *m = AppMessage{DEVICE_SYSTEM, SYS_EV_DEVICE_OFF, 0, {0, 0, 0, 0}};
    return 1;
}
int OroPostMessage(int, const AppMessage* m) {
    FakePost(*m);
    return 1;
}
int OroGetCurrentTaskID() { return 3; }
// Setting an id that is already running replaces its expiry. The clock moves only in FakeAdvance,
// so no timer fires while the service just takes messages.
int OroSetTimer(int id, int32_t period, uint32_t) {
    g_fake.timers[id] = g_fake.ticks + uint32_t(period);
    return 1;
}
void OroKillTimer(int id) { g_fake.timers.erase(id); }
uint32_t OroGetTicks() { return g_fake.ticks; }
void OroSetPID(const PidRecord* r) {
    // A null name is kept as an empty string, so pid_names gains an entry for each call, including
    // one that names nothing.
    g_fake.pid_name = r->name ? r->name : "";
    g_fake.pid_names.push_back(g_fake.pid_name);
    g_fake.device_calls.push_back(Format("pid foreground %ld", long(r->may_be_foreground)));
}
int OroGetPID(int, PidRecord* r, const char** subtitle) {
    *r = PidRecord{nullptr, 0, nullptr};
    *subtitle = nullptr;
    return 1;
}
void OroInitiateReset() { g_fake.device_calls.push_back("reset"); }
int OroRequestPowerOff() {
    g_fake.device_calls.push_back("power off");
    return 1;
}
int OroGetBatteryLevel() { return 77; }
int OroHolsterStatus() { return 0x701; }
void OroSpeakerBeep(uint32_t f, uint32_t d, uint32_t duty, uint32_t volume) {
    g_fake.device_calls.push_back(Format("beep %ld %ld %ld %ld", long(f), long(d), long(duty), long(volume)));
}
void OroGetAlertConfiguration(AlertConfiguration* c) { *c = AlertConfiguration{50, 40, 90, 3, 30, 1, 4, 1, 20}; }
void OroTestAlert(int tune, const AlertConfiguration* c) {
    g_fake.device_calls.push_back(Format("alert %ld duty %ld vibrate %ld mode %ld", tune, c->duty, c->vibrate_time,
                                         c->vibrate_mode));
}
int OroEnableAppSwitch() {
    g_fake.device_calls.push_back("switch on");
    return 1;
}
int OroDisableAppSwitch() {
    g_fake.device_calls.push_back("switch off");
    return 1;
}
int OroRequestForeground(int task) {
    g_fake.device_calls.push_back(Format("foreground %ld", task));
    return 1;
}
int OroGetForegroundApp() { return 5; }

// ---- the LCD ----

int LcdCreateDisplayContext(int) {
    g_fake.device_calls.push_back("context");
    return 0x4002;
}
int LcdSetDisplayContext(int) { return 0; }
// The handle is logged in hex, so the one from LcdCreateDisplayContext shows as "destroy 4002".
int LcdDestroyDisplayContext(int handle) {
    g_fake.device_calls.push_back(Format("destroy %lX", handle));
    return 0;
}
void LcdClearDisplay() { g_fake.device_calls.push_back("clear"); }
void LcdForceRefresh() { g_fake.device_calls.push_back("refresh"); }
void LcdDrawLine(int mode, int x1, int y1, int x2, int) {
    g_fake.device_calls.push_back(Format("line %ld %ld %ld %ld", mode, x1, y1, x2));
}
void LcdSetContrast(int contrast) { g_fake.device_calls.push_back(Format("contrast %ld", contrast)); }
void LcdRasterOp(int code, int w, int h, const BitmapDescriptor*, int, int, const BitmapDescriptor*, int x, int) {
    g_fake.device_calls.push_back(Format("rop %ld %ld %ld %ld", code, w, h, x));
}
// The text is taken by its length and needs no terminating null.
int LcdPutStringXY(int x, int y, const char* text, int length, uint32_t) {
    g_fake.device_calls.push_back(Format("text %ld %ld ", x, y) + std::string(text, size_t(length)));
    return length;
}
void LcdSetRegion(int x, int y, int w, int h, const uint8_t* bits) {
    // Format takes four numbers, so the first bitmap byte comes from a second call; bits must
    // point to at least one byte.
    g_fake.device_calls.push_back(Format("region %ld %ld %ld %ld", x, y, w, h) + Format(" %02lX", bits[0]));
}
void LcdGetConfig(LcdConfig* c) { *c = LcdConfig{0, 31, 160, 160}; }
}

// ---- the radio manager's words and the device services ----

int RadioModemServicePort() { return 1; }
void RadioModemServiceEnded(int) { g_fake.ended = true; }

intptr_t ModemDeviceSetup(ModemSetup request, intptr_t argument) {
    switch (request) {
        case ModemSetup::kBatteryCharge: return 500;
        case ModemSetup::kBatteryLoad: return 500;
        case ModemSetup::kBatteryVoltage: return 4100;
        case ModemSetup::kBatteryPresent: return 1;
        case ModemSetup::kAppRecord: {
            // This counter is not part of g_fake and runs on across FakeReset. Calls 0, 4, 8 and
            // so on in the process give "PagerK2", the three between them "Fake app".
            static int index = 0;
            uint8_t* record = reinterpret_cast<uint8_t*>(argument);
            uint32_t flag = 0x12345678;
            memcpy(record + kModemAppRecordFlagAt, &flag, 4);
            // Eight bytes are copied in both cases: "PagerK2" brings its null along, while "Fake
            // app" fills all eight and has none.
            memcpy(record + 12, index++ % 4 ? "Fake app" : "PagerK2", 8);
            return 0;
        }
        default:
            g_fake.device_calls.push_back(Format("setup %ld %ld", long(request), long(argument)));
            return 0;
    }
}
void ModemSetBacklight(int on) { g_fake.device_calls.push_back(Format("backlight %ld", on)); }
void ModemSetLed(int led, int state) { g_fake.device_calls.push_back(Format("led %ld %ld", led, state)); }
void ModemRequestStorageMode() { g_fake.device_calls.push_back("storage mode"); }
