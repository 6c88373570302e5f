// The modem service's hooks: its task entry for the radio's start of the
// service, and the line watch's start bytes.
#include "os/kernel/hooks.h"
#include "os/modem/modem_service.h"

void ModemRegisterHooks(OsHooks& h) {
    ModemReset();
    h.ModemServiceTaskEntry = []() -> OsTaskEntry { return ModemServiceTask; };
    h.ModemServiceTakeOver = ModemServiceTakeOver;
}
