// Sessions of the modem service on the fake device: the test plays the
// computer on the serial port and the radio, and pumps the task's messages
// through the session as its message loop would.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/modem/kup_session.h"
#include "os/modem/ncl_session.h"
#include "tests/os/modem/modem_fake.h"
#include "tests/support/modem_client.h"

struct SessionTest : ::testing::Test {
    ModemHandOver out{};
    bool ended = false;

    void SetUp() override;
    void TearDown() override;

    // The serial driver's side: what the computer sends arrives with 0x503;
    // what the session wrote leaves, and 0x504 follows.
    void PcSends(const Bytes& bytes);
    void Post(uint32_t device, uint32_t event, uint32_t sub = 0, uintptr_t d0 = 0, uintptr_t d1 = 0,
              uintptr_t d2 = 0);
    // Takes every queued message through the session until none is left.
    void Pump();
    void Advance(uint32_t ticks);
    virtual bool Handle(const AppMessage& m) = 0;
};

struct NclTest : SessionTest {
    NclSession* session = nullptr;
    NclDecoder decoder;

    void TearDown() override;
    void Start(uint32_t in_code = 0, const Bytes& handed_over = {});
    // Start in two steps: the session made, then started.
    void Create();
    void Begin(uint32_t in_code = 0, const Bytes& handed_over = {});
    bool Handle(const AppMessage& m) override;
    NclContext& C() { return *session->Context(); }
    // The frames the computer got since the last call, as NclFrame::Text.
    std::vector<std::string> Got();
    // Sends a command and returns what came back.
    std::vector<std::string> Command(uint16_t tag, const std::string& payload);
};

struct KupTest : SessionTest {
    KupSession* session = nullptr;
    KupDecoder decoder;

    void TearDown() override;
    void Start(uint32_t in_code = 0, const Bytes& handed_over = {});
    bool Handle(const AppMessage& m) override;
    KupHandler& H() { return *session->Handler(); }
    std::vector<KupFrameIn> Got();
};
