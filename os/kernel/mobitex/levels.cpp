// Radio levels 1 to 3 of the Mobitex builds: level 1 receive-and-trace,
// level 2 the radio request relay, level 3 the radio task.
#include "os/kernel/boot.h"
#include "os/radio/mobitex/radio_task.h"

void OsLevel1Entry() { MobitexTraceLevelMain(); }
void OsLevel2Entry() { MobitexRelayLevelMain(); }
void OsLevel3Entry() { MobitexRadioTaskMain(); }

// Order of the stacks in the reserved stack area of the Mobitex builds,
// from the area's upper end downwards.
const StackRegion kStackLayout[kStackRegions] = {
    {kRegionLevel, 3},  {kRegionSystem, -1},    {kRegionLevel, 4}, {kRegionLevel, 1},
    {kRegionTaskSlots, -1}, {kRegionLevel, 0}, {kRegionLevel, 2}, {kRegionLevel, 5},
};
