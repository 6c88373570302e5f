// The French locale module: its tables as generated, the converter that
// makes them from the UTF-8 texts, the module's task run on the test thread
// against the Facet32 stand-in, and its dependency records as Modsizer
// reads them.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "dependency_db.h"
#include "oro.h"
#include "os/locale/french/french_tables.h"
#include "tests/os/locale/facet32_standin.h"
#include "tests/os/locale/fake_os.h"
#include "tests/support/elf_file.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

// Checks the French module from its tables to its finished file. The first tests read
// kFrenchLocales directly; the Converter tests run the table generator as a child process on short
// texts. The Module tests load French.so, run its task under the fake OS and compare the recorded
// Facet32 calls with the same generated tables. The last tests read the symbols and dependency
// records of the file itself. kLocaleNames gives the expected registration order to both the table
// tests and the task tests.
const char* const kLocaleNames[] = {
    "Pellam Locale", "Vorrin Locale", "Tessik Locale",  "Dunlow Locale", "Skarn Locale",
    "Frell Locale",  "Quenby Locale", "Ostrel Locale",  "Tindle Locale", "Wexen Locale",
    "Carrow Locale", "Moskel Locale", "Facet32 Locale",
};
// A locale added to just one of the two lists stops the compile, before a loop over the table
// could index past these names.
static_assert(std::size(kLocaleNames) == kFrenchLocaleCount);

// The packed text-expansion list: the texts up to the empty one that ends it.
std::vector<std::string> PackedTexts(const char* p) {
    // Each step skips a text and its ending zero, so "ca", "ça" and a closing empty text give two
    // entries. An empty text inside the list would cut off the rest, which is why the converter
    // refuses one.
    std::vector<std::string> out;
    for (; *p; p += strlen(p) + 1) out.push_back(p);
    return out;
}

// ---------------------------------------------------------------------------
// The tables as the build made them.

TEST(FrenchTables, ThirteenLocalesInRegistrationOrderWithinTheirSizes) {
    // The size limits match those the converter enforces: 2 to 560 string entries with entry 0
    // counted, and up to 31 list entries with the null entry 0 counted, so list numbers run from 1
    // to 30.
    for (size_t i = 0; i < kFrenchLocaleCount; ++i) {
        const FrenchLocaleTexts& l = kFrenchLocales[i];
        SCOPED_TRACE(l.name);
        EXPECT_STREQ(l.name, kLocaleNames[i]);
        EXPECT_GE(l.string_count, 2u);
        EXPECT_LE(l.string_count, 560u);
        ASSERT_NE(l.strings[0], nullptr) << "entry 0 is an empty text, not a NULL entry";
        EXPECT_STREQ(l.strings[0], "");
        // These two have no list table at all, unlike Moskel below, whose table exists but holds
        // just the null entry 0.
        bool listless = std::string(l.name) == "Skarn Locale" || std::string(l.name) == "Wexen Locale";
        EXPECT_EQ(l.lists == nullptr, listless);
        if (!l.lists) continue;
        EXPECT_GE(l.list_count, 1u);
        EXPECT_LE(l.list_count, 31u);
        EXPECT_EQ(l.lists[0], nullptr);
        if (std::string(l.name) == "Moskel Locale") EXPECT_EQ(l.list_count, 1u);
        else EXPECT_GT(l.list_count, 1u);
        // Every list starts at an item of the locale's own string table.
        for (uint32_t k = 1; k < l.list_count; ++k) {
            // A null here is a list number the texts skipped, such as list 1 when the first list
            // line says 2.
            if (!l.lists[k]) continue;
            // The list pointer minus the table start is the index of the list's first item. Index
            // 0 is ruled out because it holds the empty text.
            ptrdiff_t at = l.lists[k] - l.strings;
            EXPECT_GT(at, 0) << "list " << k;
            EXPECT_LT(at, ptrdiff_t(l.string_count)) << "list " << k;
            // The checks above report a failure but do not stop, so the range is tested again
            // before the pointer is followed.
            if (at > 0 && at < ptrdiff_t(l.string_count)) {
                EXPECT_NE(*l.lists[k], nullptr) << "list " << k;
            }
        }
    }
}

TEST(FrenchTables, VorrinCarriesTheTwoHundredEightExpansionPairs) {
    for (const FrenchLocaleTexts& l : kFrenchLocales) {
        if (std::string(l.name) != "Vorrin Locale") {
            // Entry 0 is the empty text in each table, which leaves index 0 free to mean that a
            // locale has no expansions.
            EXPECT_EQ(l.expansions_entry, 0u) << l.name;
            continue;
        }
        ASSERT_GT(l.expansions_entry, 0u);
        ASSERT_LT(l.expansions_entry, l.string_count);
        std::vector<std::string> texts = PackedTexts(l.strings[l.expansions_entry]);
        // The pairs lie flat in one list, typed text first and replacement after it, so 208 pairs
        // make 416 texts and the loop steps by two.
        ASSERT_EQ(texts.size(), 2u * 208u);
        std::set<std::string> typed;
        for (size_t i = 0; i < texts.size(); i += 2) {
            EXPECT_NE(texts[i], texts[i + 1]) << texts[i];
            EXPECT_TRUE(typed.insert(texts[i]).second) << texts[i] << " is typed twice";
        }
        // Replacements with accents come out in Latin-1: "ça" is c-cedilla, a.
        EXPECT_EQ(texts[0], "ca");
        // The literal is split because a hex escape takes in the hex digits after it: written
        // together, the a would become part of the escape.
        EXPECT_EQ(texts[1],
                  "\xE7"
                  "a");
    }
}

// ---------------------------------------------------------------------------
// The converter, on small texts files of its own.

struct Converter : ::testing::Test {
    // Declared before out, whose initial value is a path in this folder.
    TempDir dir;
    std::string out = dir.File("tables.cpp");
    struct Result {
        int status;
        std::string output, errors;
    };
    Result Run(const std::string& texts) {
        std::string in = dir.File("texts.txt");
        // Binary mode and an explicit length hand the bytes over unchanged, including the broken
        // UTF-8 of the failing cases. The name texts.txt is the one the expected messages quote.
        FILE* f = fopen(in.c_str(), "wb");
        fwrite(texts.data(), 1, texts.size(), f);
        fclose(f);
        ChildProcess c = StartChild(MAKE_FRENCH_TABLES, {in, out}, {}, dir.path, dir.path);
        // The status, the table file and the error text are read after the wait, when the
        // converter has finished writing them.
        EXPECT_TRUE(WaitChild(&c, 20000));
        return {c.exit_status, ReadFile(out), ReadFile(c.stderr_path)};
    }
    // Gives n quoted texts, t0 to t(n-1), one to a line. The converter adds entry 0 itself, so
    // Entries(560) makes a table of 561.
    static std::string Entries(int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "\"t" + std::to_string(i) + "\"\n";
        return s;
    }
};

TEST_F(Converter, TextsBecomeLatin1Literals) {
    // The entries come out as 0 the empty text, 1 the accented text, 2 null from none, 3 the
    // format text, 4 the item of list 2, 5 null from end and 6 the expansions. That explains the
    // 7, the 6 and the address of entry 4 checked below.
    Result r =
        Run("locale \"A\"\n\"Été à Noël ÿ\"  # a comment\nnone\n\"%d %%s\\\"q\\\"\"\nlist 2\n\"__\"\nend\n"
            "expansions\npair \"ca\" \"ça\"\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    // É is U+00C9, which is octal 311. An octal escape ends after three digits, so a character
    // that follows, like the l in Noël, stays separate from it.
    EXPECT_NE(r.output.find("\"\\311t\\351 \\340 No\\353l \\377\""), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\"%d %%s\\\"q\\\"\""), std::string::npos) << r.output;
    // Both texts of a pair go into one literal, each closed by its own zero; the literal's ending
    // zero then serves as the empty text that ends the list.
    EXPECT_NE(r.output.find("\"ca\\000\\347a\\000\""), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("    nullptr,\n"), std::string::npos);
    // Entry 0, three texts, two NULL entries and the expansions: lists 0-2.
    EXPECT_NE(r.output.find("{\"A\", kStrings0, 7, kLists0, 3, 6}"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("&kStrings0[4]"), std::string::npos) << r.output;
}

TEST_F(Converter, BadTextsStopTheBuildWithTheirLine) {
    struct Case {
        const char* what;
        std::string texts;
        const char* message;
    } cases[] = {
        {"ligature", "locale \"A\"\n\"ok\"\n\"c\xC5\x93ur\"\n",
         "texts.txt:3: \"c\xC5\x93ur\" has no Latin-1 form: U+0153"},
        {"euro sign", "locale \"A\"\n\"10 \xE2\x82\xAC\"\n",
         "texts.txt:2: \"10 \xE2\x82\xAC\" has no Latin-1 form: U+20AC"},
        {"curly apostrophe in a pair",
         "locale \"A\"\n\"x\"\nexpansions\npair \"lete\" \"l\xE2\x80\x99"
         "ete\"\n",
         "has no Latin-1 form: U+2019"},
        {"stray byte", "locale \"A\"\n\"\xFF\"\n", "texts.txt:2: \"\xFF\" is not valid UTF-8"},
        {"cut sequence", "locale \"A\"\n\"\xC3\"\n", "is not valid UTF-8"},
        {"overlong form", "locale \"A\"\n\"\xC1\xA9\"\n", "is not valid UTF-8"},
        {"control character",
         "locale \"A\"\n\"a\x01"
         "b\"\n",
         "control character U+0001"},
        {"no closing quote", "locale \"A\"\n\"open\n", "texts.txt:2: the text has no closing quote"},
        {"unknown escape", "locale \"A\"\n\"a\\qb\"\n", "unknown escape \\q"},
        {"text before a locale", "\"x\"\n", "texts.txt:1: texts must follow a locale line"},
        {"unknown line", "locale \"A\"\n\"x\"\nlists 3\n", "texts.txt:3: unknown line \"lists 3\""},
        {"junk after a text", "locale \"A\"\n\"x\" y\n", "unexpected \"y\""},
        {"locale twice", "locale \"A\"\n\"x\"\nlocale \"A\"\n\"y\"\n", "locale \"A\" is defined twice"},
        {"too few entries", "locale \"A\"\n",
         "texts.txt:1: locale \"A\" has 1 string-table entries; a table holds 2 to 560"},
        {"too many entries", "locale \"A\"\n" + Entries(560), "has 561 string-table entries"},
        {"list out of range", "locale \"A\"\n\"x\"\nlist 31\n\"y\"\n", "list 31 is out of range"},
        {"lists out of order", "locale \"A\"\nlist 2\n\"x\"\nlist 1\n\"y\"\n", "list numbers must increase"},
        {"empty list", "locale \"A\"\nlist 1\nlist 2\n\"x\"\n", "texts.txt:3: list 1 has no entries"},
        {"empty last list", "locale \"A\"\n\"x\"\nlist 1\n", "list 1 of locale \"A\" has no entries"},
        {"list without a table", "locale \"A\"\nno list table\n\"x\"\nlist 1\n\"y\"\n",
         "locale \"A\" has no list table"},
        {"late no list table", "locale \"A\"\n\"x\"\nno list table\n", "comes right after the locale line"},
        {"pairs without their entry", "locale \"A\"\n\"x\"\npair \"a\" \"b\"\n", "has pairs but no expansions entry"},
        {"entry without pairs", "locale \"A\"\n\"x\"\nexpansions\n", "has expansions but no pairs"},
        {"empty pair text", "locale \"A\"\nexpansions\npair \"a\" \"\"\n",
         "an empty text would end the expansion list"},
        {"no locale", "# nothing\n", "the file defines no locale"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one folder, so a table written by one failing row would also trip the
        // check below in the rows after it.
        Result r = Run(c.texts);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
        EXPECT_NE(access(out.c_str(), F_OK), 0) << "a failed conversion leaves no table behind";
    }
}

TEST_F(Converter, TheLargestTablesAreTaken) {
    // Both limits are met at once: entry 0, 558 texts and "last" make 560 string entries, and list
    // 30 makes 31 list entries. The closing 0 says there are no expansions.
    Result r = Run("locale \"A\"\n" + Entries(558) + "list 30\n\"last\"\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(r.output.find("kStrings0, 560, kLists0, 31, 0}"), std::string::npos) << r.errors;
}

// ---------------------------------------------------------------------------
// The module's task on the test thread: DEVAPI.EXE bound to a fake OS build,
// the Facet32 stand-in loaded as Facet32.so.

struct Module : ::testing::Test {
    std::string path = BinDir() + "/French.so";
    void* devapi = nullptr;
    // Stays null until SetUp gets as far as loading it, and is set back to null by the unload
    // test, so TearDown closes it at most once.
    void* module = nullptr;
    FakeOsRunTaskFn run_task = nullptr;

    // The order is fixed: DEVAPI.EXE supplies MapSimulationDLL, that maps the fake OS, and
    // French.so comes last, once the OS calls it imports have a build behind them. Each step uses
    // the handle from the one before, so a failure ends SetUp at once.
    void SetUp() override {
        devapi = dlopen((BinDir() + "/DEVAPI.EXE").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(devapi, nullptr) << dlerror();
        auto map = reinterpret_cast<void* (*)(const char*, uint32_t*)>(dlsym(devapi, "MapSimulationDLL"));
        ASSERT_NE(map, nullptr);
        uint32_t error = 0;
        void* os = map(FAKE_OS_FRENCH, &error);
        ASSERT_NE(os, nullptr) << error;
        run_task = reinterpret_cast<FakeOsRunTaskFn>(dlsym(os, "FakeOsRunTask"));
        ASSERT_NE(run_task, nullptr);
        // RTLD_NOW resolves the module's functions here, so a missing import fails the load
        // instead of breaking the task halfway.
        module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
    }
    void TearDown() override {
        if (module) dlclose(module);
    }
    // Finds the entry point through the exported header, checks the header's fields, then lets the
    // fake OS run the task. The result tells whether the task terminated, failed or simply
    // returned.
    FakeOsRun RunTask() {
        auto* header = static_cast<const OroHeader*>(dlsym(module, "OroHeader"));
        EXPECT_NE(header, nullptr);
        // EXPECT does not leave the function, and ASSERT cannot be used in one that returns a
        // value. The empty result reads as kFakeOsReturned, which the tests here do not accept as
        // a good end.
        if (!header) return {};
        EXPECT_EQ(header->link, -1);
        // Four bytes take in the zero after ORO, so a longer magic would not match.
        EXPECT_EQ(memcmp(header->magic, "ORO", 4), 0);
        EXPECT_EQ(header->api_version, 0x205u);
        EXPECT_STREQ(header->name, "French");
        EXPECT_EQ(static_cast<const OroTaskInfo*>(header->info)->stack_size, 2000u);
        return run_task(reinterpret_cast<void (*)()>(header->entry));
    }
    // The calls of one ordinal, in order.
    static std::vector<const Facet32Call*> Calls(int ordinal) {
        std::vector<const Facet32Call*> out;
        for (size_t i = 0; i < Facet32StandInCallCount(); ++i)
            if (Facet32StandInCall(i)->ordinal == ordinal) out.push_back(Facet32StandInCall(i));
        return out;
    }
};

// The string table a locale handed over holds the texts of the generated one.
void ExpectSameStrings(Facet32StringTable got, const FrenchLocaleTexts& want) {
    for (uint32_t k = 0; k < want.string_count; ++k) {
        SCOPED_TRACE("entry " + std::to_string(k));
        // Stops the comparison when just one side is null, so the reads below have a text on both
        // sides.
        ASSERT_EQ(got[k] == nullptr, want.strings[k] == nullptr);
        if (!got[k]) continue;
        // The expansions entry has zeros inside it, and a plain string comparison would end at the
        // first. The test of k is needed because an expansions_entry of 0 means there is none.
        if (k && k == want.expansions_entry) EXPECT_EQ(PackedTexts(got[k]), PackedTexts(want.strings[k]));
        else EXPECT_STREQ(got[k], want.strings[k]);
    }
}

// The module carries its own copy of the tables, so list pointers cannot be compared directly.
// Each is turned into an index in its own string table, and the indexes must agree.
void ExpectSameLists(Facet32ListTable got, Facet32StringTable got_strings, const FrenchLocaleTexts& want) {
    for (uint32_t k = 0; k < want.list_count; ++k) {
        SCOPED_TRACE("list " + std::to_string(k));
        ASSERT_EQ(got[k] == nullptr, want.lists[k] == nullptr);
        if (got[k]) {
            EXPECT_EQ(got[k] - got_strings, want.lists[k] - want.strings);
        }
    }
}

TEST_F(Module, TaskRegistersTheThirteenLocalesInOrderWithTheirTablesAndEnds) {
    // The record is shared by the tests in this process; clearing it makes index 0 the first call
    // of this run, which the walk below depends on.
    Facet32StandInReset(0);
    FakeOsRun run = RunTask();
    EXPECT_EQ(run.end, kFakeOsTerminated);
    EXPECT_EQ(run.yields, 1);
    // Every locale is built before the task yields; none is registered yet.
    EXPECT_EQ(run.facet32_calls_at_first_yield, kFrenchLocaleCount);

    std::vector<const Facet32Call*> made = Calls(1060);
    ASSERT_EQ(made.size(), kFrenchLocaleCount);
    // Addresses go into a set, so two locales built in the same object would make it smaller than
    // the table.
    std::set<const Facet32Locale*> objects;
    for (size_t i = 0; i < made.size(); ++i) {
        EXPECT_STREQ(made[i]->name, kLocaleNames[i]);
        EXPECT_EQ(made[i]->first_flag, 1);
        EXPECT_EQ(made[i]->second_flag, 1);
        objects.insert(made[i]->locale);
    }
    EXPECT_EQ(objects.size(), kFrenchLocaleCount) << "one object per locale";

    // Then, locale by locale: its string table, its list table, registration.
    size_t at = kFrenchLocaleCount;
    // The position at moves through the flat record, past the thirteen constructor calls. A locale
    // with lists takes three calls and one without takes two: 13 + 11 * 3 + 2 * 2 = 50 in total.
    for (size_t i = 0; i < kFrenchLocaleCount; ++i) {
        const FrenchLocaleTexts& want = kFrenchLocales[i];
        SCOPED_TRACE(want.name);
        const Facet32Call* strings = Facet32StandInCall(at++);
        ASSERT_NE(strings, nullptr);
        ASSERT_EQ(strings->ordinal, 1078);
        EXPECT_EQ(strings->locale, made[i]->locale) << "the set call reaches the locale's tables member";
        ExpectSameStrings(static_cast<Facet32StringTable>(strings->table), want);
        // For a locale without a list table, the registration must come straight after its string
        // table.
        if (want.lists) {
            const Facet32Call* lists = Facet32StandInCall(at++);
            ASSERT_NE(lists, nullptr);
            ASSERT_EQ(lists->ordinal, 1077);
            EXPECT_EQ(lists->locale, made[i]->locale);
            ExpectSameLists(static_cast<Facet32ListTable>(lists->table),
                            static_cast<Facet32StringTable>(strings->table), want);
        }
        const Facet32Call* reg = Facet32StandInCall(at++);
        ASSERT_NE(reg, nullptr);
        ASSERT_EQ(reg->ordinal, 1075);
        EXPECT_EQ(reg->locale, made[i]->locale);
        EXPECT_EQ(reg->result, 1);
    }
    // The walk ends exactly at the last recorded call, so a further call after the last
    // registration would fail here.
    EXPECT_EQ(Facet32StandInCallCount(), at);
}

TEST_F(Module, ARefusedRegistrationIsAFatalErrorNamingTheLocale) {
    // The first, a middle and the last locale. The same loaded module runs its task three times,
    // and each reset starts the registration count again, so 4 is Dunlow in its own run.
    for (int refused : {1, 4, 13}) {
        SCOPED_TRACE(refused);
        Facet32StandInReset(refused);
        FakeOsRun run = RunTask();
        ASSERT_EQ(run.end, kFakeOsFailed);
        EXPECT_EQ(run.failure_text, "Unable to register French " + std::string(kLocaleNames[refused - 1]));
        std::vector<const Facet32Call*> reg = Calls(1075);
        ASSERT_EQ(reg.size(), size_t(refused));
        // The registrations before the refused one return 1 and the refused one returns 0: for 4
        // the results are 1, 1, 1, 0.
        for (int i = 0; i < refused; ++i) EXPECT_EQ(reg[i]->result, i + 1 < refused ? 1 : 0);
        // Both sides point into the same record, so equal pointers mean that the refused
        // registration is the last call of all.
        EXPECT_EQ(Facet32StandInCall(Facet32StandInCallCount() - 1), reg.back()) << "nothing after the refusal";
    }
}

TEST_F(Module, UnloadingRunsNoDestructors) {
    Facet32StandInReset(0);
    ASSERT_EQ(RunTask().end, kFakeOsTerminated);
    ASSERT_EQ(dlclose(module), 0);
    // Already closed above; TearDown must not close it again.
    module = nullptr;
    // RTLD_NOLOAD gives a handle just when the module is still in memory. Without this check, zero
    // destructor calls could simply mean that the module was never unloaded.
    EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the module was unloaded";
    EXPECT_EQ(Facet32StandInCountOf(1061), 0u);
}

// Splits the file's dynamic symbols into those it defines and those it needs, and compares both
// sets exactly. A new OS or Facet32 call in the module therefore has to be added to the list here.
TEST(FrenchModuleFile, ExportsItsHeaderAndRecordsAndImportsOnlyWhatItCalls) {
    ElfFile elf;
    ASSERT_TRUE(elf.Load(BinDir() + "/French.so"));
    std::set<std::string> exported, imported;
    for (const ElfDynamicSymbol& s : elf.DynamicSymbols()) {
        // Weak symbols are left out because the toolchain adds some of its own, such as
        // __cxa_finalize.
        if (s.name.empty() || s.weak) continue;
        // Sanitizer builds add the sanitizers' own entries.
        if (s.name.rfind("__asan", 0) == 0 || s.name.rfind("__ubsan", 0) == 0 || s.name.rfind("__sanitizer", 0) == 0)
            continue;
        (s.defined ? exported : imported).insert(s.name);
    }
    EXPECT_EQ(exported, (std::set<std::string>{"OroHeader", "_dEnlister", "_dFacet32"}));
    EXPECT_EQ(imported, (std::set<std::string>{"OroTaskYield", "OroCatastrophicFailure", "OroTerminateThread",
                                               "Facet32Ordinal1060", "Facet32Ordinal1061", "Facet32Ordinal1075",
                                               "Facet32Ordinal1077", "Facet32Ordinal1078"}));
    // The header lies in the module's version section.
    ElfSection version;
    ASSERT_TRUE(elf.FindSection(".version", &version));
    for (const ElfDynamicSymbol& s : elf.DynamicSymbols())
        if (s.name == "OroHeader") {
            // The end of the section is exclusive, so an address equal to start plus size lies
            // outside it.
            EXPECT_GE(s.value, version.address);
            EXPECT_LT(s.value, version.address + version.size);
        }
}

// Modsizer's dependency collector over the module's own section: the record
// at each own address, read back through the section's place in the file.
TEST(FrenchModuleFile, ModsizerReadsTheDependencyRecords) {
    ElfFile elf;
    ASSERT_TRUE(elf.Load(BinDir() + "/French.so"));
    ElfSection dep;
    ASSERT_TRUE(elf.FindSection(".orodep", &dep));
    // The casts below keep 32 bits, so a higher address would be cut without notice.
    ASSERT_LT(dep.address, 1ull << 32);
    modsizer::ByteView view(elf.bytes.data(), elf.bytes.size());
    // The shift from linked address to file offset may be negative and then wraps: address 0x4000
    // at offset 0x3000 gives 0xFFFFF000, and adding that to 0x4010 in 32 bits gives 0x3010.
    modsizer::OffsetMap linked_to_file(uint32_t(dep.offset - dep.address));
    modsizer::DependencyDatabase db;
    db.Collect("French.so", view, true, uint32_t(dep.offset), uint32_t(dep.size), linked_to_file, false, 0,
               linked_to_file);
    modsizer::DependencyModule* m = db.FindOrAddModule("French.so");
    std::vector<std::string> imports;
    for (const auto& e : m->Imports()) {
        EXPECT_FALSE(e->Owned());
        EXPECT_TRUE(e->Record().IsImport());
        EXPECT_EQ(e->Record().Pair(0), 0x0200) << e->Record().name;
        imports.push_back(e->Record().name);
    }
    // Compared as a vector, so the order of the records counts as well as their names.
    EXPECT_EQ(imports, (std::vector<std::string>{"Facet32", "Enlister"}));
    // Must stop on a mismatch, because front() on an empty list is undefined.
    ASSERT_EQ(m->Exports().size(), 1u);
    EXPECT_TRUE(m->Exports().front()->Owned());
    EXPECT_EQ(m->Exports().front()->Record().name, "French.so");
}

}  // namespace
