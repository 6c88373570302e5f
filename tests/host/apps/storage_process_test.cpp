// The flash image file as a user meets it: records kept across runs, the
// flash layout options, a damaged image repaired at the next start.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <fstream>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr uint32_t kFlashBytes = 6080u * 1024u;
constexpr uint32_t kBottom = 0x4000000u - kFlashBytes;

struct StorageRuns : ::testing::Test {
    TempDir dir;
    std::string boxes = dir.File("boxes.log");
    std::string image = dir.File("FSHandheldDatatac.dmp");
    // One run: starts, waits for the module's "added" line, quits.
    std::string Run(std::vector<std::string> options) {
        std::vector<std::string> args = {"/HI"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(BinDir() + "/testmods/notes.so");
        ChildProcess sim = StartChild(BinDir() + "/orosim", args, {"ORO_BOX_LOG=" + boxes}, dir.path, dir.path);
        bool added = WaitForText(sim.stderr_path, "Notes: added", 20000);
        kill(sim.pid, SIGTERM);
        EXPECT_TRUE(WaitChild(&sim, 20000));
        EXPECT_EQ(sim.exit_status, 0);
        EXPECT_TRUE(added) << ReadFile(sim.stderr_path);
        return ReadFile(sim.stderr_path);
    }
    uint32_t LogWord(int entry, int offset) {
        std::string bytes = ReadFile(image);
        size_t at = size_t(kFlashBytes) - 0x10000 + 0x4010 + size_t(entry) * 48 + size_t(offset);
        uint32_t v = 0;
        if (at + 4 <= bytes.size()) memcpy(&v, bytes.data() + at, 4);
        return v;
    }
};

TEST_F(StorageRuns, RecordsSurviveTheNextStart) {
    std::string first = Run({});
    EXPECT_NE(first.find("Notes: notes: 0\n"), std::string::npos) << first;
    EXPECT_NE(first.find("Notes: added yes\n"), std::string::npos);
    EXPECT_EQ(ReadFile(image).size(), size_t(kFlashBytes));
    std::string second = Run({});
    EXPECT_NE(second.find("Notes: have note 1\n"), std::string::npos) << second;
    EXPECT_NE(second.find("Notes: notes: 1\n"), std::string::npos);
    std::string third = Run({});
    EXPECT_NE(third.find("Notes: have note 2\n"), std::string::npos) << third;
    EXPECT_NE(third.find("Notes: notes: 2\n"), std::string::npos);
    // /N starts with a fresh image.
    std::string fresh = Run({"/N"});
    EXPECT_NE(fresh.find("Notes: notes: 0\n"), std::string::npos) << fresh;
}

TEST_F(StorageRuns, LayoutOptionsWriteAllocationLogEntries) {
    Run({"/D40", "/A20"});
    EXPECT_EQ(LogWord(0, 0), 0xF50AA05Fu);
    EXPECT_EQ(LogWord(0, 8), kBottom);
    EXPECT_EQ(LogWord(0, 12), kBottom + 40u * 0x10000u);
    EXPECT_EQ(LogWord(0, 16), 0x3FF0000u - 20u * 0x10000u);
    EXPECT_EQ(LogWord(0, 20), 0x3FF0000u);
    EXPECT_EQ(LogWord(0, 44), 2u);
    // A smaller file system next time: the sectors it gives up are blank.
    std::string second = Run({"/D30"});
    EXPECT_NE(second.find("Notes: have note 1\n"), std::string::npos) << second;
    EXPECT_EQ(LogWord(1, 12), kBottom + 30u * 0x10000u);
    EXPECT_EQ(LogWord(1, 16), 0x3FF0000u - 20u * 0x10000u);
    EXPECT_EQ(LogWord(1, 44), 2u);
    EXPECT_EQ(ReadFile(boxes), "");
}

TEST_F(StorageRuns, DamagedImageIsRepairedAtTheNextStart) {
    Run({});
    Run({});
    // Damage the file-system area: garbage over the start of its second and
    // third sectors, where sector markers and record headers stand.
    {
        std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(f.good());
        for (int sector = 0; sector < 3; ++sector) {
            f.seekp(std::streamoff(sector) * 0x10000 + 8);
            for (int i = 0; i < 64; ++i) f.put(char(0x5A ^ i));
        }
    }
    std::string repaired = Run({});
    EXPECT_NE(repaired.find("Notes: notes: "), std::string::npos) << repaired;
    // What the repair left is consistent: the next start sees one more note.
    size_t at = repaired.find("Notes: notes: ");
    int before = std::stoi(repaired.substr(at + strlen("Notes: notes: ")));
    std::string next = Run({});
    EXPECT_NE(next.find("Notes: notes: " + std::to_string(before + 1) + "\n"), std::string::npos) << next;
}

}  // namespace
