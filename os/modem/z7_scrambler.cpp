// The Z7 scrambler: overlapping 32-bit windows mixed with a running chain
// value and the table words; see oro_codes.h for the rules both ends share.
#include "os/modem/z7_scrambler.h"

#include <cstring>

#include "oro_codes.h"

namespace {

constexpr uint8_t kTable[ORO_Z7_TABLE_SIZE] = ORO_Z7_TABLE_BYTES;

// The bytes of a word that mask covers (a short block's one window has
// fewer than four).
uint32_t Load(const uint8_t* p, uint32_t mask = 0xFFFFFFFFu) {
    uint32_t v = 0;
    for (int i = 0; i < 4 && (mask >> (8 * i)) & 0xFF; ++i) v |= uint32_t(p[i]) << (8 * i);
    return v;
}

void Store(uint8_t* p, uint32_t v, uint32_t mask = 0xFFFFFFFFu) {
    for (int i = 0; i < 4 && (mask >> (8 * i)) & 0xFF; ++i) p[i] = uint8_t(v >> (8 * i));
}

uint32_t TableWord(uint32_t index) { return Load(kTable + index % ORO_Z7_TABLE_WORDS); }
uint32_t Rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }
uint32_t Rotr(uint32_t v, int n) { return (v >> n) | (v << (32 - n)); }

uint32_t Step(uint32_t k, uint8_t mode) { return (ORO_Z7_STEPS >> (4 * ((k + mode) % 4))) & 0xF; }

// Windows of a block of length bytes: the steps of the cycle, then one at
// length - 4 when they did not reach the end; a block of 1-3 bytes has one
// window of its bytes.
struct Windows {
    uint32_t length;
    uint8_t mode;
    uint32_t regular;  // windows reached by the steps
    bool last;         // the extra window at the end

    uint32_t Mask() const { return length >= 4 ? 0xFFFFFFFFu : (1u << (8 * length)) - 1; }

    Windows(uint32_t n, uint8_t m) : length(n), mode(m), regular(0), last(false) {
        if (n == 0) return;
        if (n < 4) {
            regular = 1;
            return;
        }
        uint32_t at = 0;
        for (; at + 4 <= n; ++regular) at += Step(regular, m);
        last = Start(regular - 1) + 4 < n;
    }
    uint32_t Count() const { return regular + (last ? 1 : 0); }
    uint32_t Start(uint32_t k) const {
        if (length < 4) return 0;
        if (k >= regular) return length - 4;
        uint32_t cycle = 0;
        for (uint32_t j = 0; j < 4; ++j) cycle += Step(j, mode);
        uint32_t at = cycle * (k / 4);
        for (uint32_t j = 0; j < k % 4; ++j) at += Step(j, mode);
        return at;
    }
};

uint32_t WindowIndex(uint32_t length, uint32_t k) {
    return (ORO_Z7_INDEX_FACTOR * (length % 10) + ORO_Z7_INDEX_STEP * k) % ORO_Z7_TABLE_WORDS;
}

uint32_t MixWord(uint32_t index) { return TableWord((index + ORO_Z7_MIX_OFFSET) % ORO_Z7_TABLE_WORDS); }
uint32_t ModeWord(uint8_t mode) { return TableWord(ORO_Z7_MODE_WORD + mode); }

}  // namespace

uint32_t Z7ChainStart(uint32_t ticks) { return ticks * ORO_Z7_CHAIN_MUL + ORO_Z7_CHAIN_ADD; }

int Z7Scramble(Z7Chain* z, uint8_t* block, uint32_t length) {
    if (length > kZ7ScrambleLimit) return kZ7TooLong;
    if (z->mode > ORO_Z7_MODE_LIMIT) return kZ7BadMode;
    if (z->mode == 0) return int(length);
    Windows w(length, z->mode);
    uint32_t chain = z->own;
    for (uint32_t k = 0; k < w.Count(); ++k) {
        uint32_t index = WindowIndex(length, k);
        uint8_t* at = block + w.Start(k);
        uint32_t mask = w.Mask();
        uint32_t s = (Load(at, mask) ^ chain ^ TableWord(index)) & mask;
        Store(at, s, mask);
        chain = Rotl(chain ^ s, ORO_Z7_ROTATE) + MixWord(index);
    }
    chain = Rotl(chain ^ length, ORO_Z7_ROTATE) + MixWord(ORO_Z7_TABLE_WORDS);
    z->own = chain;
    Store(block + length, chain ^ z->other ^ ModeWord(z->mode));
    return int(length + ORO_Z7_TRAILER_BYTES);
}

int Z7Unscramble(Z7Chain* z, uint8_t* block, uint32_t length) {
    if (length < ORO_Z7_TRAILER_BYTES || length - ORO_Z7_TRAILER_BYTES > kZ7UnscrambleLimit) return kZ7TooLong;
    if (z->mode > ORO_Z7_MODE_LIMIT) return kZ7BadMode;
    if (z->mode == 0) return int(length);
    uint32_t data = length - ORO_Z7_TRAILER_BYTES;
    uint32_t carried = Load(block + data) ^ ModeWord(z->mode) ^ z->own;
    Windows w(data, z->mode);
    uint32_t chain = Rotr(carried - MixWord(ORO_Z7_TABLE_WORDS), ORO_Z7_ROTATE) ^ data;
    for (uint32_t k = w.Count(); k-- > 0;) {
        uint32_t index = WindowIndex(data, k);
        uint8_t* at = block + w.Start(k);
        uint32_t mask = w.Mask();
        uint32_t s = Load(at, mask);
        chain = Rotr(chain - MixWord(index), ORO_Z7_ROTATE) ^ s;
        Store(at, (s ^ chain ^ TableWord(index)) & mask, mask);
    }
    if (chain != z->other) return kZ7NotVerified;
    z->other = carried;
    return int(data);
}

uint32_t Z7TrailerChain(const Z7Chain& z, const uint8_t* trailer) {
    return Load(trailer) ^ ModeWord(z.mode) ^ z.own;
}
