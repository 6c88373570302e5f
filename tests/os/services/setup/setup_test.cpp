// OroPagerSetup as applications call it: the Part's cases, the records an
// application may get wrong, and the privileged-owner slot across tasks.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <string>
#include <vector>

#include "oro.h"
#include "os/kernel/boot.h"
#include "os/kernel/heap.h"
#include "tests/support/test_kernel.h"

// Declared by hand, and C linkage carries no parameter types, so the linker would not notice if
// these stopped matching the definitions. The argument is a plain number or the address of a
// record, depending on the code.
extern "C" intptr_t OroPagerSetup(uint32_t code, intptr_t argument);
extern "C" uint32_t OroMemoryRemaining();

namespace {

intptr_t Arg(const void* p) { return reinterpret_cast<intptr_t>(p); }

struct Result {
    std::string what;
    intptr_t got, expected;
};
// Tasks store their checks here while the kernel runs, and ExpectResults judges them afterwards. A
// task that stops early just leaves fewer entries, which only a count can show.
std::vector<Result> g_results;
uint8_t* g_read_only = nullptr;

void Expect(const char* what, intptr_t got, intptr_t expected) { g_results.push_back({what, got, expected}); }

void RecordCases() {
    // Code 2: the statistics, whose free bytes are what OroMemoryRemaining says.
    auto* stats = reinterpret_cast<const HeapStatistics*>(OroPagerSetup(ORO_SETUP_HEAP_STATISTICS, 0));
    // Without statistics the value is -2, which no count of free bytes equals, so the check fails
    // instead of reading through a null pointer.
    Expect("statistics free bytes", stats ? intptr_t(stats->free_bytes) : -2, intptr_t(OroMemoryRemaining()));
    Expect("code 4", OroPagerSetup(ORO_SETUP_BATTERY_QUERY, 0), 0);
    Expect("an unknown code", OroPagerSetup(99, 0), 0);
    Expect("heap dump of every block", OroPagerSetup(ORO_SETUP_HEAP_DUMP, -1), 0);
    Expect("the /AP table", OroPagerSetup(ORO_SETUP_APP_PARAMETERS, 0), Arg(g_boot_config.app_parameters));

    // Fifteen characters and the terminating zero fill the array exactly.
    char bytes[16] = "sixteen bytes..";
    Expect("16 bytes traced", OroPagerSetup(ORO_SETUP_TRACE_BYTES, Arg(bytes)), 0);
    // The small addresses used from here on, 0x10 to 0x40, lie in the lowest page, which Linux
    // normally leaves unmapped. The call has to report that it cannot read them.
    Expect("16 bytes at an unmapped address", OroPagerSetup(ORO_SETUP_TRACE_BYTES, 0x10), ORO_SETUP_BAD_RECORD);

    char to[16] = {};
    OroSetupCopy copy{bytes, to, 16};
    Expect("copy", OroPagerSetup(ORO_SETUP_COPY_MEMORY, Arg(&copy)), 0);
    Expect("copied bytes", memcmp(to, bytes, 16), 0);
    Expect("copy with a NULL record", OroPagerSetup(ORO_SETUP_COPY_MEMORY, 0), ORO_SETUP_BAD_RECORD);
    OroSetupCopy from_nowhere{reinterpret_cast<const void*>(0x20), to, 8};
    Expect("copy from an unmapped source", OroPagerSetup(ORO_SETUP_COPY_MEMORY, Arg(&from_nowhere)),
           ORO_SETUP_BAD_RECORD);
    // The source is readable here, so the refusal can only come from the destination.
    OroSetupCopy into_read_only{bytes, g_read_only, 8};
    Expect("copy into a read-only page", OroPagerSetup(ORO_SETUP_COPY_MEMORY, Arg(&into_read_only)),
           ORO_SETUP_BAD_RECORD);

    // A count far beyond any memory: refused at the first chunk that cannot
    // be written, without a buffer of that size (a host crash before).
    OroSetupCopy huge{bytes, g_read_only, 0xFFFFFFF0u};
    Expect("copy of nearly 4 GB", OroPagerSetup(ORO_SETUP_COPY_MEMORY, Arg(&huge)), ORO_SETUP_BAD_RECORD);
    // Overlapping ranges longer than a chunk, either way round, come out as memmove leaves them.
    for (int shift : {37, -37}) {
        // Static, because the two arrays take 24776 bytes together, a lot for a task's stack. Both
        // are filled anew for each shift.
        static uint8_t area[3 * 4096 + 100], expected[sizeof area];
        // i * 7 alone repeats every 256 bytes and would hide a chunk taken from the wrong place.
        // Between bytes 4096 apart, i / 251 differs by 16 or 17, so such a mix-up shows.
        for (size_t i = 0; i < sizeof area; ++i) area[i] = expected[i] = uint8_t(i * 7 + i / 251);
        // Keeps the lower of the two ranges at offset 50: shift 37 copies from 50 to 87, shift -37
        // from 87 to 50. The 9192 bytes end at 9279 at most, well inside the 12388. Since the
        // whole area is compared, stray writes on either side show too.
        uint8_t* from = area + 50 + (shift < 0 ? -shift : 0);
        OroSetupCopy overlap{from, from + shift, 2 * 4096 + 1000};
        memmove(expected + (from - area) + shift, expected + (from - area), overlap.count);
        Expect(shift > 0 ? "overlapping copy upwards" : "overlapping copy downwards",
               OroPagerSetup(ORO_SETUP_COPY_MEMORY, Arg(&overlap)), 0);
        Expect(shift > 0 ? "bytes copied upwards" : "bytes copied downwards", memcmp(area, expected, sizeof area), 0);
    }

    OroSetupLowMemory low{0, 4096};
    Expect("low-memory switch", OroPagerSetup(ORO_SETUP_LOW_MEMORY, Arg(&low)), 0);
    // The heap's own fields are read because the 0 returned above does not show that the record's
    // values arrived.
    Expect("switch stored", g_device_heap.low_memory_switch, 0);
    Expect("threshold stored", g_device_heap.reserve_threshold, 4096);

    OroSetupFlashProgram program{reinterpret_cast<void*>(uintptr_t(0x3FFA000)), reinterpret_cast<const void*>(0x30), 4};
    Expect("flash data from an unmapped address", OroPagerSetup(ORO_SETUP_PROGRAM_FLASH, Arg(&program)),
           ORO_SETUP_BAD_RECORD);
    Expect("flash program with a wild record", OroPagerSetup(ORO_SETUP_PROGRAM_FLASH, 0x40), ORO_SETUP_BAD_RECORD);
    // Longer than any flash: refused (its data cannot be read, or it cannot
    // fit), without a buffer of that size.
    OroSetupFlashProgram too_long{reinterpret_cast<void*>(uintptr_t(0x3FFA000)), g_read_only, 0xFFFFFFF0u};
    const intptr_t long_result = OroPagerSetup(ORO_SETUP_PROGRAM_FLASH, Arg(&too_long));
    // Expect takes a single expected value, so the two permitted results are folded into 1. A
    // failure therefore prints 0 and not the result itself.
    Expect("flash program longer than the flash", long_result == ORO_SETUP_BAD_RECORD || long_result == 5, 1);
    OroSetupMount mount{4, reinterpret_cast<void*>(uintptr_t(0x1234))};
    Expect("mount outside the flash", OroPagerSetup(ORO_SETUP_MOUNT, Arg(&mount)), ORO_SETUP_BAD_RECORD);

    // Zeroed, so that a name found in it afterwards can only come from the call.
    LoadedAppInfoRecord info{};
    Expect("fake application record", OroPagerSetup(ORO_SETUP_FAKE_APP_RECORD, Arg(&info)), 0);
    // The name may stand in the name field or at byte 12 of the record. Only its first seven
    // characters are compared, so a longer name passes as well.
    Expect("fake record's name",
           strncmp(info.name, "PagerK2", 7) == 0 || strncmp(reinterpret_cast<char*>(&info) + 12, "PagerK2", 7) == 0, 1);
    Expect("fake record into a read-only page", OroPagerSetup(ORO_SETUP_FAKE_APP_RECORD, Arg(g_read_only)),
           ORO_SETUP_BAD_RECORD);
    Expect("post of event 0x1004", OroPagerSetup(ORO_SETUP_POST_EVENT_1004, 0), 0);
    Expect("idle time restarted", OroPagerSetup(ORO_SETUP_RESTART_IDLE, 0), 0);
}

struct Setup : ::testing::Test {
    void SetUp() override {
        TestKernelSetUp();
        g_results.clear();
        if (!g_read_only) {
            // MAP_32BIT keeps the address in the low 2 GB, so it fits in 32 bits. The page is
            // mapped once and shared by the later tests, which works because nothing can write to
            // it.
            void* p = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
            g_read_only = static_cast<uint8_t*>(p);
        }
    }
    void TearDown() override { TestKernelTearDown(); }
    void ExpectResults() {
        // Without this, a run in which no task recorded anything would pass.
        ASSERT_FALSE(g_results.empty());
        for (const Result& r : g_results) EXPECT_EQ(r.got, r.expected) << r.what;
    }
};

TEST_F(Setup, CodesSelectorsAndTheRecordsOfCallers) {
    ASSERT_TRUE(TestKernelRunTasks({RecordCases}, nullptr));
    ExpectResults();
}

// The privileged-owner slot: task 1 claims it and ends, task 2 is refused
// while task 1 holds it, task 3 gets it once task 1 has ended.
void FirstOwner() {
    Expect("first claim", OroPagerSetup(ORO_SETUP_CLAIM_OWNER, 0), 1);
    Expect("a second claim by the same task", OroPagerSetup(ORO_SETUP_CLAIM_OWNER, 0), 0);
    // Lets the second task make its claim while the slot is held. Returning afterwards ends this
    // task, which is what frees the slot.
    OroTaskYield();
}
void Refused() {
    Expect("a claim by another task", OroPagerSetup(ORO_SETUP_CLAIM_OWNER, 0), 0);
    // Waits instead of returning, so that the owner is the only task to end before the last claim.
    TestKernelWaitForever();
}
void AfterTheOwnerEnded() {
    // Gives the first task the turns it needs to come back from its one yield and end.
    for (int i = 0; i < 4; ++i) OroTaskYield();
    Expect("a claim after the owner ended", OroPagerSetup(ORO_SETUP_CLAIM_OWNER, 0), 1);
    TestKernelWaitForever();
}

TEST_F(Setup, ThePrivilegedOwnerSlotIsClaimedOnceAndFreedWithItsTask) {
    ASSERT_TRUE(TestKernelRunTasks({FirstOwner, Refused, AfterTheOwnerEnded}, nullptr));
    ExpectResults();
    // Two entries from the owner and one from each of the others: every claim was really made.
    EXPECT_EQ(g_results.size(), 4u);
}

}  // namespace
