// A mounted file system on the recording flash double.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hw/flash/flash_sim.h"
#include "os/storage/config_block.h"
#include "os/storage/db_api.h"
#include "os/storage/fs_core.h"
#include "os/storage/fs_mount.h"
#include "tests/os/storage/support/fake_flash.h"
#include "tests/os/storage/support/fake_kernel.h"
#include "tests/os/storage/support/fs_check.h"

inline void ResetStorageState() { StorageReset(); }

// Start may be called again inside a test to begin over with another sector count; Mount alone
// works on the flash as it stands.
class StorageTest : public ::testing::Test {
protected:
    uint32_t sectors_ = 4;

    void SetUp() override { Start(sectors_); }
    void TearDown() override {
        // The storage state goes first because it holds pointers into the flash that the next call
        // unmaps.
        ResetStorageState();
        FakeFlashTearDown();
    }
    void Start(uint32_t sectors) {
        sectors_ = sectors;
        ResetStorageState();
        FakeKernelReset();
        // The extra 64 KB leaves room for the fixed sector at the very top: 4 sectors give 0x50000
        // bytes, the first 0x40000 of them file system.
        FakeFlashSetUp((sectors + 1) * 0x10000, sectors);
        Mount();
    }
    void Mount() { DbMount(sectors_, FakeFlashBottom()); }
    uint8_t* Sector(uint32_t i) { return FakeFlashBottom() + i * 0x10000; }
    // Looked up at each call, so take a new pointer after anything that may move the record. An
    // unused handle has a zero entry; h must be in use.
    const uint8_t* Data(int h) { return PtrFrom32(g_fs.table[uint16_t(h)]); }
    uint8_t* Header(int h) { return FsHeader(uint16_t(h)); }
    std::vector<uint8_t> RecordBytes(int h) {
        const uint8_t* d = Data(h);
        return std::vector<uint8_t>(d, d + OsDbRecSize(uint16_t(h), 1));
    }
    static std::vector<uint8_t> Fill(size_t n, uint8_t seed) {
        std::vector<uint8_t> v(n);
        // Wraps at 256: seed 200 gives 200, 207 and so on to 249, then 0 at i = 8.
        for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7);
        return v;
    }
    int16_t Add(int16_t db, const std::vector<uint8_t>& data) {
        return OsDbAddRec(db, uint32_t(data.size()), data.data());
    }
    std::vector<int16_t> Chain(int db) {
        std::vector<int16_t> out;
        for (int16_t r = OsDbFirstRec(uint16_t(db)); r >= 0; r = OsDbNextRec(uint16_t(r))) out.push_back(r);
        return out;
    }
    // Fills the current sector with records of size bytes in database db
    // until a new one would not fit.
    std::vector<int16_t> FillCurrent(int16_t db, uint32_t size, uint8_t seed = 0) {
        std::vector<int16_t> out;
        const uint32_t start = g_fs.current;
        // With size 1000 the loop ends once fewer than 1010 bytes are left in the sector.
        while (uint32_t(FsSectorEnd(g_fs.current) - g_fs.write_ptr) >= size + 10) {
            out.push_back(Add(db, Fill(size, uint8_t(seed + out.size()))));
            EXPECT_EQ(g_fs.current, start);
        }
        return out;
    }
    // Fills every erased sector but the spare with live records.
    void FillTheRest(int16_t db) {
        // Once the current sector is full, the 1000-byte record takes writing on to another one;
        // the two fills then use that up, with 10-byte records for the remainder. Full capacity
        // reclaimable means a sector has no live bytes.
        for (;;) {
            bool erased = false;
            for (uint32_t i = 0; i < sectors_; ++i)
                if (i != g_fs.spare && i != g_fs.current && g_fs.reclaimable[i] == kFsSectorCapacity) erased = true;
            if (!erased) break;
            Add(db, Fill(1000, 200));
            FillCurrent(db, 1000, 200);
            FillCurrent(db, 10, 200);
        }
    }
    void ExpectConsistent(bool after_mount = false) {
        std::string problem = FsCheckConsistency(after_mount);
        EXPECT_EQ(problem, "");
    }
};
