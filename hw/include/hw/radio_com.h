// The radio modem's COM link: a host serial port at 9600 baud with DTR and
// RTS raised, a reader thread that fills a 4096-byte receive ring and a
// line watcher. Received bytes wake one radio kernel level with event 1020,
// a change of CTS or DSR with 1022, whose data word 0 holds the lines now
// on (kHwLineCts 0x10, kHwLineDsr 0x20 of hw/serial_line.h). Shared by all four OS builds: the
// DataTAC link level is woken on level 1, the Mobitex radio task on level 3.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kRadioRingBytes = 4096;  // holds at most 4095 bytes
constexpr uint16_t kRadioBytesArrived = 1020;
constexpr uint16_t kRadioLinesChanged = 1022;

// The kernel level the link wakes (set before the port is opened).
void RadioPortSetWakeLevel(int level);
// Opens COM port (1-n): 1 opened, 0 not; a failure posts device notice 1
// with the port number. 0 or less gives 0 without a notice.
int RadioPortOpen(int port);
void RadioPortClose();
// 1 when all bytes were written; 0 for no data, a port that is not open,
// or a write that failed or did not finish within two seconds.
int RadioPortWrite(const uint8_t* data, size_t length);
// Takes up to count bytes from the receive ring.
size_t RadioPortRead(uint8_t* buffer, size_t count);
size_t RadioPortAvailable();
// Before the device side drains the ring on a wake-up: bytes that arrive
// from now on wake it again.
void RadioPortWakeTaken();
// Raises (on) or drops DTR, then RTS: 1 when both succeeded.
int RadioPortSetLines(bool on);
// Where the wake-ups go (tests watch them; nullptr: to the device thread).
void RadioPortSetWakeSink(void (*sink)(int level, uint16_t code, uintptr_t word0));
