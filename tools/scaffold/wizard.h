// The project wizard: its symbols, its two steps and what leaving each one
// does. The page that names the project comes first (step 0); steps 1 and 2
// are the wizard's own; step 3 means the wizard is through and the project
// can be made.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "template_engine.h"

namespace scaffold {

enum class Network { kMobitex = 0, kDataTac = 1 };
enum class Launch { kPersist = 0, kExit = 1 };

inline constexpr int kStepCount = 2;
inline constexpr int kStepDone = kStepCount + 1;
inline constexpr std::size_t kMaxSdkFolderLength = 512;
inline constexpr int kDebugStackSize = 8192;

// Step 1: "Which network is this application for?" and the SDK folder.
struct Step1Page {
    Network network = Network::kMobitex;
    std::string sdk_folder;
};

// Step 2: "How should the application behave upon returning to carrow".
struct Step2Page {
    Launch launch = Launch::kPersist;
};

struct Wizard {
    SymbolTable symbols;
    int step = 0;
    Step1Page step1;
    Step2Page step2;
};

// Why a project name cannot be used (it must be a C identifier, which also
// makes it a plain file name); empty when it can.
std::string CheckProjectName(std::string_view name);

// The project is named root; the wizard starts with the SDK folder found for
// step 1 (empty when none was found).
void WizardStart(Wizard& wizard, const std::string& root, const std::string& sdk_folder);

// Leaves the current step for the next one. False when the wizard stays on
// it; message then says why, or is empty when the page shows enough (an empty
// SDK folder).
bool WizardNext(Wizard& wizard, std::string* message);

// Back to the step before (not before step 1).
void WizardBack(Wizard& wizard);

}  // namespace scaffold
