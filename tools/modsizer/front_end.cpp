/*
 * Runs one command line from arguments to printed report. Run picks the command and sends the file
 * arguments through GatherSpecifiers or GatherBatch, which both end in OpenPath. OpenPath measures
 * one file and appends a SizeRecord to records_, and one of the three print methods then reads
 * that list. keepDependencies_ has to be set before gathering, because the image is gone by the
 * time the report is printed.
 */
#include "front_end.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "dependency_db.h"
#include "file_search.h"
#include "os_image.h"
#include "pe_module_image.h"

namespace modsizer {
namespace {

// Marks a value as absent: a RAM size that is then recorded as 0, or a version that the version
// table replaces by a checksum or blanks.
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

std::string Upper(const char* s) {
  std::string out = s;
  // toupper is undefined for negative values, which a plain char can hold for bytes above 127,
  // hence the unsigned cast.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The records read from the module's section stand ahead of the ones the
// database made itself: only those are listed.
std::vector<DependencyRecord> ReadFromSection(const std::deque<std::unique_ptr<DependencyEntry>>& entries) {
    std::vector<DependencyRecord> out;
    for (const auto& e : entries) {
        // Copying ends at the first record the database made. This holds just as long as Collect
        // adds those first and AddRecord inserts at the front.
        if (e->Owned()) break;
        out.push_back(e->Record());
    }
    return out;
}

}  // namespace

const ProgramVersionInfo& ModsizerVersionInfo() {
  static const ProgramVersionInfo info = {"ORO Module Sizer", "1.0.0.1", "Copyright (C) Halvard. All rights reserved."};
  return info;
}

void FrontEnd::PrintBanner(const char* programPath) {
  // The banner comes from the program's own version information, which is
  // found through its own path; a path of 138 characters or more is too long
  // for that lookup, and then no banner is shown.
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  // Only the length of the path matters here, so the missing terminator of readlink does no harm.
  // When the link can't be read, the length of argv[0] is used instead.
  size_t length = n > 0 ? static_cast<size_t>(n) : (programPath ? std::strlen(programPath) : 0);
  if (length >= 138) return;
  const ProgramVersionInfo& info = ModsizerVersionInfo();
  std::string first;
  if (info.fileDescription) first += info.fileDescription;
  if (info.fileVersion) first += std::string(" Version ") + info.fileVersion;
  if (!first.empty()) std::printf("%s\n", first.c_str());
  if (info.legalCopyright) std::printf("%s\n", info.legalCopyright);
  std::printf("\n");
}

void FrontEnd::PrintUsage() {
  std::fputs("\nUsage: Modsizer <SIZE [-R] | VERSION | BATCH> <file specifier> [<file specifier>*]\n\n", stdout);
  std::fputs("SIZE:    displays on-device DLL sizes (default command)\n", stdout);
  std::fputs("CSV:     displays on-device DLL sizes in comma separated value format\n", stdout);
  std::fputs("VERSION: displays exported/imported APIs.\n", stdout);
  std::fputs("BATCH:   takes a 'programmer.exe' style batch file and determines the size\n", stdout);
  std::fputs("         of the specified files. Be *very* careful or you won't get what you expect!!!\n", stdout);
  std::fputs("-R specifies that relocation info should not be included in size calculations.\n", stdout);
  std::fputs("<file specifier> is a file or list of files. Wildcards * and ? are accepted.\n", stdout);
}

void FrontEnd::OpenPath(const std::string& path, const std::string& shown, bool includeRelocations) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  // The check is made on the open descriptor, so it concerns the same file that is measured below.
  // Folders, devices and pipes are reported like a file that can't be opened.
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    fd = -1;
  }
  if (fd < 0) {
    std::printf("ERROR: unable to open file '%s'\n", shown.c_str());
    return;
  }
  std::unique_ptr<ModuleImage> image;
  // The PE form is tried first, and the OS image form only when that fails. ReadVersion is called
  // for PE files alone, and only once they are known to be valid.
  auto pe = std::make_unique<PeModuleImage>(fd, includeRelocations);
  if (pe->IsValid()) {
    pe->ReadVersion();
    image = std::move(pe);
  } else {
    // Releases the failed attempt before the next image is built on the same descriptor.
    pe.reset();
    auto os = std::make_unique<OsImage>(fd);
    if (os->IsValid()) image = std::move(os);
  }
  // The image keeps its own view of the file, so the descriptor is closed at
  // once: a run over thousands of files holds no more than one open.
  close(fd);
  if (!image) {
      std::printf("ERROR: '%s' is not a vaild OS/DLL\n", shown.c_str());
      return;
  }
  SizeRecord record;
  record.name = image->GetName();
  record.versionMS = image->VersionMS();
  record.versionLS = image->VersionLS();
  record.timeStamp = image->GetTimeStamp();
  record.flash = image->FlashSize();
  record.thunk = image->ThunkSize();
  // Left as it is, the marker would act as -1 in the 32-bit RAM total of the reports.
  record.ram = image->RamSize() == kAllOnes ? 0 : image->RamSize();
  record.exportSize = image->ExportSize();
  if (keepDependencies_) {
      // A new database for each file keeps the records of modules with the same name apart. It
      // ends with this block, so the record takes copies.
      DependencyDatabase db;
      image->CollectDependencies(&db);
      // When nothing was collected under this name, the lookup adds an empty entry and
      // hasDependencies becomes false.
      const DependencyModule* module = db.FindOrAddModule(record.name);
      record.hasDependencies = !module->Exports().empty() || !module->Imports().empty();
      record.exports = ReadFromSection(module->Exports());
      record.imports = ReadFromSection(module->Imports());
  }
  records_.push_back(std::move(record));
}

void FrontEnd::GatherSpecifiers(int argc, char** argv) {
  bool includeRelocations = true;
  for (int i = 2; i < argc; ++i) {
    std::string spec = argv[i];
    if (Upper(argv[i]) == "-R") {
      // Affects only the specifiers that follow: "SIZE a.dll -R b.dll" measures a.dll with its
      // relocations and b.dll without.
      includeRelocations = false;
      continue;
    }
    std::vector<FoundFile> found = FindFiles(spec);
    if (found.empty()) {
      std::printf("ERROR: file(s) '%s' unfound\n", spec.c_str());
      continue;
    }
    std::string folder = FolderPart(spec);
    for (const FoundFile& f : found) {
      // The folder part keeps its slash, so plain joining gives the path. Messages show the name
      // without its folder.
      if (!f.isFolder) OpenPath(folder + f.name, f.name, includeRelocations);
    }
  }
}

// Reads lines of the form LOAD followed by file names, and opens each name as it comes. It returns
// 0 at the end of the file, or -1 on the first other command, and Run then prints no report even
// if files were already measured.
int FrontEnd::GatherBatch(const char* batchFile) {
  // Only a regular file: a FIFO would wait for a writer, a device never end.
  int fd = open(batchFile, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    std::printf("ERROR: could not find batch file '%s'\n", batchFile);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    std::printf("ERROR: batch file '%s' is not a regular file\n", batchFile);
    return -1;
  }
  // On success the stream owns the descriptor and fclose closes it; on failure it must be closed
  // here.
  std::FILE* f = fdopen(fd, "r");
  if (f == nullptr) {
    close(fd);
    std::printf("ERROR: could not find batch file '%s'\n", batchFile);
    return -1;
  }
  char line[2048];
  while (std::fgets(line, sizeof line, f)) {
    char* save = nullptr;
    char* token = strtok_r(line, " \r\n", &save);
    if (token == nullptr) continue;  // a blank line
    if (Upper(token) != "LOAD") {
      std::fputs("ERROR: batch command isn't LOAD!\n", stdout);
      std::fclose(f);
      return -1;
    }
    while ((token = strtok_r(nullptr, " \r\n", &save)) != nullptr) {
      // The token is looked up inside the bracket text, not the other way round, so "{" and "()"
      // are skipped while "{a.dll}" is taken as a file name.
      if (std::strstr("{}()[]", token) != nullptr) continue;
      // Batch names are opened as written, without wildcard expansion, and always with relocations
      // included.
      OpenPath(token, token, true);
    }
  }
  std::fclose(f);
  return 0;
}

// Prints sizes in hexadecimal and returns the number of flash sectors, which Run passes on as the
// exit status.
uint32_t FrontEnd::PrintSizeTable() const {
  std::fputs("        NAME        |   FLASH  |    RAM   |   THUNK  |  EXPORT  |\n", stdout);
  std::fputs("====================+==========+==========+==========+==========+\n", stdout);
  uint32_t flash = 0, ram = 0, thunk = 0, exp = 0;
  for (const SizeRecord& r : records_) {
      std::printf("%-20.20s| %8x | %8x | %8x | %8x |\n", r.name.c_str(), r.flash, r.ram, r.thunk, r.exportSize);
      flash += r.flash, ram += r.ram, thunk += r.thunk, exp += r.exportSize;
  }
  std::fputs("--------------------+----------+----------+----------+----------+\n", stdout);
  std::printf("Total               | %8x | %8x | %8x | %8x |\n", flash, ram, thunk, exp);
  std::fputs("--------------------+----------+----------+----------+----------+\n", stdout);
  // Rounds up to whole sectors of 64 KB: a total of 0x10000 gives 1, 0x10001 gives 2, and 0 gives
  // 0.
  uint32_t sectors = (flash + 0xFFFFu) >> 16;
  std::printf("\nFlash Sectors Required: %d\n\n", static_cast<int>(sectors));
  return sectors;
}

// Same figures and return value as the size table, but in decimal and separated by commas.
uint32_t FrontEnd::PrintSizeList() const {
  std::fputs("NAME, FLASH, RAM, THUNK, EXPORT\n", stdout);
  uint32_t flash = 0, ram = 0, thunk = 0, exp = 0;
  for (const SizeRecord& r : records_) {
      std::printf("%-20.20s, %8d, %8d, %8d, %8d\n", r.name.c_str(), static_cast<int>(r.flash), static_cast<int>(r.ram),
                  static_cast<int>(r.thunk), static_cast<int>(r.exportSize));
      flash += r.flash, ram += r.ram, thunk += r.thunk, exp += r.exportSize;
  }
  std::printf("Total, %8d, %8d, %8d, %8d\n", static_cast<int>(flash), static_cast<int>(ram), static_cast<int>(thunk),
              static_cast<int>(exp));
  uint32_t sectors = (flash + 0xFFFFu) >> 16;
  std::printf("\nFlash Sectors Required: %d\n\n", static_cast<int>(sectors));
  return sectors;
}

// Prints two parts from the same records: a row of version and time stamp per file, then the API
// versions of the modules that have dependencies.
void FrontEnd::PrintVersionTable() const {
  std::fputs("        NAME        |         VERSION         |    DATE    |   TIME   |\n", stdout);
  std::fputs("====================+=========================+============+==========+\n", stdout);
  for (const SizeRecord& r : records_) {
      std::printf("%-20.20s|", r.name.c_str());
      // Without a version, versionLS is shown as a CRC, unless it is all ones as well, which
      // leaves the column blank.
      if (r.versionMS == kAllOnes) {
          if (r.versionLS == kAllOnes) std::fputs("                         |", stdout);
          else std::printf(" CRC:         0x%08X |", r.versionLS);
      } else {
          // Each half holds two 16-bit numbers, high one first: a versionMS of 0x00010002 prints
          // as 1, 2.
          std::printf(" %5d,%5d,%5d,%5d |", static_cast<int>(r.versionMS >> 16), static_cast<int>(r.versionMS & 0xFFFF),
                      static_cast<int>(r.versionLS >> 16), static_cast<int>(r.versionLS & 0xFFFF));
      }
      std::time_t t = static_cast<std::time_t>(r.timeStamp);
      std::tm local;
      // A stamp of 0 counts as none and leaves both columns blank. Other stamps are shown in the
      // local time zone.
      if (r.timeStamp != 0 && localtime_r(&t, &local) != nullptr) {
          std::printf(" %02d:%02d:%02d | %02d:%02d:%02d |\n", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                      local.tm_hour, local.tm_min, local.tm_sec);
      } else {
          std::fputs("            |          |\n", stdout);
      }
  }
  std::fputs("--------------------+-------------------------+------------+----------+\n", stdout);
  std::fputs("\nAPI Versions:\n=============\n\n", stdout);
  for (const SizeRecord& r : records_) {
      // A module with nothing but records made by the database passes this test and gets its
      // heading with no lines below it.
      if (!r.hasDependencies) continue;
      std::printf("%s:\n", r.name.c_str());
      for (const DependencyRecord& d : r.exports) {
          // Pair packs two numbers into 16 bits and the shift and mask take them apart again:
          // major 2 and minor 5 become 0x0205 and print as 2.5.
          std::printf("    Exports:   %-20.20s   %d.%d.%d.%d   -   Minimum Compatible: %d.%d\n", d.name.c_str(),
                      d.Pair(0) >> 8, d.Pair(0) & 0xFF, d.Pair(2) >> 8, d.Pair(2) & 0xFF, d.Pair(4) >> 8,
                      d.Pair(4) & 0xFF);
      }
      for (const DependencyRecord& d : r.imports) {
          std::printf("    Imports:   %-20.20s   %d.%d\n", d.name.c_str(), d.Pair(0) >> 8, d.Pair(0) & 0xFF);
      }
      std::fputs("\n", stdout);
  }
}

int FrontEnd::Run(int argc, char** argv) {
  std::string command = argc >= 2 ? Upper(argv[1]) : "";
  Command cmd = Command::kNone;
  if (command == "SIZE") cmd = Command::kSize;
  else if (command == "CSV") cmd = Command::kCsv;
  else if (command == "VER" || command == "VERSION") cmd = Command::kVersion;
  else if (command == "BATCH") cmd = Command::kBatch;

  // The CSV listing goes without a banner, so its output stays plain for other programs to read.
  if (cmd != Command::kCsv) PrintBanner(argc >= 1 ? argv[0] : nullptr);
  if (argc < 3 || cmd == Command::kNone) {
    PrintUsage();
    return 1;
  }
  // OpenPath reads this flag for each file, so it must be set before the gathering starts.
  keepDependencies_ = cmd == Command::kVersion;
  try {
    if (cmd == Command::kBatch) {
      // Only the first argument after the command is read as a batch file.
      if (GatherBatch(argv[2]) != 0) return -1;
    } else {
      GatherSpecifiers(argc, argv);
    }
    if (records_.empty()) {
      std::fputs("\n**** No Valid Files Found ****\n", stdout);
      return -1;
    }
    std::fputs("\n", stdout);
    switch (cmd) {
      case Command::kCsv:
        // The exit status is the sector count here and in the default case, so a nonzero value up
        // to the count is a normal result, not an error.
        return static_cast<int>(PrintSizeList());
      case Command::kVersion:
        PrintVersionTable();
        return 0;
      // Serves SIZE and BATCH, since kNone has already returned with the usage text.
      default:
        return static_cast<int>(PrintSizeTable());
    }
  } catch (const std::bad_alloc&) {
    std::fputs("Out of memory!\n", stdout);
    return -1;
  }
}

}  // namespace modsizer
