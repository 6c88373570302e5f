// $$Root$$.cpp: the main source of the $$Root$$ application.
$$IF(PAGER_DATATAC)
// It is configured for the DataTAC network.
$$ELIF(PAGER_ORO)
// It is configured for the Mobitex network.
$$ENDIF

#include "oro.h"      // the device API
#include "Facet32.h"  // the user-interface library
#include "Carrow.h"   // the Carrow home screen
#include "Bitmap.h"   // AppBitmap, made from bitmap.bmp by the build

// The module's version name; it also names the application's task.
static const char VersionName[] = "$$Root$$";

// The task's stack size in bytes.
#ifdef _DEBUG
static const OroTaskInfo TaskInfo = {$$STACK_SIZE$$};
#else
static const OroTaskInfo TaskInfo = {2000};
#endif

// The application's user-interface engine.
static UiEngine Ui;

// The menu: a separator and the one entry.
static const char* const MenuEntries[] = {"__", "Close"};
enum { MenuClose = 1 };

// The application's screen.
class AppScreen : public Screen {
public:
    AppScreen() : Screen(Ui) {
        SetTitle("$$Root$$ Application");
        SetMenu(MenuEntries, 2);
    }

protected:
    void MenuSelected(int entry) override {
        if (entry == MenuClose) CloseSelected();
        else Screen::MenuSelected(entry);
    }
    bool KeyHandler(int key, int modifiers) override { return Screen::KeyHandler(key, modifiers); }
    bool KeypadMessage(const AppMessage& message) override { return Screen::KeypadMessage(message); }
    bool TimerMessage(const AppMessage& message) override { return Screen::TimerMessage(message); }
    bool SystemMessage(const AppMessage& message) override { return Screen::SystemMessage(message); }
    bool UserMessage(const AppMessage& message) override { return Screen::UserMessage(message); }

private:
    // Close brings the home screen to the front.
    void CloseSelected() {
        CarrowShowCarrow();
$$IF(LAUNCH_THREAD)
        Close();  // the screen closes and the thread ends
$$ELSE
        Redraw();  // the application stays, ready for its next turn
$$ENDIF
    }
};

$$IF(LAUNCH_THREAD)
// The application's thread: the home screen starts it when the application
// is chosen, and it ends when its screen closes.
static void PagerFunc() {
$$ELSE
// The application's task, for as long as the device runs.
static void PagerMain() {
$$ENDIF
    static const PidRecord pid = {VersionName, 1, nullptr};  // may come to the foreground, no icon
    OroSetPID(&pid);
    OroTaskYield();
    Ui.Start();
$$IF(LAUNCH_APP)
    CarrowRegisterApplication(VersionName, &AppBitmap, 0, 3);
$$ENDIF
    AppScreen screen;
    Ui.Run(screen);
}
$$IF(LAUNCH_THREAD)

// The task only hands the thread, its picture and its stack size to the
// home screen.
static void PagerMain() {
    CarrowRegisterFunction(PagerFunc, &AppBitmap, TaskInfo.stack_size, 0, 3);
}
$$ENDIF

ORO_DEFINE_HEADER(PagerMain, VersionName, &TaskInfo);
