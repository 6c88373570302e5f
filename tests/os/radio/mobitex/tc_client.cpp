#include "tc_client.h"

#include <cstdio>

namespace {
constexpr char kHex[] = "0123456789ABCDEF";

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string Body(const std::string& command, const std::vector<uint8_t>& data) {
    char length[8];
    snprintf(length, sizeof length, "%04X", unsigned(9 + command.size() + 2 * data.size()));
    std::string f = std::string("^") + length + command + ":";
    for (uint8_t b : data) {
        f += kHex[b >> 4];
        f += kHex[b & 15];
    }
    return f;
}
}  // namespace

std::string TcClientFrameWithCheck(const std::string& command, const std::vector<uint8_t>& data, uint8_t check) {
    std::string f = Body(command, data);
    f += kHex[check >> 4];
    f += kHex[check & 15];
    f += '\r';
    return f;
}

std::string TcClientFrame(const std::string& command, const std::vector<uint8_t>& data) {
    std::string f = Body(command, data);
    uint8_t check = 0;
    for (char c : f) check ^= uint8_t(c);
    return TcClientFrameWithCheck(command, data, check);
}

bool TcClientReader::Next(TcReply* reply) {
    size_t start = pending.find('^');
    if (start == std::string::npos) {
        pending.clear();
        return false;
    }
    pending.erase(0, start);
    if (pending.size() < 2) return false;
    *reply = TcReply{};
    char kind = pending[1];
    if (kind == '*' || kind == '?' || kind == '&') {
        size_t end = pending.find('\r');
        if (end == std::string::npos) return false;
        reply->control = pending.substr(1, end - 1);
        pending.erase(0, end + 1);
        return true;
    }
    if (pending.size() < 5) return false;
    int length = 0;
    for (int i = 1; i <= 4; ++i) {
        int d = HexDigit(pending[size_t(i)]);
        if (d < 0) {
            pending.erase(0, 1);
            reply->valid = false;
            return true;
        }
        length = length * 16 + d;
    }
    if (int(pending.size()) < length) return false;
    std::string f = pending.substr(0, size_t(length));
    pending.erase(0, size_t(length));
    size_t colon = f.find(':');
    if (colon == std::string::npos || f.back() != '\r' || length < 9) {
        reply->valid = false;
        return true;
    }
    reply->command = f.substr(5, colon - 5);
    std::string hex = f.substr(colon + 1, f.size() - colon - 4);
    uint8_t check = 0;
    for (size_t i = 0; i < colon + 1 + hex.size(); ++i) check ^= uint8_t(f[i]);
    int want = HexDigit(f[f.size() - 3]) * 16 + HexDigit(f[f.size() - 2]);
    reply->valid = want == check && hex.size() % 2 == 0;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        reply->data.push_back(uint8_t(HexDigit(hex[i]) * 16 + HexDigit(hex[i + 1])));
    return true;
}
