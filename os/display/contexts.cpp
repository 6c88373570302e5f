// Display contexts: the 64 slots and their handles, each task's current
// context, the visible context and the overlay.
#include <cstring>

#include "hw/lcd.h"
#include "os/display/display.h"
#include "os/display/trace_ids.h"
#include "os/kernel/heap.h"
#include "os/kernel/tasks.h"
#include "port/trace.h"

namespace {
// Keeps a fixed table of drawing contexts: slots 0 and 1 hold two static ones, the rest heap
// blocks owned by tasks. A handle's low six bits pick the slot and lookups compare the whole
// handle, so an old handle stops matching once its slot is empty or holds a context with another
// number. Each task has a current context to draw in, and one context is the visible one;
// switching that also marks a refresh pending. LcdInit has to run first, since it fills the static
// slots and resets the shared g_display state.
static constexpr uint32_t kTraceModule = TRACE_MODULE_LCD_CONTEXTS;

int CallingTask() {
    int t = g_current_task;
    // A number outside the table counts as task 0, so callers can index current without a check.
    return t >= 0 && t < kDisplayTaskSlots ? t : 0;
}

// The next free handle: at most 64 tries, never slot 0 or 1.
int NextHandle() {
    // 64 consecutive counter values visit each slot once, also across the 14-bit wrap. After 63
    // come 64 and 65, skipped as slots 0 and 1, then 66, which is returned if slot 2 is free.
    for (int i = 0; i < kDisplaySlots; ++i) {
        g_display.handle_counter = uint16_t((g_display.handle_counter + 1) & kHandleMask);
        int slot = g_display.handle_counter & (kDisplaySlots - 1);
        if (slot > 1 && !g_display.slot[slot]) return g_display.handle_counter;
    }
    return -1;
}

// Makes ctx the task's current context. A visible task left without any
// context (its last one destroyed) shows the next one it gets.
void AdoptAsCurrent(int task, DisplayContext* ctx) {
    g_display.current[task] = ctx;
    if (ctx && task == g_display.visible_task && !g_display.visible) {
        g_display.visible = ctx;
        LcdSetRefreshPending();
    }
}

// A new default context owned by task, in a free slot; null when no slot or
// no memory is left (result in *error).
DisplayContext* NewContext(int owner, const DisplayContext* copy_of, int* error) {
    int handle = NextHandle();
    if (handle < 0) {
        TRACE1(owner);
        *error = LCD_NO_CONTEXT;
        return nullptr;
    }
    DisplayContext* ctx = OsHeapNew<DisplayContext>();
    if (!ctx) {
        TRACE1(sizeof(DisplayContext));
        *error = LCD_NO_MEMORY;
        return nullptr;
    }
    if (copy_of) {
        *ctx = *copy_of;
        // The struct copy brought the source's frame address along; the descriptor must name this
        // context's own pixels.
        ctx->descriptor.bits = ctx->frame;
    } else {
        LcdDefaultContext(ctx);
    }
    ctx->magic = kContextMagic;
    ctx->handle = handle;
    ctx->owner = owner;
    g_display.slot[handle & (kDisplaySlots - 1)] = ctx;
    return ctx;
}

// What a task falls back to when ctx goes: its previous context when the
// task owns that, else the first other context the task owns, else none.
DisplayContext* Fallback(const DisplayContext* ctx, DisplayContext* prev, int task) {
    // A task can make another task's context current, so prev may belong to someone else and is
    // then passed over.
    if (prev && prev != ctx && prev->owner == task) return prev;
    // For task 0 this scan meets the system context in slot 0, so that task does not end up
    // without one.
    for (DisplayContext* c : g_display.slot)
        if (c && c != ctx && c->owner == task) return c;
    return nullptr;
}

// Removes the context in slot s (never 0 or 1). Every pointer to it moves
// on: previous links, the current context of every task that holds it, the
// overlay's saved context and the visible context.
void DestroySlot(int s) {
    DisplayContext* ctx = g_display.slot[s];
    DisplayContext* prev = ctx->previous;
    for (DisplayContext* c : g_display.slot)
        if (c && c->previous == ctx) c->previous = prev;
    for (int t = 0; t < kDisplayTaskSlots; ++t)
        if (g_display.current[t] == ctx) g_display.current[t] = Fallback(ctx, prev, t);
    // Without this, LcdOverlayFinish would make a freed context current again.
    if (g_display.overlay_saved == ctx)
        g_display.overlay_saved = Fallback(ctx, prev, g_display.overlay_saved_task);
    // Has to follow the loop over current, because it takes the visible task's already replaced
    // context. If that is null, prev becomes visible, and if prev is null too, nothing is visible
    // until a later call sets a context.
    if (g_display.visible == ctx) {
        DisplayContext* next = g_display.current[g_display.visible_task];
        g_display.visible = next ? next : prev;
        LcdSetRefreshPending();
    }
    memset(ctx, 0xFF, sizeof *ctx);
    ctx->magic = 0;
    OsHeapDelete(ctx);
    g_display.slot[s] = nullptr;
}
}  // namespace

DisplayState g_display;
DisplayContext g_system_context;
DisplayContext g_overlay_context;

void LcdDefaultContext(DisplayContext* ctx) {
    // Zeroing also blanks the frame, homes the cursor and clears handle, owner and previous, so
    // callers set handle and owner afterwards.
    memset(ctx, 0, sizeof *ctx);
    ctx->magic = kContextMagic;
    ctx->window_right = kLcdWidth;
    ctx->window_bottom = kLcdHeight;
    ctx->font = &kFont8High;
    ctx->font_slot[0] = &kFont8High;
    ctx->font_slot[1] = &kFont10High;
    // Every font slot gets a valid pointer, even before a font is put there.
    for (int i = 2; i < kFontSlots; ++i) ctx->font_slot[i] = &kFont8High;
    ctx->column_bytes = uint8_t(LcdFontColumnBytes(&kFont8High));
    ctx->descriptor = {1, uint16_t(kLcdWidth), uint16_t(kLcdHeight), ctx->frame};
    ctx->icons = 1;
}

void LcdInit() {
    DisplayState& d = g_display;
    // The tables are emptied without freeing what they point at, so this belongs at start-up,
    // before tasks own contexts.
    for (DisplayContext*& s : d.slot) s = nullptr;
    for (DisplayContext*& c : d.current) c = nullptr;
    d.handle_counter = 0;
    d.visible_task = 0;
    d.overlay_depth = 0;
    d.overlay_saved = nullptr;
    d.overlay_saved_task = 0;
    d.status_shown = false;
    d.status_text[0] = 0;
    d.hourglass_count = 0;
    d.hourglass_skipped = false;

    LcdDefaultContext(&g_system_context);
    g_system_context.handle = kSystemHandle;
    g_system_context.owner = 0;
    d.current[0] = &g_system_context;
    d.visible = &g_system_context;

    // The overlay's frame is the screen buffer, so clearing it is a screen write and needs the
    // begin and end calls around it.
    LcdScreenBufferBeginWrite();
    LcdDefaultContext(&g_overlay_context);
    g_overlay_context.handle = kOverlayHandle;
    LcdScreenBufferEndWrite();

    d.slot[0] = &g_system_context;
    d.slot[1] = &g_overlay_context;
    // The overlay context's frame is the LCD controller's display RAM.
    HwLcdSetFrame(g_overlay_context.frame);
    HwLcdSetOff(false);
}

DisplayContext* LcdContextOfHandle(int handle) {
    // OsLcdGetDisplayContext returns -1 for no context; masked, that would pick slot 63.
    if (handle < 0) return nullptr;
    DisplayContext* ctx = g_display.slot[handle & (kDisplaySlots - 1)];
    // Handles 2 and 66 share slot 2, so only the full comparison tells a destroyed context from
    // its successor.
    if (!ctx || ctx->handle != handle || ctx->magic != kContextMagic) return nullptr;
    return ctx;
}

DisplayContext* LcdTaskContext() {
    int task = CallingTask();
    if (DisplayContext* ctx = g_display.current[task]) return ctx;
    int error = 0;
    if (DisplayContext* ctx = NewContext(task, nullptr, &error)) {
        AdoptAsCurrent(task, ctx);
        return ctx;
    }
    TRACE2(task, error);
    // Callers get a usable context even when none could be created. It is not stored as current,
    // so the next call tries again.
    return g_display.visible ? g_display.visible : &g_system_context;
}

int OsLcdCreateDisplayContext(int handle) {
    int task = CallingTask();
    int error = 0;
    // A handle that names no context is not an error here: the new context then starts with the
    // defaults instead of a copy.
    DisplayContext* ctx = NewContext(task, LcdContextOfHandle(handle), &error);
    if (!ctx) return error;
    if (!g_display.current[task]) AdoptAsCurrent(task, ctx);
    LcdMarkIfShown(ctx);
    return ctx->handle;
}

int OsLcdDestroyDisplayContext(int handle) {
    int s = handle & (kDisplaySlots - 1);
    // Slots 0 and 1 are static objects and must not reach the heap's delete.
    if (s <= 1 || !LcdContextOfHandle(handle)) {
        TRACE1(handle);
        return LCD_NO_CONTEXT;
    }
    DestroySlot(s);
    return 0;
}

int OsLcdSetDisplayContext(int handle) {
    DisplayContext* next = LcdContextOfHandle(handle);
    if (!next || handle == kSystemHandle) {
        TRACE1(handle);
        return LCD_NO_CONTEXT;
    }
    int task = CallingTask();
    DisplayContext* cur = g_display.current[task];
    if (next != cur) {
        if (next == &g_overlay_context) {
            // Must run before current[task] is overwritten below, since it saves that pointer as
            // the context to return to.
            LcdOverlayEnter();
        } else if (cur == &g_overlay_context) {
            LcdOverlayLeave();
        } else {
            // Takes next out of the chain before it goes in front of cur. With C -> B -> A and C
            // current, switching to A first clears B's link, giving A -> C -> B; otherwise the
            // links would form a loop.
            for (DisplayContext* c : g_display.slot)
                if (c && c->previous == next) c->previous = next->previous;
            next->previous = cur;
        }
        if (task == g_display.visible_task) {
            g_display.visible = next;
            LcdSetRefreshPending();
        }
        g_display.current[task] = next;
    }
    return 0;
}

int OsLcdGetDisplayContext() {
    DisplayContext* ctx = g_display.current[CallingTask()];
    // Unlike LcdTaskContext, asking for the handle does not create a context.
    return ctx ? ctx->handle : -1;
}

int OsLcdCopyDisplay(int source, int destination) {
    DisplayContext* from = LcdContextOfHandle(source);
    DisplayContext* to = LcdContextOfHandle(destination);
    if (!from || !to) {
        TRACE2(source, destination);
        return LCD_NO_CONTEXT;
    }
    if (from != to) {
        bool screen = to == &g_overlay_context;
        if (screen) LcdScreenBufferBeginWrite();
        // Only pixels are copied; cursor, window and fonts of the destination stay as they were.
        memcpy(to->frame, from->frame, sizeof to->frame);
        if (screen) LcdScreenBufferEndWrite();
    }
    LcdMarkIfShown(to);
    return 0;
}

void OsLcdIconsEnable(int on) { LcdTaskContext()->icons = on ? 1 : 0; }

void OsLcdGetConfig(LcdConfig* config) {
    if (!config) return;
    *config = {0, 31, uint16_t(kLcdWidth), uint16_t(kLcdHeight)};
}

void LcdSelectTaskContext(int task) {
    if (task < 0 || task >= kDisplayTaskSlots) {
        TRACE1(task);
        return;
    }
    DisplayContext* ctx = g_display.current[task];
    if (!ctx) {
        int error = 0;
        ctx = NewContext(task, nullptr, &error);
        if (ctx) g_display.current[task] = ctx;
        else TRACE2(task, error);
    }
    if (ctx && ctx != g_display.visible) {
        g_display.visible = ctx;
        LcdSetRefreshPending();
    }
    // From here on, context switches made by this task also change the visible context.
    g_display.visible_task = task;
}

void LcdReleaseTaskContexts(int task) {
    if (task < 0 || task >= kDisplayTaskSlots) return;
    // A task that ends while it draws in the overlay leaves the overlay
    // level it entered, so the screen shows task contexts again.
    if (g_display.current[task] == &g_overlay_context) {
        // LcdOverlayLeave may redraw the status box, so it runs as the ending task, whose current
        // context is still the overlay until it is cleared below.
        int saved = g_current_task;
        g_current_task = task;
        LcdOverlayLeave();
        g_current_task = saved;
        g_display.current[task] = nullptr;
    }
    // Starting at 2 spares the static contexts, which belong to task 0 and would otherwise match
    // when that task is released.
    for (int s = 2; s < kDisplaySlots; ++s)
        if (g_display.slot[s] && g_display.slot[s]->owner == task) DestroySlot(s);
    // The task may still hold a context owned by another task, which the loop leaves alone.
    g_display.current[task] = nullptr;
}

void LcdReleaseTask(int task) { LcdReleaseTaskContexts(task); }

void LcdOverlayEnter() {
    int task = CallingTask();
    g_display.overlay_saved = g_display.current[task];
    g_display.overlay_saved_task = task;
    g_display.current[task] = &g_overlay_context;
    // Stops at 255, so that the depth cannot wrap to 0 while the overlay is in use.
    if (g_display.overlay_depth < 0xFF) ++g_display.overlay_depth;
    LcdSetRefreshPending();
}

void LcdOverlayFinish() {
    // The refresh comes first, while the overlay is still current. The caller must be the task
    // that entered, since it receives overlay_saved; the depth is left for LcdOverlayLeave to
    // lower.
    OsLcdForceRefresh();
    g_display.current[CallingTask()] = g_display.overlay_saved;
}

void LcdOverlayLeave() {
    // Only the depth changes here, and a leave without an enter is just traced. Choosing the
    // task's next context is up to the caller.
    if (g_display.overlay_depth > 0) --g_display.overlay_depth;
    else TRACE0();
    LcdSetRefreshPending();
    if (g_display.status_shown) {
        LcdDrawMessageBox(g_display.status_text);
        OsLcdForceRefresh();
    }
}
