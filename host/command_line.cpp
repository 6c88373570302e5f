// The simulator command line: options and application module names.
#include "host/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/module_loader.h"
#include "host/option_syntax.h"
#include "host/sim_run.h"
#include "hw/radio_options.h"
#include "port/host_ui.h"

// Turns one writable command text into settings in g_cmdline and loaded modules. Defaults are set
// first, then the text is cut in place and its arguments are handled from left to right: options
// change g_cmdline, while other arguments load modules at once. The sector totals are checked
// after the last argument, since the flash size may come after them. The module dialog follows if
// prompt_mode is still nonzero, and the header chain is closed before the load order is checked.
SimCommandLine g_cmdline;

namespace {

constexpr const char* kOptionBoxTitle = "ORO Simulator";
constexpr const char* kFlashSizeMessage =
    "Command not understood. Valid options for /F<size> are: 512, 1024, 2048, 3008, 4096, 5056, 6080, and 8128\n";
constexpr int kFlashSizes[] = {512, 1024, 2048, 3008, 4096, 5056, 6080, 8128};

void NotUnderstood(const char* arg) {
    std::string text = "Command line argument not understood:\n";
    text.append(arg, strnlen(arg, 60));
    HostUiBox(kBoxWarning, kOptionBoxTitle, text.c_str());
}

// A decimal number that makes up the whole rest of the option text.
bool ReadNumber(const char* p, long lo, long hi, int* out) {
    // Needs at least one digit, so empty text and signs are refused. The result is written only on
    // success, which leaves a setting unchanged after a bad option.
    if (*p < '0' || *p > '9') return false;
    long v = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
        // Leaving here keeps the next multiplication small: with hi 64, "650" is refused at 65.
        if (v > hi) return false;
    }
    if (v < lo) return false;
    *out = int(v);
    return true;
}

bool Upper(char c, char want) { return (c & ~0x20) == want; }

bool ParseFlashSize(const char* p, int* kb) {
    int v;
    if (!ReadNumber(p, 0, INT_MAX, &v)) return false;
    for (int s : kFlashSizes)
        if (s == v) {
            *kb = v;
            return true;
        }
    return false;
}

// The relocation-test letters; letters before a refused one keep their effect.
bool ParseRelocationMask(const char* arg, uint32_t* mask) {
    // The option switch folds case, so a small t gets this far and is refused here.
    if (arg[1] == 't') return false;
    // A sign holds until the next one: "/T-WY+M" on the default W, Y and A leaves A and M.
    bool set = true;
    for (const char* p = arg + 2; *p; ++p) {
        uint32_t bit = 0;
        switch (*p) {
            case '+': set = true; continue;
            case '-': set = false; continue;
            case 'W': bit = kRelocW; break;
            case 'Y': bit = kRelocY; break;
            case 'M': bit = kRelocM; break;
            case 'G': bit = kRelocG; break;
            case 'A': bit = kRelocA; break;
            default: return false;
        }
        if (set) *mask |= bit;
        else *mask &= ~bit;
    }
    return true;
}

void ParseOption(char* arg) {
    SimCommandLine& c = g_cmdline;
    size_t len = strlen(arg);
    const char* value = arg + 2;
    bool ok = true;
    switch (arg[1] & ~0x20) {
        case 'A':
            if (Upper(arg[2], 'P')) {
                if (c.app_parameter_count >= kMaxAppParameters) {
                    HostUiBox(kBoxWarning, kOptionBoxTitle, "Too many application parameters!");
                    return;
                }
                // The copy outlives the argument text. Five characters are skipped, so "/APP=x"
                // stores "x" and "/APP=" an empty string.
                c.app_parameters[c.app_parameter_count++] = strdup(len > 5 ? arg + 5 : "");
                return;
            }
            ok = ReadNumber(value, 2, 64, &c.os_sectors);
            break;
        case 'B': c.sound_off = true; break;
        case 'C': c.load_order_check = false; break;
        case 'D': ok = ReadNumber(value, 2, 512, &c.fs_sectors); break;
        case 'E': c.erase_alloc_log = true; break;
        case 'F':
            if (!ParseFlashSize(value, &c.flash_kb)) {
                HostUiBox(kBoxWarning, kOptionBoxTitle, kFlashSizeMessage);
                // Returns, since the box above replaces the general one.
                return;
            }
            break;
        case 'H':
            if (SimOptionHidesWindows(arg)) c.hidden = true;
            else {
                // The number is checked for form but not kept.
                int ignored;
                ok = ReadNumber(value, 0, INT_MAX, &ignored);
            }
            break;
        case 'L':
            // "/L-" turns timing off, "/LN" leaves it as it was and other forms turn it on.
            if (arg[2] == '-') c.flash_timing = false;
            else if (!Upper(arg[2], 'N')) c.flash_timing = true;
            break;
        case 'M': ok = ReadNumber(value, 0, 4, &c.heap_check_level); break;
        case 'N': c.delete_image = true; break;
        case 'O': ok = len == 3 && (arg[2] == '1' || Upper(arg[2], 'D')); break;
        case 'P':
            ok = len == 3 && (Upper(arg[2], 'F') || Upper(arg[2], 'S'));
            // F adds bit 2 and keeps the rest, so the default 1 becomes 3; S clears everything.
            if (ok) c.prompt_mode = Upper(arg[2], 'F') ? (c.prompt_mode | 2) : 0;
            break;
        case 'R': ok = SimParseRadioOption(arg) != 0; break;
        case 'S':
            ok = len == 3 && arg[2] >= '0' && arg[2] <= '9';
            if (ok) {
                // The first /S sets port 1 and later ones port 0, with digit 0 meaning -1: "/S3
                // /S0" gives port 1 the value 3 and port 0 -1.
                int port = c.serial_s_count == 0 ? 1 : 0;
                c.serial_com[port] = arg[2] == '0' ? -1 : arg[2] - '0';
                ++c.serial_s_count;
            }
            break;
        case 'T': ok = ParseRelocationMask(arg, &c.relocation_mask); break;
        default: ok = false; break;
    }
    if (!ok) NotUnderstood(arg);
}

// A module argument: its directory becomes current while the file pattern
// after the last '/' is loaded from there.
void LoadModuleArgument(const char* arg, const std::string& start_dir) {
    const char* slash = strrchr(arg, '/');
    // The slash stays in the directory, so a module in the root gives "/" and not an empty string.
    std::string dir = slash ? std::string(arg, size_t(slash - arg) + 1) : std::string();
    const char* pattern = slash ? slash + 1 : arg;
    if (!dir.empty() && chdir(dir.c_str()) != 0) {
        SimReportModuleOpenFailure(arg, strerror(errno));
    } else {
        SimLoadModulesByPattern(pattern);
    }
    // Going back lets the next argument's relative path start from the same place.
    if (chdir(start_dir.c_str()) != 0) {}
    // Drops bit 1 even if loading failed: the default 1 becomes 0 and no dialog comes, but 3 from
    // /PF becomes 2 and it does.
    g_cmdline.prompt_mode &= 2;
}

std::string CurrentDirectory() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

}  // namespace

// The old count and pointers are read before the assignment, so c must already be initialized.
void SimCommandLineDefaults(SimCommandLine* c) {
    // The texts of an earlier parse are the settings' own copies.
    for (int i = 0; i < c->app_parameter_count && i < kMaxAppParameters; ++i)
        free(const_cast<char*>(c->app_parameters[i]));
    *c = SimCommandLine{};
    c->load_order_check = true;
    c->flash_kb = 6080;
    c->heap_check_level = 4;
    c->prompt_mode = 1;
    c->serial_com[0] = c->serial_com[1] = -1;
    c->relocation_mask = kRelocW | kRelocY | kRelocA;
}

// The pointers returned lie inside text, which must outlive them. A quote counts only at the start
// of an argument, and what follows the closing quote begins a new one: "a b"cd gives a b and cd.
std::vector<char*> SimSplitArguments(char* text) {
    std::vector<char*> args;
    if (!text) return args;
    char* p = text;
    for (;;) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) break;
        char* start;
        char end;
        if (*p == '"' || *p == '\'') {
            end = *p;
            start = ++p;
            while (*p && *p != end) ++p;
        } else {
            start = p;
            while (*p && *p != ' ' && *p != '\t') ++p;
        }
        // Noted before the terminator overwrites the character that tells whether more text
        // follows.
        bool last = *p == '\0';
        *p = '\0';
        // Shorter pieces are dropped, so ParseOption can read arg[1] and arg[2], the latter
        // perhaps the terminator.
        if (strlen(start) >= 2) args.push_back(start);
        if (last) break;
        ++p;
    }
    return args;
}

void SimParseArguments(char* text) {
    std::string start_dir = CurrentDirectory();
    for (char* arg : SimSplitArguments(text)) {
        if (SimIsOptionArgument(arg)) ParseOption(arg);
        else LoadModuleArgument(arg, start_dir);
    }
    SimCommandLine& c = g_cmdline;
    // Sectors are 64 KB: 6080 KB makes 95, less one is 94, so 90 + 4 passes and 90 + 5 clears
    // both.
    if (c.fs_sectors + c.os_sectors > c.flash_kb / 64 - 1) {
        SimWarningBox("Total size specified by /D and /A options is too large. Both options will be ignored.");
        c.fs_sectors = 0;
        c.os_sectors = 0;
    }
}

void SimParseCommandLine(char* text) {
    SimCommandLineDefaults(&g_cmdline);
    SimResetRadioOptions();
    SimListModulesBefore();
    SimParseArguments(text);
    // The dialog is shown again and again until the user cancels it, once.
    if (g_cmdline.prompt_mode != 0) {
        // Saved so that a directory change made during the dialog doesn't last.
        std::string dir = CurrentDirectory();
        while (SimPromptForModules()) {}
        if (chdir(dir.c_str()) != 0) {}
    }
    SimCloseHeaderChain();
    SimCheckLoadOrder();
}
