// Where keypad messages go: registrations, the foreground task, the key
// listener's copies, key-up delivery, and the trackwheel roll count filled
// in when the task takes its message.
#include "keypad_fixture.h"
#include "os/kernel/app_messages.h"
#include "os/kernel/tasks.h"
#include "os/keypad/roll_accumulator.h"

namespace {

using Routing = KeypadTest;

// Checks which task's queue a keypad message lands in, and how the trackwheel's step count gets
// into a roll message. Play and Wheel feed the key processing, which posts to the task that
// registered the key or else to foreground task 1, and Queue or Messages reads the result. The
// roll tests set g_roll_accumulator and g_roll_outstanding by hand, post a roll, then call
// OsFilterDeliveredMessage to stand for the task taking it. The same filter keeps
// g_priority_message_count and the key-held flag up to date.
constexpr uint32_t kAltA = 'A' | 1u << 16;

// KeyRegister registers for the task in g_current_task, so that is switched for the one call and
// put back to 0 before events are played.
int RegisterAs(int task, uint32_t value) {
    g_current_task = task;
    int result = KeyRegister(value);
    g_current_task = 0;
    return result;
}

TEST_F(Routing, ARegisteredKeyGoesToItsTaskOnlyWithItsModifiers) {
    // The registered value holds the key in its low half and the modifiers from bit 16 up: 0x10041
    // is A with ALT. The first A matches it; the second comes after the one-shot is used up and
    // goes to task 1, as do the modifier messages.
    EXPECT_EQ(RegisterAs(2, kAltA), 1);
    Play("D257 U257 DA DA");
    EXPECT_EQ(Queue(2), (std::vector<std::string>{"513 * m=01"}));
    EXPECT_EQ(Queue(1), (std::vector<std::string>{"520 m=01", "520 m=00", "513 a m=00"}));

    // The same value registered again moves to the new task.
    EXPECT_EQ(RegisterAs(3, kAltA), 1);
    Play("D257 U257 DA");
    EXPECT_EQ(Queue(3), (std::vector<std::string>{"513 * m=01"}));
    // Still the one message from before, so the move left task 2 with nothing new.
    EXPECT_EQ(Queue(2).size(), 1u);
}

// The entry for B is still in the table here, so routing has to check the owner's state as well as
// find a match.
TEST_F(Routing, AKeyOfAnEndedOwnerGoesToTheForeground) {
    RegisterAs(2, 'B');
    g_tasks[2].state = kTaskFree;  // the slot is free before the task-end cleanup ran
    Play("DB");
    EXPECT_EQ(Queue(1), (std::vector<std::string>{"513 b m=00"}));
}

TEST_F(Routing, TenRegistrationsAtMostUntilTheirTaskEnds) {
    for (uint32_t k = 0; k < 10; ++k) EXPECT_EQ(RegisterAs(2, 'A' + k), 1);
    EXPECT_EQ(RegisterAs(3, 'Z'), 0) << "the 11th new value";
    // C is among the ten values A to J, so it changes owner without needing a free entry. That is
    // also why it outlives the release of task 2.
    EXPECT_EQ(RegisterAs(3, 'C'), 1) << "an existing value is taken over";

    KeyReleaseTask(2);
    EXPECT_EQ(g_key_registration_count, 1) << "only task 3's entry is left";
    EXPECT_EQ(RegisterAs(3, 'Z'), 1) << "freed entries are used again";
    Play("DA DC DZ");
    EXPECT_EQ(Queue(1), (std::vector<std::string>{"513 a m=00"}));
    EXPECT_EQ(Queue(3), (std::vector<std::string>{"513 c m=00", "513 z m=00"}));
}

TEST_F(Routing, TheKeyListenerGetsACopyOfEveryKeyDownAndUp) {
    KeySetListener(3);
    Play("DA HA UA R518 D256 U256");
    // The held event and the roll are not copied. Shift is copied under its key code 256, although
    // the foreground sees it as a modifier message.
    EXPECT_EQ(Queue(3), (std::vector<std::string>{"copy 513 65", "copy 515 65", "copy 513 256", "copy 515 256"}));
    EXPECT_EQ(Queue(1).front(), "513 a m=00");

    KeyReleaseTask(3);
    Play("DB");
    EXPECT_EQ(Queue(3).size(), 4u) << "the listener is gone with its task";
}

TEST_F(Routing, KeyUpsAndModifierKeysOnlyWhileSendKeyUpIsOne) {
    struct Case {
        // The value 1 alone turns key-ups on; 2 behaves like 0. With 1, the press and the release
        // of shift each also arrive as a 515 with character 0, and A's release reads as a
        // lowercase a because the one-shot is gone by then.
        int flag;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {0, {"520 m=42", "513 A m=42", "520 m=00"}},
        {2, {"520 m=42", "513 A m=42", "520 m=00"}},
        {1, {"515 0 m=00", "520 m=42", "515 0 m=42", "513 A m=42", "520 m=00", "515 a m=00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag);
        Reset();
        KeySetSendKeyUp(c.flag);
        Play("D256 U256 DA UA");
        EXPECT_EQ(Queue(1), ForModel(c.messages));
    }
}

TEST_F(Routing, TheCountOfKeypadMessagesFollowsPostAndTake) {
    Play("DA DB");
    EXPECT_EQ(g_priority_message_count, 2u);
    AppMessage m = Messages(1)[0];
    // The count drops when the filter handles a taken message; reading the queue through Messages
    // leaves it alone.
    OsFilterDeliveredMessage(1, &m, 0);
    EXPECT_EQ(g_priority_message_count, 1u);
}

TEST_F(Routing, ARollCarriesTheStepsCountedUpToItsTake) {
    struct Case {
        int32_t steps;
        uint32_t event, count;
    };
    // Event and count are worked out at the take, whatever was posted: for -2 the roll is posted
    // as up with 1 step, 3 steps are subtracted, and the task gets a roll down of 2. A total of 0
    // stays a roll up, and 70000 steps are capped at 65535.
    const Case cases[] = {{3, KEY_EV_ROLL_UP, 3}, {-2, KEY_EV_ROLL_DOWN, 2}, {0, KEY_EV_ROLL_UP, 0},
                          {-70000, KEY_EV_ROLL_DOWN, 0xFFFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        Reset();
        g_roll_accumulator = 1;
        g_roll_outstanding = true;
        Wheel(KEY_EV_ROLL_UP);
        g_roll_accumulator += c.steps - 1;  // more steps before the task takes it
        std::vector<AppMessage> queued = Messages(1);
        ASSERT_EQ(queued.size(), 1u);
        AppMessage m = queued[0];
        EXPECT_EQ(OsFilterDeliveredMessage(1, &m, 0), 1);
        EXPECT_EQ(m.event, c.event);
        EXPECT_EQ(m.sub, c.count);
        EXPECT_EQ(g_roll_accumulator, 0);
        EXPECT_FALSE(g_roll_outstanding) << "the window posts the next roll";
    }
}

TEST_F(Routing, ARollHandedToAWaitingTaskGetsItsCountWhenItRuns) {
    AppMessage buffer{};
    // A task already waiting gets the message written into its buffer instead of its queue, so the
    // filter below works on that buffer: -4 and -2 more make a roll down of 6.
    g_tasks[1].state = kTaskReceiving;
    g_tasks[1].receive_buffer = &buffer;
    g_roll_accumulator = -4;
    g_roll_outstanding = true;
    Wheel(KEY_EV_ROLL_DOWN);
    g_roll_accumulator -= 2;  // more steps before the task runs
    // The scheduler runs the delivery filter when it resumes the task.
    EXPECT_EQ(OsFilterDeliveredMessage(1, &buffer, 0), 1);
    EXPECT_EQ(buffer.event, uint32_t(KEY_EV_ROLL_DOWN));
    EXPECT_EQ(buffer.sub, 6u);
    EXPECT_FALSE(g_roll_outstanding);
    EXPECT_EQ(g_priority_message_count, 0u) << "the hand-over counts as taken";
}

TEST_F(Routing, ARollNobodyTakesDoesNotStopTheTrackwheel) {
    struct Case {
        const char* name;
        void (*refuse)();
    };
    const Case cases[] = {
        {"receiving off", [] { g_tasks[1].flags |= kTaskReceivingOff; }},
        {"keypad not received", [] { g_tasks[1].flags &= ~(1u << (DEVICE_KEYPAD + 3)); }},
        {"chord mode", [] { Play("D257 D256"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        c.refuse();
        // Counted after refuse() because the chord case queues modifier messages of its own.
        const size_t before = Messages(1).size();
        g_roll_accumulator = 2;
        g_roll_outstanding = true;
        Wheel(KEY_EV_ROLL_UP);
        EXPECT_EQ(Messages(1).size(), before);
        EXPECT_EQ(g_roll_accumulator, 0);
        // If the flag stayed set after a refused roll, the window would not post another one.
        EXPECT_FALSE(g_roll_outstanding);
    }
    Reset();
    g_tasks[1].flags |= kTaskReceivingOff;
    Play("DA");
    EXPECT_EQ(g_priority_message_count, 0u) << "a refused key is not counted";
}

TEST_F(Routing, TakingAKeyHeldMessageClearsItsOutstandingFlag) {
    Play("DA HA");
    EXPECT_TRUE(g_keypad.key_held_outstanding);
    // Entry 0 is the key-down of A, entry 1 the held message whose take clears the flag.
    AppMessage held = Messages(1)[1];
    OsFilterDeliveredMessage(1, &held, 0);
    EXPECT_FALSE(g_keypad.key_held_outstanding);
}

}  // namespace
