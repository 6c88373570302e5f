#include "x_session.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

std::string FindProgram(const std::string& name) {
    const char* path = getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

bool WindowToolsPresent() {
    for (const char* tool : {"xvfb-run", "Xvfb", "xdotool", "import"})
        if (FindProgram(tool).empty()) return false;
    return true;
}

bool Screenshot::Read(const std::string& path) {
    std::string data = ReadFile(path);
    // Binary PPM: "P6", width, height, maximum value, one blank, the pixels.
    std::istringstream in(data);
    std::string magic;
    int max = 0;
    in >> magic >> width >> height >> max;
    if (magic != "P6" || max != 255 || width <= 0 || height <= 0) return false;
    size_t start = size_t(in.tellg()) + 1;
    size_t bytes = size_t(width) * size_t(height) * 3;
    if (data.size() < start + bytes) return false;
    rgb.assign(data.begin() + long(start), data.begin() + long(start + bytes));
    return true;
}

bool XSession::Start(const std::vector<std::string>& args, const std::string& program,
                     const std::string& window_class) {
    // xvfb-run -a picks the first free display number; runs that start at
    // the same moment (other tests, other users) can pick the same one and
    // one of them then has no server. Each attempt starts its search
    // somewhere else, and a run whose window never appears is tried again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (StartOnce(args, program.empty() ? BinDir() + "/orosim" : program, window_class,
                      200 + int((getpid() * 7 + attempt * 997) % 20000)))
            return true;
        Kill();
    }
    return false;
}

// Ends the simulator at once; xvfb-run then stops its server itself. Only
// when xvfb-run does not end is the server stopped through its lock file.
void XSession::Kill() {
    if (sim_pid > 0) kill(sim_pid, SIGKILL);
    sim_pid = -1;
    if (xvfb.pid <= 0) return;
    if (WaitChild(&xvfb, 10000)) return;
    KillChild(&xvfb);
    if (display.size() > 1 && display[0] == ':') {
        std::string lock = ReadFile("/tmp/.X" + display.substr(1) + "-lock");
        long server = std::strtol(lock.c_str(), nullptr, 10);
        if (server > 1) kill(pid_t(server), SIGTERM);
    }
}

bool XSession::StartOnce(const std::vector<std::string>& args, const std::string& program,
                         const std::string& window_class, int first_display) {
    for (const char* f : {"display.txt", "xauth.txt", "pid.txt", "Xauthority"}) unlink(dir.File(f).c_str());
    display.clear();
    // The server's cookie goes into the session's own directory: xvfb-run
    // then makes no temporary directory of its own, whose removal at the
    // end could fail the run (exit code 5) or, when xvfb-run is killed,
    // be left behind. The server keeps going between clients (-noreset):
    // the tools' short connections before the simulator's own do not make
    // it start over under the simulator.
    std::vector<std::string> argv = {"-a", "-n", std::to_string(first_display), "-f", dir.File("Xauthority"), "-s",
                                     "-screen 0 1280x1024x24 -noreset",
                                     "/bin/sh", "-c",
                                     "echo \"$DISPLAY\" > display.txt; echo \"$XAUTHORITY\" > xauth.txt; "
                                     "echo $$ > pid.txt; exec \"$@\"",
                                     "sh", program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env;
    if (box_log) env.push_back("ORO_BOX_LOG=" + dir.File("boxes.log"));
    xvfb = StartChild(FindProgram("xvfb-run"), argv, env, dir.path, dir.path);
    auto started = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ReadFile(dir.File("pid.txt")).find('\n') == std::string::npos) {
        // xvfb-run ends at once when its server does not start.
        if (WaitChild(&xvfb, 0) || std::chrono::steady_clock::now() >= started) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    display = ReadFile(dir.File("display.txt"));
    xauthority = ReadFile(dir.File("xauth.txt"));
    display.pop_back();
    xauthority.pop_back();
    sim_pid = pid_t(std::stol(ReadFile(dir.File("pid.txt"))));
    // Without its display the simulator runs headless (it says so before
    // any box or window), and this attempt is lost.
    auto headless = [&] {
        const std::string err = SimError();
        return err.find("No display can be opened") != std::string::npos ||
               err.find("could not be opened") != std::string::npos;
    };
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    if (window_class.empty()) {
        // No device window to wait for: the first window of any kind (a box,
        // the module dialog) shows that the simulator has its display.
        while (std::chrono::steady_clock::now() < end) {
            if (headless()) return false;
            if (!Tool("xdotool", {"search", "--onlyvisible", "--name", "."}).empty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    while (std::chrono::steady_clock::now() < end) {
        if (headless()) return false;
        std::string ids = Tool("xdotool", {"search", "--class", window_class});
        if (!ids.empty()) {
            window_id = ids.substr(0, ids.find('\n'));
            // "Position: X,Y (screen: 0)"
            std::string info = Tool("xdotool", {"getwindowgeometry", window_id});
            size_t at = info.find("Position: ");
            if (at != std::string::npos) {
                window_x = std::stoi(info.substr(at + 10));
                window_y = std::stoi(info.substr(info.find(',', at) + 1));
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

std::string XSession::Tool(const std::string& name, const std::vector<std::string>& args, int* exit_code) {
    ChildProcess c = StartChild(FindProgram(name), args, {"DISPLAY=" + display, "XAUTHORITY=" + xauthority},
                                dir.path, dir.path);
    if (!WaitChild(&c, 20000)) KillChild(&c);
    if (exit_code) *exit_code = c.exit_status;
    std::string out = ReadFile(c.stdout_path);
    unlink(c.stdout_path.c_str());
    unlink(c.stderr_path.c_str());
    return out;
}

bool XSession::Shoot(Screenshot* shot) {
    std::string path = dir.File("screen.ppm");
    unlink(path.c_str());
    Tool("import", {"-window", "root", "-depth", "8", "ppm:" + path});
    return shot->Read(path);
}

int XSession::Stop() {
    if (sim_pid > 0) kill(sim_pid, SIGTERM);
    if (WaitChild(&xvfb, 30000)) {
        sim_pid = -1;
        return xvfb.exit_status;
    }
    Kill();
    return -1;
}

XSession::~XSession() { Kill(); }
