// Storage benchmarks on the flash double (no page protection, no flash
// timing): mount of full areas, records added and read back beside SQLite
// with an in-memory database, the cost of an add as the chain grows, many
// databases, compaction of a fragmented full area, byte-stream small writes.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "os/storage/db_api.h"
#include "os/storage/fs_core.h"
#include "os/storage/fs_index.h"
#include "os/storage/fs_mount.h"
#include "tests/os/storage/support/fake_flash.h"
#include "tests/os/storage/support/fake_kernel.h"

namespace {

// Times storage calls on a flash area simulated in memory, with comparable work in SQLite beside
// some of them. The file-system state is the global g_fs, so the storage cases start through
// Fresh, which ends tasks 0 to 30, clears that state, resets the kernel double, sets up flash one
// sector larger than the area and mounts it last, once FakeFlashBottom has flash to point to. The
// mount cases fill one area with FillArea and mount it repeatedly. Cases that change their area
// rebuild or restore it in each iteration, outside the measured time.
void Fresh(uint32_t sectors) {
    for (int task = 0; task < 31; ++task) OsStorageTaskEnded(task);
    g_fs = FileSystemState{};
    FakeKernelReset();
    FakeFlashSetUp((sectors + 1) * 0x10000, sectors);
    DbMount(sectors, FakeFlashBottom());
}

// An area of the given size filled with records of about record_bytes until
// no more fit.
uint32_t FillArea(uint32_t sectors, uint32_t record_bytes, uint32_t max_records) {
    Fresh(sectors);
    std::vector<uint8_t> data(record_bytes + 64, 0x5A);
    int16_t db = OsDbGetHandle("full");
    uint32_t n = 0;
    std::mt19937 rng(1);
    while (n < max_records) {
        // For record_bytes = 1000 the sizes run from 968 to 1031, inside the 1064-byte buffer.
        // record_bytes must be at least 32, or the unsigned subtraction can wrap. The generator's
        // fixed seed gives the same sequence of sizes in every run.
        uint32_t size = record_bytes - 32 + rng() % 64;
        if (OsDbAddRec(db, size, data.data()) < 0) break;
        ++n;
        // A new database now and then, so that chains stay short.
        if (n % 200 == 0) db = OsDbGetHandle(("full" + std::to_string(n)).c_str());
    }
    return n;
}

void BM_MountFull50Sectors(benchmark::State& state) {
    // The limit of 1,000,000 is out of reach: 51 sectors of 65,536 bytes hold fewer than 3,500
    // records of 968 bytes or more, so the fill ends with a failed add, which is the full area
    // wanted here.
    uint32_t records = FillArea(50, 1000, 1000000);
    // One mount before the loop, so that the first timed mount starts from the same state as the
    // later ones.
    DbMount(50, FakeFlashBottom());
    for (auto _ : state) DbMount(50, FakeFlashBottom());
    state.counters["records"] = records;
}
BENCHMARK(BM_MountFull50Sectors)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Mount120SectorsWith12000Records(benchmark::State& state) {
    // SkipWithError does not leave the function, so the return is needed to keep 120 sectors from
    // being set up in a build with a lower limit.
    if (kFsMaxSectors < 120) {
        state.SkipWithError("the pager builds keep 60 sectors");
        return;
    }
    // The sizes average 639.5 bytes, so 12,000 records need about 7.67 MB of the 7.86 MB in 120
    // sectors, before any overhead. FillArea returns the number really added, and the counter
    // shows that number.
    uint32_t records = FillArea(120, 640, 12000);
    DbMount(120, FakeFlashBottom());
    for (auto _ : state) DbMount(120, FakeFlashBottom());
    state.counters["records"] = records;
}
BENCHMARK(BM_Mount120SectorsWith12000Records)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

constexpr int kRecords = 10000;
constexpr uint32_t kRecordBytes = 48;

void BM_AddAndReadBack10000Records(benchmark::State& state) {
    std::vector<uint8_t> data(kRecordBytes, 0x33), back(kRecordBytes);
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration needs an empty area: records from earlier iterations would lengthen the
        // chain and use up the handle table, which has no room for a second 10,000.
        Fresh(24);
        state.ResumeTiming();
        int16_t db = OsDbGetHandle("records");
        for (int i = 0; i < kRecords; ++i) {
            data[0] = uint8_t(i);
            if (OsDbAddRec(db, kRecordBytes, data.data()) < 0) state.SkipWithError("add failed");
        }
        // Reading makes no copy call into the storage code: a record handle indexes this table,
        // and the entry is the record's address. Entries have 32 bits, so the flash double must
        // lie in the low 4 GB of the address space.
        const uint32_t* table = OsDbPointTable();
        int read = 0;
        // The walk ends at the first negative handle, so read is the number of records reachable
        // through the chain, which must equal the number added.
        for (int16_t r = OsDbFirstRec(uint16_t(db)); r >= 0; r = OsDbNextRec(uint16_t(r)), ++read)
            memcpy(back.data(), reinterpret_cast<const void*>(uintptr_t(table[r])), kRecordBytes);
        if (read != kRecords) state.SkipWithError("read back failed");
        benchmark::DoNotOptimize(back);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_AddAndReadBack10000Records)->Unit(benchmark::kMillisecond);

// The cost of one add as the chain grows: the mean of 100 adds made to a
// database that holds n records, for n = 1,000 and n = 12,000, both in every
// iteration. The handle table has 12,288 handles, so no chain gets longer.
void BM_AddCostByChainLength(benchmark::State& state) {
    // The longer chain ends at 12,000 + 100 = 12,100 records, still below the 12,288 handles.
    constexpr int kLengths[] = {1000, 12000};
    constexpr int kTimed = 100;
    std::vector<uint8_t> data(kRecordBytes, 0x33);
    // Sums over the iterations of the mean time per add, one for each length. For example, 100
    // adds in 50 microseconds put 500 ns into the sum.
    double ns[2] = {0, 0};
    for (auto _ : state) {
        // Manual timing reports only this sum of the two timed stretches; the set-up and the
        // 13,000 adds that build the chains are left out.
        double seconds = 0;
        for (int k = 0; k < 2; ++k) {
            Fresh(24);
            const int16_t db = OsDbGetHandle("records");
            for (int i = 0; i < kLengths[k]; ++i)
                if (OsDbAddRec(db, kRecordBytes, data.data()) < 0) state.SkipWithError("add failed");
            const auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < kTimed; ++i)
                if (OsDbAddRec(db, kRecordBytes, data.data()) < 0) state.SkipWithError("add failed");
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            ns[k] += s * 1e9 / kTimed;
            seconds += s;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["ns_per_add_at_1000"] = ns[0] / double(state.iterations());
    state.counters["ns_per_add_at_12000"] = ns[1] / double(state.iterations());
    // Both sums cover the same number of iterations, so the division by that number cancels out.
    state.counters["ratio"] = ns[1] / ns[0];
}
// The library would choose the iteration count from the short manual time alone, though every
// iteration also makes 13,000 untimed adds. The fixed count bounds the real running time.
BENCHMARK(BM_AddCostByChainLength)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(30);

void Exec(sqlite3* db, const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// The same records in SQLite, in memory: one insert statement each (each its
// own transaction, as every DbAddRec is committed at once), then one select.
void BM_SqliteAddAndReadBack10000Records(benchmark::State& state) {
    std::vector<uint8_t> data(kRecordBytes, 0x33), back(kRecordBytes);
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3* db;
        // Every open of ":memory:" creates a separate, empty database, so this does for SQLite
        // what Fresh does for the flash area.
        sqlite3_open(":memory:", &db);
        Exec(db, "CREATE TABLE records(id INTEGER PRIMARY KEY, db INTEGER, data BLOB)");
        state.ResumeTiming();
        sqlite3_stmt* insert;
        sqlite3_prepare_v2(db, "INSERT INTO records(db, data) VALUES(1, ?)", -1, &insert, nullptr);
        for (int i = 0; i < kRecords; ++i) {
            data[0] = uint8_t(i);
            // SQLITE_STATIC makes SQLite use the buffer in place without a copy. That holds here
            // because data outlives the statement and its first byte changes only after the reset.
            sqlite3_bind_blob(insert, 1, data.data(), int(kRecordBytes), SQLITE_STATIC);
            sqlite3_step(insert);
            // A stepped statement must be reset before it can be bound again; without this the
            // next bind is refused.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_stmt* select;
        // An INTEGER PRIMARY KEY is the row id itself, so this order follows the table and needs
        // no sorting step.
        sqlite3_prepare_v2(db, "SELECT data FROM records WHERE db = 1 ORDER BY id", -1, &select, nullptr);
        int read = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            // The column pointer is valid only until the next step, so the bytes are copied out at
            // once.
            memcpy(back.data(), sqlite3_column_blob(select, 0), kRecordBytes);
            ++read;
        }
        sqlite3_finalize(select);
        if (read != kRecords) state.SkipWithError("read back failed");
        benchmark::DoNotOptimize(back);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_SqliteAddAndReadBack10000Records)->Unit(benchmark::kMillisecond);

constexpr int kDatabases = 1000;

void BM_Create1000Databases(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Fresh(8);
        state.ResumeTiming();
        // The first loop creates, and the second looks up names that all exist. One item in the
        // rate is therefore one creation plus one lookup.
        for (int i = 0; i < kDatabases; ++i)
            if (OsDbGetHandle(("database-" + std::to_string(i)).c_str()) < 0) state.SkipWithError("create failed");
        // And each found again by name.
        for (int i = 0; i < kDatabases; ++i) benchmark::DoNotOptimize(OsDbGetHandle(("database-" + std::to_string(i)).c_str()));
    }
    state.SetItemsProcessed(state.iterations() * kDatabases);
}
BENCHMARK(BM_Create1000Databases)->Unit(benchmark::kMillisecond);

void BM_SqliteCreate1000Databases(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3* db;
        sqlite3_open(":memory:", &db);
        // UNIQUE gives the name column an index, so the find statement does not scan the table.
        Exec(db, "CREATE TABLE dbs(id INTEGER PRIMARY KEY, name TEXT UNIQUE)");
        state.ResumeTiming();
        sqlite3_stmt *find, *insert;
        sqlite3_prepare_v2(db, "SELECT id FROM dbs WHERE name = ?", -1, &find, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO dbs(name) VALUES(?)", -1, &insert, nullptr);
        // Mirrors the create-then-find loops above: in pass 0 each lookup misses and leads to an
        // insert, in pass 1 each one finds its row.
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < kDatabases; ++i) {
                std::string name = "database-" + std::to_string(i);
                // The name dies at the end of this loop body while the binding stays in the
                // statement, as a reset does not clear it; SQLITE_TRANSIENT makes SQLite keep its
                // own copy.
                sqlite3_bind_text(find, 1, name.c_str(), -1, SQLITE_TRANSIENT);
                if (sqlite3_step(find) != SQLITE_ROW) {
                    sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
                    sqlite3_step(insert);
                    sqlite3_reset(insert);
                }
                sqlite3_reset(find);
            }
        }
        // Statements must be finalized before sqlite3_close, which otherwise refuses to close the
        // database.
        sqlite3_finalize(find);
        sqlite3_finalize(insert);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kDatabases);
}
BENCHMARK(BM_SqliteCreate1000Databases)->Unit(benchmark::kMillisecond);

// A full 20-sector area of 1000-byte records with every third one deleted:
// no sector alone has room for a 60000-byte record, which needs compaction.
void BM_CompactionFor60KRequest(benchmark::State& state) {
    if (!kFsKeepsFreeTails) {
        state.SkipWithError("no compaction in the pager builds");
        return;
    }
    constexpr uint32_t kSectors = 20;
    Fresh(kSectors);
    int16_t db = OsDbGetHandle("fragmented");
    std::vector<uint8_t> data(1000, 0x77);
    std::vector<int16_t> handles;
    int16_t h;
    while ((h = OsDbAddRec(db, 1000, data.data())) >= 0) handles.push_back(h);
    // A 65,536-byte sector has room for at most 65 of these records, so this frees about 22,000
    // bytes in each: far too little for 60,000 in one place, but plenty over 20 sectors.
    for (size_t i = 0; i < handles.size(); i += 3) OsDbDeleteRec(db, uint16_t(handles[i]));
    std::vector<uint8_t> image(FakeFlashBottom(), FakeFlashBottom() + FakeFlashBytes());
    const FileSystemState saved = g_fs;
    std::vector<uint8_t> big(60000, 0x12);
    for (auto _ : state) {
        state.PauseTiming();
        // The flash bytes and g_fs were saved at the same moment and must go back together. The
        // index is reset after them, so that nothing in it reflects the previous iteration's
        // compaction. The database handle stays usable because the restored state is the one it
        // came from.
        memcpy(FakeFlashBottom(), image.data(), image.size());
        g_fs = saved;
        FsIndexReset();
        state.ResumeTiming();
        if (OsDbAddRec(db, uint32_t(big.size()), big.data()) < 0) state.SkipWithError("no room");
    }
}
BENCHMARK(BM_CompactionFor60KRequest)->Unit(benchmark::kMillisecond);

void BM_ByteStreamSmallWrites(benchmark::State& state) {
    const uint32_t chunk = uint32_t(state.range(0));
    // 4,096 writes of 16 bytes for each iteration. The file is a whole multiple of both chunk
    // arguments: 256 times 256 bytes, or 16 times 4,096.
    constexpr uint32_t kFileBytes = 64 * 1024, kWrite = 16;
    std::vector<uint8_t> piece(kWrite, 0x42);
    for (auto _ : state) {
        state.PauseTiming();
        Fresh(16);
        int16_t db = OsDbGetHandle("stream");
        state.ResumeTiming();
        int8_t slot = OsDbFileOpen(db, chunk);
        for (uint32_t done = 0; done < kFileBytes; done += kWrite)
            if (OsDbFileWrite(slot, piece.data(), kWrite) != 0) state.SkipWithError("write failed");
        // The close is inside the timed part, so work left until then is counted too.
        OsDbFileClose(slot, 1);
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_ByteStreamSmallWrites)->Arg(256)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
