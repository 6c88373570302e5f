// The NCL command queue: commands that change settings, wait for the radio
// or end in a reset run as command objects, one at a time in arrival order,
// each a small state machine stepped by the session's messages that answers
// the computer itself when it is done.
#pragma once
#include <cstdint>

#include "oro_types.h"

struct NclContext;

// A requested value of a setting: a number, or one of these markers.
constexpr int32_t kNclValueDefault = -1;
constexpr int32_t kNclValueStored = -2;

class NclCommand {
public:
    NclCommand(uint8_t class_number, NclContext* context, uint16_t tag, bool z7_form = false)
        : class_number(class_number), context(context), tag(tag), z7_form(z7_form) {}
    virtual ~NclCommand() = default;
    NclCommand(const NclCommand&) = delete;
    NclCommand& operator=(const NclCommand&) = delete;
    // One step with a message of the session (nullptr at the start); true
    // when the command is done.
    virtual bool Step(const AppMessage* message) = 0;

    NclCommand* link = nullptr;
    uint8_t class_number;
    NclContext* context;
    uint16_t tag;   // 0xFFFF: part of a larger command, no reply
    bool z7_form;   // answers ('Z', '7', result, '5', detail)

protected:
    // "1", or ('1', 0) in the Z7 form; no reply without a tag.
    void AnswerDone(uint32_t then = 0);
    void AnswerCode(uint16_t code);
    void AnswerZ7(uint8_t result, uint8_t detail, uint8_t letter = '5');
};

class NclCommandQueue {
public:
    NclCommandQueue() = default;
    ~NclCommandQueue() { Clear(); }
    NclCommandQueue(const NclCommandQueue&) = delete;
    NclCommandQueue& operator=(const NclCommandQueue&) = delete;

    void Enqueue(NclCommand* command);
    // Session event 2: starts the head when none runs.
    void StartNext();
    // A message for the running command.
    void Dispatch(const AppMessage& message);
    // Ends the running command (done, or its time ran out: no reply).
    void Finish();
    void Clear();
    NclCommand* Running() const { return running_; }
    bool Empty() const { return !head_ && !running_; }

private:
    NclCommand* head_ = nullptr;
    NclCommand* tail_ = nullptr;
    NclCommand* running_ = nullptr;
};

constexpr int32_t kNclCommandTicks = 6000;  // a command's time limit: one minute

// The command objects (ncl_commands.cpp). Each returns nullptr when out of
// memory.
NclCommand* NclMakeMask(NclContext* c, uint16_t tag, uint8_t bits, int32_t value, bool z7_form);
NclCommand* NclMakeReceiveMode(NclContext* c, uint16_t tag, int32_t value, bool z7_form);
NclCommand* NclMakeFlowControl(NclContext* c, uint16_t tag, int32_t value, bool z7_form);
NclCommand* NclMakeBaudRate(NclContext* c, uint16_t tag, int32_t value, bool z7_form);
NclCommand* NclMakePowerSave(NclContext* c, uint16_t tag, int32_t value, bool z7_form);
// kind 0 the radio's mode flag 0x800, 1 the flag 0x400, 2 the radio on or off.
NclCommand* NclMakeRadioMode(NclContext* c, uint16_t tag, int kind, int32_t value, bool z7_form);
NclCommand* NclMakeRadioModes(NclContext* c, uint16_t tag, int32_t value, bool z7_form);
NclCommand* NclMakeClear(NclContext* c, uint16_t tag, bool cancel, bool drop);
NclCommand* NclMakeRestoreStored(NclContext* c, uint16_t tag);
NclCommand* NclMakeClearAndRestore(NclContext* c, uint16_t tag);
NclCommand* NclMakeResetOrPowerOff(NclContext* c, uint16_t tag, bool reset);
NclCommand* NclMakeStoreSetting(NclContext* c, uint16_t tag, int setting, bool z7_form);
NclCommand* NclMakeInterval(NclContext* c, uint16_t tag, int32_t value, bool z7_form);
NclCommand* NclMakeNetworkChange(NclContext* c, uint16_t tag, int index);
NclCommand* NclMakeRawChannel(NclContext* c, uint16_t tag);
// The block (2,048 bytes, from the device heap) becomes the command's.
NclCommand* NclMakeRawRequest(NclContext* c, uint16_t tag, uint8_t letter, uint8_t kind, uint8_t* block,
                              uint32_t length);
// The object of a numbered setting (0 mask, 1 receive mode, 2 radio modes,
// 3 power save, 4 flow control, 5 baud code, 6 indication interval) with a
// marker value; nullptr for another number (or out of memory).
NclCommand* NclMakeSettingRestore(NclContext* c, uint16_t tag, int setting, int32_t marker);
