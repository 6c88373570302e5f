// OS images: recognition with and without trailer and info block, sizes,
// version, hardware ID, sector shift, placement and writing.
#include <gtest/gtest.h>

#include <memory>

#include "api_db.h"
#include "crc32.h"
#include "dependency_db.h"
#include "os_image.h"
#include "test_util.h"

using namespace modsizer;
using namespace modsizer_test;

namespace {

std::unique_ptr<OsImage> Open(const TempDir& dir, const Bytes& bytes, const char* name = "os.img") {
  WriteFile(dir.File(name), bytes);
  return std::unique_ptr<OsImage>(OpenImage<OsImage>(dir.File(name)));
}

uint32_t Crc(const uint8_t* p, size_t n) {
  CrcAccumulator c;
  c.Update(p, n);
  return c.Value();
}

}  // namespace

TEST(OsImage, RecognisedWithAndWithoutTrailer) {
  TempDir dir;
  OsImageSpec spec;
  spec.size = 0x20000;
  spec.infoBlock = false;
  Bytes plain = MakeOsImage(spec);
  ASSERT_EQ(Le32(plain, 0x20000 - 72 + 68), 0x11FFB8u);
  auto image = Open(dir, plain);
  ASSERT_TRUE(image->IsValid());
  EXPECT_FALSE(image->HasTrailer());
  EXPECT_EQ(image->FlashSize(), 0x20000u);
  EXPECT_EQ(image->RamSize(), 0x1200u);
  EXPECT_EQ(image->ThunkSize(), 0u);
  EXPECT_EQ(image->ExportSize(), 0u);
  EXPECT_EQ(image->GetName(), "OSTEST.EXE");
  EXPECT_EQ(image->GetTimeStamp(), 0u);
  // Without info block or trailer: the CRC of everything before the header.
  EXPECT_EQ(image->VersionMS(), 0xFFFFFFFFu);
  EXPECT_EQ(image->VersionLS(), Crc(plain.data(), plain.size() - 72));

  spec.trailer = true;
  auto trailed = Open(dir, MakeOsImage(spec), "t.img");
  ASSERT_TRUE(trailed->IsValid());
  EXPECT_TRUE(trailed->HasTrailer());
  EXPECT_EQ(trailed->FlashSize(), 0x20000u);
  EXPECT_EQ(trailed->VersionLS(), 0x5A5A5A5Au);  // the stored image CRC

  spec.trailerTag = "SCQX";
  EXPECT_FALSE(Open(dir, MakeOsImage(spec), "bad.img")->IsValid());
}

TEST(OsImage, InfoBlockVersionAndSectorShift) {
  TempDir dir;
  OsImageSpec spec;
  auto image = Open(dir, MakeOsImage(spec));
  ASSERT_TRUE(image->IsValid());
  EXPECT_EQ(image->VersionMS(), 0x00010002u);
  EXPECT_EQ(image->VersionLS(), 0x00030004u);
  EXPECT_EQ(image->GetSectorShift(), 0u);
  EXPECT_FALSE(image->SetSectorShift(6));
  EXPECT_TRUE(image->SetSectorShift(2));
  EXPECT_EQ(image->Header().w[ImageModuleHeader::kFlashBase], 0xE0000u);
  EXPECT_EQ(image->GetSectorShift(), 2u);
  // Placement now wants the shifted base stored in the view.
  EXPECT_FALSE(image->Place(0x100000, 0, 0, 0));
  EXPECT_TRUE(image->Place(0xE0000, 0, 0, 0));

  // Short blocks: a 20-byte block has no versionMS, one without word 6 only
  // takes sector shift 0.
  spec.blockLength = 20;
  auto short20 = Open(dir, MakeOsImage(spec), "b20.img");
  ASSERT_TRUE(short20->IsValid());
  EXPECT_EQ(short20->VersionMS(), 0u);
  EXPECT_EQ(short20->VersionLS(), 0x00030004u);
  EXPECT_EQ(short20->GetSectorShift(), 0xFFFFFFFFu);
  EXPECT_TRUE(short20->SetSectorShift(0));
  EXPECT_FALSE(short20->SetSectorShift(1));

  // A block length below 8 is no block.
  spec.blockLength = 4;
  auto tiny = Open(dir, MakeOsImage(spec), "b4.img");
  EXPECT_TRUE(tiny->IsValid());
  EXPECT_EQ(tiny->VersionMS(), 0xFFFFFFFFu);

  // A stored non-zero sector shift: not an OS image, and no message.
  spec.blockLength = 36;
  spec.sectorShift = 1;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(Open(dir, MakeOsImage(spec), "shift.img")->IsValid());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(OsImage, NameAndAddressChecks) {
  TempDir dir;
  struct Case {
    const char* what;
    void (*patch)(Bytes&, uint32_t header);
  } cases[] = {
      {"name not .EXE", [](Bytes& b, uint32_t) { b[0x100 + 7] = 'D'; }},
      {"name too short", [](Bytes& b, uint32_t) { b[0x100] = 0; }},
      {"export directory outside", [](Bytes& b, uint32_t h) { PutLe32(b, h + 44, 0x50000000); }},
      {"name outside", [](Bytes& b, uint32_t) { PutLe32(b, 0x40 + 12, 0x7FFFFFF0); }},
  };
  for (const Case& c : cases) {
    OsImageSpec spec;
    Bytes b = MakeOsImage(spec);
    c.patch(b, spec.size - 72);
    testing::internal::CaptureStdout();
    auto image = Open(dir, b);
    EXPECT_FALSE(image->IsValid()) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n\nNOT A VAILD OS: POSSIBLE SECTION OVERLAP!\n") << c.what;
  }
  // Too short for a header, or a header whose own address is wrong: silent.
  for (Bytes b : {Bytes(40, 0), Bytes(0x400, 0x11)}) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Open(dir, b)->IsValid());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  }
}

TEST(OsImage, HardwareId) {
  TempDir dir;
  OsImageSpec spec;
  HardwareIdRecord id;
  auto image = Open(dir, MakeOsImage(spec));
  ASSERT_TRUE(image->GetHardwareId(&id));
  EXPECT_EQ(id.deviceClass, 1);
  EXPECT_EQ(id.network, 1);
  EXPECT_EQ(id.processor, 1);
  EXPECT_EQ(id.name, "ORO Lumora Pager for Mobitex (Intel)");
  EXPECT_EQ(Bytes(id.extra, id.extra + 4), (Bytes{0, 2, 1, 1}));
  EXPECT_EQ(id.bytes.size(), 80u);

  spec.hardwareId = true;
  auto own = Open(dir, MakeOsImage(spec), "hw.img");
  ASSERT_TRUE(own->GetHardwareId(&id));
  EXPECT_EQ(id.deviceClass, 4);
  EXPECT_EQ(id.network, 2);
  EXPECT_EQ(id.name, "ORO Handheld for DataTAC (Intel)");
  EXPECT_EQ(Bytes(id.extra, id.extra + 4), (Bytes{0, 0, 0, 0}));
}

TEST(OsImage, PlaceOnlyAtItsOwnBase) {
  TempDir dir;
  OsImageSpec spec;
  auto image = Open(dir, MakeOsImage(spec));
  EXPECT_FALSE(image->Place(0x200000, 0, 0, 0));
  EXPECT_FALSE(image->Place(0x100000, 0xFFFFFFFF, 0, 0));  // stored RAM address isn't all ones
  EXPECT_TRUE(image->Place(0x100000, 0x3000000, 7, 9));
  EXPECT_EQ(image->Header().w[ImageModuleHeader::kPlacement], 0xFFFFFFFFu);
  spec.dataRunAddress = 0xFFFFFFFF;
  EXPECT_TRUE(Open(dir, MakeOsImage(spec), "r.img")->Place(0x100000, 0xFFFFFFFF, 0, 0));
}

TEST(OsImage, WriteWithoutTrailer) {
  TempDir dir;
  OsImageSpec spec;
  Bytes bytes = MakeOsImage(spec);
  auto image = Open(dir, bytes);
  ASSERT_TRUE(image->Place(spec.flashBase, 0, 0, 0));
  RecordingWriter w;
  w.reportPercent = 0x200;
  RecordingSink sink;
  ASSERT_TRUE(image->Write(&w, &sink));
  ASSERT_EQ(w.calls.size(), 2u);
  EXPECT_EQ(w.calls[0].address, spec.flashBase);
  ASSERT_EQ(w.calls[0].bytes.size(), spec.size);
  EXPECT_TRUE(w.calls[1].isMode);
  EXPECT_EQ(w.calls[1].address, 0u);
  const Bytes& out = w.calls[0].bytes;
  uint32_t h = spec.size - 72;
  // The written header holds the placement word and the CRC of the bytes
  // before the info block (the block has a word 6).
  EXPECT_EQ(Le32(out, h), 0xFFFFFFFFu);
  EXPECT_EQ(Le32(out, h + 20), Crc(out.data(), spec.size - 108));
  uint32_t crc, base, length;
  ASSERT_TRUE(image->GetWrittenInfo(&crc, &base, &length));
  EXPECT_EQ(crc, Crc(out.data(), out.size()));  // block and header continue the same run
  EXPECT_EQ(base, spec.flashBase);
  EXPECT_EQ(length, spec.size);
  EXPECT_EQ(sink.percents, (std::vector<uint32_t>{0x200 * 100 / spec.size}));  // no final 100
}

TEST(OsImage, WriteWithTrailer) {
  TempDir dir;
  OsImageSpec spec;
  spec.trailer = true;
  auto image = Open(dir, MakeOsImage(spec));
  RecordingWriter w;
  RecordingSink sink;
  ASSERT_TRUE(image->Write(&w, &sink));
  std::vector<std::pair<bool, uint32_t>> seen;
  for (const auto& c : w.calls) seen.push_back({c.isMode, c.isMode ? c.address : c.address - spec.flashBase});
  std::vector<std::pair<bool, uint32_t>> expect = {
      {true, 0},      {false, 0},     {true, 2},      {false, 0x100}, {false, 0x140}, {false, 0x180},
      {false, 0x1C0}, {false, 0x200}, {false, 0x240}, {false, 0x280}, {false, 0x2C0}, {true, 0},
      {false, 0x300}, {true, 0}};
  EXPECT_EQ(seen, expect);
  EXPECT_EQ(w.calls[1].bytes.size(), 0x100u);
  EXPECT_EQ(w.calls[12].bytes.size(), 0x100u);  // up to the image end, not the trailer

  // Every failing call ends the write with false and nothing recorded as
  // written.
  for (int fail = 0; fail < static_cast<int>(expect.size()); ++fail) {
    auto again = Open(dir, MakeOsImage(spec), "again.img");
    RecordingWriter failing;
    failing.failAt = fail;
    EXPECT_FALSE(again->Write(&failing, nullptr)) << fail;
    EXPECT_FALSE(again->GetWrittenInfo(nullptr, nullptr, nullptr));
  }

  // Chunk size 0 writes the stretch in one piece; a stretch past the image
  // end is refused.
  spec.trailerChunk = 0;
  auto zero = Open(dir, MakeOsImage(spec), "zero.img");
  RecordingWriter one;
  ASSERT_TRUE(zero->Write(&one, nullptr));
  EXPECT_EQ(one.calls.size(), 7u);
  spec.trailerEnd = spec.size + 1;
  auto past = Open(dir, MakeOsImage(spec), "past.img");
  RecordingWriter none;
  EXPECT_FALSE(past->Write(&none, nullptr));
}

TEST(OsImage, ExportsServeImportsOfModules) {
  TempDir dir;
  auto image = Open(dir, MakeOsImage(OsImageSpec{}));
  ApiDatabase db;
  image->RegisterExports(&db);
  ApiExportList& list = db.ExportListFor("OSTEST.EXE");
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(ApiDatabase::FindByName(list, "OroCatastrophicAPIFailure"), 0x100210u);
  EXPECT_EQ(ApiDatabase::FindByOrdinal(list, 1), 0x100200u);
  // Any .EXE import finds the OS; a missing function maps to the failure
  // export when asked.
  db.mapToFailure = true;
  EXPECT_EQ(db.ResolveByName("DEVAPI.EXE", "Missing", "app.dll"), 0x100210u);
  EXPECT_TRUE(image->BindImports(&db));
  EXPECT_TRUE(image->DumpSymbols("unused", "OSTEST.EXE"));
  DependencyDatabase deps;
  image->CollectDependencies(&deps);
  ASSERT_EQ(deps.Modules().size(), 1u);
  EXPECT_EQ(deps.Modules().front()->Name(), "OSTEST.EXE");
  EXPECT_TRUE(deps.Modules().front()->Exports().empty());
  EXPECT_TRUE(deps.Modules().front()->Imports().empty());
}
