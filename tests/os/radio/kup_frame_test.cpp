/*
 * Checks the building of KUP frames, the byte-swap and hex helpers, and the parser that finds
 * frames in a byte stream. Frame makes the input, Stream and ReadStream feed it to the parser in
 * pieces of a chosen size, and ParseAll collects the types and payloads found. Damaged frames are
 * made by altering single bytes of a good one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hw/kup_frame.h"

namespace {
using Bytes = std::vector<uint8_t>;

Bytes Frame(uint8_t type, const Bytes& payload) {
    // Six bytes stand before the payload (magic, type, length) and five after it (two zero sum
    // bytes, three of trailer), so four payload bytes make a frame of 15. The payload must be in
    // place at offset 6, as KupBuildFrame is given only its size.
    Bytes f(payload.size() + kKupOverheadBytes);
    if (!payload.empty()) memcpy(f.data() + 6, payload.data(), payload.size());
    KupBuildFrame(f.data(), type, payload.size());
    return f;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct Stream {
    Bytes bytes;
    size_t at = 0;
    size_t chunk = SIZE_MAX;  // at most this many per read
};

size_t ReadStream(uint8_t* to, size_t room, void* context) {
    auto* s = static_cast<Stream*>(context);
    // A read returns 0 once the stream is used up, which tells the parser to wait for more.
    size_t n = std::min({room, s->bytes.size() - s->at, s->chunk});
    if (n) memcpy(to, s->bytes.data() + s->at, n);
    s->at += n;
    return n;
}

// Runs the parser over the stream with fresh areas (as consecutive slots)
// until it needs more bytes; the types of the frames found, in order.
std::vector<int> ParseAll(Stream& s, std::vector<Bytes>* payloads = nullptr, int runs = 20) {
    static uint8_t areas[5][kKupMaxFrame];
    KupParser p;
    KupParserReset(&p);
    std::vector<int> types;
    int slot = 0;
    for (int i = 0; i < runs; ++i) {
        uint8_t type = KupParserRun(&p, areas[slot], sizeof areas[slot], ReadStream, &s);
        if (!type) {
            // A result of 0 may just mean that the parser used up a short read, so the loop ends
            // only when the stream is empty too. The limit on runs stops a parser that makes no
            // progress.
            if (s.at == s.bytes.size()) break;
            continue;
        }
        types.push_back(type);
        if (payloads) payloads->emplace_back(areas[slot] + 6, areas[slot] + 6 + KupPayloadLength(areas[slot]));
        // The area changes only after a frame was found; an unfinished frame has to go on in the
        // area where it began.
        slot = (slot + 1) % 5;
    }
    return types;
}
}  // namespace

TEST(KupFrame, BuilderWritesMagicLengthZeroSumAndTrailer) {
    EXPECT_EQ(Frame(0xB0, {0x00, 0x02, 'h', 'i'}),
              (Bytes{0x9D, 0xAE, 0xBF, 0xB0, 0x00, 0x04, 0x00, 0x02, 'h', 'i', 0x00, 0x00, 0xFB, 0xEA, 0xD9}));
    EXPECT_EQ(Frame(0x85, {}), (Bytes{0x9D, 0xAE, 0xBF, 0x85, 0, 0, 0, 0, 0xFB, 0xEA, 0xD9}));
}

TEST(KupFrame, SwapsAndHexValues) {
    EXPECT_EQ(RadioSwap16(0x1234), 0x3412);
    EXPECT_EQ(RadioSwap32(0x11223344u), 0x44332211u);
    EXPECT_EQ(RadioHexValue("22A9"), 0x22A9);
    // Nothing is validated: lower case counts c - 0x37 as well.
    EXPECT_EQ(RadioHexValue("0fff"), ((0 * 16 + 47) * 16 + 47) * 16 + 47);
}

TEST(KupFrame, ParserFindsFramesInAByteStream) {
    const Bytes a = Frame(0xA0, Bytes(12, 1));
    const Bytes b = Frame(0xB1, {0, 7, 'x'});
    Bytes long_length = Frame(0xB3, {});
    // The length has its high byte first: 0x0803 is 2,051.
    long_length[4] = 0x08;  // 2051
    long_length[5] = 0x03;
    Bytes bad_trailer = Frame(0xD1, {1, 2, 3});
    bad_trailer.back() = 0;
    Bytes bad_type = Frame(0x20, {1});
    struct Case {
        const char* name;
        Bytes stream;
        size_t chunk;
        std::vector<int> types;
    } cases[] = {
        {"two frames in one read, both in order", Cat({a, b}), SIZE_MAX, {0xA0, 0xB1}},
        {"bytes before the magic are skipped", Cat({{1, 2, 3, 0x9D, 0xAE}, a}), SIZE_MAX, {0xA0}},
        {"a length of 2051 is skipped by three bytes", Cat({long_length, b}), SIZE_MAX, {0xB1}},
        {"a wrong trailer is skipped", Cat({bad_trailer, a}), SIZE_MAX, {0xA0}},
        {"a type without bit 7 is skipped", Cat({bad_type, b}), SIZE_MAX, {0xB1}},
        {"a frame that arrives a byte at a time", Cat({a, b}), 1, {0xA0, 0xB1}},
        {"half a magic at the end waits", Cat({a, {0x9D, 0xAE}}), SIZE_MAX, {0xA0}},
        {"garbage alone gives nothing", Bytes(3000, 0x55), SIZE_MAX, {}},
    };
    for (Case& c : cases) {
        Stream s{c.stream, 0, c.chunk};
        // With one byte per read a run may bring in a single byte, so the default of 20 runs would
        // end far too early.
        EXPECT_EQ(ParseAll(s, nullptr, 5000), c.types) << c.name;
    }
}

TEST(KupFrame, TheNextFrameMovesToTheFrontOfTheNextArea) {
    // One read brings in both frames, so the bytes of the second sit behind the first and must be
    // carried over intact.
    Stream s{Cat({Frame(0xB1, {0, 1, 'a'}), Frame(0xB3, {0, 2, 'b', 'c'})}), 0, SIZE_MAX};
    std::vector<Bytes> payloads;
    ASSERT_EQ(ParseAll(s, &payloads), (std::vector<int>{0xB1, 0xB3}));
    EXPECT_EQ(payloads[0], (Bytes{0, 1, 'a'}));
    EXPECT_EQ(payloads[1], (Bytes{0, 2, 'b', 'c'}));
}

TEST(KupFrame, TheLargestFrameFitsAnArea) {
    // Reads of 700 bytes make the frame arrive in several pieces, so it has to be put together in
    // one area up to its full size.
    Stream s{Frame(0xB1, Bytes(kKupMaxPayload, 0xEE)), 0, 700};
    std::vector<Bytes> payloads;
    ASSERT_EQ(ParseAll(s, &payloads), (std::vector<int>{0xB1}));
    EXPECT_EQ(payloads[0].size(), kKupMaxPayload);
}
