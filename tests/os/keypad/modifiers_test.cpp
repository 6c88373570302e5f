// The modifier state machine, the characters of the key map and the
// modifier messages, as sequences of raw events and the messages the
// foreground task receives (key-ups off unless a case says otherwise).
#include "keypad_fixture.h"
#include "os/kernel/kernel.h"

namespace {

using Modifiers = KeypadTest;

// Plays scripted raw events through the key processing and compares the messages task 1 receives,
// and the modifier word left at the end, with expected values. CheckSequences resets the fixture
// before each row, so a row can be added, moved or dropped without touching its neighbours.
// Expectations use the handheld's bits; ForModel and ModelWord turn them into the pager's where
// that model is built. The later tests work without the table: they check characters and key
// codes, count the kernel events queued at level 4, and call KeyResetModifiers with modifiers
// held, with a letter held and with nothing set.
struct SequenceCase {
    const char* name;
    const char* steps;
    std::vector<std::string> messages;  // written for the handheld
    uint32_t word;                      // the modifier word afterwards (handheld)
};

// The word is read after the whole script has run, so a row that ends with a modifier still on
// expects a value other than 0: "D257 TB" leaves KEY_MOD_ALT behind.
void CheckSequences(const std::vector<SequenceCase>& cases) {
    for (const SequenceCase& c : cases) {
        // The rows share the same two checks, so a failure is told apart only by the row name
        // printed here.
        SCOPED_TRACE(c.name);
        KeypadTest::Reset();
        KeypadTest::Play(c.steps);
        EXPECT_EQ(KeypadTest::Queue(1), KeypadTest::ForModel(c.messages));
        EXPECT_EQ(KeyModifierWord(), KeypadTest::ModelWord(c.word));
    }
}

// In the first row the shift press posts 42 and its release posts nothing, because the one-shot is
// still waiting. The next key takes 42 and is followed by 520 m=00, so B comes out plain. In the
// shift lock rows the word steps from 01 to 47 (ALT 01, right shift 42, lock 04), then to 05 and
// 04 as the two keys are let go.
TEST_F(Modifiers, ShiftAndAltSequencesOnBothModels) {
    // The T rows expect a temporary ALT around the typed key, after which the earlier state
    // returns: 04, 05, 04 under the shift lock, and 42 again while shift is held. With ALT already
    // down no extra modifier message is expected.
    CheckSequences({
        {"a shift press applies to the next key only", "D256 U256 DA UA DB",
         {"520 m=42", "513 A m=42", "520 m=00", "513 b m=00"}, 0},
        {"a second shift press cancels the one-shot", "D256 U256 D256 U256 DA", {"520 m=42", "520 m=00", "513 a m=00"}, 0},
        {"a held shift applies until released", "D256 DA UA DB U256 DC",
         {"520 m=42", "513 A m=42", "513 B m=42", "520 m=00", "513 c m=00"}, 0},
        {"an ALT press gives the ALT character once", "D257 U257 DE DE",
         {"520 m=01", "513 3 m=01", "520 m=00", "513 e m=00"}, 0},
        {"a second ALT press cancels the one-shot", "D257 U257 D257 U257 DE", {"520 m=01", "520 m=00", "513 e m=00"}, 0},
        {"ALT after shift replaces it", "D256 U256 D257 U257 DA",
         {"520 m=42", "520 m=01", "513 * m=01", "520 m=00"}, 0},
        {"ALT held, then right shift: the shift lock", "D257 D256 U256 U257 DA UA DB",
         {"520 m=01", "520 m=47", "520 m=05", "520 m=04", "513 A m=04", "513 B m=04"}, KEY_MOD_SHIFT_LOCK},
        {"shift alone ends the shift lock", "D257 D256 U256 U257 D256 U256 DA",
         {"520 m=01", "520 m=47", "520 m=05", "520 m=04", "520 m=42", "520 m=00", "513 a m=00"}, 0},
        {"ALT while shift is held ends the shift lock", "D257 D256 U257 D257 U257 U256 DA",
         {"520 m=01", "520 m=47", "520 m=46", "520 m=43", "520 m=42", "520 m=00", "513 a m=00"}, 0},
        {"a letter held while the trackwheel rolls", "DA R518 UA R519", {"513 a m=00", "518 0 m=08", "519 0 m=00"}, 0},
        {"a roll ends the one-shots", "D256 U256 R518 DA", {"520 m=42", "518 0 m=42", "520 m=00", "513 a m=00"}, 0},
        {"the trackwheel button is press and release", "D65535 H65535 U65535", {"516 0 m=00", "517 0 m=00"}, 0},
        {"key 0 counts as a key-up", "D0", {}, 0},
        {"a PC-typed character: ALT then the key", "TB DB", {"520 m=01", "513 ! m=01", "520 m=00", "513 b m=00"}, 0},
        {"a PC-typed character with the PC's shift held", "D256 TB U256",
         {"520 m=42", "520 m=01", "513 ! m=43", "520 m=42", "520 m=00"}, 0},
        {"a PC-typed character while ALT is already on", "D257 TB", {"520 m=01", "513 ! m=01"}, KEY_MOD_ALT},
        {"a PC-typed character under the shift lock", "D257 D256 U256 U257 TB",
         {"520 m=01", "520 m=47", "520 m=05", "520 m=04", "520 m=05", "513 ! m=05", "520 m=04"}, KEY_MOD_SHIFT_LOCK},
    });
}

// Left shift pressed with ALT held sets different locks on the two models: 04 on the pager, 10 on
// the handheld.
TEST_F(Modifiers, LeftShiftKindAndTheAltLock) {
    if (kPagerModel) {
        // The pager has no left shift kind: ALT and any shift toggle the shift lock.
        CheckSequences({
            {"left shift is a plain shift", "D258 U258 DA", {"520 m=02", "513 A m=02", "520 m=00"}, 0},
            {"ALT held, then left shift: the shift lock", "D257 D258 U258 U257 DA",
             {"520 m=01", "520 m=07", "520 m=05", "520 m=04", "513 A m=04"}, KEY_MOD_SHIFT_LOCK},
        });
        // The handheld rows below expect the ALT lock, which the pager does not set, so they must
        // not run there.
        return;
    }
    // ALT with left shift gives 33: left shift 22, ALT 01 and the lock 10. Releasing shift leaves
    // 11, releasing ALT leaves 10. Backspace, Enter, Space and rolls drop just the lock bit from
    // their own message, so 32 becomes 22 while the stored word stays 32.
    CheckSequences({
        {"left shift sets its own bit", "D258 U258 DA", {"520 m=22", "513 A m=22", "520 m=00"}, 0},
        {"ALT held, then left shift: the ALT lock", "D257 D258 U258 U257 DA DB",
         {"520 m=01", "520 m=33", "520 m=11", "520 m=10", "513 * m=10", "513 ! m=10"}, KEY_MOD_ALT_LOCK},
        {"the ALT lock leaves Backspace, Enter, Space and rolls plain", "D257 D258 U258 U257 D8 D13 D32 R518 DQ",
         {"520 m=01", "520 m=33", "520 m=11", "520 m=10", "513 8 m=00", "513 13 m=00", "513 32 m=00", "518 0 m=00",
          "513 1 m=10"},
         KEY_MOD_ALT_LOCK},
        {"the ALT lock keeps the shift bits on Space", "D257 D258 U257 D32 DA",
         {"520 m=01", "520 m=33", "520 m=32", "513 32 m=22", "513 * m=32"}, 0x32},
        {"a roll under the ALT lock keeps the shift bits", "D257 D258 U257 R519",
         {"520 m=01", "520 m=33", "520 m=32", "519 0 m=22"}, 0x32},
        {"shift ends the ALT lock", "D257 D258 U258 U257 D256 U256 DA",
         {"520 m=01", "520 m=33", "520 m=11", "520 m=10", "520 m=42", "520 m=00", "513 a m=00"}, 0},
        {"ALT ends the ALT lock", "D257 D258 U258 U257 D257 U257 DA",
         {"520 m=01", "520 m=33", "520 m=11", "520 m=10", "520 m=01", "520 m=00", "513 a m=00"}, 0},
    });
}

TEST_F(Modifiers, KeyMapCharactersOfTheModel) {
    struct Case {
        uint32_t key;
        const char* prefix;  // the modifiers before the key
        // A 0 stands for a key without a character on that model; its key-down message is still
        // expected.
        uint32_t handheld, pager;
    };
    // Key 8 shows why both models need a column: after an ALT press it stays 8 on the handheld but
    // becomes 127 on the pager.
    const Case cases[] = {
        {'C', "", 'c', 'c'},        {'C', "D257 U257", ')', ';'}, {'X', "D257 U257", '(', '$'},
        {'Z', "D257 U257", '$', '_'}, {'Z', "D256 U256", 'Z', 'Z'}, {'J', "D257 U257", '\'', '\''},
        {8, "D257 U257", 8, 127},   {8, "", 8, 8},                {13, "D256 U256", 13, 13},
        {32, "D257 U257", 32, 32},  {127, "", 127, 0},            {27, "D257 U257", 27, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.key) + " after " + c.prefix);
        Reset();
        Play(c.prefix);
        Key(KEY_EV_DOWN, c.key);
        // The prefix queues 520 messages of its own, so the key-downs are picked out before they
        // are counted.
        std::vector<AppMessage> got;
        for (const AppMessage& m : Messages(1))
            if (m.event == KEY_EV_DOWN) got.push_back(m);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].sub, kPagerModel ? c.pager : c.handheld);
        // The upper 16 bits carry the key code whatever character the modifiers chose, so a
        // receiver can still tell which key was pressed.
        EXPECT_EQ(got[0].data[2] >> 16, c.key);
    }
}

TEST_F(Modifiers, EveryChangeOfTheWordRedrawsTheIndicator) {
    // The changes are 01, 47, 05 and 04. A and B leave the lock at 04 and so add no event.
    Play("D257 D256 U256 U257 DA DB");
    EXPECT_EQ(KernelEvents(4, 0x5003), 4) << "one per modifier message";
}

TEST_F(Modifiers, ResetClearsHeldOneShotAndLocks) {
    Play("D257 D256");  // ALT and shift held, the shift lock on
    KeyResetModifiers();
    EXPECT_EQ(KeyModifierWord(), 0u);
    EXPECT_EQ(Queue(1).back(), "520 m=00");
    // Two events come from the presses (01 and 47) and the third from the reset to 00.
    EXPECT_EQ(KernelEvents(4, 0x5003), 3);

    Reset();
    Play("DA");
    KeyResetModifiers();
    // With A still held this roll would carry m=08, as in the sequence table; 00 shows that the
    // reset forgets held letters as well as modifiers.
    Play("R518");
    EXPECT_EQ(Queue(1).back(), "518 0 m=00") << "the letter counts as released";

    Reset();
    KeyResetModifiers();
    EXPECT_TRUE(Queue(1).empty()) << "no change, no message";
    EXPECT_EQ(KernelEvents(4, 0x5003), 0);
}

}  // namespace
