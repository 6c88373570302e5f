// Display contexts, the visible context, the overlay, task end and the
// screen refresh.
#include <cstring>
#include <cstddef>
#include <iterator>
#include <set>

#include "display_fixture.h"

using Contexts = DisplayFixture;

namespace {
// Null counts as live, because an unset link is legal. The address is compared with the slot table
// first, so the magic is read only through a pointer that a slot still holds. A pointer to a
// destroyed context fails without being dereferenced.
bool Live(const DisplayContext* ctx) {
    if (!ctx) return true;
    for (DisplayContext* c : g_display.slot)
        if (c == ctx) return ctx->magic == kContextMagic;
    return false;
}

// Every pointer the display keeps points at a context in a slot.
void ExpectNoDanglingPointers() {
    // Walks the places that can outlive a context: the current context of the tasks, the previous
    // link of each occupied slot, the visible context and the context saved by the overlay. Tests
    // call it after a destroy or a task end.
    for (DisplayContext* c : g_display.current) EXPECT_TRUE(Live(c));
    for (DisplayContext* c : g_display.slot) {
        if (c) {
            EXPECT_TRUE(Live(c->previous));
        }
    }
    EXPECT_TRUE(Live(g_display.visible));
    EXPECT_TRUE(Live(g_display.overlay_saved));
}
}  // namespace

TEST_F(Contexts, HandlesAvoidTheFixedSlotsAndRunOutAt62) {
    std::set<int> slots;
    // Two slots are taken by the fixed contexts, so the loop fills what remains and the next
    // create has to fail.
    for (int i = 0; i < kDisplaySlots - 2; ++i) {
        int h = LcdCreateDisplayContext(-1);
        ASSERT_GE(h, 2) << i;
        EXPECT_LE(h, kHandleMask);
        // The low six bits of a handle are its slot number; for example, handle 66 would name slot
        // 2. The set shows that two live contexts do not share a slot.
        int slot = h & 63;
        EXPECT_GE(slot, 2);
        EXPECT_TRUE(slots.insert(slot).second);
    }
    // A full table is reported by the return value, so a caller has to test for LCD_NO_CONTEXT
    // before using the handle.
    EXPECT_EQ(LcdCreateDisplayContext(-1), LCD_NO_CONTEXT);
}

TEST_F(Contexts, StaleHandleOfAReusedSlotIsRefused) {
    int old = LcdCreateDisplayContext(-1);
    ASSERT_EQ(LcdDestroyDisplayContext(old), 0);
    int reused = -1;
    // Creates until the freed slot is handed out again. Contexts that land in another slot are
    // destroyed at once, which keeps the table from filling up, and 200 attempts bound the search.
    for (int i = 0; i < 200 && reused < 0; ++i) {
        int h = LcdCreateDisplayContext(-1);
        if ((h & 63) == (old & 63)) reused = h;
        else LcdDestroyDisplayContext(h);
    }
    ASSERT_GE(reused, 0);
    // The two handles agree in their slot bits, so they must differ in the bits above. That
    // difference is what lets the calls below tell the dead context from the live one in the same
    // slot.
    EXPECT_NE(reused, old);
    EXPECT_EQ(LcdSetDisplayContext(old), LCD_NO_CONTEXT);
    EXPECT_EQ(LcdDestroyDisplayContext(old), LCD_NO_CONTEXT);
    EXPECT_EQ(LcdCopyDisplay(old, reused), LCD_NO_CONTEXT);
    // The refused calls on the old handle must leave the new owner of the slot usable.
    EXPECT_EQ(LcdSetDisplayContext(reused), 0);
}

TEST_F(Contexts, RefusedHandles) {
    // 0x4000 & 63 is 0, so a lookup by slot bits alone would land on the system context. 63 and 2
    // are in slot range, but this test has not created a context yet.
    const int bad[] = {-5, -1, 0x4000, 63, 2};
    for (int h : bad) {
        EXPECT_EQ(LcdDestroyDisplayContext(h), LCD_NO_CONTEXT) << h;
        EXPECT_EQ(LcdSetDisplayContext(h), LCD_NO_CONTEXT) << h;
    }
    // The fixed contexts cannot be destroyed. The system context cannot be selected by handle
    // either, unlike the overlay, which other tests enter through LcdSetDisplayContext.
    EXPECT_EQ(LcdDestroyDisplayContext(kSystemHandle), LCD_NO_CONTEXT);
    EXPECT_EQ(LcdDestroyDisplayContext(kOverlayHandle), LCD_NO_CONTEXT);
    EXPECT_EQ(LcdSetDisplayContext(kSystemHandle), LCD_NO_CONTEXT);
    // A context whose magic is gone is refused like a stale one.
    int h = LcdCreateDisplayContext(-1);
    // Clearing the magic makes the context unreachable by handle, so it stays in its slot until
    // the end of the test. The next SetUp starts again with a fresh heap and display.
    LcdContextOfHandle(h)->magic = 0;
    EXPECT_EQ(LcdSetDisplayContext(h), LCD_NO_CONTEXT);
    EXPECT_EQ(LcdDestroyDisplayContext(h), LCD_NO_CONTEXT);
    // Handles 0 and 1 are allowed for copies.
    EXPECT_EQ(LcdCopyDisplay(kSystemHandle, kOverlayHandle), 0);
}

TEST_F(Contexts, CreateCopiesAValidContextWithItsOwnFrame) {
    AsTask(3);
    // A task starts without a context, and asking for the handle does not make one.
    EXPECT_EQ(LcdGetDisplayContext(), -1);
    // The first call that needs a context gives the task one, which is why a handle of 2 or more
    // is found afterwards.
    LcdSetTextWindow(10, 20, 50, 30);
    LcdSetPixel(12, 22, 1);
    int first = LcdGetDisplayContext();
    ASSERT_GE(first, 2);
    int copy = LcdCreateDisplayContext(first);
    DisplayContext* a = LcdContextOfHandle(first);
    DisplayContext* b = LcdContextOfHandle(copy);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->owner, 3);
    EXPECT_EQ(b->window_left, 10);
    EXPECT_EQ(b->window_bottom, 50);
    EXPECT_EQ(b->font, a->font);
    // The descriptor must point at the copy's own frame. If it were copied as it stands, it would
    // still hold the address of the first context's frame, and drawing through the copy would
    // change the original.
    EXPECT_EQ(b->descriptor.bits, b->frame);
    EXPECT_TRUE(Pixel(b->frame, 12, 22));
    EXPECT_EQ(LcdGetDisplayContext(), first);  // the task already had one

    // A handle that names no context selects the defaults instead of failing: a window as wide as
    // the screen, the 8 high font, icons on and a blank frame.
    int fresh = LcdCreateDisplayContext(-7);
    DisplayContext* c = LcdContextOfHandle(fresh);
    EXPECT_EQ(c->window_right, kLcdWidth);
    EXPECT_EQ(c->font, &kFont8High);
    EXPECT_EQ(c->icons, 1);
    EXPECT_EQ(Ink(c->frame), 0);
}

TEST_F(Contexts, DestroyingTheCurrentContextFallsBackToThePreviousOne) {
    AsTask(4);
    int a = LcdCreateDisplayContext(-1);
    int b = LcdCreateDisplayContext(-1);
    int c = LcdCreateDisplayContext(-1);
    // The first context a task creates becomes its current one. Creating b and c leaves that
    // unchanged, so they have to be selected explicitly to build the chain a <- b <- c.
    ASSERT_EQ(LcdGetDisplayContext(), a);
    ASSERT_EQ(LcdSetDisplayContext(b), 0);
    ASSERT_EQ(LcdSetDisplayContext(c), 0);
    EXPECT_EQ(LcdContextOfHandle(c)->previous, LcdContextOfHandle(b));
    // Destroying from the end of the chain steps back along the previous links: c gives way to b,
    // then b to a.
    EXPECT_EQ(LcdDestroyDisplayContext(c), 0);
    EXPECT_EQ(LcdGetDisplayContext(), b);
    EXPECT_EQ(LcdDestroyDisplayContext(b), 0);
    EXPECT_EQ(LcdGetDisplayContext(), a);
    EXPECT_EQ(LcdDestroyDisplayContext(a), 0);
    // With the last context gone the task is back in its starting state, where the handle is -1.
    EXPECT_EQ(LcdGetDisplayContext(), -1);
    ExpectNoDanglingPointers();
}

TEST_F(Contexts, DestroyingTheVisibleContextChangesWhatTheRefreshShows) {
    AsTask(5);
    // Brings task 5 to the foreground and gives it a context, so the handle read next is already
    // the visible one.
    LcdSelectTaskContext(5);
    int a = LcdGetDisplayContext();
    LcdSetPixel(1, 1, 1);
    int b = LcdCreateDisplayContext(-1);
    ASSERT_EQ(LcdSetDisplayContext(b), 0);
    LcdSetPixel(2, 2, 1);
    LcdRefreshScreen();
    // The frame of the overlay context is also the screen buffer. A refresh copies the visible
    // context into it, so this is where the tests look for what is on the screen.
    EXPECT_TRUE(Pixel(g_overlay_context.frame, 2, 2));
    EXPECT_EQ(LcdDestroyDisplayContext(b), 0);
    EXPECT_EQ(g_display.visible, LcdContextOfHandle(a));
    // Destroying the visible context has to ask for a refresh by itself. Without it the screen
    // would go on showing the pixels of b until something else was drawn.
    EXPECT_TRUE(LcdRefreshIsPending());
    LcdRefreshScreen();
    EXPECT_TRUE(Pixel(g_overlay_context.frame, 1, 1));
    EXPECT_FALSE(Pixel(g_overlay_context.frame, 2, 2));
}

// A context held by other tasks (as current, as visible, as the overlay's
// saved context) is destroyed by its owner: nothing keeps pointing at it.
TEST_F(Contexts, DestroyingAContextOthersHoldLeavesNoDanglingPointer) {
    AsTask(2);
    int shared = LcdCreateDisplayContext(-1);
    AsTask(3);
    LcdSelectTaskContext(3);
    int own = LcdGetDisplayContext();
    // Task 3 may select a context that task 2 owns. Its own context becomes the previous of the
    // shared one, and that link supplies the replacement after the destroy.
    ASSERT_EQ(LcdSetDisplayContext(shared), 0);
    EXPECT_EQ(g_display.visible, LcdContextOfHandle(shared));
    // Written directly instead of entering the overlay, because entering would move the visible
    // pointer to the overlay. This way one context is current, visible and saved at the same time.
    g_display.overlay_saved = LcdContextOfHandle(shared);
    g_display.overlay_saved_task = 3;

    AsTask(2);
    ASSERT_EQ(LcdDestroyDisplayContext(shared), 0);
    ExpectNoDanglingPointers();
    // The places that task 3 held fall back to its own context, the previous of the destroyed one.
    EXPECT_EQ(g_display.current[3], LcdContextOfHandle(own));
    EXPECT_EQ(g_display.visible, LcdContextOfHandle(own));  // the visible task's, not the caller's
    EXPECT_EQ(g_display.overlay_saved, LcdContextOfHandle(own));
    // Task 2 had no context besides the shared one, so its current pointer becomes null and not a
    // context of task 3.
    EXPECT_EQ(g_display.current[2], nullptr);
}

TEST_F(Contexts, SetLinksThePreviousContexts) {
    AsTask(6);
    int a = LcdCreateDisplayContext(-1);
    int b = LcdCreateDisplayContext(-1);
    int c = LcdCreateDisplayContext(-1);
    LcdSetDisplayContext(b);  // a <- b
    LcdSetDisplayContext(c);  // b <- c
    LcdSetDisplayContext(b);  // b leaves the chain: c's previous becomes a, b's previous c
    // Before this call the chain was a <- b <- c. Taking b out first gives a <- c <- b. Linking b
    // behind c without that step would make b and c each other's previous, and a walk along the
    // links would not end.
    EXPECT_EQ(LcdContextOfHandle(c)->previous, LcdContextOfHandle(a));
    EXPECT_EQ(LcdContextOfHandle(b)->previous, LcdContextOfHandle(c));
    // Selecting the current context again must not make it its own previous.
    EXPECT_EQ(LcdSetDisplayContext(b), 0);  // already current: nothing changes
    EXPECT_EQ(LcdContextOfHandle(b)->previous, LcdContextOfHandle(c));
}

TEST_F(Contexts, TheOverlayDrawsStraightToTheScreen) {
    AsTask(7);
    LcdSelectTaskContext(7);
    int own = LcdGetDisplayContext();
    LcdSetPixel(5, 5, 1);
    LcdRefreshScreen();
    // Selecting the overlay handle enters an overlay level and makes the overlay the visible
    // context. Since its frame is the screen buffer, the pixel below shows without a refresh.
    ASSERT_EQ(LcdSetDisplayContext(kOverlayHandle), 0);
    EXPECT_EQ(g_display.overlay_depth, 1);
    EXPECT_EQ(g_display.visible, &g_overlay_context);
    LcdSetPixel(9, 9, 1);
    EXPECT_TRUE(Pixel(g_overlay_context.frame, 9, 9));
    // While the overlay is up, the refresh leaves the screen buffer alone.
    LcdContextOfHandle(own)->frame[0] = 0xFF;
    LcdRefreshScreen();
    EXPECT_TRUE(Pixel(g_overlay_context.frame, 9, 9));
    EXPECT_FALSE(Pixel(g_overlay_context.frame, 0, 0));

    // Selecting an ordinary context is how a task leaves the overlay level it entered. The next
    // refresh then replaces the whole screen buffer, so (0, 0) appears and (9, 9) goes.
    ASSERT_EQ(LcdSetDisplayContext(own), 0);
    EXPECT_EQ(g_display.overlay_depth, 0);
    LcdRefreshScreen();
    EXPECT_TRUE(Pixel(g_overlay_context.frame, 0, 0));
    EXPECT_FALSE(Pixel(g_overlay_context.frame, 9, 9));
}

TEST_F(Contexts, ATaskThatEndsInsideTheOverlayLeavesIt) {
    AsTask(8);
    LcdSelectTaskContext(8);
    ASSERT_EQ(LcdSetDisplayContext(kOverlayHandle), 0);
    ASSERT_EQ(g_display.overlay_depth, 1);
    // The overlay level is still up when the foreground changes, so the release below has to
    // remove a level that belongs to a task which is no longer in front.
    AsTask(0);
    LcdSelectTaskContext(0);  // the foreground goes back to the System task first
    LcdReleaseTask(8);
    EXPECT_EQ(g_display.overlay_depth, 0);
    EXPECT_EQ(g_display.current[8], nullptr);
    // A marker in the system context. It reaches the screen buffer only if the release has ended
    // the overlay level, because a refresh under an overlay does not copy.
    g_system_context.frame[3] = 0x0F;
    LcdRefreshScreen();
    EXPECT_EQ(g_overlay_context.frame[3], 0x0F);  // the screen follows the visible context again
    ExpectNoDanglingPointers();
}

TEST_F(Contexts, TaskEndDestroysItsContextsOnly) {
    AsTask(9);
    // The first of the five becomes current and the others are never selected, so following the
    // task's current pointer would miss them. The count below therefore goes through the slot
    // table by owner.
    for (int i = 0; i < 5; ++i) LcdCreateDisplayContext(-1);
    AsTask(10);
    int other = LcdCreateDisplayContext(-1);
    LcdReleaseTask(9);
    int left = 0;
    for (DisplayContext* c : g_display.slot)
        if (c && c->owner == 9) ++left;
    EXPECT_EQ(left, 0);
    EXPECT_EQ(g_display.current[9], nullptr);
    EXPECT_TRUE(LcdContextOfHandle(other));
    // The fixed overlay context must survive a task end.
    EXPECT_EQ(g_display.slot[1], &g_overlay_context);
    ExpectNoDanglingPointers();
}

TEST_F(Contexts, ForegroundChangeShowsTheTasksContext) {
    AsTask(11);
    // Running as a task creates nothing. It is the foreground change that gives task 11 its
    // context and makes it visible.
    EXPECT_EQ(g_display.current[11], nullptr);
    LcdSelectTaskContext(11);
    ASSERT_NE(g_display.current[11], nullptr);
    EXPECT_EQ(g_display.visible, g_display.current[11]);
    EXPECT_EQ(g_display.visible_task, 11);
    EXPECT_EQ(g_display.current[11]->owner, 11);
    EXPECT_TRUE(LcdRefreshIsPending());
    // The call is refused as a whole, so the visible task stays 11.
    LcdSelectTaskContext(99);  // out of range: nothing
    EXPECT_EQ(g_display.visible_task, 11);
}

TEST_F(Contexts, DrawingMarksARefreshOnlyWhereItIsShown) {
    AsTask(12);
    LcdSelectTaskContext(12);
    // Clears the request left by the foreground change, so that a pending refresh seen later comes
    // from the drawing under test.
    LcdRefreshScreen();
    ASSERT_FALSE(LcdRefreshIsPending());
    AsTask(13);
    LcdSetPixel(1, 1, 1);  // task 13 draws off screen
    EXPECT_FALSE(LcdRefreshIsPending());
    AsTask(12);
    LcdSetPixel(1, 1, 1);
    EXPECT_TRUE(LcdRefreshIsPending());
    LcdRefreshScreen();
    // Inside an overlay only drawing into the overlay is shown.
    LcdOverlayEnter();
    LcdOverlayFinish();
    LcdRefreshScreen();
    // The overlay level is still up, but after LcdOverlayFinish task 12 draws into its own context
    // again. That context is not on the screen now, so the pixel asks for nothing.
    LcdSetPixel(2, 2, 1);
    EXPECT_FALSE(LcdRefreshIsPending());
    // With the overlay as its current context, the same task's drawing counts as shown again.
    LcdSetDisplayContext(kOverlayHandle);
    LcdRefreshScreen();
    LcdSetPixel(3, 3, 1);
    EXPECT_TRUE(LcdRefreshIsPending());
}

TEST_F(Contexts, ForceRefreshPostsOnlyWhenSomethingIsToBeShown) {
    // Level 4 takes a posted event before the posting call returns, so the counter can be checked
    // on the very next line.
    StartRefreshLevel();
    AsTask(14);
    LcdSelectTaskContext(14);
    LcdRefreshScreen();
    AsTask(15);
    LcdSetPixel(0, 0, 1);  // background task, not shown, nothing pending
    LcdForceRefresh();
    EXPECT_EQ(refresh_events, 0);
    AsTask(14);
    LcdForceRefresh();  // the visible context
    EXPECT_EQ(refresh_events, 1);
    AsTask(15);
    // Task 15 still draws off screen, so the post that follows is due to the pending flag alone.
    LcdSetRefreshPending();
    LcdForceRefresh();  // a refresh is pending
    EXPECT_EQ(refresh_events, 2);
    // The scheduler's check posts while a refresh is pending.
    LcdDisplayChangedCheck();
    EXPECT_EQ(refresh_events, 2);
    LcdSetRefreshPending();
    LcdDisplayChangedCheck();
    EXPECT_EQ(refresh_events, 3);
    EXPECT_FALSE(LcdRefreshIsPending());
}

// Refreshes coalesce into one repaint message until the window has taken
// it; a change made before the window takes it is not lost.
TEST_F(Contexts, RepaintsCoalesceUntilTheWindowTakesThem) {
    AsTask(0);
    // The first refresh posts a message, and the other 999 find it still waiting and add none.
    for (int i = 0; i < 1000; ++i) LcdRefreshScreen();
    EXPECT_EQ(repaints, 1);
    LcdSetPixel(4, 4, 1);
    EXPECT_TRUE(LcdRefreshIsPending());
    // Two states are kept apart here: a change that has not reached the screen buffer, and a
    // repaint message the window has not taken. This call re-arms the message but must keep the
    // first state, or pixel (4, 4) would never be copied.
    LcdClearRefreshPending();  // the window handles the repaint message
    EXPECT_TRUE(LcdRefreshIsPending());
    LcdRefreshScreen();
    EXPECT_EQ(repaints, 2);
    uint8_t copy[kScreenBufferBytes];
    // Taking a copy of the screen buffer counts as the window having taken the repaint, so the
    // next refresh posts again.
    LcdCopyScreenBuffer(copy);
    EXPECT_TRUE(Pixel(copy, 4, 4));
    LcdRefreshScreen();
    EXPECT_EQ(repaints, 3);  // the copy re-armed the repaint as well
}

TEST_F(Contexts, CopyDisplayCopiesTheFrameOnly) {
    AsTask(16);
    int a = LcdCreateDisplayContext(-1);
    int b = LcdCreateDisplayContext(-1);
    LcdSetTextWindow(5, 5, 20, 20);  // task 16's current context is a
    LcdSetPixel(30, 40, 1);
    ASSERT_EQ(LcdCopyDisplay(a, b), 0);
    DisplayContext* cb = LcdContextOfHandle(b);
    EXPECT_TRUE(Pixel(cb->frame, 30, 40));
    // The text window was set on a alone. The copy moves pixels, so b keeps the left edge it was
    // created with.
    EXPECT_EQ(cb->window_left, 0);
    EXPECT_EQ(LcdCopyDisplay(a, 12345), LCD_NO_CONTEXT);
}

TEST_F(Contexts, ConfigIconsAndDefaults) {
    LcdConfig config{};
    LcdGetConfig(&config);
    EXPECT_EQ(config.word0, 0);
    EXPECT_EQ(config.word1, 31);
    EXPECT_EQ(config.width, kLcdWidth);
    EXPECT_EQ(config.height, kLcdHeight);
    // A null pointer is accepted, and the call has to return without writing.
    LcdGetConfig(nullptr);
    AsTask(17);
    LcdIconsEnable(0);
    EXPECT_EQ(LcdTaskContext()->icons, 0);
    // Any nonzero argument is stored as 1, so 5 reads back as 1.
    LcdIconsEnable(5);
    EXPECT_EQ(LcdTaskContext()->icons, 1);
    // The two fixed contexts carry handles equal to their slot numbers.
    EXPECT_EQ(g_display.slot[0], &g_system_context);
    EXPECT_EQ(g_system_context.handle, 0);
    EXPECT_EQ(g_overlay_context.handle, 1);
    // At 160 columns, 3200 bytes make 20 bytes per column, room for 160 rows. The other supported
    // screen size needs 1188 bytes.
    EXPECT_EQ(kScreenBufferBytes, size_t(kLcdWidth == 160 ? 3200 : 1188));
}

TEST_F(Contexts, StatusBoxStaysOnScreenWhileTheTaskDrawsOffScreen) {
    AsTask(0);
    LcdSelectTaskContext(0);
    LcdShowStatusBox("Battery low");
    EXPECT_TRUE(g_display.status_shown);
    EXPECT_EQ(g_display.overlay_depth, 1);
    // The box is drawn in the overlay, and then the task gets its own context back while the level
    // stays up. The caller can go on drawing without touching the box.
    EXPECT_EQ(g_display.current[0], &g_system_context);
    // The number of set pixels serves as a fingerprint of the box, to be compared after it has
    // been drawn again.
    int box = Ink(g_overlay_context.frame);
    EXPECT_GT(box, 100);
    LcdSetPixel(0, 0, 1);  // into the task's own context
    LcdRefreshScreen();
    EXPECT_FALSE(Pixel(g_overlay_context.frame, 0, 0));
    LcdShowStatusBox("again");  // one at a time
    EXPECT_EQ(g_display.overlay_depth, 1);

    // Leaving another overlay level while the box is up draws it again.
    AsTask(5);
    int own = LcdCreateDisplayContext(-1);
    LcdSetDisplayContext(kOverlayHandle);
    // Wipes the overlay and the box with it, so the equal pixel count after leaving level 2 can
    // only come from redrawing.
    LcdClearDisplay();
    EXPECT_EQ(g_display.overlay_depth, 2);
    LcdSetDisplayContext(own);
    EXPECT_EQ(g_display.overlay_depth, 1);
    EXPECT_EQ(Ink(g_overlay_context.frame), box);

    AsTask(0);
    LcdHideStatusBox();
    EXPECT_FALSE(g_display.status_shown);
    EXPECT_EQ(g_display.overlay_depth, 0);
    LcdRefreshScreen();
    // This pixel was drawn into the system context while the box covered the screen. It was kept
    // there and appears once the last level is gone.
    EXPECT_TRUE(Pixel(g_overlay_context.frame, 0, 0));
    LcdHideStatusBox();  // none shown: only a trace
    EXPECT_EQ(g_display.overlay_depth, 0);
}

TEST_F(Contexts, StatusBoxKeepsAtMost59Characters) {
    // The longer text is cut to 59 characters and still ends in a terminator, or strlen would run
    // on.
    std::string text(80, 'x');
    LcdShowStatusBox(text.c_str());
    EXPECT_EQ(strlen(g_display.status_text), 59u);
    LcdHideStatusBox();
}

// The records keep their documented field order; pointer fields are
// pointer wide, so only the byte fields of FontHeader keep their offsets.
TEST_F(Contexts, RecordLayouts) {
    const size_t context[] = {offsetof(DisplayContext, magic),        offsetof(DisplayContext, handle),
                              offsetof(DisplayContext, owner),        offsetof(DisplayContext, previous),
                              offsetof(DisplayContext, font),         offsetof(DisplayContext, font_slot),
                              offsetof(DisplayContext, cursor_x),     offsetof(DisplayContext, cursor_y),
                              offsetof(DisplayContext, window_left),  offsetof(DisplayContext, window_top),
                              offsetof(DisplayContext, window_right), offsetof(DisplayContext, window_bottom),
                              offsetof(DisplayContext, text_flags),   offsetof(DisplayContext, inverse),
                              offsetof(DisplayContext, column_bytes), offsetof(DisplayContext, icons),
                              offsetof(DisplayContext, underline),    offsetof(DisplayContext, descriptor),
                              offsetof(DisplayContext, frame),        offsetof(DisplayContext, spare)};
    // Compares neighbours, so a field that has moved is reported by its index in the list above.
    for (size_t i = 1; i < std::size(context); ++i) EXPECT_LT(context[i - 1], context[i]) << i;
    // The spare field must follow the frame directly, with no padding between them.
    EXPECT_EQ(offsetof(DisplayContext, spare) - offsetof(DisplayContext, frame), kScreenBufferBytes);
    EXPECT_EQ(offsetof(FontHeader, flags), 0u);
    EXPECT_EQ(offsetof(FontHeader, first), 1u);
    EXPECT_EQ(offsetof(FontHeader, last), 2u);
    EXPECT_EQ(offsetof(FontHeader, height), 3u);
    EXPECT_EQ(offsetof(FontHeader, underline_row), 4u);
    EXPECT_EQ(offsetof(FontHeader, width), 5u);
    EXPECT_LT(offsetof(FontHeader, width), offsetof(FontHeader, glyphs));
    EXPECT_LT(offsetof(FontHeader, glyphs), offsetof(FontHeader, offsets));
    EXPECT_EQ(sizeof(FontHeader::glyphs), sizeof(void*));
    EXPECT_LT(offsetof(LoadedFontEntry, name), offsetof(LoadedFontEntry, font));
    EXPECT_EQ(sizeof(LcdConfig), 8u);
    // 'OROL' read big-endian.
    const uint8_t letters[4] = {'O', 'R', 'O', 'L'};
    // The letters are 0x4F, 0x52, 0x4F and 0x4C, which gives 0x4F524F4C.
    EXPECT_EQ(kContextMagic, uint32_t(letters[0]) << 24 | letters[1] << 16 | letters[2] << 8 | letters[3]);
    EXPECT_EQ(g_system_context.magic, kContextMagic);
}
