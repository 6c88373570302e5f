// The window side of a run: the device window, or with /HI the headless
// loop. StartSimulation drives it.
#pragma once

struct WindowHost {
    // Opens the display and shows every box from now on as a real one, so
    // that the start's boxes appear before the window does; false when no
    // display can be opened (the boxes then stay where they were).
    bool (*prepare)();
    // Creates the window (or nothing, headless); false when it cannot be made.
    bool (*create)(void* instance, bool hidden);
    void (*focus)();
    // Runs the message loop until quit; returns the quit value.
    int (*run)();
};

// The headless window side: window messages are handled without a window.
extern const WindowHost kHeadlessWindow;
// The device window of this build, or null when the build has none (a
// weak default; the window code defines the real one).
const WindowHost* SimDeviceWindowHost();

// Handles one window message the same way in every window side: notices,
// reset. Returns true when it was handled here.
bool SimHandleCommonWindowMessage(unsigned message, unsigned long wparam, long lparam);

// The snapshot request flag, set by the Display menu.
void SimRequestSnapshot();
bool SimSnapshotRequested();
// Takes the snapshot and clears the flag (nothing until the LCD exists).
void SimTakeRequestedSnapshot();
