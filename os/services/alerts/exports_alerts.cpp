// The exported entries of the alert family and their call gates.
#include "os/kernel/app_start.h"
#include "os/kernel/call_gates.h"
#include "os/services/alerts/alerts.h"

ORO_PLAIN_GATE(void, OroSpeakerBeep, (uint32_t hz, uint32_t ms, uint32_t duty, uint32_t volume),
               OsSpeakerBeep(hz, ms, duty, volume))
ORO_PLAIN_GATE(void, OroAlertNotify, (int tune, uint32_t cap), OsAlertNotify(tune, int(cap)))
ORO_PLAIN_GATE(void, OroTestAlert, (int tune, const AlertConfiguration* c), OsTestAlert(tune, c))

// Not gated.
extern "C" ORO_EXPORT void OroGetAlertConfiguration(AlertConfiguration* out) {
    OsCheckAppOutBuffer(out, sizeof *out);
    // A null record is ignored after the check; the call has no result to report it with.
    if (out) OsGetAlertConfiguration(out);
}
extern "C" ORO_EXPORT void OroSetAlertConfiguration(const AlertConfiguration* in) {
    OsCheckAppInBuffer(in, sizeof *in);
    if (in) OsSetAlertConfiguration(in);
}
// Numbers for OroGetTuneName run from 1 to this count, loaded tunes included.
extern "C" ORO_EXPORT int OroGetNumberOfTunes() { return int(AlertTuneCount()); }
extern "C" ORO_EXPORT int OroGetTuneName(int n, const char** name) {
    OsCheckAppOutBuffer(name, sizeof *name);
    // A null name gives -1, the same result OsGetTuneName returns for a number without a tune.
    if (!name) return -1;
    return OsGetTuneName(n, name);
}
extern "C" ORO_EXPORT void KeypadBeep(int on) { OsKeypadBeep(on); }
