// The exported entries of the kernel's API families and their call gates.
#include <cstdarg>

#include "oro_sys.h"
#include "os/kernel/app_messages.h"
#include "os/kernel/app_start.h"
#include "os/kernel/app_timers.h"
#include "os/kernel/call_gates.h"
#include "os/kernel/fatal.h"
#include "os/kernel/message_callbacks.h"
#include "os/kernel/tasks.h"
#include "os/kernel/time_base.h"
#include "port/trace.h"

// Blocking gates.
ORO_BLOCKING_GATE(int, OroGetMessageRaw, (AppMessage * m), OsReceiveAppMessage(m))
ORO_BLOCKING_GATE(int, OroWaitForSpecificMessage, (AppMessage * m, const AppMessage* f, uint32_t flags),
                  OsWaitForSpecificMessage(m, f, flags))
ORO_BLOCKING_GATE(int, OroSendMessage, (int task, const AppMessage* m), OsSendAppMessage(task, m))
ORO_BLOCKING_GATE(int, OroSendSyncMessage, (int task, const AppMessage* m, AppMessage* reply),
                  OsSendSyncAppMessage(task, m, reply))
ORO_BLOCKING_GATE(int, OroReplyMessage, (int task, const AppMessage* m), OsReplyAppMessage(task, m))
extern "C" ORO_EXPORT void OroSleep(uint32_t ticks) { OsBlockingGate([&] { return OsSleepTask(ticks); }); }
// Uses the blocking gate, as the scheduler may run other tasks before this call returns.
extern "C" ORO_EXPORT void OroTaskYield() { OsBlockingGate([] { return OsSchedule(); }); }
// Takes no task number: the task that ends is the one that calls. After a normal end, control does
// not come back out of the gate.
extern "C" ORO_EXPORT void OroTerminateThread() {
    OsBlockingGate([] { return OsEndCurrentTask(); });
    OsHaltDevice();  // reached only after a wrong-context stop
}
extern "C" ORO_EXPORT void OroSetReceiveFromDevice(uint32_t device, int on) {
    // The lambda refers to device and on in this frame, so the gate must run it before this
    // function returns. Its result is dropped, as the export is void.
    OsBlockingGate([&] { return OsSetReceiveFromDevice(device, on); });
}

// Plain gates.
ORO_PLAIN_GATE(int, OroPeekMessage, (), int(OsPeekAppMessage()))
ORO_PLAIN_GATE(int, OroPostMessage, (int task, const AppMessage* m), int(OsOroPostMessage(task, m)))
ORO_PLAIN_GATE(int, OroCreateThread, (void (*entry)(), uint32_t stack_size), OsCreateTask(entry, stack_size))
ORO_PLAIN_GATE(int, OroFindTask, (const char* name), OsFindTask(name))
ORO_PLAIN_GATE(void, OroToggleMessageReceiving, (int on), OsToggleMessageReceiving(on))
ORO_PLAIN_GATE(int, OroRegisterMessageCallback, (uint32_t value, uint32_t mask, MessageCallback cb),
               int(OsRegisterMessageCallback(value, mask, cb)))
ORO_PLAIN_GATE(int, OroSetTimer, (int id, int32_t period, uint32_t type), int(OsOroSetTimer(id, period, type)))
ORO_PLAIN_GATE(void, OroKillTimer, (int id), OsOroKillTimer(id))
ORO_PLAIN_GATE(int, OroRequestForeground, (int task), int(OsRequestForeground(task)))
ORO_PLAIN_GATE(void, OroSetPID, (const PidRecord* r), OsSetPid(r))
ORO_PLAIN_GATE(int, OroGetPID, (int task, PidRecord* r, const char** subtitle), int(OsGetPid(task, r, subtitle)))
ORO_PLAIN_GATE(const char*, OroSetSubTitle, (const char* text), OsSetSubTitle(text))
ORO_PLAIN_GATE(int, OroDisableAppSwitch, (), int(OsDisableAppSwitch()))
ORO_PLAIN_GATE(int, OroEnableAppSwitch, (), int(OsEnableAppSwitch()))
ORO_PLAIN_GATE(void, OroSetLanguage, (uint32_t index), OsSetLanguage(index))
ORO_PLAIN_GATE(uint32_t, OroGetLanguage, (), OsGetLanguage())
ORO_PLAIN_GATE(int, OroGetSetOfLanguages, (const LanguageTable** out), int(OsGetSetOfLanguages(out)))
ORO_PLAIN_GATE(void, OroGetLoadedAppInfo, (LoadedAppInfoRecord * r), OsGetLoadedAppInfo(r))
ORO_PLAIN_GATE(int, OroHolsterStatus, (), OsHolsterStatus())
ORO_PLAIN_GATE(void, PrintFun, (uint32_t code), OsPrintFun(code))
ORO_PLAIN_GATE(void, PrintNFun, (uint32_t code, uint32_t v), OsPrintNFun(code, v))
ORO_PLAIN_GATE(void, Print2NFun, (uint32_t code, uint32_t a, uint32_t b), OsPrint2NFun(code, a, b))
ORO_PLAIN_GATE(void, Print3NFun, (uint32_t code, uint32_t a, uint32_t b, uint32_t c), OsPrint3NFun(code, a, b, c))

extern "C" ORO_EXPORT void OroDebugPrintf(const char* format, ...) {
    // Variable arguments cannot be passed on by name, so they are packed into a va_list here. The
    // lambda uses that list by reference, so the formatting has to be over before va_end.
    va_list ap;
    va_start(ap, format);
    OsPlainGate([&] { OsDebugPrintfV(format, ap); });
    va_end(ap);
}

extern "C" ORO_EXPORT void OroCatastrophicFailure(const char* text) {
    // The registers of the application's call, for the error screen.
    RegisterBlock registers;
    // Captured before the gate is entered, because the gate's own code would overwrite registers.
    // The block lives in this frame, so its address stays good while the gate runs.
    PortCaptureRegisters(&registers);
    OsPlainGate([&] { OsCatastrophicFailure(text, &registers); });
    // Reached when the failure routine comes back; without the halt, control would return to the
    // application that reported the failure.
    OsHaltDevice();
}

// No halt follows here, unlike in OroCatastrophicFailure: if the body returns, the caller carries
// on.
extern "C" ORO_EXPORT void OroInitiateReset() { OsPlainGate([] { OsInitiateReset(); }); }

// Entries without a gate: they run on the caller's stack.
extern "C" ORO_EXPORT void OroCatastrophicAPIFailure() { OsFatalError("API Call Unsupported", 59, 72); }
extern "C" ORO_EXPORT void PrintCopyFun(uint32_t code, const char* text) { OsPrintCopyFun(code, text); }

// The caller-built record's own gate, for OS code only (no export).
ORO_INTERNAL_GATE(void, PrintRecordFun, (const void* record), OsPrintRecordFun(record))
extern "C" ORO_EXPORT int OroGetCurrentTaskID() { return g_current_task; }
// A plain read of a kernel variable; the answer is a snapshot that a later foreground change makes
// stale.
extern "C" ORO_EXPORT int OroGetForegroundApp() { return g_foreground_task; }
extern "C" ORO_EXPORT uint32_t OroStackUsage() { return OsStackUsage(); }
extern "C" ORO_EXPORT uint32_t OroGetOSversion() { return kOsVersion; }
// Hands out only messages that the callbacks let through. A false result from them drops the
// message and the loop waits for the next: if they turn down two messages and pass the third, the
// caller sees only the third and stays blocked until then.
extern "C" ORO_EXPORT int OroGetMessage(AppMessage* m) {
    for (;;) {
        // Going through the exported entry means the gate is entered and left for each message, so
        // the callbacks below run outside it, on the caller's stack. Each round refills m, so the
        // value returned belongs to the message m then holds.
        int sender = OroGetMessageRaw(m);
        if (OsRunMessageCallbacks(m)) return sender;
    }
}
