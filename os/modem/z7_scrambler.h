// The Z7 session lock's scrambler, the same on both ends of the link: the
// device's modem service and a program on the PC (the table and constants
// are in oro_codes.h). Each end keeps its own chain value and the other
// end's; scrambling advances its own, a verified block advances the other.
// Pure code: no device state.
#pragma once
#include <cstdint>

struct Z7Chain {
    uint32_t own;   // this end's chain value
    uint32_t other; // the other end's, as last verified
    uint8_t mode;   // 0 no lock, 1-3
};

enum : int {
    kZ7TooLong = -1,
    kZ7BadMode = -2,
    kZ7NotVerified = -3,
};

// Longest data a scrambled block may carry (the trailer must fit in 2047).
constexpr uint32_t kZ7ScrambleLimit = 2043;
constexpr uint32_t kZ7UnscrambleLimit = 2047;

// The device's chain at the start of a session.
uint32_t Z7ChainStart(uint32_t ticks);

// Scrambles length bytes in place and appends the 4-byte trailer (the block
// must have room for it); returns length + 4, length itself in mode 0, or
// kZ7TooLong / kZ7BadMode with the block unchanged.
int Z7Scramble(Z7Chain* chain, uint8_t* block, uint32_t length);

// Undoes a scrambled block of length bytes (trailer included) and checks
// that it continues the other end's chain; returns the data length, length
// itself in mode 0, or kZ7TooLong (also below the trailer's 4 bytes),
// kZ7BadMode, kZ7NotVerified. The data may be left half undone on failure.
int Z7Unscramble(Z7Chain* chain, uint8_t* block, uint32_t length);

// The other end's chain value carried by a trailer, taken on trust: how the
// computer learns the device's chain from the reply that opens a session.
uint32_t Z7TrailerChain(const Z7Chain& chain, const uint8_t* trailer);
