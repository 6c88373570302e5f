// The modsizer program: its reports byte for byte, batch files, wildcards,
// "-r", errors and exit status.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "crc32.h"
#include "pe_headers.h"
#include "test_util.h"

using namespace modsizer_test;

namespace {

// The expected reports are put together from these pieces and compared byte for byte, spelling and
// blank lines included. Size rows have 20 characters for the name and then 10 for each number: a
// space, 8 digits and a space.
const std::string kBanner =
    "ORO Module Sizer Version 1.0.0.1\nCopyright (C) Halvard. All rights reserved.\n\n";
const std::string kTableHead =
    "        NAME        |   FLASH  |    RAM   |   THUNK  |  EXPORT  |\n"
    "====================+==========+==========+==========+==========+\n";
// Stands both above and below the total row.
const std::string kDashes = "--------------------+----------+----------+----------+----------+\n";
const std::string kVersionHead =
    "        NAME        |         VERSION         |    DATE    |   TIME   |\n"
    "====================+=========================+============+==========+\n";
const std::string kVersionFoot = "--------------------+-------------------------+------------+----------+\n";
const std::string kUsage =
    "\nUsage: Modsizer <SIZE [-R] | VERSION | BATCH> <file specifier> [<file specifier>*]\n\n"
    "SIZE:    displays on-device DLL sizes (default command)\n"
    "CSV:     displays on-device DLL sizes in comma separated value format\n"
    "VERSION: displays exported/imported APIs.\n"
    "BATCH:   takes a 'programmer.exe' style batch file and determines the size\n"
    "         of the specified files. Be *very* careful or you won't get what you expect!!!\n"
    "-R specifies that relocation info should not be included in size calculations.\n"
    "<file specifier> is a file or list of files. Wildcards * and ? are accepted.\n";

// Two OS images of FLASH 0x9000 and 0x8000 in a folder.
struct TwoImages {
  // The folder lives as long as the fixture, so the images remain there for every run in a test.
  TempDir dir;
  TwoImages() {
    // Fields not set here keep the defaults of OsImageSpec; the RAM of 0x1200 and the version 1,
    // 2, 3, 4 in the expected rows come from those.
    OsImageSpec a;
    a.size = 0x9000;
    a.name = "FIRSTOS.EXE";
    WriteFile(dir.File("a.img"), MakeOsImage(a));
    OsImageSpec b;
    b.size = 0x8000;
    b.name = "AVERYLONGOSIMAGENAME.EXE";  // 24 characters: cut to 20
    // Without the info block the version table shows a CRC in place of a version.
    b.infoBlock = false;
    b.dataSize = 0xFFFFFFFF;  // RAM all ones is shown as 0
    b.extraRam = 0;
    WriteFile(dir.File("b.img"), MakeOsImage(b));
  }
};

// A copy of alpha.dll with the export time stamp 2000-01-01 00:00:00 UTC.
std::string StampedAlpha(const TempDir& dir, const char* name = "alpha.dll") {
  Bytes b = ReadFile(Fixture("alpha.dll"));
  modsizer::PeHeaders h;
  Bytes copy = b;
  EXPECT_TRUE(modsizer::ReadPeHeaders(modsizer::ByteView(copy.data(), copy.size()), &h));
  uint32_t exportPos;
  EXPECT_TRUE(h.FindDirectory(modsizer::kDirExport, &exportPos));
  // The time stamp is the second 32-bit field of a PE export directory, hence the 4. Fixing it
  // makes the date and time columns the same whatever the fixture holds.
  PutLe32(b, exportPos + 4, 946684800);
  WriteFile(dir.File(name), b);
  return dir.File(name);
}

}  // namespace

TEST(ModsizerCli, SizeTableAndSectorsAsStatus) {
  TwoImages f;
  // The rows come in name order, a.img before b.img, though the tables show the names stored in
  // the images.
  RunResult r = RunModsizer(f.dir.Path(), {"size", "*.img"});
  EXPECT_EQ(r.out, kBanner + "\n" + kTableHead +
                       "FIRSTOS.EXE         |     9000 |     1200 |        0 |        0 |\n"
                       "AVERYLONGOSIMAGENAME|     8000 |        0 |        0 |        0 |\n" +
                       kDashes + "Total               |    11000 |     1200 |        0 |        0 |\n" + kDashes +
                       "\nFlash Sectors Required: 2\n\n");
  // The exit status repeats the sector count. The total is 0x9000 + 0x8000 = 0x11000 bytes, a
  // little over 64 KB, which takes two sectors.
  EXPECT_EQ(r.status, 2);
}

TEST(ModsizerCli, CsvHasNoBannerAndDecimalNumbers) {
  TwoImages f;
  RunResult r = RunModsizer(f.dir.Path(), {"CSV", "a.img"});
  // The same figures as in the hexadecimal table: 0x9000 is 36864 and 0x1200 is 4608. The name
  // keeps its padding to 20 characters, but the word Total has none.
  EXPECT_EQ(r.out,
            "\nNAME, FLASH, RAM, THUNK, EXPORT\n"
            "FIRSTOS.EXE         ,    36864,     4608,        0,        0\n"
            "Total,    36864,     4608,        0,        0\n"
            "\nFlash Sectors Required: 1\n\n");
  EXPECT_EQ(r.status, 1);
}

TEST(ModsizerCli, VersionTableAndApiVersions) {
  TwoImages f;
  StampedAlpha(f.dir);
  WriteFile(f.dir.File("plain.dll"), ReadFile(Fixture("plain.dll")));
  // The command may be shortened to VER; the end of the test runs the full word in lower case.
  RunResult r = RunModsizer(f.dir.Path(), {"VER", "a.img", "b.img", "alpha.dll", "plain.dll"});
  Bytes b = ReadFile(f.dir.File("b.img"));
  Bytes plainBytes = ReadFile(f.dir.File("plain.dll"));
  modsizer::PeHeaders ph;
  ASSERT_TRUE(modsizer::ReadPeHeaders(modsizer::ByteView(plainBytes.data(), plainBytes.size()), &ph));
  char crcB[64], crcPlain[64], plainStamp[64];
  {
    modsizer::CrcAccumulator c;
    // The CRC of this image leaves out the last 72 bytes of the file. The expected value comes
    // from the project's own CrcAccumulator, so the test pins down which bytes are covered, not
    // the CRC algorithm.
    c.Update(b.data(), b.size() - 72);
    std::snprintf(crcB, sizeof crcB, " CRC:         0x%08X |", c.Value());
    modsizer::CrcAccumulator p;
    // For a DLL the CRC runs from the start of the file to the end of the last section's raw data.
    // With that section at 0x1800 and 0x200 bytes long, the first 0x1A00 bytes count and anything
    // after them does not.
    p.Update(plainBytes.data(), ph.sections.back().rawPointer + ph.sections.back().rawSize);
    std::snprintf(crcPlain, sizeof crcPlain, " CRC:         0x%08X |", p.Value());
    uint32_t exportPos;
    ASSERT_TRUE(ph.FindDirectory(modsizer::kDirExport, &exportPos));
    // plain.dll keeps its own stamp, so the expected date is read from the file. gmtime_r gives
    // UTC whatever the time zone of the machine; tm_year counts from 1900 and tm_mon from 0, so
    // January 2000 is held as 100 and 0.
    time_t t = Le32(plainBytes, exportPos + 4);
    tm u;
    gmtime_r(&t, &u);
    std::snprintf(plainStamp, sizeof plainStamp, " %04d:%02d:%02d | %02d:%02d:%02d |\n", u.tm_year + 1900,
                  u.tm_mon + 1, u.tm_mday, u.tm_hour, u.tm_min, u.tm_sec);
  }
  // OS images leave the date and time blank and don't appear under API Versions. A DLL with no API
  // versions to show still gets its heading.
  EXPECT_EQ(r.out, kBanner + "\n" + kVersionHead +
                       "FIRSTOS.EXE         |     1,    2,    3,    4 |            |          |\n" +
                       "AVERYLONGOSIMAGENAME|" + crcB + "            |          |\n" +
                       "alpha.dll           |     1,    2,    3,    4 | 2000:01:01 | 00:00:00 |\n" +
                       "plain.dll           |" + crcPlain + plainStamp + kVersionFoot +
                       "\nAPI Versions:\n=============\n\n"
                       "alpha.dll:\n"
                       "    Exports:   AlphaApi               3.1.7.9   -   Minimum Compatible: 2.0\n"
                       "    Imports:   Facet32                2.1\n"
                       "    Imports:   Enlister               2.0\n"
                       "\n"
                       "plain.dll:\n"
                       "\n");
  // Unlike the size reports, a version report that succeeds exits with 0, not with a sector count.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(RunModsizer(f.dir.Path(), {"version", "alpha.dll"}).status, 0);
}

TEST(ModsizerCli, RelocationsExcludedAfterDashR) {
  TempDir dir;
  WriteFile(dir.File("a.dll"), ReadFile(Fixture("alpha.dll")));
  WriteFile(dir.File("b.dll"), ReadFile(Fixture("alpha.dll")));
  // The switch acts from its place on the line onwards: a.dll is counted with its relocations,
  // b.dll without.
  RunResult r = RunModsizer(dir.Path(), {"SIZE", "a.dll", "-R", "b.dll"});
  RunResult both = RunModsizer(dir.Path(), {"SIZE", "a.dll", "b.dll"});
  // Both rows carry the stored name alpha.dll, not the file names, so a row is found by counting
  // occurrences from 0. The FLASH digits start 22 characters after the name does: 20 for the name,
  // the bar and a space.
  auto flashOf = [](const std::string& out, int row) {
    size_t p = out.find("alpha.dll");
    for (int i = 0; i < row; ++i) p = out.find("alpha.dll", p + 1);
    return std::stoul(out.substr(p + 22, 8), nullptr, 16);
  };
  Bytes file = ReadFile(Fixture("alpha.dll"));
  modsizer::PeHeaders h;
  ASSERT_TRUE(modsizer::ReadPeHeaders(modsizer::ByteView(file.data(), file.size()), &h));
  // The relocation size is rounded up to a multiple of 16 before it is compared: 0x1C + 15 = 0x2B,
  // which is cut to 0x20.
  uint32_t reloc = (h.directories[modsizer::kDirBaseReloc].size + 15) & ~15u;
  EXPECT_EQ(flashOf(r.out, 0), flashOf(both.out, 0));
  EXPECT_EQ(flashOf(r.out, 0) - flashOf(r.out, 1), reloc);
  // Without the switch the two copies measure the same, so the difference above comes from -R
  // alone.
  EXPECT_EQ(flashOf(both.out, 1), flashOf(both.out, 0));
}

TEST(ModsizerCli, BatchFiles) {
  TwoImages f;
  // Covers what a batch file may hold: either letter case of LOAD, braces, brackets and
  // parentheses around or between names, both kinds of line end and an empty line. The missing
  // file is reported before the table, and the others are still counted.
  WriteText(f.dir.File("ok.bat"), "LOAD { a.img b.img }\r\n\nload [] missing.img ()\n");
  RunResult r = RunModsizer(f.dir.Path(), {"BATCH", "ok.bat", "-r"});
  EXPECT_EQ(r.out, kBanner + "ERROR: unable to open file 'missing.img'\n\n" + kTableHead +
                       "FIRSTOS.EXE         |     9000 |     1200 |        0 |        0 |\n"
                       "AVERYLONGOSIMAGENAME|     8000 |        0 |        0 |        0 |\n" +
                       kDashes + "Total               |    11000 |     1200 |        0 |        0 |\n" + kDashes +
                       "\nFlash Sectors Required: 2\n\n");
  EXPECT_EQ(r.status, 2);

  WriteText(f.dir.File("bad.bat"), "LOAD a.img\nERASE b.img\n");
  r = RunModsizer(f.dir.Path(), {"batch", "bad.bat"});
  // One wrong command stops the whole batch: no table appears, although the line before it named a
  // good image.
  EXPECT_EQ(r.out, kBanner + "ERROR: batch command isn't LOAD!\n");
  EXPECT_EQ(r.status, 255);

  r = RunModsizer(f.dir.Path(), {"BATCH", "none.bat"});
  EXPECT_EQ(r.out, kBanner + "ERROR: could not find batch file 'none.bat'\n");
  EXPECT_EQ(r.status, 255);

  // Only a regular file is read: a FIFO without a writer, a device that
  // never ends and a folder are refused at once.
  ASSERT_EQ(mkfifo(f.dir.File("pipe.bat").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(f.dir.File("folder.bat").c_str(), 0755), 0);
  for (const std::string name : {"pipe.bat", "/dev/zero", "folder.bat"}) {
    r = RunModsizer(f.dir.Path(), {"BATCH", name});
    EXPECT_EQ(r.out, kBanner + "ERROR: batch file '" + name + "' is not a regular file\n");
    EXPECT_EQ(r.status, 255);
  }

  // A line longer than 2,047 characters is read in parts: the second part
  // isn't a LOAD command.
  WriteText(f.dir.File("long.bat"), "LOAD a.img" + std::string(2100, ' ') + "b.img\n");
  // "LOAD a.img" and the spaces make 2,110 characters, so the first part ends among the spaces.
  // The second begins with the 63 left over, and b.img stands where the command should be.
  r = RunModsizer(f.dir.Path(), {"BATCH", "long.bat"});
  EXPECT_EQ(r.out, kBanner + "ERROR: batch command isn't LOAD!\n");
}

TEST(ModsizerCli, UsageAndCommands) {
  TempDir dir;
  // No arguments, commands without a file, and an unknown command with one all give the usage
  // text. The status 1 is also what a report of one sector returns, so the output has to be
  // checked too.
  for (std::vector<std::string> args :
       {std::vector<std::string>{}, {"SIZE"}, {"LIST", "x.dll"}, {"VERSION"}}) {
    RunResult r = RunModsizer(dir.Path(), args);
    EXPECT_EQ(r.out, kBanner + kUsage);
    EXPECT_EQ(r.status, 1);
  }
  // The CSV command leaves out the banner here as well.
  RunResult csv = RunModsizer(dir.Path(), {"csv"});
  EXPECT_EQ(csv.out, kUsage);
}

TEST(ModsizerCli, FilesThatAreNotImages) {
  TwoImages f;
  WriteText(f.dir.File("text.dll"), std::string(200, 'x'));
  WriteText(f.dir.File("empty.dll"), "");
  ASSERT_EQ(mkdir(f.dir.File("folder.dll").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(f.dir.File("pipe.dll").c_str(), 0644), 0);
  // A sparse file of more than 4 GB: never mapped.
  {
    int fd = open(f.dir.File("huge.dll").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // The size is 256 bytes more than 4 GB; cut to 32 bits it would look like a small file of 256
    // bytes. ftruncate leaves a hole, so hardly any disk space is used.
    ASSERT_EQ(ftruncate(fd, 0x100000100ll), 0);
    close(fd);
  }
  // The matches are reported in name order, and folder.dll is passed over without a message. A
  // pattern that matches nothing gets an error of its own, and with no valid file at all the
  // status is 255.
  RunResult r = RunModsizer(f.dir.Path(), {"SIZE", "*.dll", "nothing*.x"});
  EXPECT_EQ(r.out, kBanner +
                       "ERROR: 'empty.dll' is not a vaild OS/DLL\n"
                       "ERROR: 'huge.dll' is not a vaild OS/DLL\n"
                       "ERROR: unable to open file 'pipe.dll'\n"
                       "ERROR: 'text.dll' is not a vaild OS/DLL\n"
                       "ERROR: file(s) 'nothing*.x' unfound\n"
                       "\n**** No Valid Files Found ****\n");
  EXPECT_EQ(r.status, 255);

  // Named without wildcards, a folder is skipped silently too; a file in a
  // folder is reported by its found name.
  r = RunModsizer(f.dir.Path(), {"SIZE", "folder.dll", "../" + f.dir.Path().substr(f.dir.Path().rfind('/') + 1) + "/t*.dll"});
  // The pattern goes up one level and back into the same folder by its last path component, yet
  // the message names only text.dll.
  EXPECT_EQ(r.out, kBanner + "ERROR: 'text.dll' is not a vaild OS/DLL\n\n**** No Valid Files Found ****\n");

  // An OS image whose name isn't .EXE prints the overlap message first.
  OsImageSpec bad;
  bad.name = "OSTEST.DLL";
  WriteFile(f.dir.File("bad.img"), MakeOsImage(bad));
  // A rejected image doesn't end the run: a.img is still counted, and its one sector gives the
  // status 1.
  r = RunModsizer(f.dir.Path(), {"SIZE", "bad.img", "a.img"});
  const std::string start =
      kBanner + "\n\nNOT A VAILD OS: POSSIBLE SECTION OVERLAP!\nERROR: 'bad.img' is not a vaild OS/DLL\n\n" + kTableHead;
  // Only the beginning is compared, up to the table head; the rows for a.img are covered by the
  // tests above.
  EXPECT_EQ(r.out.substr(0, start.size()), start);
  EXPECT_EQ(r.status, 1);
}
