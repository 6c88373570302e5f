// Power loss: a seeded workload that forces reclaims and compaction runs on
// the recording flash; then, for every operation k of its log, the flash is
// rebuilt as it was after the first k operations (and with operation k torn
// part way), mounted and checked: every record committed before the call
// that was running is intact and reachable in order (the content equals the
// state before or after that call), there is no orphan, the spare is blank,
// the PointTable and the counters match a rescan, and a second mount writes
// nothing. Mount's own writes are cut the same way, and so are the writes
// of the configuration block.
//
// A program of one or two bytes (a flag byte or one 16-bit field, as the
// device's word-wide flash writes it) is taken as atomic; longer programs
// are torn after their first byte, in the middle and before their last
// byte; an erase is torn after its first two bytes and half way.
//
// CI runs a sample of the cut points; ORO_STORAGE_FULL_SWEEP=1 runs them all.
#include <cstdlib>
#include <random>

#include "tests/os/storage/storage_fixture.h"
#include "tests/os/storage/support/replay.h"

namespace {

using ByteVec = std::vector<uint8_t>;

bool FullSweep() {
    const char* v = getenv("ORO_STORAGE_FULL_SWEEP");
    return v && *v == '1';
}

std::vector<int64_t> Tears(const FakeFlashOp& op) {
    if (op.kind == FakeFlashOp::kErase) return {2, op.length / 2};
    if (op.length <= 2) return {};
    return {1, op.length / 2, op.length - 1};
}

struct Totals {
    uint64_t cuts = 0, mount_cuts = 0, failures = 0;
};

class PowerLossTest : public StorageTest {
protected:
    static constexpr uint32_t kSectors = 5;
    FlashRecording rec_;
    std::vector<size_t> boundary_;  // log size after each call
    std::vector<uint64_t> digest_;  // content before the first call, then after each
    std::vector<std::string> call_names_;
    std::string problem_;

    uint64_t Digest() { return FsContentDigest(FsReadContent()); }

    void Call(const std::string& name, const std::function<void()>& f) {
        f();
        boundary_.push_back(FakeFlashLog().size());
        digest_.push_back(Digest());
        call_names_.push_back(name);
        std::string p = FsCheckConsistency(false);
        ASSERT_EQ(p, "") << "after " << name;
    }

    // The workload: databases come and go, records of every size are added,
    // replaced and deleted, orphans are made and linked. It runs in rounds:
    // the area is filled to about five sixths with small and middle-sized
    // records, a fifth of them is deleted at random all over it, and large
    // records are asked for, which then needs compaction.
    void RunWorkload(uint32_t seed, int calls) {
        Start(kSectors);
        std::mt19937 rng(seed);
        std::vector<std::string> names;
        std::vector<int16_t> orphans;
        auto random_bytes = [&](uint32_t n) {
            ByteVec v(n);
            for (auto& b : v) b = uint8_t(rng());
            return v;
        };
        for (int i = 0; i < 3; ++i) {
            names.push_back("db" + std::to_string(i));
            OsDbGetHandle(names.back().c_str());
        }
        digest_.push_back(Digest());
        rec_ = BeginRecording();
        enum Phase { kFill, kScatter, kLarge } phase = kFill;
        int large_left = 0;
        for (int c = 0; c < calls; ++c) {
            const int16_t db = OsDbGetHandle(names[rng() % names.size()].c_str());
            const std::vector<int16_t> recs = Chain(db);
            const uint32_t free_space = OsDbFreeSpace();
            if (phase == kFill && free_space < 45000) phase = kScatter;
            if (phase == kScatter && free_space > 110000) {
                phase = kLarge;
                large_left = 4;
            }
            if (phase == kLarge && large_left == 0) phase = kFill;
            const uint32_t r = rng() % 100;
            if (r < 4) {
                std::string n = "db" + std::to_string(rng() % 5);
                Call("GetHandle " + n, [&] { OsDbGetHandle(n.c_str()); });
                if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
            } else if (r < 8 && !recs.empty()) {
                int16_t target = recs[rng() % recs.size()];
                ByteVec data = random_bytes(rng() % 2000);
                Call("ReplaceRec", [&] { OsDbReplaceRec(uint16_t(target), uint32_t(data.size()), data.data()); });
            } else if (r < 11) {
                ByteVec data = random_bytes(rng() % 400);
                int16_t h = -1;
                Call("AddRec orphan", [&] { h = OsDbAddRec(-1, uint32_t(data.size()), data.data()); });
                if (h >= 0) orphans.push_back(h);
            } else if (r < 13 && !orphans.empty()) {
                int16_t o = orphans.back();
                orphans.pop_back();
                Call("AddOrphan", [&] { OsDbAddOrphan(uint16_t(db), uint16_t(o)); });
            } else if (r < 15 && !orphans.empty() && !recs.empty()) {
                int16_t o = orphans.back();
                orphans.pop_back();
                int16_t target = recs[rng() % recs.size()];
                Call("ReplaceOrphan", [&] { OsDbReplaceOrphan(uint16_t(target), uint16_t(o)); });
            } else if (r < 16 && names.size() > 3 && rng() % 4 == 0) {
                size_t i = rng() % names.size();
                std::string n = names[i];
                names.erase(names.begin() + long(i));
                Call("Delete " + n, [&] { OsDbDelete(n.c_str()); });
            } else if (r < 18) {
                Call("CleanOneSector", [&] { OsDbCleanOneSector(); });
            } else if (phase == kScatter && !recs.empty()) {
                int16_t victim = recs[rng() % recs.size()];
                Call("DeleteRec", [&] { OsDbDeleteRec(db, uint16_t(victim)); });
            } else if (phase == kLarge) {
                --large_left;
                ByteVec data = random_bytes(15000 + rng() % 15000);
                Call("AddRec large " + std::to_string(data.size()),
                     [&] { OsDbAddRec(db, uint32_t(data.size()), data.data()); });
            } else {
                ByteVec data = random_bytes(rng() % 2 ? rng() % 300 : 300 + rng() % 4000);
                Call("AddRec " + std::to_string(data.size()), [&] { OsDbAddRec(db, uint32_t(data.size()), data.data()); });
            }
        }
        EndRecording(&rec_);
    }

    // The call that was running when op k was cut: the content must be the
    // one before it or after it.
    bool Acceptable(size_t k, uint64_t digest, size_t* call) {
        size_t c = 0;
        while (c < boundary_.size() && boundary_[c] <= k) ++c;
        *call = c;
        if (digest == digest_[c]) return true;
        return c + 1 < digest_.size() && digest == digest_[c + 1];
    }

    // Mounts what the flash holds now and checks it.
    bool MountAndCheck(size_t k, const char* what) {
        Mount();
        std::string p = FsCheckConsistency(true);
        size_t call = 0;
        const uint64_t digest = Digest();
        if (p.empty() && !Acceptable(k, digest, &call))
            p = "content lost or changed in call " + std::to_string(call) + " (" +
                (call < call_names_.size() ? call_names_[call] : std::string("end")) + "):\n" + FsDescribe(FsReadContent());
        if (p.empty()) {
            const uint64_t writes = FakeFlashWriteCount();
            Mount();
            if (FakeFlashWriteCount() != writes) p = "the second mount wrote";
        }
        if (!p.empty() && problem_.empty()) problem_ = std::string(what) + " at op " + std::to_string(k) + ": " + p;
        return p.empty();
    }

    Totals Sweep(uint32_t sample_every, uint32_t seed) {
        Totals t;
        std::mt19937 pick(seed);
        ByteVec progress = rec_.image;
        uint8_t* flash = FakeFlashBottom();
        const size_t bytes = progress.size();
        ByteVec cut_image(bytes);
        for (size_t k = 0; k <= rec_.ops.size(); ++k) {
            const bool sampled = sample_every <= 1 || pick() % sample_every == 0 || k == rec_.ops.size();
            if (sampled) {
                std::vector<int64_t> tears{-1};
                if (k < rec_.ops.size())
                    for (int64_t j : Tears(rec_.ops[k])) tears.push_back(j);
                for (int64_t torn : tears) {
                    memcpy(flash, progress.data(), bytes);
                    if (torn >= 0) FakeFlashApply(rec_.ops[k], torn);
                    memcpy(cut_image.data(), flash, bytes);
                    ++t.cuts;
                    // The first mount, recorded, then cut at each of its own writes.
                    FakeFlashLog().clear();
                    FakeFlashRecord(true);
                    bool ok = MountAndCheck(k, torn < 0 ? "cut" : "torn op");
                    FakeFlashRecord(false);
                    const std::vector<FakeFlashOp> mount_ops = FakeFlashLog();
                    for (size_t m = 0; ok && m < mount_ops.size(); ++m) {
                        if (sample_every > 1 && pick() % 4 != 0) continue;
                        std::vector<int64_t> mount_tears{-1};
                        for (int64_t j : Tears(mount_ops[m])) mount_tears.push_back(j);
                        for (int64_t mt : mount_tears) {
                            memcpy(flash, cut_image.data(), bytes);
                            for (size_t i = 0; i < m; ++i) FakeFlashApply(mount_ops[i]);
                            if (mt >= 0) FakeFlashApply(mount_ops[m], mt);
                            ++t.mount_cuts;
                            if (!MountAndCheck(k, "mount cut")) {
                                ok = false;
                                break;
                            }
                        }
                    }
                    if (!ok) ++t.failures;
                    if (t.failures) return t;
                }
            }
            if (k < rec_.ops.size()) {
                const FakeFlashOp& op = rec_.ops[k];
                if (op.kind == FakeFlashOp::kProgram) {
                    for (uint32_t i = 0; i < op.length; ++i) progress[op.offset + i] &= op.data[i];
                } else {
                    memset(progress.data() + op.offset, 0xFF, op.length);
                }
            }
        }
        return t;
    }
};

TEST_F(PowerLossTest, EveryCutPointMountsToACommittedState) {
    struct Case {
        uint32_t seed;
        int calls;
    } cases[] = {{1, 900}, {7, 900}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        RunWorkload(c.seed, c.calls);
        if (HasFatalFailure()) return;
        // The workload reaches the paths that matter: reclaims, and in the
        // handheld builds compaction (which reclaims three sectors before it
        // moves anything, then the sector it emptied: a call with three
        // erases or more).
        EXPECT_GT(g_fs.reclaim_count, 5u);
        EXPECT_EQ(g_fake_kernel.fatal_count, 0);
        int compactions = 0;
        for (size_t k = 0; k < boundary_.size(); ++k) {
            int erases = 0;
            for (size_t i = k ? boundary_[k - 1] : 0; i < boundary_[k]; ++i)
                erases += rec_.ops[i].kind == FakeFlashOp::kErase;
            compactions += erases >= 3;
        }
        if (kFsKeepsFreeTails) {
            EXPECT_GT(compactions, 2);
        } else {
            EXPECT_EQ(compactions, 0);
        }
        const uint32_t sample = FullSweep() ? 1 : 40;
        Totals t = Sweep(sample, c.seed);
        EXPECT_EQ(problem_, "");
        EXPECT_EQ(t.failures, 0u);
        EXPECT_GT(t.cuts, 0u);
        printf("[ power loss ] seed %u: %zu calls (%d compacting), %zu flash operations, %llu cut points, %llu mount "
               "cuts%s\n",
               c.seed, boundary_.size(), compactions, rec_.ops.size(), (unsigned long long)t.cuts,
               (unsigned long long)t.mount_cuts, sample == 1 ? " (full sweep)" : " (sample)");
        boundary_.clear();
        digest_.clear();
        call_names_.clear();
        problem_.clear();
    }
}

// The configuration block: each call's writes cut at every point.
class ConfigPowerLossTest : public ::testing::Test {
protected:
    struct State {
        ByteVec password;
        int count;
        uint32_t flags;
        bool operator==(const State& o) const {
            return password == o.password && count == o.count && flags == o.flags;
        }
    };
    void SetUp() override {
        ResetStorageState();
        FakeKernelReset();
        FakeFlashSetUp(0x100000, 5);
        FlashInitConfigBlock();
    }
    void TearDown() override {
        ResetStorageState();
        FakeFlashTearDown();
    }
    State Read() {
        const uint8_t* b = SimFlashFixedSector() + kConfigBlockOffset;
        return {ByteVec(b, b + 20), OsOroGetPasswordFailureCount(), g_config_flags};
    }
};

TEST_F(ConfigPowerLossTest, EveryCutLeavesTheOldTheNewOrAFreshBlock) {
    uint8_t a[20], b[20];
    for (int i = 0; i < 20; ++i) a[i] = uint8_t(i + 1), b[i] = uint8_t(0x80 + i);
    std::vector<std::function<void()>> calls = {
        [&] { OsOroSetPassword(nullptr, a); },
        [&] { OsOroVerifyPassword(b); },
        [&] { OsOroVerifyPassword(b); },
        [&] { g_config_flags = 0x41; FlashSaveConfigFlags(); },
        [&] { OsOroVerifyPassword(a); },
        [&] { g_config_flags = 0x01; FlashSaveConfigFlags(); },
        [&] { OsOroSetPassword(a, b); },
        [&] { OsOroVerifyPassword(a); },
        [&] { g_fake_kernel.current_task = 0; OsOroSetPassword(nullptr, nullptr); },
    };
    std::vector<State> states{Read()};
    std::vector<size_t> boundary;
    FlashRecording rec = BeginRecording();
    for (auto& c : calls) {
        c();
        boundary.push_back(FakeFlashLog().size());
        states.push_back(Read());
    }
    EndRecording(&rec);
    uint64_t cuts = 0;
    for (size_t k = 0; k <= rec.ops.size(); ++k) {
        std::vector<int64_t> tears{-1};
        if (k < rec.ops.size())
            for (int64_t j : Tears(rec.ops[k])) tears.push_back(j);
        size_t c = 0;
        while (c < boundary.size() && boundary[c] <= k) ++c;
        const size_t call_start = c == 0 ? 0 : boundary[c - 1];
        bool erased_in_call = false;
        for (size_t i = call_start; i < k && i < rec.ops.size(); ++i) erased_in_call |= rec.ops[i].kind == FakeFlashOp::kErase;
        for (int64_t torn : tears) {
            ReplayPrefix(rec, k, torn);
            ++cuts;
            // Boot, with its own writes cut too.
            FlashRecording boot = BeginRecording();
            FlashInitConfigBlock();
            EndRecording(&boot);
            for (size_t m = 0; m <= boot.ops.size(); ++m) {
                ReplayPrefix(rec, k, torn);
                for (size_t i = 0; i < m; ++i) FakeFlashApply(boot.ops[i]);
                FlashInitConfigBlock();
                State s = Read();
                // Inside a rewrite (after its erase, or with its 44-byte
                // program torn) the one copy is partial: the next boot may
                // find the block fresh, or a password whose bytes are each
                // the old one, the new one or erased, with the count and the
                // flags lost. A counter step is one 16-bit program.
                const bool torn_block = torn >= 0 && k < rec.ops.size() && rec.ops[k].length == kConfigBlockBytes;
                const bool in_rewrite =
                    erased_in_call || torn_block || (k < rec.ops.size() && rec.ops[k].kind == FakeFlashOp::kErase);
                bool mixed_password = c + 1 < states.size();
                for (int i = 0; i < 20 && mixed_password; ++i)
                    mixed_password = s.password[i] == states[c].password[i] || s.password[i] == 0xFF ||
                                     s.password[i] == (states[c].password[i] & states[c + 1].password[i]) ||
                                     s.password[i] == states[c + 1].password[i];
                const bool ok = s == states[c] || (c + 1 < states.size() && s == states[c + 1]) ||
                                (in_rewrite && mixed_password);
                ASSERT_TRUE(ok) << "op " << k << " torn " << torn << " boot cut " << m << " call " << c << ": count "
                                << s.count << " flags " << s.flags << " password[0] " << int(s.password[0]);
            }
        }
    }
    printf("[ power loss ] configuration block: %zu operations, %llu cut points\n", rec.ops.size(),
           (unsigned long long)cuts);
}

}  // namespace
