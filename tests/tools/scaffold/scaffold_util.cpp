/*
 * Runs programs for the scaffold tests and lays out the SDK folder they build against. RunScaffold
 * goes through RunProgram, which passes input and both outputs through files in a temporary
 * folder, waits for the child, then reads the outputs back into a RunResult. MakeSdkFolder links
 * to headers, programs and libraries instead of copying them, so the SDK folder works only while
 * the build and source trees stay in place.
 */
#include "scaffold_util.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/process.h"

namespace scaffold_test {

namespace fs = std::filesystem;

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                     const std::vector<std::string>& env, const std::string& cwd) {
    RunResult r;
    // Input and output through files, so that no pipe can fill up.
    char dir_pattern[] = "/tmp/scaffold-run.XXXXXX";
    const char* dir = mkdtemp(dir_pattern);
    // Without the folder nothing is started, and the caller sees the initial status of -1.
    if (!dir) return r;
    std::string in_path = std::string(dir) + "/in", out_path = std::string(dir) + "/out",
                err_path = std::string(dir) + "/err";
    WriteWholeFile(in_path, input);
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(in_path.c_str(), O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The child reports its own failures as exit statuses: 125 for the files, 126 for the
        // working folder, 127 when the program can't be executed.
        if (in < 0 || out < 0 || err < 0) _exit(125);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        // putenv keeps the pointer it is given, so each entry gets its own copy, which is never
        // freed here because exec replaces the process.
        for (const std::string& e : env) putenv(strdup(e.c_str()));
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    // A child ended by SIGTERM (15) gives 143; if fork or waitpid fails, the status stays -1.
    if (pid > 0 && waitpid(pid, &status, 0) == pid)
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadWholeFile(out_path);
    r.err = ReadWholeFile(err_path);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return r;
}

RunResult RunScaffold(const std::vector<std::string>& args, const std::string& input, const std::string& cwd,
                      const std::string& config) {
    return RunProgram(SCAFFOLD_EXE, args, input, {"XDG_CONFIG_HOME=" + config}, cwd);
}

// The links must not exist yet: create_symlink throws on a name already taken, so dir should be
// new.
void MakeSdkFolder(const std::string& dir, const std::string& network) {
    fs::create_directories(dir + "/include");
    fs::create_directories(dir + "/bin");
    fs::create_directories(dir + "/lib/" + network);
    for (const auto& header : fs::directory_iterator(SourceDir() + "/include"))
        fs::create_symlink(header.path(), dir + "/include/" + header.path().filename().string());
    for (const char* header : {"Facet32.h", "Carrow.h"})
        fs::create_symlink(std::string(SCAFFOLD_STANDIN_HEADERS) + "/" + header, dir + "/include/" + header);
    for (const char* program : {"DEVAPI.EXE", "pixconv"})
        fs::create_symlink(BinDir() + "/" + program, dir + "/bin/" + program);
    for (const char* lib : {"libFacet32.a", "libcarrow.a"})
        fs::create_symlink(std::string(SCAFFOLD_STANDIN_LIBS) + "/" + lib, dir + "/lib/" + network + "/" + lib);
}

}  // namespace scaffold_test
