// The RF usage profile's ring of event codes.
#include <gtest/gtest.h>

#include <string>

#include "os/radio/mobitex/rf_profile.h"

namespace {
std::string Last(int n) {
    char buffer[kProfileRingBytes + 1];
    RfProfileLastEvents(buffer, n);
    return buffer;
}
}  // namespace

TEST(RfProfile, TheRingKeepsTheNewest127Characters) {
    RfProfileInit();
    EXPECT_EQ(Last(20), std::string(20, ' ')) << "spaces at start";
    EXPECT_EQ(Last(127), std::string(127, ' '));
    struct Case {
        const char* code;
        const char* ends;
    } cases[] = {{"S", " S"}, {"?", "S?"}, {"Tm", "?Tm"}, {"Rd", "TmRd"}};
    for (const Case& c : cases) {
        RfProfileEvent(RfCode(c.code));
        std::string tail = Last(int(strlen(c.ends)));
        EXPECT_EQ(tail, c.ends) << c.code;
    }
    // 200 events of two characters: the ring holds the last 127 of the 400.
    std::string all;
    for (int i = 0; i < 200; ++i) {
        char code[3] = {char('A' + i % 26), char('a' + i % 26), 0};
        RfProfileEvent(RfCode(code));
        all += code;
    }
    EXPECT_EQ(Last(127), all.substr(all.size() - 127));
    EXPECT_EQ(Last(4), all.substr(all.size() - 4));
    RfProfileResetTimes();
    EXPECT_EQ(RfProfileCounter(0), 0);
    EXPECT_EQ(RfProfileHistory(RfProfileHistoryCurrent()).number, 0) << "no history in these builds";
}
