/*
 * Runs a task that reads framed commands from a serial port, acts on the radio, the LCD and the
 * device, and sends frames back. TestCommandStart creates the task; TaskBody then feeds one byte
 * at a time from ReadChar to the parser, acknowledges a complete command and hands it to
 * TcRunCommand, which sorts it by its first letter. When the port has no bytes, ReadChar takes a
 * kernel message instead, and HandleMessage turns radio events into frames or stores keys for a
 * later request. Progress lives in g_tc, while the port is reached through g_port, which a reset
 * of g_tc leaves alone.
 */
#include "os/radio/mobitex/test_command.h"

#include <cstdio>
#include <cstring>

#include "oro_alert.h"
#include "oro_codes.h"
#include "oro_lcd.h"
#include "oro_model.h"
#include "oro_power.h"
#include "oro_radio_mobitex.h"
#include "oro_serial.h"
#include "oro_sys.h"
#include "os/display/lcd_driver.h"
#include "os/kernel/app_messages.h"
#include "os/kernel/app_start.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/kernel/tasks.h"
#include "os/kernel/time_base.h"
#include "os/radio/mobitex/radio_api.h"
#include "os/radio/mobitex/radio_codes.h"
#include "os/radio/mobitex/trace_ids.h"
#include "os/services/setup/setup_requests.h"
#include "port/device_thread.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_MOBITEX_TEST_COMMAND;
constexpr int kReadChunk = 8;
constexpr int kKeyTable = 101;
constexpr int kKeysPerReply = 32;
constexpr int kModuleTextAtMost = 60;
constexpr uint32_t kBaud = 9600, kDataBits = 7, kParityEven = 1, kStopBits = 1, kRing = 2048;
constexpr uint16_t kForwardY01 = 508, kForwardY00 = 509;
constexpr uint32_t kEvDtrChanged = 0x501;
constexpr uint32_t kEvQuit = 0x103;
constexpr uint32_t kHolsterIn = 0x701;
// The simulator has no thermometer and no charging control of its own.
constexpr uint32_t kTemperature = 25;
constexpr uint32_t kChargingControl = 0;
constexpr int kAlertTune = 1;

const TestCommandPort kCommPort = {CommOpenPort, CommClosePort, CommReadBuffer, CommSendBuffer, CommSettings};
const TestCommandPort* g_port = &kCommPort;

struct KeyEvent {
    uint16_t event, key;
};

// Bytes from read_pos up to read_fill in read_buffer are received but not yet parsed. The first
// key_count entries of keys are waiting to be reported, oldest first.
struct TestCommandState {
    bool running = false;
    int task = 0;
    uint8_t read_buffer[kReadChunk] = {};
    int read_fill = 0, read_pos = 0;
    TcParser parser = {};
    TcFrame frame = {};
    bool ack = false;        // the acknowledgement last sent: true "^*1"
    int last_coverage = -1;  // unknown, 0 out, 1 in
    KeyEvent keys[kKeyTable] = {};
    int key_count = 0;
    bool lcd_taken = false;
    int context = -1;
    int saved_foreground = -1;
    // Stays here between TakeLcd and GiveLcdBack, which clears may_be_foreground in this same
    // record and registers it again.
    PidRecord pid = {};
};
TestCommandState g_tc;

// The port may take fewer bytes than offered, so the loop moves on by the count taken and sleeps
// before offering the rest. A negative result drops the remainder without telling the caller; zero
// means another try.
void SendBytes(const char* bytes, size_t n) {
    while (n) {
        int sent = g_port->send(bytes, uint32_t(n));
        if (sent < 0) return;
        bytes += sent;
        n -= size_t(sent);
        if (n) OroSleep(1);
    }
}

void Send(const char* command, const uint8_t* data = nullptr, size_t length = 0) {
    std::string f = TcEncodeFrame(command, data, length);
    SendBytes(f.data(), f.size());
}

void SendControl(const char* text) {
    // Holds "^", the text, CR and the terminator, so the text may have at most five characters.
    // The length sent is what snprintf returns, which would exceed the buffer for a longer text.
    char f[8];
    int n = snprintf(f, sizeof f, "^%s\r", text);
    SendBytes(f, size_t(n));
}

void SendAck() { SendControl(g_tc.ack ? "*1" : "*0"); }

// Compares only the prefix, so whatever follows it in the command is accepted, arguments included.
bool Starts(const TcFrame& f, const char* prefix) { return strncmp(f.command, prefix, strlen(prefix)) == 0; }

uint32_t Arg(const TcFrame& f, int first, int i) { return TcArgument(f, first, i); }

// Echoes the whole received command, arguments too, and appends the value: "Z TEMP" with 25 goes
// back as "Z TEMP,19". The 16 extra bytes leave room for a comma, eight hex digits and the
// terminator behind the longest command.
void ReplyNumber(const TcFrame& f, const char* format, uint32_t value) {
    char text[kTcMaxCommand + 16];
    int n = snprintf(text, sizeof text, "%s", f.command);
    snprintf(text + n, sizeof text - size_t(n), format, unsigned(value));
    Send(text);
}

void ForwardToRadio(uint16_t code, uintptr_t word0 = 0) {
    KernelMessage k{};
    k.code = code;
    k.data[0] = word0;
    RadioSetup(RadioOptForwardRadio, intptr_t(&k));
}

// A level of -256 counts as out of coverage. Without always, a frame goes out only when the state
// differs from the last one reported; the initial -1 matches neither state, so the first call
// reports.
void CoverageReport(bool always) {
    int coverage = RadioGetSignalLevel() != -256 ? 1 : 0;
    if (!always && coverage == g_tc.last_coverage) return;
    g_tc.last_coverage = coverage;
    Send(coverage ? "F F" : "F G");
}

// Sends the stored keys in frames of up to 32 and empties the table. Each frame carries the total
// at the start and its own count, in hex: 40 keys give "28,20" and then "28,08". The loop tests at
// its end so that an empty table is still answered, with "Z KEY,00,00".
void KeyReports() {
    int total = g_tc.key_count;
    do {
        int n = g_tc.key_count < kKeysPerReply ? g_tc.key_count : kKeysPerReply;
        std::string text = "Z KEY";
        char part[24];
        snprintf(part, sizeof part, ",%02X,%02X", total, n);
        text += part;
        for (int i = 0; i < n; ++i) {
            snprintf(part, sizeof part, ",%X,%X", g_tc.keys[i].event, g_tc.keys[i].key);
            text += part;
        }
        Send(text.c_str());
        // Moves the unsent keys to the front, so the next round again starts at index 0; the
        // ranges can overlap, which rules out memcpy.
        memmove(g_tc.keys, g_tc.keys + n, sizeof(KeyEvent) * size_t(g_tc.key_count - n));
        g_tc.key_count -= n;
    } while (g_tc.key_count > 0);
}

void LoadInfo() {
    std::string text = "Z LOADINFO";
    int index = 0;
    // A non-null argument starts the walk at the first header, a null one goes on.
    for (const OroHeader* h = OsNextModuleHeader(reinterpret_cast<const OroHeader*>(1)); h;
         h = OsNextModuleHeader(nullptr), ++index) {
        char part[kModuleTextAtMost + 1];
        // An entry longer than 60 characters is cut by snprintf, which shortens the module name at
        // its end.
        snprintf(part, sizeof part, ",%X,%X,%s", unsigned(index), unsigned(h->api_version), h->name ? h->name : "");
        text += part;
    }
    Send(text.c_str());
}

// Callback for TcTilePlan, with the frame as its context. Each tile is drawn from the start of the
// frame's data, so one bitmap repeats over the region.
void SetTile(int x, int y, int w, int h, void* frame) {
    LcdSetRegion(x, y, w, h, static_cast<const TcFrame*>(frame)->data);
}

void LcdTile(const TcFrame& f) {
    if (!TcTilePlan(f, kLcdWidth, kLcdHeight, SetTile, const_cast<TcFrame*>(&f))) Send("E");
}

// The numbers are read with a word count of 2 because "Z LCD,RECT" and its siblings contain a
// comma. In "Z LCD,TEXT,A,8,Hi" the text follows the fourth comma and is drawn at 10, 8. Known
// subcommands end in a forced refresh; an unknown one answers "E" and skips it.
void LcdCommand(const TcFrame& f) {
    if (Starts(f, "Z LCD,RECT")) {
        LcdRasterOp(int(Arg(f, 2, 0)), int(Arg(f, 2, 1)), int(Arg(f, 2, 2)), nullptr, int(Arg(f, 2, 3)),
                    int(Arg(f, 2, 4)), nullptr, int(Arg(f, 2, 3)), int(Arg(f, 2, 4)));
    } else if (Starts(f, "Z LCD,TEXT")) {
        // The text follows the comma after the two numbers.
        LcdPutStringXY(int(Arg(f, 2, 0)), int(Arg(f, 2, 1)), TcTextAfterCommas(f, 4), -1, 0);
    } else if (Starts(f, "Z LCD,DRAW")) {
        LcdDrawLine(int(Arg(f, 2, 0)), int(Arg(f, 2, 1)), int(Arg(f, 2, 2)), int(Arg(f, 2, 3)), int(Arg(f, 2, 4)));
    } else if (Starts(f, "Z LCD,TILE")) {
        LcdTile(f);
    } else if (Starts(f, "Z LCD,CLEA")) {
        LcdClearDisplay();
    } else if (Starts(f, "Z LCD,SETB")) {
        SimSetBacklight(int32_t(Arg(f, 2, 0)));
    } else if (Starts(f, "Z LCD,SETC")) {
        LcdSetContrast(int(Arg(f, 2, 0)));
    } else {
        Send("E");
        return;
    }
    LcdForceRefresh();
}

// Only the first call registers the task, creates a context and takes the foreground. A repeat
// just clears the display, so the saved foreground application is not replaced by this task.
void TakeLcd() {
    if (!g_tc.lcd_taken) {
        PidRecord pid{"Test commands", 1, nullptr};
        g_tc.pid = pid;
        OroSetPID(&g_tc.pid);
        g_tc.context = LcdCreateDisplayContext(0);
        if (g_tc.context >= 0) LcdSetDisplayContext(g_tc.context);
        LcdClearDisplay();
        // Must be read before the request on the next line, or the task could later hand the
        // foreground back to itself.
        g_tc.saved_foreground = OroGetForegroundApp();
        OroRequestForeground(g_tc.task);
        OroDisableAppSwitch();
        g_tc.lcd_taken = true;
    } else {
        LcdClearDisplay();
    }
    LcdForceRefresh();
    // Keys stored before the LCD was taken are dropped, also on a repeated "Z INIT".
    g_tc.key_count = 0;
}

// Does nothing unless the LCD was taken, so End can call it whatever commands came before.
void GiveLcdBack() {
    if (!g_tc.lcd_taken) return;
    if (g_tc.context >= 0) LcdDestroyDisplayContext(g_tc.context);
    g_tc.pid.may_be_foreground = 0;
    OroSetPID(&g_tc.pid);
    OroEnableAppSwitch();
    if (g_tc.saved_foreground >= 0) OroRequestForeground(g_tc.saved_foreground);
    g_tc.lcd_taken = false;
}

// A command without a value to return sends nothing beyond the acknowledgement already given. On a
// device type other than 3 the handheld commands fail their condition and fall through to the
// final "E".
void ZCommand(const TcFrame& f) {
    const bool handheld = kDeviceType == 3;
    if (Starts(f, "Z VIBR")) {
        // The default configuration, vibrating for a (100 ms units) in mode b.
        AlertConfiguration config;
        OroGetAlertConfiguration(&config);
        // Arguments are hex and are cut to one byte: "Z VIBR,A,2" vibrates for 10 units, one
        // second, in mode 2, while 100 hex would become 0.
        config.vibrate_time = uint8_t(Arg(f, 1, 0));
        config.vibrate_mode = uint8_t(Arg(f, 1, 1));
        OroTestAlert(kAlertTune, &config);
    } else if (Starts(f, "Z TEMP")) {
        ReplyNumber(f, ",%X", kTemperature);
    } else if (Starts(f, "Z RONO")) {
        RadioOnOff(int(Arg(f, 1, 0)));
    } else if (Starts(f, "Z STOR") && handheld) {
        OroRequestStorageMode();
    } else if (Starts(f, "Z RINF")) {
        MobitexDetailedInfo info;
        RadioGetDetailedInfo(&info);
        // The structure goes out as its raw bytes, so its field order, padding and byte order are
        // part of what the other end reads.
        Send(f.command, reinterpret_cast<const uint8_t*>(&info), sizeof info);
    } else if (Starts(f, "Z RESE")) {
        OroInitiateReset();
    } else if (Starts(f, "Z ORO 10,")) {
        // The request's bytes must fit an MPAK slot.
        if (f.data_length > MPAK_SLOT_BYTES) {
            TRACE1(f.data_length);
            Send("E");
            return;
        }
        // Static because its address is passed to the radio; the storage outlives this call, and
        // the next such command overwrites it.
        static MobitexParameterRequest request;
        request.length = uint32_t(f.data_length);
        memcpy(request.bytes, f.data, size_t(f.data_length));
        RadioSetup(RadioOptParameterRequest, intptr_t(&request));
    } else if (Starts(f, "Z POFF")) {
        OroRequestPowerOff();
    } else if (Starts(f, "Z LOAD")) {
        LoadInfo();
    } else if (Starts(f, "Z NDEB")) {
        OsPagerSetup(ORO_SETUP_CONFIG_FLAGS, 0);
    } else if (Starts(f, "Z LITH")) {
        char text[kTcMaxCommand + 24];
        // The pack's charge current, then its voltage.
        snprintf(text, sizeof text, "%s,%04X,%X", f.command, unsigned(OsPagerSetup(ORO_SETUP_BATTERY_CHARGE_MA, 0)),
                 unsigned(OsPagerSetup(ORO_SETUP_BATTERY_MV, 0)));
        Send(text);
    } else if (Starts(f, "Z LED,") && handheld) {
        g_hooks.OsSetLed(int(Arg(f, 1, 0)), int(Arg(f, 1, 1)));
    } else if (Starts(f, "Z KEY")) {
        KeyReports();
    } else if (Starts(f, "Z LCD,")) {
        LcdCommand(f);
    } else if (Starts(f, "Z LINKRATE")) {
        uint32_t baud = TcLinkRate(Arg(f, 1, 0));
        if (!baud) {
            Send("E");
            return;
        }
        // Only the rate changes; parity, data and stop bits stay as TaskBody opened them. The
        // acknowledgement has already been handed to the port by now.
        g_port->settings(baud, kDataBits, kParityEven, kStopBits);
    } else if (Starts(f, "Z INIT")) {
        TakeLcd();
    } else if (Starts(f, "Z CLOS")) {
        GiveLcdBack();
    } else if (Starts(f, "Z FCHA")) {
        ReplyNumber(f, ",%X", kChargingControl);
    } else if (Starts(f, "Z HOLS")) {
        ReplyNumber(f, ",%X", OroHolsterStatus() == int(kHolsterIn) ? 1 : 0);
    } else if (Starts(f, "Z ALKA")) {
        ReplyNumber(f, ",%X", uint32_t(OsPagerSetup(ORO_SETUP_BATTERY_MV, 0)));
    } else if (Starts(f, "Z BUZZ")) {
        g_hooks.OsSpeakerBeep(Arg(f, 1, 0), Arg(f, 1, 1), Arg(f, 1, 2), Arg(f, 1, 3));
    } else {
        Send("E");
    }
}

void FCommand(const TcFrame& f) {
    if (Starts(f, "F Y0")) {
        // Index 4 is the character right after "F Y0". A '1' selects its own code without a value;
        // any other character is passed on as its character code, so "F Y00" forwards 48.
        char c = f.command[4];
        if (c == '1') ForwardToRadio(kForwardY01);
        else ForwardToRadio(kForwardY00, uint8_t(c));
    } else if (Starts(f, "F Z02")) {
        Send("F Z02,V2.5.5");
    } else if (Starts(f, "F P")) {
        MobitexDetailedInfo info;
        RadioGetDetailedInfo(&info);
        char text[16];
        // Keeps the low 24 bits, which fill exactly six hex digits. Coverage is then sent even if
        // unchanged, so the request is answered by three frames in a fixed order.
        snprintf(text, sizeof text, "F P%06X", unsigned(info.man & 0xFFFFFF));
        Send(text);
        CoverageReport(true);
        Send("F S0,0");
    } else if (Starts(f, "F A02")) {
        // Shifts the level to a scale starting at 0: -93 is reported as 20, or "14" in hex. Lower
        // levels, including the -256 for no coverage, are clamped to 0.
        int rssi = RadioGetSignalLevel() + 113;
        ReplyNumber(f, ",%02X", uint32_t(rssi < 0 ? 0 : rssi));
    } else if (Starts(f, "F 03")) {
        uint32_t id = 0;
        // Reads exactly four hex digits behind "F 03", so "F 031A2B" selects 1A2B hex. A shorter
        // command meets its terminator, which is no hex digit, and is refused before anything
        // changes.
        for (int i = 4; i < 8; ++i) {
            int v = TcHexValue(uint8_t(f.command[i]));
            if (v < 0) {
                Send("E");
                return;
            }
            id = id << 4 | uint32_t(v);
        }
        RadioChangeNetworks(id, nullptr);
    } else {
        Send("E");
    }
}

// The radio's news and the keys, while the task waits for input; false
// when the task is to end.
bool HandleMessage(const AppMessage& m) {
    if (m.device == DEVICE_RADIO) {
        uint8_t mpak[MPAK_SLOT_BYTES];
        switch (m.event) {
            case MPAK_EV_RECEIVED: {
                int n = RadioGetMpak(int(m.sub), nullptr, mpak);
                if (n < 0) break;
                // A packet whose last two message words are both -1 is reported under the "Z ORO
                // 10" name instead of as an ordinary "M" packet.
                if (int32_t(m.data[2]) == -1 && int32_t(m.data[3]) == -1) Send("Z ORO 10,00FF", mpak, size_t(n));
                else Send("M", mpak, size_t(n));
                break;
            }
            case MPAK_EV_SENT: Send("F H"); break;
            case MPAK_EV_FAILED: {
                int n = RadioGetMpak(int(m.sub), nullptr, mpak);
                // The failure is reported even if the packet cannot be fetched; the frame then has
                // no data.
                Send("N", mpak, n > 0 ? size_t(n) : 0);
                break;
            }
            case MOBITEX_EV_SIGNAL: CoverageReport(false); break;
            case MOBITEX_EV_REGISTERED: Send("B 47E,0"); break;
            default: break;
        }
        return true;
    }
    if (m.device == DEVICE_KEYPAD) {
        // Once the table is full, new keys are dropped and the oldest 101 are kept until "Z KEY"
        // fetches them.
        if (g_tc.key_count < kKeyTable) g_tc.keys[g_tc.key_count++] = KeyEvent{uint16_t(m.event), uint16_t(m.sub)};
        return true;
    }
    if ((m.device == DEVICE_SERIAL && m.event == kEvDtrChanged && m.sub == 0) ||
        (m.device == DEVICE_SYSTEM && m.event == kEvQuit))
        return false;
    return true;
}

// Clears running before terminating, since nothing after OroTerminateThread would run and
// TestCommandStart refuses to start while the flag is set.
[[noreturn]] void End() {
    TRACE0();
    ForwardToRadio(kReqTestEnd);
    GiveLcdBack();
    g_port->close();
    g_tc.running = false;
    OroTerminateThread();
}

// Drains the buffer, then the port, and takes a message only when both are empty, so radio events
// wait behind pending input. After each message the port is tried again. If HandleMessage returns
// false, the task ends here and the caller never gets a byte.
uint8_t ReadChar() {
    for (;;) {
        if (g_tc.read_pos < g_tc.read_fill) return g_tc.read_buffer[g_tc.read_pos++];
        int n = g_port->read(g_tc.read_buffer, kReadChunk);
        if (n > 0) {
            g_tc.read_fill = n > kReadChunk ? kReadChunk : n;
            g_tc.read_pos = 0;
            continue;
        }
        AppMessage m;
        OroGetMessage(&m);
        if (!HandleMessage(m)) End();
    }
}

void TaskBody() {
    g_tc.task = OroGetCurrentTaskID();
    if (!g_port->open(kBaud, kDataBits, kParityEven, kStopBits, kRing, kRing)) {
        TRACE0();
        g_tc.running = false;
        return;
    }
    RadioRegister();
    RadioSetup(RadioOptClaimOwner, 0);
    for (;;) {
        switch (TcParserPush(&g_tc.parser, ReadChar(), &g_tc.frame)) {
            case kTcCommand:
                // Toggled once for each accepted command, so the first is answered "^*1" and the
                // second "^*0". A request to repeat the acknowledgement leaves it unchanged.
                // Sending it before the command runs puts it ahead of any reply.
                g_tc.ack = !g_tc.ack;
                SendAck();
                TcRunCommand(g_tc.frame);
                break;
            case kTcRefused: SendControl("?"); break;
            case kTcAckAgain: SendAck(); break;
            case kTcPing: SendControl("&"); break;
            case kTcNone: break;
        }
    }
}
}  // namespace

// An empty command reaches the default case through its terminator and gets "E", as does a Z or F
// without a space behind it.
void TcRunCommand(const TcFrame& f) {
    TRACE_TEXT(f.command);
    switch (f.command[0]) {
        case 'M': {
            // The tag is only traced; the outcome comes later as a radio event, which
            // HandleMessage reports as "F H" or "N".
            int tag = RadioSendMpak(nullptr, f.data, f.data_length);
            TRACE1(tag);
            RadioAccelerateRetries();
            return;
        }
        case 'Z':
            if (f.command[1] == ' ') {
                ZCommand(f);
                return;
            }
            break;
        case 'F':
            if (f.command[1] == ' ') {
                FCommand(f);
                return;
            }
            break;
        case 'B':
            // Accepted without a reply or any action.
            if (Starts(f, "B 47E")) return;
            break;
        default: break;
    }
    Send("E");
}

void TestCommandStart() {
    if (g_tc.running) return;
    TestCommandReset();
    // Set before the task exists, because TaskBody clears it when the port does not open; setting
    // it afterwards could mark a finished task as running.
    g_tc.running = true;
    if (OsCreateTask(TaskBody, kTcStackBytes) <= 0) {
        TRACE0();
        g_tc.running = false;
    }
}

bool TestCommandRunning() { return g_tc.running; }

void TestCommandSetPort(const TestCommandPort* port) { g_port = port ? port : &kCommPort; }

// Also clears running and lcd_taken, without closing the port or giving the LCD back.
void TestCommandReset() { g_tc = TestCommandState{}; }
