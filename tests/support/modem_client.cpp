// The PC side of the modem service's protocols, for tests.
#include "tests/support/modem_client.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "oro_codes.h"

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Two digits per byte with single spaces between: {0x0A, 0xFF} gives "0A FF", and no bytes give
// "".
std::string Hex(const Bytes& bytes) {
    std::string s;
    char b[4];
    for (uint8_t c : bytes) {
        snprintf(b, sizeof b, "%02X", c);
        if (!s.empty()) s += ' ';
        s += b;
    }
    return s;
}

// ---- NCL ----

std::string NclFrame::Text() const {
    char head[16];
    snprintf(head, sizeof head, "%c %04X ", kind, tag);
    std::string s = head;
    for (uint8_t c : payload) {
        // The backslash is written as hex too, so that one in the payload cannot be mistaken for
        // the start of an escape.
        if (c >= ' ' && c <= '~' && c != '\\') {
            s += char(c);
        } else {
            char b[8];
            snprintf(b, sizeof b, "\\x%02X", c);
            s += b;
        }
    }
    if (!sum_ok) s += " (bad sum)";
    return s;
}

namespace {
// These values control the line or the framing. Inside a frame they travel escaped, so a bare EOT
// can only be its end.
bool Escaped(uint8_t b) {
    return b == ORO_NCL_SOH || b == ORO_NCL_EOT || b == ORO_NCL_DLE || b == ORO_NCL_XON || b == ORO_NCL_XOFF;
}
void PutEscaped(Bytes& out, uint8_t b) {
    if (Escaped(b)) {
        out.push_back(ORO_NCL_DLE);
        // The addition wraps within a byte, and the decoder's subtraction undoes it.
        out.push_back(uint8_t(b + ORO_NCL_ESCAPE_ADD));
    } else {
        out.push_back(b);
    }
}
}  // namespace

Bytes NclEncode(uint8_t kind, uint16_t tag, const Bytes& payload, NclSum sum_kind) {
    // Length and tag go high byte first. The length has 16 bits, so a payload may have at most
    // 65535 bytes.
    Bytes body{kind, uint8_t(payload.size() >> 8), uint8_t(payload.size()), uint8_t(tag >> 8), uint8_t(tag)};
    body.insert(body.end(), payload.begin(), payload.end());
    uint16_t sum = 0;
    // The sum is taken before escaping. Kind 0x41, tag 0x0102 and the payload 0x10 give 41 00 01
    // 01 02 10, which adds up to 0x0055.
    for (uint8_t b : body) sum = uint16_t(sum + b);
    // One more, even when it wraps, is sure to differ from the right sum.
    if (sum_kind == NclSum::kWrong) sum = uint16_t(sum + 1);
    body.push_back(uint8_t(sum >> 8));
    body.push_back(uint8_t(sum));
    Bytes out{ORO_NCL_SOH};
    for (uint8_t b : body) PutEscaped(out, b);
    out.push_back(ORO_NCL_EOT);
    return out;
}

// A state machine: 0 is outside a frame, 1 inside, 2 just after an escape. State and partial frame
// live in the decoder, so a frame may be split over several calls at any byte.
void NclDecoder::Feed(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t b = bytes[i];
        if (state_ == 0) {
            if (b == ORO_NCL_SOH) {
                frame_.clear();
                state_ = 1;
            } else {
                ++stray_;
            }
        } else if (state_ == 2) {
            // Whatever follows an escape is data, so this test has to come before those for DLE
            // and EOT.
            frame_.push_back(uint8_t(b - ORO_NCL_ESCAPE_ADD));
            state_ = 1;
        } else if (b == ORO_NCL_DLE) {
            state_ = 2;
        } else if (b == ORO_NCL_EOT) {
            state_ = 0;
            // Kind, two bytes of length, two of tag and two of sum make 7 even with no payload.
            // Anything shorter counts as one stray.
            if (frame_.size() < 7) {
                ++stray_;
                continue;
            }
            NclFrame f;
            f.kind = frame_[0];
            f.tag = uint16_t(frame_[3] << 8 | frame_[4]);
            size_t length = size_t(frame_[1] << 8 | frame_[2]);
            // The payload is what actually arrived between header and sum; the length field is
            // only compared with it. A frame that fails is still delivered, with sum_ok false, so
            // a test can look at it.
            f.payload.assign(frame_.begin() + 5, frame_.end() - 2);
            uint16_t sum = 0;
            for (size_t k = 0; k + 2 < frame_.size(); ++k) sum = uint16_t(sum + frame_[k]);
            f.sum_ok = length == f.payload.size() &&
                       sum == uint16_t(frame_[frame_.size() - 2] << 8 | frame_[frame_.size() - 1]);
            frames_.push_back(f);
        } else {
            frame_.push_back(b);
        }
    }
}

bool NclDecoder::Next(NclFrame* frame) {
    // When nothing is waiting *frame keeps its old value.
    if (frames_.empty()) return false;
    *frame = frames_.front();
    frames_.erase(frames_.begin());
    return true;
}

std::vector<NclFrame> NclDecoder::TakeAll() {
    std::vector<NclFrame> all;
    // Takes the complete frames only; one still being received carries on.
    all.swap(frames_);
    return all;
}

// ---- Z7 ----

Bytes Z7Client::OpenArguments(uint8_t mode, uint32_t start) {
    // Starts a new chain, which Opened, Scramble and Verify then use, so this call comes first.
    // The start value is sent low byte first: 0x12345678 goes out as 78 56 34 12.
    chain = Z7Chain{start, 0, mode};
    return Bytes{mode, uint8_t(start), uint8_t(start >> 8), uint8_t(start >> 16), uint8_t(start >> 24)};
}

bool Z7Client::Opened(const Bytes& data) {
    // Mode 0 expects an empty answer. In other modes the answer is exactly one trailer, from which
    // the other side's chain value is taken.
    if (chain.mode == 0) return data.empty();
    if (data.size() != ORO_Z7_TRAILER_BYTES) return false;
    chain.other = Z7TrailerChain(chain, data.data());
    return true;
}

Bytes Z7Client::Scramble(const Bytes& arguments) {
    Bytes out = arguments;
    // Z7Scramble works in place, so the buffer is made larger by the trailer beforehand and then
    // cut to the length it returns. After a negative result it is cut back to the arguments'
    // length.
    out.resize(arguments.size() + ORO_Z7_TRAILER_BYTES);
    int n = Z7Scramble(&chain, out.data(), uint32_t(arguments.size()));
    out.resize(n < 0 ? arguments.size() : size_t(n));
    return out;
}

bool Z7Client::Verify(const Bytes& scrambled, Bytes* data) {
    // Unscrambling writes into its buffer, hence the copy. On failure *data is left alone.
    Bytes copy = scrambled;
    int n = Z7Unscramble(&chain, copy.data(), uint32_t(copy.size()));
    if (n < 0) return false;
    data->assign(copy.begin(), copy.begin() + n);
    return true;
}

// ---- KUP ----

namespace {
constexpr uint8_t kMagic[3] = {0x9D, 0xAE, 0xBF};
constexpr uint8_t kTrailer[3] = {0xFB, 0xEA, 0xD9};
}  // namespace

Bytes KupEncode(uint8_t type, const Bytes& payload, KupSum sum_kind) {
    Bytes out(kMagic, kMagic + 3);
    out.push_back(type);
    out.push_back(uint8_t(payload.size() >> 8));
    out.push_back(uint8_t(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    uint16_t sum = 0;
    // The sum covers the magic, type, length and payload. Type 0x85 with no payload gives 9D + AE
    // + BF + 85 = 0x028F, sent as 02 8F.
    for (uint8_t b : out) sum = uint16_t(sum + b);
    if (sum_kind == KupSum::kZeroWithTrailer) sum = 0;
    // The exclusive or flips bits that the final or does not touch, so the result differs from the
    // right sum, and the low bit keeps it from being 0, which is a case of its own. 0x028F becomes
    // 0x58D5.
    if (sum_kind == KupSum::kWrong) sum = uint16_t(sum ^ 0x5A5A) | 1;
    out.push_back(uint8_t(sum >> 8));
    out.push_back(uint8_t(sum));
    if (sum_kind != KupSum::kRightWithoutTrailer) out.insert(out.end(), kTrailer, kTrailer + 3);
    return out;
}

void KupDecoder::Feed(const uint8_t* bytes, size_t count) {
    // Bytes are kept until a whole frame is there. Each early return below leaves the buffer as it
    // is, and the next call searches it again from the start.
    buffer_.insert(buffer_.end(), bytes, bytes + count);
    for (;;) {
        size_t at = 0;
        while (at + 3 <= buffer_.size() && memcmp(buffer_.data() + at, kMagic, 3) != 0) ++at;
        if (at + 3 > buffer_.size()) return;
        // Looks for four FF bytes directly before the magic. Bytes ahead of a frame are not
        // dropped while it is incomplete, so the prefix is still found when it came in an earlier
        // call.
        bool prefix = at >= 4 && memcmp(buffer_.data() + at - 4, "\xFF\xFF\xFF\xFF", 4) == 0;
        if (buffer_.size() < at + 6) return;
        size_t n = size_t(buffer_[at + 4] << 8 | buffer_[at + 5]);
        // 11 is the 6 bytes of header, 2 of sum and 3 of trailer; with a payload of 4 the frame
        // takes 15.
        if (buffer_.size() < at + n + 11) return;
        KupFrameIn f;
        f.type = buffer_[at + 3];
        f.payload.assign(buffer_.begin() + long(at + 6), buffer_.begin() + long(at + 6 + n));
        uint16_t sum = 0;
        for (size_t k = at; k < at + 6 + n; ++k) sum = uint16_t(sum + buffer_[k]);
        // A wrong sum or trailer only clears the flag: the frame is delivered and its full length
        // removed all the same.
        f.sum_ok = sum == uint16_t(buffer_[at + 6 + n] << 8 | buffer_[at + 7 + n]) &&
                   memcmp(buffer_.data() + at + 8 + n, kTrailer, 3) == 0;
        f.standby_prefix = prefix;
        frames_.push_back(f);
        buffer_.erase(buffer_.begin(), buffer_.begin() + long(at + n + 11));
    }
}

bool KupDecoder::Next(KupFrameIn* frame) {
    if (frames_.empty()) return false;
    *frame = frames_.front();
    frames_.erase(frames_.begin());
    return true;
}

std::vector<KupFrameIn> KupDecoder::TakeAll() {
    std::vector<KupFrameIn> all;
    all.swap(frames_);
    return all;
}

// ---- the pty ----

PtyPeer::PtyPeer(const std::string& path) {
    // O_NOCTTY keeps the port from becoming the controlling terminal, and O_NONBLOCK lets Receive
    // read until nothing is left.
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return;
    termios tio;
    if (tcgetattr(fd_, &tio) == 0) {
        // In raw mode the terminal layer neither echoes, translates line ends nor acts on XON and
        // XOFF, any of which would spoil binary frames.
        cfmakeraw(&tio);
        tcsetattr(fd_, TCSANOW, &tio);
    }
}

PtyPeer::~PtyPeer() {
    if (fd_ >= 0 && owned_) close(fd_);
}

bool PtyPeer::Send(const Bytes& bytes, int timeout_ms) {
    size_t sent = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (sent < bytes.size()) {
        if (std::chrono::steady_clock::now() > end) return false;
        pollfd p{fd_, POLLOUT, 0};
        // Waits in slices of 50 ms so that the deadline is checked again while the other end is
        // not reading.
        if (poll(&p, 1, 50) <= 0) continue;
        ssize_t n = write(fd_, bytes.data() + sent, bytes.size() - sent);
        // A write may take only part of the bytes, and the next round goes on from there. On false
        // some of them may already have been sent.
        if (n > 0) sent += size_t(n);
    }
    return true;
}

Bytes PtyPeer::Receive(int timeout_ms) {
    Bytes in;
    pollfd p{fd_, POLLIN, 0};
    // The time-out applies to the first byte only. After that whatever is there is read without
    // waiting, so a frame may come back in part; an empty result means nothing came.
    if (poll(&p, 1, timeout_ms) <= 0 || !(p.revents & POLLIN)) return in;
    uint8_t buffer[8192];
    for (;;) {
        ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        in.insert(in.end(), buffer, buffer + n);
    }
    return in;
}

bool NclAwaitReply(PtyPeer& pty, NclDecoder& decoder, uint16_t tag, int timeout_ms, NclFrame* reply,
                   std::vector<NclFrame>* others) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        NclFrame f;
        // Frames decoded earlier are looked at before the line is read. Those ahead of the reply
        // are used up, into *others if given, while those behind it stay in the decoder.
        while (decoder.Next(&f)) {
            if (f.kind == ORO_NCL_KIND_REPLY && f.tag == tag) {
                *reply = f;
                return true;
            }
            if (others) others->push_back(f);
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // At most 100 ms at a time. Bytes from the last read are still decoded before the deadline
        // is tested.
        decoder.Feed(pty.Receive(int(std::min<long>(left.count(), 100))));
    }
}

bool KupAwait(PtyPeer& pty, KupDecoder& decoder, uint8_t type, int timeout_ms, KupFrameIn* frame) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        KupFrameIn f;
        while (decoder.Next(&f)) {
            // Frames of another type ahead of the wanted one are dropped.
            if (f.type == type) {
                *frame = f;
                return true;
            }
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        decoder.Feed(pty.Receive(int(std::min<long>(left.count(), 100))));
    }
}

// On success the caller owns both descriptors and the link. Keeping the slave open spares the
// master a hang-up whenever a client closes the port.
int PtyOpenLinked(const std::string& path, int* slave) {
    *slave = -1;
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0) return -1;
    // The slave cannot be opened until it has been granted and unlocked.
    if (grantpt(master) != 0 || unlockpt(master) != 0) {
        close(master);
        return -1;
    }
    *slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios tio;
    // The order matters: the settings are read before they are made raw, and the link is made
    // last, so a failure leaves no link behind. An existing path makes symlink fail.
    if (*slave < 0 || tcgetattr(*slave, &tio) != 0 || (cfmakeraw(&tio), tcsetattr(*slave, TCSANOW, &tio)) != 0 ||
        symlink(ptsname(master), path.c_str()) != 0) {
        if (*slave >= 0) close(*slave);
        *slave = -1;
        close(master);
        return -1;
    }
    return master;
}

bool NclStartService(PtyPeer& pty, NclDecoder& decoder, uint16_t* tag, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        // A new tag for each try, so a late answer to an earlier one is not taken for this one.
        // The caller's counter ends at the tag that was answered.
        ++*tag;
        if (!pty.Send(NclCommand(*tag, "4K"))) return false;
        NclFrame f;
        // Each try gets 50 ms. After the answer "17", the wait for tag 0xFFF0 serves to read away
        // other replies for up to 500 ms.
        if (NclAwaitReply(pty, decoder, *tag, 50, &f) && f.payload == ToBytes("17")) {
            // The repeats sent meanwhile are answered too.
            NclAwaitReply(pty, decoder, 0xFFF0, 500, &f);
            decoder.TakeAll();
            return true;
        }
    }
    return false;
}

bool KupStartService(PtyPeer& pty, KupDecoder& decoder, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        // Sent again about every 50 ms until a frame of type 0xA0 comes back or the time is up.
        if (!pty.Send(KupEncode(0x85, {}))) return false;
        KupFrameIn status;
        if (KupAwait(pty, decoder, 0xA0, 50, &status)) {
            // The answers to the repeats.
            while (!pty.Receive(300).empty()) {}
            // The loop above throws raw bytes away until 300 ms pass in silence; this removes the
            // frames that were already decoded.
            decoder.TakeAll();
            return true;
        }
    }
    return false;
}
