// The texts a fatal error shows: the built-in ones, a language module's
// (which is outside input and may be malformed), and the error a corrupt
// shared text block turns every fatal error into.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <string>

#include "os/kernel/app_start.h"
#include "os/kernel/fatal.h"
#include "tests/support/test_kernel.h"

namespace {

FatalErrorRecord g_seen;
std::string g_seen_text;
void Record(const FatalErrorRecord& e) {
    g_seen = e;
    g_seen_text = e.text ? e.text : "";
}

// A language whose text array ends where its page ends, before an
// inaccessible page: ids past it must not be read.
struct Language {
    static constexpr int kTexts = 40;
    static constexpr size_t kPages = 256;  // 1 MB: ids up to about 130,000
    uint8_t* pages = nullptr;
    const char** texts = nullptr;
    LanguageRecord record{};
    const LanguageRecord* records[1] = {&record};
    LanguageTable table{0, 1, records};
    Language() {
        // Pages 0 and 2 readable, the rest not; the area reaches far enough
        // that even the largest id of the tests lands inside it, so what such
        // an id reads does not depend on what else the process has mapped.
        void* p = mmap(nullptr, kPages * 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        pages = static_cast<uint8_t*>(p);
        mprotect(pages, 4096, PROT_READ | PROT_WRITE);
        mprotect(pages + 2 * 4096, 4096, PROT_READ | PROT_WRITE);
        texts = reinterpret_cast<const char**>(pages + 4096 - kTexts * sizeof(char*));
        for (int i = 0; i < kTexts; ++i) texts[i] = nullptr;
        texts[36] = "Rueckstellen";
        texts[37] = reinterpret_cast<const char*>(uintptr_t(0x18));  // a stray pointer
        // A text without its end, running into the inaccessible page.
        char* endless = reinterpret_cast<char*>(pages + 3 * 4096 - 64);
        memset(endless, 'z', 64);
        texts[38] = endless;
        texts[39] = "Build:";
        record.texts = texts;
    }
    ~Language() { munmap(pages, kPages * 4096); }
};

struct FatalTexts : ::testing::Test {
    void SetUp() override {
        TestKernelSetUp();
        OsSetFatalHook(Record);
        g_seen = {};
        g_seen_text.clear();
    }
    void TearDown() override {
        g_language = {kLanguageMarkerNone, nullptr, 0};
        OsSetFatalHook(nullptr);
        TestKernelTearDown();
    }
};

TEST_F(FatalTexts, WithoutALanguageModuleEveryIdGivesTheBuiltInText) {
    for (int id : {-1, 0, 36, 58, 1000000}) EXPECT_STREQ(OsGetSystemText("Reset", id), "Reset") << id;
}

TEST_F(FatalTexts, AMalformedLanguageModuleGivesTheBuiltInText) {
    Language l;
    g_language = {kLanguageMarkerLoaded, &l.table, 0};
    EXPECT_STREQ(OsGetSystemText("Reset", 36), "Rueckstellen");
    EXPECT_STREQ(OsGetSystemText("Build:", 39), "Build:");
    const struct {
        int id;
        const char* why;
    } cases[] = {{35, "no text for the id"},
                 {37, "a stray text pointer"},
                 {38, "a text without its end"},
                 {40, "an id past the module's array"},
                 {100000, "an id far past it"}};
    for (const auto& c : cases) EXPECT_STREQ(OsGetSystemText("builtin", c.id), "builtin") << c.why;
    g_language.current = 1;  // only one language
    EXPECT_STREQ(OsGetSystemText("Reset", 36), "Reset") << "a language index past the table";
    LanguageTable stray{0, 1, reinterpret_cast<const LanguageRecord* const*>(uintptr_t(0x28))};
    g_language = {kLanguageMarkerLoaded, &stray, 0};
    EXPECT_STREQ(OsGetSystemText("Reset", 36), "Reset") << "a stray record table";
}

TEST_F(FatalTexts, AFatalErrorShowsTheModulesTextAndWithCodeItsOwn) {
    Language l;
    g_language = {kLanguageMarkerLoaded, &l.table, 0};
    OsFatalError("Reset", 36, 40);
    EXPECT_EQ(g_seen_text, "Rueckstellen");
    EXPECT_EQ(g_seen.device_error, 40);
    EXPECT_EQ(OsDeviceErrorNumber(), 40);
    OsFatalErrorWithCode("Reset", 44);
    EXPECT_EQ(g_seen_text, "Reset");
    EXPECT_EQ(OsDeviceErrorNumber(), 44);
}

TEST_F(FatalTexts, ACorruptSharedTextBlockIsError43) {
    g_language.marker = 0x12345678;
    OsFatalError("Heap Corrupted", 58, 40);
    EXPECT_EQ(g_seen_text, "Shared Mem Corrupt");
    EXPECT_EQ(OsDeviceErrorNumber(), 43);
}

TEST_F(FatalTexts, AnApplicationsFailureKeepsTheNumberItFinds) {
    EXPECT_EQ(OsDeviceErrorNumber(), 100);
    OsCatastrophicFailure("x");
    EXPECT_EQ(g_seen_text, "x");
    EXPECT_EQ(g_seen.device_error, 100);
}

}  // namespace
