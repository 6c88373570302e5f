// The buzzer: square-wave tones on the host's sound output, 44100 samples a
// second, unsigned 8 bits, one channel (128 is silence). Each tone is one
// period of samples played in a loop; tones queue behind each other.
//
// Threads: open and close run on the window thread at the start and the end
// of a run; play, reset and the device-thread hooks run on the device thread.
// The output opens on a thread of its own, a moment after the run's start,
// which does not wait for it: tones played meanwhile are queued;
// SimToneIsOpen waits for the open, SimToneClose ends it.
// Without a sound device (or with sound switched off) every call is accepted
// and does nothing.
#pragma once
#include <cstdint>

constexpr uint32_t kToneSampleRate = 44100;
constexpr uint8_t kToneSilence = 128;

// Opens the default sound output, unless sound_off (/B). When no output can
// be opened, one line says so on standard error and tones are dropped.
void SimToneOpen(bool sound_off);
// Cancels what is queued and closes the output (end of a run, device reset).
void SimToneClose();
bool SimToneIsOpen();

// Queues one tone: period = 44100 / frequency samples (0 Hz, or above 44100
// Hz, a rest that queues nothing); the first duty % of the period at
// 128 + volume * 127 / 100, the rest at 128 - that; looped
// duration * 44100 / (period * 1000) times. Duty and volume above 100 count
// as 100.
void SimTonePlay(uint16_t frequency_hz, uint16_t duration_ms, uint8_t duty_percent, uint8_t volume_percent);
// Cancels the queued tones (the one playing included).
void SimToneReset();
// Does nothing: a tone ends when its loops are done.
void SimToneStop();

// The device thread's tone hooks, as the alert task calls them: start a tone
// (SimTonePlay with the values cut to their widths) and end it (SimToneStop).
void SimToneStart(uint32_t frequency_hz, uint32_t duration_ms, uint32_t duty_percent, uint32_t volume_percent);
void SimToneEnd();

// What SimTonePlay computes for a tone, for the tests and the benchmarks:
// the period's samples and the number of loops.
struct ToneShape {
    uint32_t period;      // samples; 0 for a rest
    uint32_t high_count;  // samples at the high value at the start of the period
    uint8_t high;
    uint8_t low;
    uint64_t loops;
};
ToneShape SimToneShape(uint16_t frequency_hz, uint16_t duration_ms, uint8_t duty_percent, uint8_t volume_percent);
// The number of samples queued and not yet handed to the sound output.
uint64_t SimToneQueuedSamples();

// The key click: the window sounds the host's beep for a key press while
// the device allows it (its key-click switch is on and no alert runs) and
// the device is on. Set on the device thread, read on the window thread.
void HwToneSetKeyClickAllowed(bool allowed);
bool HwToneKeyClickAllowed();
