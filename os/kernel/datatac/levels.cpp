// Radio levels 1 to 3 of the DataTAC builds: level 1 the radio link or the
// network simulator, level 2 receive-and-trace, level 3 the protocol.
#include "os/kernel/boot.h"
#include "os/kernel/level_stubs.h"
#include "os/radio/datatac/link_level.h"

void OsLevel1Entry() { RadioLinkLevelMain(); }
void OsLevel2Entry() { OsReceiveAndTraceLevel(); }
void OsLevel3Entry() { RadioProtocolLevelMain(); }

// Order of the stacks in the reserved stack area of the DataTAC builds,
// from the area's upper end downwards.
const StackRegion kStackLayout[kStackRegions] = {
    {kRegionLevel, 3},  {kRegionLevel, 1},      {kRegionLevel, 2}, {kRegionSystem, -1},
    {kRegionLevel, 4},  {kRegionTaskSlots, -1}, {kRegionLevel, 0}, {kRegionLevel, 5},
};
