// The modem service task: it owns the serial port and the radio's
// privileged ownership while the computer holds DTR up, and runs NCL and
// KUP sessions one after the other, each taking over the bytes the one
// before it received but did not consume.
#include <cstring>

#include "oro_radio.h"
#include "oro_serial.h"
#include "oro_sys.h"
#include "os/kernel/heap.h"
#include "os/modem/kup_session.h"
#include "os/modem/modem_service.h"
#include "os/modem/ncl_session.h"
#include "os/modem/trace_ids.h"
#include "os/radio/datatac/radio_manager.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_MODEM_TASK;

constexpr uint32_t kStartBytes = 4;

struct ModemState {
    ModemPortState port_state;
    NclStoredSettings stored;
    // The start code's bytes from the line watch, for the next task's first
    // session on that port.
    bool start_pending;
    int start_port;
    uint8_t start_bytes[kStartBytes];
    bool running;  // a task runs its sessions
};

ModemState g_modem;

const PidRecord kNoName{nullptr, 0, nullptr};

}  // namespace

void ModemReset() {
    g_modem = ModemState{};
    g_modem.port_state = ModemPortState{kNclDefaultBaudCode, 0};
    g_modem.stored = NclStoredSettings{kNclDefaultWord, kNclDefaultMask, kNclDefaultInterval, 0};
}

ModemPortState& ModemAppliedPortState() { return g_modem.port_state; }
NclStoredSettings& NclStored() { return g_modem.stored; }

void ModemServiceTakeOver(int port, uint32_t shift_register) {
    if (g_modem.running) return;  // the service already runs: it did not start on this code
    g_modem.start_pending = true;
    g_modem.start_port = port;
    for (uint32_t i = 0; i < kStartBytes; ++i) g_modem.start_bytes[i] = uint8_t(shift_register >> (8 * i));
}

ModemSession* ModemMakeSession(int port, uint32_t code) {
    ModemSession* session = nullptr;
    PidRecord pid = kNoName;
    if (code == kModemProtocolNcl) {
        session = OsHeapNew<NclSession>(port);
        pid.name = "NCL";
    } else if (code == kModemProtocolKup) {
        session = OsHeapNew<KupSession>(port);
        pid.name = "KUP";
    }
    if (!session) pid.name = nullptr;
    OroSetPID(&pid);
    return session;
}

void ModemDestroySession(ModemSession* session) {
    if (!session) return;
    switch (session->code) {
        case kModemProtocolNcl: OsHeapDelete(static_cast<NclSession*>(session)); break;
        case kModemProtocolKup: OsHeapDelete(static_cast<KupSession*>(session)); break;
        default: OsHeapFree(session); break;
    }
}

void ModemServiceTask() {
    int task = OroGetCurrentTaskID();
    int port = RadioModemServicePort();
    uint32_t code = uint32_t(RadioSetup(RadioOptGetModemProtocol, 0)) & kModemProtocolMask;
    RadioSetup(RadioOptSetModemProtocol, 0);
    bool start_bytes = g_modem.start_pending && g_modem.start_port == port;
    g_modem.start_pending = false;

    const SerialSettingsRecord settings{9600, 8, SERIAL_PARITY_NONE, 1, 2048, 2048, SERIAL_FLOW_NONE};
    if (!SerialOpen(unsigned(port), &settings, sizeof settings)) {
        TRACE1(port);
        RadioModemServiceEnded(task);
        return;
    }
    if (!SerialGetDTR(unsigned(port))) {
        TRACE1(port);
        SerialClose(unsigned(port));
        RadioModemServiceEnded(task);
        return;
    }
    g_modem.running = true;
    g_modem.port_state = ModemPortState{kNclDefaultBaudCode, SERIAL_FLOW_NONE};
    RadioRegister();
    RadioSetup(RadioOptClaimOwner, 0);

    ModemHandOver in{0, nullptr, 0};
    if (start_bytes) {
        in.block = static_cast<uint8_t*>(OroMalloc(kStartBytes));
        if (in.block) {
            memcpy(in.block, g_modem.start_bytes, kStartBytes);
            in.length = kStartBytes;
        }
    }
    for (;;) {
        ModemSession* session = ModemMakeSession(port, code);
        if (!session) {
            if (in.block) OroFree(in.block);
            break;
        }
        session->code = code;
        ModemHandOver out{0, nullptr, 0};
        session->Run(&out, &in);
        ModemDestroySession(session);
        if (out.code == 0) {
            if (out.block) OroFree(out.block);
            break;
        }
        in = ModemHandOver{code, out.block, out.length};
        code = out.code;
    }
    RadioDeregister();
    SerialSetDSR(unsigned(port), 0);
    SerialClose(unsigned(port));
    g_modem.running = false;
    RadioModemServiceEnded(task);
}
