// One ECHONET Lite device polled by its controller over the scripted
// network (scripted nodes, or the simulated node with a sample definition):
// what is read, the values that reach the summary and the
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

#include "EchonetSimulator.h"
#include "EchonetStackTestSupport.h"
#include "ScriptedEchonetTransport.h"
#include "echonet/EchonetAccessRequest.h"
#include "echonet/EchonetAccessRequestCallback.h"
#include "echonet/EchonetDeviceController.h"
#include "echonet/EchonetDeviceError.h"
#include "echonet/EchonetLite.h"
#include "echonet/EchonetLoggingInfoDevice.h"
#include "echonet/stack/MidLocalObjects.h"
#include "foundation/ByteDataHolder.h"
#include "foundation/Clock.h"
#include "foundation/Constants.h"
#include "foundation/FileUtil.h"
#include "foundation/StringUtil.h"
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

// The three bytes are class group, class and instance: 0x027D01 is group 0x02, class 0x7D,
// instance 1. DeviceInfo below takes them apart again.
constexpr std::uint32_t kBattery = 0x027D01;
constexpr std::uint32_t kMeter = 0x028801;
constexpr std::uint32_t kSolar = 0x027901;

// Channel and address travel together because a logging device needs both: its physical id joins
// the channel number with the address number.
struct Record {
    std::shared_ptr<const XmlDataChannel> channel;
    std::shared_ptr<const XmlDataChannelAddress> address;
};

// Channel 4 holding the one address element.
Record ParseRecord(const std::string& address_xml) {
    // The channel number is fixed, so the physical ids in these tests start with 04, followed by
    // the address number: address 1 gives 0401.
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
    // The device id is the address number plus 10, so that a mix-up of the two would show.
    // ignored_epcs goes in as raw item elements, and the waiting time is in seconds while the
    // logging device holds milliseconds.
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
    // Shifting by 16 leaves the group, shifting by 8 leaves group and class, of which the cast
    // keeps the low byte: 0x027D01 becomes 0x027D and then 0x7D. The instance stays in eoj_ alone.
    device->class_group_code_ = static_cast<std::uint8_t>(eoj >> 16);
    device->class_code_ = static_cast<std::uint8_t>(eoj >> 8);
    device->address_ = address;
    return device;
}

// The bytes are stored as given, so callers write them in the order in which the stack hands them
// on, low byte first for numbers.
std::shared_ptr<ByteDataHolder> Data(const std::vector<std::uint8_t>& bytes) {
    auto data = std::make_shared<ByteDataHolder>(static_cast<std::int32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), data->data);
    return data;
}

// The report lines without their free texts: "DetectError 2024-05-01 10:00:00 2 0401 108".
std::vector<std::string> Reports(const RecordingDeviceErrorReport& recorder) {
    std::vector<std::string> out;
    // A line without the separator is kept whole, since find then answers npos and substr takes
    // everything.
    for (const std::string& line : recorder.reports) out.push_back(line.substr(0, line.find(" |")));
    return out;
}

// The EPCs of every Get sent to the address, one text per request ("8a 8d d3").
std::vector<std::string> GetsSentTo(const ScriptedNetwork& network, const std::string& address) {
    std::vector<std::string> out;
    for (const SentRequest& request : network.Sent()) {
        // A frame starts with 12 bytes: two of header, two of transaction id, three each for
        // source and destination object, then the service at 10 and the number of properties at
        // 11. Shorter data and services other than Get (0x62) are left out.
        if (request.to != address || request.data.size() < 12 || request.data[10] != 0x62) continue;
        std::string epcs;
        std::size_t pos = 12;
        for (unsigned i = 0; i < request.data[11] && pos + 1 < request.data.size(); ++i) {
            epcs += (epcs.empty() ? "" : " ") + test::Hex(&request.data[pos], 1);
            // Steps over the EPC, its length byte and the data of that length. In a Get the length
            // is 0, so 8a 00 8d 00 advances by 2 each time and gives "8a 8d". The bound in the
            // loop ends the walk if the count promises more than the data holds.
            pos += 2 + request.data[pos + 1];
        }
        out.push_back(epcs);
    }
    return out;
}

// A controller is built here from a logging device, made from an address record, and the device
// info of a node. Reports go to a recorder, requests to a scripted network and the time comes from
// a clock the tests set, so the results can be compared exactly.
class EchonetDeviceControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        MidResetLocalObjects();
        // The handler and the clock are global, so both are set before each test and taken back in
        // TearDown; otherwise a recorder or a stopped clock would reach into the next test.
        DeviceErrorReport::SetHandler(reports_);
        // Second 0 is 2024-05-01 10:00:00, so AtSecond(300) is the 10:05:00 seen in the expected
        // reports.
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
    // The record's own waiting time and file name do not matter for this kind of device:
    // CreateForVirtualPcs sets 300000 ms and PVMeter01.xml whatever the record says. The address
    // number does, as the physical id comes from it.
    std::shared_ptr<EchonetDeviceController> VirtualPcs(int no) {
        const Record record = ParseRecord(AddressXml(no, "UniversalMeter", "PVMeter01", 300));
        return std::make_shared<EchonetDeviceController>(EchonetLoggingInfoDevice::CreateForVirtualPcs(record.address),
                                                         DeviceInfo(kSolar, "10.0.0.12"));
    }
    // A definition file in the test root's definition folder.
    void WriteDefinition(const std::string& name, const std::string& properties) {
        root_.WriteFile(FileUtil::GetDeviceXmlDirPath() + "/" + name + ".xml",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<lggrdev:EchonetLiteDevices xmlns:lggrdev=\"urn:orvf:device-definition:1\" FileName=\"" +
                            name + ".xml\" Version=\"1\">"
                        "<lggrdev:Device><lggrdev:DeviceInfo><lggrdev:Type>T</lggrdev:Type>"
                        "<lggrdev:Model Version=\"A\">M</lggrdev:Model><lggrdev:ClassGroup>0x02</lggrdev:ClassGroup>"
                        "<lggrdev:Class>0x7D</lggrdev:Class></lggrdev:DeviceInfo>"
                        "<lggrdev:Properties><lggrdev:Group><lggrdev:List>" + properties +
                        "</lggrdev:List></lggrdev:Group></lggrdev:Properties></lggrdev:Device>"
                        "</lggrdev:EchonetLiteDevices>\n");
    }
    // Answers the whole table as text, one line per row with | between the columns. Sorting by EPC
    // makes the text independent of the order in which the rows were written.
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
    // Built from network_, so it has to be declared after it. Members are destroyed in reverse
    // order, which takes the network out of use before the fixture lets go of it.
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
    // 04 from the channel and 03 from the address, two digits each.
    EXPECT_EQ(device->GetPhysicalId(), "0403");
    EXPECT_FALSE(device->IsErrorTimeEnabled());
    // 60 seconds in the record, held as milliseconds.
    EXPECT_EQ(device->GetErrorWaitingTime(), 60000);
    EXPECT_EQ(device->GetUnitId(), 7);
    EXPECT_EQ(device->GetDeviceType(), "StorageBattery");
    EXPECT_EQ(device->GetManufacturer(), "0x000006");
    EXPECT_EQ(device->GetDeviceModel(), "BATT-1");
    EXPECT_EQ(device->GetDeviceSettingFile(), "SB01");
    // Both notations are accepted in the ignore list: the item 211 is decimal and equals 0xD3.
    EXPECT_EQ(device->GetIgnoredEpcs(), (std::set<std::int32_t>{0xE4, 0xD3}));
    EXPECT_EQ(device->GetIdentificationNumber(), "FE0006");

    const Record pcs_record = ParseRecord(
        "<address no=\"5\"><deviceId>9</deviceId><errorWaitingTime>10</errorWaitingTime>"
        "<ignoreMeasurementList><item>0xF9</item></ignoreMeasurementList></address>");
    const auto pcs = EchonetLoggingInfoDevice::CreateForVirtualPcs(pcs_record.address);
    ASSERT_NE(pcs, nullptr);
    EXPECT_EQ(pcs->GetPhysicalId(), "0405");
    EXPECT_EQ(pcs->GetDeviceName(), "UniversalMeter5");
    // The number is that of the address, 5, and not the device id 9 of the record; the name ends
    // in the same number. The waiting time of 10 s is likewise replaced, by 300 s.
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
    // The virtual PCS needs no channel, and its null address is not logged under the name counted
    // below, which leaves two lines for the two calls above.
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
    // Each letter stands 60 s after the one before. Five failures span 240 s and report nothing;
    // the sixth falls on 300 s, at 10:05. In the third case the success at 120 s restarts the
    // count, so it runs from 180 s to 480 s, at 10:08. In the last the successes count from 540 s,
    // after the single failure, and recover at 840 s, at 10:14.
    const std::vector<Case> cases = {
        {"FFFFF", {}},
        {"FFFFFF", {detect + "10:05:00 7 0405 TimeOut"}},
        {"FFSFFFFFF", {detect + "10:08:00 7 0405 TimeOut"}},
        {"FFFFFFFSSSSSS", {detect + "10:05:00 7 0405 TimeOut", recover + "10:12:00 7 0405 TimeOut"}},
        {"FFFFFFSSFSSSSSS", {detect + "10:05:00 7 0405 TimeOut", recover + "10:14:00 7 0405 TimeOut"}},
    };
    for (const Case& c : cases) {
        reports_->reports.clear();
        // A new controller for each case, since the start of a run of failures and the error state
        // live in it, while the clock goes back to second 0.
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
        // One report is an error raised and not yet recovered; none or two leave the device
        // without one.
        EXPECT_EQ(errors->IsCommunicationError(), c.reports.size() == 1) << c.reads;
    }
}

// The virtual PCS asks for its power only; the stack's tables know no such
// property, so every read fails, is counted, and raises the time-out once
// it has failed for the waiting time, at the time of the read.
TEST_F(EchonetDeviceControllerTest, UniversalMeterReadsOnlyItsPowerAndTimesOut) {
    // No nodes at all, so no request gets an answer.
    network_->SetResponder(test::Nodes({}));
    const auto controller = VirtualPcs(5);
    const auto catalogue = controller->GetMeasurementDevice();
    ASSERT_NE(catalogue, nullptr);
    EXPECT_EQ(catalogue->GetName(), "0405");
    // The catalogue entry is there before the first read, although this device has no definition
    // to take it from.
    const auto power = catalogue->GetMeasurementValue("01", "301202");
    ASSERT_NE(power, nullptr);
    EXPECT_EQ(power->GetUnit(), "W");
    EXPECT_EQ(controller->GetDefinition(), nullptr);

    for (int i = 0; i <= 5; ++i) {
        AtSecond(i * 60);
        // Marks the start of a new cycle. An answered device is left alone for the rest of it, but
        // here nothing answers, so both Exec calls read.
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
    // The failures run from second 0 to second 300, when the waiting time is full. The second pass
    // at 10:05 fails as well but does not report again.
    EXPECT_EQ(Reports(*reports_), std::vector<std::string>{"DetectComError 2024-05-01 10:05:00 7 0405 TimeOut"});
    EXPECT_FALSE(controller->HasReceivedResponse());
    // The access time is set by a failed read too; it tells when the device was last asked, not
    // when it last answered.
    EXPECT_EQ(*controller->GetLastAccessTime(), *TimeStamp::ParseDateTime("2024-05-01 10:05:00"));
    EXPECT_EQ(LogCapture::Count(log_.Finish(), "ENDC [0405]GetProp Err Dev : 162049"), 12u);
}

// Devices that have nothing to read: no definition file named, or a file
// that is not there. The first says so; the second fails like a read that
// got no answer.
TEST_F(EchonetDeviceControllerTest, DevicesWithoutDefinitionReadNothing) {
    network_->SetResponder(test::Nodes({}));
    // The address "x" belongs to no node. It does not matter, since neither device gets as far as
    // sending a request.
    const auto unnamed = Controller(ParseRecord(AddressXml(1, "StorageBattery", "", 0)), DeviceInfo(kBattery, "x"));
    const auto missing = Controller(ParseRecord(AddressXml(2, "StorageBattery", "Missing", 0)),
                                    DeviceInfo(kBattery, "x"));
    unnamed->Exec();
    missing->Exec();
    EXPECT_TRUE(network_->Sent().empty());
    // The access time tells the two apart: without a file name Exec ends before the access, while
    // a missing file counts as an access that failed.
    EXPECT_EQ(unnamed->GetLastAccessTime(), nullptr);
    EXPECT_NE(missing->GetLastAccessTime(), nullptr);
    ASSERT_NE(missing->GetMeasurementDevice(), nullptr);
    EXPECT_TRUE(missing->GetMeasurementDevice()->GetMeasurementValueMap().empty());
    const std::string log = log_.Finish();
    EXPECT_EQ(LogCapture::Count(log, "ENDC Exec : can not find device_setting_file"), 1u);
    EXPECT_EQ(LogCapture::Count(log, "ENDC [0402]GetProp Err Dev : 163073"), 1u);
}

// WriteDefinition puts the result into its list unchanged, so the elements are simply joined with
// + to make several properties.
std::string Property(const std::string& attributes) { return "<lggrdev:Property " + attributes + "/>"; }

// The bytes are in wire order, high byte first: 0x00 0x00 0x01 0xF4 is a power of 500. Power is a
// parameter so that a second read can bring another value while the rest stays the same.
ScriptedNode BatteryNode(const std::vector<std::uint8_t>& power) {
    ScriptedNode node;
    node.address = "10.0.0.11";
    // The node's own profile object, which a node has beside its devices.
    node.objects[0x0EF001] = {{0x8A, {0x00, 0x00, 0x06}}};
    node.objects[kBattery] = {
        {0x8A, {0x00, 0x00, 0x06}}, {0x8D, test::Text("SB-0001", 12)}, {0xD3, power},
        {0xD4, {0xFF, 0x38}},       {0xE4, {0x50}},                     {0xD1, {0x00, 0x64}},
    };
    node.Finish();
    return node;
}

// A storage battery read twice, a minute apart: the EPCs of its definition
// once each, its values into the summary and the catalogue (not the
// ignored one), and the device log rows of Timing 1 after the first read
// only, of Timing 2 after both, of other timings never.
TEST_F(EchonetDeviceControllerTest, ReadsFeedTheSummaryTheCatalogueAndTheDeviceLog) {
    // Each property covers one path: an EPC named twice, a Timing of 1, one that the record
    // ignores, a Timing of neither 1 nor 2, and an error bit without a measurement.
    WriteDefinition("SB01", Property("Name=\"power\" Type=\"int32\" Epc=\"0xD3\" Timing=\"2\" Unit=\"W\" "
                                     "MeasurementId=\"303101\"") +
                                Property("Name=\"power again\" Epc=\"0xD3\" Timing=\"2\" MeasurementId=\"303109\"") +
                                Property("Name=\"current\" Epc=\"0xD4\" Timing=\"1\" MeasurementId=\"303102\"") +
                                Property("Name=\"remaining\" Epc=\"0xE4\" Timing=\"2\" MeasurementId=\"303103\"") +
                                Property("Name=\"capacity\" Epc=\"0xD1\" Timing=\"3\" MeasurementId=\"303104\"") +
                                Property("Name=\"error\" Epc=\"0xF3\" ErrBit=\"1\" ErrLevel=\"2\" ErrCode=\"101\""));
    network_->SetResponder(test::Nodes({BatteryNode({0x00, 0x00, 0x01, 0xF4})}));
    auto info = DeviceInfo(kBattery, "10.0.0.11");
    const auto controller =
        Controller(ParseRecord(AddressXml(1, "StorageBattery", "SB01", 300, "<item>0xE4</item>")), info);
    ASSERT_NE(controller->GetDefinition(), nullptr);
    const auto catalogue = controller->GetMeasurementDevice();
    // All entries are made when the catalogue is built, before any read, including those that will
    // never get a value.
    for (const char* id : {"303101", "303109", "303102", "303103", "303104"}) {
        EXPECT_NE(catalogue->GetMeasurementValue("01", id), nullptr) << id;
    }

    controller->StartCycle();
    controller->Exec();
    EXPECT_TRUE(controller->HasResponded());
    EXPECT_TRUE(controller->HasReceivedResponse());
    // Answered in this cycle: a further pass does not read it again.
    controller->Exec();
    // 0xD3 is asked for once although two properties name it, and 0xE4 is read although the record
    // ignores its measurement. The host layer appends 8a and 8d. 0xF3 is in the definition but not
    // in the request, and this battery does not hold it.
    EXPECT_EQ(GetsSentTo(*network_, "10.0.0.11"), std::vector<std::string>{"d3 d4 e4 d1 8a 8d"});
    // The log has the bytes as the stack turned them, low byte first: 500 is 0x01F4 and appears as
    // f4010000. The ignored 0xE4 is logged all the same, since ignoring concerns the measurements;
    // 0xD1 is absent because of its Timing 3.
    EXPECT_EQ(DeviceLog(), "0x7d|0x000006|SB-0001|0xd3|0xf4010000|20240501100000\n"
                           "0x7d|0x000006|SB-0001|0xd4|0x38ff|20240501100000\n"
                           "0x7d|0x000006|SB-0001|0xe4|0x50|20240501100000\n");

    network_->SetResponder(test::Nodes({BatteryNode({0x00, 0x00, 0x02, 0x58})}));
    AtSecond(60);
    controller->StartCycle();
    controller->Exec();
    // A device and EPC keep a single row, which the second read replaces: 600 is 0x0258, written
    // as 58020000, with the new time. The row of 0xD4 keeps the time of the first read.
    EXPECT_EQ(DeviceLog(), "0x7d|0x000006|SB-0001|0xd3|0x58020000|20240501100100\n"
                           "0x7d|0x000006|SB-0001|0xd4|0x38ff|20240501100000\n"
                           "0x7d|0x000006|SB-0001|0xe4|0x50|20240501100100\n");

    // Values as the catalogue holds them: in the unit's base, the stack's
    // scale taken out ("0.1A" and "0.1Ah" scale by 10).
    struct Expected {
        const char* id;
        bool has_value;
        double value;
    };
    // 0xD4 is 0xFF38, or -200 tenths of an ampere, hence -20; 0xD1 is 100 tenths, hence 10. 303109
    // has no value because the first property with an EPC takes it, and 303103 has none because
    // its EPC is ignored.
    for (const Expected& e : std::vector<Expected>{{"303101", true, 600.0},
                                                   {"303109", false, 0.0},
                                                   {"303102", true, -20.0},
                                                   {"303103", false, 0.0},
                                                   {"303104", true, 10.0}}) {
        const auto value = catalogue->GetMeasurementValue("01", e.id);
        ASSERT_NE(value, nullptr) << e.id;
        // The time shows whether a value was ever set; a value of 0 alone could not tell.
        EXPECT_EQ(value->GetTime() != nullptr, e.has_value) << e.id;
        if (e.has_value) {
            EXPECT_DOUBLE_EQ(value->GetValue(), e.value) << e.id;
        }
    }
    const auto snapshot = controller->GetSummaryDevice()->TakeSnapshot();
    ASSERT_NE(snapshot, nullptr);
    // The three measurements that got a value: 303101, 303102 and 303104.
    EXPECT_EQ(snapshot->size(), 3u);
    EXPECT_EQ(reports_->reports, std::vector<std::string>{});
    const std::string log = log_.Finish();
    EXPECT_EQ(LogCapture::Count(log, "SetSummDat : PhId[0401] branch_no[01] epc[0xd3] mesuarement_id[303101]"
                                     "[600.000000][0][W]"),
              1u);
    EXPECT_EQ(LogCapture::Count(log, "epc[0xe4]"), 0u);
}

// A smart meter's values carry the scale its unit property gives.
TEST_F(EchonetDeviceControllerTest, SmartMeterScaleReachesTheSummary) {
    // The unit property has neither a type nor scale rows, so the scale of the power cannot come
    // from the definition; it has to come from the stack, which knows the meter's unit from 0xE1.
    WriteDefinition("SM01", Property("Name=\"unit\" Epc=\"0xE1\"") +
                                Property("Name=\"power\" Epc=\"0xE7\" Unit=\"W\" MeasurementId=\"303201\""));
    ScriptedNode meter;
    meter.address = "10.0.0.13";
    meter.objects[0x0EF001] = {};
    meter.objects[kMeter] = {{0x8A, {0x00, 0x00, 0x16}},
                             {0x8D, test::Text("M1", 12)},
                             {0xE1, {0x0A}},
                             {0xE7, {0x00, 0x00, 0x02, 0x00}}};
    meter.Finish();
    network_->SetResponder(test::Nodes({meter}));
    const auto controller =
        Controller(ParseRecord(AddressXml(2, "SmartMeter", "SM01", 300)), DeviceInfo(kMeter, "10.0.0.13"));
    controller->Exec();
    const auto power = controller->GetMeasurementDevice()->GetMeasurementValue("01", "303201");
    ASSERT_NE(power, nullptr);
    EXPECT_EQ(power->GetSummaryScale(), -1);
    // 0x0200 is 512, and the scale -1 makes it ten times as much, 5120. The summary line below
    // still shows the bare 512 with the scale beside it.
    EXPECT_DOUBLE_EQ(power->GetValue(), 5120.0);
    EXPECT_EQ(LogCapture::Count(log_.Finish(), "SetSummDat : PhId[0402] branch_no[01] epc[0xe7] "
                                               "mesuarement_id[303201][512.000000][-1][W]"),
              1u);
}

TEST_F(EchonetDeviceControllerTest, ValuesConvertByTheirDataType) {
    struct Case {
        std::string type;
        std::vector<std::uint8_t> bytes;
        double value;
    };
    // The type decides how the bytes are read: 0x38 0xFF, low byte first, is -200 as int16 and
    // 65336 as uint16. The type float is not known and gives 0, although the bytes are 1.0 in IEEE
    // form. A size that does not fit the type, or no bytes, gives 0 as well.
    const std::vector<Case> cases = {
        {"int16", {0x38, 0xFF}, -200.0},
        {"uint16", {0x38, 0xFF}, 65336.0},
        {"char", {0xFF}, 255.0},
        {"int32", {0xFE, 0xFF, 0xFF, 0xFF}, -2.0},
        {"uint32", {0xFE, 0xFF, 0xFF, 0xFF}, 4294967294.0},
        {"int32", {0x39, 0x30, 0x00, 0x00}, 12345.0},
        {"float", {0x00, 0x00, 0x80, 0x3F}, 0.0},
        {"int16", {}, 0.0},
        {"int16", {0x01, 0x02, 0x03}, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(EchonetDeviceController::ConvertValue(Data(c.bytes), c.type), c.value) << c.type;
    }
    EXPECT_DOUBLE_EQ(EchonetDeviceController::ConvertValue(nullptr, "int16"), 0.0);
}

// Error bits 1 and 16 have entries of their own, 8 too; 2 and 9 share one
// level and code. Byte 0 of the property is not an error byte.
TEST_F(EchonetDeviceControllerTest, ErrorBitsRaiseAndRecoverTheirEntries) {
    // Bits are counted from 1 and from the low end of byte 1: bit 8 is 0x80 in byte 1, bit 9 is
    // 0x01 in byte 2 and bit 16 is 0x80 there. Level and code form the key of an entry, so bits 2
    // and 9 both lead to "1:200".
    WriteDefinition("ERR", Property("Name=\"e1\" Epc=\"0xF3\" ErrBit=\"1\" ErrLevel=\"2\" ErrCode=\"101\"") +
                               Property("Name=\"s2\" Epc=\"0xF3\" ErrBit=\"2\" ErrLevel=\"1\" ErrCode=\"200\"") +
                               Property("Name=\"e8\" Epc=\"0xF3\" ErrBit=\"8\" ErrLevel=\"2\" ErrCode=\"108\"") +
                               Property("Name=\"s9\" Epc=\"0xF3\" ErrBit=\"9\" ErrLevel=\"1\" ErrCode=\"200\"") +
                               Property("Name=\"e16\" Epc=\"0xF3\" ErrBit=\"16\" ErrLevel=\"2\" ErrCode=\"116\""));
    // With a waiting time of 0 an error is reported by the very check that finds it, and so is its
    // recovery.
    const auto controller =
        Controller(ParseRecord(AddressXml(1, "StorageBattery", "ERR", 0)), DeviceInfo(kBattery, "x"));
    struct Step {
        std::vector<std::uint8_t> data;
        std::vector<std::string> reports;
        std::vector<std::string> keys;
    };
    const std::string t0 = " 2024-05-01 10:00:00 ";
    const std::string t2 = " 2024-05-01 10:02:00 ";
    const std::string t3 = " 2024-05-01 10:03:00 ";
    // The steps build on each other, as the controller keeps its entries from one to the next. The
    // second repeats the data of the first and must report nothing; the third sets all bits of
    // byte 0 and still recovers both entries, which shows that this byte is not looked at.
    const std::vector<Step> steps = {
        // Bits 8 and 9 set, 1-7 and 10-16 clear.
        {{0x01, 0x80, 0x01},
         {"DetectError" + t0 + "2 0401 108", "DetectError" + t0 + "1 0401 200"},
         {"1:200", "2:108"}},
        // Bit 2 is clear, but bit 9 still holds the shared entry.
        {{0x01, 0x80, 0x01}, {}, {"1:200", "2:108"}},
        {{0xFF, 0x00, 0x00}, {"RecoverError" + t2 + "1 0401 200", "RecoverError" + t2 + "2 0401 108"}, {}},
        // Bit 2 raises the shared entry alone; bit 16 its own.
        {{0x00, 0x02, 0x80},
         {"DetectError" + t3 + "1 0401 200", "DetectError" + t3 + "2 0401 116"},
         {"1:200", "2:116"}},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        AtSecond(static_cast<int>(i) * 60);
        // The recorder is emptied for each step, so its list holds what this check reported and
        // nothing older.
        reports_->reports.clear();
        auto property = std::make_shared<EchonetLite::EchonetPropertyInfo>();
        property->epc_ = 0xF3;
        property->size_ = static_cast<std::uint16_t>(steps[i].data.size());
        property->data_ = Data(steps[i].data);
        controller->ChkErr(property);
        EXPECT_EQ(Reports(*reports_), steps[i].reports) << "step " << i;
        auto keys = controller->GetDeviceError()->GetErrorKeys();
        // The keys are sorted because their order is of no interest; the order of the reports
        // above is compared as it stands.
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(keys, steps[i].keys) << "step " << i;
    }
    controller->ChkErr(nullptr);
    // A property without an EPC or data is turned away with its own message, so the two calls can
    // be told apart in the log.
    controller->ChkErr(std::make_shared<EchonetLite::EchonetPropertyInfo>());
    const std::string log = log_.Finish();
    EXPECT_EQ(LogCapture::Count(log, "ENDC ChkErr : There is no argument content"), 1u);
    EXPECT_EQ(LogCapture::Count(log, "ENDC ChkErr : There is no error epc value"), 1u);
    // The first step creates the entry; the second finds it still active and does not create it
    // again.
    EXPECT_EQ(LogCapture::Count(log, "ENDevErr Create ErrInf [2:108]"), 1u);
}

// Counts the calls instead of noting just that one came, so a callback per device would be
// noticed.
class CountingCallback : public EchonetAccessRequestCallback {
public:
    void OnResponse() override { ++responses; }
    int responses = 0;
};

// One pass reads every device of the list in order, then tells the
// callback once.
TEST_F(EchonetDeviceControllerTest, AnAccessPassReadsEveryDeviceThenAnswers) {
    network_->SetResponder(test::Nodes({}));
    CountingCallback callback;
    // The request holds the plain address of the callback, so the callback is declared first and
    // outlives it. AutoPtr takes over the reference the new object starts with and releases it at
    // the end.
    Poco::AutoPtr<EchonetAccessRequest> request(new EchonetAccessRequest(&callback));
    // The null in the middle must be passed over without ending the pass: the controller after it
    // is still read.
    request->SetDeviceControllers({VirtualPcs(5), nullptr, VirtualPcs(6)});
    request->Execute();
    EXPECT_EQ(callback.responses, 1);
    // Both virtual devices have the same network address, so their two requests are found
    // together.
    EXPECT_EQ(GetsSentTo(*network_, "10.0.0.12").size(), 2u);
    const std::string log = log_.Finish();
    EXPECT_LT(log.find("[0405]GetProp Err Dev"), log.find("[0406]GetProp Err Dev"));
}

// The simulator's battery, found by a search, read with its sample
// definition: the values and the device log rows it names.
TEST_F(EchonetDeviceControllerTest, SimulatedBatteryWithItsSampleDefinition) {
    sim::EchonetSimulator simulator("10.0.0.40");
    std::string error;
    ASSERT_TRUE(simulator.LoadFile(std::string(ORVF_SOURCE_DIR) + "/tools/echonet_sim/plant.objects", &error)) << error;
    // The simulator is held by reference, so requests may be sent only while it exists. It answers
    // the search, which goes to the multicast address, and the reads sent to its own address.
    network_->SetResponder([&simulator](const SentRequest& request) {
        std::vector<test::ScriptedDatagram> out;
        if (request.to != "224.0.23.0" && request.to != simulator.Address()) return out;
        for (auto& answer : simulator.Answer(request.data)) out.push_back({answer.data, answer.from, answer.delay_ms});
        return out;
    });
    const std::string file = "/AsterStorage_SIM-BATT.xml";
    // The controller looks for its file in the definition folder of the test root, so the sample
    // is copied there first. The record below names it without the .xml, as a registered address
    // would.
    root_.WriteFile(FileUtil::GetDeviceXmlDirPath() + file,
                    StringUtil::ReadFile(std::string(ORVF_SOURCE_DIR) + "/samples/DeviceXML" + file));
    const auto devices = EchonetLite().DiscoverENDev();
    ASSERT_NE(devices, nullptr);
    std::shared_ptr<EchonetLite::EchonetDeviceInfo> battery;
    for (const auto& device : *devices) {
        // The search finds the node's other devices as well; the object code picks out the
        // battery. Its device info then comes from the search instead of being put together by
        // hand.
        if (device->eoj_ == static_cast<std::int32_t>(kBattery)) battery = device;
    }
    ASSERT_NE(battery, nullptr);

    const auto controller =
        Controller(ParseRecord(AddressXml(1, "StorageBattery", "AsterStorage_SIM-BATT", 300)), battery);
    controller->StartCycle();
    controller->Exec();
    ASSERT_TRUE(controller->HasResponded());
    const auto power = controller->GetMeasurementDevice()->GetMeasurementValue("01", "701102");
    ASSERT_NE(power, nullptr);
    EXPECT_DOUBLE_EQ(power->GetValue(), 500.0);
    // Four rows are expected and no more, so a property with another Timing that slipped into the
    // log would fail here. The serial number in each row is the one the simulated battery answers.
    EXPECT_EQ(SqliteLines(FileUtil::GetInstance()->GetEchonetDeviceLogDbDirPath() + "/read_echonet_device_log.db",
                          "SELECT serialNumber, epc FROM read_echonet_device_log ORDER BY epc;"),
              (std::vector<std::string>{"SIM-B001|0xca", "SIM-B001|0xd3", "SIM-B001|0xe4", "SIM-B001|0xe5"}));
}

}  // namespace
}  // namespace orvf
