/*
 * Selects the pager skin, holster menu texts and ALT characters.
 */
#include "host/window/window_model.h"

const WindowModel kWindowModel = {
    &kPagerSkin, false, false, 61470, 61471, 0, 61479, "In &holster", "&Out of holster", 0,
    "*!;+3-=:8'\"@.,9014/57?2$6_",
};
