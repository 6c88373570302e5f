/* Test module built against pagerk2.exe that imports OroSetLed, which the
 * pager's forwarding library does not have: the host loader refuses it. */
#include "oro.h"

static void Main(void) {
    OroSetLed(0, 1);
    for (;;) {
        AppMessage m;
        OroGetMessage(&m);
    }
}

static const OroTaskInfo kInfo = {8192};
ORO_DEFINE_HEADER(Main, "SetLed", &kInfo);
