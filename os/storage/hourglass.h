// The hourglass around erases and compaction: the display's hooks.
#pragma once
#include "os/kernel/hooks.h"

inline void FsHourglassShow() { g_hooks.OsLcdHourglassShow(); }
inline void FsHourglassHide() { g_hooks.OsLcdHourglassHide(); }
