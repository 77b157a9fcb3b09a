// Request fields, frame rules (Modbus RTU, Modbus TCP, ASCII), response
// conditions, echo checks and derived values of loaded definitions. Check
// bytes in the expected frames were computed with crcmod and plain Python,
// never with our own checksum code.

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devicedef/DefinitionDevice.h"
#include "devicedef/DeviceDefinitionTestSupport.h"
#include "devicedef/DeviceProtocolUtility.h"
#include "devicedef/OperationInfo.h"
#include "devicedef/OutputControlQuery.h"
#include "devicedef/Query.h"
#include "devicedef/RequestFrameWriter.h"
#include "devicedef/Response.h"
#include "devicedef/ResponseCondition.h"
#include "devicedef/Condition.h"
#include "devicedef/StructureInfo.h"
#include "devicedef/Structures.h"
#include "devicedef/Variables.h"
#include "database/OutputControlUpdateScheduleInfoDatabase.h"
#include "foundation/ByteDataHolder.h"
#include "foundation/FileUtil.h"
#include "foundation/XmlNode.h"
#include "settings/SystemSettingXmlManager.h"
#include "support/LogCapture.h"
#include "support/SqliteShell.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

using testing_support::Bytes;
using testing_support::DefinitionDevice;
using testing_support::FrameOf;
using testing_support::MakeVariable;
using testing_support::ParseDefinition;

// Fragments are parsed on their own, so each root element has to bind the lggrdev prefix itself.
const std::string kNs = "xmlns:lggrdev=\"urn:orvf:device-definition:1\"";

// A definition in editable pieces. A test changes the members it cares about and calls Text() for
// the whole document; a later change affects only definitions parsed after it. There is one
// request layout and one reply layout, both with id 1, which is what Operation() refers to.
struct DefinitionText {
    // Selects the frame rules. The name is compared with case: "modbusrtu" builds no request.
    std::string mode = "ModbusRTU";
    // Only the exact text "Hex" makes function numbers hexadecimal; "hex" leaves them decimal.
    std::string expression;
    // The kind of frame check. Left empty, a Modbus RTU frame gets its usual CRC.
    std::string error_check;
    std::string operations;  // lggrdev:OperationInfo elements
    std::string variables;   // lggrdev:VariableInfo elements of lggrdev:Variables
    std::string structures;  // lggrdev:StructureInfo elements
    // The default request is 1 + 1 + 2 + 2 + 2 = 8 bytes, check included.
    std::string query_fields = "<lggrdev:VariableInfo Type=\"char\" Name=\"SlaveAddress\"/>"
                               "<lggrdev:VariableInfo Type=\"char\" Name=\"Function\"/>"
                               "<lggrdev:VariableInfo Type=\"uint16\" Name=\"Address\"/>"
                               "<lggrdev:VariableInfo Type=\"uint16\" Name=\"Number\"/>"
                               "<lggrdev:VariableInfo Type=\"uint16\" Name=\"ErrorCheck\"/>";
    // Data has no size of its own. Around it stand 3 bytes of header and 2 of check, so a 9-byte
    // reply carries 4 data bytes.
    std::string reply_fields = "<lggrdev:VariableInfo Type=\"char\" Name=\"SlaveAddress\"/>"
                               "<lggrdev:VariableInfo Type=\"char\" Name=\"Function\"/>"
                               "<lggrdev:VariableInfo Type=\"char\" Name=\"ByteCount\"/>"
                               "<lggrdev:VariableInfo Type=\"unknownbinary\" Name=\"Data\"/>"
                               "<lggrdev:VariableInfo Type=\"uint16\" Name=\"ErrorCheck\"/>";

    // The members are pasted in as raw XML, so each list must consist of complete elements.
    std::string Text() const {
        return "<lggrdev:Devices " + kNs + "><lggrdev:Device><lggrdev:DeviceInfo><lggrdev:Type>PCS</lggrdev:Type>"
               "<lggrdev:RS485Mode>" + mode + "</lggrdev:RS485Mode><lggrdev:ExpressionNo>" + expression +
               "</lggrdev:ExpressionNo></lggrdev:DeviceInfo><lggrdev:Operations>" + operations +
               "</lggrdev:Operations><lggrdev:Properties><lggrdev:Property><lggrdev:Variables>" + variables +
               "</lggrdev:Variables><lggrdev:Structures>" + structures +
               "</lggrdev:Structures></lggrdev:Property><lggrdev:Queries><lggrdev:QueryInfo Name=\"q\" QueryId=\"1\">" +
               query_fields + "</lggrdev:QueryInfo></lggrdev:Queries><lggrdev:Responses>"
               "<lggrdev:ResponseInfo Name=\"r\" ResponseId=\"1\">" + reply_fields +
               "</lggrdev:ResponseInfo></lggrdev:Responses><lggrdev:ErrorCheck>" + error_check +
               "</lggrdev:ErrorCheck></lggrdev:Properties></lggrdev:Device></lggrdev:Devices>";
    }
};

// An operation with the given query attributes and response body.
std::string Operation(int id, const std::string& query_attributes, const std::string& response_body = "") {
    // The response body follows the ResponseId and takes the condition blocks made by Block().
    // Without one, only the frame rules judge a reply.
    return "<lggrdev:OperationInfo Mode=\"m" + std::to_string(id) + "\" OperationId=\"" + std::to_string(id) +
           "\"><lggrdev:Query QueryId=\"1\" " + query_attributes +
           "/><lggrdev:Response><lggrdev:ResponseId>1</lggrdev:ResponseId>" + response_body +
           "</lggrdev:Response></lggrdev:OperationInfo>";
}

std::unique_ptr<Query> MakeQuery(const std::string& attributes) {
    const std::unique_ptr<XmlNode> node = XmlNode::ParseString("<lggrdev:Query " + kNs + " " + attributes + "/>");
    return Query::Create(*node, nullptr);
}

// What one request field writes, as bytes.
std::vector<unsigned char> WriteField(const std::string& field_attributes, const std::string& query_attributes,
                                      DefinitionDevice& device, const std::string& protocol = "ModbusRTU",
                                      const std::string& kind = "", const std::vector<unsigned char>& before = {}) {
    // The field is written alone into a small buffer, and the returned count decides how much of
    // it is handed back. A field that writes nothing therefore gives an empty vector, not zero
    // bytes. The bytes in before stand for the part of the frame already written, which is what a
    // check field covers.
    const auto field = MakeVariable(field_attributes);
    const auto query = MakeQuery(query_attributes);
    unsigned char buffer[16] = {};
    const std::int32_t n = field->WriteRequestField(buffer, sizeof buffer, &device, *query, protocol, kind,
                                                    before.data(), static_cast<std::int32_t>(before.size()));
    return std::vector<unsigned char>(buffer, buffer + n);
}

// The ASCII block check of a request frame, as text.
std::string RequestFrameCheck(const std::string& kind, const std::vector<unsigned char>& frame) {
    // An unknown kind gives no check at all, which is returned as an empty string so that tests
    // can compare text.
    const auto check = RequestFrameWriter::AsciiBlockCheck(kind, frame.data(), static_cast<std::int32_t>(frame.size()));
    return check ? std::string(reinterpret_cast<const char*>(check->data), static_cast<std::size_t>(check->length))
                 : std::string();
}

class DeviceRulesTest : public ::testing::Test {
protected:
    // The handler is static and outlives the fixture, so it is removed here; otherwise a later
    // test would inherit this one's output control.
    ~DeviceRulesTest() override { OutputControlQuery::SetHandler(nullptr); }

    // Output control is on while the plant settings name an output-control
    // plant; the logger core answers the definitions' question from them.
    static void SetOutputControl(bool on) {
        const std::string id = on ? "<outputControlPlantId>OC-1</outputControlPlantId>" : "";
        // An ASSERT in a helper leaves only the helper, so after a failed load the handler is not
        // set but the calling test goes on.
        ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(
            XmlNode::ParseString("<logger><general>" + id + "</general></logger>")));
        // The lambda reads the settings at each call, so loading other settings is enough to
        // switch the answer.
        OutputControlQuery::SetHandler(
            [] { return !SystemSettingXmlManager::GetInstance()->GetOutputControlPlantId().empty(); });
    }

    // Runs a reply through the rules of one operation, which must exist in the definition. The
    // outcome's data pointer points into the reply, so the reply has to stay alive for as long as
    // that pointer is used.
    static std::shared_ptr<ResponseCondition> Check(DefinitionDevice& device, int op,
                                                    const std::vector<unsigned char>& reply) {
        return device.definition->GetOperationInfo(op)->CheckResponse(&device, reply.data(),
                                                                      static_cast<std::int32_t>(reply.size()));
    }

    TestRoot root_;
};

// Each case writes a single field, whose Name decides where the value comes from: the query's
// attributes, the device or the field's own default. The two devices differ only in the spelling
// of "Hex".
TEST_F(DeviceRulesTest, RequestFieldsTakeTheirValuesByName) {
    DefinitionText hex;
    hex.expression = "Hex";
    DefinitionText lower_hex;
    lower_hex.expression = "hex";
    DefinitionDevice hex_device(ParseDefinition(hex.Text()));
    DefinitionDevice plain_device(ParseDefinition(lower_hex.Text()));
    ASSERT_TRUE(hex_device.definition);
    struct Case {
        const char* name;
        std::string field;
        std::string query;
        DefinitionDevice* device;
        std::vector<unsigned char> expected;
    };
    // Addresses are sent less their offset, 1000 - 1 = 999 = 03 E7, and a byte count is twice the
    // register number, 10 x 2 = 20 = 00 14. Function "10" is 0x10 under "Hex" but 0x0A otherwise.
    // "G1" is not hexadecimal and writes nothing. CurrentUnixTime writes nothing either, even
    // though it has a default value.
    const std::vector<Case> cases = {
        {"address less offset", "Type=\"uint16\" Name=\"Address\"", "Address=\"1000\" AddressOffset=\"1\"",
         &plain_device, Bytes({0x03, 0xE7})},
        {"address without offset", "Type=\"uint16\" Name=\"Address\"", "Address=\"1000\"", &plain_device,
         Bytes({0x03, 0xE8})},
        {"number", "Type=\"uint16\" Name=\"Number\"", "Number=\"10\"", &plain_device, Bytes({0x00, 0x0A})},
        {"byte count", "Type=\"uint16\" Name=\"ByteCount\"", "Number=\"10\"", &plain_device, Bytes({0x00, 0x14})},
        {"function under Hex", "Type=\"char\" Name=\"Function\"", "Function=\"10\"", &hex_device, Bytes({0x10})},
        {"function 0x10 under Hex", "Type=\"char\" Name=\"Function\"", "Function=\"0x10\"", &hex_device,
         Bytes({0x10})},
        {"function G1 under Hex", "Type=\"char\" Name=\"Function\"", "Function=\"G1\"", &hex_device, Bytes({})},
        {"function under hex", "Type=\"char\" Name=\"Function\"", "Function=\"10\"", &plain_device, Bytes({0x0A})},
        {"current unix time", "Type=\"uint32\" Name=\"CurrentUnixTime\" DefaultValue=\"7\"", "", &plain_device,
         Bytes({})},
        {"default value", "Type=\"uint16\" Name=\"Pad\" DefaultValue=\"3\"", "", &plain_device, Bytes({0x00, 0x03})},
        {"slave address", "Type=\"char\" Name=\"SlaveAddress\"", "", &plain_device, Bytes({0x01})},
        {"write data", "Type=\"uint16\" Name=\"WriteData\"", "WriteData=\"1234\"", &plain_device,
         Bytes({0x04, 0xD2})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, WriteField(c.field, c.query, *c.device));
    }
    // The frame check covers what was written before it.
    const auto before = Bytes({0x01, 0x03, 0x00, 0x00, 0x00, 0x01});
    // The Modbus CRC goes out with its low byte first, unlike the register fields, which send the
    // high byte first.
    EXPECT_EQ(Bytes({0x84, 0x0A}),
              WriteField("Type=\"uint16\" Name=\"ErrorCheck\"", "", plain_device, "ModbusRTU", "", before));
    // FCC is the XOR of the bytes so far, 01 ^ 03 ^ 01 = 03 with the zeros dropping out. It is a
    // single byte even though the field is declared uint16.
    EXPECT_EQ(Bytes({0x01 ^ 0x03 ^ 0x01}),
              WriteField("Type=\"uint16\" Name=\"ErrorCheck\"", "", plain_device, "ModbusRTU", "FCC", before));
    // Modbus TCP frames carry no check of their own, so the field stays unwritten.
    EXPECT_EQ(Bytes({}), WriteField("Type=\"uint16\" Name=\"ErrorCheck\"", "", plain_device, "ModbusTCP", "", before));
}

// The written limit lies between Value0 and Value100 in proportion to the rate to apply. Under
// output control that rate comes from the server; otherwise it comes from self-consumption. The
// device is then told both the written value and the rate behind it.
TEST_F(DeviceRulesTest, OutputLimitFieldsFollowTheRateToApply) {
    DefinitionDevice device(ParseDefinition(DefinitionText().Text()));
    SetOutputControl(true);
    struct Case {
        const char* name;
        std::int32_t server_rate;
        float solar_battery_power;
        std::string attributes;
        std::int32_t written;
        float told_rate;
    };
    // With 5 of the rated 10 available, a server rate of 50 becomes 50 x 5 / 10 = 25, which is 250
    // of 1000. At rate 100, or with power above the rated output, nothing is scaled down. Half of
    // 25 is 12.5 and rounds to 13, which a ValueMin of 20 raises to 20. The floor -5.9 is cut to
    // -5 and lifts -10 to -5. Rates are clamped to 0..100 first, so -20 gives Value0.
    const std::vector<Case> cases = {
        {"share of the rated output", 50, 5.0F, "Value0=\"0\" Value100=\"1000\"", 250, 25.0F},
        {"full rate", 100, 5.0F, "Value0=\"0\" Value100=\"1000\"", 1000, 100.0F},
        {"enough power", 50, 12.0F, "Value0=\"0\" Value100=\"1000\"", 500, 50.0F},
        {"half rounds away from zero", 50, 12.0F, "Value0=\"0\" Value100=\"25\"", 13, 50.0F},
        {"floor", 50, 12.0F, "Value0=\"0\" Value100=\"25\" ValueMin=\"20\"", 20, 50.0F},
        {"negative floor truncated", 50, 12.0F, "Value0=\"-10\" Value100=\"-10\" ValueMin=\"-5.9\"", -5, 50.0F},
        {"rate above 100 is clamped", 150, 12.0F, "Value0=\"0\" Value100=\"1000\"", 1000, 100.0F},
        {"rate below 0 is clamped", -20, 12.0F, "Value0=\"100\" Value100=\"1000\"", 100, 0.0F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device.server_rate = c.server_rate;
        device.rated_output = 10.0F;
        device.solar_battery_power = c.solar_battery_power;
        // The device is shared by the cases, so earlier notifications must go before the count of
        // one is checked.
        device.changes.clear();
        const auto bytes = WriteField("Type=\"int32\" Name=\"Limit\" " + c.attributes, "", device);
        // The next line indexes four bytes, so a shorter result has to stop the test here.
        ASSERT_EQ(4u, bytes.size());
        // Puts the big-endian bytes back into a signed number, so that a negative limit such as -5
        // can be compared directly.
        const std::int32_t written = static_cast<std::int32_t>((bytes[0] << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3]);
        EXPECT_EQ(c.written, written);
        ASSERT_EQ(1u, device.changes.size());
        EXPECT_EQ(c.written, device.changes[0].first);
        EXPECT_FLOAT_EQ(c.told_rate, device.changes[0].second);
    }
    // Without Value100 nothing is written and the device is not told.
    device.changes.clear();
    EXPECT_TRUE(WriteField("Type=\"int32\" Name=\"Limit\" Value0=\"0\"", "", device).empty());
    EXPECT_TRUE(device.changes.empty());

    // With output control off, the self-consumption rate decides. At exactly 100 there is nothing
    // to limit and ValueOff is written; 99.9 already switches the limit on.
    SetOutputControl(false);
    const std::string set = "Type=\"char\" Name=\"LimitSet\" ValueOn=\"1\" ValueOff=\"0\"";
    device.self_consumption_rate = 100.0F;
    EXPECT_EQ(Bytes({0x00}), WriteField(set, "", device));
    device.self_consumption_rate = 99.9F;
    EXPECT_EQ(Bytes({0x01}), WriteField(set, "", device));
    // ValueOn is missing while the rate asks for on, so nothing is written; ValueOff is not used
    // in its place.
    EXPECT_TRUE(WriteField("Type=\"char\" Name=\"LimitSet\" ValueOff=\"0\"", "", device).empty());
    // Off by self-consumption: Value0 and Value100 are read to one decimal.
    device.self_consumption_rate = 50.0F;
    // Far above the rated output of 10 kept from the last case, so the power does not reduce the
    // rate of 50. Half of 10.0 is then 5.
    device.solar_battery_power = 100.0F;
    device.changes.clear();
    const auto bytes = WriteField("Type=\"uint16\" Name=\"Limit\" Value0=\"0\" Value100=\"10.04\"", "", device);
    EXPECT_EQ(Bytes({0x00, 0x05}), bytes);
}

// Under output control the limit is switched on by the schedule-update
// information of the output-control daemon: a plant id in its file.
TEST_F(DeviceRulesTest, LimitSetFollowsTheScheduleUpdateInformation) {
    SetOutputControl(true);
    DefinitionDevice device(ParseDefinition(DefinitionText().Text()));
    const std::string set = "Type=\"char\" Name=\"LimitSet\" ValueOn=\"1\" ValueOff=\"0\"";
    // No file of the daemon yet: off, and nothing made.
    const std::string folder = FileUtil::GetInstance()->GetOutputControlDbDirPath();
    const std::string file = folder + "/output_control_schedule_update_info.db";
    EXPECT_EQ(Bytes({0x00}), WriteField(set, "", device));
    // Asking for the state must not create the daemon's file as a side effect.
    EXPECT_FALSE(FileUtil::Exists(file));

    // The daemon's table, as it writes it, without a plant id and then with one.
    FileUtil::CreateDirectory(folder, true);
    // The row exists but its plant id is empty, which still has to read as off. This separates an
    // empty id from a missing file.
    SqliteShell(file,
                "CREATE TABLE output_control_schedule_update_info (plantId TEXT, lastUpdateTime TEXT, "
                "nextUpdateTime TEXT, fixedScheduleUpdateFlag INTEGER, isNeedUpdateFixedSchedule BOOLEAN);"
                "INSERT INTO output_control_schedule_update_info VALUES "
                "('', '2024-05-01 00:00:00', '2024-05-01 06:00:00', 0, 0);");
    // The first write already asked the database while its file was missing. The reset drops that
    // instance, so the next write starts afresh with the file in place.
    OutputControlUpdateScheduleInfoDatabase::ResetInstanceForTest();
    EXPECT_EQ(Bytes({0x00}), WriteField(set, "", device));
    // No reset this time: the change made from outside has to be seen by the instance already in
    // use.
    SqliteShell(file, "UPDATE output_control_schedule_update_info SET plantId = 'OC-1';");
    EXPECT_EQ(Bytes({0x01}), WriteField(set, "", device));
}

// Covers building a request with different checks, and taking a reply apart. The definition text
// is changed step by step, so each device carries the changes made before it.
TEST_F(DeviceRulesTest, ModbusRtuRequestsAndReplies) {
    DefinitionText text;
    text.operations = Operation(1, "Function=\"3\" Address=\"0\" Number=\"2\"") +
                      Operation(2, "Function=\"3\" Address=\"0\" Number=\"4\"");
    DefinitionDevice device(ParseDefinition(text.Text()));
    ASSERT_TRUE(device.definition);
    const auto buffer = device.definition->GetOperationInfo(1)->CreateQueryData(&device);
    ASSERT_TRUE(buffer);
    // The buffer starts with a two-byte length, low byte first, that counts only the frame. Here
    // 08 00 stands for the 8 frame bytes, and the buffer is 10 bytes long.
    EXPECT_EQ(Bytes({0x08, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC4, 0x0B}),
              std::vector<unsigned char>(buffer->data, buffer->data + buffer->length));

    text.error_check = "FCS";
    DefinitionDevice fcs(ParseDefinition(text.Text()));
    // The same six bytes as before, but "FCS" puts another two-byte check behind them.
    EXPECT_EQ(Bytes({0x01, 0x03, 0x00, 0x00, 0x00, 0x02, 0x7A, 0xCD}),
              FrameOf(fcs.definition->GetOperationInfo(1)->CreateQueryData(&fcs)));
    text.error_check = "fcc";
    DefinitionDevice fcc(ParseDefinition(text.Text()));
    const auto fcc_buffer = fcc.definition->GetOperationInfo(1)->CreateQueryData(&fcc);
    // Lower-case "fcc" is accepted as well. The XOR 01 ^ 03 ^ 02 is 00 and takes one byte, so the
    // length says 7. The buffer was sized for the two-byte field, which leaves one unused zero at
    // the end.
    EXPECT_EQ(Bytes({0x07, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00}),
              std::vector<unsigned char>(fcc_buffer->data, fcc_buffer->data + fcc_buffer->length));

    const auto reply = Bytes({0x01, 0x03, 0x04, 0x00, 0x0A, 0x00, 0x14, 0xDA, 0x3E});
    auto outcome = Check(device, 1, reply);
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->IsError());
    // The data is not copied: the pointer leads into the reply, behind address, function and byte
    // count. The frame length is 3 + 4 + 2 = 9.
    EXPECT_EQ(reply.data() + 3, outcome->GetData());
    EXPECT_EQ(4, outcome->GetDataLength());
    EXPECT_EQ(9, outcome->GetFrameLength());
    {
        // Number 4 expects 8 data bytes.
        LogCapture capture;
        // Four registers need 8 bytes, but the reply brings 4. Such a reply gives no outcome at
        // all, which differs from an outcome marked as a frame error.
        EXPECT_FALSE(Check(device, 2, reply));
        EXPECT_NE(std::string::npos,
                  capture.Finish().find("[0101] could not get expected dat len. Rcv:[4] Expected[8]"));
    }
    // Fields marked none are neither sized nor written; a protocol name in
    // the wrong case builds nothing.
    text.error_check = "";
    text.query_fields += "<lggrdev:VariableInfo Type=\"uint32\" Name=\"Pad\" DefaultValue=\"NONE\"/>";
    DefinitionDevice none(ParseDefinition(text.Text()));
    // Still 2 + 8 bytes; a counted uint32 would have made it 14.
    EXPECT_EQ(10, none.definition->GetOperationInfo(1)->CreateQueryData(&none)->length);
    text.mode = "modbusrtu";
    DefinitionDevice lower(ParseDefinition(text.Text()));
    EXPECT_FALSE(lower.definition->GetOperationInfo(1)->CreateQueryData(&lower));
    // The double negation asks for a frame error: under an unknown protocol name a reply is
    // refused with an outcome, while the request above is simply not built.
    EXPECT_FALSE(Check(lower, 1, reply)->IsFrameError() == false);
}

// The limit of 128 bytes covers the two-byte length field as well as the frame. The two halves of
// the test sit on either side of it.
TEST_F(DeviceRulesTest, RequestsLongerThanTheRequestSlotAreRefused) {
    DefinitionText text;
    text.operations = Operation(1, "Function=\"16\" Address=\"0\" Number=\"62\"");
    std::string fields = "<lggrdev:VariableInfo Type=\"char\" Name=\"SlaveAddress\"/>";
    // 1 + 63 x 2 = 127 frame bytes, 129 with the length field.
    for (int i = 0; i < 63; ++i) fields += "<lggrdev:VariableInfo Type=\"uint16\" Name=\"P\" DefaultValue=\"1\"/>";
    text.query_fields = fields;
    DefinitionDevice device(ParseDefinition(text.Text()));
    LogCapture capture;
    EXPECT_FALSE(device.definition->GetOperationInfo(1)->CreateQueryData(&device));
    // The log gives the frame length alone, 127, next to the limit of 128; only with the 2 length
    // bytes is the limit passed.
    EXPECT_NE(std::string::npos, capture.Finish().find("[E] DevPcUtil [0101] Query dat too long. len[127] max[128]"));
    // One field less fits: 126 frame bytes.
    text.query_fields = fields.substr(0, fields.size() - std::string("<lggrdev:VariableInfo Type=\"uint16\" Name=\"P\" DefaultValue=\"1\"/>").size());
    DefinitionDevice fits(ParseDefinition(text.Text()));
    const auto buffer = fits.definition->GetOperationInfo(1)->CreateQueryData(&fits);
    ASSERT_TRUE(buffer);
    // What is left is 1 + 62 x 2 = 125 frame bytes, or 127 with the length field, which fits. The
    // first byte is the low half of the length.
    EXPECT_EQ(125, buffer->data[0]);
}

// Here the request is made of default values only. The query's Address does not appear in the
// frame but is needed for the reply: the comma-separated values are handed to the variables at
// consecutive addresses starting from it.
TEST_F(DeviceRulesTest, AsciiFramesAndBlockChecks) {
    DefinitionText text;
    text.mode = "ASCII";
    text.error_check = "BCC-1";
    text.operations = Operation(1, "Function=\"1\" Address=\"10\"");
    // Defaults may be written in decimal or with 0x, so "2" is the start byte and "0x30" the
    // character 0.
    text.query_fields = "<lggrdev:VariableInfo Type=\"char\" Name=\"STX\" DefaultValue=\"2\"/>"
                        "<lggrdev:VariableInfo Type=\"char\" Name=\"A1\" DefaultValue=\"0x30\"/>"
                        "<lggrdev:VariableInfo Type=\"char\" Name=\"A2\" DefaultValue=\"0x31\"/>"
                        "<lggrdev:VariableInfo Type=\"char\" Name=\"ETX\" DefaultValue=\"3\"/>"
                        "<lggrdev:VariableInfo Type=\"char\" Name=\"ErrorCheck\"/>";
    text.reply_fields = "<lggrdev:VariableInfo Type=\"char\" Name=\"STX\"/>"
                        "<lggrdev:VariableInfo Type=\"csv\" Name=\"Values\"/>"
                        "<lggrdev:VariableInfo Type=\"char\" Name=\"ETX\"/>"
                        "<lggrdev:VariableInfo Type=\"char\" Name=\"ErrorCheck\"/>";
    // One variable for each of the three values. Starting from address 10, "1,2,3" fills V10, V11
    // and V12.
    text.variables = "<lggrdev:VariableInfo Type=\"string\" Name=\"V10\" Address=\"10\" Number=\"4\"/>"
                     "<lggrdev:VariableInfo Type=\"string\" Name=\"V11\" Address=\"11\" Number=\"4\"/>"
                     "<lggrdev:VariableInfo Type=\"string\" Name=\"V12\" Address=\"12\" Number=\"4\"/>";
    DefinitionDevice device(ParseDefinition(text.Text()));
    ASSERT_TRUE(device.definition);
    const auto buffer = device.definition->GetOperationInfo(1)->CreateQueryData(&device);
    ASSERT_TRUE(buffer);
    // BCC-1 is the XOR of what follows the start byte, end byte included: 30 ^ 31 ^ 03 = 02. The
    // length 05 00 counts the check too.
    EXPECT_EQ(Bytes({0x05, 0x00, 0x02, 0x30, 0x31, 0x03, 0x02}),
              std::vector<unsigned char>(buffer->data, buffer->data + 7));

    // The text "1,2,3" between start and end byte, followed by its check: 31 ^ 2C ^ 32 ^ 2C ^ 33 ^
    // 03 = 33.
    const auto reply = Bytes({0x02, 0x31, 0x2C, 0x32, 0x2C, 0x33, 0x03, 0x33});
    auto outcome = Check(device, 1, reply);
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->IsError());
    EXPECT_EQ(5, outcome->GetDataLength());
    EXPECT_EQ("1", ReceivedTextOf(device, "V10"));
    EXPECT_EQ("3", ReceivedTextOf(device, "V12"));

    struct Broken {
        const char* name;
        std::vector<unsigned char> reply;
        std::string log_line;
    };
    // The check is tested before the length. The first case has 34 where 33 is due, and an empty
    // reply has no check to match. In the last one 00 is the XOR of no bytes, so it passes the
    // check and fails on length: 2 bytes less start, end and check leave -1.
    const std::vector<Broken> broken = {
        {"block check", Bytes({0x02, 0x31, 0x2C, 0x32, 0x2C, 0x33, 0x03, 0x34}), "[0101] Err chk not match."},
        {"empty", Bytes({}), "[0101] Err chk not match."},
        {"too short for its trailer", Bytes({0x02, 0x00}), "[0101] Rcv dat len err. len[-1]"},
    };
    for (const Broken& b : broken) {
        SCOPED_TRACE(b.name);
        LogCapture capture;
        outcome = Check(device, 1, b.reply);
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(outcome->IsFrameError());
        EXPECT_NE(std::string::npos, capture.Finish().find(b.log_line));
    }
    // Another start address: address 12 has no variable.
    text.operations = Operation(1, "Function=\"1\" Address=\"11\"");
    // The same three values now start at address 11, so the third falls on address 13, where no
    // variable is defined.
    DefinitionDevice shifted(ParseDefinition(text.Text()));
    LogCapture capture;
    outcome = Check(shifted, 1, reply);
    ASSERT_TRUE(outcome);
    // One value without a variable makes the whole reply a frame error, but the values before it
    // have already been stored, as the two lines at the end show.
    EXPECT_TRUE(outcome->IsFrameError());
    EXPECT_NE(std::string::npos, capture.Finish().find("[W] DevPcASCII CSV DevXml VarInf addr is skipped."));
    EXPECT_EQ("1", ReceivedTextOf(shifted, "V11"));
    EXPECT_EQ("2", ReceivedTextOf(shifted, "V12"));
}

TEST_F(DeviceRulesTest, AsciiHexadecimalBlockChecks) {
    const auto frame = Bytes({0x02, 0x41, 0x42});
    const auto sum_all = RequestFrameCheck("BCC-3", frame);
    // BCC-3 adds up the whole frame, 02 + 41 + 42 = 85, and sends the sum as two hexadecimal
    // characters. BCC-2 leaves out the start byte and gives 83. An unknown kind gives nothing.
    EXPECT_EQ("85", sum_all);
    EXPECT_EQ("83", RequestFrameCheck("BCC-2", frame));
    EXPECT_EQ("", RequestFrameCheck("BCC-9", frame));
}

// A reply 01 03 04 00 05 00 09 CRC: Reg0 = 5, Reg1 = 9.
const std::vector<unsigned char> kReply = Bytes({0x01, 0x03, 0x04, 0x00, 0x05, 0x00, 0x09, 0x2A, 0x34});

// Alarm reads the same register as Reg1, and the register's value 9 equals its Index. It alone has
// an ErrLevel, and it turns up only in the case that runs the error pass. Reg0 alone has a status
// code.
const std::string kConditionVariables =
    "<lggrdev:VariableInfo Type=\"uint16\" Name=\"Reg0\" Address=\"0\" StatusCode=\"S5\"/>"
    "<lggrdev:VariableInfo Type=\"uint16\" Name=\"Reg1\" Address=\"1\"/>"
    "<lggrdev:VariableInfo Type=\"uint16\" Name=\"Alarm\" Address=\"1\" ErrLevel=\"2\" Index=\"9\" ErrCode=\"E9\"/>";

// The kind is the element name and so selects the comparison, such as CompareValue or
// CompareNotValue.
std::string Compare(const std::string& kind, const std::string& name, const std::string& value) {
    return "<lggrdev:" + kind + "><lggrdev:CompareVariableName>" + name +
           "</lggrdev:CompareVariableName><lggrdev:CompareVariableValue>" + value +
           "</lggrdev:CompareVariableValue></lggrdev:" + kind + ">";
}

// An empty mode leaves the attribute out, to test the default. A negative action leaves out the
// whole Action element, which is not the same as naming an operation.
std::string Block(const std::string& kind, const std::string& mode, const std::string& compares, int action = -1) {
    return "<lggrdev:" + kind + "><lggrdev:Condition" + (mode.empty() ? "" : " Mode=\"" + mode + "\"") + ">" +
           compares + "</lggrdev:Condition>" +
           (action >= 0 ? "<lggrdev:Action><lggrdev:OperationId>" + std::to_string(action) +
                              "</lggrdev:OperationId></lggrdev:Action>"
                        : "") +
           "</lggrdev:" + kind + ">";
}

std::string Names(const VariableList* list) {
    std::string out;
    // A missing list gives "-" and an empty one gives "", because the outcomes make a difference
    // between the two.
    if (list == nullptr) return "-";
    for (const auto& v : *list) out += (out.empty() ? "" : ",") + v->GetName();
    return out;
}

// Blocks are tried in order and the first one that decides gives the outcome; if none does, the
// outcome is the default one. Every case judges the same reply, with Reg0 = 5 and Reg1 = 9, so
// only the blocks make the difference.
TEST_F(DeviceRulesTest, ConditionBlocksDecideTheOutcome) {
    const std::string reg0_is_5 = Compare("CompareValue", "Reg0", "5");
    const std::string reg1_is_1 = Compare("CompareValue", "Reg1", "1");
    const std::string missing = Compare("CompareValue", "Nothing", "1");
    struct Case {
        const char* name;
        std::string blocks;
        // "none" is listed for a missing outcome, but each case here expects an outcome to exist.
        std::string outcome;  // "normal", "error", "default" or "none"
        std::string matched;
        std::string unmatched;
        std::string status;
        // The operation named by the deciding block's action, or -1 if there is no condition or no
        // action.
        int next;
    };
    // With OR, the compares that hold and those that fail are both kept, and Reg0 supplies the
    // status S5. A failing AND decides nothing, so it leaves no lists. An error outcome has no
    // status code, even if Reg0 matched. An Error block without an action looks for alarm
    // variables instead and finds Alarm. A normal match on a variable that has no code gives
    // "unknown", which is not the empty status of the default outcome.
    const std::vector<Case> cases = {
        {"OR: one of two holds", Block("Normal", "OR", reg1_is_1 + reg0_is_5), "normal", "Reg0", "Reg1", "S5", -1},
        {"no Mode is OR", Block("Normal", "", reg0_is_5), "normal", "Reg0", "", "S5", -1},
        {"AND: one fails", Block("Normal", "AND", reg0_is_5 + reg1_is_1), "default", "-", "-", "", -1},
        {"AND: all hold", Block("Normal", "AND", reg0_is_5 + Compare("CompareNotValue", "Reg1", "1")), "normal",
         "Reg0,Reg1", "", "S5", -1},
        {"lower-case or never decides", Block("Normal", "or", reg0_is_5), "default", "-", "-", "", -1},
        {"FALSE never decides", Block("Error", "FALSE", reg0_is_5), "default", "-", "-", "", -1},
        {"TIMEOUT does not judge replies", Block("Error", "TIMEOUT", ""), "default", "-", "-", "", -1},
        {"TRUE with an action keeps no lists", Block("Error", "TRUE", "", 7), "error", "-", "-", "", 7},
        {"error without action runs the error pass", Block("Error", "TRUE", ""), "error", "Alarm", "", "", -1},
        {"error with action keeps its compares", Block("Error", "OR", reg0_is_5 + reg1_is_1, 2), "error", "Reg0",
         "Reg1", "", 2},
        {"first deciding block wins", Block("Normal", "AND", reg1_is_1) + Block("Error", "OR", reg0_is_5, 3),
         "error", "Reg0", "", "", 3},
        {"missing variables are skipped", Block("Normal", "OR", missing), "default", "-", "-", "", -1},
        {"status code of a variable without one", Block("Normal", "OR", Compare("CompareBit", "Reg1", "1")),
         "normal", "Reg1", "", "unknown", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DefinitionText text;
        text.operations = Operation(1, "Function=\"3\" Address=\"0\" Number=\"2\"", c.blocks);
        text.variables = kConditionVariables;
        DefinitionDevice device(ParseDefinition(text.Text()));
        ASSERT_TRUE(device.definition);
        const auto outcome = Check(device, 1, kReply);
        ASSERT_TRUE(outcome);
        // The default is asked for first, so such an outcome is reported as default whatever
        // IsError says.
        const std::string kind = outcome->IsDefault() ? "default" : outcome->IsError() ? "error" : "normal";
        EXPECT_EQ(c.outcome, kind);
        // This is the operation that was asked. The condition's operation id further down is the
        // one to run next.
        EXPECT_EQ(1, outcome->GetOperationId());
        EXPECT_EQ(c.matched, Names(outcome->GetMatchedVariables()));
        EXPECT_EQ(c.unmatched, Names(outcome->GetUnmatchedVariables()));
        EXPECT_EQ(c.status, outcome->GetStatusCode());
        EXPECT_EQ(c.next, outcome->GetCondition() ? outcome->GetCondition()->GetOperationId() : -1);
        // Whatever the verdict, the data still points behind the reply's three header bytes.
        EXPECT_EQ(kReply.data() + 3, outcome->GetData());
    }
}

// A timeout brings no bytes to judge, so only a block with Mode TIMEOUT can answer it. The test
// also covers an operation whose reply layout is not defined.
TEST_F(DeviceRulesTest, TimeOutsAndMissingLayouts) {
    DefinitionText text;
    // The Normal block needs a reply and has to be passed over. Operation 2 has no blocks, and
    // operation 3 asks for response 9 while the definition only has response 1.
    text.operations = Operation(1, "Function=\"3\" Number=\"2\"",
                                Block("Normal", "OR", Compare("CompareValue", "Reg0", "1")) +
                                    Block("Error", "TIMEOUT", "", 2)) +
                      Operation(2, "Function=\"3\" Number=\"2\"") +
                      "<lggrdev:OperationInfo Mode=\"x\" OperationId=\"3\"><lggrdev:Query QueryId=\"1\"/>"
                      "<lggrdev:Response><lggrdev:ResponseId>9</lggrdev:ResponseId></lggrdev:Response>"
                      "</lggrdev:OperationInfo>";
    text.variables = kConditionVariables;
    DefinitionDevice device(ParseDefinition(text.Text()));
    const auto timeout = device.definition->GetOperationInfo(1)->CheckTimeout(&device);
    ASSERT_TRUE(timeout);
    EXPECT_TRUE(timeout->IsError());
    // The action leads on to operation 2, while the outcome itself belongs to operation 1.
    EXPECT_EQ(2, timeout->GetCondition()->GetOperationId());
    EXPECT_EQ(1, timeout->GetOperationId());
    EXPECT_EQ("OperationId [1] IsNormal[0]  ConditionType [lggrdev:Error] Action[2]", timeout->ToString());
    // Without a TIMEOUT block there is no outcome at all, not a default one.
    EXPECT_FALSE(device.definition->GetOperationInfo(2)->CheckTimeout(&device));
    LogCapture capture;
    // An unknown layout also gives no outcome, and the reason is logged at debug level only.
    EXPECT_FALSE(Check(device, 3, kReply));
    EXPECT_NE(std::string::npos, capture.Finish().find("[D] Res [0101] Res info does not exist."));
}

// A device confirms a write by sending back the request or its leading part, so the reply is
// compared with the request built for the same operation instead of being read by the reply
// layout.
TEST_F(DeviceRulesTest, WritesAreJudgedByTheirEcho) {
    DefinitionText rtu;
    // The two operations differ only in the spelling of the function, so that "06" can be shown to
    // count as the same write as "6".
    rtu.operations = Operation(1, "Function=\"6\" Address=\"5\" Number=\"1\"") +
                     Operation(2, "Function=\"06\" Address=\"5\" Number=\"1\"");
    DefinitionDevice device(ParseDefinition(rtu.Text()));
    // 01 06 00 05 00 01 + CRC: the request itself comes back.
    const auto request = FrameOf(device.definition->GetOperationInfo(1)->CreateQueryData(&device));
    ASSERT_EQ(8u, request.size());
    auto outcome = Check(device, 1, request);
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->IsError());
    // For an echo the whole frame counts as data. In a read reply the header and the check are
    // left out.
    EXPECT_EQ(8, outcome->GetDataLength());
    EXPECT_EQ(8, outcome->GetFrameLength());
    EXPECT_FALSE(Check(device, 2, request)->IsError()) << "06 is 6";
    // Five of the eight bytes are too few to compare. The outcome is an error and offers no data.
    outcome = Check(device, 1, std::vector<unsigned char>(request.begin(), request.begin() + 5));
    EXPECT_TRUE(outcome->IsError());
    EXPECT_EQ(nullptr, outcome->GetData());
    auto corrupted = request;
    // Only the last byte, which belongs to the CRC, is changed; address and value still match.
    corrupted[7] ^= 0xFF;
    EXPECT_TRUE(Check(device, 1, corrupted)->IsError()) << "the echo's CRC is checked";

    // Under "Hex" the function 10 is 16, for the writer and the echo check alike.
    DefinitionText hex;
    hex.expression = "Hex";
    hex.operations = Operation(1, "Function=\"10\" Address=\"5\" Number=\"1\"");
    DefinitionDevice hex_device(ParseDefinition(hex.Text()));
    const auto hex_request = FrameOf(hex_device.definition->GetOperationInfo(1)->CreateQueryData(&hex_device));
    ASSERT_EQ(8u, hex_request.size());
    EXPECT_EQ(0x10, hex_request[1]);
    EXPECT_FALSE(Check(hex_device, 1, hex_request)->IsError());
    // Function "0x10" outside "Hex" is no write: the response rules judge.
    DefinitionText not_hex;
    // Without "Hex" this spelling is not taken as function 16. The very bytes that just passed as
    // an echo are now read by the reply layout, where the third byte, 00, is the byte count, and
    // they fail as a frame error.
    not_hex.operations = Operation(1, "Function=\"0x10\" Address=\"5\" Number=\"1\"");
    DefinitionDevice plain(ParseDefinition(not_hex.Text()));
    LogCapture capture;
    EXPECT_TRUE(Check(plain, 1, hex_request)->IsFrameError());
    capture.Finish();

    // A request shorter than the compared part is not echoed.
    DefinitionText short_request = rtu;
    // The request now has a single byte, so there is too little to compare with, and even an
    // intact echo is refused.
    short_request.query_fields = "<lggrdev:VariableInfo Type=\"char\" Name=\"SlaveAddress\"/>";
    DefinitionDevice shortened(ParseDefinition(short_request.Text()));
    EXPECT_TRUE(Check(shortened, 1, request)->IsError());

    // Modbus TCP multiple write: 12 reply bytes, compared from the unit id on.
    DefinitionText tcp;
    tcp.mode = "ModbusTCP";
    tcp.operations = Operation(1, "Function=\"16\" Address=\"8\" Number=\"1\"");
    // These fields make 2 + 2 + 2 + 1 + 1 + 2 + 2 = 12 bytes, of which the first six are the
    // header before the unit id.
    tcp.query_fields = "<lggrdev:VariableInfo Type=\"uint16\" Name=\"T\" DefaultValue=\"9\"/>"
                       "<lggrdev:VariableInfo Type=\"uint16\" Name=\"P\" DefaultValue=\"0\"/>"
                       "<lggrdev:VariableInfo Type=\"uint16\" Name=\"L\" DefaultValue=\"6\"/>"
                       "<lggrdev:VariableInfo Type=\"char\" Name=\"UnitID\"/>"
                       "<lggrdev:VariableInfo Type=\"char\" Name=\"Function\"/>"
                       "<lggrdev:VariableInfo Type=\"uint16\" Name=\"Address\"/>"
                       "<lggrdev:VariableInfo Type=\"uint16\" Name=\"Number\"/>";
    DefinitionDevice tcp_device(ParseDefinition(tcp.Text()));
    // The transaction number is 1 while the request carries 9. The reply passes all the same,
    // because the comparison starts at the seventh byte.
    const auto echo = Bytes({0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x01, 0x10, 0x00, 0x08, 0x00, 0x01});
    EXPECT_FALSE(Check(tcp_device, 1, echo)->IsError());
    // One byte less than the 12 that are needed.
    EXPECT_TRUE(Check(tcp_device, 1, std::vector<unsigned char>(echo.begin(), echo.end() - 1))->IsError());
    auto wrong = echo;
    // Changes the register count from 1 to 2, which lies inside the compared part.
    wrong[11] = 0x02;
    EXPECT_TRUE(Check(tcp_device, 1, wrong)->IsError());
}

// Structures compute one or more values from several registers and report them to the device. A
// structure that cannot be computed in full reports nothing, not a partial result.
TEST_F(DeviceRulesTest, DerivedValues) {
    const std::string operands = "<lggrdev:VariableInfo Type=\"uint16\" Name=\"A\" Address=\"0\" ScaleFactor=\"1\"/>"
                                 "<lggrdev:VariableInfo Type=\"uint16\" Name=\"B\" Address=\"1\" ScaleFactor=\"1\"/>"
                                 "<lggrdev:VariableInfo Type=\"uint16\" Name=\"C\" Address=\"2\" ScaleFactor=\"1\"/>";
    // Registers 100, 200, 300, 0, then a uint32 array 1, 2, 3 at 4.
    const auto data = Bytes({0x00, 0x64, 0x00, 0xC8, 0x01, 0x2C, 0x00, 0x00, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3});
    struct Case {
        const char* name;
        // The rest of the start tag, including its closing bracket, and then the operands; the
        // loop below supplies the beginning and the end tag.
        std::string structure;
        std::vector<std::string> reports;  // "id branch scale value"
    };
    // The sum 100 + 200 + 300 = 600 keeps the operands' scale 1; asked for in scale 0 it becomes
    // 60. An operand of 100 W gives 0.1 in the base unit. Id 113202 is reported again as 114202.
    // Address 40 lies past the ten registers, so the whole sum is dropped. Divide takes exactly
    // two operands, 200 / 100 = 2, and no zero divisor. An array reports each element under the
    // variable's id, not the structure's, with branches from 01.
    const std::vector<Case> cases = {
        {"add", "StructureType=\"Add\" MeasurementId=\"101100\">" + operands, {"101100 00 1 600"}},
        {"add with scale 0", "StructureType=\"Add\" ScaleFactor=\"0\" MeasurementId=\"101100\">" + operands,
         {"101100 00 0 60"}},
        {"add in base units",
         "StructureType=\"Add\" ScaleFactor=\"0\" MeasurementId=\"101100\">"
         "<lggrdev:VariableInfo Type=\"uint16\" Name=\"W\" Address=\"0\" Unit=\"W\"/>",
         {"101100 00 0 0.1"}},
        {"add with the paired id", "StructureType=\"Add\" MeasurementId=\"113202\">" + operands,
         {"113202 00 1 600", "114202 00 1 600"}},
        {"add past the data", "StructureType=\"Add\" MeasurementId=\"101100\">" + operands +
         "<lggrdev:VariableInfo Type=\"uint16\" Name=\"D\" Address=\"40\"/>", {}},
        {"divide", "StructureType=\"Divide\" ScaleFactor=\"0\">"
         "<lggrdev:VariableInfo Type=\"uint16\" Name=\"A\" Address=\"1\"/>"
         "<lggrdev:VariableInfo Type=\"uint16\" Name=\"B\" Address=\"0\"/>", {" 00 0 2"}},
        {"divide by zero", "StructureType=\"Divide\" MeasurementId=\"101100\">"
         "<lggrdev:VariableInfo Type=\"uint16\" Name=\"A\" Address=\"0\"/>"
         "<lggrdev:VariableInfo Type=\"uint16\" Name=\"B\" Address=\"3\"/>", {}},
        {"divide of three", "StructureType=\"Divide\" MeasurementId=\"101100\">" + operands, {}},
        {"array", "StructureType=\"Array\" MeasurementId=\"999999\">"
         "<lggrdev:VariableInfo Type=\"uint32\" Name=\"E\" Address=\"4\" Number=\"3\" MeasurementId=\"201100\"/>",
         {"201100 01 0 1", "201100 02 0 2", "201100 03 0 3"}},
        {"unknown type", "StructureType=\"Sum\" MeasurementId=\"101100\">" + operands, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DefinitionText text;
        text.structures = "<lggrdev:StructureInfo Name=\"s\" StructId=\"1\" " + c.structure + "</lggrdev:StructureInfo>";
        DefinitionDevice device(ParseDefinition(text.Text()));
        ASSERT_TRUE(device.definition && device.definition->GetStructures());
        device.definition->GetStructures()->ReceiveMeasurementValues(&device, data.data(),
                                                                    static_cast<std::int32_t>(data.size()), 0);
        std::vector<std::string> reports;
        for (const auto& v : device.values) {
            char value[32];
            // The short number format drops trailing zeros, so values compare as plain text such
            // as 600 or 0.1.
            std::snprintf(value, sizeof value, "%g", v.value);
            reports.push_back(v.measurement_id + " " + v.branch_no + " " + std::to_string(v.scale_factor) + " " + value);
        }
        EXPECT_EQ(c.reports, reports);
        const auto& operand = device.definition->GetStructures()->GetStructures()[0]->GetVariables()[0];
        // The array case reads three elements from one variable, and that variable's address must
        // still be 4 afterwards. If it had moved, the next reply would be read from the wrong
        // registers.
        EXPECT_EQ(c.structure.find("Array") != std::string::npos ? 4 : operand->GetAddress(), operand->GetAddress());
    }
}

}  // namespace
}  // namespace orvf
