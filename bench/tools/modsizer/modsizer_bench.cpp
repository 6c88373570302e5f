// Modsizer benchmarks: SIZE over a folder of 2,000 modules (time, open
// descriptors), the program's peak memory over 500, 2,000 and 4,000 modules,
// and the version CRC of a large module.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "crc32.h"
#include "front_end.h"
#include "pe_generator.h"
#include "pe_module_image.h"

namespace {

constexpr int kModules = 2000;

std::string MakeTempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "modsizer-bench-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) std::abort();
  return buf.data();
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A folder of n modules, made once and removed at exit.
const std::string& ModuleFolder(int n) {
    static std::map<int, std::string> folders;
    auto it = folders.find(n);
    if (it != folders.end()) return it->second;
    std::string d = MakeTempDir();
    for (int i = 0; i < n; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "mod%04d.dll", i);
        WriteBytes(d + "/" + name, modsizer_bench::MakeModule(name, 0x2000 + 0x200 * (i % 16)));
    }
    if (folders.empty()) {
        std::atexit([] {
            for (const auto& f : folders) std::filesystem::remove_all(f.second);
        });
    }
    return folders[n] = d;
}

int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n - 3;  // ".", ".." and the one opendir holds
}

// The front end, counting the descriptors open after each file.
class CountingFrontEnd : public modsizer::FrontEnd {
public:
  int maxOpen = 0;
  int files = 0;

protected:
  void OpenPath(const std::string& path, const std::string& shown, bool relocs) override {
    FrontEnd::OpenPath(path, shown, relocs);
    ++files;
    maxOpen = std::max(maxOpen, OpenDescriptors());
  }
};

// SIZE over the folder with stdout sent to /dev/null: the exit status.
int RunSize(modsizer::FrontEnd& fe, std::string spec, std::FILE* quiet) {
    std::FILE* saved = stdout;
    stdout = quiet;
    char* argv[] = {const_cast<char*>("modsizer"), const_cast<char*>("SIZE"), spec.data()};
    int status = fe.Run(3, argv);
    stdout = saved;
    return status;
}

void BM_SizeFolderInProcess(benchmark::State& state) {
    const std::string spec = ModuleFolder(kModules) + "/*.dll";
    // The descriptors are counted in a pass of their own: reading
    // /proc/self/fd after every file costs more than the file.
    const int baseline = OpenDescriptors();
    std::FILE* quiet = std::fopen("/dev/null", "w");
    CountingFrontEnd counted;
    RunSize(counted, spec, quiet);
    int status = 0;
    for (auto _ : state) {
        modsizer::FrontEnd fe;
        status = RunSize(fe, spec, quiet);
    }
    std::fclose(quiet);
    state.counters["files"] = counted.files;
    state.counters["fds_before"] = baseline;
    state.counters["fds_max_during"] = counted.maxOpen;
    state.counters["sectors"] = status;
}
BENCHMARK(BM_SizeFolderInProcess)->Unit(benchmark::kMillisecond);

// The program itself, as a child process over a folder of n modules: its
// wall time and peak memory.
void BM_SizeFolderProcess(benchmark::State& state) {
    const std::string spec = ModuleFolder(static_cast<int>(state.range(0))) + "/*.dll";
    long peakKb = 0;
    for (auto _ : state) {
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            execl(MODSIZER_EXE, "modsizer", "SIZE", spec.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int st;
        rusage ru;
        wait4(pid, &st, 0, &ru);
        peakKb = std::max(peakKb, ru.ru_maxrss);
  }
  state.counters["files"] = static_cast<double>(state.range(0));
  state.counters["peak_rss_kb"] = static_cast<double>(peakKb);
}
BENCHMARK(BM_SizeFolderProcess)->Arg(500)->Arg(kModules)->Arg(4000)->Unit(benchmark::kMillisecond);

// Version of a 256 MB module without version resource: its CRC up to the
// end of the last section.
void BM_VersionCrcLargeModule(benchmark::State& state) {
  static std::string path = [] {
    std::string d = MakeTempDir();
    std::string p = d + "/large.dll";
    WriteBytes(p, modsizer_bench::MakeModule("large.dll", 256u << 20));
    std::atexit([] { std::filesystem::remove_all(std::filesystem::path(path).parent_path()); });
    return p;
  }();
  size_t size = std::filesystem::file_size(path);
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY);
    modsizer::PeModuleImage image(fd, true);
    close(fd);
    if (!image.IsValid()) {
      state.SkipWithError("generated module is not valid");
      break;
    }
    image.ReadVersion();
    benchmark::DoNotOptimize(image.VersionLS());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_VersionCrcLargeModule)->Unit(benchmark::kMillisecond);

void BM_CrcAccumulator(benchmark::State& state) {
  std::vector<uint8_t> data(static_cast<size_t>(state.range(0)));
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + 17);
  for (auto _ : state) {
    modsizer::CrcAccumulator crc;
    crc.Update(data.data(), data.size());
    benchmark::DoNotOptimize(crc.Value());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_CrcAccumulator)->Arg(4096)->Arg(64 << 20);

}  // namespace

BENCHMARK_MAIN();
