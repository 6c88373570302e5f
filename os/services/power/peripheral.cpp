// The peripheral port of the handheld: the simulator has none.
#include "oro_power.h"
#include "os/kernel/call_gates.h"

ORO_PLAIN_GATE(int, PeripheralGetOwner, (), 0)
ORO_PLAIN_GATE(int, PeripheralRegister, (), 1)
ORO_PLAIN_GATE(int, PeripheralUnregister, (), 1)
ORO_PLAIN_GATE(int, PeripheralPowerSupply, (int on), on != 0 ? 1 : 0)
ORO_PLAIN_GATE(int, PeripheralStatusControl, (uint32_t), 0)
ORO_PLAIN_GATE(int, PeripheralGetId, (), 0)
