// orosim on its own X server for the window tests: xvfb-run starts Xvfb and
// the simulator, and the tools (xdotool, import) run against that
// server. Screenshots are read back as RGB.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

// The path of a program on PATH, or "" when it is missing.
std::string FindProgram(const std::string& name);
// Whether xvfb-run and the tools the window tests use are installed.
bool WindowToolsPresent();

struct Screenshot {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    bool Read(const std::string& ppm_path);
    const uint8_t* At(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
};

struct XSession {
    TempDir dir;
    ChildProcess xvfb;
    std::string display, xauthority;
    pid_t sim_pid = -1;
    int window_x = 0, window_y = 0;  // the device window's top-left corner on the screen
    std::string window_id;
    bool box_log = true;  // boxes go to boxes.log and are answered at once (ORO_BOX_LOG)

    // Starts orosim (or another program) with the arguments in dir; true
    // once its top-level window of the given class is there (at once for an
    // empty class).
    bool Start(const std::vector<std::string>& args, const std::string& program = "",
               const std::string& window_class = "PagerSim");
    // Runs a tool against the session's display; its standard output.
    std::string Tool(const std::string& name, const std::vector<std::string>& args, int* exit_code = nullptr);
    // Screenshot of the whole screen.
    bool Shoot(Screenshot* shot);
    // Ends the simulator as closing the window does; its exit code.
    int Stop();
    // Ends the simulator and its X server at once.
    void Kill();
    ~XSession();
    bool StartOnce(const std::vector<std::string>& args, const std::string& program, const std::string& window_class,
                   int first_display);
    std::string SimError() const { return ReadFile(xvfb.stderr_path); }
    std::string BoxLog() const { return ReadFile(dir.File("boxes.log")); }
};
