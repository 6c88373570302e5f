// The tone generator on SDL2 audio. SDL's audio thread pulls samples from a
// queue of tones, each one period of samples looped a number of times; when
// the queue is empty it gets silence. The device thread queues and cancels
// tones; finished tones are handed back to it, which frees them.
//
// SDL is loaded when sound is wanted, not with the OS build (it brings
// libraries of its own, the window system's among them), and the output is
// opened on a thread of its own once the start of the run is over, which
// does not wait for it: tones played meanwhile are queued and sound once it
// is open (or are dropped when it cannot be).
#include "hw/tone.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {
constexpr uint16_t kCallbackSamples = 1024;  // about 23 ms of sound per pull
constexpr uint32_t kFullScale = 127;
constexpr uint32_t kPercent = 100;
// The output is opened once the run's start is over: while the library
// loader maps SDL and its libraries no thread can be created, and the
// device's boot creates some.
constexpr std::chrono::milliseconds kOpenDelay{100};

struct Tone {
    std::vector<uint8_t> period;
    uint64_t samples_left;  // loops x period
    size_t at;              // position in the period
};

// The SDL calls the generator makes, looked up once SDL is loaded.
struct SdlCalls {
    decltype(&SDL_InitSubSystem) init_subsystem;
    decltype(&SDL_QuitSubSystem) quit_subsystem;
    decltype(&SDL_GetError) get_error;
    decltype(&SDL_OpenAudioDevice) open_audio_device;
    decltype(&SDL_PauseAudioDevice) pause_audio_device;
    decltype(&SDL_CloseAudioDevice) close_audio_device;
    decltype(&SDL_TLSCleanup) tls_cleanup;  // may be missing (older SDL)
};

struct ToneState {
    std::mutex mutex;  // the queue, the done list and the device id
    SDL_AudioDeviceID device = 0;
    bool subsystem_up = false;
    std::deque<std::unique_ptr<Tone>> queue;
    std::vector<std::unique_ptr<Tone>> done;  // played out, freed by the device thread
    SdlCalls sdl{};
    bool opening = false;    // under the mutex: tones queue meanwhile
    bool hurry = false;      // under the mutex: someone waits for the open
    bool cancelled = false;  // under the mutex: closed before it began
    std::condition_variable start_cv;
    std::mutex open_mutex;          // the open under way, with the close
    std::thread* opener = nullptr;  // a pointer: nothing to destroy at exit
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

// ALSA, SDL's usual back end, writes its complaints (no sound card, no
// configuration) to standard error while SDL looks for a device; the open
// says it in one line instead. ALSA takes a handler of its own for them.
void Unheard(const char*, int, const char*, int, const char*, ...) {}
void QuietAlsa() {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD);
    if (!alsa) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    if (auto set = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"))) set(Unheard);
    dlclose(alsa);
}

// Loads SDL and looks its calls up; false (with why) when it is missing.
bool LoadSdl(char* why, size_t size) {
    if (g_tone.sdl.init_subsystem) return true;
    void* sdl = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!sdl) {
        snprintf(why, size, "%s", dlerror());
        return false;
    }
    SdlCalls c;
    c.init_subsystem = reinterpret_cast<decltype(c.init_subsystem)>(dlsym(sdl, "SDL_InitSubSystem"));
    c.quit_subsystem = reinterpret_cast<decltype(c.quit_subsystem)>(dlsym(sdl, "SDL_QuitSubSystem"));
    c.get_error = reinterpret_cast<decltype(c.get_error)>(dlsym(sdl, "SDL_GetError"));
    c.open_audio_device = reinterpret_cast<decltype(c.open_audio_device)>(dlsym(sdl, "SDL_OpenAudioDevice"));
    c.pause_audio_device = reinterpret_cast<decltype(c.pause_audio_device)>(dlsym(sdl, "SDL_PauseAudioDevice"));
    c.close_audio_device = reinterpret_cast<decltype(c.close_audio_device)>(dlsym(sdl, "SDL_CloseAudioDevice"));
    c.tls_cleanup = reinterpret_cast<decltype(c.tls_cleanup)>(dlsym(sdl, "SDL_TLSCleanup"));
    if (!c.init_subsystem || !c.quit_subsystem || !c.get_error || !c.open_audio_device || !c.pause_audio_device ||
        !c.close_audio_device) {
        snprintf(why, size, "the SDL library lacks its audio calls");
        return false;
    }
    g_tone.sdl = c;  // SDL stays loaded for the life of the process
    QuietAlsa();
    return true;
}

void OpenOutputHere() {
    char reason[256] = "";
    SDL_AudioDeviceID device = 0;
    if (LoadSdl(reason, sizeof reason)) {
        const SdlCalls& sdl = g_tone.sdl;
        if (sdl.init_subsystem(SDL_INIT_AUDIO) != 0) {
            snprintf(reason, sizeof reason, "%s", sdl.get_error());
        } else {
            g_tone.subsystem_up = true;
            SDL_AudioSpec want{};
            want.freq = int(kToneSampleRate);
            want.format = AUDIO_U8;
            want.channels = 1;
            want.samples = kCallbackSamples;
            want.callback = FillSamples;
            SDL_AudioSpec have{};
            device = sdl.open_audio_device(nullptr, 0, &want, &have, 0);
            if (device == 0) snprintf(reason, sizeof reason, "%s", sdl.get_error());
        }
    }
    if (device == 0) {
        fprintf(stderr, "No sound output (%s): tones are not played.\n", reason[0] ? reason : "no device");
        // SDL's audio is left as it is: stopping it waits up to a tenth of a
        // second for its own device-watching thread, and nothing else of it
        // runs without a device.
        g_tone.subsystem_up = false;
        std::lock_guard<std::mutex> lock(g_tone.mutex);
        g_tone.opening = false;
        g_tone.queue.clear();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(g_tone.mutex);
        g_tone.device = device;
        g_tone.opening = false;
    }
    g_tone.sdl.pause_audio_device(device, 0);
}

// On a thread of its own, which gives SDL's data of the thread back when
// it ends.
void OpenOutput() {
    {
        std::unique_lock<std::mutex> lock(g_tone.mutex);
        g_tone.start_cv.wait_for(lock, kOpenDelay, [] { return g_tone.hurry || g_tone.cancelled; });
        if (g_tone.cancelled) {
            g_tone.opening = false;
            g_tone.queue.clear();
            return;
        }
    }
    OpenOutputHere();
    if (g_tone.sdl.tls_cleanup) g_tone.sdl.tls_cleanup();
}

// The open under way is done.
void Opened() {
    std::lock_guard<std::mutex> lock(g_tone.open_mutex);
    if (!g_tone.opener) return;
    g_tone.opener->join();
    delete g_tone.opener;
    g_tone.opener = nullptr;
}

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
    {
        std::lock_guard<std::mutex> lock(g_tone.mutex);
        g_tone.opening = true;
        g_tone.hurry = g_tone.cancelled = false;
    }
    std::lock_guard<std::mutex> lock(g_tone.open_mutex);
    g_tone.opener = new std::thread(OpenOutput);
}

void SimToneClose() {
    {
        std::lock_guard<std::mutex> lock(g_tone.mutex);
        g_tone.cancelled = true;
    }
    g_tone.start_cv.notify_all();
    Opened();
    SDL_AudioDeviceID device;
    {
        std::lock_guard<std::mutex> lock(g_tone.mutex);
        device = g_tone.device;
        g_tone.device = 0;
        g_tone.queue.clear();
    }
    // Closing waits for the audio thread, which takes the mutex.
    if (device) g_tone.sdl.close_audio_device(device);
    if (g_tone.subsystem_up) g_tone.sdl.quit_subsystem(SDL_INIT_AUDIO);
    g_tone.subsystem_up = false;
    FreeDone();
}

bool SimToneIsOpen() {
    {
        std::lock_guard<std::mutex> lock(g_tone.mutex);
        g_tone.hurry = true;
    }
    g_tone.start_cv.notify_all();
    Opened();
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
    if (s.period == 0 || s.loops == 0) return;
    auto tone = std::make_unique<Tone>();
    tone->period.assign(s.period, s.low);
    std::fill_n(tone->period.begin(), s.high_count, s.high);
    tone->samples_left = s.loops * s.period;
    tone->at = 0;
    std::lock_guard<std::mutex> lock(g_tone.mutex);
    if (g_tone.device || g_tone.opening) g_tone.queue.push_back(std::move(tone));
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
