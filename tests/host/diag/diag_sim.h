// A simulator with the tests' debugger on its debug channel.
#pragma once
#include <string>
#include <vector>

#include "tests/support/debug_peer.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

struct DiagSim {
    TempDir dir;
    std::string channel = UniqueChannelName("sim");
    std::string boxes = dir.File("boxes.log");
    ChildProcess sim;
    DebugPeer peer;

    // Starts orosim /HI with args (and DiagApp when action is not empty,
    // with that /AP parameter); true once the levels run and the peer is on.
    bool Start(std::vector<std::string> args, const std::string& action = "");
    std::string Err() const { return ReadFile(sim.stderr_path); }
    bool WaitErr(const std::string& text, int timeout_ms = 20000) const {
        return WaitForText(sim.stderr_path, text, timeout_ms);
    }
    // The debug command interpreter: number, value, letter, then the rest.
    void Command(char letter, const std::string& rest = "", uint32_t number = 0, uint16_t value = 0);
    // Waits for the simulator to end; its exit status, or -1.
    int Finish(int timeout_ms = 20000);
    ~DiagSim();
};

// Reply records of the debug link carry module 0 (the code's bits 20-31).
inline bool FromLink(const Bytes& r) { return r.size() >= 4 && (RecordCode(r) >> 20) == 0; }
// The value of a one-value record, and the first four values of a
// several-values record.
uint32_t OneValue(const Bytes& r);
std::vector<uint32_t> Values(const Bytes& r);
