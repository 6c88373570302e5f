// Receive files and datagrams of any content: a refused one changes
// nothing; an accepted one becomes a whole SDU frame in a receive slot
// with its payload as given. Command frames of any content are answered
// or ignored, never read beyond their length.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "hw/kup_frame.h"
#include "hw/netsim/datatac/sim_state.h"
#include "hw/netsim_datatac.h"
#include "hw/radio_slots.h"
#include "port/clock.h"
#include "port/device_thread.h"
#include "port/host_ui.h"

// The port layer the simulator uses.
void SimPostDeviceEvent(int, const DeviceEvent*) {}
void SimPostDeviceNotice(int, intptr_t) {}
uint64_t HostNowMs() { return 0; }
int HostUiBox(HostBoxKind, const char*, const char*) { return kBoxAnswerYes; }

namespace {
// The frame in the slot must be an SDU frame holding payload.
void CheckSlot(int slot, const uint8_t* payload, size_t n) {
    uint8_t* frame = RadioSlotFrame(slot);
    struct Source {
        const uint8_t* p;
        size_t n, at;
    } source{frame, n + kKupOverheadBytes, 0};
    static uint8_t area[kKupMaxFrame];
    KupParser parser;
    KupParserReset(&parser);
    uint8_t type = KupParserRun(
        &parser, area, sizeof area,
        [](uint8_t* to, size_t room, void* c) {
            auto* s = static_cast<Source*>(c);
            size_t k = s->n - s->at < room ? s->n - s->at : room;
            memcpy(to, s->p + s->at, k);
            s->at += k;
            return k;
        },
        &source);
    if ((type != 0xB1 && type != 0xB3) || KupPayloadLength(area) != n || memcmp(area + 6, payload, n) != 0) abort();
    RadioSlotRelease(slot);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    RadioSlotsReset();
    const uint8_t* body = data + 1;
    size_t n = size - 1;
    switch (data[0] % 3) {
        case 0: {  // a datagram
            long payload = SimCheckDatagram(body, n, true, false);
            if (payload < 0) return 0;
            if (size_t(payload) + kSimPrefixBytes != n || payload < long(kSimMinPayload) || n > kSimMaxDatagram)
                abort();
            int slot = RadioSlotCurrentIndex();
            if (!SimPostFrameFromThread(0xB1, body + kSimPrefixBytes, size_t(payload))) abort();
            CheckSlot(slot, body + kSimPrefixBytes, size_t(payload));
            return 0;
        }
        case 1: {  // a receive file
            int fd = memfd_create("receive", 0);
            if (fd < 0) return 0;
            if (write(fd, body, n) != ssize_t(n)) {
                close(fd);
                return 0;
            }
            lseek(fd, 0, SEEK_SET);
            uint8_t buffer[kSimMaxPayload + 1];
            long length = SimReadReceiveFile(fd, buffer);
            close(fd);
            if (length < 0) return 0;
            if (size_t(length) != n || n < kSimMinPayload || n > kSimMaxPayload) abort();
            int slot = RadioSlotCurrentIndex();
            if (!SimPostFrameFromThread(0xB3, buffer, size_t(length))) abort();
            CheckSlot(slot, buffer, size_t(length));
            return 0;
        }
        default: {  // a command frame from the protocol level
            int slot = DatatacSimOnFrame(body, n);
            if (slot >= 0) RadioSlotRelease(slot);
            return 0;
        }
    }
}
