// The host program's side of an embedded device window, as the FLTK device
// window needs it. A host that embeds the device window passes an object
// of this interface to StartSimulation as its parent window: the device
// window becomes a child window in the host's group, merges its Simulation,
// Display and Keyboard menus into the host's menu bar from position 3,
// sets the host's title and hands system keys (Alt combinations, F10) on.
#pragma once

#include "host/host_parent.h"

class Fl_Group;
class Fl_Menu_Bar;

class __attribute__((visibility("default"))) HostParentWindow : public HostParent {
public:
    // Where the device window is placed, at the group's top-left corner.
    virtual Fl_Group* DeviceWindowGroup() = 0;
    // The host's menu bar, or nullptr when it has none.
    virtual Fl_Menu_Bar* MenuBar() = 0;
    // The device window was laid out at this size (Actual or Large): the
    // host sizes and places itself around it.
    virtual void FitDeviceWindow(int width, int height) = 0;
    // A system key reached the device window (fl_event FL_KEYDOWN, FL_KEYUP
    // or FL_SHORTCUT, the FLTK key and the modifier state).
    virtual void SystemKey(int fl_event, int key, int state) = 0;
};
