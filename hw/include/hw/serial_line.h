// A host serial line: the COM port behind a device serial port, or the one
// a radio modem hangs on. The device OS owns this contract; hw/serial
// implements it with termios on a host serial device or a pty, and with a
// scripted line for tests (hw/serial_script.h).
//
// Line names are the host's own (the host port is the terminal side): the
// host drives DTR and RTS and reads the peer's CTS, DSR, RI and DCD.
//
// Every operation may be called from any thread; HwSerialWait from one
// thread at a time. A line is closed once, after its last user stopped.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

enum HwSerialParity : uint8_t { kHwParityNone = 0, kHwParityEven = 1, kHwParityOdd = 2 };

// Output flow control: in XON/XOFF the host stops sending while the peer's
// XOFF stands (and takes XON and XOFF out of the received bytes); in
// RTS/CTS it sends only while the peer holds CTS on.
enum HwSerialFlow : uint8_t { kHwFlowNone = 0, kHwFlowXonXoff = 1, kHwFlowRtsCts = 2 };

struct HwSerialSettings {
    uint32_t baud;      // one of the standard rates 50-115200
    uint8_t data_bits;  // 5-8
    uint8_t parity;     // HwSerialParity; with parity a bad byte reads as 0
    uint8_t stop_bits;  // 1 or 2
    uint8_t flow;       // HwSerialFlow
};

// Modem lines. The values of CTS, DSR, RI and DCD are the bits of the
// modem status a device port keeps.
enum : uint32_t {
    kHwLineDtr = 0x01,  // driven by the host
    kHwLineRts = 0x02,  // driven by the host
    kHwLineCts = 0x10,
    kHwLineDsr = 0x20,
    kHwLineRi = 0x40,
    kHwLineDcd = 0x80,
    kHwLineInputs = kHwLineCts | kHwLineDsr | kHwLineRi | kHwLineDcd,
};

// Line errors since they were last taken.
enum : uint32_t {
    kHwErrorRxOverflow = 0x01,  // the host's receive queue overflowed
    kHwErrorOverrun = 0x02,     // the receiver lost a byte
    kHwErrorParity = 0x04,
    kHwErrorFraming = 0x08,
    kHwErrorBreak = 0x10,
};

// What a wait saw (any combination; 0 when the time ran out).
enum : uint32_t {
    kHwWaitReadable = 0x01,  // received bytes wait in the host queue
    kHwWaitWritable = 0x02,  // the host takes more output
    kHwWaitLines = 0x04,     // an input line changed since the last wait
    kHwWaitErrors = 0x08,    // line errors wait to be taken
    kHwWaitWoken = 0x10,     // HwSerialWake was called
};

struct HwSerialLine;

struct HwSerialLineOps {
    // Applies the settings; 0 when the host refuses them (nothing changed).
    int (*configure)(HwSerialLine* line, const HwSerialSettings* settings);
    // Takes up to max received bytes without waiting: the bytes taken, 0
    // when none wait, -1 on an error of the host.
    long (*read)(HwSerialLine* line, void* buffer, size_t max);
    // Hands bytes to the host without waiting: the bytes it took (maybe
    // fewer than count, 0 while its output queue is full), -1 on an error.
    long (*write)(HwSerialLine* line, const void* data, size_t count);
    // Received bytes waiting in the host queue.
    uint32_t (*input_waiting)(HwSerialLine* line);
    // Bytes the host took and has not yet put on the wire.
    uint32_t (*output_queued)(HwSerialLine* line);
    // The input lines as they are now, with DTR and RTS as last driven.
    uint32_t (*lines)(HwSerialLine* line);
    // Drives DTR and RTS: the bits of set go on, those of clear off. 0 when
    // the host refused (the lines are remembered all the same).
    int (*drive)(HwSerialLine* line, uint32_t set, uint32_t clear);
    // Takes the line errors seen since the last call.
    uint32_t (*take_errors)(HwSerialLine* line);
    // Sends XON (xon 1) or XOFF ahead of the queued output.
    int (*send_flow_char)(HwSerialLine* line, int xon);
    // Output goes on as if the peer had sent XON.
    void (*resume_output)(HwSerialLine* line);
    // Throws away what the host queues hold: received bytes (rx) and bytes
    // not yet sent (tx).
    void (*purge)(HwSerialLine* line, int rx, int tx);
    // Waits up to timeout_ms for what wants asks for (kHwWaitReadable:
    // received bytes, kHwWaitWritable: room for output), and always for a
    // change of an input line, for line errors and for a wake; returns what
    // it saw (kHwWait*).
    uint32_t (*wait)(HwSerialLine* line, uint32_t wants, int timeout_ms);
    // Ends a wait of another thread at once (or the next one).
    void (*wake)(HwSerialLine* line);
    void (*close)(HwSerialLine* line);
};

struct HwSerialLine {
    const HwSerialLineOps* ops;
};

// The host path of COM n: $ORO_COM_DIR/COMn when that variable is set, else
// /dev/ttyS<n-1>.
std::string HwSerialComPath(int com);
// Opens COM n (1 or more): exclusive, raw, 9600 8N1 without flow control,
// DTR and RTS as the host leaves them. Null when it cannot be opened, with
// the host's error number in *error.
HwSerialLine* HwSerialOpenCom(int com, int* error);
// As HwSerialOpenCom, for a device path.
HwSerialLine* HwSerialOpenPath(const char* path, int* error);
// Replaces how COM ports are opened (tests hand out scripted lines); null
// puts the host's serial devices back.
using HwSerialComOpener = HwSerialLine* (*)(int com, int* error);
void HwSerialSetComOpener(HwSerialComOpener opener);

inline int HwSerialConfigure(HwSerialLine* l, const HwSerialSettings* s) { return l->ops->configure(l, s); }
inline long HwSerialRead(HwSerialLine* l, void* b, size_t n) { return l->ops->read(l, b, n); }
inline long HwSerialWrite(HwSerialLine* l, const void* d, size_t n) { return l->ops->write(l, d, n); }
inline uint32_t HwSerialInputWaiting(HwSerialLine* l) { return l->ops->input_waiting(l); }
inline uint32_t HwSerialOutputQueued(HwSerialLine* l) { return l->ops->output_queued(l); }
inline uint32_t HwSerialLines(HwSerialLine* l) { return l->ops->lines(l); }
inline int HwSerialDrive(HwSerialLine* l, uint32_t set, uint32_t clear) { return l->ops->drive(l, set, clear); }
inline uint32_t HwSerialTakeErrors(HwSerialLine* l) { return l->ops->take_errors(l); }
inline int HwSerialSendFlowChar(HwSerialLine* l, int xon) { return l->ops->send_flow_char(l, xon); }
inline void HwSerialResumeOutput(HwSerialLine* l) { l->ops->resume_output(l); }
inline void HwSerialPurge(HwSerialLine* l, int rx, int tx) { l->ops->purge(l, rx, tx); }
inline uint32_t HwSerialWait(HwSerialLine* l, uint32_t wants, int timeout_ms) {
    return l->ops->wait(l, wants, timeout_ms);
}
inline void HwSerialWake(HwSerialLine* l) { l->ops->wake(l); }
inline void HwSerialClose(HwSerialLine* l) { l->ops->close(l); }
