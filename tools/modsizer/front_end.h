// Modsizer's command line and its three reports: the size table (SIZE,
// BATCH), the comma-separated size list (CSV) and the version table with the
// API versions (VER, VERSION).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dependency_db.h"
#include "module_image.h"

namespace modsizer {

// One accepted file, in the order accepted: what the reports print of it.
// The image is closed once it has been measured, so that a run over
// thousands of files holds one image at a time.
struct SizeRecord {
    std::string name;
    uint32_t versionMS = 0;
    uint32_t versionLS = 0;
    uint32_t timeStamp = 0;
    uint32_t flash = 0;
    uint32_t thunk = 0;
    uint32_t ram = 0;
    uint32_t exportSize = 0;
    // VERSION only: whether the module has dependency records at all (its own
    // API and plain DLL imports count), and those read from its dependency
    // section, newest first.
    bool hasDependencies = false;
    std::vector<DependencyRecord> exports;
    std::vector<DependencyRecord> imports;
};

class FrontEnd {
public:
  virtual ~FrontEnd() = default;
  // Runs one command line (argv[0] the program) and returns the exit status.
  virtual int Run(int argc, char** argv);

protected:
  enum class Command { kNone, kSize, kCsv, kVersion, kBatch };
  virtual void PrintBanner(const char* programPath);
  virtual void PrintUsage();
  // Opens one path and appends its record; shown is the name its messages
  // use.
  virtual void OpenPath(const std::string& path, const std::string& shown, bool includeRelocations);
  void GatherSpecifiers(int argc, char** argv);
  int GatherBatch(const char* batchFile);
  uint32_t PrintSizeTable() const;
  uint32_t PrintSizeList() const;
  void PrintVersionTable() const;

  std::vector<SizeRecord> records_;
  bool keepDependencies_ = false;  // the VERSION report lists them
};

// The program's own version information, shown in its banner.
struct ProgramVersionInfo {
  const char* fileDescription;
  const char* fileVersion;
  const char* legalCopyright;
};
const ProgramVersionInfo& ModsizerVersionInfo();

}  // namespace modsizer
