// A program on the PC that uses the device as its radio modem, for tests:
// NCL frames with their escapes, sums and tags, the Z7 lock, KUP frames
// with their sums and the standby prefix, and a pty to speak them over.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "os/modem/z7_scrambler.h"

using Bytes = std::vector<uint8_t>;

Bytes ToBytes(const std::string& text);
std::string Hex(const Bytes& bytes);

// ---- NCL ----

struct NclFrame {
    uint8_t kind = 0;  // 'A' command, 'B' unsolicited, 'C' reply
    uint16_t tag = 0;
    Bytes payload;
    bool sum_ok = true;
    // "C 0007 17": kind, tag in hexadecimal, payload as text (bytes
    // outside ' '-'~' as \xNN).
    std::string Text() const;
};

enum class NclSum { kRight, kWrong };

// A whole frame as the computer sends it, escapes included.
Bytes NclEncode(uint8_t kind, uint16_t tag, const Bytes& payload, NclSum sum = NclSum::kRight);
inline Bytes NclCommand(uint16_t tag, const std::string& payload) { return NclEncode('A', tag, ToBytes(payload)); }

// Takes the device's bytes apart into frames.
class NclDecoder {
public:
    void Feed(const uint8_t* bytes, size_t count);
    void Feed(const Bytes& bytes) { Feed(bytes.data(), bytes.size()); }
    bool Next(NclFrame* frame);
    std::vector<NclFrame> TakeAll();
    size_t Pending() const { return frames_.size(); }
    // Bytes outside frames (there should be none).
    size_t Stray() const { return stray_; }

private:
    std::vector<NclFrame> frames_;
    Bytes frame_;
    int state_ = 0;  // 0 outside, 1 in frame, 2 after DLE
    size_t stray_ = 0;
};

// The computer's end of a Z7 session.
class Z7Client {
public:
    // The arguments of Z7 'L': mode and the computer's chain value.
    Bytes OpenArguments(uint8_t mode, uint32_t start);
    // Learns the device's chain from the trailer of the 'L' reply's data.
    bool Opened(const Bytes& reply_data);
    // Scrambles arguments of a verified request (the trailer appended).
    Bytes Scramble(const Bytes& arguments);
    // Checks a scrambled answer of the device; the data, or false.
    bool Verify(const Bytes& scrambled, Bytes* data);
    Z7Chain chain{};
};

// ---- KUP ----

enum class KupSum { kRight, kZeroWithTrailer, kWrong, kRightWithoutTrailer };

Bytes KupEncode(uint8_t type, const Bytes& payload, KupSum sum = KupSum::kRight);

struct KupFrameIn {
    uint8_t type = 0;
    Bytes payload;
    bool sum_ok = false;
    bool standby_prefix = false;  // FF FF FF FF came before it
};

// Takes the device's KUP output apart.
class KupDecoder {
public:
    void Feed(const uint8_t* bytes, size_t count);
    void Feed(const Bytes& bytes) { Feed(bytes.data(), bytes.size()); }
    bool Next(KupFrameIn* frame);
    std::vector<KupFrameIn> TakeAll();

private:
    Bytes buffer_;
    std::vector<KupFrameIn> frames_;
};

// ---- the line ----

// The computer's end of a pty, raw.
class PtyPeer {
public:
    explicit PtyPeer(const std::string& path);
    // A pty end the caller opened (and closes).
    explicit PtyPeer(int fd) : fd_(fd), owned_(false) {}
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;
    bool Open() const { return fd_ >= 0; }
    bool Send(const Bytes& bytes, int timeout_ms = 5000);
    // What arrived within timeout_ms (returns as soon as some came).
    Bytes Receive(int timeout_ms);
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    bool owned_ = true;
};

// A new pty whose slave is linked at path, for a simulator's COM port: the
// master (the end the caller holds) is returned; the slave is made raw and
// stays open in *slave (so that nothing sent before the simulator opens it
// is echoed or changed). -1 on failure.
int PtyOpenLinked(const std::string& path, int* slave);

// The line watch starts the modem service for a start code that comes
// while it watches, so a program begins at once and repeats its first
// frame until the device answers: NCL's '4' 'K' (the tags count up from
// *tag), or KUP's status request.
bool NclStartService(PtyPeer& pty, NclDecoder& decoder, uint16_t* tag, int timeout_ms);
bool KupStartService(PtyPeer& pty, KupDecoder& decoder, int timeout_ms);

// Waits until an NCL reply with the tag arrives (unsolicited frames that
// come meanwhile are kept in the decoder's order in others).
bool NclAwaitReply(PtyPeer& pty, NclDecoder& decoder, uint16_t tag, int timeout_ms, NclFrame* reply,
                   std::vector<NclFrame>* others = nullptr);
// Waits for the next KUP frame of the type.
bool KupAwait(PtyPeer& pty, KupDecoder& decoder, uint8_t type, int timeout_ms, KupFrameIn* frame);
