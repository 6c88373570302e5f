// What the device window of one model needs to know: its skin, its LCD,
// its menu ids and texts, and the few rules in which the models differ.
#pragma once

#include "host/window/skin_layout.h"

// Menu command ids (the pager builds move the holster items and Help).
enum MenuCommandId : int {
    kCmdQuit = 61453,
    kCmdSnapshot = 61457,
    kCmdPcKeyboard = 61459,
    kCmdHandheldKeyboard = 61460,
    kCmdShowRadioPanel = 61472,
    kCmdGoodBattery = 61473,
    kCmdLowBattery = 61474,
    kCmdDeadBattery = 61475,
    kCmdActualSize = 61476,
    kCmdLargeDisplay = 61477,
};

struct WindowModel {
    const SkinLayout* skin;
    bool has_led;
    bool has_charging_item;
    int cmd_in_holster;
    int cmd_out_of_holster;
    int cmd_charging;  // 0 when the model has no Charging item
    int cmd_help;
    const char* in_holster_label;
    const char* out_of_holster_label;
    int low_battery_level;  // the level the Low Battery command sets
    // The ALT characters printed on the letter keys A to Z.
    const char* alt_labels;
};

extern const WindowModel kWindowModel;
// The window title of this build's network.
extern const char* const kWindowTitle;
