// Every record form of the trace emitters as one table: the bytes that
// reach the debug channel for each call.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "oro_sys.h"
#include "os/kernel/trace_stage.h"
#include "port/trace.h"

namespace {

using Bytes = std::vector<uint8_t>;
// One entry per record that reached the sink, in the order of the calls.
std::vector<Bytes> g_records;

// Copies the bytes, so a record can be compared after the emitter has returned.
void Capture(const uint8_t* record, uint32_t length) { g_records.emplace_back(record, record + length); }

// Routes the trace output into g_records for the length of one test. The sink is global, so
// TearDown takes it out again; otherwise later tests would go on adding records here.
struct Trace : ::testing::Test {
    void SetUp() override {
        g_records.clear();
        OsSetTraceSink(Capture);
    }
    void TearDown() override { OsSetTraceSink(nullptr); }
};

constexpr uint32_t kCode = 0x12345605;  // module 0x123, line 0x456, length byte 5

// Builds the four code bytes that open a record, lowest byte first, with the low byte replaced by
// the record's total length. Code(8) gives 08 56 34 12.
Bytes Code(uint32_t length) {
    uint32_t c = (kCode & ~0xFFu) | length;
    return {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
}
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A low page that can be read, for the memory form.
uint8_t* LowPage() {
    // Mapped once, at first use, and kept for the whole run. MAP_32BIT is needed because the
    // memory form takes a 32-bit address. Byte i holds the low eight bits of i, so expected
    // contents follow from the offset alone.
    static uint8_t* page = [] {
        void* p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
        auto* b = static_cast<uint8_t*>(p);
        for (int i = 0; i < 4096; ++i) b[i] = uint8_t(i);
        return b;
    }();
    return page;
}
uint32_t LowAddress() { return uint32_t(reinterpret_cast<uintptr_t>(LowPage())); }
Bytes Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// Both this text and kThirty are longer than the 25 bytes that a copying record can carry after
// its code, so they show the cut at a length of 29.
const std::string kForty = "0123456789012345678901234567890123456789";
const uint8_t kThirty[30] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                             16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};

// The expected bytes come from a function and not a stored value, so a row can work them out from
// LowAddress when it is checked.
struct Case {
    const char* name;
    std::function<void()> call;
    std::function<Bytes()> expected;
};

TEST_F(Trace, EveryFormWidthAndFlagByte) {
    const std::vector<Case> cases = {
        {"code only", [] { PrintFun((kCode & ~0xFFu) | 4); }, [] { return Code(4); }},
        // A caller's wrong length byte would break the stream for the viewer.
        {"code only, length byte 5", [] { PrintFun(kCode); }, [] { return Code(4); }},
        {"one value 0", [] { PrintNFun(kCode, 0); }, [] { return Code(4); }},
        {"one value 255", [] { PrintNFun(kCode, 255); }, [] { return Cat(Code(5), {0xFF}); }},
        {"one value 256", [] { PrintNFun(kCode, 256); },
         [] {
             return Cat(Code(6), {0x00, 0x01});
         }},
        {"one value 65535", [] { PrintNFun(kCode, 65535); },
         [] {
             return Cat(Code(6), {0xFF, 0xFF});
         }},
        {"one value 65536", [] { PrintNFun(kCode, 65536); },
         [] {
             // Values are stored in 0, 1, 2 or 4 bytes; there is no width of three. 65536 would
             // fit in three bytes but takes four, so the length is 4 + 4 = 8.
             return Cat(Code(8), {0, 0, 1, 0});
         }},
        {"one value negative", [] { PrintNFun(kCode, uint32_t(-2)); },
         [] {
             return Cat(Code(8), {0xFE, 0xFF, 0xFF, 0xFF});
         }},
        {"two values 0 and 65536", [] { Print2NFun(kCode, 0, 0x10000); },
         [] {
             // With two or more values, a flag byte follows the code and holds two bits per value,
             // the first value lowest: 0 for none, 1 for one byte, 2 for two, 3 for four. Here the
             // first is 0 and the second 3, giving 0x0C and a length of 4 + 1 + 0 + 4 = 9.
             return Cat(Code(9), {0x0C, 0, 0, 1, 0});
         }},
        {"two zero values", [] { Print2NFun(kCode, 0, 0); }, [] { return Cat(Code(5), {0x00}); }},
        {"three values of three widths", [] { Print3NFun(kCode, 1, 0x100, 0x10000); },
         [] {
             // 0x39 is 00 11 10 01 in binary: widths 1, 2 and 4 read from the low end, so the
             // length is 4 + 1 + 1 + 2 + 4 = 12.
             return Cat(Code(12), {0x39, 0x01, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00});
         }},
        {"four values", [] { OsPrint4NFun(kCode, 0xFFFFFFFF, 0, 7, 300); },
         [] {
             return Cat(Code(12), {0x93, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x2C, 0x01});
         }},
        {"five values, 4 and 5 share two bytes", [] { OsPrint5NFun(kCode, 0, 0, 0, 1, 0x100); },
         [] {
             // One flag byte has room for four widths, so values 4 and 5 share the top pair and
             // the wider one decides. 0x100 needs two bytes, so the 1 is stored in two bytes as
             // well.
             return Cat(Code(9), {0x80, 0x01, 0x00, 0x00, 0x01});
         }},
        {"five values, 4 and 5 both zero", [] { OsPrint5NFun(kCode, 9, 0, 0, 0, 0); },
         [] {
             return Cat(Code(6), {0x01, 0x09});
         }},
        {"five values, 5 zero and 4 wide", [] { OsPrint5NFun(kCode, 0, 0, 0, 0x10000, 0); },
         [] {
             // Value 5 is zero but still takes four bytes, because it shares the width of value 4:
             // 4 + 1 + 4 + 4 = 13.
             return Cat(Code(13), {0xC0, 0, 0, 1, 0, 0, 0, 0, 0});
         }},
        {"copied text of 40 characters", [] { PrintCopyFun(kCode, kForty.c_str()); },
         [] { return Cat(Code(29), Bytes(kForty.begin(), kForty.begin() + 25)); }},
        {"copied empty text", [] { PrintCopyFun(kCode, ""); }, [] { return Code(4); }},
        {"copied NULL text", [] { PrintCopyFun(kCode, nullptr); }, [] { return Code(4); }},
        {"copied bytes, 30 asked", [] { OsPrintBytesFun(kCode, kThirty, 30); },
         [] { return Cat(Code(29), Bytes(kThirty, kThirty + 25)); }},
        {"copied bytes, 3", [] { OsPrintBytesFun(kCode, kThirty, 3); },
         [] {
             return Cat(Code(7), {1, 2, 3});
         }},
        {"copied bytes from NULL", [] { OsPrintBytesFun(kCode, nullptr, 5); }, [] { return Code(4); }},
        {"memory, 24 asked", [] { OsPrintMemoryFun(kCode, LowAddress() + 16, 24); },
         [] {
             // The address follows the code, then the memory itself. Of the 24 bytes asked for
             // only 20 are stored, offsets 16 to 35, which gives 4 + 4 + 20 = 28. When the memory
             // cannot be read in full, the rows below expect the address alone.
             Bytes b = Cat(Code(28), Le32(LowAddress() + 16));
             for (int i = 16; i < 36; ++i) b.push_back(uint8_t(i));
             return b;
         }},
        {"memory at address 0", [] { OsPrintMemoryFun(kCode, 0, 4); }, [] { return Cat(Code(8), Le32(0)); }},
        {"memory at an unmapped address", [] { OsPrintMemoryFun(kCode, 0x1000, 4); },
         [] { return Cat(Code(8), Le32(0x1000)); }},
        {"memory running into an unmapped page", [] { OsPrintMemoryFun(kCode, LowAddress() + 4090, 12); },
         [] { return Cat(Code(8), Le32(LowAddress() + 4090)); }},
        {"caller-built, first byte 0x45",
         [] {
             // The upper bits of the first byte do not count towards the length: 0x45 sends five
             // bytes, and the byte itself goes out unchanged.
             const uint8_t r[8] = {0x45, 1, 2, 3, 4, 5, 6, 7};
             OsPrintRecordFun(r);
         },
         [] {
             return Bytes{0x45, 1, 2, 3, 4};
         }},
    };
    for (const Case& c : cases) {
        g_records.clear();
        c.call();
        // Stops the test unless exactly one record came out, so the index below cannot run past an
        // empty list.
        ASSERT_EQ(g_records.size(), 1u) << c.name;
        EXPECT_EQ(g_records[0], c.expected()) << c.name;
    }
}

TEST_F(Trace, ACallerBuiltRecordIsReadNoFurtherThanItsLength) {
    // Five bytes that end where the mapping ends: whole words would read three more.
    void* p = mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    auto* page = static_cast<uint8_t*>(p);
    // Makes the second page unreadable, so reading even one byte past the record ends in a fault
    // and not in a silent pass.
    ASSERT_EQ(mprotect(page + 4096, 4096, PROT_NONE), 0);
    uint8_t* r = page + 4096 - 5;
    memcpy(r,
           "\x05"
           "abcd",
           5);
    OsPrintRecordFun(r);
    ASSERT_EQ(g_records.size(), 1u);
    EXPECT_EQ(g_records[0], (Bytes{5, 'a', 'b', 'c', 'd'}));
    munmap(p, 8192);
}

TEST_F(Trace, TheStagingRingHoldsTheLatestRecordsOldestFirst) {
    // The ring is shared by all emitters, so it has to start empty for the fill level below to be
    // predictable.
    OsTraceResetStage();
    // 700 records of 9 bytes wrap the 4096-byte ring once.
    for (uint32_t i = 0; i < 700; ++i) OsPrint2NFun(0x00100005, 0, 0x01000000 + i);
    // The fill level is the next write position, so after a wrap the oldest bytes start there.
    // 6300 bytes leave it at 6300 - 4096 = 2204: bytes 2204 to 4095 come first, then 0 to 2203.
    Bytes ring(OsTraceStage() + OsTraceFillLevel(), OsTraceStage() + kTraceStageBytes);
    ring.insert(ring.end(), OsTraceStage(), OsTraceStage() + OsTraceFillLevel());
    ASSERT_EQ(OsTraceFillLevel(), 700u * 9 % kTraceStageBytes);
    // Walks back from the newest record, k = 1, which holds 0x01000000 + 699. 400 records take
    // 3600 bytes, well inside the ring; the oldest bytes there may belong to a record that is
    // partly overwritten.
    for (uint32_t k = 1; k <= 400; ++k) {
        const uint8_t* rec = ring.data() + ring.size() - 9 * k;
        uint32_t v;
        // The value sits at offset 5, after four code bytes and the flag byte. memcpy is used
        // because that address need not be aligned.
        memcpy(&v, rec + 5, 4);
        ASSERT_EQ(v, 0x01000000u + 700 - k) << k;
        ASSERT_EQ(g_records[700 - k], Bytes(rec, rec + 9)) << k;
    }
}

}  // namespace
