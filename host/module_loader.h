// Loading of application modules and the chain of their headers.
#pragma once
#include <cstdint>

#include "hw/app_image.h"
#include "oro_types.h"

// The header chain's head (g_header_chain_head) is in hw/app_image.h.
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

// Loads one module; its header, or null after a reported failure.
const OroHeader* SimLoadModule(const char* file_name);
// Puts a loaded header at the end of the chain; shown_name names the module
// in the "more than once" warning.
void SimChainHeader(const OroHeader* header, const char* shown_name);
// The module dialog of the window side: it loads and chains the chosen
// modules and returns false when the user cancelled it. Without a window
// there is no dialog.
using ModuleDialog = bool (*)();
void SimSetModuleDialog(ModuleDialog dialog);
// Back to no modules (tests).
void SimResetModules();
