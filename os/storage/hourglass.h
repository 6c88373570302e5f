// The hourglass around erases and compaction. The display subsystem provides
// OsLcdHourglassShow and OsLcdHourglassHide; builds and tests without it
// simply show none.
#pragma once

extern "C" {
void OsLcdHourglassShow() __attribute__((weak));
void OsLcdHourglassHide() __attribute__((weak));
}

inline void FsHourglassShow() {
    if (OsLcdHourglassShow) OsLcdHourglassShow();
}
inline void FsHourglassHide() {
    if (OsLcdHourglassHide) OsLcdHourglassHide();
}
