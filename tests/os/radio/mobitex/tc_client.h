// The PC side of the serial test-command protocol, as production and test
// equipment speaks it: command frames out, and the device's frames and
// control answers back, with their lengths and checks verified.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// "^", the length in four hex digits, the command, ":", the data in hex,
// the check (XOR of every character from "^" to the last data digit), CR.
std::string TcClientFrame(const std::string& command, const std::vector<uint8_t>& data = {});
// The same with the check given (a wrong one, for tests).
std::string TcClientFrameWithCheck(const std::string& command, const std::vector<uint8_t>& data, uint8_t check);

struct TcReply {
    std::string control;  // "*1", "*0", "?", "&" for a control answer; empty for a frame
    std::string command;
    std::vector<uint8_t> data;
    bool valid = true;    // the length and the check were right
    std::string Text() const { return control.empty() ? command : "^" + control; }
};

// Splits what the device sent into its answers.
struct TcClientReader {
    std::string pending;
    void Feed(const std::string& bytes) { pending += bytes; }
    // The next complete answer; false when none is complete yet.
    bool Next(TcReply* reply);
};
