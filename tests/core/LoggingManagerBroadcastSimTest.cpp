// A self-consumption broadcast channel as a start of logging makes it,
// against the simulated communication daemon: its passes come every 10 ms
// while each device is asked once per monitoring sweep (the purchase meter
// on its own timetable), and the error-rate lines count only the cycles in
// which a device was asked. A healthy device reads 0, a silent one 1.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>
#include <string>

#include "OrvfcdSimulator.h"
#include "control/RS485OutputControlAdapter.h"
#include "control/SelfConsumptionControl.h"
#include "core/LoggerDeviceServices.h"
#include "core/LoggingManager.h"
#include "core/LoggingTestSupport.h"
#include "foundation/ErrorRateLog.h"
#include "foundation/FileUtil.h"
#include "foundation/StringUtil.h"
#include "rs485/ChannelControllerTestSupport.h"
#include "rs485/RS485OutputControl.h"

namespace orvf {
namespace {

using namespace channel_test;

// Digital self-consumption control that broadcasts, with the meter (device
// 12) as its purchase meter, polled every second.
std::string BroadcastSelfConsumption() {
    return "<selfConsumptionControl enabled=\"1\"><purchaseMeter>12</purchaseMeter>"
           "<purchaseMeterInterval>1</purchaseMeterInterval><threshold>10</threshold><raiseRate>2</raiseRate>"
           "<loweringRate>2</loweringRate><broadcast>1</broadcast><uprControlBehavior>0</uprControlBehavior>" +
           logging_test::kAnalogTags + "</selfConsumptionControl>";
}

// "PhId:[id] ErrRate:[..] SystemErrRate:[..]" of each device, the rates as
// written; the last line of a device counts.
std::map<std::string, std::string> RateLines(const std::string& text) {
    static const std::regex kLine(R"(PhId:\[(\d{4})\] (ErrRate:\[[^\]]*\] SystemErrRate:\[[^\]]*\]))");
    std::map<std::string, std::string> rates;
    for (std::sregex_iterator it(text.begin(), text.end(), kLine), end; it != end; ++it) {
        rates[(*it)[1].str()] = (*it)[2].str();
    }
    return rates;
}

class LoggingManagerBroadcastSimTest : public ChannelSimFixture {
protected:
    void TearDown() override {
        LoggingManager::GetInstance()->StopLogging();
        ErrorRateLog::Close();
        RS485OutputControl::Register(nullptr);
        RS485DeviceServices::Register(nullptr);
        ChannelSimFixture::TearDown();
        TestRoot::ResetSingletons();
        Clock::Reset();
    }

    // Exchanges whose only slot asks the address.
    std::size_t Asked(int address) const {
        std::size_t count = 0;
        for (const auto& exchange : simulator_->Exchanges()) {
            if (exchange.slots.size() == 1 && exchange.slots[0].address == address) ++count;
        }
        return count;
    }

    // The start of logging searches ECHONET Lite devices: a network with no
    // node in it answers none, and nothing leaves the machine.
    std::shared_ptr<test::ScriptedNetwork> echonet_network_ = std::make_shared<test::ScriptedNetwork>();
    test::ScriptedNetwork::Installed echonet_installed_{echonet_network_};
};

TEST_F(LoggingManagerBroadcastSimTest, ErrorRatesCountOnlyTheCyclesInWhichADeviceWasAsked) {
    general_extra_ = BroadcastSelfConsumption();
    // The control's threshold is a share of the PCSs' capacity.
    device_list_ = "<pcsList><pcs pcsName=\"PCS-1\"><pcsGeneral><ratedOutput>49.5</ratedOutput>"
                   "<solarBatteryPower>60.0</solarBatteryPower></pcsGeneral></pcs></pcsList>";
    ASSERT_NO_FATAL_FAILURE(Prepare(1));
    SelfConsumptionControl::GetInstance()->UdSCSetting();
    ASSERT_TRUE(SelfConsumptionControl::GetInstance()->IsBroadcast());
    // The purchase meter answers nothing; the PCS answers every poll.
    simulator_->SetStatusBits(kChannel, kMeter, 4);
    ErrorRateLog::Init();
    LoggerDeviceServices::Install();
    RS485OutputControl::Register(std::make_shared<RS485OutputControlAdapter>(nullptr));
    LoggingManager* logging = LoggingManager::GetInstance();
    logging->StartLogging();
    const auto controllers = logging->GetChannelControllers();
    ASSERT_TRUE(controllers);
    ASSERT_EQ(controllers->size(), 1u);

    // A few sweeps of one second each: several hundred passes.
    ASSERT_TRUE(WaitFor([&] { return Asked(kPcs) >= 3 && Asked(kMeter) >= 3; }, kWait));
    // Every exchange was a synchronous send of one device.
    for (const auto& exchange : simulator_->Exchanges()) EXPECT_EQ(exchange.slots.size(), 1u);

    // Stopped first, so that no send is half done when the lines are written.
    logging->StopLogging();
    const auto time = std::make_shared<TimeStamp>(Clock::Now());
    for (const auto& controller : *controllers) controller->WriteErrorRateLog(time);
    ErrorRateLog::Close();
    const auto rates =
        RateLines(StringUtil::ReadFile(FileUtil::GetInstance()->GetLogDirPath() + "/ErrorRate.log"));
    const std::map<std::string, std::string> expected = {
        {"0101", "ErrRate:[0.000000] SystemErrRate:[0.000000]"},
        {"0102", "ErrRate:[1.000000] SystemErrRate:[1.000000]"},
    };
    EXPECT_EQ(rates, expected);
}

}  // namespace
}  // namespace orvf
