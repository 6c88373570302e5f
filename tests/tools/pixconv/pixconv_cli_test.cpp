// The pixconv program end to end: command line, files, exit statuses, and
// bitmaps written by ImageMagick.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bmp_builder.h"
#include "pixconv_core.h"

// Runs the pixconv program as a child process and compares exit status, standard output and the
// files left behind with exact expectations. PixconvCli gives each test its own temporary
// directory, where bitmaps made by MakeBmp or drawn by ImageMagick are written and then passed by
// path. Expected output is joined from the banner and usage text of the core library and the
// report helpers, so a changed banner needs no change in these comparisons. The ImageMagick tests
// skip themselves when convert is not found on PATH.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace pixconv_test;

struct RunResult {
  // Stays -1 when the pipe or the spawn fails; no exit status (0 to 255) equals it, so a program
  // that didn't start can't pass for one that ran.
  int status = -1;
  std::string out;
};

// Runs `argv` (argv[0] looked up on PATH unless it holds a '/'), stdin from
// /dev/null, and collects its standard output.
RunResult Spawn(const std::vector<std::string>& args) {
  RunResult r;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return r;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The actions run in the order added: the write end must be copied to descriptor 1 before the
  // originals are closed.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  std::vector<char*> argv;
  // The pointers refer to the strings in args, which must stay unchanged until the spawn call
  // returns.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end has to go before the read loop; while it is open, read would wait for
  // more data instead of reporting the end.
  close(pipe_fds[1]);
  if (err == 0) {
    char buf[4096];
    ssize_t n;
    while ((n = read(pipe_fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<std::size_t>(n));
    int wstatus = 0;
    // Waiting comes after the pipe is drained, since a child with more output than the pipe holds
    // would block and never exit.
    waitpid(pid, &wstatus, 0);
    // Death by a signal becomes 128 plus its number, as in shells: signal 11 gives 139, well apart
    // from the statuses expected here.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  }
  close(pipe_fds[0]);
  return r;
}

std::string PixconvPath() {
  // Without ORO_BIN the program is taken from the current directory. The result holds a '/' either
  // way, so posix_spawnp doesn't search PATH for it.
  const char* bin = std::getenv("ORO_BIN");
  return std::string(bin ? bin : ".") + "/pixconv";
}

RunResult Pixconv(std::vector<std::string> args) {
  args.insert(args.begin(), PixconvPath());
  return Spawn(args);
}

bool HaveConvert() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  std::size_t start = 0;
  // For "/usr/bin:/bin" the starts are 0 and 9; the last entry ends at 13, the string's length, so
  // start becomes 14 and the loop stops.
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/convert";
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteFile(const fs::path& p, const std::string& s) {
  std::ofstream(p, std::ios::binary) << s;
}
void WriteFile(const fs::path& p, const Bytes& b) { WriteFile(p, std::string(b.begin(), b.end())); }

class PixconvCli : public testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = testing::TempDir() + "pixconv-XXXXXX";
    // mkdtemp replaces the six X's in place, so the template must be writable and afterwards holds
    // the real directory name.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code form doesn't throw. TearDown also runs after a skipped SetUp, when dir_ is
    // still empty and there is nothing to remove.
    fs::remove_all(dir_, ec);
  }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

const std::string kBanner = pixconv::Banner();
const std::string kUsage = pixconv::UsageText();

TEST_F(PixconvCli, BannerComesFirstAndNamesVersion) {
  EXPECT_EQ(kBanner.substr(0, 1), "\n");
  EXPECT_NE(kBanner.find("0.2"), std::string::npos);
  EXPECT_EQ(std::count(kBanner.begin(), kBanner.end(), '\n'), 5);
}

TEST_F(PixconvCli, WrongCommandLinesPrintUsageAndExit1) {
  WriteFile(Path("in.bmp"), MakeBmp(8, 8, Pattern));
  const std::string in = Path("in.bmp"), out = Path("out.def");
  // The last line has a valid switch but one argument too many, and no near miss such as "-invert"
  // may be taken as the switch.
  const std::vector<std::vector<std::string>> lines = {
      {}, {in}, {in, out, "-invert"}, {in, out, "invert"}, {in, out, "/invert", "x"}};
  for (const auto& args : lines) {
    RunResult r = Pixconv(args);
    EXPECT_EQ(r.status, 1) << args.size();
    EXPECT_EQ(r.out, kBanner + kUsage) << args.size();
  }
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(PixconvCli, ConvertsAndWritesCrLfText) {
  const Bytes bmp = MakeBmp(200, 40, Pattern);
  WriteFile(Path("in.bmp"), bmp);
  for (const char* option : {"", "/Invert", "/INVERT"}) {
    std::vector<std::string> args = {Path("in.bmp"), Path("out.def")};
    // The empty string stands for no third argument at all, and the same test on its first
    // character selects the inverted text below.
    if (*option) args.push_back(option);
    RunResult r = Pixconv(args);
    EXPECT_EQ(r.status, 0) << option;
    // About three in five bits of the pattern are 1, so neither ink note is expected, with or
    // without the switch.
    EXPECT_EQ(r.out, kBanner + ReportHead(bmp.size()) + ReportDims(200, 40)) << option;
    EXPECT_EQ(ReadFile(Path("out.def")), ExpectedText(132, 40, Pattern, *option != 0)) << option;
  }
}

TEST_F(PixconvCli, RejectedBitmapLeavesNewOutputEmptyAndOldOutputIntact) {
  const Bytes wide = MakeBmp(300, 2, Pattern);
  WriteFile(Path("wide.bmp"), wide);
  RunResult r = Pixconv({Path("wide.bmp"), Path("new.def")});
  EXPECT_EQ(r.status, pixconv::kExitFormat);
  EXPECT_EQ(r.out, kBanner + ReportHead(wide.size()) + "Bitmap width is too large\n");
  // The empty new file shows that the output is opened before the bitmap is checked; the old text
  // surviving below shows that existing content isn't cut off at that point.
  ASSERT_TRUE(fs::exists(Path("new.def")));
  EXPECT_EQ(fs::file_size(Path("new.def")), 0u);

  WriteFile(Path("old.def"), std::string("Width=1\r\nHeight=1\r\n=\r\n[x]\r\nend\r\n"));
  r = Pixconv({Path("wide.bmp"), Path("old.def")});
  EXPECT_EQ(r.status, pixconv::kExitFormat);
  EXPECT_EQ(ReadFile(Path("old.def")), "Width=1\r\nHeight=1\r\n=\r\n[x]\r\nend\r\n");

  // A longer old text is replaced whole, not overwritten in part.
  WriteFile(Path("small.bmp"), MakeBmp(1, 1, [](int, int) { return 1; }));
  r = Pixconv({Path("small.bmp"), Path("old.def")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(Path("old.def")), "Width=1\r\nHeight=1\r\n=\r\n[ ]\r\nend\r\n");
}

TEST_F(PixconvCli, InputThatCannotBeReadGivesStatus2) {
  // Nothing writes to this fifo. A plain blocking open for reading would wait for a writer, so
  // coming back with an error is part of the test.
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  fs::create_directory(Path("folder"));
  // Over 4 GB, sparse: no bitmap field can address it.
  {
    int fd = open(Path("huge.bmp").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // Kept in 32 bits this size would shrink to 62, that of a bitmap with headers and no pixels,
    // so the limit has to be checked on the full 64-bit value.
    ASSERT_EQ(ftruncate(fd, 0x100000000LL + 62), 0);
    ASSERT_EQ(pwrite(fd, "BM", 2, 0), 2);
    close(fd);
  }
  struct Case {
    std::string input;
    std::string message;
  };
  const std::vector<Case> cases = {
      {Path("missing.bmp"), "Unable to open file " + Path("missing.bmp") + "\n"},
      {Path("folder"), "Unable to open file " + Path("folder") + "\n"},
      {Path("fifo"), "Unable to open file " + Path("fifo") + "\n"},
      {Path("huge.bmp"), "Unable to open file " + Path("huge.bmp") + " (larger than 4 GB)\n"},
  };
  for (const Case& c : cases) {
    RunResult r = Pixconv({c.input, Path("out.def")});
    EXPECT_EQ(r.status, pixconv::kExitInput) << c.input;
    EXPECT_EQ(r.out, kBanner + c.message) << c.input;
  }
  EXPECT_FALSE(fs::exists(Path("out.def")));  // the input is opened first
}

TEST_F(PixconvCli, OutputThatCannotBeWrittenGivesStatus3) {
  const Bytes bmp = MakeBmp(8, 2, Pattern);
  WriteFile(Path("in.bmp"), bmp);
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);  // no reader: must not hang
  fs::create_directory(Path("folder"));
  for (std::string out : {Path("no-such-folder/out.def"), Path("folder"), Path("fifo")}) {
    RunResult r = Pixconv({Path("in.bmp"), out});
    EXPECT_EQ(r.status, pixconv::kExitOutput) << out;
    // The bitmap is good, yet no report line follows the banner: the output is opened before the
    // checks are reported.
    EXPECT_EQ(r.out, kBanner + "Unable to write to file " + out + "\n") << out;
  }
}

TEST_F(PixconvCli, RefusesToWriteOverItsInput) {
  const Bytes bmp = MakeBmp(8, 2, Pattern);
  WriteFile(Path("in.bmp"), bmp);
  // A hard link has its own name and no trace of the other one, so resolving paths can't reveal
  // it; the files themselves must be compared.
  ASSERT_EQ(link(Path("in.bmp").c_str(), Path("hard.bmp").c_str()), 0);
  ASSERT_EQ(symlink(Path("in.bmp").c_str(), Path("soft.def").c_str()), 0);
  fs::create_directory(Path("sub"));
  const std::string dotted = Path("sub") + "/../in.bmp";
  for (std::string out : {Path("in.bmp"), Path("hard.bmp"), Path("soft.def"), dotted}) {
    RunResult r = Pixconv({Path("in.bmp"), out});
    EXPECT_EQ(r.status, pixconv::kExitOutput) << out;
    EXPECT_EQ(r.out, kBanner + "Unable to write to file " + out + " (it is the input file)\n") << out;
    // Opening the output with truncation before noticing would already have emptied the input.
    EXPECT_EQ(ReadFile(Path("in.bmp")), std::string(bmp.begin(), bmp.end())) << out;
  }
}

// Bitmaps written by ImageMagick: black is palette entry 0, so a 0 bit.
class PixconvImageMagick : public PixconvCli {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from this function, so the base SetUp doesn't run and no directory is
    // made.
    if (!HaveConvert()) GTEST_SKIP() << "ImageMagick convert is not installed";
    PixconvCli::SetUp();
  }
  // Writes a monochrome BMP3 of `size` on white with black `draws`.
  void MakeImage(const std::string& out, const std::string& size, const std::vector<std::string>& draws,
                 const char* background = "xc:white") {
    std::vector<std::string> args = {"convert", "-size", size, background, "-fill", "black"};
    for (const std::string& d : draws) {
      args.push_back("-draw");
      args.push_back(d);
    }
    args.push_back("-monochrome");
    // The prefix selects the format whatever the file is called. BMP3 has the 40-byte information
    // header, and the core refuses other sizes such as 124.
    args.push_back("BMP3:" + out);
    ASSERT_EQ(Spawn(args).status, 0);
  }
};

TEST_F(PixconvImageMagick, SmallPictureByteForByte) {
  // Rectangle corners are inclusive: columns 2 to 7 in rows 3 to 5. The two points mark opposite
  // corners, so a flipped or mirrored picture would show.
  MakeImage(Path("a.bmp"), "20x10", {"rectangle 2,3 7,5", "point 19,0", "point 0,9"});
  const std::string rows[10] = {
      "                   x", "                    ", "                    ", "  xxxxxx            ",
      "  xxxxxx            ", "  xxxxxx            ", "                    ", "                    ",
      "                    ", "x                   ",
  };
  std::string plain = "Width=20\r\nHeight=10\r\n=\r\n", inverted = plain;
  for (const std::string& row : rows) {
    std::string swapped = row;
    for (char& ch : swapped) ch = ch == 'x' ? ' ' : 'x';
    plain += "[" + row + "]\r\n";
    inverted += "[" + swapped + "]\r\n";
  }
  plain += "end\r\n";
  inverted += "end\r\n";
  // 20 pixels need 3 bytes, padded to 4 per row, so the file has 62 + 10 * 4 = 102 bytes.
  const std::string report = kBanner + ReportHead(102) + ReportDims(20, 10);

  RunResult r = Pixconv({Path("a.bmp"), Path("a.def")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, report);
  EXPECT_EQ(ReadFile(Path("a.def")), plain);

  r = Pixconv({Path("a.bmp"), Path("b.def"), "/invert"});
  EXPECT_EQ(r.status, 0);
  // 18 rectangle cells and 2 points are black, so inverting makes 180 of the 200 cells ink.
  EXPECT_EQ(r.out, report + "\nNote: the output will be mostly 'black' - try without the '/invert' option.\n");
  EXPECT_EQ(ReadFile(Path("b.def")), inverted);
}

TEST_F(PixconvImageMagick, LargePictureTruncatedTo132x65) {
  // 200 x 80: column 131 is the last one kept, picture rows 15-79 are kept.
  MakeImage(Path("big.bmp"), "200x80", {"rectangle 0,10 9,20", "rectangle 131,70 199,79", "line 0,79 199,79"});
  auto bit = [](int x, int y) {
    bool black = (x <= 9 && y >= 10 && y <= 20) || (x >= 131 && y >= 70) || y == 79;
    return black ? 0 : 1;
  };
  RunResult r = Pixconv({Path("big.bmp"), Path("big.def")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner + ReportHead(62 + 80 * 28) + ReportDims(200, 80));
  // The first kept row is 80 - 65 = 15, so the first rectangle loses rows 10 to 14 and shows in
  // the top six lines of the text. Of the second one, only column 131 remains.
  EXPECT_EQ(ReadFile(Path("big.def")), ExpectedText(132, 65, bit, false, 15));
}

TEST_F(PixconvImageMagick, MostlyBlackPictureSuggestsInvert) {
  MakeImage(Path("black.bmp"), "20x10", {}, "xc:black");
  RunResult r = Pixconv({Path("black.bmp"), Path("black.def")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner + ReportHead(102) + ReportDims(20, 10) +
                       "\nNote: the output will be mostly 'black' - try the '/invert' option.\n");
  EXPECT_EQ(ReadFile(Path("black.def")), ExpectedText(20, 10, [](int, int) { return 0; }));
}

}  // namespace
