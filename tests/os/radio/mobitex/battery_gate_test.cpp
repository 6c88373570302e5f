// The battery gate and a send: the handheld refuses an MPAK while its
// battery keeps the radio from running; the pager hands it to the radio.
#include "mobitex_fixture.h"
#include "oro_model.h"
#include "os/kernel/kernel.h"
#include "os/kernel/hooks.h"
#include "os/radio/mobitex/radio_api.h"
#include "os/radio/mobitex/radio_codes.h"

namespace {
using BatteryGate = MobitexFixture;
}  // namespace

TEST_F(BatteryGate, AClosedGateRefusesASendOnTheHandheldOnly) {
    Start();
    RadioOn();
    ASSERT_TRUE(MobitexBatteryGateOpen());
    // A battery condition closes the gate.
    g_hooks.OsBatteryCondition = [] { return uint32_t(1); };
    Do(1, [] { MobitexUpdateBatteryGate(); });
    ASSERT_FALSE(MobitexBatteryGateOpen());
    requests.clear();
    int tag = 0;
    Do(1, [&] {
        MpakHeader h{};
        h.addressee = 77;
        h.type = MPAK_TYPE_TEXT;
        tag = RadioSendMpak(&h, "abc", 3);
    });
    int transmits = 0;
    for (uint16_t code : RequestCodes()) transmits += code == kReqTransmit;
    if (kDeviceType == 3) {
        EXPECT_EQ(tag, MPAK_ERR_NOT_USABLE);
        EXPECT_EQ(transmits, 0);
    } else {
        EXPECT_GE(tag, 0);
        EXPECT_EQ(transmits, 1);
    }
}
