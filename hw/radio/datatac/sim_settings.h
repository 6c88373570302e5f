// Settings of the DataTAC radio from the /R options, read when radio level 1
// starts.
#pragma once
#include <cstdint>
#include <string>

struct DatatacSimSettings {
    int com_port;            // -1 the network simulator, else the COM port of the radio modem
    uint32_t lli;            // own radio address
    uint32_t esn;            // radio serial number
    std::string directory;   // simulation directory (file mode)
    std::string peer;        // mailslot peer; empty for file mode
    bool loopback;
    bool panel_at_start;
};

extern DatatacSimSettings g_datatac_sim;

int RadioParseOption(const char* argument);
bool RadioIsSimulated();
