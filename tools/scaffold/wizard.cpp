// The wizard's steps and symbols.
#include "wizard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace scaffold {
namespace {

// Templates test whether a symbol is defined, not its value, so a flag is turned off by erasing
// it; setting it to "0" would still count as on.
void Define(Wizard& w, const char* name) { w.symbols[name] = kFlagValue; }
void Remove(Wizard& w, const char* name) { w.symbols.erase(name); }

// The folder name ends up in a quoted CMake argument and in paths CMake lists
// and evaluates; these characters would change what it says there.
std::string CheckFolderCharacters(std::string_view folder) {
    for (char c : folder) {
        // Where char is signed, bytes above 0x7F would be negative and fail the control character
        // test; unsigned, they pass, so UTF-8 names are accepted.
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return "The SDK folder's name holds a control character";
        if (c == '"' || c == '\\' || c == '$' || c == ';')
            return std::string("The SDK folder's name holds '") + c +
                   "', which the project's CMakeLists.txt cannot carry";
    }
    return {};
}

// When the working folder can't be read, the name comes back still relative. The separator test
// keeps "sdk" under "/" from becoming "//sdk".
std::string Absolute(const std::string& folder) {
    if (folder[0] == '/') return folder;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return folder;
    std::string base = cwd;
    if (base.back() != '/') base += '/';
    return base + folder;
}

// Leaving step 1: the folder must be given and must be a folder.
bool LeaveStep1(Wizard& w, std::string* message) {
    const std::string& text = w.step1.sdk_folder;
    // Refuses without a message; WizardNext has already emptied it.
    if (text.empty()) return false;
    if (text.size() > kMaxSdkFolderLength) {
        *message = "The SDK folder's name is longer than " + std::to_string(kMaxSdkFolderLength) + " characters";
        return false;
    }
    *message = CheckFolderCharacters(text);
    if (!message->empty()) return false;
    std::string folder = Absolute(text);
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) {
        *message = "The SDK folder " + folder + " cannot be used: " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *message = "The SDK folder " + folder + " is not a folder";
        return false;
    }
    // Symbols change only after all checks have passed. Both flags go first, so coming back and
    // choosing the other network never leaves the two defined together.
    Remove(w, "PAGER_ORO");
    Remove(w, "PAGER_DATATAC");
    Define(w, w.step1.network == Network::kDataTac ? "PAGER_DATATAC" : "PAGER_ORO");
    w.symbols["SDK_PATH"] = folder;
    return true;
}

// Erases the flags before defining them, so passing this step again with another choice leaves no
// old launch flag behind.
void LeaveStep2(Wizard& w) {
    Remove(w, "IF_SWS");
    Remove(w, "IF_OS");
    Remove(w, "LAUNCH_APP");
    Remove(w, "LAUNCH_THREAD");
    Define(w, "IF_OS");
    Define(w, w.step2.launch == Launch::kExit ? "LAUNCH_THREAD" : "LAUNCH_APP");
    w.symbols["STACK_SIZE"] = std::to_string(kDebugStackSize);
}

}  // namespace

// Returns an empty string for a good name. Paths and leading digits are tested first to get their
// own messages: "a..b" is called a path, while "a.b" fails the character test.
std::string CheckProjectName(std::string_view name) {
    if (name.empty()) return "The project needs a name";
    if (name.find('/') != std::string_view::npos || name.find("..") != std::string_view::npos)
        return "The project name \"" + std::string(name) + "\" is a path; give a name of letters, digits and '_'";
    if (name[0] >= '0' && name[0] <= '9')
        return "The project name \"" + std::string(name) + "\" begins with a digit; it must be a C identifier";
    for (char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok)
            return "The project name \"" + std::string(name) +
                   "\" holds a character other than letters, digits and '_'; it must be a C identifier";
    }
    return {};
}

void WizardStart(Wizard& w, const std::string& root, const std::string& sdk_folder) {
    // The names the host itself provides.
    w.symbols["Root"] = root;
    w.symbols["ROOT"] = root;
    w.step = 0;
    Remove(w, "IF_SWS");
    Remove(w, "IF_OS");
    Define(w, "IF_OS");
    w.symbols["STACK_SIZE"] = std::to_string(kDebugStackSize);
    // Step 1's page opens with Mobitex selected and the folder found.
    w.step1 = Step1Page{};
    w.step1.sdk_folder = sdk_folder;
    w.step2 = Step2Page{};
}

bool WizardNext(Wizard& w, std::string* message) {
    message->clear();
    switch (w.step) {
        case 0:
            // Relies on WizardStart having set Root; operator[] would otherwise quietly insert an
            // empty one.
            w.symbols["filebase"] = w.symbols["Root"];
            w.step = 1;
            return true;
        case 1:
            // On refusal the step stays at 1, so the same page can be corrected and tried again.
            if (!LeaveStep1(w, message)) return false;
            w.step = 2;
            return true;
        case 2:
            LeaveStep2(w);
            w.step = kStepDone;
            return true;
        default:
            return false;
    }
}

// Never returns to step 0. Symbols from the steps left behind stay in the table until those steps
// are passed again and replace them.
void WizardBack(Wizard& w) {
    if (w.step > 1) --w.step;
}

}  // namespace scaffold
