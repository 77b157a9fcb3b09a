// Device controllers of a PCS and a meter against the simulated
// communication daemon, driven the way the channel controller drives them:
// one request buffer per cycle with every device's port entry and query,
// one exchange on a worker channel, every result slot handed back.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "OrvfcdSimulator.h"
#include "core/DaemonDeviceErrorReport.h"
#include "database/StatusLogDataBase.h"
#include "devicedef/OutputControlQuery.h"
#include "foundation/Channel.h"
#include "foundation/Clock.h"
#include "foundation/ErrorRateLog.h"
#include "foundation/TimeStamp.h"
#include "message/MeasurementDevice.h"
#include "message/MeasurementValue.h"
#include "rs485/DeviceComProcessAccessData.h"
#include "rs485/DeviceControllerTestSupport.h"
#include "rs485/ExchangeTestSupport.h"
#include "rs485/LoggingInfoChannel.h"
#include "rs485/RS485DeviceController.h"
#include "rs485/RS485DeviceError.h"
#include "rs485/RS485DeviceStateLogging.h"
#include "rs485/SimChannelTestSupport.h"
#include "settings/LoggerSettingXmlManager.h"
#include "settings/SystemSettingXmlManager.h"
#include "support/LogCapture.h"
#include "support/TestRoot.h"
#include "upload/SummaryData.h"
#include "upload/SummaryDevice.h"
#include "upload/SummaryDeviceRecord.h"

namespace orvf {
namespace {

using namespace description_test;
using device_test::FakeOutputControl;
using exchange_test::RecordingCallback;
using exchange_test::TestRequest;
using Data = DeviceComProcessAccessData;

const char* const kSocketSetting = "/run/orvfcd/orvalen.com";
constexpr int kChannel = 1;
using sim_channel_test::kMeter;
using sim_channel_test::kPcs;
// The seconds one cycle takes on the test clock.
constexpr int kCycleSeconds = 5;

// The records of the summary side as the logger core makes them, with the
// summary running; the plant's backward-flow state stays clear.
class SummaryServices : public RS485DeviceServices {
public:
    std::shared_ptr<RS485DeviceValueRecord> AttachDevice(std::int32_t, const std::string& key,
                                                         const std::shared_ptr<MeasurementDevice>& device) override {
        auto record = SummaryDeviceRecord::Attach(key, device);
        records[key] = record;
        return record;
    }
    bool IsSummaryRunning() override { return true; }

    std::map<std::string, std::shared_ptr<SummaryDeviceRecord>> records;
};


// The sample PCS with an O-control list of its limit write.
std::string PcsDefinition() {
    std::string text = SampleText(kSamplePcs);
    Replace(text, "</lggrdev:OperationSequence>",
            "</lggrdev:OperationSequence><lggrdev:OperationSequence Mode=\"O-control\" SequenceId=\"2\">"
            "<lggrdev:OperationId>3</lggrdev:OperationId></lggrdev:OperationSequence>");
    return text;
}

class RS485DeviceControllerSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::Set(TimeStamp::ParseDateTime("2024-05-01 03:00:00")->GetTimestamp());
        ASSERT_TRUE(LoggerSettingXmlManager::GetInstance()->SetValue("ComSocketPath", kSocketSetting));
        std::filesystem::create_directories(std::filesystem::path(root_.PathOf(kSocketSetting)).parent_path());
        InstallDefinition("Pcs.xml", PcsDefinition());
        InstallDefinition("Meter.xml", SampleText("HarborMetering_HM-300.xml"));
        const std::string channels = description_test::Channel(
            kChannel, Address(kPcs, "<modbusAddress>1</modbusAddress>") +
                          Address(kMeter,
                                  "<modbusAddress>2</modbusAddress><type>UniversalMeter</type>"
                                  "<errorWaitingTime>10</errorWaitingTime>",
                                  "Meter"));
        ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(XmlNode::ParseString(
            "<logger loggerId=\"L1\" plantId=\"P1\" serial=\"S1\"><general><outputControlPlantId>OC1"
            "</outputControlPlantId></general><deviceList/><channelList maxDeviceId=\"31\">" +
            channels + "</channelList></logger>")));
        channel_ = LoggingInfoChannel::Create(ChannelEntry());
        ASSERT_TRUE(channel_);
        ASSERT_EQ(channel_->GetDevices().size(), 2u);
        for (const auto& info : channel_->GetDevices()) {
            auto device = std::make_shared<RS485DeviceController>(kChannel, info, services_, output_);
            device->SetState(RS485DeviceStateLogging::GetInstance());
            devices_.push_back(device);
        }

        orvfsim::Plant plant;
        sim_channel_test::AddSimChannel(plant, kChannel);
        orvfsim::SimulatorOptions options;
        options.socket_path = root_.PathOf(kSocketSetting);
        simulator_ = std::make_unique<orvfsim::OrvfcdSimulator>(plant, options);
        std::string error;
        ASSERT_TRUE(simulator_->Start(&error)) << error;
    }

    void TearDown() override {
        if (simulator_) simulator_->Stop();
        OutputControlQuery::SetHandler(nullptr);
    }

    // One cycle of the channel: every device that may be accessed writes its
    // port entry and query, the buffer is exchanged, and on success every
    // device that sent gets its result slot. A failed exchange, or one the
    // daemon did not perform, is no failure of the devices: nothing is
    // handed in.
    int Cycle() {
        Data data(channel_->GetChannelNumber(), channel_->GetChannelType());
        Data::WriteInt32(data.GetBuffer() + Data::kSerialChannelNumberOffset, channel_->GetChannelNumber());
        data.GetBuffer()[Data::kSerialBaudRateOffset] = static_cast<std::uint8_t>(channel_->GetBaudRate());
        std::vector<std::shared_ptr<RS485DeviceController>> sent;
        for (const auto& device : devices_) {
            device->PutPortParams(data.GetPortEntry(device->GetAddress()));
            device->StartCycle();
            if (!device->GetIsDeviceAccess()) continue;
            std::uint8_t* slot = data.GetCommandSlot(device->GetAddress());
            if (device->PutOStream(slot) && slot[Data::kCommandSlotAddressOffset] != 0) sent.push_back(device);
        }
        const auto call = exchange_test::ExchangeOnWorker(data);
        EXPECT_NE(1, call.code) << "no outcome";
        const int code = call.code;
        // A busy or failed daemon answers with a status of its own and no
        // result slots to judge.
        if (code == RS485AccessRequest::kCodeSuccess && call.has_response &&
            Data::ReadInt32(call.response.data() + Data::kResponseStatusOffset) ==
                Data::kResponseStatusSuccess) {
            const auto time = std::make_shared<TimeStamp>(Clock::Now());
            for (const auto& device : sent) {
                device->ReceiveResponse(Data::GetResultSlot(call.response.data(), device->GetAddress()), time);
            }
        }
        Clock::Advance(static_cast<Poco::Timestamp::TimeDiff>(kCycleSeconds) * 1000000);
        return code;
    }

    RS485DeviceController& Device(int address) { return *devices_.at(address == kPcs ? 0 : 1); }

    std::vector<StatusLogData> Rows(const std::string& level) {
        return StatusLogDataBase::GetInstance()->GetDatFromDateAndLogLevel(
            *TimeStamp::ParseDateTime("2024-05-01 00:00:00"), *TimeStamp::ParseDateTime("2024-05-01 23:59:59"),
            {level});
    }

    TestRoot root_;
    std::shared_ptr<SummaryServices> services_ = std::make_shared<SummaryServices>();
    std::shared_ptr<FakeOutputControl> output_ = std::make_shared<FakeOutputControl>();
    std::unique_ptr<LoggingInfoChannel> channel_;
    std::vector<std::shared_ptr<RS485DeviceController>> devices_;
    std::unique_ptr<orvfsim::OrvfcdSimulator> simulator_;
};

TEST_F(RS485DeviceControllerSimTest, APcsAndAMeterDecodeIntoTheCatalogueAndTheSummary) {
    LogCapture capture;
    ASSERT_EQ(Cycle(), RS485AccessRequest::kCodeSuccess);
    ASSERT_EQ(Cycle(), RS485AccessRequest::kCodeSuccess);
    const std::string log = capture.Finish();
    struct Case {
        int address;
        const char* measurement_id;
        double value;
    };
    const Case cases[] = {{kPcs, "111202", 12.0}, {kPcs, "101100", 351.2}, {kMeter, "601202", 1500.0}};
    std::map<int, std::shared_ptr<SummaryDevice::DataMap>> snapshots;
    for (int address : {kPcs, kMeter}) {
        snapshots[address] = services_->records.at(Device(address).GetDeviceKey())->GetSummaryDevice()->TakeSnapshot();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.measurement_id);
        RS485DeviceController& device = Device(c.address);
        EXPECT_TRUE(device.HasReceivedResponse()) << log;
        const auto value = device.GetMeasurementDevice()->GetMeasurementValue("01", c.measurement_id);
        ASSERT_TRUE(value);
        EXPECT_NEAR(value->GetValue(), c.value, 0.01);
        const auto& snapshot = snapshots[c.address];
        ASSERT_TRUE(snapshot);
        bool found = false;
        for (const auto& entry : *snapshot) found = found || entry.first.find(c.measurement_id) != std::string::npos;
        EXPECT_TRUE(found);
    }
}

// A meter that times out is reported once its waiting time has passed, in
// one level-7 row, and its recovery once replies have come for as long.
TEST_F(RS485DeviceControllerSimTest, AMeterTimeOutIsReportedOnceAndRecoveredOnce) {
    DaemonDeviceErrorReport::Install();
    LogCapture capture;
    ErrorRateLog::Init();
    simulator_->SetStatusBits(kChannel, kMeter, 4);
    ASSERT_EQ(Cycle(), RS485AccessRequest::kCodeSuccess);
    EXPECT_TRUE(Rows("7").empty());
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Cycle(), RS485AccessRequest::kCodeSuccess);
    auto raised = Rows("7");
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised.front().physicalId, "0102");
    EXPECT_EQ(raised.front().errorCode, "TimeOut");
    EXPECT_TRUE(Rows("R7").empty());
    Device(kMeter).WriteErrorRateLog(std::make_shared<TimeStamp>(Clock::Now()));

    simulator_->ClearFaults();
    for (int i = 0; i < 6; ++i) ASSERT_EQ(Cycle(), RS485AccessRequest::kCodeSuccess);
    EXPECT_EQ(Rows("7").size(), 1u);
    const auto recovered = Rows("R7");
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered.front().errorCode, "TimeOut");
    EXPECT_FALSE(Device(kMeter).GetDeviceError()->IsCommunicationError());
    // The PCS answered all along.
    EXPECT_FALSE(Device(kPcs).GetDeviceError()->IsCommunicationError());

    ErrorRateLog::Close();
    capture.Finish();
    EXPECT_EQ(LogCapture::Count(capture.AllLogs(), "PhId:[0102] ErrRate:[1.000000] SystemErrRate:[1.000000]"), 1u)
        << capture.AllLogs();
}

// A failure of the communication daemon itself is no failure of a device.
TEST_F(RS485DeviceControllerSimTest, ABusyDaemonRaisesNoDeviceError) {
    DaemonDeviceErrorReport::Install();
    simulator_->SetDaemonStatus(10);
    for (int i = 0; i < 5; ++i) Cycle();
    EXPECT_TRUE(Rows("7").empty());
    for (const auto& device : devices_) EXPECT_FALSE(device->GetDeviceError()->IsCommunicationError());
}

// A new rate reaches the PCS's limit register at once; an unchanged one is
// written again after OutputControlIntervalCount checks.
TEST_F(RS485DeviceControllerSimTest, APcsRateChangeReachesTheLimitRegisterAndRepeatsByTheNotifyCounter) {
    LogCapture capture;
    OutputControlQuery::SetHandler([] { return true; });
    output_->output_control = true;
    output_->control_rate = 50;
    ASSERT_EQ(Cycle(), RS485AccessRequest::kCodeSuccess);
    auto limit = [&] { return simulator_->GetRegister(kChannel, kPcs, orvfsim::RegisterTable::kHolding, 0x0300); };
    EXPECT_EQ(limit(), 500);
    EXPECT_EQ(output_->applied_rates, std::vector<std::int32_t>{50});

    ASSERT_TRUE(simulator_->SetRegister(kChannel, kPcs, orvfsim::RegisterTable::kHolding, 0x0300, 0));
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(Cycle(), RS485AccessRequest::kCodeSuccess);
        EXPECT_EQ(limit(), 0) << "cycle " << i + 1;
    }
    ASSERT_EQ(Cycle(), RS485AccessRequest::kCodeSuccess);
    EXPECT_EQ(limit(), 500);
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "Notif OCtl: [50] com count[5]"), 1u) << log;

    output_->control_rate = 30;
    ASSERT_EQ(Cycle(), RS485AccessRequest::kCodeSuccess);
    EXPECT_EQ(limit(), 300);
}

}  // namespace
}  // namespace orvf
