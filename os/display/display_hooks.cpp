// The hooks the display provides.
#include "os/display/display.h"
#include "os/kernel/hooks.h"
#include "port/device_thread.h"

// Fills the display's entries of the caller's hook table with function pointers and draws nothing
// itself; LcdPostRepaint alone gets a target of another name, SimRequestRepaint.
void DisplayRegisterHooks(OsHooks& h) {
    h.LcdInit = LcdInit;
    h.LcdRefreshScreen = LcdRefreshScreen;
    h.SysShowInitializing = SysShowInitializing;
    h.LcdDisplayChangedCheck = LcdDisplayChangedCheck;
    h.LcdSelectTaskContext = LcdSelectTaskContext;
    h.LcdReleaseTask = LcdReleaseTask;
    h.OsLcdHourglassShow = OsLcdHourglassShow;
    h.OsLcdHourglassHide = OsLcdHourglassHide;
    h.LcdPostRepaint = SimRequestRepaint;
}
