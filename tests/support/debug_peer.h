// A debugger on the debug channel, for the tests: side 0 of the area. It
// sends debug-link frames into ring 0, reads ring 1 and splits it into trace
// records, and waits for the device's signal. It opens the area the way an
// outside debugger would (creating and clearing it when nobody holds it)
// and keeps its own copies of the indices it owns.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct DebugPeer {
    ~DebugPeer() { Close(); }
    // Opens the channel of that name as side 0.
    bool Open(const std::string& name);
    // Closes; the area and its events are removed unless the simulator
    // still holds them.
    void Close();
    bool IsOpen() const { return area != nullptr; }

    // Writes the bytes into ring 0 and wakes the device.
    void Write(const Bytes& bytes);
    // Writes a debug-link frame: length, command, 0, payload.
    void SendFrame(uint16_t command, const Bytes& payload);
    // The bytes of ring 1 that have arrived so far.
    Bytes ReadAvailable();
    // Waits for the device's signal (true) or timeout_ms.
    bool WaitSignal(int timeout_ms);
    // Collects trace records until count have arrived or timeout_ms passed
    // (a record's first byte holds its length in its low 6 bits).
    std::vector<Bytes> Records(size_t count, int timeout_ms);
    // Collects records until one satisfies match; returns it, or an empty
    // record on time-out. Records before it are appended to *skipped.
    Bytes RecordWhere(bool (*match)(const Bytes&), int timeout_ms, std::vector<Bytes>* skipped = nullptr);
    // Collects records until none arrive for quiet_ms.
    std::vector<Bytes> Drain(int quiet_ms);

    // Direct access to the area's words, for the tests of hostile peers.
    uint32_t Word(uint32_t offset) const;
    void SetWord(uint32_t offset, uint32_t value);

    uint8_t* area = nullptr;
    int fd = -1;
    void* wait_event = nullptr;    // "Event" + name
    void* signal_event = nullptr;  // "2Event" + name
    std::string names[3];
    uint32_t write_index = 0;  // ring 0
    uint32_t read_index = 0;   // ring 1
    Bytes pending;             // bytes read that do not yet form a record
    std::deque<Bytes> queued;  // records split off and not yet returned
    void Parse();
};

// Builders of little-endian payloads.
void PutU16(Bytes& b, uint16_t v);
void PutU32(Bytes& b, uint32_t v);
uint32_t GetU32(const Bytes& b, size_t at);
// The trace code of a record.
inline uint32_t RecordCode(const Bytes& r) { return r.size() >= 4 ? GetU32(r, 0) : 0; }
// A unique channel name for one test.
std::string UniqueChannelName(const std::string& stem);
