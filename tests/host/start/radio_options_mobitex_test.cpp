/*
 * Checks the Mobitex reading of single /R options through the return value and the global
 * g_mobitex_sim. Each row compares all settings, so it also shows what an option must leave alone.
 */
#include <gtest/gtest.h>

#include "hw/radio/mobitex/sim_settings.h"
#include "hw/radio_options.h"

namespace {

TEST(MobitexRadioOptions, PortManAndDirectory) {
    struct Case {
        const char* arg;
        int ok;
        int port;
        uint32_t man;
        const char* dir;
        bool panel;
    };
    // Accepted /RSIM and /RDIR options turn the panel on, while /R4 only selects a port. The
    // largest MAN accepted is 16777215, which is 2^24 - 1. Refused rows must show the defaults:
    // port -1, MAN 15000000, no directory and no panel.
    const Case cases[] = {
        {"/R4", 1, 4, 15000000, "", false},
        {"/RSIM=1234", 1, -1, 1234, "", true},
        {"/rsim=0x10", 1, -1, 16, "", true},
        // Leading zeros are decimal: a MAN is not read as octal.
        {"/RSIM=010", 1, -1, 10, "", true},
        {"/RSIM=00012345", 1, -1, 12345, "", true},
        {"/RSIM=16777215", 1, -1, 16777215, "", true},
        // A MAN has 24 bits; 0 is invalid and 1 is the network itself.
        {"/RSIM=16777216", 0, -1, 15000000, "", false},
        {"/RSIM=1", 0, -1, 15000000, "", false},
        {"/RSIM=0", 0, -1, 15000000, "", false},
        {"/RSIM=-5", 0, -1, 15000000, "", false},
        {"/RSIM=12ab", 0, -1, 15000000, "", false},
        {"/RSIM=", 0, -1, 15000000, "", false},
        {"/RDIR=/tmp/m", 1, -1, 15000000, "/tmp/m", true},
        {"/R45", 0, -1, 15000000, "", false},
        {"/RLLI=12", 0, -1, 15000000, "", false},
    };
    for (const Case& c : cases) {
        // Without this reset, a refused option would show the values of the row before.
        SimResetRadioOptions();
        EXPECT_EQ(SimParseRadioOption(c.arg), c.ok) << c.arg;
        EXPECT_EQ(g_mobitex_sim.com_port, c.port) << c.arg;
        EXPECT_EQ(g_mobitex_sim.own_man, c.man) << c.arg;
        EXPECT_EQ(g_mobitex_sim.directory, c.dir) << c.arg;
        EXPECT_EQ(g_mobitex_sim.panel_enabled, c.panel) << c.arg;
    }
}

}  // namespace
