// What the RS-485 channels learn of the self-consumption settings through
// the adapter the daemon registers: broadcast, purchase meters and their
// interval, the analog broadcast interval and UPR trigger.

#include "control/RS485OutputControlAdapter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "control/SelfConsumptionAnalogControl.h"
#include "control/SelfConsumptionControl.h"
#include "core/LoggingTestSupport.h"

namespace orvf {
namespace logging_test {
namespace {

class RS485OutputControlAdapterTest : public LoggingTest {};

TEST_F(RS485OutputControlAdapterTest, TheChannelsSeeTheSelfConsumptionSettings) {
    struct Case {
        const char* name;
        std::string settings;
        bool enabled;
        bool broadcast;
        std::vector<std::int32_t> meters;
        std::int32_t meter_interval_of_1000;
        std::optional<std::int32_t> analog_interval;
    };
    const auto control = [](int mode, int broadcast, const std::string& meter_interval) {
        return "<selfConsumptionControl enabled=\"" + std::to_string(mode) +
               "\"><purchaseMeter>12</purchaseMeter><purchaseMeterInterval>" + meter_interval +
               "</purchaseMeterInterval><threshold>10</threshold><raiseRate>2</raiseRate><loweringRate>2"
               "</loweringRate><broadcast>" + std::to_string(broadcast) +
               "</broadcast><uprControlBehavior>0</uprControlBehavior>" + kAnalogTags +
               "</selfConsumptionControl>";
    };
    const std::vector<Case> cases = {
        {"digital, broadcast", control(1, 1, "0.5"), true, true, {12}, 500, std::nullopt},
        {"digital, broadcast, no meter interval", control(1, 1, "0"), true, true, {12}, 1000, std::nullopt},
        {"digital, polled", control(1, 0, "0.5"), true, false, {12}, 0, std::nullopt},
        // The purchase-meter interval is the digital mode's: none in analog.
        {"analog, broadcast", control(2, 1, "0.5"), true, true, {}, 0, 2500},
        {"off", control(0, 1, "0.5"), false, false, {}, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadPlant(Plant(Channel(1, 1), c.settings));
        RS485OutputControlAdapter adapter(nullptr);
        EXPECT_EQ(adapter.IsSelfConsumptionEnabled(), c.enabled);
        EXPECT_EQ(adapter.IsSelfConsumptionBroadcast(), c.broadcast);
        EXPECT_EQ(adapter.GetPurchaseMeterDeviceIds(), c.meters);
        EXPECT_EQ(adapter.IsPurchaseMeter(12), !c.meters.empty());
        EXPECT_FALSE(adapter.IsPurchaseMeter(11));
        EXPECT_EQ(adapter.GetPurchaseMeterIntervalMs(1000), c.meter_interval_of_1000);
        EXPECT_EQ(adapter.GetAnalogBroadcastIntervalMs(), c.analog_interval);
        // -10 % of 49.5 kW on the scale of -100 kW at 800 counts to 100 kW
        // at 4000: 2320 counts.
        EXPECT_EQ(adapter.GetAnalogUprValue(), c.analog_interval ? std::optional<std::int32_t>(2320) : std::nullopt);
    }
}

}  // namespace
}  // namespace logging_test
}  // namespace orvf
