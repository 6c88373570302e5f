/* Test module whose .bss alone is larger than 2 GB. */
#include "oro.h"

volatile char g_huge[0xA0000000u];

static void Main(void) { g_huge[0] = 1; }

static const OroTaskInfo kInfo = {8192};
ORO_DEFINE_HEADER(Main, "HugeBss", &kInfo);
