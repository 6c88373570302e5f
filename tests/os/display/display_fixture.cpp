/*
 * Puts the kernel and display into a known state on the test thread and reads pixels back from
 * frames. SetUp prepares the heap, then the kernel, the hooks and finally the display, while
 * TearDown resets the current task and the resource fonts. The static counters are how the repaint
 * hook and the level 4 loop report to a test.
 */
#include "display_fixture.h"

#include <sys/mman.h>

#include "os/kernel/app_start.h"
#include "os/kernel/boot.h"
#include "os/kernel/heap_init.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "port/context.h"

int DisplayFixture::repaints = 0;
int DisplayFixture::refresh_events = 0;

namespace {
void* g_heap = nullptr;

// Runs as the body of level 4 and never returns; between events it waits in the receive call.
void RefreshLevel() {
    for (;;) {
        KernelMessage m;
        OsReceiveKernelMessage(&m);
        if (m.code == 0x5000 || m.code == 0x5003) {
            ++DisplayFixture::refresh_events;
            LcdRefreshScreen();
        }
    }
}
}  // namespace

void DisplayFixture::SetUp() {
    OsThreadStackBounds();
    // The mapping is made once and reused by later tests; OsHeapInit starts the heap afresh in it.
    if (!g_heap)
        g_heap = mmap(nullptr, kHeapBaseBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    ASSERT_NE(g_heap, MAP_FAILED);
    OsHeapInit(g_heap, kHeapBaseBytes);
    OsKernelInit();
    OsKernelTimerInit();
    g_interrupt_word = kInterruptsEnabled;
    g_resource_fonts = {0, nullptr};
    repaints = 0;
    refresh_events = 0;
    OsHooksInstall();
    // Replaces the hook after the install, so the count is not overwritten by it.
    g_hooks.LcdPostRepaint = [] { ++repaints; };
    g_current_task = 0;
    LcdInit();
    LcdClearRefreshPending();
}

void DisplayFixture::TearDown() {
    g_current_task = 0;
    g_resource_fonts = {0, nullptr};
    // Levels are abandoned where they wait; their stacks stay mapped.
}

void DisplayFixture::StartRefreshLevel() {
    void* stack = mmap(nullptr, kLevelStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(stack, MAP_FAILED);
    stacks.push_back(stack);
    OsSetLevelStack(4, {stack, kLevelStackBytes});
    // The stack grows downwards, so the level starts at the upper end.
    OsStartKernelLevel(4, RefreshLevel, uintptr_t(stack) + kLevelStackBytes);
}

// No bounds check: the caller keeps x and y on the screen. With 20 bytes per column, pixel (12,
// 22) is bit 6 of byte 242.
bool Pixel(const uint8_t* frame, int x, int y) { return (frame[x * kLcdBytesPerColumn + y / 8] >> (y & 7)) & 1; }

int InkIn(const uint8_t* frame, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int x = x0; x < x1; ++x)
        for (int y = y0; y < y1; ++y) n += Pixel(frame, x, y);
    return n;
}

uint8_t* TaskFrame() { return LcdTaskContext()->frame; }

std::string Picture(const uint8_t* frame, int x0, int y0, int x1, int y1) {
    std::string s = "\n";
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) s += Pixel(frame, x, y) ? '#' : '.';
        s += '\n';
    }
    return s;
}
