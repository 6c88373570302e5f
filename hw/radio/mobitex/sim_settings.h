// Settings of the Mobitex radio from the /R options.
#pragma once
#include <cstdint>
#include <string>

struct MobitexSimSettings {
    int com_port;           // -1 the network simulator, else the COM port of the modem
    uint32_t own_man;       // own MAN
    std::string directory;  // simulation directory D
    bool panel_enabled;
};

extern MobitexSimSettings g_mobitex_sim;

int MobitexParseSimOption(const char* argument);
bool MobitexIsSimulated();
