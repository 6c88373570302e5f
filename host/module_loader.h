// Loading of application modules and the chain of their headers.
#pragma once
#include <cstdint>

// Head of the header chain: the first loaded module's header, -1 for none.
extern intptr_t g_header_chain_head;
// Data-section bytes of all loaded modules.
extern uint32_t g_module_data_total;

void SimListModulesBefore();
// Loads every file of the current directory that matches the pattern.
void SimLoadModulesByPattern(const char* pattern);
// Shows the module dialog once; false when the user cancelled it.
bool SimPromptForModules();
void SimCloseHeaderChain();
void SimCheckLoadOrder();
// The "Loading error" box for a module that cannot be opened.
void SimReportModuleOpenFailure(const char* name, const char* reason);
