/*
 * Checks the three ways tasks pass messages: a post returns at once, a send blocks until the
 * receiver has taken the message and receives again, and a synchronous send blocks until the
 * reply. The first entry in tasks runs as task 1, the second as task 2, and the literal task
 * numbers in the entry functions rely on that. Run() returns when every task waits, and the order
 * of the log lines then shows the order in which tasks got the device.
 */
#include "os/kernel/app_messages.h"
#include "os/kernel/tasks.h"
#include "task_harness.h"

namespace {

using Messages = TaskHarness;
constexpr uint32_t kDev = 0x4000;  // an application's own device number

std::string S(int v) { return std::to_string(v); }

// Task 1 receives and logs; task 2 talks to it.
void Receiver() {
    for (;;) {
        AppMessage m;
        int from = OroGetMessageRaw(&m);
        TaskHarness::Log("got " + S(int(m.event)) + " from " + S(from));
        // Only event 3 comes from a synchronous send, so only it has a sender waiting for a reply.
        if (m.event == 3) {
            AppMessage r = Msg(kDev, 4);
            TaskHarness::Log("reply " + S(OroReplyMessage(from, &r)));
        }
    }
}

void Talker() {
    AppMessage post = Msg(kDev, 1), send = Msg(kDev, 2), sync = Msg(kDev, 3), reply{};
    TaskHarness::Log("post " + S(OroPostMessage(1, &post)));
    TaskHarness::Log("send " + S(OroSendMessage(1, &send)));
    // Blocks until task 1 answers event 3; the answer, event 4, is written into reply.
    int sent = OroSendSyncMessage(1, &sync, &reply);
    TaskHarness::Log("sync " + S(sent) + " reply " + S(int(reply.event)));
    WaitForever();
}

TEST_F(Messages, PostSendAndSyncSendBetweenTwoTasks) {
    tasks = {Receiver, Talker};
    Run();
    EXPECT_EQ(log, (std::vector<std::string>{
                       "post 1",       // a post never blocks
                       "got 1 from 2",
                       "got 2 from 2",  // the send is handed over...
                       "send 1",        // ...and returns only after the receiver's next receive
                       "got 3 from 2",
                       "sync 1 reply 4",  // the replier yields to the task it answered
                       "reply 1"}));
}

void SendToBlockedSender() {
    // Task 2 sends to task 1, which is itself blocked sending to task 3.
    AppMessage m = Msg(kDev, 9);
    TaskHarness::Log("send to a sender " + S(OroSendMessage(1, &m)));
    WaitForever();
}
void SendsToThree() {
    AppMessage m = Msg(kDev, 8);
    OroSendMessage(3, &m);
    WaitForever();
}
// Yields instead of receiving, so task 1 is still blocked in its send when task 2 sends to it.
void BusyThree() {
    OroTaskYield();
    OroTaskYield();
    WaitForever();
}

TEST_F(Messages, SendToATaskBlockedInASendIsRefused) {
    tasks = {SendsToThree, SendToBlockedSender, BusyThree};
    Run();
    EXPECT_EQ(log, (std::vector<std::string>{"send to a sender 0"}));
}

void WrongReplier() {
    AppMessage r = Msg(kDev, 5);
    TaskHarness::Log("wrong reply " + S(OroReplyMessage(2, &r)));
    WaitForever();
}
void SyncToThree() {
    AppMessage m = Msg(kDev, 6), reply{};
    OroSendSyncMessage(3, &m, &reply);
    TaskHarness::Log("never");
}

TEST_F(Messages, ReplyFromANonPartnerIsRefused) {
    tasks = {WrongReplier, SyncToThree, WaitForever};
    Run();
    EXPECT_EQ(log, (std::vector<std::string>{"wrong reply 0"}));
    // Task 3 waits for a message that nobody sends and leaves this one queued, so task 2 stays
    // blocked.
    EXPECT_EQ(g_tasks[2].state, kTaskSyncQueued);
}

void SpecificWaiter() {
    AppMessage filter = Msg(6, 0x601), m;
    // With 2 as the last argument the match goes by event and not by device: the filter names
    // device 6, but the message that satisfies it carries device 0x4001 and event 0x601 (1537).
    int from = OroWaitForSpecificMessage(&m, &filter, 2);
    TaskHarness::Log("specific " + S(int(m.event)) + " from " + S(from));
    OroGetMessageRaw(&m);
    TaskHarness::Log("then " + S(int(m.event)));
    WaitForever();
}
void FilterPoster() {
    OroSetReceiveFromDevice(6, 1);  // own bit only; the waiter's is set below
    AppMessage key = Msg(kDev, 513), radio = Msg(kDev + 1, 0x601);
    // Posted first, so it lies ahead of the wanted message; the specific wait must pass over it
    // and leave it for the next plain receive.
    OroPostMessage(1, &key);
    OroPostMessage(1, &radio);
    WaitForever();
}

TEST_F(Messages, WaitForSpecificMessageLeavesOthersQueued) {
    tasks = {SpecificWaiter, FilterPoster};
    Run();
    EXPECT_EQ(log, (std::vector<std::string>{"specific 1537 from 2", "then 513"}));
}

TEST_F(Messages, DeviceNotReceivedIsRefusedByThePost) {
    tasks = {WaitForever, [] {
                 AppMessage radio = Msg(DEVICE_RADIO, 0x601), clock = Msg(DEVICE_CLOCK, 0x301);
                 TaskHarness::Log("radio " + S(OroPostMessage(1, &radio)));
                 TaskHarness::Log("clock " + S(OroPostMessage(1, &clock)));
                 // Acts on the calling task: task 2 now refuses the same clock event that task 1
                 // has just accepted.
                 OroToggleMessageReceiving(0);
                 TaskHarness::Log("self off " + S(OroPostMessage(2, &clock)));
                 WaitForever();
             }};
    Run();
    EXPECT_EQ(log, (std::vector<std::string>{"radio 0", "clock 1", "self off 0"}));
}

TEST_F(Messages, PowerAndStorageRequestsToTaskZeroOnlyFromTheOs) {
    tasks = {[] {
        const AppMessage refused[] = {Msg(DEVICE_POWER_KEY, 1), Msg(DEVICE_SERVICE_CHORD, 1),
                                      Msg(DEVICE_SYSTEM, SYS_EV_FULL_POWER_OFF), Msg(DEVICE_SYSTEM, SYS_EV_STORAGE_MODE)};
        // Each line joins the post result and the send result, so "00" means both were refused.
        for (const AppMessage& m : refused) TaskHarness::Log(S(OroPostMessage(0, &m)) + S(OroSendMessage(0, &m)));
        // Same device as two of the refused messages, so for DEVICE_SYSTEM it is the event that
        // decides.
        AppMessage ok = Msg(DEVICE_SYSTEM, 0x999);
        TaskHarness::Log("plain " + S(OroPostMessage(0, &ok)));
        WaitForever();
    }};
    Run();
    EXPECT_EQ(log, (std::vector<std::string>{"00", "00", "00", "00", "plain 1"}));
}

TEST_F(Messages, PoolExhaustionIsFatal) {
    tasks = {WaitForever, [] {
                 AppMessage m = Msg(kDev, 7);
                 // Task 1 never takes these, so each holds a pool record and the next post finds
                 // none left.
                 for (int i = 0; i < kAppMessagePool; ++i) OroPostMessage(1, &m);
                 TaskHarness::Log("posted all");
                 OroPostMessage(1, &m);
                 WaitForever();
             }};
    Run();
    EXPECT_EQ(log, (std::vector<std::string>{"posted all"}));
    ASSERT_EQ(fatal_texts.size(), 1u);
    EXPECT_EQ(fatal_texts[0], "Message pool exhausted");
    EXPECT_EQ(fatal_numbers[0], 32);
}

TEST_F(Messages, BadDestinationsAreFatal) {
    tasks = {[] {
        AppMessage m = Msg(kDev, 1), r{};
        OroPostMessage(17, &m);
        OroSendMessage(31, &m);
        // Unlike the post and the send to a bad destination, this returns 0 without a fatal error.
        // The calls before it return as well, since the fatal hook only records.
        TaskHarness::Log("sync to free slot " + S(OroSendSyncMessage(20, &m, &r)));
        WaitForever();
    }};
    Run();
    EXPECT_EQ(fatal_texts, (std::vector<std::string>{"PostMessage bad dest", "SendMessage bad dest"}));
    EXPECT_EQ(fatal_numbers, (std::vector<int>{31, 31}));
    EXPECT_EQ(log, (std::vector<std::string>{"sync to free slot 0"}));
}

TEST_F(Messages, ReceivingIntoNoBufferIsABadAppPointer) {
    // A message waits, so that a receive that went on would copy it.
    tasks = {[] {
        AppMessage m = Msg(kDev, 1);
        OroPostMessage(OroGetCurrentTaskID(), &m);
        OroGetMessage(nullptr);
        OroGetMessageRaw(nullptr);
        OroWaitForSpecificMessage(nullptr, &m, 2);
        TaskHarness::Log("still queued " + S(OroPeekMessage()));
        WaitForever();
    }};
    Run();
    EXPECT_EQ(fatal_texts, (std::vector<std::string>(3, "Bad app pointer")));
    EXPECT_EQ(fatal_numbers, (std::vector<int>(3, 55)));
    EXPECT_EQ(log, (std::vector<std::string>{"still queued 1"}));
}

TEST_F(Messages, PostFromTheSystemTaskIsFatal) {
    // system_body runs in task 0, where a post is fatal, although a synchronous send from there
    // works.
    system_body = [] {
        AppMessage m = Msg(kDev, 1);
        OroPostMessage(0, &m);
    };
    Run();
    EXPECT_EQ(fatal_texts, (std::vector<std::string>{"Bad call to OroPostMessage"}));
}

void SyncToEnding() {
    AppMessage m = Msg(kDev, 1), reply{};
    TaskHarness::Log("sync result " + S(OroSendSyncMessage(2, &m, &reply)));
    WaitForever();
}

TEST_F(Messages, SyncSenderIsReleasedWhenItsReceiverEnds) {
    tasks = {SyncToEnding, [] {
                 // Lets task 1 block in its synchronous send before this task ends without
                 // receiving.
                 OroTaskYield();
                 TaskHarness::Log("receiver ends");
             }};
    Run();
    EXPECT_EQ(log, (std::vector<std::string>{"receiver ends", "sync result 0"}));
    // The unread message must go back to the pool when its receiver ends.
    EXPECT_EQ(OsAppMessagesFree(), kAppMessagePool);
}

void SendToEnding() {
    AppMessage m = Msg(kDev, 1);
    TaskHarness::Log("send result " + S(OroSendMessage(2, &m)));
    WaitForever();
}

TEST_F(Messages, SendersBlockedOnAnEndingTaskAreReleased) {
    tasks = {SendToEnding, [] { OroTaskYield(); }};
    Run();
    // A plain send released this way returns 1, where a synchronous one returns 0, so 1 does not
    // prove that the message was read.
    EXPECT_EQ(log, (std::vector<std::string>{"send result 1"}));
    EXPECT_EQ(OsAppMessagesFree(), kAppMessagePool);
}

}  // namespace

namespace {

void QueueTaker() {
    for (;;) {
        OroTaskYield();  // busy when the message comes, so it is queued
        AppMessage m;
        int from = OroGetMessageRaw(&m);
        // The reply is made while the log text is being built, and the replier yields to the task
        // it answered. The sender's line therefore comes first in the log.
        TaskHarness::Log("took from " + std::to_string(from) + ", reply " + std::to_string(OroReplyMessage(from, &m)));
    }
}

TEST_F(Messages, SyncSendOfTheSystemTaskTakenFromTheQueueCanBeAnswered) {
    // The System task's index is 0, the sender value of the OS as well: its
    // queued synchronous send must still move on to "waiting for the reply".
    tasks = {QueueTaker};
    system_body = [] {
        AppMessage m = Msg(0x4000, 1), reply{};
        int ok = OroSendSyncMessage(1, &m, &reply);
        TaskHarness::Log("system sync " + std::to_string(ok));
    };
    Run();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "system sync 1");
    EXPECT_EQ(log[1], "took from 0, reply 1");
}

}  // namespace
