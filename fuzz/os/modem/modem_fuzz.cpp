#include "fuzz/os/modem/modem_fuzz.h"

#include <cstdlib>

#include "oro_radio.h"
#include "oro_serial.h"
#include "tests/os/modem/modem_fake.h"

namespace {

// Data the radio manager hands the service with notices 0x68C and 0x68D.
uint8_t g_notice_data[256];

void Pump(bool (*handle)(const AppMessage& m), bool* ended) {
    for (int guard = 0; guard < 20000 && !*ended; ++guard) {
        AppMessage m;
        if (!FakeTakeMessage(&m)) {
            if (!g_fake.written) return;
            g_fake.written = false;
            m = AppMessage{DEVICE_SERIAL, SERIAL_EV_TX_EMPTY, 0, {0, 0, 1, 0}};
        }
        if (!handle(m)) *ended = true;
    }
    // A session that keeps posting to itself for ever is a fault.
    if (!*ended) abort();
}

}  // namespace

void FuzzSession(const uint8_t* data, size_t size, bool (*handle)(const AppMessage& m)) {
    bool ended = false;
    size_t at = 0;
    while (at < size && !ended) {
        uint8_t op = data[at++];
        switch (op >> 5) {
            case 0:
            case 1:
            case 2:
            case 3: {
                // Bytes from the computer: a piece of up to 128.
                size_t n = (op & 0x7F) + 1;
                if (n > size - at) n = size - at;
                g_fake.from_pc.insert(g_fake.from_pc.end(), data + at, data + at + n);
                at += n;
                FakePost(AppMessage{DEVICE_SERIAL, SERIAL_EV_DATA, 0, {0, 0, 1, 0}});
                break;
            }
            case 4: {
                // A received SDU of up to 31 bytes into an entry.
                int entry = op & 7;
                if (entry > 6) entry = 6;
                size_t n = (op >> 3) & 3;
                n = n * 10;
                if (n > size - at) n = size - at;
                FakeReceive(entry, uint8_t(op), Bytes(data + at, data + at + n));
                at += n;
                break;
            }
            case 5: {
                // A radio notice or result with a value.
                static constexpr uint32_t kEvents[] = {0x602, 0x603, 0x681, 0x682, 0x683, 0x684, 0x685, 0x686,
                                                       0x687, 0x688, 0x689, 0x68A, 0x68B, 0x68C, 0x68D, 0x604};
                uint32_t event = kEvents[op & 0xF];
                uint8_t value = at < size ? data[at++] : 0;
                uintptr_t pointer = event == 0x68C || event == 0x68D ? uintptr_t(g_notice_data) : 0;
                FakePost(AppMessage{DEVICE_RADIO, event, uint32_t(value % 8), {value, pointer, value, 0}});
                break;
            }
            case 6:
                // Time passes.
                FakeAdvance(uint32_t(op & 0x1F) * 100);
                break;
            default: {
                // The line, the system, keys, or the transmitter.
                static constexpr uint32_t kDevices[] = {DEVICE_SERIAL, DEVICE_SERIAL, DEVICE_SYSTEM, DEVICE_SYSTEM,
                                                        DEVICE_KEYPAD, DEVICE_SERIAL, DEVICE_SYSTEM, DEVICE_KEYPAD};
                static constexpr uint32_t kEvents[] = {SERIAL_EV_DTR, SERIAL_EV_TX_EMPTY, 0x102, 0x107,
                                                       0x80000201u, SERIAL_EV_ERROR, 0x101, 518};
                int k = op & 7;
                // DTR only ever rises here: a drop would end the session at once.
                FakePost(AppMessage{kDevices[k], kEvents[k], k == 0 ? 1u : uint32_t(op), {0, 0, 1, 0}});
                g_fake.tx_room = (op & 0x10) ? 100 : 1u << 30;
                break;
            }
        }
        Pump(handle, &ended);
    }
}
