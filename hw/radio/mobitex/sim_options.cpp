// The /R options of the Mobitex builds.
#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "hw/netsim_mobitex.h"
#include "hw/radio/mobitex/sim_settings.h"
#include "hw/radio_options.h"

MobitexSimSettings g_mobitex_sim{-1, kSimDefaultMan, "", false};

namespace {
constexpr uint32_t kLowestMan = 2;        // 0 is invalid, 1 the network
constexpr uint32_t kHighestMan = 0xFFFFFF;  // 24 bits

// A MAN in decimal (leading zeros are decimal too) or in hexadecimal after
// 0x, with nothing after it.
bool ParseMan(const char* p, uint32_t* out) {
    // strtoull itself accepts a sign or leading space and would wrap a negative number, so these
    // are refused first.
    if (!*p || *p == '-' || *p == '+' || *p == ' ') return false;
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
        if (!*p) return false;
    }
    char* end = nullptr;
    // strtoull leaves errno alone on success, so an older value has to be cleared before the test
    // below.
    errno = 0;
    unsigned long long v = strtoull(p, &end, base);
    // 16777215 passes and 16777216 fails, as does a number with text after it.
    if (errno || *end || v < kLowestMan || v > kHighestMan) return false;
    *out = uint32_t(v);
    return true;
}
}  // namespace

int MobitexParseSimOption(const char* argument) {
    if (strlen(argument) < 2) return 0;
    const char* a = argument + 2;  // after "/R"
    MobitexSimSettings& s = g_mobitex_sim;
    if (a[0] >= '0' && a[0] <= '9' && a[1] == '\0') {
        s.com_port = a[0] - '0';
        s.panel_enabled = false;
        return 1;
    }
    if (strncasecmp(a, "SIM=", 4) == 0) {
        // Returns before the simulator is selected, so a bad MAN changes no setting.
        if (!ParseMan(a + 4, &s.own_man)) return 0;
    } else if (strncasecmp(a, "DIR=", 4) == 0) {
        // An empty name is accepted, and Base and FirstSlot take it as the current directory.
        s.directory = a + 4;
    } else {
        return 0;
    }
    s.panel_enabled = true;
    s.com_port = -1;
    return 1;
}

bool MobitexIsSimulated() { return g_mobitex_sim.com_port == -1; }

int SimParseRadioOption(const char* argument) { return MobitexParseSimOption(argument); }

void SimResetRadioOptions() { g_mobitex_sim = MobitexSimSettings{-1, kSimDefaultMan, "", false}; }

int MobitexRadioComPort() { return g_mobitex_sim.com_port; }
uint32_t MobitexSimOwnMan() { return g_mobitex_sim.own_man; }
// The pointer lasts only until the directory is next set or reset.
const char* MobitexSimDirectory() { return g_mobitex_sim.directory.c_str(); }
bool MobitexSimPanelEnabled() { return g_mobitex_sim.panel_enabled; }

// Falls back to 100 for an unset, empty, malformed or out-of-range value: 50 gives 50, 150 gives
// 100. A number too big for long is clamped by strtol and so lands out of range too.
int MobitexSimDelayPercent() {
    const char* e = getenv("ORO_NETSIM_DELAY_PERCENT");
    if (!e || !*e) return 100;
    char* end = nullptr;
    long v = strtol(e, &end, 10);
    if (*end || v < 0 || v > 100) return 100;
    return int(v);
}
