/* Test module whose data section is larger than the whole device heap. */
#include "oro.h"

volatile char g_big[0x70000];

static void Main(void) {
    g_big[0] = 1;
    OroDebugPrintf("bigdata ran");
}

static const OroTaskInfo kInfo = {8192};
ORO_DEFINE_HEADER(Main, "BigData", &kInfo);
