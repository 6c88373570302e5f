// The /R options of the DataTAC builds.
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "hw/radio/datatac/sim_settings.h"
#include "hw/radio_options.h"

// Zeros and empty strings until SimResetRadioOptions sets the defaults; a reset after parsing
// discards what the options stored.
DatatacSimSettings g_datatac_sim;

namespace {
constexpr size_t kTextAtMost = 255;

// A hexadecimal value as "%x" reads it, with nothing after it.
bool ParseHex(const char* p, uint32_t* out) {
    // A bare 0x leaves no digits and is refused by the next check.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    if (!*p) return false;
    uint64_t v = 0;
    for (; *p; ++p) {
        int d;
        if (*p >= '0' && *p <= '9') d = *p - '0';
        else if ((*p | 0x20) >= 'a' && (*p | 0x20) <= 'f') d = (*p | 0x20) - 'a' + 10;
        else return false;
        v = v * 16 + unsigned(d);
        // Checked after each digit, so v never outgrows 64 bits: FFFFFFFF passes, 100000000 fails
        // at its ninth digit.
        if (v > 0xFFFFFFFFu) return false;
    }
    *out = uint32_t(v);
    return true;
}

bool Keyword(const char* arg, const char* word) { return strncasecmp(arg, word, strlen(word)) == 0; }

void UseSimulator() {
    g_datatac_sim.com_port = -1;
    g_datatac_sim.panel_at_start = true;
}
}  // namespace

int RadioParseOption(const char* argument) {
    if (strlen(argument) < 2) return 0;
    const char* a = argument + 2;  // after "/R"
    DatatacSimSettings& s = g_datatac_sim;
    // One digit alone picks a modem port: /R3 gives port 3, while /R12 matches nothing and returns
    // 0.
    if (a[0] >= '0' && a[0] <= '9' && a[1] == '\0') {
        s.com_port = a[0] - '0';
        s.panel_at_start = false;
        return 1;
    }
    if (Keyword(a, "LLI=") || Keyword(a, "SIM=")) {
        // A bad number leaves the stored address as it was, because ParseHex writes only on
        // success, and the simulator is not selected.
        if (!ParseHex(a + 4, &s.lli)) return 0;
        UseSimulator();
        return 1;
    }
    if (Keyword(a, "ESN=")) return ParseHex(a + 4, &s.esn) ? 1 : 0;
    if (Keyword(a, "DIR=")) {
        std::string dir = a + 4;
        if (dir.empty() || dir.size() > kTextAtMost) return 0;
        // One trailing separator goes, but a lone / stays, since removing it would leave an empty
        // name.
        if (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
        s.directory = dir;
        UseSimulator();
        return 1;
    }
    if (strcasecmp(a, "PIPE") == 0) {
        s.peer = "LoopbackHost";
        UseSimulator();
        return 1;
    }
    if (Keyword(a, "PIPE=")) {
        std::string peer = a + 5;
        if (peer.empty() || peer.size() > kTextAtMost) return 0;
        s.peer = peer;
        UseSimulator();
        return 1;
    }
    // Unlike DIR and PIPE, this leaves com_port alone.
    if (strcasecmp(a, "LOOP") == 0) {
        s.loopback = true;
        return 1;
    }
    return 0;
}

bool RadioIsSimulated() { return g_datatac_sim.com_port == -1; }

int SimParseRadioOption(const char* argument) { return RadioParseOption(argument); }

void SimResetRadioOptions() { g_datatac_sim = DatatacSimSettings{-1, 0x88C0FFEEu, 0x80100000u, ".", "", false, false}; }
