// scaffold: starts a new device application project.
//
// The wizard's two steps are questions on the terminal; every answer can be
// given as an option instead, and a step whose answers are all given is not
// asked. The project is NAME.cpp, bitmap.bmp, bitmap.def and CMakeLists.txt
// in the folder NAME.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "exit_status.h"
#include "project.h"
#include "sdk_settings.h"
#include "wizard.h"

namespace {

using namespace scaffold;

// Run drives the whole program. ParseOptions fills Options, the name is settled and the target
// folder checked, and then the loop walks a Wizard through its two steps, asking only for what no
// option gave. The wizard's symbols then feed the confirmation text and GenerateProject, and
// WriteProject puts the resulting files on disk last of all. Helpers that may end the program
// return an exit status, or -1 to go on. End of input at a prompt counts as cancelling, and
// nothing has been written by then.
constexpr char kUsage[] =
    "Usage: scaffold [options] [NAME]\n"
    "\n"
    "Makes the device application project NAME: NAME.cpp, bitmap.bmp, bitmap.def\n"
    "and CMakeLists.txt in the folder NAME. What no option gives is asked.\n"
    "\n"
    "  --network mobitex|datatac  the network the application is for\n"
    "  --sdk FOLDER               the folder the SDK is installed in\n"
    "  --launch persist|exit      what the application does upon returning to carrow\n"
    "  --location FOLDER          where the project folder is made (the current folder)\n"
    "  --force                    write into an existing project folder, replacing\n"
    "                             its files of the same names\n"
    "  --help                     this text\n"
    "\n"
    "The SDK folder offered is the one of the highest version in\n"
    "$XDG_CONFIG_HOME/oro-sdk/installs.ini (~/.config/oro-sdk/installs.ini).\n";

// What the command line gave. An empty optional means the option was absent, which is what makes
// Run ask for that answer; location has a default and is not asked for.
struct Options {
    std::optional<std::string> name;
    std::optional<Network> network;
    std::optional<std::string> sdk;
    std::optional<Launch> launch;
    std::string location = ".";
    bool force = false;
    bool help = false;
};

// Changes A to Z only and leaves other bytes alone, so the result does not depend on the locale.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Strips blanks, tabs and carriage returns at both ends, so " datatac\r" becomes "datatac". A
// string of nothing else gives an empty one, which the prompts take as keeping the offered value.
std::string Trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    std::size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Serves both the prompt and --network, so the option also takes the short forms: --network=2 and
// --network D both mean DataTAC. Anything else, the empty string included, gives nullopt, and the
// caller decides whether to ask again or to stop.
std::optional<Network> NetworkAnswer(const std::string& answer) {
    std::string a = Lower(answer);
    if (a == "1" || a == "m" || a == "mobitex") return Network::kMobitex;
    if (a == "2" || a == "d" || a == "datatac") return Network::kDataTac;
    return std::nullopt;
}

// The counterpart of NetworkAnswer for --launch and the step 2 prompt. "b" and "back" must stay
// out of these words, because the prompt uses them to go back.
std::optional<Launch> LaunchAnswer(const std::string& answer) {
    std::string a = Lower(answer);
    if (a == "1" || a == "p" || a == "persist") return Launch::kPersist;
    if (a == "2" || a == "e" || a == "exit") return Launch::kExit;
    return std::nullopt;
}

int UsageError(const std::string& what) {
    std::fprintf(stderr, "scaffold: %s\n(scaffold --help shows the options)\n", what.c_str());
    return kExitUsage;
}

// Reads the options; returns an exit status, or -1 to go on.
int ParseOptions(int argc, char** argv, Options& o) {
    // A repeated option overrides the earlier one, while a second project name is an error. Help
    // is only noted here, so a wrong option anywhere on the line still ends in a usage error.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            o.help = true;
            continue;
        }
        if (arg == "--force") {
            o.force = true;
            continue;
        }
        // The two options without a value were matched whole above, so --force=1 arrives here and
        // is refused as an unknown option. A bare "--" is too short for this branch and is refused
        // further down.
        if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            std::string key = arg, value;
            bool has_value = false;
            // Splits at the first equals sign only, so --sdk=/opt/a=b gives the value "/opt/a=b".
            std::size_t equals = arg.find('=');
            if (equals != std::string::npos) {
                key = arg.substr(0, equals);
                value = arg.substr(equals + 1);
                has_value = true;
            }
            if (key != "--network" && key != "--sdk" && key != "--launch" && key != "--location")
                return UsageError("unknown option " + key);
            if (!has_value) {
                if (i + 1 >= argc) return UsageError(key + " needs a value");
                // Takes the next argument whatever it looks like, and moves i so that the loop
                // does not read it again as an option or name.
                value = argv[++i];
            }
            if (key == "--network") {
                o.network = NetworkAnswer(value);
                if (!o.network) return UsageError("--network takes mobitex or datatac, not \"" + value + "\"");
            } else if (key == "--launch") {
                o.launch = LaunchAnswer(value);
                if (!o.launch) return UsageError("--launch takes persist or exit, not \"" + value + "\"");
            } else if (key == "--sdk") {
                // An empty folder is let through here; it is left to the step 1 check in Run.
                o.sdk = value;
            } else {
                if (value.empty()) return UsageError("--location needs a folder");
                o.location = value;
            }
            continue;
        }
        // A lone "-" is one character long and so passes as a project name, to be judged by
        // CheckProjectName.
        if (arg.size() > 1 && arg[0] == '-') return UsageError("unknown option " + arg);
        if (o.name) return UsageError("one project name only (\"" + *o.name + "\" and \"" + arg + "\")");
        o.name = arg;
    }
    return -1;
}

// One answer from standard input; nullopt when the input has ended.
std::optional<std::string> Ask(const std::string& prompt) {
    std::fputs(prompt.c_str(), stdout);
    // The prompt has no line end, so without the flush it could stay in the buffer while the
    // program waits.
    std::fflush(stdout);
    std::string line;
    // A last line without a line end still counts as an answer; reading fails only when nothing is
    // left.
    if (!std::getline(std::cin, line)) {
        std::fputs("\n", stdout);
        return std::nullopt;
    }
    return Trim(line);
}

// Joins location and name with exactly one slash: "work//" and "app" give "work/app". The root
// folder keeps its only slash and is handled apart, giving "/app" rather than "//app".
std::string ProjectFolder(const Options& o, const std::string& name) {
    std::string location = o.location;
    while (location.size() > 1 && location.back() == '/') location.pop_back();
    return location == "/" ? "/" + name : location + "/" + name;
}

// Refuses at once what would fail at the end, before any question is asked.
int CheckWhereToWrite(const Options& o, const std::string& folder) {
    struct stat st {};
    if (stat(o.location.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return UsageError("the folder " + o.location + " does not exist");
    // With --force, whatever has this name passes here, even a plain file; WriteProject later
    // refuses anything that is not a folder.
    if (stat(folder.c_str(), &st) == 0 && !o.force) {
        std::fprintf(stderr, "scaffold: %s already exists (--force writes the project's files into it)\n",
                     folder.c_str());
        return kExitExists;
    }
    return -1;
}

int Cancelled() {
    std::fputs("scaffold: cancelled; no project was made\n", stderr);
    return kExitCancelled;
}

int Run(int argc, char** argv) {
    Options o;
    int status = ParseOptions(argc, argv, o);
    if (status >= 0) return status;
    if (o.help) {
        std::fputs(kUsage, stdout);
        return kExitMade;
    }

    bool asked = false;
    std::string name;
    if (o.name) {
        name = *o.name;
        // A bad name from the command line ends the program, while a typed one is asked for again
        // below.
        std::string why = CheckProjectName(name);
        if (!why.empty()) return UsageError(why);
    } else {
        for (;;) {
            asked = true;
            std::optional<std::string> answer = Ask("Project name: ");
            if (!answer) return Cancelled();
            name = *answer;
            std::string why = CheckProjectName(name);
            if (why.empty()) break;
            std::fprintf(stderr, "%s\n", why.c_str());
        }
    }
    std::string folder = ProjectFolder(o, name);
    // The folder depends on the name, so this is the earliest point at which it can be checked.
    status = CheckWhereToWrite(o, folder);
    if (status >= 0) return status;

    SdkLookup lookup = FindSdkFolder(SettingsFilePath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")));
    // A problem with the settings file is only a warning: the folder can still come from --sdk or
    // be typed in.
    if (lookup.outcome == SdkLookup::Outcome::kProblem)
        std::fprintf(stderr, "scaffold: warning: %s\n", lookup.note.c_str());

    Wizard wizard;
    WizardStart(wizard, name, lookup.folder);
    std::string message;
    // The loop below treats every step other than 1 and done as step 2, so the wizard has to be at
    // step 1 before it starts.
    WizardNext(wizard, &message);

    // These start from the missing options but change later: a refused SDK folder turns the
    // network question off, and going back turns both step 1 questions on.
    bool ask_network = !o.network, ask_sdk = !o.sdk, ask_launch = !o.launch;
    // Options go into the same fields that the prompts offer in brackets and write to, so both
    // ways of answering meet the same WizardNext check.
    if (o.network) wizard.step1.network = *o.network;
    if (o.sdk) wizard.step1.sdk_folder = *o.sdk;
    if (o.launch) wizard.step2.launch = *o.launch;
    bool told_no_sdk = false;

    while (wizard.step != kStepDone) {
        if (wizard.step == 1) {
            if (ask_network || ask_sdk) {
                asked = true;
                std::printf("\nStep 1 of %d\n", kStepCount);
            }
            if (ask_network) {
                std::fputs("Which network is this application for?\n  1  Mobitex\n  2  DataTAC\n", stdout);
                for (;;) {
                    int current = wizard.step1.network == Network::kDataTac ? 2 : 1;
                    std::optional<std::string> answer = Ask("Network [" + std::to_string(current) + "]: ");
                    if (!answer) return Cancelled();
                    // An empty answer keeps the value shown in brackets.
                    if (answer->empty()) break;
                    std::optional<Network> n = NetworkAnswer(*answer);
                    if (n) {
                        wizard.step1.network = *n;
                        break;
                    }
                    std::fputs("Answer 1 (Mobitex) or 2 (DataTAC).\n", stderr);
                }
            }
            if (ask_sdk) {
                // The prompt can come up several times, after a refused folder or on going back,
                // but the note is printed once.
                if (lookup.outcome == SdkLookup::Outcome::kNoneRegistered && !told_no_sdk) {
                    std::printf("(%s.)\n", lookup.note.c_str());
                    told_no_sdk = true;
                }
                std::fputs("Enter the path where the pager SDK is installed\n", stdout);
                std::string current = wizard.step1.sdk_folder;
                std::optional<std::string> answer =
                    Ask(current.empty() ? "SDK folder: " : "SDK folder [" + current + "]: ");
                if (!answer) return Cancelled();
                if (!answer->empty()) wizard.step1.sdk_folder = *answer;
            }
            // Runs even when nothing was asked, so a folder given with --sdk is checked here as
            // well.
            if (!WizardNext(wizard, &message)) {
                // With the question turned off, going round again would meet the same bad value
                // for ever, so the program stops with a usage error.
                if (!ask_sdk) return UsageError(message.empty() ? "--sdk needs a folder" : message);
                if (!message.empty()) std::fprintf(stderr, "%s\n", message.c_str());
                ask_network = false;  // the page stays as it is; the folder is asked again
            }
            continue;
        }
        // Step 2.
        if (ask_launch) {
            asked = true;
            std::printf(
                "\nStep 2 of %d\nHow should the application behave upon returning to carrow\n"
                "  1  Persist\n  2  Exit (dynamically loaded/unloaded)\n",
                kStepCount);
            // Leaving the inner loop has two meanings, an answer or a wish to go back; this flag
            // tells them apart once outside it.
            bool back = false;
            for (;;) {
                int current = wizard.step2.launch == Launch::kExit ? 2 : 1;
                std::optional<std::string> answer =
                    Ask("Behaviour [" + std::to_string(current) + "] (b goes back to step 1): ");
                if (!answer) return Cancelled();
                if (answer->empty()) break;
                if (Lower(*answer) == "b" || Lower(*answer) == "back") {
                    back = true;
                    break;
                }
                std::optional<Launch> l = LaunchAnswer(*answer);
                if (l) {
                    wizard.step2.launch = *l;
                    break;
                }
                std::fputs("Answer 1 (Persist), 2 (Exit) or b (back).\n", stderr);
            }
            if (back) {
                WizardBack(wizard);
                // Step 1 is now asked in full, even where an option gave the answer; otherwise the
                // loop would pass straight through it and return to step 2.
                ask_network = ask_sdk = true;
                continue;
            }
        }
        WizardNext(wizard, &message);
    }

    Expansion confirm = ConfirmationText(wizard.symbols);
    if (!confirm.ok) {
        std::fprintf(stderr, "scaffold: the confirmation template is faulty: %s\n", confirm.error.c_str());
        return kExitFailed;
    }
    std::fputs("\n", stdout);
    // Written by length rather than as a C string, so a zero byte would not cut the text short.
    std::fwrite(confirm.text.data(), 1, confirm.text.size(), stdout);
    // A run in which the options gave every answer goes ahead without this question, so that
    // scripts do not stop here.
    if (asked) {
        for (;;) {
            std::optional<std::string> answer = Ask("\nCreate the project? [Y/n]: ");
            if (!answer) return Cancelled();
            std::string a = Lower(*answer);
            // Enter means yes, but the end of the input does not: that cancels. Any other word
            // brings the question back.
            if (a.empty() || a == "y" || a == "yes") break;
            if (a == "n" || a == "no") return Cancelled();
        }
    }

    // All the files are built in memory first, so a faulty template is found before the disk is
    // touched.
    Generation project = GenerateProject(wizard.symbols);
    if (!project.ok) {
        std::fprintf(stderr, "scaffold: a template is faulty: %s\n", project.error.c_str());
        return kExitFailed;
    }
    std::string error;
    // The folder was checked before the questions, but it may have appeared since, so the same
    // exit status can also arise here.
    switch (WriteProject(folder, project.files, o.force, &error)) {
        case WriteStatus::kWritten:
            break;
        case WriteStatus::kExists:
            std::fprintf(stderr, "scaffold: %s\n", error.c_str());
            return kExitExists;
        case WriteStatus::kFailed:
            std::fprintf(stderr, "scaffold: %s\n", error.c_str());
            return kExitFailed;
    }
    std::printf("\nMade %s:", folder.c_str());
    // Names are printed in the order they were generated, which puts the build settings last.
    for (const GeneratedFile& f : project.files) std::printf(" %s", f.name.c_str());
    std::printf("\nBuild it with: cmake -S %s -B %s/build && cmake --build %s/build\n", folder.c_str(), folder.c_str(),
                folder.c_str());
    return kExitMade;
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
