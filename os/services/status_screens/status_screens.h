// The device status screens: hidden diagnostic pages that task 0 shows
// for the service chord B (or "b" on the radio status screens): battery,
// build, memory, serial ports, file system and the per-task scheduling
// watchdog, with a few typed service commands. They run in task 0, which
// holds the foreground meanwhile, and redraw every 500 ticks.
#pragma once
#include <cstdint>

#include "oro_types.h"

// The text rows of the pages.
constexpr int kStatusRows[8] = {0, 10, 19, 28, 37, 46, 55, 64};
constexpr int kStatusRefreshTimer = 123;
constexpr int32_t kStatusRefreshTicks = 500;

// Runs the screens until they end.
void OsStatusScreensRun();
// The screens as a run starts (counters 0, nothing selected).
void StatusScreensReset();

// Line routines: a line at a row (x 0, wrapping), text at the cursor, a
// formatted line, and a formatted value right-aligned at a column.
void OsStatusLine(int row, const char* text);
void OsStatusText(const char* text);
void OsStatusPrintf(int row, const char* format, ...) __attribute__((format(printf, 2, 3)));
void OsStatusPrintfAt(int x, int row, uint32_t flags, const char* format, ...) __attribute__((format(printf, 4, 5)));
// Millivolts as "V.hh" parts with the sign kept apart: -305 mV is "-0.30".
struct StatusVolts {
    const char* sign;
    int32_t whole, hundredths;
};
StatusVolts OsStatusVolts(int32_t millivolts);

// The battery page of this model (battery_handheld.cpp, battery_pager.cpp).
void OsStatusBatteryPage();
// The summary's battery row (the pager shows a negative value as 0).
void OsStatusBatterySummary(int row);

// The two "Adj" counters of the build page ("tr" clears them).
void OsStatusClearAdjustCounters();
// What the loop's state is, for the tests: the selection (-1 none) and
// whether the selected page is open.
struct StatusLoopState {
    int32_t selection;
    bool page_open;
    uint32_t typed;
};
StatusLoopState OsStatusLoopState();
