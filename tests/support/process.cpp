/*
 * Starts programs with fork and exec, then follows them through waitpid, their output files and
 * /proc. StartChild hands back a ChildProcess whose output paths ReadFile and WaitForText can read
 * while the program runs. WaitChild reaps it, stores the exit status and sets pid to -1, which
 * KillChild takes to mean there is nothing left to kill. The waits with a timeout poll against a
 * steady clock and test their condition before the deadline, so a timeout of 0 still makes one
 * check.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

ChildProcess StartChild(const std::string& program, const std::vector<std::string>& args,
                        const std::vector<std::string>& env, const std::string& cwd, const std::string& log_dir) {
    static int serial = 0;
    ChildProcess c;
    // The counter keeps log names apart within one test process only; another process with the
    // same log_dir begins at child1 again and truncates the files.
    std::string stem = log_dir + "/child" + std::to_string(++serial);
    c.stdout_path = stem + ".out";
    c.stderr_path = stem + ".err";
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(c.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(c.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) dup2(out, 1);
        if (err >= 0) dup2(err, 2);
        int null_in = open("/dev/null", O_RDONLY);
        if (null_in >= 0) dup2(null_in, 0);
        // 126 and 127 follow the shell's habit for a command that can't be run or found. _exit
        // skips the exit handlers and stdio buffers copied from the parent.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        for (const std::string& e : env) putenv(strdup(e.c_str()));
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    c.pid = pid;
    return c;
}

bool WaitChild(ChildProcess* child, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(child->pid, &status, WNOHANG);
        if (r == child->pid) {
            // An exit code of 3 stays 3; death by SIGKILL (signal 9) gives 137.
            child->exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            child->pid = -1;
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void KillChild(ChildProcess* child) {
    if (child->pid <= 0) return;
    kill(child->pid, SIGKILL);
    WaitChild(child, 5000);
}

void KillIfRunning(pid_t pid) {
    int status;
    // waitpid gives 0 only for a child still running, so the kill can't reach a stranger that has
    // taken over the pid of a reaped child.
    if (pid <= 0 || waitpid(pid, &status, WNOHANG) != 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool WaitForText(const std::string& path, const std::string& text, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (ReadFile(path).find(text) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

long ChildCpuTicks(pid_t pid) {
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The program name stands in parentheses and may itself hold spaces or ')', so fields are
    // counted from the last ')'. Skipping two characters lands on field 3; utime is field 14 and
    // stime field 15.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

std::string BinDir() {
    const char* bin = getenv("ORO_BIN");
    // A variable set to an empty string counts as unset.
    return bin && *bin ? bin : ORO_BIN_DIR_DEFAULT;
}

std::string SourceDir() {
    const char* src = getenv("ORO_SRC");
    return src && *src ? src : ORO_SRC_DIR_DEFAULT;
}

bool Eventually(const std::function<bool()>& done, int timeout_ms, int step_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(step_ms));
    }
    return true;
}
