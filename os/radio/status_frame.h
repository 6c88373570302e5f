// The frame of the hidden radio status screens, shared by the DataTAC and
// the Mobitex screens: the layout (font 0, text row r at y = r * 8 + 10, a
// title with a line under it, right-aligned items ending at
// width - 1 - offset), the list screen and its step, the confirmation,
// the typed-word register and the percentage in hundredths. They run in
// the calling task (task 0) and draw in its display context.
#pragma once
#include <cstdint>

#include "oro_types.h"

// Step flags.
enum RadioStepFlags : uint32_t {
    kStepKeysWait = 1,     // an ordinary key does not end the step
    kStepClickWait = 2,    // a click does not end the step
    kStepKeepWaiting = 4,  // what would return 0 keeps waiting instead
    kStepNoHighlight = 8,
};

// Step results.
enum RadioStepResult : int {
    kStepLeft = -1,      // Backspace or Escape
    kStepConsumed = -2,  // the system took the message (power off and the like)
    kStepNothing = 0,    // time-out, or a message the screen does not use
    kStepClick = 1,
    kStepKey = 2,
    kStepScrolled = 3,  // the window moved: redraw
};

constexpr int kRadioTimerId = 123;
constexpr int32_t kRadioRefreshTicks = 200;

// What a screen asks of the rest of the OS (filled in by the network's
// screens): the typed-word handler and the system's handler of the
// messages a screen does not use (1 when it consumed one).
struct RadioScreenHost {
    void (*typed)(uint32_t character);
    int (*system_message)(AppMessage* message);
};
void RadioScreenSetHost(const RadioScreenHost* host);

int RadioScreenWidth();
// Rows a list shows at once: 18 on the handheld, 7 on the pager.
int RadioScreenListRows();
int RadioScreenRowY(int row);

void RadioScreenClear();
void RadioScreenTitle(const char* title);
void RadioScreenText(int row, int x, const char* text);
// Ends at width - 1 - offset.
void RadioScreenRight(int row, int offset, const char* text);
void RadioScreenTextf(int row, int x, const char* format, ...) __attribute__((format(printf, 3, 4)));
void RadioScreenRightf(int row, int offset, const char* format, ...) __attribute__((format(printf, 3, 4)));
void RadioScreenInvertRow(int row);
void RadioScreenRefresh();

// One step of a list screen (see RadioStepFlags, RadioStepResult).
int RadioListScreenStep(uint32_t flags, int count, int* selection, int* top);
// Paints row `row` of the list on screen row `screen_row`.
using RadioRowPainter = void (*)(int row, int screen_row, void* context);
// Clears, draws the title and the rows from top, runs one step with flags 0
// and repeats while the window scrolled; the step's result.
int RadioListScreen(const char* title, RadioRowPainter painter, void* context, int count, int* selection, int* top);
// "Are you sure?" with "Yes" and "No" ("No" selected): true for a click on Yes.
bool RadioConfirm();

// part / whole in hundredths of a percent.
int32_t RadioPercentHundredths(int32_t part, int32_t whole);

// The typed-word register: the last four characters, the newest lowest.
uint32_t RadioTypedPush(uint32_t* reg, uint32_t character);
constexpr uint32_t RadioWord(const char* text, int n) {
    uint32_t w = 0;
    for (int i = 0; i < n; ++i) w = w << 8 | uint8_t(text[i]);
    return w;
}
// Whether the last n characters typed are text.
bool RadioTypedEnds(uint32_t reg, const char* text);

// The time of day of a tick count since midnight as "%02d:%02d:%02d".
void RadioTimeOfDay(uint32_t ticks, char* out, int size);
