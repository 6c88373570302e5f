// The tone generator: the shape of a tone as a table, and the samples SDL
// received, read back from the file its disk driver writes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "hw/tone.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(ToneShape, AsTheGeneratorComputesIt) {
    struct Case {
        uint16_t hz, ms;
        uint8_t duty, volume;
        uint32_t period, high_count;
        uint8_t high, low;
        uint64_t loops;
    } cases[] = {
        {1000, 100, 50, 100, 44, 22, 255, 1, 100},
        {1000, 100, 50, 50, 44, 22, 191, 65, 100},
        {0, 500, 50, 100, 0, 0, 255, 1, 0},          // a rest
        {50000, 100, 50, 100, 0, 0, 255, 1, 0},      // above the sample rate: a rest, no period of 0 samples
        {1000, 100, 150, 100, 44, 44, 255, 1, 100},  // duty above 100 stays inside the period
        {1000, 100, 0, 100, 44, 0, 255, 1, 100},
        {1000, 100, 50, 250, 44, 22, 255, 1, 100},      // volume above 100 does not wrap the sample
        {1000, 60000, 50, 100, 44, 22, 255, 1, 60136},  // 60 s x 44100 needs more than 31 bits
        {1, 65535, 50, 100, 44100, 22050, 255, 1, 65},
        {3520, 40, 50, 50, 12, 6, 191, 65, 147},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz " << c.ms << " ms duty " << int(c.duty) << " volume "
                                        << int(c.volume));
        ToneShape s = SimToneShape(c.hz, c.ms, c.duty, c.volume);
        EXPECT_EQ(s.period, c.period);
        EXPECT_EQ(s.high_count, c.high_count);
        EXPECT_EQ(s.high, c.high);
        EXPECT_EQ(s.low, c.low);
        EXPECT_EQ(s.loops, c.loops);
    }
}

// One run of the generator on SDL's disk driver, writing to a file of its own.
struct DiskTone : ::testing::Test {
    TempDir dir;
    std::string file = dir.File("samples.raw");

    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    }
    void TearDown() override {
        SimToneClose();
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
    }

    std::vector<uint8_t> Samples() const {
        std::ifstream in(file, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    // The samples once the queue is empty and another `after` samples of
    // silence have been written behind it (5 s at most).
    std::vector<uint8_t> SamplesWhenPlayed(size_t after = 2048) const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        size_t wanted = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (SimToneQueuedSamples() == 0) {
                if (!wanted) wanted = Samples().size() + after;
                else if (Samples().size() >= wanted) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        SimToneClose();
        return Samples();
    }
    // The samples from the first that is not silence to the last.
    static std::vector<uint8_t> Sound(const std::vector<uint8_t>& all) {
        size_t first = 0, last = all.size();
        while (first < last && all[first] == kToneSilence) ++first;
        while (last > first && all[last - 1] == kToneSilence) --last;
        return std::vector<uint8_t>(all.begin() + long(first), all.begin() + long(last));
    }
    static std::vector<uint8_t> Square(uint32_t high_count, uint32_t low_count, uint8_t high, uint8_t low, int loops) {
        std::vector<uint8_t> v;
        for (int i = 0; i < loops; ++i) {
            v.insert(v.end(), high_count, high);
            v.insert(v.end(), low_count, low);
        }
        return v;
    }
};

TEST_F(DiskTone, OneKilohertzForATenthOfASecondIsAHundredLoopsOfItsPeriod) {
    SimToneOpen(false);
    ASSERT_TRUE(SimToneIsOpen());
    SimTonePlay(1000, 100, 50, 100);
    std::vector<uint8_t> all = SamplesWhenPlayed();
    EXPECT_EQ(Sound(all), Square(22, 22, 255, 1, 100));
}

TEST_F(DiskTone, TonesQueueBehindEachOtherWithoutAGap) {
    SimToneOpen(false);
    SimTonePlay(1000, 10, 50, 100);
    SimTonePlay(2000, 10, 25, 50);
    std::vector<uint8_t> expected = Square(22, 22, 255, 1, 10);
    std::vector<uint8_t> second = Square(5, 17, 191, 65, 20);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(Sound(SamplesWhenPlayed()), expected);
}

TEST_F(DiskTone, ARestQueuesNothing) {
    SimToneOpen(false);
    SimTonePlay(0, 500, 50, 100);
    EXPECT_EQ(SimToneQueuedSamples(), 0u);
    std::vector<uint8_t> all = SamplesWhenPlayed();
    EXPECT_FALSE(all.empty());
    EXPECT_TRUE(Sound(all).empty());
}

TEST_F(DiskTone, ResetCancelsTheQueuedTones) {
    SimToneOpen(false);
    SimTonePlay(1000, 2000, 50, 100);
    SimTonePlay(1000, 2000, 50, 100);
    EXPECT_GT(SimToneQueuedSamples(), 100000u);
    SimToneReset();
    EXPECT_EQ(SimToneQueuedSamples(), 0u);
    std::vector<uint8_t> sound = Sound(SamplesWhenPlayed());
    // At most what SDL had already pulled before the reset.
    EXPECT_LT(sound.size(), 44100u);
}

TEST_F(DiskTone, SoundOffOpensNothing) {
    SimToneOpen(true);
    EXPECT_FALSE(SimToneIsOpen());
    SimTonePlay(1000, 100, 50, 100);
    EXPECT_EQ(SimToneQueuedSamples(), 0u);
    SimToneClose();
    std::ifstream in(file);
    EXPECT_FALSE(in.good()) << "the disk driver was opened";
}

TEST_F(DiskTone, NoSoundDeviceDropsTonesAfterOneLine) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    testing::internal::CaptureStderr();
    SimToneOpen(false);
    SimTonePlay(1000, 100, 50, 100);
    SimToneReset();
    // The open runs beside the caller: asking waits for it.
    EXPECT_FALSE(SimToneIsOpen());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(SimToneQueuedSamples(), 0u);
    EXPECT_NE(err.find("No sound output"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

}  // namespace
