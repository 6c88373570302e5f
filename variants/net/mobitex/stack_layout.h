// Order of the stacks in the reserved stack area of the Mobitex builds,
// from the area's upper end downwards.
#pragma once
#include "os/kernel/boot.h"

constexpr StackRegion kStackLayout[] = {
    {kRegionLevel, 3},  {kRegionSystem, -1},    {kRegionLevel, 4}, {kRegionLevel, 1},
    {kRegionTaskSlots, -1}, {kRegionLevel, 0}, {kRegionLevel, 2}, {kRegionLevel, 5},
};
