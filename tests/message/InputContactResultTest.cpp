#include "message/InputContactResult.h"

#include "foundation/TimeStamp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvf {
namespace {

// A record rebuilt from a stored row gives back the state text it was built
// from, and the flags the event path reads.
TEST(InputContactResultTest, StoredStateTextsRebuildTheFlags) {
    struct Case {
        std::string state_text;
        bool on;
        bool power_outage;
    };
    const std::vector<Case> cases = {
        {"ON", true, false},
        {"OFF", false, false},
        {"ON-DOWN", true, true},
        {"OFF-DOWN", false, true},
    };
    const TimeStamp time(1714557600);  // 2024-05-01 10:00:00 UTC
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state_text);
        const InputContactResult record(3, c.state_text, time, "E12");
        EXPECT_EQ(c.on, record.IsOn());
        EXPECT_EQ(c.power_outage, record.IsPowerOutage());
        EXPECT_EQ(c.state_text, record.GetStateText());
        EXPECT_EQ(3, record.GetContactNumber());
        EXPECT_EQ("E12", record.GetErrorCode());
        EXPECT_EQ(time, record.GetTimeStamp());
    }
}

TEST(InputContactResultTest, PowerOutageRecordsOfThePowerWork) {
    const TimeStamp time(1714557600);
    const InputContactResult failure(0, true, time, true);
    const InputContactResult power_return(0, false, time, true);
    EXPECT_EQ("ON-DOWN", failure.GetStateText());
    EXPECT_EQ("OFF-DOWN", power_return.GetStateText());
    EXPECT_EQ(InputContactResult::GetPowerOutageStateText(true), failure.GetStateText());
    EXPECT_EQ(InputContactResult::GetPowerOutageStateText(false), power_return.GetStateText());
    EXPECT_EQ("", failure.GetErrorCode());
    EXPECT_EQ(0, failure.GetContactNumber());
    EXPECT_EQ("ON", InputContactResult(5, true, time, false).GetStateText());
}

// Literal texts rebuild a stored record too, instead of turning into the
// flags of a live one; a live contact change carries its relay's code.
TEST(InputContactResultTest, LiteralTextsAndRelayCodes) {
    const TimeStamp time(1714557600);
    const InputContactResult stored(3, "OFF", time, "");
    EXPECT_FALSE(stored.IsOn());
    EXPECT_FALSE(stored.IsPowerOutage());
    EXPECT_EQ("OFF", stored.GetStateText());
    const InputContactResult empty(3, "", time, "");
    EXPECT_FALSE(empty.IsOn());

    const InputContactResult relay(2, true, "1", time);
    EXPECT_TRUE(relay.IsOn());
    EXPECT_FALSE(relay.IsPowerOutage());
    EXPECT_EQ("1", relay.GetErrorCode());
    EXPECT_EQ(time, relay.GetTimeStamp());
}

}  // namespace
}  // namespace orvf
