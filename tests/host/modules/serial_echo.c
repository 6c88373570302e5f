/* Test module "SerialEcho": owns serial port 1 and sends back every byte it
 * reads, holding what the transmit ring cannot take until it empties. */
#include "oro.h"

static char pending[65536];
static uint32_t start, length;

/* Sends what is pending; reads more only once everything went out. */
static void Pump(void) {
    for (;;) {
        while (length) {
            /* One send takes less than 0x8000 bytes. */
            int n = SerialSend(1, pending + start, length < 0x4000 ? length : 0x4000);
            if (n <= 0) return;
            start += (uint32_t)n;
            length -= (uint32_t)n;
        }
        int n = SerialRead(1, pending, sizeof pending);
        if (n <= 0) return;
        start = 0;
        length = (uint32_t)n;
    }
}

static void EchoMain(void) {
    SerialSettingsRecord settings = {115200, 8, SERIAL_PARITY_NONE, 1, 65536, 65536, SERIAL_FLOW_NONE};
    OroDebugPrintf("echo open %d", SerialOpen(1, &settings, sizeof settings));
    for (;;) {
        AppMessage m;
        OroGetMessage(&m);
        if (m.device == DEVICE_SERIAL) Pump();
    }
}

static const OroTaskInfo kInfo = {8192};
ORO_DEFINE_HEADER(EchoMain, "SerialEcho", &kInfo);
