// The exported entries of the power family and their call gates.
#include "os/kernel/call_gates.h"
#include "os/services/power/battery.h"
#include "os/services/power/power.h"
#include "os/services/task_switcher/task_switcher.h"

namespace {
// Gives applications their entries to the power, battery, radio and task switcher services, each
// one a gate around a single call. The power-off and storage-mode entries only post a request,
// which task 0's message loop carries out later.
constexpr uint32_t kNormalPowerOff = 0;
constexpr uint32_t kFullPowerOff = 1;
}  // namespace

// The post returns void, so the comma expression supplies the result: 1 means the request was
// handed over, not that the device is off.
ORO_PLAIN_GATE(int, OroRequestPowerOff, (), (OsPostPowerOffRequest(kNormalPowerOff), 1))
ORO_PLAIN_GATE(int, OroRequestFullPowerOff, (), (OsPostPowerOffRequest(kFullPowerOff), 1))
ORO_PLAIN_GATE(int, OroRequestStorageMode, (), (OsPostStorageModeRequest(), 1))
ORO_PLAIN_GATE(int, OroRegisterForPowerDown, (), OsRegisterForPowerDown())
ORO_PLAIN_GATE(void, OroPowerDownHandled, (), OsPowerDownHandled())
ORO_PLAIN_GATE(void, OroInvokeTaskSwitcher, (), OsInvokeTaskSwitcher())
ORO_PLAIN_GATE(int, RadioOnOff, (int mode), OsRadioOnOff(mode))
ORO_PLAIN_GATE(void, OroGetDeviceInfo, (DeviceInfo * info), OsGetDeviceInfo(info))
ORO_PLAIN_GATE(int, OroGetBatteryLevel, (), int(OsBatteryLevel()))
ORO_PLAIN_GATE(uint32_t, OroGetBatteryStatus, (), OsBatteryStatus())
