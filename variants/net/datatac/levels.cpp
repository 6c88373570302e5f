// Radio levels 1 to 3 of the DataTAC builds: level 1 the radio link or the
// network simulator, level 2 receive-and-trace, level 3 the protocol.
#include "os/kernel/boot.h"
#include "os/kernel/level_stubs.h"

void OsLevel1Entry() { OsReceiveAndTraceLevel(); }
void OsLevel2Entry() { OsReceiveAndTraceLevel(); }
void OsLevel3Entry() { OsReceiveAndTraceLevel(); }
