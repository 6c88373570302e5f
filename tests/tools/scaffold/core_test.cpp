// The wizard's parts: the template engine, the SDK settings file and the
// choice of version, the steps and their symbols, the generated files and
// writing them into the project folder.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "pixconv_core.h"
#include "project.h"
#include "sdk_settings.h"
#include "templates.h"
#include "tests/support/temp_dir.h"
#include "wizard.h"

namespace {

namespace fs = std::filesystem;
using namespace scaffold;

// A file that cannot be opened reads as an empty string. The callers compare with text that is not
// empty, so a missing file still fails their checks. Binary mode keeps the bytes as they are on
// disk.
std::string ReadFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::string s;
    if (!f) return s;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

// ASSERT_NE leaves only this helper when it fails, and needs it to return void. The test is then
// marked as failed but goes on.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// ---- Template engine ----

struct ExpandCase {
    // Names the case in failure messages, as the template text alone is hard to tell apart.
    const char* what;
    const char* text;
    SymbolTable symbols;
    const char* expected;  // null when an error is expected
    const char* error;     // part of the error
};

TEST(TemplateEngine, ExpandsConditionalsAndSymbols) {
    // A and B are defined and Z is not, so in the cases below $$IF(A) and $$ELIF(B) hold and
    // $$IF(Z) does not.
    const SymbolTable ab = {{"A", "1"}, {"B", "1"}};
    // In the "first true branch only" case Z fails and A holds, so "a" is kept and B is passed
    // over although it is defined too. In the nested case the inner $$ELSE belongs to the inner
    // $$IF: "also in" stays out with the dropped outer branch, and only the outer $$ELSE gives
    // "out". Line numbers in errors count from 1 and include directive lines.
    const ExpandCase cases[] = {
        {"symbols anywhere on a line", "$$Root$$.cpp is $$Root$$\n", {{"Root", "Demo"}}, "Demo.cpp is Demo\n", ""},
        {"a value is not scanned again", "[$$X$$]\n", {{"X", "$$Y$$"}}, "[$$Y$$]\n", ""},
        {"line ends kept, directives leave nothing", "a\r\n$$IF(A)\r\nb\r\n$$ENDIF\r\nc", ab, "a\r\nb\r\nc", ""},
        {"IF false takes ELSE", "$$IF(Z)\nz\n$$ELSE\nnot z\n$$ENDIF\n", ab, "not z\n", ""},
        {"first true branch only", "$$IF(Z)\nz\n$$ELIF(A)\na\n$$ELIF(B)\nb\n$$ELSE\nelse\n$$ENDIF\n", ab, "a\n", ""},
        {"ELIF after a taken IF", "$$IF(A)\na\n$$ELIF(B)\nb\n$$ENDIF\n", ab, "a\n", ""},
        {"a nested IF in a dropped branch stays out",
         "$$IF(Z)\n$$IF(A)\nin\n$$ELSE\nalso in\n$$ENDIF\n$$ELSE\nout\n$$ENDIF\n", ab, "out\n", ""},
        {"nested in a kept branch", "$$IF(A)\n$$IF(Z)\nz\n$$ELIF(B)\nb\n$$ENDIF\nafter\n$$ENDIF\n", ab, "b\nafter\n",
         ""},
        {"unknown symbols in dropped lines are not looked up", "$$IF(Z)\n$$nothing$$\n$$ENDIF\nok\n", ab, "ok\n", ""},
        {"directive with trailing blanks", "$$IF(A)  \nyes\n$$ENDIF\t\n", ab, "yes\n", ""},
        {"unknown symbol", "x\n$$Nope$$\n", ab, nullptr, "line 2: unknown symbol Nope"},
        {"unclosed symbol", "$$Root\n", {{"Root", "x"}}, nullptr, "line 1: $$ without its closing $$"},
        {"empty symbol", "a $$$$ b\n", ab, nullptr, "line 1: malformed symbol"},
        {"ELSE without IF", "$$ELSE\n", ab, nullptr, "line 1: $$ELSE without $$IF"},
        {"ENDIF without IF", "a\n$$ENDIF\n", ab, nullptr, "line 2: $$ENDIF without $$IF"},
        {"ELIF without IF", "$$ELIF(A)\n", ab, nullptr, "line 1: $$ELIF without $$IF"},
        {"ELIF after ELSE", "$$IF(A)\n$$ELSE\n$$ELIF(B)\n$$ENDIF\n", ab, nullptr, "line 3: $$ELIF after $$ELSE"},
        {"second ELSE", "$$IF(A)\n$$ELSE\n$$ELSE\n$$ENDIF\n", ab, nullptr, "line 3: a second $$ELSE"},
        {"IF never closed names its line", "a\n$$IF(A)\nb\n", ab, nullptr, "line 2: $$IF without $$ENDIF"},
        {"malformed IF", "$$IF(A B)\n$$ENDIF\n", ab, nullptr, "line 1: malformed $$IF"},
    };
    for (const ExpandCase& c : cases) {
        Expansion e = ExpandTemplate(c.text, c.symbols);
        if (c.expected) {
            EXPECT_TRUE(e.ok) << c.what << ": " << e.error;
            EXPECT_EQ(e.text, c.expected) << c.what;
        } else {
            EXPECT_FALSE(e.ok) << c.what;
            EXPECT_TRUE(e.text.empty()) << c.what;
            EXPECT_NE(e.error.find(c.error), std::string::npos) << c.what << ": " << e.error;
        }
    }
}

// ---- SDK versions and the settings file ----

TEST(SdkSettings, ReadsVersionNames) {
    // A version has three numbers, each read from the digits that begin its part. A missing or
    // empty part is 0, so "1..5" is 1, 0, 5, and so is one that begins with a letter, as in "x.3".
    // Letters after the digits are dropped, a fourth part is ignored, and a number too big for 32
    // bits stops at the largest value and does not wrap round.
    struct Case {
        const char* name;
        SdkVersion v;
    } cases[] = {
        {"1.2.10", {1, 2, 10}}, {"2", {2, 0, 0}},       {"1.10", {1, 10, 0}},
        {"1..5", {1, 0, 5}},    {"x.3", {0, 3, 0}},     {"3b.4c.5d", {3, 4, 5}},
        {"", {0, 0, 0}},        {"1.2.3.4", {1, 2, 3}}, {"99999999999.1", {0xFFFFFFFFu, 1, 0}},
    };
    for (const Case& c : cases) {
        SdkVersion v = ParseSdkVersion(c.name);
        EXPECT_EQ(v.major, c.v.major) << c.name;
        EXPECT_EQ(v.minor, c.v.minor) << c.name;
        EXPECT_EQ(v.build, c.v.build) << c.name;
    }
}

// Each section's folder ends in its own version name, so the folder that comes back shows which
// section was chosen.
std::string Sections(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += "[" + n + "]\nInstallDir=/sdk/" + n + "\n";
    return text;
}

// The numbers decide and not the text: "1.10.0" beats "1.2.10" because 10 is above 2. The pair "2"
// and "1.9.9" is tried both ways round to show that file order does not matter unless versions are
// equal. "beta" reads as 0.0.0 and loses to 0.0.1, but "only", which also reads as 0.0.0, is still
// taken when nothing else is there.
TEST(SdkSettings, ChoosesTheHighestVersion) {
    struct Case {
        std::vector<std::string> names;
        const char* chosen;
    } cases[] = {
        {{"1.2.10", "1.10.0", "1.2.9"}, "1.10.0"},
        {{"2", "1.9.9"}, "2"},
        {{"1.9.9", "2"}, "2"},
        {{"1.2", "1.2.0", "1.1.9"}, "1.2"},  // equal versions keep the first one seen
        {{"beta", "0.0.1"}, "0.0.1"},
        {{"only"}, "only"},
    };
    for (const Case& c : cases) {
        SdkLookup l = ChooseSdkFolder(ParseSettings(Sections(c.names)), "installs.ini");
        EXPECT_EQ(l.outcome, SdkLookup::Outcome::kFound) << c.chosen << ": " << l.note;
        // The version is reported as the section name is written: "1.2" does not become "1.2.0".
        EXPECT_EQ(l.version, c.chosen);
        EXPECT_EQ(l.folder, std::string("/sdk/") + c.chosen);
    }
}

TEST(SdkSettings, AcceptsCommentsCaseAndLineEnds) {
    // One text with everything the reader must put up with: a UTF-8 byte order mark, both comment
    // signs, CR LF line ends, blanks inside the brackets and around the value, a key in lower
    // case, and a last line without a line end.
    SettingsFile f = ParseSettings(
        "\xEF\xBB\xBF; SDKs on this machine\r\n# another comment\r\n\r\n[ 1.0.0 ]\r\n  installdir =  /opt/my sdk  \r\n"
        "Other=x");
    ASSERT_TRUE(f.ok) << f.error;
    SdkLookup l = ChooseSdkFolder(f, "installs.ini");
    EXPECT_EQ(l.outcome, SdkLookup::Outcome::kFound);
    // The blanks at both ends are trimmed, but the one inside the path is part of it.
    EXPECT_EQ(l.folder, "/opt/my sdk");
    EXPECT_EQ(l.version, "1.0.0");
}

TEST(SdkSettings, RefusesMalformedFiles) {
    struct Case {
        // A std::string and not a char pointer, since one case holds a NUL. Its length of 20 is
        // given by hand: 6 bytes for the first line, 13 for "InstallDir=/a" and 1 for the NUL,
        // where the text ends.
        std::string text;
        const char* error;
    } cases[] = {
        {"[1.0\nInstallDir=/a\n", "line 1: a section name without its closing ']'"},
        {"[ ]\n", "line 1: an empty section name"},
        {"InstallDir=/a\n[1.0]\n", "line 1: a value before the first [version] section"},
        {"[1.0]\nInstallDir /a\n", "line 2: neither [version] nor name=value"},
        {"[1.0]\n=/a\n", "line 2: a value without a name"},
        {"[1.0]\nInstallDir=/a\n[1.0]\n", "line 3: a second section [1.0]"},
        {"[1.0]\nInstallDir=/a\ninstalldir=/b\n", "line 3: a second installdir in its section"},
        {std::string("[1.0]\nInstallDir=/a\0b\n", 20), "line 2: holds a NUL byte"},
        {"[" + std::string(256, '1') + "]\n", "line 1: a section name longer than 255 characters"},
    };
    for (const Case& c : cases) {
        SettingsFile f = ParseSettings(c.text);
        EXPECT_FALSE(f.ok) << c.error;
        // The whole message is compared, line number included, since it is shown to the user as it
        // stands.
        EXPECT_EQ(f.error, c.error);
        SdkLookup l = ChooseSdkFolder(f, "/cfg/installs.ini");
        EXPECT_EQ(l.outcome, SdkLookup::Outcome::kProblem);
        EXPECT_TRUE(l.folder.empty());
        // The note joins the path given here with the parser's error, so the user learns both the
        // file and the line.
        EXPECT_NE(l.note.find("/cfg/installs.ini is malformed (" + std::string(c.error) + ")"), std::string::npos)
            << l.note;
    }
    // The longest names are still taken.
    EXPECT_TRUE(ParseSettings("[" + std::string(255, '1') + "]\n").ok);
}

// The version is chosen first and its folder looked at afterwards. With [1.0] complete and [2.0]
// without an InstallDir the result is a problem with [2.0], not a quiet return to 1.0.
TEST(SdkSettings, ChosenSectionWithoutAUsableFolder) {
    struct Case {
        const char* text;
        SdkLookup::Outcome outcome;
        const char* note;
    } cases[] = {
        {"", SdkLookup::Outcome::kNoneRegistered, "No SDK version is registered in installs.ini"},
        {"; nothing yet\n", SdkLookup::Outcome::kNoneRegistered, "No SDK version is registered"},
        {"[1.0]\nInstallDir=/a\n[2.0]\nOther=1\n", SdkLookup::Outcome::kProblem,
         "[2.0] in installs.ini has no InstallDir"},
        {"[2.0]\nInstallDir=\n", SdkLookup::Outcome::kProblem, "has an empty InstallDir"},
    };
    for (const Case& c : cases) {
        SdkLookup l = ChooseSdkFolder(ParseSettings(c.text), "installs.ini");
        // An empty file or one with only comments is not a fault and gets its own outcome, apart
        // from a section that cannot be used.
        EXPECT_EQ(l.outcome, c.outcome) << c.text;
        EXPECT_TRUE(l.folder.empty());
        EXPECT_NE(l.note.find(c.note), std::string::npos) << l.note;
    }
    // The slash and kMaxInstallDirLength - 1 letters make a path of exactly the greatest length,
    // which is accepted. The next text has one letter more and is refused.
    std::string at_limit = "[1]\nInstallDir=/" + std::string(kMaxInstallDirLength - 1, 'a') + "\n";
    EXPECT_EQ(ChooseSdkFolder(ParseSettings(at_limit), "f").outcome, SdkLookup::Outcome::kFound);
    std::string too_long = "[1]\nInstallDir=/" + std::string(kMaxInstallDirLength, 'a') + "\n";
    SdkLookup l = ChooseSdkFolder(ParseSettings(too_long), "f");
    EXPECT_EQ(l.outcome, SdkLookup::Outcome::kProblem);
    EXPECT_NE(l.note.find("longer than 255 characters"), std::string::npos);
}

TEST(SdkSettings, FindsTheFile) {
    // The first argument is the settings folder and counts only if it is an absolute path. Null,
    // empty and relative values all fall back to .config under the home folder given second.
    EXPECT_EQ(SettingsFilePath("/x/cfg", "/home/u"), "/x/cfg/oro-sdk/installs.ini");
    EXPECT_EQ(SettingsFilePath(nullptr, "/home/u"), "/home/u/.config/oro-sdk/installs.ini");
    EXPECT_EQ(SettingsFilePath("", "/home/u"), "/home/u/.config/oro-sdk/installs.ini");
    EXPECT_EQ(SettingsFilePath("relative", "/home/u"), "/home/u/.config/oro-sdk/installs.ini");
    // With neither folder known there is no path to build, and the empty string says so.
    EXPECT_EQ(SettingsFilePath(nullptr, nullptr), "");

    TempDir dir;
    std::string path = dir.File("installs.ini");
    // A file that is not there, or whose parent folder is not there, means that no SDK was
    // registered. It must not be reported as a problem, since this is how a new machine looks.
    EXPECT_EQ(FindSdkFolder(path).outcome, SdkLookup::Outcome::kNoneRegistered);
    EXPECT_EQ(FindSdkFolder(dir.File("no/such/installs.ini")).outcome, SdkLookup::Outcome::kNoneRegistered);
    WriteFile(path, Sections({"1.2.9", "1.10.0"}));
    SdkLookup found = FindSdkFolder(path);
    EXPECT_EQ(found.outcome, SdkLookup::Outcome::kFound);
    EXPECT_EQ(found.folder, "/sdk/1.10.0");

    // One byte over the limit. The semicolons would parse as a single comment line, so only the
    // size can be the cause of the refusal.
    WriteFile(path, std::string(kMaxSettingsFileSize + 1, ';'));
    SdkLookup big = FindSdkFolder(path);
    EXPECT_EQ(big.outcome, SdkLookup::Outcome::kProblem);
    EXPECT_NE(big.note.find("larger than 64 KB"), std::string::npos) << big.note;

    // Something exists at the path but cannot be a settings file, so this is a problem and must
    // not pass for a missing file.
    fs::create_directories(dir.File("folder.ini"));
    SdkLookup folder = FindSdkFolder(dir.File("folder.ini"));
    EXPECT_EQ(folder.outcome, SdkLookup::Outcome::kProblem);
    EXPECT_NE(folder.note.find("is not a regular file"), std::string::npos) << folder.note;
}

// ---- The wizard's steps ----

struct Answers {
    Network network;
    Launch launch;
};

// Runs the wizard through both steps.
void RunWizard(Wizard& w, const std::string& sdk, Answers a) {
    WizardStart(w, "Demo", "");
    std::string message;
    // Three calls finish the wizard: this one leaves the project name for step 1, the next turns
    // the step 1 answers into symbols, and the last does the same for step 2.
    ASSERT_TRUE(WizardNext(w, &message));
    // Answers go straight into the step's fields, and WizardNext checks them on leaving the step.
    // The folder must therefore exist, or the next call returns false.
    w.step1.network = a.network;
    w.step1.sdk_folder = sdk;
    ASSERT_TRUE(WizardNext(w, &message)) << message;
    w.step2.launch = a.launch;
    ASSERT_TRUE(WizardNext(w, &message));
    ASSERT_EQ(w.step, kStepDone);
}

TEST(Wizard, StartSetsItsSymbols) {
    Wizard w;
    // A symbol left from an earlier use. The comparison with the whole table below shows that
    // WizardStart clears the old ones and does not just add its own.
    w.symbols["IF_SWS"] = "1";
    WizardStart(w, "Demo", "/found/sdk");
    EXPECT_EQ(w.symbols, (SymbolTable{{"IF_OS", "1"}, {"ROOT", "Demo"}, {"Root", "Demo"}, {"STACK_SIZE", "8192"}}));
    EXPECT_EQ(w.step1.network, Network::kMobitex);  // as the page opens
    EXPECT_EQ(w.step1.sdk_folder, "/found/sdk");
    EXPECT_EQ(w.step2.launch, Launch::kPersist);
    std::string message;
    ASSERT_TRUE(WizardNext(w, &message));
    EXPECT_EQ(w.step, 1);
    // filebase is not in the table after the start; leaving the name step defines it.
    EXPECT_EQ(w.symbols.at("filebase"), "Demo");
}

TEST(Wizard, ChoicesDefineOneSymbolEach) {
    // Step 1 refuses a folder that does not exist, so a real one is needed even though nothing is
    // read from it here.
    TempDir sdk;
    struct Case {
        Answers answers;
        std::vector<std::string> defined, absent;
    } cases[] = {
        {{Network::kDataTac, Launch::kExit}, {"PAGER_DATATAC", "LAUNCH_THREAD"}, {"PAGER_ORO", "LAUNCH_APP"}},
        {{Network::kMobitex, Launch::kPersist}, {"PAGER_ORO", "LAUNCH_APP"}, {"PAGER_DATATAC", "LAUNCH_THREAD"}},
        {{Network::kMobitex, Launch::kExit}, {"PAGER_ORO", "LAUNCH_THREAD"}, {"PAGER_DATATAC", "LAUNCH_APP"}},
        {{Network::kDataTac, Launch::kPersist}, {"PAGER_DATATAC", "LAUNCH_APP"}, {"PAGER_ORO", "LAUNCH_THREAD"}},
    };
    for (const Case& c : cases) {
        Wizard w;
        RunWizard(w, sdk.path, c.answers);
        // at() throws on a missing symbol, so count() is asked first and a missing one shows as a
        // failed comparison.
        for (const std::string& s : c.defined) EXPECT_EQ(w.symbols.count(s) ? w.symbols.at(s) : "", "1") << s;
        // The symbol of the choice not taken must be absent altogether, not set to "0" or to an
        // empty value.
        for (const std::string& s : c.absent) EXPECT_EQ(w.symbols.count(s), 0u) << s;
        EXPECT_EQ(w.symbols.at("IF_OS"), "1");
        EXPECT_EQ(w.symbols.count("IF_SWS"), 0u);
        // The folder is stored as given; the final separator is added only when the project is
        // generated.
        EXPECT_EQ(w.symbols.at("SDK_PATH"), sdk.path);
        // Every branch of every template expands.
        Generation g = GenerateProject(w.symbols);
        EXPECT_TRUE(g.ok) << g.error;
    }
}

TEST(Wizard, GoingBackAndChangingTheNetworkReplacesItsSymbol) {
    TempDir sdk;
    Wizard w;
    RunWizard(w, sdk.path, {Network::kMobitex, Launch::kPersist});
    // The finished state lies after step 2, so the first step back lands on 2, the second on 1,
    // and a third changes nothing.
    WizardBack(w);
    EXPECT_EQ(w.step, 2);
    WizardBack(w);
    EXPECT_EQ(w.step, 1);
    WizardBack(w);
    EXPECT_EQ(w.step, 1);  // not back to the name
    std::string message;
    // Only the network is changed. The SDK folder is not given again, so the next call also
    // depends on step 1 keeping its answer from the first pass.
    w.step1.network = Network::kDataTac;
    ASSERT_TRUE(WizardNext(w, &message));
    w.step2.launch = Launch::kExit;
    ASSERT_TRUE(WizardNext(w, &message));
    // The old symbols have to be erased when the new ones are set. With both defined, an $$IF and
    // $$ELIF chain would take whichever branch stands first, whatever was chosen last.
    EXPECT_EQ(w.symbols.count("PAGER_ORO"), 0u);
    EXPECT_EQ(w.symbols.count("LAUNCH_APP"), 0u);
    EXPECT_EQ(w.symbols.at("PAGER_DATATAC"), "1");
    EXPECT_EQ(w.symbols.at("LAUNCH_THREAD"), "1");
}

TEST(Wizard, Step1IsNotLeftWithoutAUsableFolder) {
    TempDir dir;
    WriteFile(dir.File("plain"), "x");
    struct Case {
        // The folder ends up inside a quoted string in CMakeLists.txt, where a quote, dollar sign,
        // semicolon or backslash has a meaning of its own. The paths with such characters do not
        // exist either, yet the message must be about the character, so that check has to come
        // before the folder is looked up.
        std::string folder;
        const char* message;  // "" for none
    } cases[] = {
        {"", ""},
        {dir.File("missing"), "cannot be used: No such file or directory"},
        {dir.File("plain"), "is not a folder"},
        {"/" + std::string(kMaxSdkFolderLength, 'a'), "longer than 512 characters"},
        {dir.path + "/a\"b", "holds '\"'"},
        {dir.path + "/a$b", "holds '$'"},
        {dir.path + "/a;b", "holds ';'"},
        {dir.path + "/a\\b", "holds '\\'"},
        {dir.path + "/a\nb", "holds a control character"},
    };
    for (const Case& c : cases) {
        Wizard w;
        WizardStart(w, "Demo", "");
        std::string message;
        // Leaves the name step, so that the call under test below is the one that tries to leave
        // step 1.
        WizardNext(w, &message);
        w.step1.sdk_folder = c.folder;
        EXPECT_FALSE(WizardNext(w, &message)) << c.folder;
        EXPECT_EQ(w.step, 1);
        // A refused step defines none of its symbols. The network was a valid choice, but
        // PAGER_ORO must not appear while the folder is bad.
        EXPECT_EQ(w.symbols.count("SDK_PATH"), 0u);
        EXPECT_EQ(w.symbols.count("PAGER_ORO"), 0u);
        // An empty folder is refused without a message: there is nothing wrong to describe, and
        // the caller only has to ask again.
        if (*c.message == '\0') EXPECT_EQ(message, "");
        else EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

TEST(Wizard, ARelativeFolderBecomesAbsolute) {
    TempDir dir;
    fs::create_directories(dir.File("sdk"));
    // The current folder belongs to the whole process, so it is remembered here and put back for
    // the tests that follow.
    fs::path before = fs::current_path();
    fs::current_path(dir.path);
    Wizard w;
    WizardStart(w, "Demo", "");
    std::string message;
    WizardNext(w, &message);
    w.step1.sdk_folder = "sdk/";
    // The result is kept and checked only after the folder is restored, because a failing
    // ASSERT_TRUE returns at once and would skip the restoring.
    bool left = WizardNext(w, &message);
    fs::current_path(before);
    ASSERT_TRUE(left) << message;
    // The temporary path may run through a symbolic link while the current folder is reported with
    // links resolved, so the expected path is resolved too. The final slash stays as it was typed.
    EXPECT_EQ(w.symbols.at("SDK_PATH"), fs::canonical(dir.path).string() + "/sdk/");
}

TEST(Wizard, ProjectNames) {
    // The name is used as a C identifier, so letters, digits and underscores are allowed and a
    // digit may not come first.
    for (const char* good : {"Demo", "_x", "a1", "Pager_2"}) EXPECT_EQ(CheckProjectName(good), "") << good;
    struct Case {
        const char* name;
        const char* message;
    } bad[] = {
        {"", "needs a name"},
        {"a/b", "is a path"},
        {"..", "is a path"},
        {"../Demo", "is a path"},
        {"/tmp/x", "is a path"},
        {"1abc", "begins with a digit"},
        {"my app", "must be a C identifier"},
        {"a-b", "must be a C identifier"},
        {"caf\xC3\xA9", "must be a C identifier"},
        {"x.cpp", "must be a C identifier"},
    };
    // Which message comes matters as well: ".." and "a/b" are called paths, while "x.cpp" has a
    // dot but is no path and is refused as an identifier. Letters outside ASCII are refused too.
    for (const Case& c : bad) EXPECT_NE(CheckProjectName(c.name).find(c.message), std::string::npos) << c.name;
}

// ---- The generated files ----

SymbolTable FinishedSymbols(const std::string& sdk, Network network, Launch launch) {
    Wizard w;
    // If an assertion fails inside RunWizard, control still comes back here. The test is marked as
    // failed and gets the symbols set so far.
    RunWizard(w, sdk, {network, launch});
    return w.symbols;
}

TEST(Project, ConfirmationTextByteForByte) {
    TempDir sdk;
    // Together the two runs take both values of the network and both of the launch choice, so each
    // wording in the text is compared once.
    Expansion mobitex = ConfirmationText(FinishedSymbols(sdk.path, Network::kMobitex, Launch::kPersist));
    ASSERT_TRUE(mobitex.ok) << mobitex.error;
    // The line ends are part of the comparison: every line must end in CR LF.
    EXPECT_EQ(mobitex.text,
              "Pager AppWizard will now create a Pager Application Project\r\n"
              "\"Demo\".\r\n"
              "\r\n"
              "Features:\r\n"
              "    +  It is configured for the Mobitex network\r\n"
              "\r\n"
              "    +  Application will persist upon returning to carrow\r\n");
    Expansion datatac = ConfirmationText(FinishedSymbols(sdk.path, Network::kDataTac, Launch::kExit));
    ASSERT_TRUE(datatac.ok) << datatac.error;
    EXPECT_EQ(datatac.text,
              "Pager AppWizard will now create a Pager Application Project\r\n"
              "\"Demo\".\r\n"
              "\r\n"
              "Features:\r\n"
              "    +  It is configured for the DataTAC network\r\n"
              "\r\n"
              "    +  Application will exit upon returning to carrow\r\n");
}

TEST(Project, ADemoProjectHasItsFiles) {
    TempDir sdk;
    Generation g = GenerateProject(FinishedSymbols(sdk.path, Network::kMobitex, Launch::kPersist));
    ASSERT_TRUE(g.ok) << g.error;
    // Must stop the test on another count, because the checks below use the indexes directly. The
    // order is part of what is checked.
    ASSERT_EQ(g.files.size(), 4u);
    EXPECT_EQ(g.files[0].name, "Demo.cpp");
    EXPECT_EQ(g.files[1].name, "bitmap.bmp");
    EXPECT_EQ(g.files[2].name, "bitmap.def");
    EXPECT_EQ(g.files[3].name, "CMakeLists.txt");
    EXPECT_TRUE(g.files[0].in_project);
    EXPECT_TRUE(g.files[1].in_project);
    // bitmap.def is generated and written like the rest, but in_project is false, which keeps it
    // out of the source list in CMakeLists.txt.
    EXPECT_FALSE(g.files[2].in_project);
    // The copied files are the templates byte for byte.
    EXPECT_EQ(g.files[1].bytes, FindTemplate("BITMAP.BMP")->Text());
    // The template is asked for in capitals here and in lower case in the next test, so the lookup
    // has to ignore case.
    EXPECT_EQ(g.files[2].bytes, FindTemplate("BITMAP.DEF")->Text());
    // bitmap.def stays out of the project's sources.
    EXPECT_NE(g.files[3].bytes.find("add_library(Demo.so MODULE Demo.cpp bitmap.bmp \""), std::string::npos);
    // In the expected text the last source is followed by a blank and a quote, so this is how
    // bitmap.def would look if it had been added at the end of the list.
    EXPECT_EQ(g.files[3].bytes.find("bitmap.def \""), std::string::npos);
    EXPECT_NE(g.files[0].bytes.find("SetTitle(\"Demo Application\")"), std::string::npos);
}

TEST(Project, BitmapDefIsPixconvsTextOfBitmapBmp) {
    const TemplateResource* bmp = FindTemplate("bitmap.bmp");
    const TemplateResource* def = FindTemplate("bitmap.def");
    ASSERT_TRUE(bmp && def);
    // The stored bitmap is converted again in memory and compared with the stored text. Whoever
    // changes one of the two templates has to change the other with it, or this fails.
    pixconv::Conversion c = pixconv::Convert(bmp->data, bmp->size, false);
    ASSERT_EQ(c.status, pixconv::kExitOk) << c.report;
    EXPECT_EQ(def->Text(), c.text);
    // The three lines are 10, 11 and 3 bytes long with their CR LF, 24 in all.
    EXPECT_EQ(def->Text().substr(0, 24), "Width=16\r\nHeight=16\r\n=\r\n");
}

TEST(Project, BuildSettingsUseTheSdkFolderWithOneSeparator) {
    TempDir sdk;
    // The same folder typed with and without its final slash must give the same build file.
    for (const std::string& typed : {sdk.path, sdk.path + "/"}) {
        Generation g = GenerateProject(FinishedSymbols(typed, Network::kDataTac, Launch::kExit));
        ASSERT_TRUE(g.ok) << g.error;
        // CMakeLists.txt is the last file generated, so back() finds it.
        const std::string& cmake = g.files.back().bytes;
        EXPECT_NE(cmake.find("set(ORO_SDK \"" + sdk.path + "/\")\n"), std::string::npos) << typed;
        EXPECT_EQ(cmake.find(sdk.path + "//"), std::string::npos) << typed;
        // Nothing stands between ${ORO_SDK} and "bin", so the paths below are right only if the
        // variable ends in exactly one slash.
        EXPECT_NE(cmake.find("COMMAND \"${ORO_SDK}bin/pixconv\" bitmap.bmp"), std::string::npos);
        EXPECT_NE(cmake.find("COMMENT \"Create bitmap.h from bitmap.bmp\""), std::string::npos);
        EXPECT_NE(cmake.find("\"${ORO_SDK}include\" \"${ORO_SDK}include/internal\""), std::string::npos);
        EXPECT_NE(cmake.find("PATHS \"${ORO_SDK}lib\" \"${ORO_SDK}lib/datatac\""), std::string::npos);
        // The other network's name may not appear anywhere in the file, which also holds the path
        // of the SDK folder.
        EXPECT_EQ(cmake.find("mobitex"), std::string::npos);
    }
    Generation mobitex = GenerateProject(FinishedSymbols(sdk.path, Network::kMobitex, Launch::kPersist));
    ASSERT_TRUE(mobitex.ok);
    EXPECT_NE(mobitex.files.back().bytes.find("PATHS \"${ORO_SDK}lib\" \"${ORO_SDK}lib/mobitex\""), std::string::npos);
    EXPECT_NE(SdkFolderWithSeparator("/").find("/"), std::string::npos);
    // The root folder is its own separator and must not become "//".
    EXPECT_EQ(SdkFolderWithSeparator("/"), "/");
}

TEST(Project, FileListLines) {
    // Each line is a source, a tab and a destination. A leading "=" marks a file to be copied
    // without expansion and "-" one that stays out of the project's sources; both may be given in
    // either order. The text also has a CR LF line end, an empty line to skip and a last line
    // without a line end.
    FileList ok = ParseFileList("a.cpp\tDemo.cpp\r\n=b\tb.bmp\n-=c\tc.def\n=-d\td.txt\n\n-e\te.txt");
    ASSERT_TRUE(ok.ok) << ok.error;
    // Guards the loop below, which reads five entries by index.
    ASSERT_EQ(ok.files.size(), 5u);
    struct Expected {
        const char* source;
        const char* destination;
        bool verbatim, in_project;
    } expected[] = {{"a.cpp", "Demo.cpp", false, true},
                    {"b", "b.bmp", true, true},
                    {"c", "c.def", true, false},
                    {"d", "d.txt", true, false},
                    {"e", "e.txt", false, false}};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(ok.files[i].source, expected[i].source);
        EXPECT_EQ(ok.files[i].destination, expected[i].destination);
        EXPECT_EQ(ok.files[i].verbatim, expected[i].verbatim) << i;
        EXPECT_EQ(ok.files[i].in_project, expected[i].in_project) << i;
    }
    // A destination must be a plain file name, so "../x", "sub/x", ".." and an empty one are
    // refused and no file can land outside the project folder. The same destination twice is
    // refused because the second file would replace the first.
    struct Bad {
        const char* text;
        const char* error;
    } bad[] = {
        {"a.cpp Demo.cpp\n", "line 1: no tab"},     {"a\t../x\n", "line 1: \"../x\" is not a plain file name"},
        {"a\tsub/x\n", "is not a plain file name"}, {"a\t..\n", "is not a plain file name"},
        {"a\t\n", "is not a plain file name"},      {"\tx\n", "line 1: no source"},
        {"a\tx\nb\tx\n", "line 2: a second x"},
    };
    for (const Bad& b : bad) {
        FileList f = ParseFileList(b.text);
        EXPECT_FALSE(f.ok) << b.text;
        EXPECT_NE(f.error.find(b.error), std::string::npos) << f.error;
    }
}

// ---- Writing the project folder ----

std::vector<GeneratedFile> SomeFiles() {
    // Two of the three are not project sources. WriteProject has to write them all the same, as
    // the listing in the first test shows.
    return {{"Demo.cpp", "int x;\n", true}, {"bitmap.def", "def\n", false}, {"CMakeLists.txt", "cmake\n", false}};
}

// Nothing but the names given (no temporary folder left behind).
void ExpectEntries(const std::string& dir, std::vector<std::string> names) {
    std::vector<std::string> seen;
    // The iterator leaves out only "." and "..", so a temporary folder with a hidden name would be
    // seen as well.
    for (const auto& e : fs::directory_iterator(dir)) seen.push_back(e.path().filename().string());
    std::sort(seen.begin(), seen.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(seen, names) << dir;
}

TEST(WriteProject, MakesANewFolder) {
    TempDir dir;
    std::string error;
    ASSERT_EQ(WriteProject(dir.File("Demo"), SomeFiles(), false, &error), WriteStatus::kWritten) << error;
    // Looks at the parent, where a temporary folder would be left if it were not renamed or
    // removed.
    ExpectEntries(dir.path, {"Demo"});
    ExpectEntries(dir.File("Demo"), {"Demo.cpp", "bitmap.def", "CMakeLists.txt"});
    EXPECT_EQ(ReadFile(dir.File("Demo/Demo.cpp")), "int x;\n");
    struct stat st {};
    ASSERT_EQ(stat(dir.File("Demo").c_str(), &st), 0);
    // umask can be read only by setting it, so it is set to 0 and put back at once.
    mode_t mask = umask(0);
    umask(mask);
    // The folder gets the permissions of an ordinary new one: with a mask of 022 that is 0755. A
    // folder first made with mkdtemp would have 0700 and needs its mode changed to pass.
    EXPECT_EQ(st.st_mode & 0777, 0777 & ~mask);
}

TEST(WriteProject, NeverOverwritesWithoutForce) {
    TempDir dir;
    fs::create_directories(dir.File("Demo"));
    WriteFile(dir.File("Demo/Demo.cpp"), "mine");
    std::string error;
    // An existing folder has a status of its own, apart from kFailed, so that the caller can
    // suggest --force.
    EXPECT_EQ(WriteProject(dir.File("Demo"), SomeFiles(), false, &error), WriteStatus::kExists);
    EXPECT_NE(error.find("already exists"), std::string::npos) << error;
    ExpectEntries(dir.File("Demo"), {"Demo.cpp"});
    EXPECT_EQ(ReadFile(dir.File("Demo/Demo.cpp")), "mine");

    // With force the project's files replace theirs; the others stay.
    WriteFile(dir.File("Demo/notes.txt"), "keep");
    ASSERT_EQ(WriteProject(dir.File("Demo"), SomeFiles(), true, &error), WriteStatus::kWritten) << error;
    ExpectEntries(dir.File("Demo"), {"Demo.cpp", "bitmap.def", "CMakeLists.txt", "notes.txt"});
    EXPECT_EQ(ReadFile(dir.File("Demo/Demo.cpp")), "int x;\n");
    EXPECT_EQ(ReadFile(dir.File("Demo/notes.txt")), "keep");
}

TEST(WriteProject, RefusesWhatCannotBeAProjectFolder) {
    TempDir dir;
    WriteFile(dir.File("File"), "x");
    // The link's target does not exist, so a check that follows links would take the name as free.
    // The link itself has to be looked at.
    fs::create_symlink(dir.File("nowhere"), dir.File("Dangling"));
    // A folder stands where the project's Demo.cpp has to go, which force cannot replace.
    fs::create_directories(dir.File("Busy/Demo.cpp"));
    struct Case {
        std::string folder;
        bool force;
        const char* error;
    } cases[] = {
        {dir.File("File"), true, "exists and is not a folder"},
        {dir.File("Dangling"), true, "exists and is not a folder"},
        {dir.File("missing/Demo"), false, "does not exist"},
        {dir.File("Busy"), true, "Busy/Demo.cpp is a folder"},
    };
    for (const Case& c : cases) {
        std::string error;
        // Force makes no difference here: these are failures and not kExists, since repeating the
        // call with force would not help.
        EXPECT_EQ(WriteProject(c.folder, SomeFiles(), c.force, &error), WriteStatus::kFailed) << c.folder;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    // "missing" has not been made as a parent folder, and "nowhere" has not been made through the
    // link.
    ExpectEntries(dir.path, {"File", "Dangling", "Busy"});
    // bitmap.def and CMakeLists.txt could have been written, but are not there: the clash is found
    // before any file is put in place.
    ExpectEntries(dir.File("Busy"), {"Demo.cpp"});
}

TEST(WriteProject, AFailedWriteLeavesNoHalfProject) {
    TempDir dir;
    std::vector<GeneratedFile> files = SomeFiles();
    // The file that cannot be written comes last, so the three small ones have already been
    // written when the failure happens and have to be cleaned up.
    files.push_back({"big.bin", std::string(64 * 1024, 'x'), false});
    // Files may not grow past 4 KB: the last file cannot be written.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // A copy of the old limits with only the soft one lowered. The hard limit stays, so the
    // process is allowed to raise the soft one again afterwards.
    struct rlimit small = old;
    small.rlim_cur = 4096;
    // Going over the limit raises SIGXFSZ, which ends the process by default. When it is ignored
    // the write fails with an error, which is what WriteProject has to handle. This must come
    // before the limit is lowered.
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    // Results are only collected while the limit is in force and are checked after it is lifted,
    // since the test program's own output may go to a file that is under the same limit.
    WriteStatus status = WriteProject(dir.File("Demo"), files, false, &error);
    fs::create_directories(dir.File("Old"));
    WriteFile(dir.File("Old/Demo.cpp"), "old");
    std::string forced_error;
    WriteStatus forced = WriteProject(dir.File("Old"), files, true, &forced_error);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, old_handler);

    EXPECT_EQ(status, WriteStatus::kFailed);
    EXPECT_NE(error.find("Cannot write"), std::string::npos) << error;
    EXPECT_EQ(forced, WriteStatus::kFailed);
    // Neither Demo nor a temporary folder remains; Old is the folder this test made itself.
    ExpectEntries(dir.path, {"Old"});
    ExpectEntries(dir.File("Old"), {"Demo.cpp"});
    // Demo.cpp is first in the list and small enough to be written, yet the old text is still
    // there. With force, therefore, no existing file may be replaced until all the new ones have
    // been written somewhere else.
    EXPECT_EQ(ReadFile(dir.File("Old/Demo.cpp")), "old");
}

}  // namespace
