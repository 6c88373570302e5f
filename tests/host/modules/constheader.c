/* Test module whose header is declared const: once loaded, it lies in
 * memory that the loader made read-only. */
#include "oro.h"

static void Main(void) { OroDebugPrintf("constheader ran"); }

static const OroTaskInfo kInfo = {8192};
ORO_EXPORT const struct OroHeader OroHeader = {-1, {'O', 'R', 'O', 0}, (intptr_t)Main, ORO_API_VERSION, "Const",
                                               &kInfo};
