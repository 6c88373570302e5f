// A scripted host serial line for tests: the test plays the peer and the
// host driver behind the line, so that line changes, line errors, a peer
// that holds its flow control and the time output takes can be set up
// without hardware. It behaves as HwSerialLine says; in XON/XOFF it takes
// the peer's XON and XOFF out of the received bytes, in RTS/CTS it sends
// only while the peer holds CTS on.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "hw/serial_line.h"

constexpr uint32_t kHwScriptQueueBytes = 4096;  // each of the host's queues

// A line whose peer holds CTS and DSR off, with 9600 8N1 and no flow control.
HwSerialLine* HwSerialScriptCreate();

// The peer sends: the bytes wait in the host's receive queue; what does not
// fit is lost with a receive overflow.
void HwSerialScriptPeerSend(HwSerialLine* line, const void* data, size_t count);
// The bytes that reached the wire since the last call, in order (flow
// characters sent ahead of the queue included).
std::string HwSerialScriptTakeSent(HwSerialLine* line);
// The peer's lines (kHwLineCts, kHwLineDsr, kHwLineRi, kHwLineDcd).
void HwSerialScriptSetPeerLines(HwSerialLine* line, uint32_t inputs);
// Line errors (kHwError*) for the next take.
void HwSerialScriptRaiseErrors(HwSerialLine* line, uint32_t errors);
// Output leaves the host's queue at this rate of host-clock time; 0 (the
// default) puts it on the wire at once.
void HwSerialScriptSetOutputRate(HwSerialLine* line, uint32_t bytes_per_second);
// Settings are refused from now on (refuse 1) or taken again (0).
void HwSerialScriptRefuseSettings(HwSerialLine* line, int refuse);

// What the host side did to the line.
struct HwSerialScriptRecord {
    HwSerialSettings settings;  // the settings in force
    uint32_t configures;        // settings applied
    uint32_t driven;            // kHwLineDtr and kHwLineRts as driven
    std::string flow_chars;     // XON and XOFF sent ahead of the queue, in order
    uint32_t resumes;           // output resumed as if XON had come
    uint32_t rx_purges;
    uint32_t tx_purges;
    uint32_t output_queued;        // bytes in the host's output queue
    uint32_t queued_at_configure;  // bytes in it when the settings were last applied
    uint32_t input_waiting;        // bytes in the host's receive queue
    bool peer_xoff;                // the peer's XOFF stands
};
HwSerialScriptRecord HwSerialScriptRecordOf(HwSerialLine* line);
