// The /R options of the Mobitex builds.
#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "hw/radio/mobitex/sim_settings.h"
#include "hw/radio_options.h"

MobitexSimSettings g_mobitex_sim;

namespace {
// A number as "%i" reads it (decimal, 0x hex or 0 octal), with nothing after it.
bool ParseNumber(const char* p, uint32_t* out) {
    if (!*p) return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = strtoull(p, &end, 0);
    if (errno || *end || v > 0xFFFFFFFFull || *p == '-' || *p == '+') return false;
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
        if (!ParseNumber(a + 4, &s.own_man)) return 0;
    } else if (strncasecmp(a, "DIR=", 4) == 0) {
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

void SimResetRadioOptions() { g_mobitex_sim = MobitexSimSettings{-1, 15000000u, "", false}; }
