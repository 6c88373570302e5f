// Fuzzes mount over a random file-system area, as raw bytes at each sector's
// start or as records built from the input (markers, handles, flags, links
// and lengths of its choosing). After mount the area must be in the state
// mount promises, a second mount must write nothing, and the Db calls must
// work on it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "os/storage/db_api.h"
#include "os/storage/fs_core.h"
#include "os/storage/fs_mount.h"
#include "tests/os/storage/support/fake_flash.h"
#include "tests/os/storage/support/fake_kernel.h"
#include "tests/os/storage/support/fs_check.h"

namespace {
void Check(const std::string& problem, const char* when) {
    if (!problem.empty()) {
        fprintf(stderr, "mount fuzz, %s: %s\n", when, problem.c_str());
        __builtin_trap();
    }
}

struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t Byte() {
        if (!n) return 0xFF;
        --n;
        return *p++;
    }
    uint16_t U16() { return uint16_t(Byte() | (Byte() << 8)); }
};

// Records written the way the input says, in order, per sector.
void BuildStructured(Reader in, uint32_t sectors) {
    uint8_t* base = FakeFlashBottom();
    uint32_t pos[8];
    for (uint32_t i = 0; i < sectors; ++i) {
        const uint8_t kind = in.Byte() % 4;
        uint16_t marker = kind == 0 ? 0 : kind == 1 ? 0xFFFF : kind == 2 ? uint16_t(FsCopyMarker(in.Byte() % 8)) : in.U16();
        StoreU16(base + i * 0x10000, marker);
        pos[i] = 2;
    }
    while (in.n > 0) {
        const uint32_t s = in.Byte() % sectors;
        const uint8_t b = in.Byte();
        // Handles and links mostly from a small set, so that chains form.
        const uint16_t handle = (b & 0x80) ? in.U16() : uint16_t(b & 0x0F);
        const uint8_t flags = in.Byte() | 0x12;
        const uint8_t l = in.Byte();
        const uint16_t next = (l & 0x80) ? in.U16() : ((l & 0x40) ? 0xFFFF : uint16_t(l & 0x0F));
        const uint8_t lb = in.Byte();
        uint32_t length = lb < 0xF0 ? lb % 40 : in.U16();
        const bool database = flags & 0x40;
        if (database && length < 6) length = 6;
        if (pos[s] + 10 + length > 0x10000) length = 0x10000 - pos[s] - 10;
        if (pos[s] + 10 > 0x10000) continue;
        uint8_t* p = base + s * 0x10000 + pos[s];
        StoreU16(p, uint16_t(length));
        p[2] = flags;
        StoreU16(p + 3, handle);
        StoreU16(p + 5, next);
        StoreU16(p + 7, 0xFFFF);
        p[9] = 0x0A;
        for (uint32_t i = 0; i < length; ++i) p[10 + i] = in.Byte();
        if (database) {
            p[10] = 1;
            p[10 + length - 1] = 0;
            const uint8_t f = in.Byte();
            StoreU16(p + 11, (f & 0x40) ? 0xFFFF : uint16_t(f & 0x0F));
            StoreU16(p + 13, 0xFFFF);
        }
        pos[s] += 10 + length;
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint32_t sectors = 2 + data[0] % 5;
    static uint32_t mapped = 0;
    if (mapped != sectors) {
        FakeFlashSetUp((sectors + 1) * 0x10000, sectors);
        mapped = sectors;
    }
    uint8_t* base = FakeFlashBottom();
    memset(base, 0xFF, sectors * 0x10000);
    g_fs = FileSystemState{};
    Reader in{data + 2, size - 2};
    if (data[1] & 1) {
        BuildStructured(in, sectors);
    } else {
        const size_t per = in.n / sectors;
        for (uint32_t i = 0; i < sectors; ++i) memcpy(base + i * 0x10000, in.p + i * per, per < 0x10000 ? per : 0x10000);
    }
    FakeKernelReset();

    DbMount(sectors, base);
    Check(FsCheckConsistency(true), "after mount");
    const uint64_t writes = FakeFlashWriteCount();
    DbMount(sectors, base);
    if (FakeFlashWriteCount() != writes) Check("the second mount wrote", "second mount");

    // The Db calls on what mount left.
    int16_t db = OsDbGetHandle("fuzz");
    if (db > 0) {
        int16_t r = OsDbAddRec(db, 100, nullptr);
        static const uint8_t kBlock[3000] = {1, 2, 3};
        OsDbAddRec(db, sizeof kBlock, kBlock);
        if (r >= 0) OsDbReplaceRec(uint16_t(r), 12, "replacement");
        for (int16_t d = OsDbFindNext(-1, "*"); d >= 0; d = OsDbFindNext(d, "*")) {
            int16_t first = OsDbFirstRec(uint16_t(d));
            if (first >= 0 && d != db) OsDbDeleteRec(d, uint16_t(first));
        }
        int8_t slot = OsDbFileOpen(db, 64);
        if (slot >= 0) {
            OsDbFileWrite(slot, data, uint32_t(size < 500 ? size : 500));
            OsDbFileClose(slot, 1);
        }
    }
    Check(FsCheckConsistency(false), "after the Db calls");
    DbMount(sectors, base);
    Check(FsCheckConsistency(true), "after the last mount");
    if (g_fake_kernel.fatal_count) Check("a fatal error", "anywhere");
    // A file the close could not finish (no room for its trim) is released
    // while this area is still the one mounted.
    for (int task = 0; task < 31; ++task) OsStorageTaskEnded(task);
    return 0;
}
