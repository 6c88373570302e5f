// The exported Radio family of the DataTAC builds, each through its call
// gate, and the radio's entries into the System task, the message layer
// and the task end.
#include "oro_radio.h"
#include "os/kernel/call_gates.h"
#include "os/kernel/tasks.h"
#include "os/radio/datatac/radio_manager.h"

// Binds the exported names and their argument lists to service calls and keeps no state of its
// own. The lines here test no argument; pointers, lengths and entry numbers are checked in
// services such as RadioSendSduService. RadioDeregister fills in g_current_task, so a task can end
// only its own registration through it. The two network-change names share one service,
// RadioGetSignalLevel reads the level straight from the manager, and RadioAccelerateRetries does
// nothing and returns.
ORO_PLAIN_GATE(int, RadioRegister, (), RadioRegisterService())
ORO_PLAIN_GATE(int, RadioDeregister, (), RadioDeregisterService(g_current_task))
ORO_PLAIN_GATE(int, RadioSendSdu, (const SduHeader* header, const void* data, int length),
               RadioSendSduService(header, data, length))
ORO_PLAIN_GATE(int, RadioGetSdu, (int entry, SduHeader* header, void* data), RadioGetSduService(entry, header, data))
ORO_PLAIN_GATE(int, RadioCancelSendSdu, (int entry), RadioCancelSendSduService(entry))
ORO_PLAIN_GATE(void, RadioStopReception, (int entry), RadioStopReceptionService(entry))
ORO_PLAIN_GATE(void, RadioResumeReception, (), RadioResumeReceptionService())
ORO_PLAIN_GATE(int, RadioGetSignalLevel, (), RadioSignalDbm())
ORO_PLAIN_GATE(void, RadioGetDetailedInfo, (RadioDetailedInfo * info), RadioGetDetailedInfoService(info))
ORO_PLAIN_GATE(int, RadioGetAvailableNetworks, (void* buffer), RadioGetAvailableNetworksService(buffer))
ORO_PLAIN_GATE(int, RadioChangeNetworks, (const char* name), RadioChangeNetworksService(name))
ORO_PLAIN_GATE(int, RadioChangeNetworksDataTAC, (const char* name), RadioChangeNetworksService(name))
ORO_PLAIN_GATE(int, RadioChangePowerSave, (int mode), RadioChangePowerSaveService(mode))
ORO_PLAIN_GATE(intptr_t, RadioSetup, (uint32_t option, intptr_t value), RadioSetupService(option, value))
extern "C" ORO_EXPORT void RadioAccelerateRetries() {}
