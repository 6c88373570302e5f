/*
 * Drives one simulator process per DiagSim over its debug channel. Start launches the process and
 * opens the peer once start-up has reached level 5, Command packs a request into a frame, and
 * Finish and the destructor wait for the end. The free functions decode little-endian values from
 * records that come back.
 */
#include "tests/host/diag/diag_sim.h"

#include <signal.h>

bool DiagSim::Start(std::vector<std::string> args, const std::string& action) {
    // The launcher's own options (--mobitex, --pager, --os) come first.
    auto first = args.begin();
    while (first != args.end() && first->compare(0, 2, "--") == 0) {
        // The value of --os is skipped with it, or /HI would land between the two.
        bool takes_value = *first == "--os";
        ++first;
        if (takes_value && first != args.end()) ++first;
    }
    args.insert(first, "/HI");
    args.push_back("/PS");
    if (!action.empty()) {
        args.push_back("/AP  " + action);
        args.push_back(BinDir() + "/testmods/diagapp.so");
    }
    sim = StartChild(BinDir() + "/orosim", args,
                     {"ORO_DEBUG=1", "ORO_BOX_LOG=" + boxes, "ORO_DEBUG_CHANNEL=" + channel}, dir.path, dir.path);
    // An application may fail before the start-up ends: level 5 has begun.
    if (!WaitErr("MTS: starting level 5")) return false;
    return peer.Open(channel);
}

void DiagSim::Command(char letter, const std::string& rest, uint32_t number, uint16_t value) {
    Bytes p;
    PutU32(p, number);
    PutU16(p, value);
    p.push_back(uint8_t(letter));
    p.insert(p.end(), rest.begin(), rest.end());
    peer.SendFrame(0x9F8, p);
}

int DiagSim::Finish(int timeout_ms) {
    if (!WaitChild(&sim, timeout_ms)) return -1;
    return sim.exit_status;
}

DiagSim::~DiagSim() {
    // A pid of 0 or less would make kill() signal a whole process group.
    if (sim.pid > 0) {
        kill(sim.pid, SIGTERM);
        if (!WaitChild(&sim, 10000)) KillChild(&sim);
    }
    // The simulator has let go of the channel: the peer removes it.
    peer.Close();
}

uint32_t OneValue(const Bytes& r) {
    uint32_t v = 0;
    for (size_t i = 4; i < r.size() && i < 8; ++i) v |= uint32_t(r[i]) << (8 * (i - 4));
    return v;
}

// Byte 4 holds four 2-bit widths, lowest first, where 3 means four bytes. With 0x05 the widths are
// 1, 1, 0, 0: two one-byte values, then two zeros.
std::vector<uint32_t> Values(const Bytes& r) {
    std::vector<uint32_t> out;
    if (r.size() < 5) return out;
    size_t at = 5;
    for (int i = 0; i < 4; ++i) {
        const unsigned w = (r[4] >> (2 * i)) & 3;
        const size_t bytes = w == 3 ? 4 : w;
        uint32_t v = 0;
        for (size_t k = 0; k < bytes && at + k < r.size(); ++k) v |= uint32_t(r[at + k]) << (8 * k);
        out.push_back(v);
        at += bytes;
    }
    return out;
}
