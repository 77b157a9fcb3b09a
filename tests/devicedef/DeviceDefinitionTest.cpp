/*
 * Loads device definitions from sample XML files and from XML written in the tests, then checks
 * what the loaded objects hold and do. The loaders give a DeviceOperation or null, and the tests
 * walk from it to its operations, queries, responses and variables. Where decoding is tested,
 * reply bytes and the address of their first register go to the Variables object, which hands
 * decoded readings to a recording device. CatalogueDevice also passes them on, scaled, to a
 * MeasurementDevice. Error checks run over the same bytes and sort the variables into matched and
 * unmatched lists of a ResponseCondition.
 */
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devicedef/CompareValue.h"
#include "devicedef/CompareValueBit.h"
#include "devicedef/Condition.h"
#include "devicedef/DefaultParams.h"
#include "devicedef/DeviceDefinitionReader.h"
#include "devicedef/DeviceDefinitionTestSupport.h"
#include "devicedef/DeviceInfo.h"
#include "devicedef/DeviceModel.h"
#include "devicedef/DeviceDefinitionState.h"
#include "devicedef/DeviceOperation.h"
#include "devicedef/ErrorCode.h"
#include "devicedef/ErrorCodeList.h"
#include "devicedef/OperationInfo.h"
#include "devicedef/OperationSequence.h"
#include "devicedef/Query.h"
#include "devicedef/QueryInfo.h"
#include "devicedef/Response.h"
#include "devicedef/ResponseCondition.h"
#include "devicedef/ResponseInfo.h"
#include "devicedef/SubDeviceInfo.h"
#include "devicedef/VariableBitfield.h"
#include "devicedef/Variables.h"
#include "foundation/TimeStamp.h"
#include "foundation/UnitUtility.h"
#include "foundation/XmlNode.h"
#include "support/LogCapture.h"
#include "support/TestRoot.h"
#include "message/MeasurementDevice.h"
#include "message/MeasurementValue.h"
#include "upload/MeasurementValueManager.h"

namespace orvf {
namespace {

using Bytes = std::vector<unsigned char>;

// The names must exist in both folders that the first test walks, so a new entry here needs two
// files.
const char* const kFixtures[] = {"KestrelWorks_KW-PCS10.xml", "HarborMetering_HM-300.xml",
                                 "HarborMetering_HM-300TCP.xml", "LumenSensing_LS-20.xml"};

// The key is the caller's and becomes the definition's device key; nothing in the file has to
// match it. The path starts at ORVF_SOURCE_DIR, so the tests do not depend on the working
// directory.
std::shared_ptr<DeviceOperation> LoadFrom(const std::string& folder, const std::string& file, const std::string& key) {
    const std::unique_ptr<XmlNode> root = XmlNode::ParseFile(std::string(ORVF_SOURCE_DIR) + "/" + folder + "/" + file);
    // Null stands both for a file that does not parse and for a tree that the reader rejects, so a
    // test that gets null cannot tell the two apart.
    return root ? DeviceDefinitionReader::ReadDevices(key, *root) : nullptr;
}

// The default key equals the id that RecordingDevice reports, "0103".
std::shared_ptr<DeviceOperation> Load(const std::string& file, const std::string& key = "0103") {
    return LoadFrom("tests/data/devicedef", file, key);
}

// The fixed key "0101" shows up in the log line that the rejection test searches for; change both
// together.
std::shared_ptr<DeviceOperation> LoadText(const std::string& text) {
    const std::unique_ptr<XmlNode> root = XmlNode::ParseString(text);
    return root ? DeviceDefinitionReader::ReadDevices("0101", *root) : nullptr;
}

// A device as the RS-485 side feeds the catalogue: "00" becomes "01", the
// stored value is the reading divided by 10 to its scale factor.
class CatalogueDevice : public testing_support::RecordingDevice {
public:
    // The catalogue is shared with the test, which reads the stored values back from it. It must
    // not be null, as it is used unchecked.
    explicit CatalogueDevice(std::shared_ptr<MeasurementDevice> device) : device_(std::move(device)) {}
    void SetMeasurementValue(const std::string& branch_no, const std::string& measurement_id, std::int32_t scale_factor,
                             double value, const std::string& unit) override {
        // The base class records the reading before any scaling and under its original branch, so
        // `values` and the catalogue differ on purpose: a raw 123456 with scale factor 2 is
        // recorded as 123456 and stored as 1234.56.
        RecordingDevice::SetMeasurementValue(branch_no, measurement_id, scale_factor, value, unit);
        // Output power, for example, is handed over on branch "00" and is found in the catalogue
        // on "01", next to the values of input 1.
        const auto stored = device_->GetMeasurementValue(branch_no == "00" ? "01" : branch_no, measurement_id);
        // A reading without a catalogue entry stays in `values` and is not stored, so comparing
        // the two can show a missing entry.
        if (stored)
            stored->SetValue(std::shared_ptr<TimeStamp>(TimeStamp::Now()),
                             UnitUtility::DivideByPowerOfTen(scale_factor, value));
    }

private:
    std::shared_ptr<MeasurementDevice> device_;
};

// Runs the four names against two folders, eight loads in all. The trace names the pair that
// failed; a failed ASSERT leaves the whole test, so the pairs after it are not tried.
TEST(DeviceDefinitionTest, EverySampleDefinitionLoadsFromBothFolders) {
    TestRoot root;
    for (const char* folder : {"tests/data/devicedef", "samples/DeviceXML"}) {
        for (const char* file : kFixtures) {
            SCOPED_TRACE(std::string(folder) + "/" + file);
            const auto definition = LoadFrom(folder, file, "0201");
            ASSERT_NE(nullptr, definition);
            // The key passed in comes back unchanged, leading zero included, because it is text
            // and not a number.
            EXPECT_EQ("0201", definition->GetDeviceKey());
            EXPECT_NE(nullptr, definition->GetVariables());
            EXPECT_NE(nullptr, definition->GetDefaultParams());
            EXPECT_NE(nullptr, definition->GetOperationInfo(1));
            EXPECT_NE(nullptr, definition->GetResponseInfo(1));
        }
    }
}

TEST(DeviceDefinitionTest, PcsDefinitionReadsItsDeviceInformation) {
    TestRoot root;
    const auto pcs = Load("KestrelWorks_KW-PCS10.xml");
    ASSERT_NE(nullptr, pcs);
    EXPECT_EQ("ModbusRTU", pcs->GetRS485Mode());
    EXPECT_EQ("CRC", pcs->GetErrorCheck());
    EXPECT_EQ("PCS", pcs->GetType());
    EXPECT_EQ("Dec", pcs->GetExpressionNo());
    const DeviceInfo* info = pcs->GetDeviceInfo();
    EXPECT_EQ("Hybrid", info->GetSubType());
    EXPECT_EQ("Kestrel Works", info->GetManufacturer());
    // The size is asserted first, since the lines below index both models and would read past the
    // end of a shorter list.
    ASSERT_EQ(2u, info->GetModels().size());
    EXPECT_EQ("KW-PCS10", info->GetModels()[0]->GetModel());
    EXPECT_EQ("1", info->GetModels()[0]->GetVersion());
    // A model without a version gives empty text, so callers can compare it without a null check.
    EXPECT_EQ("", info->GetModels()[1]->GetVersion());
    const DefaultParams* params = pcs->GetDefaultParams();
    EXPECT_EQ("9600", params->baud_rate_);
    EXPECT_EQ("None", params->parity_);
    // The interval stays text and carries no unit; it has to be read together with the grain
    // below, here 1000 and "ms".
    EXPECT_EQ("1000", params->com_interval_);
    EXPECT_EQ("ms", params->grain_);
    EXPECT_EQ("", params->delimiter_type_);
    ASSERT_EQ(1u, pcs->GetSubDeviceInfoList()->size());
    EXPECT_EQ("Battery", (*pcs->GetSubDeviceInfoList())[0]->GetDeviceType());
}

TEST(DeviceDefinitionTest, LaterDefinitionsWinAndIdsAreDecimalTextKeys) {
    TestRoot root;
    const auto pcs = Load("KestrelWorks_KW-PCS10.xml");
    ASSERT_NE(nullptr, pcs);
    // OperationId "3" and a later "03" are one id: the later one counts.
    ASSERT_NE(nullptr, pcs->GetOperationInfo(3));
    EXPECT_EQ("Limit On", pcs->GetOperationInfo(3)->GetMode());
    // The query id keeps the form of text although the operation id is a number, which is why the
    // lookups below use "3" in quotes.
    EXPECT_EQ("3", pcs->GetOperationInfo(3)->GetQuery()->GetQueryId());
    // A Query's QueryId is a key as written: "03" is not "3".
    EXPECT_NE(nullptr, pcs->GetQueryInfo("3"));
    EXPECT_EQ(nullptr, pcs->GetQueryInfo("03"));
    EXPECT_EQ(nullptr, pcs->GetOperationInfo(5)) << "an operation without a response is not loaded";
    // Id 3 is listed once although it is defined twice, and the dropped 5 does not appear.
    EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3, 4}), pcs->GetOperationIdList());
    ASSERT_NE(nullptr, pcs->GetOperationSequence("1"));
    EXPECT_EQ((std::vector<std::int32_t>{1, 2}), pcs->GetOperationSequence("1")->GetOperationIds());

    const Query* read = pcs->GetOperationInfo(1)->GetQuery();
    EXPECT_EQ(0x0100, read->GetAddress());
    EXPECT_EQ(1, read->GetAddressOffset());
    EXPECT_EQ(16, read->GetByteCount());
    ASSERT_NE(nullptr, read->GetResponse());
    EXPECT_EQ(1, read->GetResponse()->GetResponseId());
    // The order of the blocks matters to the checks below: the error block comes first and names
    // no operation to go on with (-1), the second leads to operation 2, the same step that
    // sequence "1" takes after operation 1.
    ASSERT_EQ(2u, read->GetResponse()->GetConditions().size());
    const Condition& error = *read->GetResponse()->GetConditions()[0];
    EXPECT_FALSE(error.IsNormal());
    EXPECT_EQ(-1, error.GetOperationId());
    EXPECT_EQ(2u, error.GetCompares().size());
    EXPECT_EQ(2, read->GetResponse()->GetConditions()[1]->GetOperationId());
    EXPECT_EQ("1", pcs->GetOperationInfo(4)->GetQuery()->GetWriteData());
    // The vectors are compared in order, so this also fixes the sequence in which the query lists
    // its fields.
    EXPECT_EQ((std::vector<std::string>{"SlaveAddress", "Function", "Address", "Limit", "ErrorCheck"}),
              pcs->GetQueryInfo("3")->GetVariableNames());
    EXPECT_EQ("1000", pcs->GetQueryInfo("3")->GetVariable("Limit")->GetAttribute("Value100"));
}

TEST(DeviceDefinitionTest, PcsVariablesAreMergedCompletedAndNumbered) {
    TestRoot root;
    const auto pcs = Load("KestrelWorks_KW-PCS10.xml");
    const Variables* variables = pcs->GetVariables();
    ASSERT_NE(nullptr, variables);

    // The two alarm bits of one register are one bitfield with two bits.
    const auto at_alarm = variables->GetVariablesByAddress(0x0103);
    ASSERT_NE(nullptr, at_alarm);
    ASSERT_EQ(1u, at_alarm->size());
    // The cast gives null for any other kind of variable, so the assertion after it proves the
    // type before the bits are read.
    const auto alarm = std::dynamic_pointer_cast<VariableBitfield>(at_alarm->front());
    ASSERT_NE(nullptr, alarm);
    EXPECT_EQ("AlarmOverVoltage", alarm->GetName());
    EXPECT_EQ(2u, alarm->GetBits().size());
    // The second alarm is gone from the address lookup but can still be found by its name and its
    // error code. Both lookups give the same object, which is not the bitfield that stands at the
    // address.
    const auto merged = variables->GetVariable("AlarmOverTemp");
    ASSERT_NE(nullptr, merged);
    EXPECT_NE(at_alarm->front(), merged);
    EXPECT_EQ(merged, variables->GetVariableByErrCode("E102"));

    // The energy of the first input gets its companion at the same address.
    const auto at_energy = variables->GetVariablesByAddress(0x0101);
    ASSERT_EQ(2u, at_energy->size());
    // The defined variable comes first and its companion second; the tests that index the
    // delivered values count on this order.
    EXPECT_EQ("113202", (*at_energy)[0]->GetMeasurementId());
    EXPECT_EQ("114202", (*at_energy)[1]->GetMeasurementId());
    EXPECT_EQ("4000000000", (*at_energy)[1]->GetAttribute("maxvalue"));
    EXPECT_EQ(variables->GetVariableList().back(), (*at_energy)[1]) << "companions come after the defined variables";

    // The branch tells the whole device ("00") from its numbered inputs, which lets two inputs
    // share one measurement id.
    EXPECT_EQ("00", variables->GetVariable("OutputPower")->GetBranchNo());
    EXPECT_EQ("01", variables->GetVariable("InputVoltage1")->GetBranchNo());
    EXPECT_EQ("02", variables->GetVariable("InputVoltage2")->GetBranchNo());
    EXPECT_FALSE(variables->HasStatusCode());
}

TEST(DeviceDefinitionTest, PcsReplyReachesTheCatalogueAndItsErrors) {
    TestRoot root;
    const auto pcs = Load("KestrelWorks_KW-PCS10.xml");
    const std::shared_ptr<MeasurementDevice> catalogue = pcs->CreateMeasurementDevice("0103");
    // The manager and the device below hold the same catalogue object, so what the reply stores
    // through the device is what the manager's query returns.
    MeasurementValueManager::GetInstance()->AddMeasurementDevice(catalogue);
    CatalogueDevice device(catalogue);
    // Registers are two bytes, high byte first, and the first one is 0x0100. A register's offset
    // is (address - 0x0100) * 2, so the alarm at 0x0103 starts at byte 6. The energy fills two
    // registers, 0x0101 and 0x0102. The total of 16 bytes equals the byte count of the read query.
    const Bytes reply = {0x04, 0xD2,              // 0x0100 output power 123.4 kW
                         0x00, 0x01, 0xE2, 0x40,  // 0x0101 energy 123456 kWh
                         0x00, 0x02,              // 0x0103 alarm: bit 2
                         0x00, 0x03,              // 0x0104 fault code 3
                         0x0D, 0xAC,              // 0x0105 input 1: 350.0 V
                         0x0E, 0x10,              // 0x0106 input 2: 360.0 V
                         0x00, 0x00};
    pcs->GetVariables()->ReceiveMeasurementValues(&device, reply.data(), static_cast<std::int32_t>(reply.size()),
                                                  0x0100);
    // Power, energy, the energy's companion and two voltages make five; the alarm and the fault
    // code are not handed on as measurements.
    EXPECT_EQ(5u, device.values.size());

    MeasurementValueList values;
    MeasurementValueManager::GetInstance()->GetAllMeasurementValues("0103", "PCS", values);
    std::map<std::string, double> by_key;
    for (const auto& value : values) {
        EXPECT_EQ("0103", value->GetPhysicalId());
        // The key is the branch followed by the measurement id, so "01" and "111202" give
        // "01111202".
        by_key[value->GetKey()] = value->GetValue();
    }
    // Counted before the lookups below, because operator[] would add a missing key with the value
    // 0 and change the size.
    EXPECT_EQ(5u, by_key.size());
    // The bytes 04 D2 are 1234, which the scale factor of 1 turns into 123.4.
    EXPECT_DOUBLE_EQ(123.4, by_key["01111202"]);
    EXPECT_DOUBLE_EQ(123456, by_key["01113202"]);
    EXPECT_DOUBLE_EQ(123456, by_key["01114202"]) << "the companion carries its source's value";
    EXPECT_DOUBLE_EQ(350.0, by_key["01101100"]);
    // Same measurement id as the line above; the branch alone keeps the two inputs apart.
    EXPECT_DOUBLE_EQ(360.0, by_key["02101100"]);

    // The alarm bits and the fault code list decide the value errors.
    ResponseCondition outcome(false, nullptr, nullptr);
    // Takes the same bytes and start address as the decoding above, but fills the two lists of
    // `outcome` instead of calling the device with values.
    pcs->GetVariables()->CheckErrors(&device, reply.data(), static_cast<std::int32_t>(reply.size()), 0x0100, &outcome);
    std::vector<std::string> present;
    for (const auto& variable : *outcome.GetMatchedVariables()) present.push_back(variable->GetErrCode());
    std::vector<std::string> absent;
    for (const auto& variable : *outcome.GetUnmatchedVariables()) absent.push_back(variable->GetErrCode());
    // The alarm word 0x0002 sets one of the two alarm bits, giving E102, and the fault register
    // holding 3 picks F003 from its list. The codes that were tested and did not apply end up in
    // the other list.
    EXPECT_EQ((std::vector<std::string>{"E102", "F003"}), present);
    EXPECT_EQ((std::vector<std::string>{"E101", "F007"}), absent);
    EXPECT_EQ("Cooling fan stopped", outcome.GetMatchedVariables()->back()->GetDesc());

    // The response's error block tests the alarm register bit by bit.
    const auto compares = pcs->GetOperationInfo(1)->GetQuery()->GetResponse()->GetConditions()[0]->GetCompares();
    // With 0x0002 in the alarm register one compare fails and the other holds, which shows that
    // they look at different bits and not at the word as a whole.
    EXPECT_FALSE(compares[0]->Compare(pcs->GetVariables(), reply.data(), 16, 0x0100));
    EXPECT_TRUE(compares[1]->Compare(pcs->GetVariables(), reply.data(), 16, 0x0100));
}

TEST(DeviceDefinitionTest, IgnoredAddressesAndShortRepliesHandNothingOn) {
    TestRoot root;
    const auto pcs = Load("KestrelWorks_KW-PCS10.xml");
    testing_support::RecordingDevice device;
    device.ignored_address = 0x0100;
    // Five bytes hold the power register and three of the four energy bytes, so the energy is one
    // byte short and must not be decoded from what is there.
    const Bytes reply = {0x04, 0xD2, 0x00, 0x01, 0xE2};
    pcs->GetVariables()->ReceiveMeasurementValues(&device, reply.data(), 5, 0x0100);
    EXPECT_TRUE(device.values.empty()) << "output power ignored, energy cut off";
    // The same bytes now start at 0x0101, so the energy begins at byte 0 and is complete: 04 D2 00
    // 01. The fifth byte is half of the next register and yields nothing.
    pcs->GetVariables()->ReceiveMeasurementValues(&device, reply.data(), 5, 0x0101);
    ASSERT_EQ(2u, device.values.size()) << "the power register lies before the start";
    EXPECT_EQ("113202", device.values[0].measurement_id);
    EXPECT_DOUBLE_EQ(0x04D20001, device.values[0].value);
    EXPECT_EQ("114202", device.values[1].measurement_id);
}

TEST(DeviceDefinitionTest, MeterPowerLowWordFirstAndScaledEnergy) {
    TestRoot root;
    for (const char* file : {"HarborMetering_HM-300.xml", "HarborMetering_HM-300TCP.xml"}) {
        SCOPED_TRACE(file);
        const auto meter = Load(file, "0105");
        ASSERT_NE(nullptr, meter);
        // Not registered with the manager, since the values are read straight from this object.
        const auto catalogue = meter->CreateMeasurementDevice("0105");
        CatalogueDevice device(catalogue);
        // The first word, FA24, is the low half and FFFF the high half: 0xFFFFFA24 is -1500 as a
        // signed 32-bit number. Read high word first it would be a quite different value.
        const Bytes power = {0xFA, 0x24, 0xFF, 0xFF};  // -1500 W, low word first
        meter->GetVariables()->ReceiveMeasurementValues(&device, power.data(), 4, 0x0010);
        // Here the high word comes first, unlike the power: 0x0001E240 is 123456, and scale factor
        // 2 makes it 1234.56.
        const Bytes energy = {0x00, 0x01, 0xE2, 0x40};  // 1234.56 kWh in hundredths
        meter->GetVariables()->ReceiveMeasurementValues(&device, energy.data(), 4, 0x0020);
        // The device keeps adding to its list over both calls: the power from the first, the
        // energy and its companion from the second.
        ASSERT_EQ(3u, device.values.size());
        EXPECT_DOUBLE_EQ(-1500, device.values[0].value);
        EXPECT_EQ("W", device.values[0].unit);
        EXPECT_EQ("603202", device.values[1].measurement_id);
        EXPECT_EQ("604202", device.values[2].measurement_id);
        EXPECT_EQ(2, device.values[2].scale_factor);
        EXPECT_DOUBLE_EQ(-1500, catalogue->GetMeasurementValue("01", "601202")->GetValue());
        EXPECT_DOUBLE_EQ(1234.56, catalogue->GetMeasurementValue("01", "603202")->GetValue());
        EXPECT_DOUBLE_EQ(1234.56, catalogue->GetMeasurementValue("01", "604202")->GetValue());
    }
    EXPECT_EQ("ModbusTCP", Load("HarborMetering_HM-300TCP.xml")->GetRS485Mode());
}

TEST(DeviceDefinitionTest, AsciiDeviceReadsCharacterFields) {
    TestRoot root;
    const auto sensor = Load("LumenSensing_LS-20.xml");
    ASSERT_NE(nullptr, sensor);
    EXPECT_EQ("ASCII", sensor->GetRS485Mode());
    EXPECT_EQ("BCC-1", sensor->GetErrorCheck());
    EXPECT_EQ("Hex", sensor->GetExpressionNo());
    const Variables* variables = sensor->GetVariables();
    // The CSV mark must be on the variable in both places, in the definition's own list and in the
    // response's.
    EXPECT_TRUE(variables->GetVariable("Data")->IsCsv());
    EXPECT_TRUE(sensor->GetResponseInfo(1)->GetVariable("Data")->IsCsv());

    testing_support::RecordingDevice device;
    {
        // The texts a reply leaves belong to the device that got it.
        const DeviceDefinitionState::Scope scope(&device);
        variables->GetVariable("Irradiance")->SetReceivedText("812.5W");
        variables->GetVariable("PanelTemperature")->SetReceivedText("48");
        variables->GetVariable("Status")->SetReceivedText("01");
    }
    // There are no bytes at all; the values come from the texts left on this device. Without the
    // block above there would be nothing to decode.
    variables->ReceiveMeasurementValues(&device, nullptr, 0, 0);
    ASSERT_EQ(2u, device.values.size());
    // The number is taken from the front of "812.5W" and the unit letter behind it is passed over.
    EXPECT_DOUBLE_EQ(812.5, device.values[0].value);
    // The text "48" is read as hexadecimal, 72, and an offset of -40 gives 32.
    EXPECT_DOUBLE_EQ(0x48 - 40, device.values[1].value);
    ResponseCondition outcome(false, nullptr, nullptr);
    variables->CheckErrors(&device, nullptr, 0, 0, &outcome);
    // The status text "01" is what raises E201 here; it adds no measurement, as the two values
    // above show.
    ASSERT_EQ(1u, outcome.GetMatchedVariables()->size());
    EXPECT_EQ("E201", outcome.GetMatchedVariables()->front()->GetErrCode());
    // Reading the texts back needs a scope again, as the first one has ended. Decoding and error
    // checking have left the text untouched; it goes when it is cleared.
    const DeviceDefinitionState::Scope scope(&device);
    EXPECT_EQ("812.5W", variables->GetVariable("Irradiance")->GetReceivedText());
    variables->ClearReceivedTexts();
    EXPECT_EQ("", variables->GetVariable("Irradiance")->GetReceivedText());

    // Several Condition elements: the last Mode counts over all compares; the
    // last value child of a compare wins.
    const auto& blocks = sensor->GetOperationInfo(1)->GetQuery()->GetResponse()->GetConditions();
    ASSERT_EQ(2u, blocks.size());
    EXPECT_EQ("AND", blocks[0]->GetMode());
    ASSERT_EQ(2u, blocks[0]->GetCompares().size());
    EXPECT_EQ("8", blocks[0]->GetCompares()[0]->GetValue());
    EXPECT_EQ("TIMEOUT", blocks[1]->GetMode());
    // The text starts with a blank of its own, which accounts for the double blank when an outcome
    // prints its condition after its own fields.
    EXPECT_EQ(" ConditionType [lggrdev:Error] Action[1]", blocks[1]->ToString());
}

// Two devices of one model load the same file, so a variable shared between the definitions would
// let one device's reply show up in the other.
TEST(DeviceDefinitionTest, EachLoadIsADefinitionOfItsOwn) {
    TestRoot root;
    const auto first = Load("LumenSensing_LS-20.xml", "0301");
    const auto second = Load("LumenSensing_LS-20.xml", "0302");
    ASSERT_NE(first, second);
    EXPECT_NE(first->GetVariables(), second->GetVariables());
    EXPECT_NE(first->GetVariables()->GetVariable("Irradiance"), second->GetVariables()->GetVariable("Irradiance"));
    first->GetVariables()->GetVariable("Irradiance")->SetReceivedText("5");
    EXPECT_EQ("", second->GetVariables()->GetVariable("Irradiance")->GetReceivedText());
    // The fields of the queries are separate objects too, not just the variables of the
    // definition.
    EXPECT_NE(first->GetQueryInfo("1")->GetVariables().front(), second->GetQueryInfo("1")->GetVariables().front());
}

TEST(DeviceDefinitionTest, FilesThatAreNotDefinitionsGiveNone) {
    TestRoot root;
    // Must start before the loads, so that the warning checked at the end is captured.
    LogCapture capture;
    const std::string ns = "xmlns:lggrdev=\"urn:orvf:device-definition:1\"";
    // The smallest device information used here: a type and a mode, with no operations or
    // variables.
    const std::string info =
        "<lggrdev:DeviceInfo><lggrdev:Type>PCS</lggrdev:Type><lggrdev:RS485Mode>ModbusRTU</lggrdev:RS485Mode>"
        "</lggrdev:DeviceInfo>";
    // The accepted case comes first: it shows that the namespace and the device information are
    // good, so the refusals of the same pieces below come from what each text changes.
    EXPECT_NE(nullptr,
              LoadText("<lggrdev:Devices " + ns + "><lggrdev:Device>" + info + "</lggrdev:Device></lggrdev:Devices>"));
    // The namespace URI is the same and the prefix alone differs, so elements are matched by their
    // prefixed name and not by their namespace.
    EXPECT_EQ(nullptr, LoadText("<dev:Devices xmlns:dev=\"urn:orvf:device-definition:1\"><dev:Device>"
                                "<dev:DeviceInfo/></dev:Device></dev:Devices>"))
        << "another prefix is not recognised";
    EXPECT_EQ(nullptr,
              LoadText("<lggrdev:Other " + ns + "><lggrdev:Device>" + info + "</lggrdev:Device></lggrdev:Other>"));
    EXPECT_EQ(nullptr, LoadText("<lggrdev:Devices " + ns + "/>"));
    // A Device element is present but has no DeviceInfo, which is the condition the warning below
    // names.
    EXPECT_EQ(nullptr, LoadText("<lggrdev:Devices " + ns + "><lggrdev:Device/></lggrdev:Devices>"));
    const std::string log = capture.Finish();
    EXPECT_NE(std::string::npos, log.find("[W] DevDef [0101] DeviceInfo not found. no definition."));
}

TEST(DeviceDefinitionTest, ElementsWithoutTheirIdsAreDropped) {
    TestRoot root;
    // Two operations fall out: "x7" does not start with a number, and 8 has no Mode. " 9abc" is
    // kept as 9, from its leading digits. Sequence 2 lacks a Mode and query 1 lacks a Name, so
    // they go as well, while the definition itself still loads.
    const std::string text =
        "<lggrdev:Devices xmlns:lggrdev=\"urn:orvf:device-definition:1\"><lggrdev:Device>"
        "<lggrdev:DeviceInfo><lggrdev:Type>PCS</lggrdev:Type></lggrdev:DeviceInfo>"
        "<lggrdev:Operations>"
        "<lggrdev:OperationInfo Mode=\"a\" "
        "OperationId=\"x7\"><lggrdev:Query/><lggrdev:Response/></lggrdev:OperationInfo>"
        "<lggrdev:OperationInfo OperationId=\"8\"><lggrdev:Query/><lggrdev:Response/></lggrdev:OperationInfo>"
        "<lggrdev:OperationInfo Mode=\"b\" OperationId=\" 9abc\"><lggrdev:Query Address=\"010\" Number=\"zz\"/>"
        "<lggrdev:Response/></lggrdev:OperationInfo>"
        "<lggrdev:OperationSequence Mode=\"m\" SequenceId=\"007\"><lggrdev:OperationId>9</lggrdev:OperationId>"
        "<lggrdev:OperationId>none</lggrdev:OperationId></lggrdev:OperationSequence>"
        "<lggrdev:OperationSequence SequenceId=\"2\"/>"
        "</lggrdev:Operations>"
        "<lggrdev:Properties><lggrdev:Queries><lggrdev:QueryInfo QueryId=\"1\"/>"
        "<lggrdev:QueryInfo Name=\"q\" QueryId=\"99999999999\"/></lggrdev:Queries>"
        "<lggrdev:Property><lggrdev:ErrCodeList Id=\"L\"/></lggrdev:Property></lggrdev:Properties>"
        "</lggrdev:Device></lggrdev:Devices>";
    const auto definition = LoadText(text);
    ASSERT_NE(nullptr, definition);
    EXPECT_EQ((std::vector<std::int32_t>{9}), definition->GetOperationIdList());
    // The leading zero makes the address octal: "010" is 8, not 10.
    EXPECT_EQ(8, definition->GetOperationInfo(9)->GetQuery()->GetAddress());
    // A number that cannot be read becomes 0 and does not cost the operation its place.
    EXPECT_EQ(0, definition->GetOperationInfo(9)->GetQuery()->GetNumber());
    // -1 marks a response without an id; 0 would look like a real one.
    EXPECT_EQ(-1, definition->GetOperationInfo(9)->GetQuery()->GetResponse()->GetResponseId());
    // The sequence written as "007" is found under "7", unlike a query id, which keeps its leading
    // zeros.
    ASSERT_NE(nullptr, definition->GetOperationSequence("7"));
    // The entry "none" is skipped and does not appear as 0, so the sequence holds just operation
    // 9.
    EXPECT_EQ((std::vector<std::int32_t>{9}), definition->GetOperationSequence("7")->GetOperationIds());
    EXPECT_EQ(nullptr, definition->GetOperationSequence("2"));
    EXPECT_EQ(nullptr, definition->GetQueryInfo("1"));
    EXPECT_EQ(nullptr, definition->GetErrorCodeList()->GetList("L"));
    // With no variables defined the pointer is null, not an empty list, so callers have to check
    // it before use.
    EXPECT_EQ(nullptr, definition->GetVariables());
    EXPECT_FALSE(definition->HasStatusCode());
}

TEST(DeviceDefinitionTest, ResponseConditionOutcome) {
    // A single -1 makes a frame error, an outcome with no condition, variables or data behind it;
    // code that handles one must expect null from these getters.
    ResponseCondition frame(-1);
    EXPECT_TRUE(frame.IsFrameError());
    EXPECT_TRUE(frame.IsError());
    EXPECT_EQ(nullptr, frame.GetCondition());
    EXPECT_EQ(nullptr, frame.GetMatchedVariables());
    EXPECT_EQ(nullptr, frame.GetData());
    EXPECT_EQ("OperationId [-1] IsNormal[0] ", frame.ToString());

    // Declared before the outcome that is given its address, so it is destroyed after it.
    const Condition block("lggrdev:Normal", {}, "", -1);
    ResponseCondition normal(true, false);
    normal.SetOperationId(3);
    normal.SetCondition(&block);
    EXPECT_EQ("OperationId [3] IsNormal[1]  ConditionType [lggrdev:Normal] Action[-1]", normal.ToString());
    EXPECT_FALSE(normal.IsFrameError());

    auto list = std::make_unique<VariableList>();
    list->push_back(std::make_shared<Variableinformation>("A", "", 0, "", 0));
    // A weak pointer does not keep the variable alive. The list is its sole owner, so the pointer
    // expires as soon as the list is freed.
    std::weak_ptr<Variableinformation> held = list->front();
    // The list is moved in and `list` is null from here on; the outcome now owns it.
    normal.SetMatchedVariables(std::move(list));
    EXPECT_EQ(1u, normal.GetMatchedVariables()->size());
    // Null is allowed and replaces the list, which takes the outcome back to having none.
    normal.SetMatchedVariables(nullptr);
    EXPECT_EQ(nullptr, normal.GetMatchedVariables());
    EXPECT_TRUE(held.expired()) << "the earlier list is freed";
    // A variable that carries no status code gives the word "unknown", not empty text.
    EXPECT_EQ("unknown", Condition::GetStatusCode(Variableinformation("A", "", 0, "", 0)));
}

}  // namespace
}  // namespace orvf
