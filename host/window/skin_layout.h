// Where each control of the device window lies on the skin: one row per key
// button, the trackwheel, the LCD area, the skin area and the LED, in skin
// pixels at Large size. At Actual size every value is halved.
#pragma once
#include <cstdint>

enum SkinControlId : int {
    kControlBackspace = 8,
    kControlEnter = 13,
    kControlEscape = 27,
    kControlSpace = 32,
    kControlDelete = 91,
    kControlBacklight = 92,
    kControlAlt = 1003,
    kControlRightShift = 1004,
    kControlLeftShift = 1006,
    kControlLcd = 1002,
    kControlSkin = 1005,
    kControlTrackwheel = 1008,
    kControlLed = 1037,
};

struct SkinRect {
    int x, y, w, h;
};

struct SkinControl {
    int id;
    SkinRect rect;
};

struct SkinLayout {
    int width, height;  // the skin bitmap at Large size
    const SkinControl* controls;
    int count;
};

extern const SkinLayout kHandheldSkin;
extern const SkinLayout kPagerSkin;

// The row of a control, or null when the skin has none.
const SkinControl* SkinFind(const SkinLayout& skin, int id);
// A rectangle at the given size: halved (integer division) at Actual size.
SkinRect SkinScaled(SkinRect r, bool actual_size);
// Whether the control is a key button (not the LCD, skin, trackwheel or LED).
bool SkinIsKey(int id);
// The KeyCode a key button sends: letters their own code, Delete 127, Alt
// 257, the right Shift 256, the left Shift 258, BLight 259, the trackwheel
// 0xFFFF; 0 for an id that is no key.
uint16_t SkinKeyCode(int id);
