// The display on the test thread: a fresh device heap and display state for
// every test, a frame reader, and (on request) a kernel level 4 that runs
// the refresh on event 0x5000 as the alert task does.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/display/display.h"
#include "os/kernel/tasks.h"

struct DisplayFixture : ::testing::Test {
    static int repaints;          // repaint messages posted to the window
    static int refresh_events;    // 0x5000 events level 4 has taken

    void SetUp() override;
    void TearDown() override;
    // Starts level 4 with a loop that counts and serves refresh events.
    void StartRefreshLevel();
    // Runs as task t (the drawing calls act on the calling task).
    static void AsTask(int t) { g_current_task = t; }

    std::vector<void*> stacks;
};

// Pixel (x, y) of a column-major frame of the screen size.
bool Pixel(const uint8_t* frame, int x, int y);
// Pixels set in the rectangle [x0, x1) x [y0, y1) of a frame.
int InkIn(const uint8_t* frame, int x0, int y0, int x1, int y1);
inline int Ink(const uint8_t* frame) { return InkIn(frame, 0, 0, kLcdWidth, kLcdHeight); }
// The frame of the calling task's current context.
uint8_t* TaskFrame();
// Rows of a frame as '#' and '.' text, for failure messages.
std::string Picture(const uint8_t* frame, int x0, int y0, int x1, int y1);
