// Inside the radio modem's COM link: the host port it runs on. The link
// reaches the port only through these operations, which the host serial
// backend provides; tests put a port of their own in its place.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// Modem status bits of modem_status.
constexpr int kRadioLineCts = 0x10;
constexpr int kRadioLineDsr = 0x20;

struct RadioComPortOps {
    // Opens COM port_number (1-n) at baud, 8 data bits, no parity, one stop
    // bit, no flow control, DTR and RTS raised; a handle, or -1.
    int (*open)(int port_number, int baud);
    void (*close)(int handle);
    // A descriptor that becomes readable when bytes arrive.
    int (*fd)(int handle);
    // Non-blocking: bytes read, 0 none waiting, -1 an error of the port.
    ssize_t (*read)(int handle, void* buffer, size_t count);
    // Non-blocking: bytes written (0 when it would block), -1 an error.
    ssize_t (*write)(int handle, const void* data, size_t count);
    bool (*set_dtr)(int handle, bool on);
    bool (*set_rts)(int handle, bool on);
    // CTS and DSR bits, or -1 when the status cannot be read.
    int (*modem_status)(int handle);
};

// The port operations the link uses (nullptr: the host serial backend's).
void RadioComSetPortOps(const RadioComPortOps* ops);
const RadioComPortOps* RadioComHostPortOps();

// How a write waits for a port that does not take its bytes.
constexpr int kRadioWriteTimeoutMs = 2000;
constexpr int kRadioLineWatchMs = 250;
constexpr int kRadioReadChunk = 1024;
constexpr int kRadioBaud = 9600;
constexpr int kRadioReaderDiedNotice = 2;
