/*
 * Builds collections of measured, error and status variables from short XML snippets and checks
 * how they are numbered, indexed and decoded. Collection turns a snippet into the object under
 * test, and Describe flattens its measured variables into texts that can be compared in one step.
 * Several tests go on to hand the collection raw reply bytes with a length and a start address,
 * then look at the values a device received or at which error conditions matched. Elements in a
 * snippet are given in a deliberate order, because list order, first or last wins, and address
 * order are all part of what is checked.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devicedef/DeviceDefinitionTestSupport.h"
#include "devicedef/ErrorCode.h"
#include "devicedef/ErrorCodeList.h"
#include "devicedef/ResponseCondition.h"
#include "devicedef/VariableBit.h"
#include "devicedef/VariableBitfield.h"
#include "devicedef/Variables.h"
#include "foundation/XmlNode.h"
#include "support/TestRoot.h"
#include "message/MeasurementDevice.h"
#include "message/MeasurementValue.h"

namespace orvf {
namespace {

// A collection from VariableInfo elements written without their prefix.
std::shared_ptr<Variables> Collection(const std::string& body) {
    std::string text = body;
    // The replacement text contains no "<V " itself, so searching again from the same position
    // moves on to the next element and the loop ends. The blank in the pattern means an element
    // needs at least one attribute to be expanded.
    for (std::size_t at = text.find("<V "); at != std::string::npos; at = text.find("<V ", at)) {
        text.replace(at, 3, "<lggrdev:VariableInfo ");
    }
    // The parsed tree is destroyed when this function returns, so the collection must not depend
    // on the node afterwards. Text that does not parse gives null, as a refused element does.
    const std::unique_ptr<XmlNode> node = XmlNode::ParseString(
        "<lggrdev:Variables xmlns:lggrdev=\"" + kDevNamespaceUri + "\">" + text + "</lggrdev:Variables>");
    return node ? Variables::CreateVariables(*node) : nullptr;
}

// Writes each variable as id@address#branch, for example 111202@30#02, and keeps the order of the
// list, so a comparison also checks that order.
std::vector<std::string> Describe(const VariableList& list) {
    std::vector<std::string> out;
    for (const auto& v : list) {
        out.push_back(v->GetMeasurementId() + "@" + std::to_string(v->GetAddress()) + "#" + v->GetBranchNo());
    }
    return out;
}

TEST(VariablesTest, BranchNumbersFollowTheAddressWithinAMeasurementId) {
    TestRoot root;
    // Within 111202 address 10 ranks first and gets 01 while 30 gets 02, although 30 is listed
    // first; the list itself keeps the order of the elements. An id that occurs once gets 00, and
    // a variable without an id gets no branch at all.
    const auto variables = Collection(
        "<V Type=\"uint16\" Name=\"b\" MeasurementId=\"111202\" Address=\"30\"/>"
        "<V Type=\"uint16\" Name=\"a\" MeasurementId=\"111202\" Address=\"10\"/>"
        "<V Type=\"uint16\" Name=\"c\" MeasurementId=\"101100\" Address=\"40\"/>"
        "<V Type=\"uint16\" Name=\"n\" Address=\"50\"/>");
    ASSERT_NE(nullptr, variables);
    EXPECT_EQ((std::vector<std::string>{"111202@30#02", "111202@10#01", "101100@40#00"}),
              Describe(variables->GetMeasurementVariables()));
    EXPECT_EQ("", variables->GetVariable("n")->GetBranchNo());

    auto device = std::make_shared<MeasurementDevice>("0104");
    variables->AddMeasurementValues(device);
    EXPECT_NE(nullptr, device->GetMeasurementValue("02", "111202"));
    EXPECT_NE(nullptr, device->GetMeasurementValue("01", "101100")) << "branch 00 is catalogued as 01";
    // Three variables carry an id but the map counts 2, the number of distinct branches once 00 is
    // entered as 01.
    EXPECT_EQ(2u, device->GetMeasurementValueMap().size());
}

TEST(VariablesTest, CompanionsAreAddedWhereTheSecondIdIsMissing) {
    TestRoot root;
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> measured;
    };
    // 113202 brings in 114202 and 603202 brings in 604202 at the same address, but not the other
    // way round. In "present elsewhere" the id exists only at 200, so a companion for address 100
    // is appended last and still gets branch 01: numbering has to come after the companions are
    // added.
    const std::vector<Case> cases = {
        {"missing",
         "<V Type=\"uint32\" MeasurementId=\"113202\" Address=\"100\"/><V Type=\"uint16\" Address=\"1\"/>",
         {"113202@100#00", "114202@100#00"}},
        {"present at the same address",
         "<V Type=\"uint32\" MeasurementId=\"113202\" Address=\"100\"/>"
         "<V Type=\"uint32\" MeasurementId=\"114202\" Address=\"100\"/>",
         {"113202@100#00", "114202@100#00"}},
        {"present elsewhere",
         "<V Type=\"uint32\" MeasurementId=\"113202\" Address=\"100\"/>"
         "<V Type=\"uint32\" MeasurementId=\"114202\" Address=\"200\"/>",
         {"113202@100#00", "114202@200#02", "114202@100#01"}},
        {"purchased energy",
         "<V Type=\"uint32\" MeasurementId=\"603202\" Address=\"7\"/>",
         {"603202@7#00", "604202@7#00"}},
        {"only the second id", "<V Type=\"uint32\" MeasurementId=\"114202\" Address=\"7\"/>", {"114202@7#00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto variables = Collection(c.body);
        EXPECT_EQ(c.measured, Describe(variables->GetMeasurementVariables()));
    }
}

TEST(VariablesTest, CompanionDecodesLikeItsSourceButReportsNoErrors) {
    TestRoot root;
    // The reply holds the low word first: 0064 and F000 make 0xF0000064, the mask leaves 100 and
    // the offset takes off 2, giving 98. The scale factor is passed along beside the value and not
    // applied to it.
    const auto variables = Collection(
        "<V Type=\"int32S\" Name=\"E\" MeasurementId=\"113202\" Address=\"0\" ScaleFactor=\"1\" Unit=\"kWh\" "
        "VariableOffset=\"2\" bitmask=\"0x0FFFFFFF\" maxvalue=\"1000\" ErrCode=\"X1\" ErrLevel=\"2\" Index=\"0\"/>");
    ASSERT_EQ(2u, variables->GetMeasurementVariables().size());
    EXPECT_EQ(1u, variables->GetErrorVariables().size()) << "the companion is no error variable";
    testing_support::RecordingDevice device;
    const std::vector<unsigned char> reply = {0x00, 0x64, 0xF0, 0x00};  // 0xF0000064 masked: 100
    variables->ReceiveMeasurementValues(&device, reply.data(), 4, 0);
    ASSERT_EQ(2u, device.values.size());
    for (const auto& value : device.values) {
        EXPECT_DOUBLE_EQ(98, value.value);
        EXPECT_EQ(1, value.scale_factor);
        EXPECT_EQ("kWh", value.unit);
    }
    EXPECT_EQ("114202", device.values[1].measurement_id);
    const std::vector<unsigned char> too_big = {0x04, 0x00, 0x00, 0x00};  // 1024 - 2 > 1000
    // The recorder keeps what it got, so without this the two values of the first reply would
    // still be there and hide the result.
    device.values.clear();
    variables->ReceiveMeasurementValues(&device, too_big.data(), 4, 0);
    EXPECT_TRUE(device.values.empty()) << "the bound applies to both";
}

TEST(VariablesTest, BitfieldsOfOneAddressAreMerged) {
    TestRoot root;
    // A, B and C share address 5 and collapse into A, the first of them, which then holds all
    // three bits. D has an address of its own and stays separate. B leaves the variable list but
    // can still be found by name and by error code, with no bits of its own.
    const auto variables = Collection(
        "<V Type=\"bitfield16\" Name=\"A\" Address=\"5\" Bit=\"1\" ErrCode=\"EA\" ErrLevel=\"2\"/>"
        "<V Type=\"bitfield16\" Name=\"B\" Address=\"5\" Bit=\"2\" ErrCode=\"EB\" ErrLevel=\"2\"/>"
        "<V Type=\"bitfield16\" Name=\"C\" Address=\"5\" Bit=\"16\"/>"
        "<V Type=\"bitfield8\" Name=\"D\" Address=\"6\" Bit=\"1\"/>");
    ASSERT_EQ(2u, variables->GetVariableList().size());
    const auto a = std::dynamic_pointer_cast<VariableBitfield>(variables->GetVariableList()[0]);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ("A", a->GetName());
    ASSERT_EQ(3u, a->GetBits().size());
    EXPECT_EQ("B", a->GetBits()[1]->GetName());
    EXPECT_EQ(16, a->GetBits()[2]->GetBit());
    const auto b = variables->GetVariable("B");
    ASSERT_NE(nullptr, b);
    EXPECT_TRUE(std::dynamic_pointer_cast<VariableBitfield>(b)->GetBits().empty());
    EXPECT_EQ(b, variables->GetVariableByErrCode("EB"));
    EXPECT_EQ(1u, variables->GetVariablesByAddress(5)->size());
    EXPECT_EQ(1u, variables->GetErrorVariables().size()) << "only the bitfield with error bits";
    EXPECT_EQ(nullptr, variables->GetVariablesByAddress(7));

    // The bytes form 0x8002, and bits count from 1 at the low end, so bit 2 is 0x0002 and bit 16
    // is 0x8000. Bit 1 is clear, which puts EA among the unmatched. C matches without having an
    // error code, and D at address 6 lies outside this two-byte reply.
    const std::vector<unsigned char> reply = {0x80, 0x02};
    ResponseCondition outcome(false, nullptr, nullptr);
    variables->CheckErrors(nullptr, reply.data(), 2, 5, &outcome);
    ASSERT_EQ(2u, outcome.GetMatchedVariables()->size()) << "bits 2 and 16 of 80 02";
    EXPECT_EQ("EB", outcome.GetMatchedVariables()->front()->GetErrCode());
    EXPECT_EQ("C", outcome.GetMatchedVariables()->back()->GetName());
    ASSERT_EQ(1u, outcome.GetUnmatchedVariables()->size());
    EXPECT_EQ("EA", outcome.GetUnmatchedVariables()->front()->GetErrCode());
}

TEST(VariablesTest, IndexesAndErrorCodeLists) {
    TestRoot root;
    // Only four of the six elements become variables: a type is matched with its case, so "Int16"
    // is refused, and so is an element without a type.
    const auto variables = Collection(
        "<V Type=\"uint16\" Name=\"X\" ErrCode=\"E1\" Address=\"1\"/>"
        "<V Type=\"uint16\" Name=\"X\" ErrCode=\"E1\" Address=\"2\" StatusCode=\"S1\"/>"
        "<V Type=\"uint16\" Name=\"L\" ErrCodeListId=\"codes\" Address=\"3\"/>"
        "<V Type=\"uint16\" Name=\"M\" ErrCodeList=\"codes\" Address=\"4\"/>"
        "<V Type=\"Int16\" Name=\"bad\"/><V Name=\"no type\"/>");
    EXPECT_EQ(4u, variables->GetVariableList().size());
    EXPECT_EQ(1, variables->GetVariableByErrCode("E1")->GetAddress()) << "the first of an error code";
    EXPECT_EQ(2, variables->GetVariable("X")->GetAddress()) << "the last of a name";
    EXPECT_TRUE(variables->HasStatusCode());
    EXPECT_EQ(nullptr, variables->GetVariable("bad"));
    // An unknown name gives false even though the reply is null.
    EXPECT_FALSE(variables->CompareValue("nobody", "0", nullptr, 0, 0));

    variables->SetErrorCodeLists(nullptr);
    ErrorCodeList lists;
    auto codes = std::make_shared<ErrorCodeVector>();
    codes->push_back(std::make_shared<ErrorCode>("9", "nine", "C9", "1"));
    codes->push_back(std::make_shared<ErrorCode>("", "never", "C0", "1"));
    lists.AddList("codes", codes);
    // A second list under an id already in use must leave the first in effect; if this empty one
    // took over, nothing below would match.
    lists.AddList("codes", std::make_shared<ErrorCodeVector>());
    variables->SetErrorCodeLists(&lists);
    // Eight bytes from address 1 are four registers: 0, 0, 9 and 9. L at 3 and M at 4 both hit
    // code "9". The entry with the empty value turns up in neither outcome list, and nor do the
    // two X variables.
    const std::vector<unsigned char> reply = {0, 0, 0, 0, 0, 9, 0, 9};
    ResponseCondition outcome(false, nullptr, nullptr);
    variables->CheckErrors(nullptr, reply.data(), 8, 1, &outcome);
    ASSERT_EQ(2u, outcome.GetMatchedVariables()->size()) << "either attribute names the list";
    EXPECT_EQ("C9", outcome.GetMatchedVariables()->front()->GetErrCode());
    EXPECT_EQ("nine", outcome.GetMatchedVariables()->back()->GetDesc());
    EXPECT_TRUE(outcome.GetUnmatchedVariables()->empty());

    EXPECT_EQ(nullptr, Variables::CreateVariables(XmlNode("lggrdev:Structures")));
}

}  // namespace
}  // namespace orvf
