/*
 * Holds the control tables of the handheld and the pager and answers questions about them. The
 * tables list ids with rectangles at Large size, and the two layouts wrap them with their size and
 * row count. SkinFind looks up a row by id, SkinScaled converts its rectangle, and SkinKeyCode
 * maps ids to the codes the device receives. SkinIsKey relies on that mapping, so a new key needs
 * a case there as well as a table row.
 */
#include "host/window/skin_layout.h"

namespace {

// Letter keys are 42 x 45 on the handheld and 48 x 48 on the pager.
constexpr SkinControl K(int id, int x, int y) { return {id, {x, y, 42, 45}}; }
constexpr SkinControl P(int id, int x, int y) { return {id, {x, y, 48, 48}}; }

// Letter keys use their ASCII codes as ids, 65 for A to 90 for Z; Delete's 91 lies just past that
// range. The skin's own row covers the full 502 x 736.
constexpr SkinControl kHandheldControls[] = {
    {27, {456, 240, 46, 48}}, {32, {194, 584, 128, 35}},
    K(65, 45, 505), K(66, 260, 537), K(67, 176, 538), K(68, 131, 497), K(69, 129, 451), K(70, 174, 494),
    K(71, 217, 493), K(72, 259, 493), K(73, 346, 451), K(74, 302, 494), K(75, 345, 497), K(76, 388, 499),
    K(77, 344, 542), K(78, 302, 538), K(79, 389, 453), K(80, 432, 458), K(81, 43, 458), K(82, 172, 448),
    K(83, 88, 499), K(84, 215, 447), K(85, 303, 448), K(86, 218, 537), K(87, 86, 453), K(88, 134, 542),
    K(89, 260, 447), K(90, 92, 547), K(13, 428, 554),
    {1004, {322, 586, 61, 33}}, K(1003, 50, 554), {1008, {472, 128, 30, 72}}, K(91, 386, 547), K(8, 431, 505),
    {1006, {133, 589, 61, 30}}, {92, {385, 608, 43, 62}}, {1037, {392, 0, 48, 48}}, {1002, {96, 83, 320, 320}},
    {1005, {0, 0, 502, 736}},
};

// This skin has no Escape, Delete, backlight, left Shift or LED row, so SkinFind returns null for
// those ids.
constexpr SkinControl kPagerControls[] = {
    P(81, 34, 218), P(87, 84, 210), P(69, 134, 204), P(82, 184, 201), P(84, 234, 199), P(89, 288, 199),
    P(85, 338, 201), P(73, 388, 204), P(79, 438, 210), P(80, 488, 218), P(65, 34, 273), P(83, 84, 264),
    P(68, 134, 256), P(70, 184, 252), P(71, 234, 250), P(72, 288, 250), P(74, 338, 252), P(75, 388, 256),
    P(76, 438, 264), P(13, 490, 273), {1003, {34, 326, 48, 32}}, P(90, 84, 317), P(88, 134, 308),
    P(67, 184, 303), P(86, 234, 300), P(66, 288, 300), P(78, 338, 303), P(77, 388, 308), P(1004, 438, 317),
    {32, {232, 353, 106, 30}}, {1008, {514, 46, 40, 83}}, {8, {500, 142, 44, 59}}, {1002, {70, 46, 400, 132}},
    {1005, {0, 0, 563, 405}},
};

}  // namespace

const SkinLayout kHandheldSkin = {502, 736, kHandheldControls, int(sizeof kHandheldControls / sizeof *kHandheldControls)};
const SkinLayout kPagerSkin = {563, 405, kPagerControls, int(sizeof kPagerControls / sizeof *kPagerControls)};

const SkinControl* SkinFind(const SkinLayout& skin, int id) {
    for (int i = 0; i < skin.count; ++i)
        if (skin.controls[i].id == id) return &skin.controls[i];
    return nullptr;
}

SkinRect SkinScaled(SkinRect r, bool actual_size) {
    if (!actual_size) return r;
    // Position and size are halved separately, each rounding down: a key 45 high becomes 22.
    return {r.x / 2, r.y / 2, r.w / 2, r.h / 2};
}

// The trackwheel has a key code too, so it must be excluded by name.
bool SkinIsKey(int id) { return SkinKeyCode(id) != 0 && id != kControlTrackwheel; }

uint16_t SkinKeyCode(int id) {
    if (id >= 'A' && id <= 'Z') return uint16_t(id);
    switch (id) {
        case kControlBackspace:
        case kControlEnter:
        case kControlEscape:
        case kControlSpace:
            return uint16_t(id);
        case kControlDelete: return 127;
        case kControlAlt: return 257;
        case kControlRightShift: return 256;
        case kControlLeftShift: return 258;
        case kControlBacklight: return 259;
        case kControlTrackwheel: return 0xFFFF;
        default: return 0;
    }
}
