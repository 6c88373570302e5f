// The PE module image on real mingw-w64 DLLs: validation, kept sizes,
// placement with relocation, export registration, import binding, writing,
// dependencies and the symbol dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>

#include "api_db.h"
#include "crc32.h"
#include "dependency_db.h"
#include "pe_headers.h"
#include "pe_module_image.h"
#include "test_util.h"

using namespace modsizer;
using namespace modsizer_test;

namespace {

// The three bases that the tests pass to Place lie far apart, so an address shows by its value
// whether it belongs to flash, RAM or the thunk table.
constexpr uint32_t kFlash = 0x10000, kRam = 0x2000000, kThunk = 0x3000000;

std::unique_ptr<PeModuleImage> Open(const std::string& path, bool relocs = true) {
  return std::unique_ptr<PeModuleImage>(OpenImage<PeModuleImage>(path, relocs));
}

PeHeaders Headers(const Bytes& file) {
  PeHeaders h;
  Bytes copy = file;
  // EXPECT is used because ASSERT returns without a value, which a function with a result does not
  // allow.
  EXPECT_TRUE(ReadPeHeaders(ByteView(copy.data(), copy.size()), &h));
  return h;
}

// The result points into the given headers, so they must outlive it. It is null when no section
// has the name, and the size tests use it unchecked.
const PeSection* SectionNamed(const PeHeaders& h, const char* name) {
  for (const PeSection& s : h.sections)
    if (s.NameIs(name)) return &s;
  return nullptr;
}

// Adding 15 and clearing the low four bits rounds up to a multiple of 16: 16 stays 16, and 17
// becomes 32.
uint32_t RoundUp16(uint32_t x) { return (x + 15) & ~15u; }

// Patches a copy of a fixture and opens it.
struct Patched {
  // The folder belongs to the fixture, so a Patched object should stay alive as long as its file
  // is needed.
  TempDir dir;
  Bytes bytes;
  explicit Patched(const char* fixture) : bytes(ReadFile(Fixture(fixture))) {}
  std::unique_ptr<PeModuleImage> Open(bool relocs = true) {
    WriteFile(dir.File("m.dll"), bytes);
    // The qualifier reaches the free function, which this member of the same name hides.
    return ::Open(dir.File("m.dll"), relocs);
  }
  // Gives the file offset of the first occurrence. The patches use it directly as an index, so the
  // text must be present in the fixture.
  size_t Find(const std::string& text) const {
    auto it = std::search(bytes.begin(), bytes.end(), text.begin(), text.end());
    return it == bytes.end() ? std::string::npos : static_cast<size_t>(it - bytes.begin());
  }
};

}  // namespace

TEST(PeModuleImage, RealDllsAreValid) {
  for (const char* name : {"alpha.dll", "Facet32.dll", "Enlister.dll", "plain.dll", "crtmod.dll", "crtmod_s.dll"}) {
    auto image = Open(Fixture(name));
    ASSERT_TRUE(image->IsValid()) << name;
    EXPECT_TRUE(EqualNoCase(image->GetName(), name)) << image->GetName();
  }
}

TEST(PeModuleImage, InvalidFilesAreRejected) {
  // Offsets are counted from the PE signature: file header at 4, optional header at 24, data
  // directories at 24 + 96 with 8 bytes each and the size in the second half. Section headers
  // start at 24 + 224, with the raw data pointer at 20. So the size of directory 5 is at 24 + 100
  // + 5 * 8.
  struct Case {
    const char* what;
    void (*patch)(Patched&, const PeHeaders&);
  } cases[] = {
      {"export name ends in .EXE",
       [](Patched& p, const PeHeaders&) { std::memcpy(p.bytes.data() + p.Find("alpha.dll"), "alpha.exe", 9); }},
      {"shorter than 100 bytes", [](Patched& p, const PeHeaders&) { p.bytes.resize(99); }},
      {"cut inside the section table", [](Patched& p, const PeHeaders& h) { p.bytes.resize(h.peOffset + 300); }},
      {"cut inside a section", [](Patched& p, const PeHeaders&) { p.bytes.resize(0x700); }},
      {"not MZ", [](Patched& p, const PeHeaders&) { p.bytes[0] = 'X'; }},
      {"PE offset outside", [](Patched& p, const PeHeaders&) { PutLe32(p.bytes, 60, 0xFFFFFFF0); }},
      {"machine", [](Patched& p, const PeHeaders& h) { PutLe16(p.bytes, h.peOffset + 4, 0x8664); }},
      {"relocations stripped",
       [](Patched& p, const PeHeaders& h) { PutLe16(p.bytes, h.peOffset + 22, h.characteristics | 1); }},
      {"not a DLL", [](Patched& p, const PeHeaders& h) { PutLe16(p.bytes, h.peOffset + 22, h.characteristics & ~0x2000); }},
      {"optional header size", [](Patched& p, const PeHeaders& h) { PutLe16(p.bytes, h.peOffset + 20, 240); }},
      {"PE32+ magic", [](Patched& p, const PeHeaders& h) { PutLe16(p.bytes, h.peOffset + 24, 0x20B); }},
      {"no .version", [](Patched& p, const PeHeaders&) { p.bytes[p.Find(".version")] = 'X'; }},
      {"no .data", [](Patched& p, const PeHeaders&) { p.bytes[p.Find(".data")] = 'X'; }},
      {"no export directory", [](Patched& p, const PeHeaders& h) { PutLe32(p.bytes, h.peOffset + 24 + 96, 0); }},
      {"no base relocation directory",
       [](Patched& p, const PeHeaders& h) { PutLe32(p.bytes, h.peOffset + 24 + 96 + 5 * 8, 0); }},
      {"base relocations past the file",
       [](Patched& p, const PeHeaders& h) { PutLe32(p.bytes, h.peOffset + 24 + 100 + 5 * 8, 0x7FFFFFF0); }},
      {"import address table past the file",
       [](Patched& p, const PeHeaders& h) { PutLe32(p.bytes, h.peOffset + 24 + 100 + 12 * 8, 0xA9000000); }},
      {"section data past the file",
       [](Patched& p, const PeHeaders& h) { PutLe32(p.bytes, h.peOffset + 24 + 224 + 20, 0x7FFFFF00); }},
      {"export name without its zero", [](Patched& p, const PeHeaders&) {
         // Everything from the name to the end of the file is overwritten, so a search for the
         // closing zero finds none.
         size_t at = p.Find("alpha.dll");
         for (size_t i = at; i < p.bytes.size(); ++i) p.bytes[i] = 'a';
       }},
  };
  for (const Case& c : cases) {
    Patched p("alpha.dll");
    // The headers are read before the patch, since the patch needs them to locate its field and
    // may leave the file unreadable.
    PeHeaders h = Headers(p.bytes);
    c.patch(p, h);
    auto image = p.Open();
    EXPECT_FALSE(image->IsValid()) << c.what;
    // An invalid image must also refuse placement, not merely report itself as invalid.
    EXPECT_FALSE(image->Place(kFlash, kRam, kThunk, 0)) << c.what;
  }
}

TEST(PeModuleImage, KeptSizesAndFlash) {
  Bytes file = ReadFile(Fixture("alpha.dll"));
  PeHeaders h = Headers(file);
  auto with = Open(Fixture("alpha.dll"), true);
  auto without = Open(Fixture("alpha.dll"), false);
  ASSERT_TRUE(with->IsValid() && without->IsValid());
  // Leaving the relocations out lowers FLASH by their rounded size.
  EXPECT_EQ(with->FlashSize() - without->FlashSize(), RoundUp16(h.directories[kDirBaseReloc].size));
  // The table and export sizes come straight from their directories, without rounding to 16.
  EXPECT_EQ(with->ThunkSize(), h.directories[kDirImportAddressTable].size);
  EXPECT_EQ(with->ExportSize(), h.directories[kDirExport].size);
  EXPECT_EQ(with->RamSize(), SectionNamed(h, ".data")->virtualSize);

  // FLASH is the sum of the kept sections plus the two records; .rsrc and the
  // discardable sections never count, .data loses its zero tail.
  uint32_t sum = 0;
  for (const PeSection& s : h.sections) {
    // The flag 0x02000000 marks a section as discardable. The relocation section carries it too
    // but is kept, so it is let through by name.
    if (s.NameIs(".rsrc") || ((s.characteristics & 0x02000000) && !s.NameIs(".reloc"))) continue;
    // Relocations count with their directory size, other sections with the smaller of raw and
    // virtual size, because the raw size may include file padding.
    if (s.NameIs(".reloc")) sum += RoundUp16(h.directories[kDirBaseReloc].size);
    else if (!s.NameIs(".data")) sum += RoundUp16(std::min(s.rawSize, s.virtualSize));
  }
  ASSERT_TRUE(with->Place(kFlash, kRam, kThunk, 0));
  // The length of .data after trimming is known from the header once the image is placed. The 63
  // zero words are 252 bytes; in steps of 16 at least 240 of them, 0xF0, must go.
  uint32_t keptData = with->Header().w[ImageModuleHeader::kDataLoadLength];
  // The 108 bytes are the 36-byte info block and the 72-byte module header; .data enters with its
  // trimmed length.
  EXPECT_EQ(with->FlashSize(), RoundUp16(sum + keptData + 108));
  // alpha's .data ends in 63 zero words of alphaTail.
  EXPECT_LE(keptData + 0xF0, RoundUp16(SectionNamed(h, ".data")->virtualSize));
  EXPECT_GT(keptData, 0u);
}

TEST(PeModuleImage, PlacementRecords) {
  auto image = Open(Fixture("alpha.dll"));
  ASSERT_TRUE(image->Place(kFlash, kRam, kThunk, 0x5A));
  const uint32_t* hw = image->Header().w;
  const uint32_t* bw = image->InfoBlock().w;
  // Both records sit at the very end of the flash area: the header in the last 72 bytes and the
  // info block in the 36 before it, hence end - 108.
  uint32_t end = kFlash + image->FlashSize();
  EXPECT_EQ(end % 16, 0u);
  EXPECT_EQ(hw[ImageModuleHeader::kOwnAddress], end - 72);
  EXPECT_EQ(bw[ImageInfoBlock::kOwnAddress], end - 108);
  EXPECT_EQ(bw[ImageInfoBlock::kBlockLength], 36u);
  // The last argument of Place is stored in the header as given.
  EXPECT_EQ(hw[ImageModuleHeader::kPlacement], 0x5Au);
  EXPECT_EQ(hw[ImageModuleHeader::kDataRunAddress], kRam);
  EXPECT_EQ(hw[ImageModuleHeader::kFlashBase], kFlash);
  EXPECT_EQ(hw[ImageModuleHeader::kHardwareId], 0xFFFFFFFFu);
  EXPECT_EQ(hw[ImageModuleHeader::kThunkTableSize], image->ThunkSize());
  EXPECT_EQ(bw[ImageInfoBlock::kVersionMS], 0x00010002u);
  EXPECT_EQ(bw[ImageInfoBlock::kVersionLS], 0x00030004u);
  EXPECT_NE(bw[ImageInfoBlock::kRelocAddress], 0u);
  EXPECT_NE(bw[ImageInfoBlock::kDependencySize], 0u);
  // These areas must lie in flash. That includes the load address of .data, whose run address is
  // in RAM.
  for (int w : {ImageModuleHeader::kExportDirAddress, ImageModuleHeader::kImportAreaAddress,
                ImageModuleHeader::kVersionAddress, ImageModuleHeader::kDataLoadAddress}) {
    EXPECT_GE(hw[w], kFlash) << w;
    EXPECT_LT(hw[w], end) << w;
  }
  // A second placement changes nothing.
  ASSERT_TRUE(image->Place(0x40000, 0x5000000, 0x6000000, 1));
  // The second call returns true, but the addresses of the first placement stay in force.
  EXPECT_EQ(image->Header().w[ImageModuleHeader::kFlashBase], kFlash);
  EXPECT_EQ(image->GetName(), "alpha.dll");

  auto noRelocs = Open(Fixture("alpha.dll"), false);
  ASSERT_TRUE(noRelocs->Place(kFlash, kRam, kThunk, 0));
  EXPECT_EQ(noRelocs->InfoBlock().w[ImageInfoBlock::kRelocAddress], 0u);
  EXPECT_EQ(noRelocs->InfoBlock().w[ImageInfoBlock::kRelocSize], 0u);

  auto plain = Open(Fixture("plain.dll"));
  ASSERT_TRUE(plain->Place(kFlash, kRam, kThunk, 0));
  // A module without imports may have no import area, marked by 0xFFFFFFFF, or one no longer than
  // a single 20-byte descriptor, which is the size of the empty one that ends a list.
  EXPECT_EQ(plain->Header().w[ImageModuleHeader::kImportAreaAddress] == 0xFFFFFFFFu ||
                plain->Header().w[ImageModuleHeader::kImportAreaLength] <= 20,
            true);
  EXPECT_EQ(plain->InfoBlock().w[ImageInfoBlock::kDependencyOffset], 0u);
}

namespace {

// Places Facet32 and Enlister, registers their exports, then places alpha
// and binds its imports.
struct Linked {
  std::unique_ptr<PeModuleImage> facet = Open(Fixture("Facet32.dll"));
  std::unique_ptr<PeModuleImage> enlister = Open(Fixture("Enlister.dll"));
  std::unique_ptr<PeModuleImage> alpha = Open(Fixture("alpha.dll"));
  ApiDatabase db;
  bool bound = false;
  // Without Enlister's exports alpha has an import that cannot be resolved. The checks are EXPECTs
  // because ASSERT cannot be used in a constructor.
  explicit Linked(bool withEnlister = true) {
    // Each module gets bases of its own, so a bound address shows which module it came from.
    EXPECT_TRUE(facet->Place(0x100000, 0x2100000, 0x3100000, 0));
    EXPECT_TRUE(enlister->Place(0x200000, 0x2200000, 0x3200000, 0));
    // Registration follows placement because the database takes the run addresses, which are not
    // known before.
    facet->RegisterExports(&db);
    if (withEnlister) enlister->RegisterExports(&db);
    EXPECT_TRUE(alpha->Place(kFlash, kRam, kThunk, 0));
    alpha->RegisterExports(&db);
    // Binding comes last, when the database holds the exports it looks up. The result is kept for
    // the tests, since one of them expects failure.
    bound = alpha->BindImports(&db);
  }
};

}  // namespace

TEST(PeModuleImage, ExportsGetRunAddresses) {
  Linked l;
  ApiExportList& alpha = l.db.ExportListFor("alpha.dll");
  // The exported .data variable is the first object of .data: the RAM base.
  EXPECT_EQ(ApiDatabase::FindByName(alpha, "alphaCounter"), kRam);
  // The first function of .text lies at the flash base; the others in flash.
  EXPECT_EQ(ApiDatabase::FindByName(alpha, "AlphaEntry"), kFlash);
  for (const char* f : {"AlphaExit", "AlphaTriple"}) {
    uint32_t a = ApiDatabase::FindByName(alpha, f);
    EXPECT_GT(a, kFlash) << f;
    EXPECT_LT(a, kFlash + l.alpha->FlashSize()) << f;
  }
  // The dependency records are exported data in flash.
  uint32_t dep = ApiDatabase::FindByName(alpha, "_dEnlister");
  EXPECT_GT(dep, kFlash);
  EXPECT_LT(dep, kFlash + l.alpha->FlashSize());
  // Facet32 exports by ordinal only, at its own flash addresses.
  ApiExportList& facet = l.db.ExportListFor("Facet32.dll");
  EXPECT_EQ(ApiDatabase::FindByOrdinal(facet, 1060), 0x100000u);
  EXPECT_GT(ApiDatabase::FindByOrdinal(facet, 1061), 0x100000u);
  // An export without a name gives 0 when looked up by name, while FacetRegister can be found that
  // way.
  EXPECT_EQ(ApiDatabase::FindByName(facet, "FacetLocaleCreate"), 0u);
  EXPECT_NE(ApiDatabase::FindByName(facet, "FacetRegister"), 0u);
}

TEST(PeModuleImage, ImportsBindAndThunksPointToTheTable) {
  Linked l;
  EXPECT_TRUE(l.bound);
  RecordingWriter w;
  RecordingSink sink;
  ASSERT_TRUE(l.alpha->Write(&w, &sink));
  std::map<uint32_t, uint8_t> mem = w.Memory();
  // Puts four bytes together with the lowest first. The top byte is widened to unsigned before the
  // shift so that it cannot reach a sign bit. Reading an address that was not written gives 0 and
  // adds it to the map.
  auto word = [&](uint32_t a) {
    return mem[a] | (mem[a + 1] << 8) | (mem[a + 2] << 16) | (static_cast<uint32_t>(mem[a + 3]) << 24);
  };
  // The table written at the thunk address holds the bound addresses.
  ApiExportList& facet = l.db.ExportListFor("Facet32.dll");
  ApiExportList& enlister = l.db.ExportListFor("Enlister.dll");
  std::set<uint32_t> expected = {ApiDatabase::FindByOrdinal(facet, 1060), ApiDatabase::FindByOrdinal(facet, 1061),
                                 ApiDatabase::FindByName(enlister, "EnlisterRegister")};
  std::set<uint32_t> table;
  // Zero words are passed over because they close the list of each imported DLL and are not bound
  // addresses.
  for (uint32_t a = kThunk; a < kThunk + l.alpha->ThunkSize(); a += 4)
    if (word(a) != 0) table.insert(word(a));
  EXPECT_EQ(table, expected);
  // The code calls through the thunk table: every call [address] in .text
  // names a slot of it.
  int calls = 0;
  // On x86 the bytes FF 15 begin a six-byte call through a memory address, and the four bytes
  // after them name the slot. The scan covers the first 0x80 bytes of flash, where alpha's own
  // code lies.
  for (uint32_t a = kFlash; a + 6 < kFlash + 0x80; ++a) {
    if (mem.count(a) && mem[a] == 0xFF && mem[a + 1] == 0x15) {
      uint32_t slot = word(a + 2);
      EXPECT_GE(slot, kThunk);
      EXPECT_LT(slot, kThunk + l.alpha->ThunkSize());
      ++calls;
    }
  }
  EXPECT_EQ(calls, 3);

  // Without Enlister registered the by-name import stays 0.
  Linked partial(false);
  // One missing import is enough for BindImports to return false.
  EXPECT_FALSE(partial.bound);
  // An image bound without database stays as it is.
  EXPECT_TRUE(Open(Fixture("alpha.dll"))->BindImports(nullptr));
}

TEST(PeModuleImage, WriteRecordsCrcAndRelocations) {
  auto image = Open(Fixture("alpha.dll"));
  ASSERT_TRUE(image->Place(kFlash, kRam, kThunk, 0));
  RecordingWriter w;
  w.reportPercent = 50;
  RecordingSink sink;
  ASSERT_TRUE(image->Write(&w, &sink));
  const uint32_t flash = image->FlashSize(), end = kFlash + flash;
  // At least one section, the thunk table, the info block and the header are needed before the
  // calls can be indexed below.
  ASSERT_GE(w.calls.size(), 4u);
  // Sections back to back from the flash base, then the table, the block
  // and the header.
  uint32_t next = kFlash;
  CrcAccumulator crc;
  size_t i = 0;
  // The loop stops at the first write to the thunk table or the records and leaves i there. On the
  // way it feeds the sections into the CRC in the order they were written.
  for (; i < w.calls.size() && w.calls[i].address < kThunk && w.calls[i].address < end - 108; ++i) {
    EXPECT_EQ(w.calls[i].address, next);
    EXPECT_EQ(w.calls[i].bytes.size() % 16, 0u);
    next += static_cast<uint32_t>(w.calls[i].bytes.size());
    crc.Update(w.calls[i].bytes.data(), w.calls[i].bytes.size());
  }
  // The section writes end 4 bytes short of the info block. These bytes are not written, but they
  // count in the flash size and enter the CRC as 0xFF.
  EXPECT_EQ(next + 4, end - 108);  // the 4-byte gap
  ASSERT_EQ(w.calls.size(), i + 3);
  EXPECT_EQ(w.calls[i].address, kThunk);
  EXPECT_EQ(w.calls[i].bytes.size(), image->ThunkSize());
  EXPECT_EQ(w.calls[i + 1].address, end - 108);
  EXPECT_EQ(w.calls[i + 2].address, end - 72);
  const Bytes& block = w.calls[i + 1].bytes;
  const Bytes& header = w.calls[i + 2].bytes;
  static const uint8_t gap[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  crc.Update(gap, 4);
  crc.Update(block.data(), block.size());
  // The word at offset 20 of the header holds the CRC of the sections, the gap and the info block.
  // The thunk table is left out of it.
  EXPECT_EQ(Le32(header, 20), crc.Value());
  crc.Update(header.data(), header.size());
  uint32_t written, base, length;
  ASSERT_TRUE(image->GetWrittenInfo(&written, &base, &length));
  // The reported CRC goes on over the header, including the CRC stored there, so it covers the
  // whole flash area.
  EXPECT_EQ(written, crc.Value());
  EXPECT_EQ(base, kFlash);
  EXPECT_EQ(length, flash);
  // Progress: (completed + 50) x 100 / total for every write, then 100.
  ASSERT_EQ(sink.percents.size(), w.calls.size() + 1);
  // Nothing is completed at the first write, so its percentage comes from the 50 alone. The total
  // counts flash and thunk table together.
  EXPECT_EQ(sink.percents.front(), 50u * 100 / (flash + image->ThunkSize()));
  EXPECT_EQ(sink.percents.back(), 100u);
  // The version resource (.rsrc) is never written.
  const std::string key = std::string("V\0S\0_\0V\0E\0R\0S\0I\0O\0N", 19);
  // The key has an explicit length of 19, ten characters and the nine zeros between them; without
  // it the string would end at the first zero.
  for (const auto& c : w.calls)
    EXPECT_EQ(std::search(c.bytes.begin(), c.bytes.end(), key.begin(), key.end()), c.bytes.end());

  // The relocation data as written: pages are flash offsets, and every
  // 32-bit location it names holds an address of the placed module.
  std::map<uint32_t, uint8_t> mem = w.Memory();
  auto word = [&](uint32_t a) {
    return mem[a] | (mem[a + 1] << 8) | (mem[a + 2] << 16) | (static_cast<uint32_t>(mem[a + 3]) << 24);
  };
  uint32_t reloc = image->InfoBlock().w[ImageInfoBlock::kRelocAddress];
  uint32_t relocSize = image->InfoBlock().w[ImageInfoBlock::kRelocSize];
  int checked = 0;
  // Each block has an 8-byte head with page and size, followed by 16-bit entries with the type in
  // the top 4 bits and the offset in the low 12. Entry 0x3010 on page 0x1000 names the word at
  // kFlash + 0x1010.
  for (uint32_t b = reloc; b < reloc + relocSize;) {
    uint32_t page = word(b), size = word(b + 4);
    // A size below 8 would not even cover the head, and with size 0 the loop would never advance.
    ASSERT_GE(size, 8u);
    for (uint32_t e = b + 8; e < b + size; e += 2) {
      uint16_t entry = static_cast<uint16_t>(mem[e] | (mem[e + 1] << 8));
      // A zero entry is padding at the end of a block.
      if (entry == 0) break;
      // Type 3 is a full 32-bit address, which is why a whole word is read at the target.
      ASSERT_EQ(entry >> 12, 3);
      uint32_t target = word(kFlash + page + (entry & 0xFFF));
      bool inFlash = target >= kFlash && target < end;
      bool inRam = target >= kRam && target < kRam + image->RamSize();
      bool inThunks = target >= kThunk && target < kThunk + image->ThunkSize();
      EXPECT_TRUE(inFlash || inRam || inThunks) << std::hex << target;
      ++checked;
    }
    b += size;
  }
  EXPECT_GE(checked, 8);
}

TEST(PeModuleImage, FailedWriteStopsAtOnce) {
  for (int fail : {0, 2}) {
    auto image = Open(Fixture("alpha.dll"));
    ASSERT_TRUE(image->Place(kFlash, kRam, kThunk, 0));
    RecordingWriter w;
    w.failAt = fail;
    EXPECT_FALSE(image->Write(&w, nullptr));
    // Calls are numbered from 0 and the failing one is recorded too, so a failure at 2 leaves
    // three calls and no later write.
    EXPECT_EQ(w.calls.size(), static_cast<size_t>(fail + 1));
    if (fail == 0) {
      // When the first write fails there is no written information to return.
      EXPECT_FALSE(image->GetWrittenInfo(nullptr, nullptr, nullptr));
    }
  }
}

TEST(PeModuleImage, VersionFromResourceOrCrc) {
  auto alpha = Open(Fixture("alpha.dll"));
  // The version can be read without placing the image first.
  alpha->ReadVersion();
  EXPECT_EQ(alpha->VersionMS(), 0x00010002u);
  EXPECT_EQ(alpha->VersionLS(), 0x00030004u);

  Bytes file = ReadFile(Fixture("plain.dll"));
  PeHeaders h = Headers(file);
  auto plain = Open(Fixture("plain.dll"));
  plain->ReadVersion();
  // Without a version resource the high word is all ones and the low word is a CRC over the file.
  EXPECT_EQ(plain->VersionMS(), 0xFFFFFFFFu);
  CrcAccumulator crc;
  // The CRC covers the file from its first byte to the end of the last section's raw data, so
  // anything appended after that does not change it.
  crc.Update(file.data(), h.sections.back().rawPointer + h.sections.back().rawSize);
  EXPECT_EQ(plain->VersionLS(), crc.Value());
}

TEST(PeModuleImage, DependenciesBeforeAndAfterPlacement) {
  auto image = Open(Fixture("alpha.dll"));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    if (round == 1) {
      ASSERT_TRUE(image->Place(kFlash, kRam, kThunk, 0));
    }
    // A new database in each round keeps the entries of the first round from mixing with those of
    // the second.
    DependencyDatabase db;
    image->CollectDependencies(&db);
    DependencyModule* m = db.FindOrAddModule("ALPHA.DLL");
    std::vector<std::string> imports, exports;
    for (const auto& e : m->Imports()) imports.push_back(e->Record().name + (e->Owned() ? "*" : ""));
    for (const auto& e : m->Exports()) exports.push_back(e->Record().name + (e->Owned() ? "*" : ""));
    // Both rounds must give the same lists, so placement, which moves the dependency records to
    // flash, must not hide them or change their order.
    EXPECT_EQ(imports, (std::vector<std::string>{"Facet32", "Enlister", "Facet32.dll*", "Enlister.dll*"}));
    EXPECT_EQ(exports, (std::vector<std::string>{"AlphaApi", "alpha.dll*"}));
    EXPECT_EQ(m->Imports().front()->Record().Pair(0), 0x0201);
  }
}

TEST(PeModuleImage, SymbolDumpOfMingwSymbols) {
  TempDir dir;
  std::string out = dir.File("syms.txt");
  auto image = Open(Fixture("alpha.dll"));
  ASSERT_TRUE(image->Place(kFlash, kRam, kThunk, 0));
  testing::internal::CaptureStdout();
  ASSERT_TRUE(image->DumpSymbols(out.c_str(), "alpha.dll"));
  testing::internal::GetCapturedStdout();
  std::string text = ReadText(out);
  const std::string head = "BEGIN ENUM \"symbol_table\"\r\n\"alpha\", 0x0000\r\n";
  const std::string foot = "END ENUM \"symbol_table\"\r\n\r\n";
  ASSERT_EQ(text.substr(0, head.size()), head);
  // The size is checked before it is used in subtractions, which would wrap round on a text that
  // is too short.
  ASSERT_GE(text.size(), head.size() + foot.size());
  EXPECT_EQ(text.substr(text.size() - foot.size()), foot);
  // COFF values are offsets in their section: the first function of .text is
  // at the flash base, the first object of .data at the RAM base, and a
  // static function keeps its own place.
  EXPECT_NE(text.find("\"_AlphaEntry\", 0x10000\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"_alphaCounter\", 0x2000000\r\n"), std::string::npos);
  EXPECT_NE(text.find("\"_alphaPointer\", 0x2000008\r\n"), std::string::npos);
  EXPECT_NE(text.find("\"_AlphaTriple\", 0x"), std::string::npos);
  // No undefined, absolute, file or section symbols, nothing at 0.
  EXPECT_EQ(text.find("\"alpha.c\""), std::string::npos);
  EXPECT_EQ(text.find("\".text\""), std::string::npos);
  // This name and the next belong to linker symbols that are not tied to a section, so they have
  // no place in the module.
  EXPECT_EQ(text.find("___tls_start__"), std::string::npos);
  EXPECT_EQ(text.find("__size_of_stack_commit__"), std::string::npos);
  EXPECT_EQ(text.find(", 0x0\r\n"), std::string::npos);
  // Every line is "name", 0xhex.
  size_t lines = 0;
  // Walks the lines between head and foot; each step moves past the two-character line end.
  for (size_t p = head.size(); p < text.size() - foot.size();) {
    size_t e = text.find("\r\n", p);
    ASSERT_NE(e, std::string::npos);
    std::string line = text.substr(p, e - p);
    EXPECT_EQ(line.front(), '"') << line;
    EXPECT_NE(line.find("\", 0x"), std::string::npos) << line;
    p = e + 2;
    ++lines;
  }
  EXPECT_GE(lines, 5u);
  // A second dump appends a second block.
  testing::internal::CaptureStdout();
  ASSERT_TRUE(image->DumpSymbols(out.c_str(), "alpha.dll"));
  testing::internal::GetCapturedStdout();
  // The file is extended, not replaced, and the same image must give the same text again.
  EXPECT_EQ(ReadText(out), text + text);

  // A stripped module: the notice, true, and nothing written.
  auto plain = Open(Fixture("plain.dll"));
  testing::internal::CaptureStdout();
  EXPECT_TRUE(plain->DumpSymbols(dir.File("none.txt").c_str(), "plain.dll"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "No symbol information in PE executable\n");
  // The file is not even created when there are no symbols.
  EXPECT_FALSE(std::ifstream(dir.File("none.txt")).good());

  // The C runtime's symbol table reads through as well.
  auto crt = Open(Fixture("crtmod.dll"));
  ASSERT_TRUE(crt->Place(kFlash, kRam, kThunk, 0));
  testing::internal::CaptureStdout();
  EXPECT_TRUE(crt->DumpSymbols(dir.File("crt.txt").c_str(), "crtmod.dll"));
  testing::internal::GetCapturedStdout();
  // Just the name is checked, since the place of the function depends on how the runtime was
  // linked.
  EXPECT_NE(ReadText(dir.File("crt.txt")).find("\"_CrtFormat\", 0x"), std::string::npos);
}
