#pragma once

// A channel of a PCS (address 1) and a meter (address 2) against the
// simulated communication daemon, with a probe state that counts the
// channel's completed cycles and services that record what the channel
// registers above it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "OrvfcdSimulator.h"
#include "devicedef/DeviceOperationFactory.h"
#include "devicedef/OutputControlQuery.h"
#include "foundation/CheckSum.h"
#include "foundation/Clock.h"
#include "foundation/TimeStamp.h"
#include "rs485/DeviceControllerTestSupport.h"
#include "rs485/DeviceComProcessAccessData.h"
#include "rs485/DeviceDescriptionTestSupport.h"
#include "rs485/LoggingInfoChannel.h"
#include "rs485/RS485ChannelController.h"
#include "rs485/RS485ChannelState.h"
#include "rs485/RS485DeviceServices.h"
#include "rs485/RS485DeviceState.h"
#include "rs485/RS485DeviceStateLogging.h"
#include "rs485/SimChannelTestSupport.h"
#include "settings/LoggerSettingXmlManager.h"
#include "settings/SystemSettingXmlManager.h"
#include "support/TestRoot.h"
#include "support/WaitFor.h"
#include "upload/SummaryDeviceRecord.h"

namespace orvf {
namespace channel_test {

using namespace description_test;

inline const char* const kSocketSetting = "/run/orvfcd/orvalen.com";
constexpr int kChannel = 1;
using sim_channel_test::AddSimChannel;
using sim_channel_test::kMeter;
using sim_channel_test::kPcs;
using sim_channel_test::SimDevice;
// Long enough that a cycle never ends by its interval within a test.
constexpr int kLongIntervalSeconds = 600;
constexpr std::chrono::seconds kWait{30};

// A Modbus RTU frame with its CRC as a command slot carries it: its int16
// length, then the frame.
inline std::vector<std::uint8_t> RtuCommand(std::vector<std::uint8_t> frame) {
    const std::uint16_t crc = CheckSum::Crc16ModbusValue(frame.data(), static_cast<std::uint32_t>(frame.size()));
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    std::vector<std::uint8_t> command(2);
    DeviceComProcessAccessData::WriteInt16(command.data(), static_cast<std::int16_t>(frame.size()));
    command.insert(command.end(), frame.begin(), frame.end());
    return command;
}

// A write of one holding register (function 6).
inline std::vector<std::uint8_t> WriteRegister(int slave, int reg, int value) {
    return RtuCommand({static_cast<std::uint8_t>(slave), 6, static_cast<std::uint8_t>(reg >> 8),
                       static_cast<std::uint8_t>(reg & 0xFF), static_cast<std::uint8_t>(value >> 8),
                       static_cast<std::uint8_t>(value & 0xFF)});
}

// A read of holding registers (function 3).
inline std::vector<std::uint8_t> ReadRegisters(int slave, int reg, int count) {
    return RtuCommand({static_cast<std::uint8_t>(slave), 3, static_cast<std::uint8_t>(reg >> 8),
                       static_cast<std::uint8_t>(reg & 0xFF), static_cast<std::uint8_t>(count >> 8),
                       static_cast<std::uint8_t>(count & 0xFF)});
}

// A device state that never lets its device be accessed.
class NoAccessState : public RS485DeviceState {
public:
    void OnResponse(RS485DeviceController*) override {}
    void SetupNextOperation(RS485DeviceController*) override {}
    void Restart(RS485DeviceController*) override {}
    void CommunicationError(RS485DeviceController*, int) override {}
    void OnValidResponse(RS485DeviceController*) override {}
    bool IsAccessDevice(RS485DeviceController*) override { return false; }
    const char* GetName() const override { return "NoAccess"; }
};

// Logs like the logging state and counts what the controller tells it.
class ProbeState : public RS485ChannelState {
public:
    explicit ProbeState(RS485DeviceState* initial = RS485DeviceStateLogging::GetInstance(), bool logging = true)
        : initial_(initial), logging_(logging) {}
    RS485DeviceState* GetInitialDeviceState(RS485ChannelController&) override { return initial_; }
    bool IsLogging() const override { return logging_; }
    void OnCycleComplete(RS485ChannelController& controller) override {
        (controller.IsRunning() ? completed : completed_not_running)++;
    }
    bool IsContinue(RS485ChannelController&) override { return true; }
    void OnChannelFinished(RS485ChannelController&) override { finished++; }

    std::atomic<int> completed{0};
    std::atomic<int> completed_not_running{0};
    std::atomic<int> finished{0};

private:
    RS485DeviceState* const initial_;
    const bool logging_;
};

// Summary records as the logger core makes them; what the channel registers.
class RecordingServices : public RS485DeviceServices {
public:
    class ThrowingRecord : public RS485DeviceValueRecord {
    public:
        void AddValue(const std::shared_ptr<TimeStamp>&, const std::string&, const std::string&, double, std::int32_t,
                      const std::string&, const std::shared_ptr<MeasurementDevice>&, std::int32_t) override {
            throw std::runtime_error("record broke");
        }
    };

    std::shared_ptr<RS485DeviceValueRecord> AttachDevice(std::int32_t, const std::string& key,
                                                         const std::shared_ptr<MeasurementDevice>& device) override {
        if (throwing_records) return std::make_shared<ThrowingRecord>();
        auto record = SummaryDeviceRecord::Attach(key, device);
        std::lock_guard<std::mutex> lock(mutex);
        records.push_back(record);
        return record;
    }
    bool IsSummaryRunning() override { return true; }
    void RegisterChannelSummary(std::int32_t channel,
                                const std::vector<std::shared_ptr<RS485DeviceValueRecord>>& summary) override {
        std::lock_guard<std::mutex> lock(mutex);
        registered.push_back({channel, summary.size()});
    }
    void WriteInterfaceLog() override { interface_logs++; }

    bool throwing_records = false;
    std::mutex mutex;
    std::vector<std::shared_ptr<SummaryDeviceRecord>> records;
    std::vector<std::pair<int, std::size_t>> registered;
    std::atomic<int> interface_logs{0};
};

// The sample PCS with an O-control list of its limit write.
inline std::string PcsWithOControl() {
    std::string text = PcsWithoutOControl();
    Replace(text, "</lggrdev:OperationSequence>",
            "</lggrdev:OperationSequence><lggrdev:OperationSequence Mode=\"O-control\" SequenceId=\"2\">"
            "<lggrdev:OperationId>3</lggrdev:OperationId></lggrdev:OperationSequence>");
    return text;
}

// The sample PCS with a "scan" operation that a Normal block judges.
inline std::string PcsWithScan() {
    std::string text = SampleText(kSamplePcs);
    Replace(text, "<lggrdev:OperationInfo Mode=\"serial\"",
            "<lggrdev:OperationInfo Mode=\"scan\" OperationId=\"6\"><lggrdev:Query QueryId=\"1\" Function=\"3\" "
            "Address=\"0x0100\" AddressOffset=\"1\" Number=\"8\"/><lggrdev:Response><lggrdev:ResponseId>1"
            "</lggrdev:ResponseId><lggrdev:Normal><lggrdev:Condition Mode=\"TRUE\"/></lggrdev:Normal>"
            "</lggrdev:Response></lggrdev:OperationInfo><lggrdev:OperationInfo Mode=\"serial\"");
    return text;
}

inline std::string ChannelXml(int channel, int interval_seconds) {
    return description_test::Channel(
        channel,
        Address(kPcs, "<modbusAddress>1</modbusAddress>") +
            Address(kMeter,
                    "<modbusAddress>2</modbusAddress><type>UniversalMeter</type><errorWaitingTime>10</errorWaitingTime>",
                    "Meter"),
        3, "", interval_seconds);
}

class ChannelSimFixture : public ::testing::Test {
protected:
    // Channels 1 and, with `channels` 2, channel 2, each with both devices.
    void Prepare(int interval_seconds, int channels = 1) {
        Clock::Set(TimeStamp::ParseDateTime("2024-05-01 03:00:00")->GetTimestamp());
        ASSERT_TRUE(LoggerSettingXmlManager::GetInstance()->SetValue("ComSocketPath", kSocketSetting));
        std::filesystem::create_directories(std::filesystem::path(root_.PathOf(kSocketSetting)).parent_path());
        // A definition of an earlier Prepare must not be taken from the cache.
        DeviceOperationFactory::GetInstance()->ForgetParsedDefinitions();
        InstallDefinition("Pcs.xml", pcs_definition_);
        InstallDefinition("Meter.xml", SampleText("HarborMetering_HM-300.xml"));
        std::string xml;
        orvfsim::Plant plant;
        for (int channel = 1; channel <= channels; ++channel) {
            xml += ChannelXml(channel, interval_seconds);
            AddSimChannel(plant, channel);
        }
        ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(
            XmlNode::ParseString("<logger loggerId=\"L1\" plantId=\"P1\" serial=\"S1\"><general><outputControlPlantId>OC1"
                                 "</outputControlPlantId>" + general_extra_ + "</general>"
                                 "<deviceList>" + device_list_ + "</deviceList>"
                                 "<channelList maxDeviceId=\"31\">" +
                                 xml + "</channelList></logger>")));
        if (plant_hook_) plant_hook_(plant);
        orvfsim::SimulatorOptions options;
        options.socket_path = root_.PathOf(kSocketSetting);
        simulator_ = std::make_unique<orvfsim::OrvfcdSimulator>(plant, options);
        std::string error;
        ASSERT_TRUE(simulator_->Start(&error)) << error;
    }

    void TearDown() override {
        controllers_.clear();
        if (simulator_) simulator_->Stop();
        OutputControlQuery::SetHandler(nullptr);
    }

    // A controller of the channel entry, in the state given, not started.
    RS485ChannelController& Make(std::unique_ptr<RS485ChannelState> state, std::size_t channel_index = 0) {
        auto description = LoggingInfoChannel::Create(ChannelEntry(channel_index));
        EXPECT_TRUE(description);
        auto controller = std::make_unique<RS485ChannelController>(std::move(description), services_, output_);
        controller->SetChannelState(std::move(state));
        controllers_.push_back(std::move(controller));
        return *controllers_.back();
    }

    TestRoot root_;
    // The PCS's definition as Prepare installs it.
    std::string pcs_definition_ = PcsWithoutOControl();
    // Further children of the plant's general settings (a self-consumption
    // control, for instance).
    std::string general_extra_;
    // The children of the plant's device list.
    std::string device_list_;
    // Changes the simulated plant before Prepare starts it.
    std::function<void(orvfsim::Plant&)> plant_hook_;
    std::shared_ptr<RecordingServices> services_ = std::make_shared<RecordingServices>();
    std::shared_ptr<device_test::FakeOutputControl> output_ = std::make_shared<device_test::FakeOutputControl>();
    std::unique_ptr<orvfsim::OrvfcdSimulator> simulator_;
    std::vector<std::unique_ptr<RS485ChannelController>> controllers_;
};

}  // namespace channel_test
}  // namespace orvf
