#pragma once

// Plant settings for the logging manager and the backward-flow state: RS-485
// channels with a chosen number of device addresses, the ECHONET Lite
// channel, self-consumption control complete enough for the real digital or
// analog set-up, output control; loaded as the daemon's settings load does
// (the model, then the self-consumption set-up).

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "control/OutputControlManager.h"
#include "control/SelfConsumptionControl.h"
#include "core/LoggingManager.h"
#include "echonet/ScriptedEchonetTransport.h"
#include "foundation/Clock.h"
#include "foundation/FileUtil.h"
#include "foundation/TimeStamp.h"
#include "foundation/XmlNode.h"
#include "rs485/RS485ChannelController.h"
#include "rs485/RS485DeviceController.h"
#include "settings/LoggerSettingXmlManager.h"
#include "settings/SystemSettingXmlManager.h"
#include "support/TestRoot.h"

namespace orvf {
namespace logging_test {

// The time the tests run at (UTC); fourteen days back from its date begin
// at 2024-05-01 00:00:00.
inline const std::string kNow = "2024-05-15 10:00:00";

// A channel entry with addresses 1 .. address_count.
inline std::string Channel(int no, int address_count) {
    std::string addresses;
    for (int address = 1; address <= address_count; ++address) {
        const std::string n = std::to_string(address);
        addresses += "<address no=\"" + n + "\"><deviceId>" + std::to_string(no * 10 + address) +
                     "</deviceId><deviceName>DEV-" + n + "</deviceName><errorWaitingTime>60</errorWaitingTime>"
                     "<type>PCS</type><manufacturer>Sample</manufacturer><model>SP-50</model>"
                     "<deviceSettingFile>SamplePcs</deviceSettingFile><databit>8</databit><stopbit>1</stopbit>"
                     "<parity>0</parity><comInterval>0</comInterval><comEnabled>1</comEnabled></address>";
    }
    return "<channel no=\"" + std::to_string(no) + "\"><baudRate>3</baudRate><receptionInterval>60</receptionInterval>"
           "<addressList>" + addresses + "</addressList></channel>";
}

// The tags only the analog set-up reads: a scale of -100 kW at 800 counts
// to 100 kW at 4000, the UPR at -10 % of the capacity.
inline const std::string kAnalogTags =
    "<powerValueMax>100</powerValueMax><powerValueMaxUnit>1</powerValueMaxUnit><powerValueMin>-100</powerValueMin>"
    "<powerValueMinUnit>1</powerValueMinUnit><hysteresis>0</hysteresis><uprThreshold>-10</uprThreshold>"
    "<kp>0.5</kp><kd>0.1</kd><step>1</step><broadcastInterval>2.5</broadcastInterval><responseUp>10</responseUp>"
    "<responseUpUnit>0</responseUpUnit><responseDown>10</responseDown><responseDownUnit>0</responseDownUnit>"
    "<analogUpperLimit>4095</analogUpperLimit><analogLowerLimit>0</analogLowerLimit>"
    "<analogLimitOverTime>3</analogLimitOverTime>";

// Self-consumption control in mode 1 (digital) or 2 (analog) with the UPR
// control behaviour; every tag either set-up requires is there.
inline std::string SelfConsumption(int mode, int upr_control_behavior) {
    return "<selfConsumptionControl enabled=\"" + std::to_string(mode) +
           "\"><purchaseMeter>11</purchaseMeter><purchaseMeterInterval>1</purchaseMeterInterval>"
           "<threshold>10</threshold><raiseRate>2</raiseRate><loweringRate>2</loweringRate><broadcast>0</broadcast>"
           "<uprControlBehavior>" + std::to_string(upr_control_behavior) + "</uprControlBehavior>" + kAnalogTags +
           "</selfConsumptionControl>";
}

// The definition every address of Channel names, in the definition folder
// of the current root: the sample PCS, so that each device is described as
// a real start of logging describes it.
inline void InstallSamplePcsDefinition() {
    const std::string folder = FileUtil::GetDeviceXmlDirPath();
    ASSERT_TRUE(FileUtil::CreateDirectory(folder, true));
    ASSERT_TRUE(FileUtil::CopyFile(std::string(ORVF_SOURCE_DIR) + "/samples/DeviceXML/KestrelWorks_KW-PCS10.xml",
                                   folder + "/SamplePcs.xml"));
}

// Every element output control needs.
inline const std::string kOutputControl =
    "<outputControlPlantId>OC-1</outputControlPlantId><outputControlStandAlone>0</outputControlStandAlone>"
    "<outputScheduleInformationServerUrl>https://schedule.example/api</outputScheduleInformationServerUrl>"
    "<electricitySalesType>0</electricitySalesType><outputControlElectricityMeter>0</outputControlElectricityMeter>";

inline std::string Plant(const std::string& channels, const std::string& general = "") {
    return "<logger loggerId=\"L1\" plantId=\"P1\" serial=\"S1\"><general>" + general +
           "</general><deviceList><pcsList><pcs pcsName=\"PCS-1\"><pcsGeneral><ratedOutput>49.5</ratedOutput>"
           "<solarBatteryPower>60.0</solarBatteryPower></pcsGeneral></pcs></pcsList></deviceList>"
           "<channelList maxDeviceId=\"31\">" + channels + "</channelList></logger>";
}

// The model from the text, then the self-consumption set-up that every load
// of SystemSetting.xml runs; the definition the devices name is put in place.
inline void LoadPlant(const std::string& text) {
    InstallSamplePcsDefinition();
    ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(XmlNode::ParseString(text)));
    SelfConsumptionControl::GetInstance()->UdSCSetting();
    OutputControlManager::GetInstance()->UpdateOutputControlSetting();
}

inline LoggingManager* Logging() { return LoggingManager::GetInstance(); }

// The device controllers of every running channel controller.
inline std::vector<std::shared_ptr<RS485DeviceController>> Devices() {
    std::vector<std::shared_ptr<RS485DeviceController>> devices;
    if (const auto controllers = Logging()->GetChannelControllers()) {
        for (const auto& controller : *controllers) {
            for (const auto& device : controller->GetDeviceControllers()) devices.push_back(device);
        }
    }
    return devices;
}

// A fresh root with every level let through and the clock at kNow.
class LoggingTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::make_unique<TestRoot>();
        Clock::Set(TimeStamp::ParseDateTime(kNow)->GetTimestamp());
        LoggerSettingXmlManager::GetInstance()->SetValue("LogLevel", "0");
    }
    void TearDown() override {
        TestRoot::ResetSingletons();
        Clock::Reset();
        root_.reset();
    }

    std::unique_ptr<TestRoot> root_;
    // A plant with an ECHONET Lite channel searches at every start of
    // logging: a network with no node in it answers none, and nothing goes
    // out of the machine.
    std::shared_ptr<test::ScriptedNetwork> echonet_network_ = std::make_shared<test::ScriptedNetwork>();
    test::ScriptedNetwork::Installed echonet_installed_{echonet_network_};
};

}  // namespace logging_test
}  // namespace orvf
