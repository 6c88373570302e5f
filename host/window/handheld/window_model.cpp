/*
 * Supplies the handheld's skin, menu texts and fixed numbers as constant data.
 */
#include "host/window/window_model.h"

const WindowModel kWindowModel = {
    &kHandheldSkin, true, true, 61469, 61470, 61471, 61489, "In &Holster", "&Out of Holster", 2,
    "*!)+3-=:8'\"@.,9014/57?2(6$",
};
