// A child process for end-to-end tests: started with its own arguments,
// environment additions and working directory; its standard error (and
// output) go to files the test can read while it runs.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct ChildProcess {
    pid_t pid = -1;
    std::string stdout_path;
    std::string stderr_path;
    int exit_status = -1;  // set by Wait: the exit code, or 128 + signal
};

// Starts program with args; env entries "NAME=value" are added to the
// environment. Output goes to files in log_dir.
ChildProcess StartChild(const std::string& program, const std::vector<std::string>& args,
                        const std::vector<std::string>& env, const std::string& cwd, const std::string& log_dir);
// Waits up to timeout_ms; false when the child is still running.
bool WaitChild(ChildProcess* child, int timeout_ms);
// Kills the child with SIGKILL if it still runs, and reaps it.
void KillChild(ChildProcess* child);
// The same by pid, for a test that may have stopped before it waited: a
// child already reaped is left alone.
void KillIfRunning(pid_t pid);
// Polls done every step_ms until it holds or timeout_ms passes.
bool Eventually(const std::function<bool()>& done, int timeout_ms = 20000, int step_ms = 50);
// Polls until the file holds the text or timeout_ms passes.
bool WaitForText(const std::string& path, const std::string& text, int timeout_ms);
std::string ReadFile(const std::string& path);
// The child's user plus system CPU time in clock ticks.
long ChildCpuTicks(pid_t pid);
// The binary directory of the build under test ($ORO_BIN).
std::string BinDir();
// The source root ($ORO_SRC).
std::string SourceDir();
