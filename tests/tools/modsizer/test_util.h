// Helpers of the Modsizer tests: temporary folders, files, generated OS
// images, a recording device writer and running the program.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "module_image.h"

namespace modsizer_test {

using Bytes = std::vector<uint8_t>;

class TempDir {
public:
  TempDir();
  ~TempDir();
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

Bytes ReadFile(const std::string& path);
void WriteFile(const std::string& path, const Bytes& bytes);
void WriteText(const std::string& path, const std::string& text);
std::string ReadText(const std::string& path);
std::string Fixture(const std::string& name);  // path of a built test module

uint32_t Le32(const Bytes& b, size_t pos);
void PutLe32(Bytes& b, size_t pos, uint32_t v);
void PutLe16(Bytes& b, size_t pos, uint16_t v);

// A small OS image: flash base, size and name, an export directory with one
// named function (OroCatastrophicAPIFailure) and two functions in all, an
// optional info block, hardware ID and trailer.
struct OsImageSpec {
  uint32_t flashBase = 0x100000;
  uint32_t size = 0x400;
  std::string name = "OSTEST.EXE";
  bool infoBlock = true;
  uint32_t blockLength = 36;
  uint32_t versionMS = 0x00010002, versionLS = 0x00030004;
  uint32_t sectorShift = 0;
  bool hardwareId = false;
  uint32_t dataSize = 0x1000, extraRam = 0x200;
  uint32_t dataRunAddress = 0x2000000;
  bool trailer = false;
  uint16_t trailerMode = 2, trailerChunk = 0x40;
  uint32_t trailerStart = 0x100, trailerEnd = 0x300;
  const char* trailerTag = "SCQK";
};
Bytes MakeOsImage(const OsImageSpec& spec);

// Opens a file and constructs an image of class T from it (the descriptor
// is closed again, as the program does).
template <class T, class... Args>
T* OpenImage(const std::string& path, Args... args);

// Records every call of a device writer; fails the call numbered failAt.
class RecordingWriter : public modsizer::DeviceWriter {
public:
  struct Call {
    bool isMode;
    uint32_t address;  // or the mode
    Bytes bytes;
  };
  bool Write(uint32_t address, uint32_t length, const uint8_t* bytes, modsizer::WriterProgress* progress) override;
  bool SetWriteMode(uint16_t mode) override;
  std::vector<Call> calls;
  int failAt = -1;
  uint32_t reportPercent = 0;  // when set, each write reports this percentage
  // The written bytes by device address.
  std::map<uint32_t, uint8_t> Memory() const;
};

class RecordingSink : public modsizer::ProgressSink {
public:
  void Percent(uint32_t p) override { percents.push_back(p); }
  void Notify1() override {}
  void Notify2() override {}
  void Notify3() override {}
  void NotifyValue(uint32_t) override {}
  std::vector<uint32_t> percents;
};

struct RunResult {
  std::string out;
  int status = -1;
};
// Runs modsizer with the arguments in folder dir, TZ=UTC.
RunResult RunModsizer(const std::string& dir, const std::vector<std::string>& args);

}  // namespace modsizer_test
