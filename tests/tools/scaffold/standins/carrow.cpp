// Test stand-in for Carrow: reports each call on the debugger output, the
// picture's bytes in hex, 8 to a line (the device's debug lines are short).
// A registered function is started at once, as if it had been chosen.
#include "Carrow.h"

namespace {

void ReportPicture(const BitmapDescriptor* p) {
    OroDebugPrintf("Carrow: picture %ux%u kind %u", unsigned(p->width), unsigned(p->height), unsigned(p->kind));
    unsigned bytes = unsigned(p->width) * ((unsigned(p->height) + 7) / 8);  // either kind
    static const char digits[] = "0123456789abcdef";
    for (unsigned at = 0; at < bytes; at += 8) {
        char hex[17];
        unsigned n = 0;
        for (unsigned i = at; i < bytes && i < at + 8; ++i) {
            hex[n++] = digits[p->bits[i] >> 4];
            hex[n++] = digits[p->bits[i] & 15];
        }
        hex[n] = 0;
        OroDebugPrintf("Carrow: bits %s", hex);
    }
}

}  // namespace

void CarrowShowCarrow(void) { OroDebugPrintf("Carrow: to the front"); }

void CarrowRegisterApplication(const char* name, const BitmapDescriptor* picture, int first, int second) {
    OroDebugPrintf("Carrow: application %s, %d %d", name, first, second);
    ReportPicture(picture);
}

void CarrowRegisterFunction(void (*function)(void), const BitmapDescriptor* picture, uint32_t stack_size, int first,
                            int second) {
    OroDebugPrintf("Carrow: function, stack %u, %d %d", unsigned(stack_size), first, second);
    ReportPicture(picture);
    OroCreateThread(function, stack_size);
}
