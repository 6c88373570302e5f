// Test stand-in for the Facet32 user-interface library, which comes with the
// device software and not with this system: just what a program made by
// scaffold uses. It reports on the debugger output what it is asked to do.
#pragma once

#include "oro.h"

class Screen;

// The user-interface engine of one task.
class UiEngine {
public:
    // Binds the engine to the calling task.
    void Start();
    // Shows the screen and hands it the task's messages until it closes.
    void Run(Screen& screen);
};

class Screen {
public:
    explicit Screen(UiEngine& engine) : engine_(&engine) {}
    virtual ~Screen() = default;

    void SetTitle(const char* title) { title_ = title; }
    // entries[0] is the separator; the entries after it are the menu.
    void SetMenu(const char* const* entries, int count) {
        menu_ = entries;
        menu_count_ = count;
    }
    const char* Title() const { return title_; }
    bool IsOpen() const { return open_; }
    void Close();
    void Redraw();

    // Hands one message to the handlers below.
    void Dispatch(const AppMessage& message);
    void Open() { open_ = true; }

protected:
    // Each handler returns true when it has dealt with the message.
    virtual void MenuSelected(int entry);
    virtual bool KeyHandler(int key, int modifiers);
    virtual bool KeypadMessage(const AppMessage& message);
    virtual bool TimerMessage(const AppMessage& message);
    virtual bool SystemMessage(const AppMessage& message);
    virtual bool UserMessage(const AppMessage& message);

private:
    UiEngine* engine_;
    const char* title_ = "";
    const char* const* menu_ = nullptr;
    int menu_count_ = 0;
    bool open_ = false;
};
