// The exported Serial and Comm families and their call gates. The two
// character calls of each family enter through the gated exports they use.
#include "oro_serial.h"
#include "os/kernel/call_gates.h"
#include "os/serial/serial_api.h"
#include "os/serial/serial_port.h"
#include "os/serial/trace_ids.h"
#include "port/trace.h"

namespace {
// Exports two families of serial calls, one taking a port number and one fixed to kCommPort. The
// port family passes its arguments straight to the SerialApi functions. The Comm family calls the
// exported Serial functions instead, so its work goes through their gates as well. The
// single-character calls are plain exports that move one byte through the buffer calls.
static constexpr uint32_t kTraceModule = TRACE_MODULE_SERIAL_EXPORTS;
constexpr unsigned kCommPort = 1;
// Six 32-bit values of 4 bytes each; the seventh, the flow mode, lies beyond this size.
constexpr uint32_t kCommRecordBytes = 24;  // the settings without the flow mode
}  // namespace

ORO_PLAIN_GATE(int, SerialOpen, (unsigned port, const SerialSettingsRecord* settings, uint32_t size),
               SerialApiOpen(port, settings, size))
ORO_PLAIN_GATE(int, SerialSettings,
               (unsigned port, uint32_t baud, uint32_t data_bits, uint32_t parity, uint32_t stop_bits),
               SerialApiSettings(port, baud, data_bits, parity, stop_bits))
ORO_PLAIN_GATE(void, SerialSetFlowControl, (unsigned port, uint32_t mode), SerialApiSetFlowControl(port, mode))
ORO_PLAIN_GATE(void, SerialClose, (unsigned port), SerialApiClose(port))
ORO_PLAIN_GATE(int, SerialRead, (unsigned port, void* buffer, uint32_t count), SerialApiRead(port, buffer, count))
ORO_PLAIN_GATE(int, SerialSend, (unsigned port, const void* data, uint32_t count), SerialApiSend(port, data, count))
ORO_PLAIN_GATE(void, SerialStandby, (unsigned port, int on), SerialApiStandby(port, on))
ORO_PLAIN_GATE(int, SerialGetDTR, (unsigned port), SerialApiGetDtr(port))
ORO_PLAIN_GATE(void, SerialSetDSR, (unsigned port, int on), SerialApiSetDsr(port, on))
ORO_PLAIN_GATE(int, SerialGetRTS, (unsigned port), SerialApiGetRts(port))
ORO_PLAIN_GATE(void, SerialSetCTS, (unsigned port, int on), SerialApiSetCts(port, on))
ORO_PLAIN_GATE(void, SerialSetRI, (unsigned port, int on), SerialApiSetRi(port, on))
ORO_PLAIN_GATE(int, SerialRxCount, (unsigned port), SerialApiRxCount(port))
ORO_PLAIN_GATE(int, SerialTxCount, (unsigned port), SerialApiTxCount(port))
ORO_PLAIN_GATE(void, SerialRxFlush, (unsigned port), SerialApiRxFlush(port))
ORO_PLAIN_GATE(void, SerialTxFlush, (unsigned port), SerialApiTxFlush(port))

extern "C" ORO_EXPORT int SerialReadChar(unsigned port) {
    uint8_t byte = 0;
    // A byte comes back as 0 to 255, so a received 0xFF is 255 and can't be mistaken for the -1
    // that stands for anything but one byte read.
    return SerialRead(port, &byte, 1) == 1 ? byte : -1;
}

extern "C" ORO_EXPORT int SerialSendChar(unsigned port, int byte) {
    // Only the low eight bits go out: 0x141 sends 0x41.
    uint8_t b = uint8_t(byte);
    return SerialSend(port, &b, 1);
}

namespace {
// Gathers the loose arguments into a settings record, which the gate below could not do in its
// single call expression.
int CommOpen(uint32_t baud, uint32_t data_bits, uint32_t parity, uint32_t stop_bits, uint32_t rx_size,
             uint32_t tx_size) {
    TRACE2(rx_size, tx_size);
    SerialSettingsRecord r{baud, data_bits, parity, stop_bits, rx_size, tx_size, 0};
    // The size passed leaves out the trailing 0 of the record, so SerialOpen is told of no flow
    // mode.
    return SerialOpen(kCommPort, &r, kCommRecordBytes);
}
}  // namespace

ORO_PLAIN_GATE(int, CommOpenPort,
               (uint32_t baud, uint32_t data_bits, uint32_t parity, uint32_t stop_bits, uint32_t rx_size,
                uint32_t tx_size),
               CommOpen(baud, data_bits, parity, stop_bits, rx_size, tx_size))
ORO_PLAIN_GATE(void, CommClosePort, (), SerialClose(kCommPort))
ORO_PLAIN_GATE(int, CommSendBuffer, (const void* data, uint32_t count), SerialSend(kCommPort, data, count))
ORO_PLAIN_GATE(int, CommReadBuffer, (void* buffer, uint32_t count), SerialRead(kCommPort, buffer, count))
ORO_PLAIN_GATE(int, CommSettings, (uint32_t baud, uint32_t data_bits, uint32_t parity, uint32_t stop_bits),
               SerialSettings(kCommPort, baud, data_bits, parity, stop_bits))
ORO_PLAIN_GATE(void, CommSetFlowControl, (uint32_t mode), SerialSetFlowControl(kCommPort, mode))
ORO_PLAIN_GATE(void, CommSetDsr, (int on), SerialSetDSR(kCommPort, on))
ORO_PLAIN_GATE(int, CommGetDtr, (), SerialGetDTR(kCommPort))
ORO_PLAIN_GATE(int, CommTxCount, (), SerialTxCount(kCommPort))
ORO_PLAIN_GATE(void, CommStandbyMode, (int on), SerialStandby(kCommPort, on))

extern "C" ORO_EXPORT int CommSendChar(int byte) {
    uint8_t b = uint8_t(byte);
    // Returns what SerialSend reports, not the byte sent.
    return SerialSend(kCommPort, &b, 1);
}

// Needs no gate of its own, as SerialReadChar reads through the gated SerialRead.
extern "C" ORO_EXPORT int CommReadChar() { return SerialReadChar(kCommPort); }

// No port is passed, because the pattern table is shared by the ports. In both calls a null
// pointer or a pattern of 0 frees the calling task's slots. Registering in a full table drops the
// oldest entry, even one of another task, so a registration can vanish without its owner asking.
ORO_PLAIN_GATE(int, CommRegisterNotifyPattern, (const uint32_t* pattern), int(SerialRegisterNotifyPattern(pattern)))
ORO_PLAIN_GATE(int, CommDeRegisterNotifyPattern, (const uint32_t* pattern), int(SerialDeregisterNotifyPattern(pattern)))
