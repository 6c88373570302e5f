// Helpers of the scaffold tests: running a program with answers on its
// standard input, and an SDK folder assembled from the build.
#pragma once

#include <string>
#include <vector>

namespace scaffold_test {

struct RunResult {
    int status = -1;  // the exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs program with args in cwd; input is its standard input, env entries
// "NAME=value" are added to the environment.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                     const std::vector<std::string>& env, const std::string& cwd);

// Runs scaffold in cwd with XDG_CONFIG_HOME=config (so that no settings of
// the machine are read).
RunResult RunScaffold(const std::vector<std::string>& args, const std::string& input, const std::string& cwd,
                      const std::string& config);

// Assembles an SDK folder at dir in the installed layout: include/ with the
// device API headers and the stand-ins' headers, bin/ with DEVAPI.EXE and
// pixconv, lib/<network>/ with the stand-in libraries.
void MakeSdkFolder(const std::string& dir, const std::string& network);

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);

}  // namespace scaffold_test
