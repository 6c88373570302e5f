// The scaffold program as a developer meets it: answers as options, answers
// typed on the terminal, bad answers and settings files, an existing folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "scaffold_util.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace scaffold_test;

// Scripts and these tests tell the outcomes apart by number: 1 for a refused option or value, 2
// when the questions end without a yes, 3 when the project folder is already there and --force was
// not given.
constexpr int kExitMade = 0, kExitUsage = 1, kExitCancelled = 2, kExitExists = 3;

// A directory iterator gives no fixed order, so the names are sorted to compare with a list. The
// order is by byte, capitals first: "CMakeLists.txt" and "Demo.cpp" come before "bitmap.bmp". The
// iterator throws if the folder does not exist.
std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A work folder with an SDK folder and an empty settings folder in it.
struct Workspace {
    // Must stay the first member: members are initialised in the order they are declared, and the
    // three paths below call dir.File.
    TempDir dir;
    std::string work = dir.File("work");
    std::string sdk = dir.File("sdk");
    std::string config = dir.File("config");
    Workspace() {
        fs::create_directories(work);
        fs::create_directories(sdk);
        fs::create_directories(config);
    }
    // Makes the oro-sdk folder only when called, so a Workspace without this call is the case of a
    // user who has no settings file at all.
    void Register(const std::string& ini) {
        fs::create_directories(config + "/oro-sdk");
        WriteWholeFile(config + "/oro-sdk/installs.ini", ini);
    }
    // The input stands for what is typed, one line per answer. With the default empty input the
    // first question meets the end of input, so a run that asks something unexpectedly ends as
    // cancelled and does not wait.
    RunResult Run(const std::vector<std::string>& args, const std::string& input = "") {
        return RunScaffold(args, input, work, config);
    }
};

TEST(ScaffoldProgram, AllAnswersAsOptionsAskNothing) {
    Workspace w;
    // Covers both spellings of an option, --network=datatac and --sdk followed by its value, and a
    // launch value in another case than the documented "exit".
    RunResult r = w.Run({"--network=datatac", "--sdk", w.sdk, "--launch", "Exit", "Demo"});
    ASSERT_EQ(r.status, kExitMade) << r.err;
    EXPECT_EQ(r.err, "");
    // With every answer given, neither a step heading nor the final question may appear, though
    // the summary below is still printed.
    EXPECT_EQ(r.out.find("Step 1"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("[Y/n]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("    +  It is configured for the DataTAC network\r\n\r\n"
                         "    +  Application will exit upon returning to carrow\r\n"),
              std::string::npos)
        << r.out;
    // Comparing the whole listing also shows that nothing else, such as a temporary folder, is
    // left beside the project.
    EXPECT_EQ(Entries(w.work), std::vector<std::string>{"Demo"});
    EXPECT_EQ(Entries(w.work + "/Demo"),
              (std::vector<std::string>{"CMakeLists.txt", "Demo.cpp", "bitmap.bmp", "bitmap.def"}));
    // This line names the files in the order they are generated, not in the sorted order of
    // Entries.
    EXPECT_NE(r.out.find("Made ./Demo: Demo.cpp bitmap.bmp bitmap.def CMakeLists.txt"), std::string::npos) << r.out;

    // --location puts the project elsewhere.
    RunResult there =
        w.Run({"--network", "mobitex", "--sdk", w.sdk, "--launch", "persist", "--location", w.sdk, "Other"});
    ASSERT_EQ(there.status, kExitMade) << there.err;
    EXPECT_TRUE(fs::exists(w.sdk + "/Other/Other.cpp"));
}

TEST(ScaffoldProgram, BadOptionsAndAnswersMakeNothing) {
    Workspace w;
    // A regular file, for the case where --sdk names something that exists but is not a folder.
    WriteWholeFile(w.dir.File("plain"), "x");
    // Good answers for the cases that test something else, so that the fault in the case is the
    // one reported.
    const std::vector<std::string> rest = {"--network", "mobitex", "--launch", "persist"};
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"--network", "gsm", "Demo"}, kExitUsage, "--network takes mobitex or datatac, not \"gsm\""},
        {{"--launch", "stay", "Demo"}, kExitUsage, "--launch takes persist or exit, not \"stay\""},
        {{"--bogus", "Demo"}, kExitUsage, "unknown option --bogus"},
        {{"-x", "Demo"}, kExitUsage, "unknown option -x"},
        {{"Demo", "--sdk"}, kExitUsage, "--sdk needs a value"},
        {{"../evil", "--sdk", w.sdk}, kExitUsage, "is a path"},
        {{"1st", "--sdk", w.sdk}, kExitUsage, "begins with a digit"},
        {{"my app", "--sdk", w.sdk}, kExitUsage, "must be a C identifier"},
        {{"A", "B"}, kExitUsage, "one project name only"},
        {{"Demo", "--sdk", ""}, kExitUsage, "--sdk needs a folder"},
        {{"Demo", "--sdk", w.dir.File("missing")}, kExitUsage, "cannot be used: No such file or directory"},
        {{"Demo", "--sdk", w.dir.File("plain")}, kExitUsage, "is not a folder"},
        {{"Demo", "--sdk", w.sdk + "/$x"}, kExitUsage, "holds '$'"},
        {{"Demo", "--sdk", w.sdk, "--location", w.dir.File("missing")}, kExitUsage, "does not exist"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // The cases that give a bad --network or --launch themselves get nothing added. The others
        // get the good answers in front, not at the end: {"Demo", "--sdk"} must keep --sdk as its
        // last word, or it would take "--network" as its value.
        if (std::find(args.begin(), args.end(), "--network") == args.end() &&
            std::find(args.begin(), args.end(), "--launch") == args.end())
            args.insert(args.begin(), rest.begin(), rest.end());
        RunResult r = w.Run(args);
        EXPECT_EQ(r.status, c.status) << c.message << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The cases share one work folder, so it has to be empty after each of them for the next
        // check to mean anything.
        EXPECT_TRUE(Entries(w.work).empty()) << c.message;
    }
}

TEST(ScaffoldProgram, AnExistingFolderNeedsForce) {
    Workspace w;
    fs::create_directories(w.work + "/Demo");
    // The two files play different parts: Demo.cpp has the name of a file the project generates,
    // notes.txt does not. Force may replace the first and must leave the second.
    WriteWholeFile(w.work + "/Demo/Demo.cpp", "mine");
    WriteWholeFile(w.work + "/Demo/notes.txt", "keep");
    std::vector<std::string> args = {"--network", "mobitex", "--sdk", w.sdk, "--launch", "persist", "Demo"};
    RunResult refused = w.Run(args);
    EXPECT_EQ(refused.status, kExitExists);
    EXPECT_NE(refused.err.find("./Demo already exists (--force writes the project's files into it)"), std::string::npos)
        << refused.err;
    // A refusal comes before any writing: bitmap.bmp and the other new files are not added either.
    EXPECT_EQ(Entries(w.work + "/Demo"), (std::vector<std::string>{"Demo.cpp", "notes.txt"}));
    EXPECT_EQ(ReadWholeFile(w.work + "/Demo/Demo.cpp"), "mine");

    args.push_back("--force");
    // The same arguments with --force at the end, after the project name, so options are also read
    // there.
    RunResult forced = w.Run(args);
    ASSERT_EQ(forced.status, kExitMade) << forced.err;
    EXPECT_EQ(Entries(w.work + "/Demo"),
              (std::vector<std::string>{"CMakeLists.txt", "Demo.cpp", "bitmap.bmp", "bitmap.def", "notes.txt"}));
    // Only the change is checked here, not the generated text.
    EXPECT_NE(ReadWholeFile(w.work + "/Demo/Demo.cpp"), "mine");
    EXPECT_EQ(ReadWholeFile(w.work + "/Demo/notes.txt"), "keep");
}

TEST(ScaffoldProgram, EndedOrDeclinedAnswersMakeNothing) {
    Workspace w;
    struct Case {
        std::vector<std::string> args;
        std::string input;
    } cases[] = {
        {{"--network", "mobitex", "--sdk", w.sdk, "Demo"}, ""},                    // no launch answer
        {{"--network", "mobitex", "--launch", "exit", "Demo"}, "\n\n"},            // no usable folder
        {{"--network", "mobitex", "--sdk", w.sdk, "--launch", "exit"}, "../x\n"},  // no good name
        {{"--network", "mobitex", "--sdk", w.sdk, "Demo"}, "1\nno\n"},             // declined
    };
    // In the second case no SDK is registered, so an empty line offers no folder to keep, and the
    // input runs out while the folder is still being asked for. In the last, "1" answers the
    // launch question and "no" the confirmation.
    for (const Case& c : cases) {
        RunResult r = w.Run(c.args, c.input);
        // A bad typed answer is asked again, unlike a bad option, so "../x" ends with status 2
        // when the input runs out and not with status 1.
        EXPECT_EQ(r.status, kExitCancelled) << c.input << "\n" << r.err;
        EXPECT_NE(r.err.find("scaffold: cancelled; no project was made"), std::string::npos) << r.err;
        EXPECT_TRUE(Entries(w.work).empty());
    }
}

TEST(ScaffoldProgram, TerminalSession) {
    Workspace w;
    std::string other = w.dir.File("other-sdk");
    fs::create_directories(other);
    // The higher version is listed second and points to w.sdk. Versions compare as numbers, 10
    // above 2, while as text "1.2.9" would win and the prompt would offer the other folder.
    w.Register("[1.2.9]\nInstallDir=" + other + "\n[1.10.0]\nInstallDir=" + w.sdk + "\n");
    std::string missing = w.dir.File("missing");
    // Each line answers one prompt in the list below, so adding or removing a question in the
    // wizard shifts every later answer.
    std::string input =
        "my/app\nDemo\n"                     // a path is refused, then a name
        "x\n2\n\n"                           // a wrong answer, DataTAC, the registered folder
        "b\n";                               // back to step 1
    input += "\n";                           // keep DataTAC
    // The refused folder becomes the suggestion of the next prompt, which is why the list below
    // expects "SDK folder [" with the missing path.
    input += missing + "\n" + w.sdk + "\n";  // a missing folder, then a good one
    input += "2\ny\n";                       // Exit, and yes
    RunResult r = w.Run({}, input);
    ASSERT_EQ(r.status, kExitMade) << r.out << r.err;
    // The questions in order.
    const std::vector<std::string> prompts = {
        "Project name: ",
        "Project name: ",
        "Step 1 of 2",
        "Which network is this application for?",
        "Network [1]: ",
        "Network [1]: ",
        "Enter the path where the pager SDK is installed",
        "SDK folder [" + w.sdk + "]: ",
        "Step 2 of 2",
        "How should the application behave upon returning to carrow",
        "Behaviour [1] (b goes back to step 1): ",
        "Step 1 of 2",
        "Network [2]: ",
        "SDK folder [" + w.sdk + "]: ",
        "SDK folder [" + missing + "]: ",
        "Step 2 of 2",
        "Behaviour [1]",
        "Pager AppWizard will now create a Pager Application Project\r\n\"Demo\".\r\n",
        "    +  It is configured for the DataTAC network\r\n",
        "    +  Application will exit upon returning to carrow\r\n",
        "Create the project? [Y/n]: ",
        "Made ./Demo:"};
    // Each search starts where the last match ended. That makes the order count and lets a
    // repeated prompt such as "Project name: " demand a second appearance.
    std::size_t at = 0;
    for (const std::string& p : prompts) {
        std::size_t found = r.out.find(p, at);
        // Must stop the test: without a match there is no position to go on from.
        ASSERT_NE(found, std::string::npos) << "\"" << p << "\" after " << at << " in\n" << r.out;
        at = found + p.size();
    }
    // Refusals go to standard error, so they are looked for apart from the prompts and their place
    // between them is not checked.
    EXPECT_NE(r.err.find("is a path"), std::string::npos);
    EXPECT_NE(r.err.find("Answer 1 (Mobitex) or 2 (DataTAC)."), std::string::npos);
    EXPECT_NE(r.err.find("The SDK folder " + missing + " cannot be used"), std::string::npos) << r.err;
    std::string cmake = ReadWholeFile(w.work + "/Demo/CMakeLists.txt");
    // The folder was typed without a final slash; the build file adds one.
    EXPECT_NE(cmake.find("set(ORO_SDK \"" + w.sdk + "/\")"), std::string::npos);
    // The DataTAC answer given before going back must still hold after the empty line that kept
    // it.
    EXPECT_NE(cmake.find("lib/datatac"), std::string::npos);
    EXPECT_NE(ReadWholeFile(w.work + "/Demo/Demo.cpp").find("static void PagerFunc()"), std::string::npos);
}

TEST(ScaffoldProgram, SettingsFileProblemsAreTold) {
    struct Case {
        const char* what;
        const char* ini;  // null: no file
        std::string out;  // told on standard output, before the question
        std::string err;  // warned on standard error
    } cases[] = {
        {"missing", nullptr, "(No SDK is registered (there is no CONFIG/oro-sdk/installs.ini).)\n", ""},
        {"empty", "", "(No SDK version is registered in CONFIG/oro-sdk/installs.ini.)\n", ""},
        {"malformed", "[1.0\nInstallDir=/x\n", "",
         "scaffold: warning: CONFIG/oro-sdk/installs.ini is malformed (line 1: a section name without its closing "
         "']'); no SDK folder is taken from it\n"},
        {"no folder", "[1.0]\nPath=/x\n", "",
         "scaffold: warning: [1.0] in CONFIG/oro-sdk/installs.ini has no InstallDir\n"},
    };
    for (const Case& c : cases) {
        // A new workspace for each case, so the settings file of one case is not there for the
        // next.
        Workspace w;
        // Null leaves the file out while "" writes an empty one; the program words the two
        // differently.
        if (c.ini) w.Register(c.ini);
        // The settings folder has a new path on each run, so the table writes CONFIG in its place.
        // Only the first CONFIG in a string is replaced, and no string in the table has more than
        // one.
        auto fill = [&](std::string s) {
            std::size_t at = s.find("CONFIG");
            if (at != std::string::npos) s.replace(at, 6, w.config);
            return s;
        };
        // An empty answer keeps the wizard on step 1; the folder typed then is taken.
        RunResult r = w.Run({"--network", "mobitex", "--launch", "persist", "Demo"}, "\n" + w.sdk + "\ny\n");
        ASSERT_EQ(r.status, kExitMade) << c.what << "\n" << r.err;
        // The whole of standard error is compared, so the empty answer must not bring a message of
        // its own.
        EXPECT_EQ(r.err, fill(c.err)) << c.what;
        // There is no suggestion in brackets, since none of these files yields a folder to offer.
        std::string asked = "Enter the path where the pager SDK is installed\nSDK folder: ";
        std::size_t first = r.out.find(fill(c.out) + asked);
        EXPECT_NE(first, std::string::npos) << c.what << "\n" << r.out;
        EXPECT_NE(r.out.find(asked, first + asked.size()), std::string::npos) << c.what << ": asked once only";
    }
}

}  // namespace
