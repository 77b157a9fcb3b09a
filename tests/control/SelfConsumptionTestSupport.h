#pragma once

// What the self-consumption tests share: a plant of two PCS on channel 1
// (addresses 1 and 2, both taking part in the analog control) and purchase
// meters 11 and 12, the settings of either mode, the settable clocks and a
// recording of what the analog loop hands up.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "control/SelfConsumptionAnalogControl.h"
#include "control/SelfConsumptionAnalogOutlets.h"
#include "control/SelfConsumptionControl.h"
#include "foundation/Clock.h"
#include "foundation/TimeStamp.h"
#include "foundation/XmlNode.h"
#include "settings/LoggerSettingXmlManager.h"
#include "settings/SystemSettingXmlManager.h"
#include "support/TestRoot.h"

namespace orvf {
namespace sc_test {

using namespace std::chrono_literals;

// Inside the default measurement hours.
inline const std::string kNow = "2024-05-15 10:00:00";

// Tag name -> text; an empty text leaves the tag out.
using Tags = std::map<std::string, std::string>;

inline Tags DigitalTags() {
    return {{"purchaseMeterList", "<purchaseMeter no=\"1\">11</purchaseMeter><purchaseMeter no=\"2\">12</purchaseMeter>"},
            {"purchaseMeterInterval", "1"},
            {"threshold", "10"},
            {"raiseRate", "3"},
            {"loweringRate", "2"},
            {"broadcast", "0"},
            {"uprControlBehavior", "1"}};
}

// A scale of -100 kW at 800 counts to 100 kW at 4000 (62.5 W a count,
// 2400 counts = 0 W); a setting cycle of one second (10 ticks).
inline Tags AnalogTags() {
    return {{"powerValueMax", "100"},      {"powerValueMaxUnit", "1"}, {"powerValueMin", "-100"},
            {"powerValueMinUnit", "1"},    {"threshold", "5"},         {"hysteresis", "0"},
            {"uprThreshold", "-10"},       {"kp", "1"},                {"kd", "0"},
            {"step", "1"},                 {"broadcast", "0"},         {"broadcastInterval", "2"},
            {"responseUp", "10"},          {"responseUpUnit", "0"},    {"responseDown", "10"},
            {"responseDownUnit", "0"},     {"analogUpperLimit", "4095"}, {"analogLowerLimit", "0"},
            {"analogLimitOverTime", "3"},  {"uprControlBehavior", "1"}};
}

inline std::string SelfConsumptionElement(int mode, const Tags& tags) {
    std::string text = "<selfConsumptionControl enabled=\"" + std::to_string(mode) + "\">";
    for (const auto& tag : tags) {
        if (tag.second.empty()) continue;
        text += "<" + tag.first + ">" + tag.second + "</" + tag.first + ">";
    }
    return text + "</selfConsumptionControl>";
}

// Two PCS of 50 kW on channel 1, addresses 1 and 2.
inline std::string Plant(const std::string& self_consumption, const std::string& pcs_rated = "50") {
    std::string pcs;
    std::string addresses;
    for (int address = 1; address <= 2; ++address) {
        const std::string n = std::to_string(address);
        pcs += "<pcs pcsName=\"PCS-" + n + "\"><pcsGeneral><rs485Interface>1</rs485Interface><communicationAddress>" +
               n + "</communicationAddress><ratedOutput>" + pcs_rated + "</ratedOutput><solarBatteryPower>60"
               "</solarBatteryPower></pcsGeneral></pcs>";
        addresses += "<address no=\"" + n + "\"><deviceId>" + n + "</deviceId><deviceName>PCS-" + n +
                     "</deviceName><type>PCS</type><selfConsumptionControlEnabled>1</selfConsumptionControlEnabled>"
                     "</address>";
    }
    return "<logger loggerId=\"L1\" plantId=\"P1\" serial=\"S1\"><general>" + self_consumption +
           "</general><deviceList><pcsList>" + pcs +
           "</pcsList></deviceList><channelList maxDeviceId=\"31\"><channel no=\"1\"><baudRate>3</baudRate>"
           "<receptionInterval>5</receptionInterval><addressList>" + addresses +
           "</addressList></channel></channelList></logger>";
}

inline SelfConsumptionControl* Control() { return SelfConsumptionControl::GetInstance(); }

// The plant loaded and the self-consumption set-up run, as every load of
// the settings does.
inline void LoadPlant(const std::string& text) {
    ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(XmlNode::ParseString(text)));
    Control()->UdSCSetting();
}

// What the analog loop hands up, recorded.
class RecordingOutlets : public SelfConsumptionAnalogOutlets {
public:
    void RequestExecute() override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++executes_;
    }
    void NotifyUprContact(bool on) override {
        // The contact watch's UPR path as the daemon runs it.
        Control()->SetUprContactState(on);
        Control()->SetOutputZeroRate();
        std::lock_guard<std::mutex> lock(mutex_);
        upr_.push_back(on);
    }
    void DetectLimitError(const std::string& detail) override {
        std::lock_guard<std::mutex> lock(mutex_);
        limit_errors_.push_back(detail);
    }
    int Executes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return executes_;
    }
    std::vector<bool> Upr() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return upr_;
    }
    std::vector<std::string> LimitErrors() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return limit_errors_;
    }

private:
    mutable std::mutex mutex_;
    int executes_ = 0;
    std::vector<bool> upr_;
    std::vector<std::string> limit_errors_;
};

// A fresh root, the wall clock at kNow and the monotonic clock fixed.
class SelfConsumptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::make_unique<TestRoot>();
        Clock::Set(TimeStamp::ParseDateTime(kNow)->GetTimestamp());
        Clock::SetMonotonicMs(1000000);
        LoggerSettingXmlManager::GetInstance()->SetValue("LogLevel", "3");
    }
    void TearDown() override {
        TestRoot::ResetSingletons();
        Clock::Reset();
        Clock::ResetMonotonic();
        root_.reset();
    }

    std::unique_ptr<TestRoot> root_;
};

}  // namespace sc_test
}  // namespace orvf
