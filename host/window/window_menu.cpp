// The menus of the device window: Simulation (holster, charging, radio
// panel, battery), Display (snapshot, size), Keyboard (PC or device keys)
// and Help. Embedded, the Simulation, Display and Keyboard popups join the
// host's menu bar from its fourth item on.
#include <FL/Fl.H>
#include <FL/Fl_Menu_Bar.H>

#include <atomic>
#include <deque>
#include <string>
#include <vector>

#include "host/window/device_window.h"
#include "host/window/input_logic.h"
#include "host/window/window_api.h"
#include "host/window_host.h"
#include "host/window_queue.h"
#include "port/device_thread.h"

namespace {

// Null until SimSetRadioPanel stores a function. Atomic, because the setter may run on another
// thread than the menu code that reads it.
std::atomic<void (*)()> g_radio_panel{nullptr};

// The command id travels in the item's user data, so one callback serves every item built by Item.
// WindowSyncMenu also compares against this address to tell the window's items from the host's.
void OnMenu(Fl_Widget*, void* id) { WindowMenuCommand(int(reinterpret_cast<intptr_t>(id))); }

// FL_SUBMENU with no callback data means that the entries following in the same array, up to the
// matching End, are the popup's content.
Fl_Menu_Item Popup(const char* label) { return {label, 0, nullptr, nullptr, FL_SUBMENU, 0, 0, 0, 0}; }
Fl_Menu_Item Item(const char* label, int id, int flags = 0) {
    return {label, 0, OnMenu, reinterpret_cast<void*>(intptr_t(id)), flags, 0, 0, 0, 0};
}
// A null label closes the innermost open popup, or ends the whole array when none is open.
Fl_Menu_Item End() { return {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}; }

// The whole menu: File, Simulation, Display, Keyboard, Help.
std::vector<Fl_Menu_Item> MenuItems() {
    const WindowModel& m = kWindowModel;
    std::vector<Fl_Menu_Item> items = {
        Popup("&File"), Item("&Quit", kCmdQuit), End(),
        Popup("&Simulation"),
        Item(m.in_holster_label, m.cmd_in_holster, FL_MENU_RADIO),
        Item(m.out_of_holster_label, m.cmd_out_of_holster, FL_MENU_RADIO | FL_MENU_DIVIDER),
    };
    // In FLTK a radio group ends at a divider or at the first entry that is not a radio item, so
    // this toggle stays outside the holster pair.
    if (m.has_charging_item) items.push_back(Item("&Charging", m.cmd_charging, FL_MENU_TOGGLE | FL_MENU_DIVIDER));
    // The radio panel item starts inactive; WindowSyncMenu enables it once a panel function is
    // set. Of the two End entries at the bottom, the first closes Help and the second terminates
    // the array, which TopLevel and copy() need to find its end.
    const Fl_Menu_Item rest[] = {
        Item("Show &Radio Simulation Control Panel", kCmdShowRadioPanel, FL_MENU_INACTIVE | FL_MENU_DIVIDER),
        Item("&Good Battery", kCmdGoodBattery, FL_MENU_RADIO),
        Item("&Low Battery", kCmdLowBattery, FL_MENU_RADIO),
        Item("&Dead Battery", kCmdDeadBattery, FL_MENU_RADIO),
        End(),
        Popup("&Display"),
        Item("&Snapshot LCD (F11)", kCmdSnapshot, FL_MENU_DIVIDER),
        Item("Actual Size", kCmdActualSize, FL_MENU_RADIO),
        Item("Large Display", kCmdLargeDisplay, FL_MENU_RADIO),
        End(),
        Popup("&Keyboard"),
        Item("&PC", kCmdPcKeyboard, FL_MENU_RADIO),
        Item("&Handheld", kCmdHandheldKeyboard, FL_MENU_RADIO),
        End(),
        Popup("&Help"),
        Item("&ORO Simulator Help", m.cmd_help),
        End(),
        End(),
    };
    items.insert(items.end(), std::begin(rest), std::end(rest));
    return items;
}

// The top-level entries of a menu array, each with its popup.
std::vector<std::vector<Fl_Menu_Item>> TopLevel(const Fl_Menu_Item* menu) {
    std::vector<std::vector<Fl_Menu_Item>> entries;
    for (const Fl_Menu_Item* p = menu; p && p->label();) {
        // next() steps over a popup's content and its terminator, so the range from p to next
        // holds a popup whole. The copies still share the label pointers of the source array.
        const Fl_Menu_Item* next = p->next();
        entries.emplace_back(p, next);
        p = next;
    }
    return entries;
}

// set() marks this item alone and does not clear its radio neighbours, so the caller has to set or
// clear each item of a group.
void SetValue(Fl_Menu_Item& item, bool on) {
    if (on) item.set();
    else item.clear();
}

// Called after the holster state has changed, so that the event does not run ahead of it.
void PostHolsterEvent() {
    DeviceEvent e = HolsterDeviceEvent();
    SimPostDeviceEvent(4, &e);
}

}  // namespace

Fl_Menu_Bar* WindowCreateMenu(int width) {
    auto* bar = new Fl_Menu_Bar(0, 0, width, kMenuBarHeight);
    std::vector<Fl_Menu_Item> items = MenuItems();
    // copy() duplicates the item array but not the label text, so the local vector may go while
    // the labels must outlive the bar. Unlike WindowMergeMenus, this leaves g_win.menu to the
    // caller.
    bar->copy(items.data());
    return bar;
}

void WindowMergeMenus(Fl_Menu_Bar* host_bar) {
    std::vector<Fl_Menu_Item> own = MenuItems();
    std::vector<std::vector<Fl_Menu_Item>> ours = TopLevel(own.data());
    std::vector<std::vector<Fl_Menu_Item>> theirs = TopLevel(host_bar->menu());
    // The menu bar frees the labels it made when it takes the new array:
    // the host's labels are kept here for the life of the process.
    static std::deque<std::string> labels;
    // A deque does not move its elements when it grows at the end, so the c_str() pointers stay
    // valid; a vector could move short strings. Terminators have no text and must stay null.
    for (auto& entry : theirs)
        for (Fl_Menu_Item& item : entry)
            if (item.text) item.text = labels.emplace_back(item.text).c_str();
    // Simulation, Display and Keyboard: every popup of ours but the first
    // and the last, put in from the host's fourth entry on.
    size_t at = std::min<size_t>(3, theirs.size());
    // A host with File, Edit, View and Help ends up with File, Edit, View, Simulation, Display,
    // Keyboard, Help. A host with fewer than three entries gets the popups at its end.
    theirs.insert(theirs.begin() + long(at), ours.begin() + 1, ours.end() - 1);
    std::vector<Fl_Menu_Item> merged;
    for (const auto& entry : theirs) merged.insert(merged.end(), entry.begin(), entry.end());
    // TopLevel stops at the host array's terminator without copying it, so the merged array needs
    // a new one.
    merged.push_back(End());
    host_bar->copy(merged.data());
    g_win.menu = host_bar;
}

// Recomputes the marks from g_win and the simulation, overriding whatever FLTK changed on the
// click itself. Does nothing until a menu bar is known.
void WindowSyncMenu() {
    if (!g_win.menu) return;
    const WindowModel& m = kWindowModel;
    // Writing through the const pointer relies on the bar owning its array, which copy() ensures.
    auto* items = const_cast<Fl_Menu_Item*>(g_win.menu->menu());
    // size() counts the entries inside popups and their terminators too, so a flat index reaches
    // every item.
    for (int i = 0; items && i < g_win.menu->size(); ++i) {
        Fl_Menu_Item& item = items[i];
        // Terminators have no label, and the user data of a host item need not be a command id.
        if (!item.label() || item.callback() != OnMenu) continue;
        const int id = int(reinterpret_cast<intptr_t>(item.user_data()));
        if (id == m.cmd_in_holster) SetValue(item, g_win.in_holster);
        else if (id == m.cmd_out_of_holster) SetValue(item, !g_win.in_holster);
        else if (m.cmd_charging && id == m.cmd_charging) SetValue(item, SimChargingOn());
        else if (id == kCmdGoodBattery || id == kCmdLowBattery || id == kCmdDeadBattery)
            SetValue(item, id == g_win.battery_command);
        else if (id == kCmdActualSize) SetValue(item, g_win.actual_size);
        else if (id == kCmdLargeDisplay) SetValue(item, !g_win.actual_size);
        else if (id == kCmdPcKeyboard) SetValue(item, g_win.pc_keyboard);
        else if (id == kCmdHandheldKeyboard) SetValue(item, !g_win.pc_keyboard);
        else if (id == kCmdShowRadioPanel) {
            if (g_radio_panel.load()) item.activate();
            else item.deactivate();
        }
    }
    g_win.menu->redraw();
}

// Changes the state first and leaves the marks to WindowSyncMenu at the end. An id that matches no
// branch only causes that sync.
void WindowMenuCommand(int id) {
    const WindowModel& m = kWindowModel;
    if (id == kCmdQuit) {
        WindowQueuePostQuit(0);
    } else if (id == kCmdSnapshot) {
        SimRequestSnapshot();
    } else if (id == kCmdPcKeyboard || id == kCmdHandheldKeyboard) {
        g_win.pc_keyboard = id == kCmdPcKeyboard;
    } else if (id == m.cmd_in_holster) {
        // Choosing the current position again posts no event and leaves charging as it is.
        if (!g_win.in_holster) {
            g_win.in_holster = true;
            SimSetHolster(true);
            SimSetCharging(0);
            PostHolsterEvent();
        }
    } else if (id == m.cmd_out_of_holster) {
        if (g_win.in_holster) {
            g_win.in_holster = false;
            SimSetHolster(false);
            PostHolsterEvent();
        }
        // Outside the guard: this command ends charging even when the device was already out of
        // the holster.
        SimSetCharging(0);
    } else if (m.cmd_charging && id == m.cmd_charging) {
        // Toggles from the simulation's state, not from the item's mark, which FLTK may already
        // have flipped.
        SimSetCharging(!SimChargingOn());
    } else if (id == kCmdShowRadioPanel) {
        // One load serves both the null test and the call, so a concurrent SimSetRadioPanel cannot
        // put a null between them.
        if (auto show = g_radio_panel.load()) show();
    } else if (id == kCmdGoodBattery || id == kCmdLowBattery || id == kCmdDeadBattery) {
        g_win.battery_command = id;
        SimSetBatteryLevel(id == kCmdGoodBattery ? 100 : id == kCmdLowBattery ? m.low_battery_level : -1);
    } else if (id == kCmdActualSize || id == kCmdLargeDisplay) {
        g_win.actual_size = id == kCmdActualSize;
        // Runs after actual_size is set, so the layout can use the new choice.
        WindowLayout();
    } else if (id == m.cmd_help) {
        WindowShowHelp();
    }
    // Every mark follows the state, including the Charging mark that the
    // holster commands clear.
    WindowSyncMenu();
}

void WindowSetTitle() {
    if (g_win.parent) g_win.parent->SetTitle(kWindowTitle);
    else g_win.window->label(kWindowTitle);
}

// Storing comes before posting, so the sync that the message leads to finds the new function.
// Passing null disables the item again.
void SimSetRadioPanel(void (*show)()) {
    g_radio_panel.store(show);
    // The item is enabled when the window next syncs its menu.
    WindowQueuePost(kWindowMsgMenuState, 0, 0);
}
