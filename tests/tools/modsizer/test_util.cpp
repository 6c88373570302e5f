/*
 * Builds the inputs of the tests and captures what the code under test does with them. A test
 * makes a temporary folder, lays out an OS image in memory with MakeOsImage, perhaps patches some
 * words, writes it to disk and opens it through OpenImage. What the image then sends to a device
 * lands in RecordingWriter's call list, while RunModsizer runs the whole program and collects its
 * output and exit status.
 */
#include "test_util.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "os_image.h"
#include "pe_module_image.h"

namespace modsizer_test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "modsizer-test-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  // mkdtemp replaces the X's in place, so it needs a writable, zero-terminated buffer, not the
  // string itself.
  buf.push_back(0);
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  // With an error code, a failed removal is ignored instead of throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// A file that can't be opened reads as empty.
Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const std::string& path, const std::string& text) { WriteFile(path, Bytes(text.begin(), text.end())); }

std::string ReadText(const std::string& path) {
  Bytes b = ReadFile(path);
  return std::string(b.begin(), b.end());
}

std::string Fixture(const std::string& name) { return std::string(MODSIZER_FIXTURES) + "/" + name; }

uint32_t Le32(const Bytes& b, size_t pos) {
  // The top byte is widened first because shifting a promoted int by 24 could reach the sign bit.
  // All four bytes must lie inside b.
  return b[pos] | (b[pos + 1] << 8) | (b[pos + 2] << 16) | (static_cast<uint32_t>(b[pos + 3]) << 24);
}

void PutLe32(Bytes& b, size_t pos, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[pos + i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutLe16(Bytes& b, size_t pos, uint16_t v) {
  b[pos] = static_cast<uint8_t>(v);
  b[pos + 1] = static_cast<uint8_t>(v >> 8);
}

Bytes MakeOsImage(const OsImageSpec& s) {
  Bytes b(s.size, 0);
  const uint32_t base = s.flashBase;
  const uint32_t ex = 0x40;
  PutLe32(b, ex + 12, base + 0x100);
  PutLe32(b, ex + 16, 1);
  PutLe32(b, ex + 20, 2);
  PutLe32(b, ex + 24, 1);
  PutLe32(b, ex + 28, base + 0x80);
  PutLe32(b, ex + 32, base + 0x90);
  PutLe32(b, ex + 36, base + 0x98);
  // Two function addresses, absolute rather than relative to the base. The only name carries index
  // 1, the second entry, so it resolves to base + 0x210; base + 0x200 is reachable only as ordinal
  // 1.
  PutLe32(b, 0x80, base + 0x200);
  PutLe32(b, 0x84, base + 0x210);
  PutLe32(b, 0x90, base + 0x120);
  PutLe16(b, 0x98, 1);
  std::memcpy(b.data() + 0x100, s.name.c_str(), std::min<size_t>(s.name.size() + 1, 32));
  const char fail[] = "OroCatastrophicAPIFailure";
  std::memcpy(b.data() + 0x120, fail, sizeof fail);
  if (s.hardwareId) {
    uint8_t* r = b.data() + 0x140;
    std::memcpy(r, "WHKQ", 4);
    r[5] = 4, r[6] = 2, r[7] = 1;
    const char name[] = "ORO Handheld for DataTAC (Intel)";
    std::memcpy(r + 8, name, sizeof name - 1);
    std::memcpy(r + 58, "QRKQ", 4);
  }
  const uint32_t h = s.size - 72;
  if (s.infoBlock) {
    // The block ends where the header starts: size 0x400 puts the header at 0x3B8 and a 36-byte
    // block at 0x394. Length and address fill its last 8 bytes and must be written last: in a
    // 20-byte block, offset 12 is also h - 8, so the length replaces versionMS.
    const uint32_t p = h - s.blockLength;
    if (s.blockLength > 8) PutLe32(b, p + 8, s.versionLS);
    if (s.blockLength > 12) PutLe32(b, p + 12, s.versionMS);
    if (s.blockLength > 24) PutLe32(b, p + 24, s.sectorShift);
    PutLe32(b, h - 8, s.blockLength);
    PutLe32(b, h - 4, base + p);
  }
  PutLe32(b, h + 4, s.dataRunAddress);
  PutLe32(b, h + 8, s.dataSize);
  PutLe32(b, h + 16, s.extraRam);
  PutLe32(b, h + 20, 0x5A5A5A5A);
  PutLe32(b, h + 24, base);
  PutLe32(b, h + 36, s.hardwareId ? base + 0x140 : 0xFFFFFFFF);
  PutLe32(b, h + 44, base + ex);
  PutLe32(b, h + 68, base + s.size - 72);
  if (s.trailer) {
    Bytes t(16, 0);
    PutLe16(t, 0, s.trailerMode);
    PutLe16(t, 2, s.trailerChunk);
    PutLe32(t, 4, s.trailerStart);
    PutLe32(t, 8, s.trailerEnd);
    std::memcpy(t.data() + 12, s.trailerTag, 4);
    // Appended beyond s.size, so header offsets stay the same and the file grows by 16 bytes.
    b.insert(b.end(), t.begin(), t.end());
  }
  return b;
}

template <class T, class... Args>
T* OpenImage(const std::string& path, Args... args) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  T* image = new T(fd, args...);
  close(fd);
  return image;
}
// The template body is visible only here, so each new image type or argument list needs its own
// instantiation to link.
template modsizer::PeModuleImage* OpenImage<modsizer::PeModuleImage, bool>(const std::string&, bool);
template modsizer::OsImage* OpenImage<modsizer::OsImage>(const std::string&);

bool RecordingWriter::Write(uint32_t address, uint32_t length, const uint8_t* bytes,
                            modsizer::WriterProgress* progress) {
  // Index before appending: writes and mode changes share one numbering from 0, and the failing
  // call is recorded too.
  int index = static_cast<int>(calls.size());
  calls.push_back({false, address, Bytes(bytes, bytes + length)});
  if (reportPercent != 0 && progress) progress->Percent(reportPercent);
  return index != failAt;
}

bool RecordingWriter::SetWriteMode(uint16_t mode) {
  int index = static_cast<int>(calls.size());
  calls.push_back({true, mode, {}});
  return index != failAt;
}

std::map<uint32_t, uint8_t> RecordingWriter::Memory() const {
  std::map<uint32_t, uint8_t> m;
  for (const Call& c : calls) {
    if (c.isMode) continue;
    // Where writes overlap, the later one wins.
    for (size_t i = 0; i < c.bytes.size(); ++i) m[c.address + static_cast<uint32_t>(i)] = c.bytes[i];
  }
  return m;
}

RunResult RunModsizer(const std::string& dir, const std::vector<std::string>& args) {
  // exec replaces the shell, so a signal that kills the program shows up as status -1 below.
  std::string cmd = "cd '" + dir + "' && TZ=UTC exec '" + MODSIZER_EXE + "'";
  for (const std::string& a : args) cmd += " '" + a + "'";
  cmd += " </dev/null 2>&1";
  RunResult r;
  std::FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace modsizer_test
