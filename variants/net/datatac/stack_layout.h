// Order of the stacks in the reserved stack area of the DataTAC builds,
// from the area's upper end downwards.
#pragma once
#include "os/kernel/boot.h"

constexpr StackRegion kStackLayout[] = {
    {kRegionLevel, 3},  {kRegionLevel, 1},      {kRegionLevel, 2}, {kRegionSystem, -1},
    {kRegionLevel, 4},  {kRegionTaskSlots, -1}, {kRegionLevel, 0}, {kRegionLevel, 5},
};
