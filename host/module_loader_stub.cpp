// Module loading until the loader lands: no module is loaded.
#include "host/module_loader.h"

#include "platform/host_ui.h"

intptr_t g_header_chain_head = -1;
uint32_t g_module_data_total = 0;

void SimListModulesBefore() {}
void SimLoadModulesByPattern(const char*) {}
bool SimPromptForModules() { return false; }
void SimCloseHeaderChain() {}
void SimCheckLoadOrder() {}
void SimReportModuleOpenFailure(const char* name, const char* reason) {
    HostUiBoxf(kBoxInformation, "Loading error", "Unable to open %s\n%s", name, reason);
}
