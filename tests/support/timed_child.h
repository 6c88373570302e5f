// A child process whose standard error is read through a pipe, each line
// timestamped the moment it arrives: start-up and quit figures of whole
// processes without the granularity of polling a file.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

struct TimedChild {
    pid_t pid = -1;
    int err_fd = -1;
    std::chrono::steady_clock::time_point started;  // just before the fork
    std::string pending;                            // a line not yet ended
    std::string lines;                              // every line read so far
    int exit_status = -1;                           // the exit code, or 128 + signal
};

// Starts program with args (env entries "NAME=value" added) in cwd; its
// standard output goes to /dev/null.
TimedChild StartTimedChild(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& env, const std::string& cwd);
// Reads until a line holding text has arrived: milliseconds from the start
// to its arrival, or -1 when the child ended or timeout_ms passed first.
double WaitForLine(TimedChild* child, const std::string& text, int timeout_ms);
// Sends sig and waits for the child to end: milliseconds from the signal to
// its end, or -1 after timeout_ms (the child is then killed).
double SignalAndWait(TimedChild* child, int sig, int timeout_ms);
