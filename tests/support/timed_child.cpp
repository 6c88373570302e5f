/*
 * Measures a child process by what it writes to standard error and by when it ends.
 * StartTimedChild takes the start time and keeps the read end of a pipe; WaitForLine gathers bytes
 * in pending and moves whole lines to lines; SignalAndWait drains the rest and reaps the child.
 * Reaping sets pid and err_fd to -1, after which SignalAndWait returns -1 at once and WaitForLine
 * can only search what is still pending.
 */
#include "tests/support/timed_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {
double MsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Reads what is there; false at the end of the output.
bool ReadSome(TimedChild* c) {
    char buf[4096];
    ssize_t n = read(c->err_fd, buf, sizeof buf);
    if (n <= 0) return false;
    c->pending.append(buf, size_t(n));
    return true;
}

// With WNOHANG this only looks, with 0 it blocks. The record stays unchanged unless the child was
// reaped.
bool Reap(TimedChild* c, int options) {
    int status = 0;
    if (waitpid(c->pid, &status, options) != c->pid) return false;
    c->exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    c->pid = -1;
    if (c->err_fd >= 0) close(c->err_fd);
    c->err_fd = -1;
    return true;
}
}  // namespace

TimedChild StartTimedChild(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& env, const std::string& cwd) {
    TimedChild c;
    int fds[2];
    // Both ends close on exec, but the copy dup2 makes on descriptor 2 doesn't inherit the flag,
    // so the program holds the pipe only as its standard error.
    if (pipe2(fds, O_CLOEXEC) != 0) return c;
    c.started = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 2);
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
        }
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        for (const std::string& e : env) putenv(strdup(e.c_str()));
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // While the parent held a write end, read would never report the end of the output.
    close(fds[1]);
    c.pid = pid;
    c.err_fd = fds[0];
    return c;
}

double WaitForLine(TimedChild* c, const std::string& text, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Every whole line, stamped when the read that completed it returned.
        size_t nl;
        // Lines already pending are searched before the deadline is checked. The search stops at
        // the first match: with "a\nb\nc\n" pending and text "b", lines gains "a\nb\n" and "c\n"
        // waits for the next call. Lines consumed earlier aren't searched again.
        while ((nl = c->pending.find('\n')) != std::string::npos) {
            std::string line = c->pending.substr(0, nl + 1);
            c->pending.erase(0, nl + 1);
            c->lines += line;
            if (line.find(text) != std::string::npos) return MsSince(c->started);
        }
        const int left =
            int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        if (c->err_fd < 0 || left <= 0) return -1;
        pollfd p{c->err_fd, POLLIN, 0};
        // A poll that timed out or was interrupted goes round again, and the deadline check above
        // decides.
        if (poll(&p, 1, left) <= 0) continue;
        if (!ReadSome(c)) return -1;
    }
}

double SignalAndWait(TimedChild* c, int sig, int timeout_ms) {
    if (c->pid <= 0) return -1;
    const auto t0 = std::chrono::steady_clock::now();
    kill(c->pid, sig);
    // The output is drained so that the child never blocks on a full pipe;
    // its end shows as the end of its output, then as its exit.
    while (c->err_fd >= 0 && MsSince(t0) < timeout_ms) {
        pollfd p{c->err_fd, POLLIN, 0};
        if (poll(&p, 1, 10) > 0 && !ReadSome(c)) break;
    }
    while (MsSince(t0) < timeout_ms) {
        if (Reap(c, WNOHANG)) return MsSince(t0);
        // This pause sets how finely the end of the child is timed.
        usleep(100);
    }
    // The blocking reap after SIGKILL leaves no zombie behind.
    kill(c->pid, SIGKILL);
    Reap(c, 0);
    return -1;
}
