// The Radio exports of the Mobitex builds: each enters through its call gate
// and runs for the calling task at level 5.
#include "oro_radio_mobitex.h"
#include "os/kernel/call_gates.h"
#include "os/radio/mobitex/radio_api.h"

// Each line gives the result type, the exported name, the parameter list and the call to run
// inside the gate. The call uses the parameter names from the list, so the two must agree.
ORO_PLAIN_GATE(int, RadioRegister, (), MobitexRegister())
ORO_PLAIN_GATE(int, RadioDeregister, (), MobitexDeregister())
ORO_PLAIN_GATE(int, RadioSendMpak, (MpakHeader * header, const void* data, int length),
               MobitexSendMpak(header, data, length))
ORO_PLAIN_GATE(int, RadioGetMpak, (int tag, MpakHeader* header, void* data), MobitexGetMpak(tag, header, data))
ORO_PLAIN_GATE(int, RadioCancelSendMpak, (int tag), MobitexCancelSendMpak(tag))
ORO_PLAIN_GATE(int, RadioRequestSkipnum, (uint8_t * out4, int skip), MobitexRequestSkipnum(out4, skip))
ORO_PLAIN_GATE(int, RadioStopReception, (int tag), MobitexStopReception(tag))
ORO_PLAIN_GATE(int, RadioGetSignalLevel, (), MobitexGetSignalLevel())
ORO_PLAIN_GATE(int, RadioGetAvailableNetworks, (MobitexNetworks * networks), MobitexGetAvailableNetworks(networks))
ORO_PLAIN_GATE(intptr_t, RadioSetup, (uint32_t selector, intptr_t value), MobitexRadioSetup(selector, value))

extern "C" ORO_EXPORT void RadioResumeReception() { OsPlainGate([] { MobitexResumeReception(); }); }
// The lambda refers to this function's own parameter, so it has to run before the function
// returns.
extern "C" ORO_EXPORT void RadioGetDetailedInfo(MobitexDetailedInfo* info) {
    OsPlainGate([&] { MobitexGetDetailedInfo(info); });
}
extern "C" ORO_EXPORT void RadioAccelerateRetries() { OsPlainGate([] { MobitexAccelerateRetries(); }); }
// The change-network exports have no meaningful result.
extern "C" ORO_EXPORT int RadioChangeNetworks(uint32_t network_id, const char* name) {
    // The result of the inner call is dropped, so a return of 0 does not tell the caller that the
    // change succeeded.
    OsPlainGate([&] { MobitexChangeNetworks(network_id, name); });
    return 0;
}
// Goes through the export above and so enters the gate there; a second gate here would nest the
// two.
extern "C" ORO_EXPORT int RadioChangeNetworksMobitex(uint32_t network_id, const char* name) {
    return RadioChangeNetworks(network_id, name);
}
