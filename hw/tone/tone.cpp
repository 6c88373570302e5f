// The tone generator on SDL2 audio. SDL's audio thread pulls samples from a
// queue of tones, each one period of samples looped a number of times; when
// the queue is empty it gets silence. The device thread queues and cancels
// tones; finished tones are handed back to it, which frees them.
#include "hw/tone.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace {
constexpr uint16_t kCallbackSamples = 1024;  // about 23 ms of sound per pull
constexpr uint32_t kFullScale = 127;
constexpr uint32_t kPercent = 100;

struct Tone {
    std::vector<uint8_t> period;
    uint64_t samples_left;  // loops x period
    size_t at;              // position in the period
};

struct ToneState {
    std::mutex mutex;  // the queue, the done list and the device id
    SDL_AudioDeviceID device = 0;
    bool subsystem_up = false;
    std::deque<std::unique_ptr<Tone>> queue;
    std::vector<std::unique_ptr<Tone>> done;  // played out, freed by the device thread
};
ToneState g_tone;

// Runs on SDL's audio thread.
void FillSamples(void*, Uint8* out, int length) {
    std::lock_guard<std::mutex> lock(g_tone.mutex);
    size_t filled = 0;
    const size_t wanted = size_t(length);
    while (filled < wanted && !g_tone.queue.empty()) {
        Tone& t = *g_tone.queue.front();
        while (filled < wanted && t.samples_left > 0) {
            size_t run = std::min({wanted - filled, t.period.size() - t.at, size_t(t.samples_left)});
            std::copy_n(t.period.data() + t.at, run, out + filled);
            filled += run;
            t.samples_left -= run;
            t.at = (t.at + run) % t.period.size();
        }
        if (t.samples_left == 0) {
            g_tone.done.push_back(std::move(g_tone.queue.front()));
            g_tone.queue.pop_front();
        }
    }
    std::fill(out + filled, out + wanted, kToneSilence);
}

// SDL's audio back ends (ALSA above all) write their own complaints to
// standard error while they look for a device; the start says it in one
// line instead. No other thread writes there yet when the output is opened.
struct QuietStderr {
    int saved = -1;
    QuietStderr() {
        fflush(stderr);
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0) return;
        saved = dup(STDERR_FILENO);
        dup2(null, STDERR_FILENO);
        close(null);
    }
    ~QuietStderr() {
        if (saved < 0) return;
        fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
};

void FreeDone() {
    std::vector<std::unique_ptr<Tone>> done;
    {
        std::lock_guard<std::mutex> lock(g_tone.mutex);
        done.swap(g_tone.done);
    }
}
}  // namespace

void SimToneOpen(bool sound_off) {
    if (sound_off || SimToneIsOpen()) return;
    char reason[256] = "";
    SDL_AudioDeviceID device = 0;
    {
        QuietStderr quiet;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            snprintf(reason, sizeof reason, "%s", SDL_GetError());
        } else {
            g_tone.subsystem_up = true;
            SDL_AudioSpec want{};
            want.freq = int(kToneSampleRate);
            want.format = AUDIO_U8;
            want.channels = 1;
            want.samples = kCallbackSamples;
            want.callback = FillSamples;
            SDL_AudioSpec have{};
            device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
            if (device == 0) snprintf(reason, sizeof reason, "%s", SDL_GetError());
        }
    }
    if (device == 0) {
        fprintf(stderr, "No sound output (%s): tones are not played.\n", reason[0] ? reason : "no device");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(g_tone.mutex);
        g_tone.device = device;
    }
    SDL_PauseAudioDevice(device, 0);
}

void SimToneClose() {
    SDL_AudioDeviceID device;
    {
        std::lock_guard<std::mutex> lock(g_tone.mutex);
        device = g_tone.device;
        g_tone.device = 0;
        g_tone.queue.clear();
    }
    // Closing waits for the audio thread, which takes the mutex.
    if (device) SDL_CloseAudioDevice(device);
    if (g_tone.subsystem_up) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_tone.subsystem_up = false;
    FreeDone();
}

bool SimToneIsOpen() {
    std::lock_guard<std::mutex> lock(g_tone.mutex);
    return g_tone.device != 0;
}

ToneShape SimToneShape(uint16_t frequency_hz, uint16_t duration_ms, uint8_t duty_percent, uint8_t volume_percent) {
    ToneShape s{};
    // Above 44100 Hz a period would be shorter than a sample: a rest.
    s.period = frequency_hz == 0 ? 0 : kToneSampleRate / frequency_hz;
    const uint32_t duty = std::min<uint32_t>(duty_percent, kPercent);
    const uint32_t v = std::min<uint32_t>(volume_percent, kPercent) * kFullScale / kPercent;
    s.high = uint8_t(kToneSilence + v);
    s.low = uint8_t(kToneSilence - v);
    s.high_count = duty * s.period / kPercent;
    // 64 bits: a duration of 65535 ms times 44100 does not fit in 32.
    s.loops = s.period == 0 ? 0 : uint64_t(duration_ms) * kToneSampleRate / (uint64_t(s.period) * 1000u);
    return s;
}

void SimTonePlay(uint16_t frequency_hz, uint16_t duration_ms, uint8_t duty_percent, uint8_t volume_percent) {
    FreeDone();
    const ToneShape s = SimToneShape(frequency_hz, duration_ms, duty_percent, volume_percent);
    if (s.period == 0 || s.loops == 0 || !SimToneIsOpen()) return;
    auto tone = std::make_unique<Tone>();
    tone->period.assign(s.period, s.low);
    std::fill_n(tone->period.begin(), s.high_count, s.high);
    tone->samples_left = s.loops * s.period;
    tone->at = 0;
    std::lock_guard<std::mutex> lock(g_tone.mutex);
    if (g_tone.device) g_tone.queue.push_back(std::move(tone));
}

void SimToneReset() {
    std::deque<std::unique_ptr<Tone>> cancelled;
    {
        std::lock_guard<std::mutex> lock(g_tone.mutex);
        cancelled.swap(g_tone.queue);
    }
    FreeDone();
}

void SimToneStop() {}

void SimToneStart(uint32_t frequency_hz, uint32_t duration_ms, uint32_t duty_percent, uint32_t volume_percent) {
    SimTonePlay(uint16_t(frequency_hz), uint16_t(duration_ms), uint8_t(duty_percent), uint8_t(volume_percent));
}

void SimToneEnd() { SimToneStop(); }

uint64_t SimToneQueuedSamples() {
    std::lock_guard<std::mutex> lock(g_tone.mutex);
    uint64_t n = 0;
    for (const auto& t : g_tone.queue) n += t->samples_left;
    return n;
}

namespace {
std::atomic<bool> g_key_click_allowed{true};
}

void HwToneSetKeyClickAllowed(bool allowed) { g_key_click_allowed.store(allowed); }
bool HwToneKeyClickAllowed() { return g_key_click_allowed.load(); }
