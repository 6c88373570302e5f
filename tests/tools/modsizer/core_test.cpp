// Address maps, the CRC accumulator, the dependency and API databases, the
// symbol-table text and wildcard matching.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "address_map.h"
#include "api_db.h"
#include "crc32.h"
#include "dependency_db.h"
#include "file_search.h"
#include "symbol_dump.h"
#include "test_util.h"

using namespace modsizer;
using modsizer_test::Bytes;
using modsizer_test::PutLe16;
using modsizer_test::PutLe32;

// The chain runs its maps in append order going forward and in reverse order going backward.
// Forward, 0x10 becomes 0x1010 through the offset and then 0x8010 through the range; backward,
// 0x8010 returns to 0x1010 and then to 0x10. Apply has to agree with Forward.
TEST(AddressMap, ComposesAndInverts) {
  OffsetMap offset(0x1000);
  RangeMap range;
  range.AddRange(0x1000, 0x100, 0x8000);
  ChainMap chain;
  chain.Append(&offset);
  chain.Append(&range);
  EXPECT_EQ(chain.Forward(0x10), 0x8010u);
  EXPECT_EQ(chain.Backward(0x8010), 0x10u);
  EXPECT_EQ(chain.Apply(0x10), 0x8010u);

  InverseMap inverse(&chain);
  InverseMap twice(&inverse);
  // The inputs straddle the range: 0xFF becomes 0x10FF, the last address inside it, while 0x100
  // becomes 0x1100, the first one past it, which the range map passes through unchanged. Two
  // inversions have to cancel out in both cases.
  for (uint32_t x : {0x0u, 0x10u, 0xFFu, 0x100u, 0x7FFFFu}) {
    EXPECT_EQ(twice.Forward(x), chain.Forward(x));
    EXPECT_EQ(twice.Backward(x), chain.Backward(x));
    EXPECT_EQ(inverse.Forward(x), chain.Backward(x));
  }
}

TEST(AddressMap, RangeMapEdges) {
  RangeMap m;
  m.AddRange(0x100, 0x20, 0x5000);
  m.AddRange(0x110, 0x20, 0x9000);  // overlaps; added last, so it wins
  struct Case {
    // 0x10F is the last address that belongs to the first range alone, and 0x12F is the last of
    // the second: 0x9000 + 0x1F = 0x901F. Addresses outside both ranges come back unchanged.
    uint32_t in, forward;
  } cases[] = {{0x100, 0x5000}, {0x10F, 0x500F}, {0x110, 0x9000}, {0x12F, 0x901F},
               {0x130, 0x130},   {0xFF, 0xFF},     {0, 0}};
  for (const Case& c : cases) EXPECT_EQ(m.Forward(c.in), c.forward) << std::hex << c.in;
  // Backward takes the offset within the target range and adds it to the source start: 0x9005 -
  // 0x9000 + 0x110 = 0x115. 0x4FFF lies one below the first target range, so it stays as it is.
  EXPECT_EQ(m.Backward(0x9005), 0x115u);
  EXPECT_EQ(m.Backward(0x4FFF), 0x4FFFu);
  // A range at the top of the address space does not wrap round to 0.
  RangeMap top;
  // Start plus length is 0x10 in 32 bits, so a comparison against a computed end would go wrong
  // here. 0xFFFFFFF8 is 8 bytes into the range, whereas 0x4 would turn into 0x114 if the range
  // continued at 0.
  top.AddRange(0xFFFFFFF0u, 0x20, 0x100);
  EXPECT_EQ(top.Forward(0xFFFFFFF8u), 0x108u);
  EXPECT_EQ(top.Forward(0x4), 0x4u);
}

TEST(Crc, AccumulatorWithoutInversions) {
  // A new accumulator starts at 0 and Value returns the register without a final inversion, so
  // this result differs from the usual CRC-32.
  CrcAccumulator crc;
  crc.Update(reinterpret_cast<const uint8_t*>("abc"), 3);
  EXPECT_EQ(crc.Value(), 0xCA6598D0u);
  // With both inversions applied around it, the standard CRC-32 of "abc".
  crc.Set(0xFFFFFFFFu);
  // Set replaces the running value, so the bytes fed in above no longer count.
  crc.Update(reinterpret_cast<const uint8_t*>("abc"), 3);
  EXPECT_EQ(~crc.Value(), 0x352441C2u);
}

TEST(Crc, EightByteStepsAgreeWithBitwiseCrc) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  Bytes data(300);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  for (size_t start : {0u, 1u, 3u}) {
    // The lengths lie on and around multiples of 8, and the odd starts move the data off its
    // alignment. The furthest byte read is at 3 + 200 - 1 = 202, inside the 300 bytes.
    for (size_t len : {0u, 1u, 7u, 8u, 9u, 63u, 64u, 200u}) {
      uint32_t expect = 0;
      // The reference handles one bit at a time, lowest bit first, with the reflected CRC-32
      // polynomial. It starts from 0 without inversions, as the accumulator does.
      for (size_t i = 0; i < len; ++i) {
        expect ^= data[start + i];
        for (int k = 0; k < 8; ++k) expect = (expect & 1) ? (expect >> 1) ^ 0xEDB88320u : expect >> 1;
      }
      // Length 9 is split into 4 and 5 bytes, so neither piece fills an eight-byte step. Length 1
      // gives an empty first piece, which must leave the value at 0.
      CrcAccumulator crc;
      // In two pieces, to check that the running value carries over.
      crc.Update(data.data() + start, len / 2);
      crc.Update(data.data() + start + len / 2, len - len / 2);
      EXPECT_EQ(crc.Value(), expect) << start << "/" << len;
    }
  }
}

namespace {

// A dependency section at view position 0x100 and import descriptors at 0x400
// of a 0x600-byte view; record own addresses are view positions (identity
// translation).
struct DepFixture {
  Bytes bytes = Bytes(0x600, 0);
  // This is the end of the furthest record so far. Collect passes its distance from 0x100 as the
  // section size, so a fixture without records has a section of size 0.
  uint32_t sectionEnd = 0x100;
  void Import(uint32_t pos, const char* name, uint16_t major, uint16_t minor) {
    // The head takes 10 bytes: own address, length, kind and two version words. The length also
    // counts the name's closing zero, so "Enlister" gives 10 + 8 + 1 = 19. It must fit in one
    // byte.
    uint8_t len = static_cast<uint8_t>(10 + std::strlen(name) + 1);
    PutLe32(bytes, pos, pos);
    bytes[pos + 4] = len;
    bytes[pos + 5] = 1;
    PutLe16(bytes, pos + 6, major);
    PutLe16(bytes, pos + 8, minor);
    std::memcpy(bytes.data() + pos + 10, name, std::strlen(name) + 1);
    sectionEnd = std::max(sectionEnd, pos + len);
  }
  void Export(uint32_t pos, const char* name, std::initializer_list<uint16_t> v) {
    // An export head is 18 bytes: the same 6 bytes at the front and then six 16-bit version words.
    // A list of more than six values would run into the name.
    uint8_t len = static_cast<uint8_t>(18 + std::strlen(name) + 1);
    PutLe32(bytes, pos, pos);
    bytes[pos + 4] = len;
    bytes[pos + 5] = 0;
    int i = 0;
    for (uint16_t x : v) PutLe16(bytes, pos + 6 + 2 * i++, x);
    std::memcpy(bytes.data() + pos + 18, name, std::strlen(name) + 1);
    sectionEnd = std::max(sectionEnd, pos + len);
  }
  // Plain imports: descriptors at 0x400, names at 0x500 and on.
  void PlainImports(std::initializer_list<const char*> names) {
    // A descriptor is 20 bytes long with the position of its name at offset 12. The zero bytes
    // after the last one end the list. Names get 0x20 bytes each, closing zero included, and the
    // view has room for eight of them.
    uint32_t d = 0x400, n = 0x500;
    for (const char* name : names) {
      PutLe32(bytes, d + 12, n);
      std::memcpy(bytes.data() + n, name, std::strlen(name) + 1);
      d += 20;
      n += 0x20;
    }
  }
  DependencyModule* Collect(DependencyDatabase& db, const std::string& module) {
    ByteView view(bytes.data(), bytes.size());
    // An offset of 0 leaves addresses unchanged, so the own address in a record must equal its
    // position in the view.
    OffsetMap identity(0);
    db.Collect(module, view, true, 0x100, sectionEnd - 0x100, identity, true, 0x400, identity);
    return db.FindOrAddModule(module);
  }
};

std::vector<std::string> Names(const std::deque<std::unique_ptr<DependencyEntry>>& list) {
  std::vector<std::string> out;
  // The star marks entries for which Owned() is true, so one string comparison checks the name,
  // the order and the origin.
  for (const auto& e : list) out.push_back(e->Record().name + (e->Owned() ? "*" : ""));
  return out;
}

}  // namespace

TEST(DependencyDatabase, SectionRecordsAheadOfOwnRecords) {
  DepFixture f;
  f.Import(0x100, "Enlister", 2, 0);
  f.Import(0x118, "Facet32", 2, 0);  // after gap bytes
  f.Export(0x140, "french.DLL", {1, 0, 0, 0, 1, 0});  // named like the module: dropped
  f.Export(0x160, "LocaleApi", {1, 2, 3, 4, 1, 0});
  f.PlainImports({"Enlister.dll", "DEVAPI.EXE"});
  DependencyDatabase db;
  DependencyModule* m = f.Collect(db, "French.dll");
  // The section record read last comes first, and the owned entries follow the section records.
  // DEVAPI.EXE leaves no entry, since imports from .EXE modules are passed over.
  EXPECT_EQ(Names(m->Imports()), (std::vector<std::string>{"Facet32", "Enlister", "Enlister.dll*"}));
  EXPECT_EQ(Names(m->Exports()), (std::vector<std::string>{"LocaleApi", "French.dll*"}));
  // The first two version words, 1 and 2, are packed with the first in the high byte: (1 << 8) | 2
  // = 0x0102.
  EXPECT_EQ(m->Exports().front()->Record().Pair(0), 0x0102);
  EXPECT_EQ(db.Modules().size(), 1u);
  // The lookup ignores case, so it returns the existing module instead of adding another.
  EXPECT_EQ(db.FindOrAddModule("FRENCH.DLL"), m);
}

TEST(DependencyDatabase, ExeModuleImportingExesHasEmptyLists) {
  DepFixture f;
  f.PlainImports({"DEVAPI.EXE", "os.exe"});
  DependencyDatabase db;
  DependencyModule* m = f.Collect(db, "PAGER.EXE");
  // Unlike French.dll above, a module named .EXE gets no owned export entry for itself, and its
  // imports from .EXE modules add nothing either.
  EXPECT_TRUE(m->Imports().empty());
  EXPECT_TRUE(m->Exports().empty());
}

TEST(DependencyDatabase, MalformedRecordsAreSkippedByteByByte) {
  struct Case {
    const char* what;
    void (*make)(DepFixture&);
  } cases[] = {
      {"length 0", [](DepFixture& f) { f.Import(0x100, "Zero", 1, 0); f.bytes[0x104] = 0; }},
      {"length shorter than its head", [](DepFixture& f) { f.Import(0x100, "Short", 1, 0); f.bytes[0x104] = 9; }},
      {"name without its zero", [](DepFixture& f) { f.Import(0x100, "Open", 1, 0); f.bytes[0x104] = 14; }},
      {"record past the section end", [](DepFixture& f) { f.Import(0x140, "Cut", 1, 0); f.sectionEnd -= 2; }},
  };
  // In the third case the full length would be 10 + 4 + 1 = 15, so 14 leaves just the closing zero
  // outside. In the fourth, "Cut" ends at 0x14E while the section is made to end at 0x14C.
  for (const Case& c : cases) {
    DepFixture f;
    // The good record normally follows the bad one, which shows that the scan recovers and goes
    // on. The cut record has to be last in the section, so there the good one moves in front.
    f.Import(std::string(c.what) == "record past the section end" ? 0x100 : 0x140, "Good", 3, 1);
    c.make(f);
    DependencyDatabase db;
    DependencyModule* m = f.Collect(db, "mod.dll");
    EXPECT_EQ(Names(m->Imports()), std::vector<std::string>{"Good"}) << c.what;
  }
}

TEST(ApiDatabase, FindsModulesAndResolves) {
  ApiDatabase db;
  std::string fail = "OroCatastrophicAPIFailure", open = "OsOpen", beta = "BetaRun";
  ApiDatabase::AddExport(db.ExportListFor("ALPHA.EXE"), &fail, 1, 0x10000);
  ApiDatabase::AddExport(db.ExportListFor("ALPHA.EXE"), &open, 2, 0x10010);
  ApiDatabase::AddExport(db.ExportListFor("BETA.DLL"), &beta, 7, 0x20000);
  // A null name registers an export that can be found by its ordinal alone.
  ApiDatabase::AddExport(db.ExportListFor("BETA.DLL"), nullptr, 12, 0x20040);

  testing::internal::CaptureStdout();
  // OTHER.EXE was not registered; an .EXE name finds the list of the registered .EXE module, here
  // ALPHA.EXE.
  EXPECT_EQ(db.ResolveByName("OTHER.EXE", "OsOpen", "app.dll"), 0x10010u);
  EXPECT_EQ(db.ResolveByName("BETA.DLL", "BetaRun", "app.dll"), 0x20000u);
  EXPECT_EQ(db.ResolveByName("beta.dll", "BetaRun", "app.dll"), 0u);  // case counts for DLLs
  EXPECT_EQ(db.ResolveByOrdinal("BETA.DLL", 12, "app.dll"), 0x20040u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // nothing reported unless asked

  db.reportUnresolved = true;
  testing::internal::CaptureStdout();
  EXPECT_EQ(db.ResolveByName("ALPHA.EXE", "Missing", "app.dll"), 0u);
  EXPECT_EQ(db.ResolveByOrdinal("DEVAPI.EXE", 12, "app.dll"), 0x0u);  // DEVAPI.EXE finds ALPHA.EXE, no 12
  // The two reports differ in form: the one for a name tells the importing module and ends in a
  // newline, while the one for an ordinal does neither.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nUnresolved import ALPHA.EXE:Missing from app.dll\n\nUnresolved import DEVAPI.EXE:12");

  db.mapToFailure = true;
  db.reportMapping = true;
  testing::internal::CaptureStdout();
  // The missing import gets the address of OroCatastrophicAPIFailure, found in ALPHA.EXE's list,
  // and the message keeps the module name that was asked for.
  EXPECT_EQ(db.ResolveByName("OS.EXE", "Missing", "app.dll"), 0x10000u);
  EXPECT_EQ(db.ResolveByName("BETA.DLL", "Missing", "app.dll"), 0u);  // only .EXE modules map to failure
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nMapping import OS.EXE:Missing\nfrom app.dll to OS.EXE:OroCatastrophicAPIFailure\n"
            "\nUnresolved import BETA.DLL:Missing from app.dll\n");
}

TEST(ApiDatabase, RegistersNamedAndOrdinalEntries) {
  // Export directory at 0; functions at 0x40, names at 0x50, ordinals at
  // 0x58, texts at 0x60; ordinal base 1, three functions, two names.
  Bytes b(0x100, 0);
  PutLe32(b, 16, 1);
  PutLe32(b, 20, 3);
  PutLe32(b, 24, 2);
  PutLe32(b, 28, 0x40);
  PutLe32(b, 32, 0x50);
  PutLe32(b, 36, 0x58);
  PutLe32(b, 0x40, 0x1000);
  PutLe32(b, 0x44, 0x1100);
  PutLe32(b, 0x48, 0x1200);
  PutLe32(b, 0x50, 0x60);
  PutLe32(b, 0x54, 0x70);
  // The ordinal table holds indexes into the function table, without the base. "Third" has index
  // 2, hence address 0x1200 and ordinal 2 + 1 = 3; "First" has index 0, hence 0x1000 and ordinal
  // 1.
  PutLe16(b, 0x58, 2);
  PutLe16(b, 0x5A, 0);
  std::memcpy(b.data() + 0x60, "Third", 6);
  std::memcpy(b.data() + 0x70, "First", 6);
  ApiDatabase db;
  OffsetMap identity(0);
  db.RegisterExports("LIB.DLL", ByteView(b.data(), b.size()), 0, identity);
  ApiExportList& list = db.ExportListFor("LIB.DLL");
  // Each of the three functions is entered by ordinal and each of the two names adds an entry of
  // its own, which makes five.
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const ApiExport& e) { return e.hasName; }), 2);
  EXPECT_EQ(ApiDatabase::FindByName(list, "Third"), 0x1200u);
  EXPECT_EQ(ApiDatabase::FindByName(list, "First"), 0x1000u);
  EXPECT_EQ(ApiDatabase::FindByOrdinal(list, 2), 0x1100u);
  EXPECT_EQ(ApiDatabase::FindByOrdinal(list, 3), 0x1200u);

  // Counts far beyond the view stop at its end.
  PutLe32(b, 20, 0x7FFFFFFF);
  PutLe32(b, 24, 0x7FFFFFFF);
  ApiDatabase big;
  big.RegisterExports("LIB.DLL", ByteView(b.data(), b.size()), 0, identity);
  // From 0x40 to the end of the view there is room for 48 function addresses, and from 0x50 for 44
  // name positions, so the list stays far below 0x100 entries.
  EXPECT_LT(big.ExportListFor("LIB.DLL").size(), 0x100u);
}

namespace {

Symbol MakeSymbol(const char* name, uint32_t address, uint32_t mapped) {
  Symbol s;
  s.name = name;
  s.address = address;
  s.mappedAddress = mapped;
  return s;
}

std::string Dump(const SymbolTable* table, const char* module) {
  // The temporary file is opened in binary mode, so the "\r\n" line ends come back unchanged. The
  // rewind is needed between writing and reading the same stream, and closing the stream deletes
  // the file.
  std::FILE* f = std::tmpfile();
  WriteSymbolTable(f, table, module);
  std::fflush(f);
  std::rewind(f);
  std::string out;
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

}  // namespace

TEST(SymbolDump, TextOfOneBlock) {
  SymbolTable t;
  t.symbols.push_back(MakeSymbol("_Entry", 0x1000, 0x10000));
  t.symbols.push_back(MakeSymbol("_counter", 0x2000, 0x2000000));
  t.symbols.push_back(MakeSymbol("_zero", 0, 0));          // no address
  t.symbols.push_back(MakeSymbol(".text", 0x1000, 0x10000));  // name starting with '.'
  // This symbol and the next two have a usable name and a nonzero address, so just their flags can
  // keep them out of the text.
  Symbol undefined = MakeSymbol("_ext", 0x10, 0x10);
  undefined.undefined = true;
  Symbol file = MakeSymbol("a.c", 0x10, 0x10);
  file.fileMarker = true;
  Symbol section = MakeSymbol("sect", 0x10, 0x10);
  section.sectionMarker = true;
  t.symbols.push_back(undefined);
  t.symbols.push_back(file);
  t.symbols.push_back(section);
  t.symbols.push_back(MakeSymbol("_last", 0x1010, 0xABC));
  // The module name loses its extension, and the mapped address is printed, not the original one,
  // in lower-case hex without padding: 0xABC becomes 0xabc.
  EXPECT_EQ(Dump(&t, "French.dll"),
            "BEGIN ENUM \"symbol_table\"\r\n\"French\", 0x0000\r\n\"_Entry\", 0x10000\r\n"
            "\"_counter\", 0x2000000\r\n\"_last\", 0xabc\r\nEND ENUM \"symbol_table\"\r\n\r\n");
  // The first line takes 27 characters with its line end, so the comparison starts at the module
  // line. A name without a dot is kept whole.
  EXPECT_EQ(Dump(&t, "NoDot").substr(27, 20), "\"NoDot\", 0x0000\r\n\"_E");
}

TEST(SymbolDump, ErrorsAndAppending) {
  SymbolTable t;
  t.symbols.push_back(MakeSymbol(std::string(700, 'x').c_str(), 0x10, 0x10));  // line too long
  t.symbols.push_back(MakeSymbol("_ok", 0x10, 0x20));
  modsizer_test::TempDir dir;
  std::string path = dir.File("out.sym");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(CreateSymbolDump(nullptr, &t, "m.dll"));
  EXPECT_FALSE(CreateSymbolDump("", &t, "m.dll"));
  // A symbol whose line is too long is reported and left out, but the dump goes on to "_ok" and
  // still succeeds.
  EXPECT_TRUE(CreateSymbolDump(path.c_str(), &t, "m.dll"));
  EXPECT_TRUE(CreateSymbolDump(path.c_str(), &t, "n.dll"));
  // The null table and the null symbol are reported before the stream is used, so a null stream
  // does no harm here.
  EXPECT_FALSE(WriteSymbolTable(nullptr, nullptr, "m.dll"));
  EXPECT_FALSE(WriteSymbol(nullptr, nullptr));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "**Error: CreateSymbolDump passed NULL filename pointer\n"
            "**Error: CreateSymbolDump passed invalid filename\n"
            "**Error sprintfing symbol " + std::string(700, 'x') + "\n" +
            "**Error sprintfing symbol " + std::string(700, 'x') + "\n" +
            "*WARNING: WriteSymbolTable passed NULL symbol table pointer\n"
            "*WARNING: WriteSymbol passed NULL symbol pointer\n");
  // The '%' stands for the module name. The second dump adds its block after the first, so the
  // file must hold both in call order.
  const std::string block = "BEGIN ENUM \"symbol_table\"\r\n\"%\", 0x0000\r\n\"_ok\", 0x20\r\nEND ENUM \"symbol_table\"\r\n\r\n";
  std::string m = block, n = block;
  m.replace(m.find('%'), 1, "m");
  n.replace(n.find('%'), 1, "n");
  EXPECT_EQ(modsizer_test::ReadText(path), m + n);
}

TEST(FileSearch, WildcardMatching) {
  // A '?' takes exactly one character, so "a?pha.*" does not match "apha.dll". A '*' may take none
  // and has no special rule for a leading dot, and letters are compared with their case.
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.dll", "alpha.dll", true},  {"*.dll", "alpha.dl", false}, {"a?pha.*", "alpha.dll", true},
      {"a?pha.*", "apha.dll", false}, {"*", ".hidden", true},      {"*a*a*", "banana", true},
      {"*x", "banana", false},        {"??", "ab", true},          {"??", "abc", false},
      {"alpha.dll", "alpha.dll", true}, {"*.DLL", "alpha.dll", false}, {"", "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
  // The slash stays on the folder, so a file name can be appended directly; a pattern without a
  // folder gives an empty string.
  EXPECT_EQ(FolderPart("dir/sub/*.dll"), "dir/sub/");
  EXPECT_EQ(FolderPart("*.dll"), "");
}
