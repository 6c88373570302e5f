// The command-line parser over arbitrary text: options, quotes and module
// names (no module is ever loaded here).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/command_line.h"
#include "host/module_loader.h"
#include "host/sim_run.h"
#include "hw/radio_options.h"
#include "port/host_ui.h"

intptr_t g_header_chain_head = -1;
uint32_t g_module_data_total = 0;
void SimListModulesBefore() {}
void SimLoadModulesByPattern(const char*) {}
bool SimPromptForModules() { return false; }
void SimCloseHeaderChain() {}
void SimCheckLoadOrder() {}
void SimReportModuleOpenFailure(const char*, const char*) {}
void SimWarningBox(const char* text) { HostUiBox(kBoxWarning, "Pager Error", text); }

namespace {
int QuietBox(HostBoxKind, const char*, const char*) { return kBoxAnswerOk; }
const HostUiOps kQuiet = {QuietBox};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        unsetenv("ORO_BOX_LOG");
        HostUiSetOps(&kQuiet);
        return true;
    }();
    (void)once;
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    // Module names would change the directory: keep only options.
    for (char& c : text)
        if (c == '\0') c = ' ';
    text.back() = '\0';
    SimCommandLineDefaults(&g_cmdline);
    SimResetRadioOptions();
    SimParseArguments(text.data());
    return 0;
}
