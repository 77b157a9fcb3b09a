// The sample plant that tools/run_sample.sh runs: its settings, the device
// definitions they name and the simulated communication daemon's device file
// must describe the same devices. Otherwise a new user sees devices refused
// or queries time out, and learns nothing about the daemon from the sample.

#include "OrvfcdSimulator.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devicedef/DeviceOperation.h"
#include "devicedef/DeviceOperationInterface.h"
#include "devicedef/OperationInfo.h"
#include "devicedef/ResponseCondition.h"
#include "devicedef/Structures.h"
#include "devicedef/Variables.h"
#include "foundation/ByteDataHolder.h"
#include "foundation/Channel.h"
#include "foundation/StringUtil.h"
#include "foundation/XmlNode.h"
#include "message/OperationController.h"
#include "rs485/DeviceComProcessAccessData.h"
#include "rs485/DeviceDescriptionTestSupport.h"
#include "rs485/ExchangeTestSupport.h"
#include "rs485/LoggingInfoChannel.h"
#include "rs485/LoggingInfoDevice.h"
#include "rs485/RS485AccessRequest.h"
#include "rs485/RS485DeviceSetPortParamsUtility.h"
#include "settings/LoggerSettingXmlManager.h"
#include "settings/SystemSettingXmlManager.h"
#include "settings/XmlDataChannel.h"
#include "settings/XmlDataChannelAddress.h"
#include "settings/XmlDataChannelList.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

using exchange_test::RecordingCallback;
using exchange_test::TestRequest;
using Data = DeviceComProcessAccessData;

const char* const kSocketSetting = "/mnt/system/orvcom/orvalen.com";
const std::string kSamples = std::string(ORVF_SOURCE_DIR) + "/samples";

// What the definitions decode, as the device controller would hand it on:
// measurement id -> value with its scale factor applied.
class SampleDevice : public DeviceOperationInterface {
public:
    SampleDevice(std::shared_ptr<DeviceOperation> definition, int slave, int unit)
        : definition_(std::move(definition)), slave_(slave), unit_(unit) {}

    void SetMeasurementValue(const std::string& /*branch_no*/, const std::string& measurement_id,
                             std::int32_t scale_factor, double value, const std::string& /*unit*/) override {
        values_[measurement_id] = value / std::pow(10.0, scale_factor);
    }
    // The rate the output control (or the self-consumption control) asks
    // for, in percent.
    std::int32_t GetServerRate() override { return rate_; }
    float GetSelfConsumptionRate() override { return static_cast<float>(rate_); }
    void SetRate(std::int32_t rate) { rate_ = rate; }
    DeviceOperation* GetDeviceOperation() override { return definition_.get(); }
    std::int32_t GetSlaveAddress() override { return slave_; }
    std::int32_t GetUnitId() override { return unit_; }
    std::string GetDeviceId() override { return definition_->GetDeviceKey(); }

    const std::map<std::string, double>& Values() const { return values_; }

private:
    std::shared_ptr<DeviceOperation> definition_;
    int slave_;
    int unit_;
    std::int32_t rate_ = 100;
    std::map<std::string, double> values_;
};

// Noon in Tokyo, where the sample plant's curves put the sun highest.
std::chrono::system_clock::time_point SummerNoonInTokyo() {
    struct tm when {};
    when.tm_year = 2026 - 1900;
    when.tm_mon = 5;
    when.tm_mday = 21;
    when.tm_hour = 3;
    return std::chrono::system_clock::from_time_t(::timegm(&when));
}

class SamplePlantConsistencyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoggerSettingXmlManager::GetInstance()->SetValue("ComSocketPath", kSocketSetting));
        // Every sample definition, as tools/run_sample.sh installs them.
        for (const auto& entry : std::filesystem::directory_iterator(kSamples + "/DeviceXML")) {
            const std::string name = entry.path().filename().string();
            description_test::InstallDefinition(name, description_test::SampleText(name));
        }
        ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(
            XmlNode::ParseString(StringUtil::ReadFile(kSamples + "/SystemSetting.xml"))));
        const auto list = SystemSettingXmlManager::GetInstance()->GetChannelList();
        ASSERT_TRUE(list);
        ASSERT_FALSE(list->GetChannels().empty());
        for (const auto& entry : list->GetChannels()) {
            // Channel 4 is the ECHONET Lite channel, not one of the communication daemon.
            if (entry->GetNo() == 4) continue;
            SCOPED_TRACE("channel " + std::to_string(entry->GetNo()));
            auto channel = LoggingInfoChannel::Create(*entry);
            ASSERT_TRUE(channel);
            // None refused: every address entry became a polled device.
            ASSERT_EQ(entry->GetAddressList().size(), channel->GetDevices().size());
            channels_.push_back(std::move(channel));
        }
        plant_ = orvfsim::Plant::FromFile(kSamples + "/orvfcd_sim_plant.json");
    }

    const orvfsim::DeviceConfig* SimulatedDevice(int channel, int address) const {
        const orvfsim::ChannelConfig* found = plant_.FindChannel(channel);
        if (found == nullptr) return nullptr;
        for (const auto& device : found->devices) {
            if (device.address == address) return &device;
        }
        return nullptr;
    }

    // The channel's request as the channel controller builds it, reduced to
    // the one query.
    static std::unique_ptr<Data> Request(const LoggingInfoChannel& channel, const LoggingInfoDevice& device,
                                         const ByteDataHolder& query) {
        auto data = std::make_unique<Data>(channel.GetChannelNumber(), channel.GetChannelType());
        const bool serial = channel.GetChannelType() == Data::kChannelTypeSerial;
        if (serial) {
            Data::WriteInt32(data->GetBuffer() + Data::kSerialChannelNumberOffset, channel.GetChannelNumber());
            data->GetBuffer()[Data::kSerialBaudRateOffset] = static_cast<std::uint8_t>(channel.GetBaudRate());
        }
        for (const auto& each : channel.GetDevices()) {
            if (serial) {
                RS485DeviceSetPortParamsUtility::SetPortParams(data->GetPortEntry(each->GetAddress()), *each);
            } else {
                RS485DeviceSetPortParamsUtility::SetLanParams(data->GetLanEntry(each->GetAddress()), *each);
            }
        }
        EXPECT_TRUE(data->SetCommand(device.GetAddress(), query.data, query.length));
        return data;
    }

    static RecordingCallback::Call Exchange(const Data& data) {
        const auto call = exchange_test::ExchangeOnWorker(data);
        EXPECT_NE(1, call.code) << "no outcome";
        return call;
    }

    TestRoot root_;
    std::vector<std::unique_ptr<LoggingInfoChannel>> channels_;
    orvfsim::Plant plant_;
};

TEST_F(SamplePlantConsistencyTest, EveryDeviceHasItsDefinitionAndItsSimulatedDeviceOnTheSameLine) {
    std::size_t devices = 0;
    for (const auto& channel : channels_) {
        const orvfsim::ChannelConfig* simulated = plant_.FindChannel(channel->GetChannelNumber());
        ASSERT_NE(nullptr, simulated) << "channel " << channel->GetChannelNumber();
        const bool serial = channel->GetChannelType() == Data::kChannelTypeSerial;
        EXPECT_EQ(serial ? 1 : 2, simulated->type);
        EXPECT_EQ(channel->GetDevices().size(), simulated->devices.size());
        for (const auto& device : channel->GetDevices()) {
            SCOPED_TRACE("device " + device->GetDeviceKey() + " " + device->GetDeviceName());
            ++devices;
            const auto definition = device->GetDeviceOperation();
            ASSERT_TRUE(definition);
            ASSERT_TRUE(definition->CreateLoggingOperationController());
            // Address 0 would make every query a broadcast, which no device answers.
            EXPECT_NE(0, device->GetModbusAddress());
            const orvfsim::DeviceConfig* sim = SimulatedDevice(channel->GetChannelNumber(), device->GetAddress());
            ASSERT_NE(nullptr, sim);
            if (serial) {
                EXPECT_EQ("ModbusRTU", definition->GetRS485Mode());
                EXPECT_EQ(orvfsim::Backend::kRtu, sim->backend);
                EXPECT_EQ(device->GetModbusAddress(), sim->slave_id);
                EXPECT_EQ(channel->GetBaudRate(), sim->baud_code);
                EXPECT_EQ(device->GetDataBits(), sim->data_bits_code);
                EXPECT_EQ(device->GetStopBits(), sim->stop_bits_code);
                EXPECT_EQ(device->GetParity(), sim->parity_code);
                // Codes of the settings file itself: 8 data bits is code 3.
                EXPECT_GE(device->GetDataBits(), 0);
                EXPECT_LE(device->GetDataBits(), 3);
            } else {
                EXPECT_EQ("ModbusTCP", definition->GetRS485Mode());
                EXPECT_EQ(orvfsim::Backend::kTcp, sim->backend);
                EXPECT_NE(0, device->GetUnitId());
                EXPECT_EQ(device->GetUnitId(), sim->slave_id);
                EXPECT_EQ(device->GetPort(), sim->port);
                EXPECT_EQ(device->GetIpAddress(), sim->ip);
            }
        }
    }
    // A PCS, a meter and a sensor on RS-485, a PCS on the LAN.
    EXPECT_EQ(4u, devices);
}

// Each logging read that a definition builds is answered by the simulated
// device's register map, and the definition accepts the reply: the register
// maps fit the definitions. At noon the values are those of a working plant.
TEST_F(SamplePlantConsistencyTest, EveryLoggingReadIsAnsweredAndAcceptedWithPlausibleValues) {
    orvfsim::SimulatorOptions options;
    options.socket_path = root_.PathOf(kSocketSetting);
    std::filesystem::create_directories(std::filesystem::path(options.socket_path).parent_path());
    orvfsim::OrvfcdSimulator simulator(plant_, options);
    std::string error;
    ASSERT_TRUE(simulator.Start(&error)) << error;
    simulator.SetClock(SummerNoonInTokyo);

    std::map<std::string, std::map<std::string, double>> values;  // device name -> id -> value
    for (const auto& channel : channels_) {
        for (const auto& device : channel->GetDevices()) {
            const auto definition = device->GetDeviceOperation();
            ASSERT_TRUE(definition);
            SampleDevice probe(definition, device->GetModbusAddress(), device->GetUnitId());
            const auto logging = definition->CreateLoggingOperationController();
            ASSERT_TRUE(logging);
            const std::int32_t first = logging->GetNextOperationId();
            std::int32_t id = first;
            for (int step = 0; step < 16; ++step) {
                SCOPED_TRACE("device " + device->GetDeviceKey() + " " + device->GetDeviceName() + " operation " +
                             std::to_string(id));
                const auto operation = definition->GetOperationInfo(id);
                ASSERT_TRUE(operation);
                const auto query = operation->CreateQueryData(&probe);
                ASSERT_TRUE(query);
                const auto call = Exchange(*Request(*channel, *device, *query));
                ASSERT_EQ(RS485AccessRequest::kCodeSuccess, call.code);
                ASSERT_TRUE(call.has_response);
                const std::uint8_t* slot = Data::GetResultSlot(call.response.data(), device->GetAddress());
                ASSERT_NE(nullptr, slot);
                EXPECT_EQ(0, slot[Data::kResultStatusOffset]) << "status bits of the result slot";
                const int length = Data::ReadInt16(slot + Data::kResultLengthOffset);
                ASSERT_GT(length, 0);
                const auto outcome = operation->CheckResponse(&probe, slot + Data::kResultDataOffset, length);
                ASSERT_TRUE(outcome);
                EXPECT_FALSE(outcome->IsFrameError());
                EXPECT_FALSE(outcome->IsError());
                if (!outcome->IsError()) {
                    if (const Variables* variables = definition->GetVariables()) {
                        variables->ReceiveMeasurementValues(&probe, outcome->GetData(), outcome->GetDataLength(),
                                                            outcome->GetStartAddress());
                    }
                }
                id = logging->GetNextOperationId();
                if (id == first) break;
            }
            values[device->GetDeviceName()] = probe.Values();
        }
    }
    simulator.Stop();

    // Output power (kW), energy (kWh) and the input voltage of each PCS.
    for (const auto& [name, rated] : std::map<std::string, double>{{"PCS-1", 9.9}, {"PCS-2", 49.5}}) {
        SCOPED_TRACE(name);
        const auto& pcs = values[name];
        ASSERT_EQ(1u, pcs.count("111202"));
        EXPECT_GT(pcs.at("111202"), rated / 2);
        EXPECT_LE(pcs.at("111202"), rated);
        ASSERT_EQ(1u, pcs.count("113202"));
        EXPECT_GT(pcs.at("113202"), 1000.0);
        ASSERT_EQ(1u, pcs.count("101100"));
        EXPECT_GT(pcs.at("101100"), 200.0);
        EXPECT_LT(pcs.at("101100"), 1000.0);
    }
    // The meter sees both PCSs: W and kWh.
    const auto& meter = values["MET-1"];
    ASSERT_EQ(1u, meter.count("601202"));
    EXPECT_GT(meter.at("601202"), 30000.0);
    EXPECT_LE(meter.at("601202"), 59400.0);
    ASSERT_EQ(1u, meter.count("603202"));
    EXPECT_GT(meter.at("603202"), 1000.0);
    // Irradiance in W/m2 and panel temperature in degC.
    const auto& sensor = values["SNS-1"];
    ASSERT_EQ(1u, sensor.count("401006"));
    EXPECT_GT(sensor.at("401006"), 500.0);
    EXPECT_LE(sensor.at("401006"), 1000.0);
    ASSERT_EQ(1u, sensor.count("431005"));
    EXPECT_GT(sensor.at("431005"), 0.0);
    EXPECT_LT(sensor.at("431005"), 80.0);
}

// The output control writes a PCS's rate with the operations of its
// definition's "O-control" list: every PCS of the sample plant has one, and
// each write reaches the register that the simulated device keeps for its
// output limit, in the device's own scale, and is accepted as answered.
TEST_F(SamplePlantConsistencyTest, EveryPcsWritesItsOutputRateIntoTheSimulatedDevicesLimitRegister) {
    orvfsim::SimulatorOptions options;
    options.socket_path = root_.PathOf(kSocketSetting);
    std::filesystem::create_directories(std::filesystem::path(options.socket_path).parent_path());
    orvfsim::OrvfcdSimulator simulator(plant_, options);
    std::string error;
    ASSERT_TRUE(simulator.Start(&error)) << error;

    struct LimitRegister {
        std::uint16_t address;
        std::uint16_t unlimited;  // the register before any write: no limit
        std::uint16_t per_percent;
        std::uint16_t lowest;  // the definition's ValueMin
    };
    // Tenths of a percent (never below 5 %) on the RS-485 PCS, percent on
    // the LAN one.
    const std::map<std::string, LimitRegister> registers = {{"PCS-1", {0x0300, 1000, 10, 50}},
                                                           {"PCS-2", {0x1201, 100, 1, 0}}};
    std::size_t written = 0;
    for (const auto& channel : channels_) {
        for (const auto& device : channel->GetDevices()) {
            const auto definition = device->GetDeviceOperation();
            ASSERT_TRUE(definition);
            if (definition->GetType() != "PCS") continue;
            SCOPED_TRACE("device " + device->GetDeviceKey() + " " + device->GetDeviceName());
            const auto found = registers.find(device->GetDeviceName());
            ASSERT_NE(registers.end(), found);
            const LimitRegister& limit = found->second;
            const auto ocontrol = definition->CreateOControlOperationController();
            ASSERT_TRUE(ocontrol) << "no O-control list";
            const auto read = [&] {
                return simulator.GetRegister(channel->GetChannelNumber(), device->GetAddress(),
                                             orvfsim::RegisterTable::kHolding, limit.address);
            };
            ASSERT_EQ(std::optional<std::uint16_t>(limit.unlimited), read());

            SampleDevice probe(definition, device->GetModbusAddress(), device->GetUnitId());
            for (const std::int32_t rate : {40, 100, 0}) {
                SCOPED_TRACE("rate " + std::to_string(rate));
                probe.SetRate(rate);
                const std::int32_t id = ocontrol->StartOver();
                const auto operation = definition->GetOperationInfo(id);
                ASSERT_TRUE(operation) << "operation " << id;
                const auto query = operation->CreateQueryData(&probe);
                ASSERT_TRUE(query);
                const auto call = Exchange(*Request(*channel, *device, *query));
                ASSERT_EQ(RS485AccessRequest::kCodeSuccess, call.code);
                ASSERT_TRUE(call.has_response);
                const std::uint8_t* slot = Data::GetResultSlot(call.response.data(), device->GetAddress());
                ASSERT_NE(nullptr, slot);
                EXPECT_EQ(0, slot[Data::kResultStatusOffset]) << "status bits of the result slot";
                const int length = Data::ReadInt16(slot + Data::kResultLengthOffset);
                const auto outcome = operation->CheckResponse(&probe, slot + Data::kResultDataOffset, length);
                ASSERT_TRUE(outcome) << "the write's echo is not judged";
                EXPECT_FALSE(outcome->IsFrameError());
                EXPECT_FALSE(outcome->IsError());
                const int expected = std::max<int>(rate * limit.per_percent, limit.lowest);
                EXPECT_EQ(std::optional<std::uint16_t>(static_cast<std::uint16_t>(expected)), read());
                ++written;
            }
        }
    }
    simulator.Stop();
    EXPECT_EQ(6u, written) << "both PCSs, three rates each";
}

}  // namespace
}  // namespace orvf
