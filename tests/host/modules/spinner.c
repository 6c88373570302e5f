/* Test module whose constructor never returns. */
#include "oro.h"

static volatile int g_forever = 1;

__attribute__((constructor)) static void Spin(void) {
    while (g_forever) {
    }
}

static void Main(void) { OroDebugPrintf("spinner ran"); }

static const OroTaskInfo kInfo = {8192};
ORO_DEFINE_HEADER(Main, "Spinner", &kInfo);
