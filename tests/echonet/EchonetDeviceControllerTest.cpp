// One ECHONET Lite device polled by its controller over the scripted
// network: what is read, the values that reach the summary and the
// catalogue, the device log on its real SQLite file, the error bits and the
// communication time-out under the settable clock; and the logging devices
// the controllers are built from.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "EchonetStackTestSupport.h"
#include "ScriptedEchonetTransport.h"
#include "echonet/EchonetDeviceController.h"
#include "echonet/EchonetDeviceError.h"
#include "echonet/EchonetLite.h"
#include "echonet/EchonetLoggingInfoDevice.h"
#include "echonet/stack/MidLocalObjects.h"
#include "foundation/ByteDataHolder.h"
#include "foundation/Clock.h"
#include "foundation/Constants.h"
#include "foundation/FileUtil.h"
#include "foundation/TimeStamp.h"
#include "foundation/XmlNode.h"
#include "message/MeasurementDevice.h"
#include "message/MeasurementValue.h"
#include "rs485/DeviceErrorReport.h"
#include "rs485/DeviceErrorTestSupport.h"
#include "settings/XmlDataChannel.h"
#include "settings/XmlDataChannelAddress.h"
#include "support/LogCapture.h"
#include "support/SqliteShell.h"
#include "support/TestRoot.h"
#include "upload/SummaryDevice.h"

namespace orvf {
namespace {

using test::ScriptedNetwork;
using test::ScriptedNode;
using test::SentRequest;
using testing_support::AtSecond;
using testing_support::RecordingDeviceErrorReport;

constexpr std::uint32_t kBattery = 0x027D01;
constexpr std::uint32_t kMeter = 0x028801;
constexpr std::uint32_t kSolar = 0x027901;

struct Record {
    std::shared_ptr<const XmlDataChannel> channel;
    std::shared_ptr<const XmlDataChannelAddress> address;
};

// Channel 4 holding the one address element.
Record ParseRecord(const std::string& address_xml) {
    auto tree = XmlNode::ParseString("<channel no=\"4\"><addressList>" + address_xml + "</addressList></channel>");
    EXPECT_NE(tree, nullptr) << address_xml;
    std::shared_ptr<const XmlDataChannel> channel = XmlDataChannel::Parse(tree.get());
    EXPECT_NE(channel, nullptr);
    EXPECT_EQ(channel->GetAddressList().size(), 1u);
    return {channel, channel->GetAddressList().front()};
}

// An address as the registration writes it, with the definition file and
// the waiting time in seconds.
std::string AddressXml(int no, const std::string& type, const std::string& file, int waiting_s,
                       const std::string& ignored_epcs = "") {
    return "<address no=\"" + std::to_string(no) + "\"><deviceId>" + std::to_string(no + 10) +
           "</deviceId><deviceName>dev</deviceName><enable_error_time>1</enable_error_time><errorWaitingTime>" +
           std::to_string(waiting_s) + "</errorWaitingTime><type>" + type + "</type><manufacturer>0x000006" +
           "</manufacturer><model>M</model><deviceSettingFile>" + file +
           "</deviceSettingFile><ignoreMeasurementList>" + ignored_epcs +
           "</ignoreMeasurementList><identificationNumber>ID-" + std::to_string(no) +
           "</identificationNumber></address>";
}

std::shared_ptr<EchonetLite::EchonetDeviceInfo> DeviceInfo(std::uint32_t eoj, const std::string& address) {
    auto device = std::make_shared<EchonetLite::EchonetDeviceInfo>();
    device->eoj_ = static_cast<std::int32_t>(eoj);
    device->class_group_code_ = static_cast<std::uint8_t>(eoj >> 16);
    device->class_code_ = static_cast<std::uint8_t>(eoj >> 8);
    device->address_ = address;
    return device;
}

std::shared_ptr<ByteDataHolder> Data(const std::vector<std::uint8_t>& bytes) {
    auto data = std::make_shared<ByteDataHolder>(static_cast<std::int32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), data->data);
    return data;
}

// The report lines without their free texts: "DetectError 2024-05-01 10:00:00 2 0401 E08".
std::vector<std::string> Reports(const RecordingDeviceErrorReport& recorder) {
    std::vector<std::string> out;
    for (const std::string& line : recorder.reports) out.push_back(line.substr(0, line.find(" |")));
    return out;
}

// The EPCs of every Get sent to the address, one text per request ("8a 8d d3").
std::vector<std::string> GetsSentTo(const ScriptedNetwork& network, const std::string& address) {
    std::vector<std::string> out;
    for (const SentRequest& request : network.Sent()) {
        if (request.to != address || request.data.size() < 12 || request.data[10] != 0x62) continue;
        std::string epcs;
        std::size_t pos = 12;
        for (unsigned i = 0; i < request.data[11] && pos + 1 < request.data.size(); ++i) {
            epcs += (epcs.empty() ? "" : " ") + test::Hex(&request.data[pos], 1);
            pos += 2 + request.data[pos + 1];
        }
        out.push_back(epcs);
    }
    return out;
}

class EchonetDeviceControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        MidResetLocalObjects();
        DeviceErrorReport::SetHandler(reports_);
        AtSecond(0);
    }
    void TearDown() override {
        DeviceErrorReport::SetHandler(nullptr);
        Clock::Reset();
    }

    std::shared_ptr<EchonetDeviceController> Controller(const Record& record,
                                                        std::shared_ptr<EchonetLite::EchonetDeviceInfo> info) {
        return std::make_shared<EchonetDeviceController>(
            EchonetLoggingInfoDevice::CreateFromXmlDatAddr(record.channel, record.address), std::move(info));
    }
    std::shared_ptr<EchonetDeviceController> VirtualPcs(int no) {
        const Record record = ParseRecord(AddressXml(no, "UniversalMeter", "PVMeter01", 300));
        return std::make_shared<EchonetDeviceController>(EchonetLoggingInfoDevice::CreateForVirtualPcs(record.address),
                                                         DeviceInfo(kSolar, "10.0.0.12"));
    }
    // A definition file in the test root's definition folder.
    void WriteDefinition(const std::string& name, const std::string& properties) {
        root_.WriteFile(FileUtil::GetDeviceXmlDirPath() + "/" + name + ".xml",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<lggrdev:EchonetLiteDevices FileName=\"" + name + ".xml\" Version=\"1\">"
                        "<lggrdev:Device><lggrdev:DeviceInfo><lggrdev:Type>T</lggrdev:Type>"
                        "<lggrdev:Model Version=\"A\">M</lggrdev:Model><lggrdev:ClassGroup>0x02</lggrdev:ClassGroup>"
                        "<lggrdev:Class>0x7D</lggrdev:Class></lggrdev:DeviceInfo>"
                        "<lggrdev:Properties><lggrdev:Group><lggrdev:List>" + properties +
                        "</lggrdev:List></lggrdev:Group></lggrdev:Properties></lggrdev:Device>"
                        "</lggrdev:EchonetLiteDevices>\n");
    }
    static std::string DeviceLog() {
        return SqliteShell(FileUtil::GetInstance()->GetEchonetDeviceLogDbDirPath() + "/read_echonet_device_log.db",
                           "SELECT classCode, manufactureCode, serialNumber, epc, value, time FROM "
                           "read_echonet_device_log ORDER BY epc;");
    }

    TestRoot root_;
    LogCapture log_;
    test::StackPrintCapture printed_;
    std::shared_ptr<RecordingDeviceErrorReport> reports_ = std::make_shared<RecordingDeviceErrorReport>();
    std::shared_ptr<ScriptedNetwork> network_ = std::make_shared<ScriptedNetwork>();
    ScriptedNetwork::Installed installed_{network_};
};

TEST_F(EchonetDeviceControllerTest, LoggingDevicesFromAddressRecordsAndTheVirtualPcs) {
    const Record record = ParseRecord(
        "<address no=\"3\"><deviceId>12</deviceId><deviceName>SB-1</deviceName><enable_error_time>0"
        "</enable_error_time><errorWaitingTime>60</errorWaitingTime><unitId>7</unitId><type>StorageBattery</type>"
        "<manufacturer>0x000006</manufacturer><model>BATT-1</model><deviceSettingFile>SB01</deviceSettingFile>"
        "<ignoreMeasurementList><item>0xE4</item><item>211</item></ignoreMeasurementList>"
        "<identificationNumber>FE0006</identificationNumber></address>");
    const auto device = EchonetLoggingInfoDevice::CreateFromXmlDatAddr(record.channel, record.address);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetAddressNo(), 3);
    EXPECT_EQ(device->GetDeviceNumber(), 12);
    EXPECT_EQ(device->GetDeviceName(), "SB-1");
    EXPECT_EQ(device->GetPhysicalId(), "0403");
    EXPECT_FALSE(device->IsErrorTimeEnabled());
    EXPECT_EQ(device->GetErrorWaitingTime(), 60000);
    EXPECT_EQ(device->GetUnitId(), 7);
    EXPECT_EQ(device->GetDeviceType(), "StorageBattery");
    EXPECT_EQ(device->GetManufacturer(), "0x000006");
    EXPECT_EQ(device->GetDeviceModel(), "BATT-1");
    EXPECT_EQ(device->GetDeviceSettingFile(), "SB01");
    EXPECT_EQ(device->GetIgnoredEpcs(), (std::set<std::int32_t>{0xE4, 0xD3}));
    EXPECT_EQ(device->GetIdentificationNumber(), "FE0006");

    const Record pcs_record = ParseRecord(
        "<address no=\"5\"><deviceId>9</deviceId><errorWaitingTime>10</errorWaitingTime>"
        "<ignoreMeasurementList><item>0xF9</item></ignoreMeasurementList></address>");
    const auto pcs = EchonetLoggingInfoDevice::CreateForVirtualPcs(pcs_record.address);
    ASSERT_NE(pcs, nullptr);
    EXPECT_EQ(pcs->GetPhysicalId(), "0405");
    EXPECT_EQ(pcs->GetDeviceName(), "UniversalMeter5");
    EXPECT_EQ(pcs->GetDeviceNumber(), 5);
    EXPECT_TRUE(pcs->IsErrorTimeEnabled());
    EXPECT_EQ(pcs->GetErrorWaitingTime(), 300000);
    EXPECT_EQ(pcs->GetDeviceType(), "UniversalMeter");
    EXPECT_EQ(pcs->GetManufacturer(), kOwnManufacturerCode);
    EXPECT_EQ(pcs->GetDeviceModel(), "ZRPCS");
    EXPECT_EQ(pcs->GetDeviceSettingFile(), "PVMeter01.xml");
    EXPECT_EQ(pcs->GetIgnoredEpcs(), (std::set<std::int32_t>{0xF9}));
    EXPECT_EQ(pcs->GetIdentificationNumber(), "");

    // A waiting time whose milliseconds do not fit stays the longest one.
    const Record long_wait = ParseRecord(AddressXml(6, "StorageBattery", "SB01", 3000000));
    EXPECT_EQ(EchonetLoggingInfoDevice::CreateFromXmlDatAddr(long_wait.channel, long_wait.address)
                  ->GetErrorWaitingTime(),
              std::numeric_limits<std::int32_t>::max());

    EXPECT_EQ(EchonetLoggingInfoDevice::CreateFromXmlDatAddr(record.channel, nullptr), nullptr);
    EXPECT_EQ(EchonetLoggingInfoDevice::CreateFromXmlDatAddr(nullptr, record.address), nullptr);
    EXPECT_EQ(EchonetLoggingInfoDevice::CreateForVirtualPcs(nullptr), nullptr);
    EXPECT_EQ(LogCapture::Count(log_.Finish(), "ENLgInfDev CreateFromXmlDatAddr : There is no argument content"),
              2u);
}

// Reads every 60 s (F failed, S succeeded) against a waiting time of
// 300 s: the error is reported once reads have failed for the waiting time
// since the first failure of the run, and recovered once they have
// succeeded as long; one read of the other kind starts the period again.
TEST_F(EchonetDeviceControllerTest, TimeOutIsReportedAfterTheWaitingTime) {
    struct Case {
        std::string reads;
        std::vector<std::string> reports;
    };
    const std::string detect = "DetectComError 2024-05-01 ";
    const std::string recover = "RecoverComError 2024-05-01 ";
    const std::vector<Case> cases = {
        {"FFFFF", {}},
        {"FFFFFF", {detect + "10:05:00 7 0405 TimeOut"}},
        {"FFSFFFFFF", {detect + "10:08:00 7 0405 TimeOut"}},
        {"FFFFFFFSSSSSS", {detect + "10:05:00 7 0405 TimeOut", recover + "10:12:00 7 0405 TimeOut"}},
        {"FFFFFFSSFSSSSSS", {detect + "10:05:00 7 0405 TimeOut", recover + "10:14:00 7 0405 TimeOut"}},
    };
    for (const Case& c : cases) {
        reports_->reports.clear();
        const auto controller = VirtualPcs(5);
        EchonetDeviceError* errors = controller->GetDeviceError();
        for (std::size_t i = 0; i < c.reads.size(); ++i) {
            AtSecond(static_cast<int>(i) * 60);
            if (c.reads[i] == 'F') {
                errors->OnAccessFailure(*controller);
            } else {
                errors->OnAccessSuccess(*controller);
            }
        }
        EXPECT_EQ(Reports(*reports_), c.reports) << c.reads;
        EXPECT_EQ(errors->IsCommunicationError(), c.reports.size() == 1) << c.reads;
    }
}

// The virtual PCS asks for its power only; the stack's tables know no such
// property, so every read fails, is counted, and raises the time-out once
// it has failed for the waiting time, at the time of the read.
TEST_F(EchonetDeviceControllerTest, UniversalMeterReadsOnlyItsPowerAndTimesOut) {
    network_->SetResponder(test::Nodes({}));
    const auto controller = VirtualPcs(5);
    const auto catalogue = controller->GetMeasurementDevice();
    ASSERT_NE(catalogue, nullptr);
    EXPECT_EQ(catalogue->GetName(), "0405");
    const auto power = catalogue->GetMeasurementValue("01", "301202");
    ASSERT_NE(power, nullptr);
    EXPECT_EQ(power->GetUnit(), "W");
    EXPECT_EQ(controller->GetDefinition(), nullptr);

    for (int i = 0; i <= 5; ++i) {
        AtSecond(i * 60);
        controller->StartCycle();
        controller->Exec();
        EXPECT_FALSE(controller->HasResponded());
        // The pass of a cycle that found no answer may read again.
        controller->Exec();
    }
    // The host layer adds the maker code and serial number to every Get,
    // and leaves out the code the stack does not know.
    EXPECT_EQ(GetsSentTo(*network_, "10.0.0.12"), std::vector<std::string>(12, "8a 8d"));
    EXPECT_EQ(LogCapture::Count(printed_.Printed(), "invalid EPC code-2.eoj[0x027901] epc[0xF9]"), 12u);
    EXPECT_EQ(Reports(*reports_), std::vector<std::string>{"DetectComError 2024-05-01 10:05:00 7 0405 TimeOut"});
    EXPECT_FALSE(controller->HasReceivedResponse());
    EXPECT_EQ(*controller->GetLastAccessTime(), *TimeStamp::ParseDateTime("2024-05-01 10:05:00"));
    EXPECT_EQ(LogCapture::Count(log_.Finish(), "ENDC [0405]GetProp Err Dev : 162049"), 12u);
}

// Devices that have nothing to read: no definition file named, or a file
// that is not there. The first says so; the second fails like a read that
// got no answer.
TEST_F(EchonetDeviceControllerTest, DevicesWithoutDefinitionReadNothing) {
    network_->SetResponder(test::Nodes({}));
    const auto unnamed = Controller(ParseRecord(AddressXml(1, "StorageBattery", "", 0)), DeviceInfo(kBattery, "x"));
    const auto missing = Controller(ParseRecord(AddressXml(2, "StorageBattery", "Missing", 0)),
                                    DeviceInfo(kBattery, "x"));
    unnamed->Exec();
    missing->Exec();
    EXPECT_TRUE(network_->Sent().empty());
    EXPECT_EQ(unnamed->GetLastAccessTime(), nullptr);
    EXPECT_NE(missing->GetLastAccessTime(), nullptr);
    ASSERT_NE(missing->GetMeasurementDevice(), nullptr);
    EXPECT_TRUE(missing->GetMeasurementDevice()->GetMeasurementValueMap().empty());
    const std::string log = log_.Finish();
    EXPECT_EQ(LogCapture::Count(log, "ENDC Exec : can not find device_setting_file"), 1u);
    EXPECT_EQ(LogCapture::Count(log, "ENDC [0402]GetProp Err Dev : 163073"), 1u);
}

}  // namespace
}  // namespace orvf
