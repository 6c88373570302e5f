/*
 * Checks how the device starts its modules and what the start-up services answer. Tests of module
 * start fill headers, call Chain() to link them and then Run(), which boots from that chain; the
 * others list plain entries in tasks or call a service directly. Tasks report through the shared
 * log and fatal errors land in fatal_texts and fatal_numbers, which the tests check after Run()
 * along with the kernel's globals.
 */
#include <cstring>

#include "host/module_loader.h"
#include "os/kernel/app_start.h"
#include "os/kernel/tasks.h"
#include "task_harness.h"

namespace {

struct AppStart : TaskHarness {
    std::vector<OroHeader> headers;
    // Links each record to the next by address and ends with -1, so two headers give
    // headers[0].link = &headers[1] and headers[1].link = -1. Call it after the last change to
    // headers, since a reallocation would leave the links pointing at freed memory. An empty
    // vector gives an empty chain, head -1.
    void Chain() {
        for (size_t i = 0; i < headers.size(); ++i)
            headers[i].link = i + 1 < headers.size() ? intptr_t(&headers[i + 1]) : -1;
        g_header_chain_head = headers.empty() ? -1 : intptr_t(&headers[0]);
        // Makes Run() start from the chain; it then ignores tasks and system_body.
        from_headers = true;
    }
    void SetUp() override {
        TaskHarness::SetUp();
        g_language = {kLanguageMarkerNone, nullptr, 0};
        g_resource_tunes = {0, nullptr};
        g_app_switch_locked = 0;
    }
    void TearDown() override {
        g_header_chain_head = -1;
        TaskHarness::TearDown();
    }
};

const OroTaskInfo kStack = {8000};
const OroTaskInfo kHugeStack = {200000};

// The entry address goes into the same field that holds ORO_ENTRY_LANGUAGE or ORO_ENTRY_RESOURCE
// for other modules. Passing nullptr as info makes a task header without a stack size.
OroHeader Task(void (*entry)(), const char* name, const void* info = &kStack) {
    return OroHeader{-1, {'O', 'R', 'O', 0}, intptr_t(entry), ORO_API_VERSION, name, info};
}

// Never returns, so the task stays alive and blocks once its queue is empty, which lets Run() come
// back.
void Announcer() {
    TaskHarness::Log(std::string("start ") + g_tasks[OroGetCurrentTaskID()].name);
    for (;;) {
        AppMessage m;
        OroGetMessageRaw(&m);
        TaskHarness::Log(std::string(g_tasks[OroGetCurrentTaskID()].name) + " " + std::to_string(m.event));
    }
}

TEST_F(AppStart, TasksStartBeforeTheLowestEligibleGetsTheForeground) {
    headers = {Task(Announcer, "First"), Task(Announcer, "Second")};
    Chain();
    Run();
    // Both start lines come before any message. Each task then gets 260, and task 1 alone gets
    // 256, the event a task receives when it becomes the foreground.
    EXPECT_EQ(log, (std::vector<std::string>{"start First", "start Second", "First 260", "Second 260", "First 256"}));
    EXPECT_EQ(g_foreground_task, 1);
    EXPECT_EQ(g_tasks[1].flags & 0x5F1u, 0x5F1u);
}

// A language holds a text pointer for every system text id; the ones not
// given here are null, which leaves the built-in text.
constexpr int kSystemTextIds = 72;
const char* const kTextsEn[kSystemTextIds] = {"t0", "t1"};
const char* const kTextsFr[kSystemTextIds] = {"f0", "f1"};
const LanguageRecord kEn = {{0, 0}, kTextsEn};
const LanguageRecord kFr = {{0, 0}, kTextsFr};
const LanguageRecord* const kLanguages[] = {&kEn, &kFr};
const LanguageTable kTwoLanguages = {0, 2, kLanguages};
// The list is valid and only the count is 0, so the count alone must make the module bad.
const LanguageTable kNoLanguages = {0, 0, kLanguages};

OroHeader Language(const LanguageTable* table) {
    return OroHeader{-1, {'O', 'R', 'O', 0}, ORO_ENTRY_LANGUAGE, ORO_API_VERSION, "Lang", table};
}

TEST_F(AppStart, BadModuleSetsStopTheDevice) {
    struct Case {
        const char* what;
        std::vector<OroHeader> headers;
        const char* fatal;
        int number;
    };
    const std::vector<Case> cases = {
        {"two language modules", {Language(&kTwoLanguages), Language(&kTwoLanguages)}, "Multiple LangDLLs", 70},
        {"language without table", {Language(nullptr)}, "Bad LangDLL", 71},
        {"language with no languages", {Language(&kNoLanguages)}, "Bad LangDLL", 71},
        {"entry 0", {Task(nullptr, "Zero")}, "Init failure", 100},
        {"task without info", {Task(Announcer, "NoInfo", nullptr)}, "Init failure", 100},
        {"stack beyond its slot", {Task(Announcer, "Huge", &kHugeStack)}, "Init failure", 100},
    };
    for (const Case& c : cases) {
        // Each case boots afresh: SetUp() empties the fatal records, so entry 0 below is this
        // case's first error. Later entries are not compared, because the recording hook returns
        // and the start-up code may go on to report more.
        SetUp();
        headers = c.headers;
        Chain();
        Run();
        ASSERT_FALSE(fatal_texts.empty()) << c.what;
        EXPECT_EQ(fatal_texts[0], c.fatal) << c.what;
        EXPECT_EQ(fatal_numbers[0], c.number) << c.what;
        TearDown();
    }
}

TEST_F(AppStart, LanguageModuleSuppliesTheSystemTexts) {
    headers = {Language(&kTwoLanguages)};
    Chain();
    g_language.current = 7;  // more than the module has: back to 0
    Run();
    EXPECT_EQ(g_language.marker, kLanguageMarkerLoaded);
    EXPECT_EQ(g_language.current, 0u);
    EXPECT_STREQ(OsGetSystemText("builtin", 1), "t1");
    OsSetLanguage(1);
    EXPECT_STREQ(OsGetSystemText("builtin", 1), "f1");
    OsSetLanguage(5);  // not below the number of languages: unchanged
    EXPECT_EQ(OsGetLanguage(), 1u);
    g_language = {kLanguageMarkerNone, nullptr, 0};
    EXPECT_STREQ(OsGetSystemText("builtin", 1), "builtin");
}

const uint16_t kNotes[] = {440, 100};
const void* const kTunes3[] = {kNotes, kNotes, kNotes};
const void* const kTunes1[] = {kNotes};
const ResourceModuleRecord kThreeTunes = {2, 3, 0, kTunes3};
const ResourceModuleRecord kOneTune = {2, 1, 0, kTunes1};

TEST_F(AppStart, LastResourceModuleOfATypeWins) {
    headers = {OroHeader{-1, {'O', 'R', 'O', 0}, ORO_ENTRY_RESOURCE, ORO_API_VERSION, "T3", &kThreeTunes}};
    Chain();
    Run();
    EXPECT_EQ(g_resource_tunes.count, 3u);
    SetUp();
    // The module with fewer tunes comes last: a result of 1 shows that chain order decides, not
    // the larger count.
    headers = {OroHeader{-1, {'O', 'R', 'O', 0}, ORO_ENTRY_RESOURCE, ORO_API_VERSION, "T3", &kThreeTunes},
               OroHeader{-1, {'O', 'R', 'O', 0}, ORO_ENTRY_RESOURCE, ORO_API_VERSION, "T1", &kOneTune}};
    Chain();
    Run();
    EXPECT_EQ(g_resource_tunes.count, 1u);
}

// Runs as task 1 and expects Announcer in slot 2. The lock blocks even the foreground task's own
// request to hand over (0); after unlocking, the same request succeeds (1). Task 1 is then in the
// background, so its attempt to lock returns 0.
void ForegroundUser() {
    int me = OroGetCurrentTaskID();
    TaskHarness::Log("self " + std::to_string(OroRequestForeground(me)));
    TaskHarness::Log("peek " + std::to_string(OroPeekMessage()));
    TaskHarness::Log("lock " + std::to_string(OroDisableAppSwitch()));
    TaskHarness::Log("other while locked " + std::to_string(OroRequestForeground(2)));
    TaskHarness::Log("unlock " + std::to_string(OroEnableAppSwitch()));
    TaskHarness::Log("other " + std::to_string(OroRequestForeground(2)));
    TaskHarness::Log("lock as background " + std::to_string(OroDisableAppSwitch()));
    WaitForever();
}

TEST_F(AppStart, ForegroundAndTheSwitchLock) {
    tasks = {ForegroundUser, Announcer};
    system_body = [] {};
    Run();
    // Task 2 inherits its creator's name; it runs after task 1 has handed it
    // the foreground, and finds the message that says so.
    EXPECT_EQ(log, (std::vector<std::string>{"self 1", "peek 0", "lock 1", "other while locked 0", "unlock 1",
                                             "other 1", "lock as background 0", "start System", "System 256"}));
    EXPECT_EQ(g_foreground_task, 2);
}

TEST_F(AppStart, LoadedAppInfoCyclesThroughFourRecords) {
    LoadedAppInfoRecord r{};
    std::vector<std::string> names;
    std::vector<uint32_t> indices;
    // The record goes back in uncleared each time; word 0 reads 1, 2, 3 and wraps to 0 on the
    // fourth call.
    for (int i = 0; i < 4; ++i) {
        OsGetLoadedAppInfo(&r);
        names.push_back(r.name);
        indices.push_back(r.words[0]);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"PagerK2.EXE", "FakeApp.DLL", "FakeApp.DLL", "FakeApp.DLL"}));
    EXPECT_EQ(indices, (std::vector<uint32_t>{1, 2, 3, 0}));
}

TEST_F(AppStart, FakeSetupRecordsKeepTheirIndexInWordZero) {
    // Two callers, each with its own record: each walks the four records
    // from its own index, whatever the other did.
    uint8_t a[22] = {}, b[22] = {};
    std::vector<std::string> names;
    for (int i = 0; i < 4; ++i) {
        OsFakeSetupRecord(a);
        names.push_back(reinterpret_cast<const char*>(a + 12));
        // b's only call falls between a's first and second. A counter shared by callers would give
        // b the second record; it must get "PagerK2" and index 1.
        if (i == 0) OsFakeSetupRecord(b);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"PagerK2", "Fake app", "Fake app", "Fake app"}));
    uint32_t a_index, b_index, magic;
    memcpy(&a_index, a, 4);
    memcpy(&b_index, b, 4);
    memcpy(&magic, a + 8, 4);
    EXPECT_EQ(a_index, 0u);
    EXPECT_EQ(b_index, 1u);
    EXPECT_EQ(magic, 0x12345678u);
    EXPECT_STREQ(reinterpret_cast<const char*>(b + 12), "PagerK2");
}

TEST_F(AppStart, NullApplicationRecordIsABadAppPointer) {
    tasks = {[] {
        OroSetPID(nullptr);
        WaitForever();
    }};
    Run();
    ASSERT_FALSE(fatal_texts.empty());
    EXPECT_EQ(fatal_texts[0], "Bad app pointer");
    EXPECT_EQ(fatal_numbers[0], 55);
}

TEST_F(AppStart, PidRecordSetsNameIconAndForegroundBit) {
    tasks = {[] {
        PidRecord in{"Mail", 0, nullptr};
        OroSetPID(&in);
        PidRecord out{};
        // Starts as a wrong value, so the log shows whether OroGetPID wrote it: 1, Mail, 0 and
        // inbox join to "1Mail0inbox".
        const char* subtitle = "x";
        OroSetSubTitle("inbox");
        int found = OroGetPID(OroGetCurrentTaskID(), &out, &subtitle);
        TaskHarness::Log(std::to_string(found) + out.name + std::to_string(out.may_be_foreground) + subtitle);
        TaskHarness::Log(std::to_string(OroGetPID(25, &out, &subtitle)));
        WaitForever();
    }};
    Run();
    EXPECT_EQ(log, (std::vector<std::string>{"1Mail0inbox", "0"}));
}

}  // namespace
