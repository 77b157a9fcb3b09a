/*
 * Checks how the logger settings XML becomes typed records: which root element each parser takes,
 * how text turns into flags and numbers, what is refused and what is logged then. A test builds a
 * small tree with Tree, passes the raw node to a Parse function and reads the record back through
 * its getters; a null result means a wrong root name or a null node. Where log output matters, the
 * parse runs inside CaptureLines and the captured lines are counted afterwards. Field rules sit in
 * tables, with values on both sides of a limit, so changing a limit in a parser means changing its
 * rows here.
 */
#include "settings/XmlDataGeneral.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "settings/PlantSettingsTestSupport.h"
#include "settings/XmlDataGeneralEchonetDeviceInfo.h"
#include "settings/XmlDataGeneralPurchaseMeterControl.h"
#include "settings/XmlDataGeneralSelfConsumptionControl.h"
#include "settings/XmlDataGeneralSystem.h"
#include "settings/XmlDataGeneralValidTime.h"
#include "settings/XmlDataLoggerAttribute.h"

namespace orvf {
namespace {

using plant_test::CaptureLines;
using plant_test::CountContaining;
using plant_test::CountLines;
using plant_test::Tree;

// The part that the refusal messages of the different fields share. The member name goes in front
// of it, and the self-consumption parser adds the refused value after it. Searching for this
// fragment alone therefore finds a refusal of whichever field caused it. The leading space and the
// closing period belong to the match.
const std::string kOutOfRange = " value is out of range.";

// ---------------------------------------------------------------- logger attributes

TEST(XmlDataLoggerAttributeTest, ReadsTheSevenAttributesAndOnlyFromALoggerRoot) {
    // The tree stays in a named variable here, so it is still alive while the getters run. The
    // later calls pass a temporary tree instead.
    auto tree = Tree(R"(<logger timestamp="20240101000000" serial="S1" version="2.0" appversion="1.2.0,1.1.0"
                             loggerId="L1" plantId="P1" planeName="Plant A"/>)");
    auto attribute = XmlDataLoggerAttribute::Parse(tree.get());
    ASSERT_TRUE(attribute);
    EXPECT_EQ(attribute->GetTimestamp(), "20240101000000");
    EXPECT_EQ(attribute->GetSerial(), "S1");
    EXPECT_EQ(attribute->GetVersion(), "2.0");
    EXPECT_EQ(attribute->GetAppversion(), "1.2.0,1.1.0");
    EXPECT_EQ(attribute->GetLoggerId(), "L1");
    EXPECT_EQ(attribute->GetPlantId(), "P1");
    EXPECT_EQ(attribute->GetPlaneName(), "Plant A");
    EXPECT_TRUE(attribute->HasLoggerIdAndPlantId());

    // The temporary tree is destroyed at the end of this statement, while the record is read on
    // the lines below. The record must therefore own its strings and not point into the XML.
    // Missing attributes read as empty strings and do not make the parse fail.
    auto bare = XmlDataLoggerAttribute::Parse(Tree("<logger/>").get());
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->GetSerial(), "");
    EXPECT_EQ(bare->GetPlaneName(), "");
    EXPECT_FALSE(bare->HasLoggerIdAndPlantId());

    // The element name decides, not the attributes: a plant element with a valid loggerId still
    // gives null. A null node is accepted as input and gives null too, so callers can pass on the
    // result of a failed lookup unchecked.
    EXPECT_FALSE(XmlDataLoggerAttribute::Parse(Tree(R"(<plant loggerId="L1"/>)").get()));
    EXPECT_FALSE(XmlDataLoggerAttribute::Parse(nullptr));
}

// An attribute that is present but empty counts as missing: loggerId="" together with plantId="P"
// gives false, just like plantId="P" alone. The parse itself succeeds for all four rows, so a
// caller has to ask for the ids separately.
TEST(XmlDataLoggerAttributeTest, IdsNeedBothSet) {
    struct Row {
        const char* attributes;
        bool expected;
    };
    // Each row is the attribute text that the loop places between the element name and the closing
    // slash.
    const Row rows[] = {
        {R"(loggerId="L" plantId="P")", true},
        {R"(loggerId="L")", false},
        {R"(plantId="P")", false},
        {R"(loggerId="" plantId="P")", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.attributes);
        auto attribute = XmlDataLoggerAttribute::Parse(Tree(std::string("<logger ") + row.attributes + "/>").get());
        ASSERT_TRUE(attribute);
        EXPECT_EQ(attribute->HasLoggerIdAndPlantId(), row.expected);
    }
}

// The limit is inclusive: 256 bytes are kept and 257 are dropped. A name that is too long becomes
// empty as a whole and is not cut to 256, and the record is still returned.
TEST(XmlDataLoggerAttributeTest, PlantNameLongerThan256BytesIsDropped) {
    // Multi-byte characters count with all their bytes: 128 x "é" is 256 bytes.
    std::string two_byte_256;
    // Every pass appends the two UTF-8 bytes of one character. With one more "a" the name has 129
    // characters but 257 bytes, so it is dropped; a limit that counted characters would keep it
    // and fail the last row.
    for (int i = 0; i < 128; ++i) two_byte_256 += "\xC3\xA9";
    struct Row {
        std::string name;
        std::string expected;
        bool message;
    };
    const std::vector<Row> rows = {
        {std::string(256, 'a'), std::string(256, 'a'), false},
        {std::string(257, 'a'), "", true},
        {two_byte_256, two_byte_256, false},
        {two_byte_256 + "a", "", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.size());
        // Declared outside the lambda, which fills it by reference, so that the record outlives
        // the capture and can be examined after the log lines have been collected.
        std::unique_ptr<XmlDataLoggerAttribute> attribute;
        const auto lines = CaptureLines([&] {
            attribute = XmlDataLoggerAttribute::Parse(Tree("<logger planeName=\"" + row.name + "\"/>").get());
        });
        ASSERT_TRUE(attribute);
        EXPECT_EQ(attribute->GetPlaneName(), row.expected);
        // The count has to match exactly, so the test fails on a missing message, on a message for
        // a name that fits, and on one logged twice.
        EXPECT_EQ(CountLines(lines, "D", "XmlDatLAtt", "plant_name has a len greater than 256."), row.message ? 1u : 0u);
    }
}

// ---------------------------------------------------------------- general section

std::unique_ptr<XmlDataGeneral> General(const std::string& children) {
    // Wraps the children in the root element that the parser requires, so the tables below hold
    // only the part that varies. The tree is gone when this returns; the caller owns a record that
    // has to stand on its own. A null result is passed through, which is why callers assert before
    // dereferencing.
    return XmlDataGeneral::Parse(Tree("<general>" + children + "</general>").get());
}

// Two opposite rules meet here, and they differ most for an element with no text: an empty
// cloudCooperation switches its flag on, while an empty useMqtt leaves its flag off. An absent
// element leaves either kind off. The comparison is made on text and not on a number, so 01 does
// not count as 1.
TEST(XmlDataGeneralTest, FlagRules) {
    using Getter = std::function<bool(const XmlDataGeneral&)>;
    const Getter cooperation = [](const XmlDataGeneral& g) { return g.IsCloudCooperation(); };
    const Getter stand_alone = [](const XmlDataGeneral& g) { return g.IsOutputControlStandAlone(); };
    const Getter sales = [](const XmlDataGeneral& g) { return g.IsElectricitySalesType(); };
    const Getter mqtt = [](const XmlDataGeneral& g) { return g.IsUseMqtt(); };
    // The getter travels with the row, so one loop can check four different flags. The same empty
    // children string appears twice, once for each kind of rule.
    struct Row {
        std::string children;
        Getter getter;
        bool expected;
    };
    const std::vector<Row> rows = {
        // Cloud cooperation is off only for the exact text 0.
        {"", cooperation, false},
        {"<cloudCooperation>0</cloudCooperation>", cooperation, false},
        {"<cloudCooperation></cloudCooperation>", cooperation, true},
        {"<cloudCooperation>1</cloudCooperation>", cooperation, true},
        {"<cloudCooperation>false</cloudCooperation>", cooperation, true},
        {"<cloudCooperation>1</cloudCooperation><cloudCooperation>0</cloudCooperation>", cooperation, false},
        // The other flags are on only for the exact text 1.
        {"<outputControlStandAlone>1</outputControlStandAlone>", stand_alone, true},
        {"<outputControlStandAlone>true</outputControlStandAlone>", stand_alone, false},
        {"<outputControlStandAlone>01</outputControlStandAlone>", stand_alone, false},
        {"", stand_alone, false},
        {"<electricitySalesType>1</electricitySalesType>", sales, true},
        {"<electricitySalesType>2</electricitySalesType>", sales, false},
        {"<useMqtt>1</useMqtt>", mqtt, true},
        {"<useMqtt>true</useMqtt>", mqtt, false},
        {"<useMqtt></useMqtt>", mqtt, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.children);
        auto general = General(row.children);
        ASSERT_TRUE(general);
        EXPECT_EQ(row.getter(*general), row.expected);
    }
}

// IsCloudCooperationEnabled combines two conditions: the flag must be on and serverUrl must not be
// empty. With cloudCooperation at 1 and an empty serverUrl, IsCloudCooperation alone would be
// true, yet this result is false. An address without the flag is not enough either.
TEST(XmlDataGeneralTest, CloudCooperationNeedsTheServerAddress) {
    struct Row {
        const char* children;
        bool expected;
    };
    const Row rows[] = {
        {"<cloudCooperation>1</cloudCooperation><serverUrl>http://127.0.0.1/x</serverUrl>", true},
        {"<cloudCooperation>1</cloudCooperation><serverUrl></serverUrl>", false},
        {"<cloudCooperation>1</cloudCooperation>", false},
        {"<cloudCooperation>0</cloudCooperation><serverUrl>http://127.0.0.1/x</serverUrl>", false},
        {"<serverUrl>http://127.0.0.1/x</serverUrl>", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.children);
        auto general = General(row.children);
        ASSERT_TRUE(general);
        EXPECT_EQ(general->IsCloudCooperationEnabled(), row.expected);
    }
}

TEST(XmlDataGeneralTest, TextsAndTheOutputControlElementList) {
    // The input mixes three cases on purpose: outputControlPlantId occurs twice, unknownElement
    // has no getter, and LoggerIp differs from loggerIp only in its first letter. Neither of the
    // last two may disturb the parse.
    auto general = General(R"(
        <loggerIp>192.168.0.2</loggerIp><loggerDefaultGw>192.168.0.1</loggerDefaultGw>
        <serverUrl>https://cloud/x</serverUrl><pvStartupDate>2024-02-03</pvStartupDate>
        <outputControlPlantId>first</outputControlPlantId>
        <facilityCertifiedCapacity>49.5</facilityCertifiedCapacity>
        <outputScheduleInformationServerUrl>https://sched</outputScheduleInformationServerUrl>
        <outputControlStandAlone>0</outputControlStandAlone>
        <electricitySalesType>1</electricitySalesType>
        <outputControlElectricityMeter>MET-1</outputControlElectricityMeter>
        <outputControlPlantId>second</outputControlPlantId>
        <unknownElement>x</unknownElement>
        <LoggerIp>case matters</LoggerIp>)");
    ASSERT_TRUE(general);
    // LoggerIp comes after loggerIp in the input. Since a later element replaces an earlier one, a
    // match that ignored case would return "case matters" here.
    EXPECT_EQ(general->GetLoggerIp(), "192.168.0.2");
    EXPECT_EQ(general->GetLoggerDefaultGw(), "192.168.0.1");
    EXPECT_EQ(general->GetServerUrl(), "https://cloud/x");
    EXPECT_EQ(general->GetPvStartupDate(), "2024-02-03");
    // The later of the two elements supplies the value, although both of them appear in the
    // element list checked below.
    EXPECT_EQ(general->GetOutputControlPlantId(), "second");
    EXPECT_EQ(general->GetOutputScheduleInformationServerUrl(), "https://sched");
    EXPECT_EQ(general->GetFacilityCertifiedCapacity(), "49.5");
    EXPECT_EQ(general->GetOutputControlElectricityMeter(), "MET-1");
    // The list records presence in document order and removes no duplicates, so
    // outputControlPlantId stands at both ends. The value plays no part: outputControlStandAlone
    // is listed although its text is 0. facilityCertifiedCapacity is read into its getter but is
    // not one of the listed names, so a reader of the list cannot learn from it that the capacity
    // was given.
    const std::vector<std::string> expected = {"outputControlPlantId", "outputScheduleInformationServerUrl",
                                               "outputControlStandAlone", "electricitySalesType",
                                               "outputControlElectricityMeter", "outputControlPlantId"};
    EXPECT_EQ(general->GetOutputControlElements(), expected);
    EXPECT_FALSE(general->HasOutputControlElement("facilityCertifiedCapacity"));
    // A sub-section that does not occur in the XML stays null and is not replaced by a record of
    // defaults. Code that uses these getters has to test the pointer first.
    EXPECT_FALSE(general->GetSystem());
    EXPECT_FALSE(general->GetSelfConsumptionControl());
    EXPECT_FALSE(general->GetPurchaseMeterControl());
    EXPECT_FALSE(general->GetEchonetDeviceInfo());
}

// Root names are compared with case, so General is refused where general is accepted. The
// sub-section parsers check their own root name in the same way, and an element with no children
// is enough to get a record.
TEST(XmlDataGeneralTest, OnlyAGeneralNodeParses) {
    EXPECT_FALSE(XmlDataGeneral::Parse(nullptr));
    EXPECT_FALSE(XmlDataGeneral::Parse(Tree("<General/>").get()));
    EXPECT_TRUE(XmlDataGeneral::Parse(Tree("<general/>").get()));
    EXPECT_FALSE(XmlDataGeneralSystem::Parse(Tree("<general/>").get()));
    EXPECT_FALSE(XmlDataGeneralSelfConsumptionControl::Parse(Tree("<system/>").get()));
    EXPECT_FALSE(XmlDataGeneralPurchaseMeterControl::Parse(nullptr));
    EXPECT_FALSE(XmlDataGeneralEchonetDeviceInfo::Parse(Tree("<system/>").get()));
    EXPECT_TRUE(XmlDataGeneralEchonetDeviceInfo::Parse(Tree("<echonetDeviceInfo/>").get()));
}

TEST(XmlDataGeneralTest, RepeatedSubSectionsKeepTheLaterOneAndValidTimesAppend) {
    // Shows two ways of handling repetition. A repeated system or echonetDeviceInfo element
    // replaces the whole earlier record, while each errorValidTime block adds its entries to the
    // same list. The errorValidTime blocks also hold a child with another name and a month of 13,
    // neither of which may reach the list.
    auto general = General(R"(
        <system><summaryPeriod>3</summaryPeriod><timezone>Asia/Tokyo</timezone></system>
        <system><summaryPeriod>4</summaryPeriod></system>
        <echonetDeviceInfo><pcsSerial>A</pcsSerial></echonetDeviceInfo>
        <echonetDeviceInfo><storageBatterySerial>B</storageBatterySerial></echonetDeviceInfo>
        <errorValidTime>
          <validTime month="1"><startTime>8</startTime><endTime>17</endTime></validTime>
          <other month="2"/>
          <validTime month="13"/>
        </errorValidTime>
        <measurementValidTime><validTime month="5"/></measurementValidTime>
        <errorValidTime><validTime month="3"/></errorValidTime>)");
    ASSERT_TRUE(general);
    ASSERT_TRUE(general->GetSystem());
    EXPECT_EQ(general->GetSystem()->GetSummaryPeriod(), 4);
    // The first system element set a timezone and the second did not. An empty result shows that
    // the second one starts from a fresh record; merging the two would still give Asia/Tokyo.
    EXPECT_EQ(general->GetSystem()->GetTimezone(), "");
    ASSERT_TRUE(general->GetEchonetDeviceInfo());
    EXPECT_EQ(general->GetEchonetDeviceInfo()->GetPcsSerial(), "");
    EXPECT_EQ(general->GetEchonetDeviceInfo()->GetStorageBatterySerial(), "B");

    // Two entries remain out of four candidates: month 1 from the first block and month 3 from the
    // second. The element named other is skipped, and the validTime with month 13 is dropped
    // without discarding its neighbours. The size is asserted first because the lines below index
    // into the list.
    ASSERT_EQ(general->GetErrorValidTime().size(), 2u);
    EXPECT_EQ(general->GetErrorValidTime()[0]->GetMonth(), 1);
    EXPECT_EQ(general->GetErrorValidTime()[0]->GetStartTime(), 8);
    EXPECT_EQ(general->GetErrorValidTime()[0]->GetEndTime(), 17);
    EXPECT_EQ(general->GetErrorValidTime()[1]->GetMonth(), 3);
    // Measurement times go into a list of their own, so month 5 must not turn up among the error
    // times.
    ASSERT_EQ(general->GetMeasurementValidTime().size(), 1u);
    EXPECT_EQ(general->GetMeasurementValidTime()[0]->GetMonth(), 5);
}

// ---------------------------------------------------------------- system block

TEST(XmlDataGeneralSystemTest, FieldRules) {
    // Holds the expected result of one system element with at most one child. A field that the
    // child does not set must show its default, which is 2 for the summary period and 0 for the
    // retry count.
    struct Row {
        std::string children;
        std::int32_t summary_period;
        std::uint16_t retry;
        bool retry_message;
    };
    // The summary period follows C prefix rules: 0x1A is 26, 010 is octal 8, and 3abc stops at 3.
    // Text without a number gives 0, not the default of 2, and -1 is kept without a message. The
    // retry count accepts 0 to 99 and falls back to 0 when refused. Because it is cut to 16 bits
    // first, -1 becomes 65535 and is refused, while 65635 - 65536 = 99 passes.
    const std::vector<Row> rows = {
        {"", 2, 0, false},
        {"<summaryPeriod>4</summaryPeriod>", 4, 0, false},
        {"<summaryPeriod>abc</summaryPeriod>", 0, 0, false},
        {"<summaryPeriod></summaryPeriod>", 0, 0, false},
        {"<summaryPeriod>-1</summaryPeriod>", -1, 0, false},
        {"<summaryPeriod>0x1A</summaryPeriod>", 26, 0, false},
        {"<summaryPeriod>010</summaryPeriod>", 8, 0, false},
        {"<summaryPeriod>3abc</summaryPeriod>", 3, 0, false},
        {"<communicationErrorRetry>99</communicationErrorRetry>", 2, 99, false},
        {"<communicationErrorRetry>0</communicationErrorRetry>", 2, 0, false},
        {"<communicationErrorRetry>100</communicationErrorRetry>", 2, 0, true},
        {"<communicationErrorRetry>-1</communicationErrorRetry>", 2, 0, true},
        // Truncated to 16 bits before the test: 65635 is 99.
        {"<communicationErrorRetry>65635</communicationErrorRetry>", 2, 99, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.children);
        std::unique_ptr<XmlDataGeneralSystem> system;
        const auto lines = CaptureLines(
            [&] { system = XmlDataGeneralSystem::Parse(Tree("<system>" + row.children + "</system>").get()); });
        ASSERT_TRUE(system);
        EXPECT_EQ(system->GetSummaryPeriod(), row.summary_period);
        EXPECT_EQ(system->GetCommunicationErrorRetry(), row.retry);
        // The retry message ends after the shared fragment, with no value behind it. It is logged
        // at level D, unlike the W used for the self-consumption and purchase-meter fields.
        EXPECT_EQ(CountLines(lines, "D", "XmlDatGen", "communication_error_retry_" + kOutOfRange),
                  row.retry_message ? 1u : 0u);
        // Together with the check above, this shows that the expected message is the only refusal:
        // a second one for another field would raise this count but not the first.
        EXPECT_EQ(CountContaining(lines, kOutOfRange), row.retry_message ? 1u : 0u);
    }
}

TEST(XmlDataGeneralSystemTest, Texts) {
    // locale occurs twice, with the second one padded by blanks. The result " en " shows both that
    // the later element wins and that the text is stored without trimming.
    auto system = XmlDataGeneralSystem::Parse(
        Tree("<system><locale>ja_JP</locale><localelist>ja_JP,en_US</localelist>"
             "<timezone>Asia/Tokyo</timezone><locale> en </locale></system>")
            .get());
    ASSERT_TRUE(system);
    EXPECT_EQ(system->GetLocale(), " en ");
    EXPECT_EQ(system->GetLocalelist(), "ja_JP,en_US");
    EXPECT_EQ(system->GetTimezone(), "Asia/Tokyo");
}

// ---------------------------------------------------------------- self-consumption control

using ScGetter = std::function<double(const XmlDataGeneralSelfConsumptionControl&)>;

// One self-consumption element with its text and the expected outcome. Three results are
// independent of each other: whether the element is listed as accepted, what the getter returns,
// and what is logged. An empty vt1, for example, is not accepted, reads as 0 and logs nothing.
struct ScRow {
    std::string element;
    std::string text;
    bool accepted;
    // What the getter returns after the parse, for refused input as well. A threshold of 101 is
    // refused and still reads as 101.
    double value;
    // The whole refusal message, "" when none is expected.
    std::string message;
};

// Finds the getter for an element name so that the table can refer to fields by their XML name.
// All results are widened to double, which lets integer, fractional and yes/no fields share one
// expected column; a flag becomes 1.0 or 0.0. A new field needs an entry here before a row can use
// it.
ScGetter ScValue(const std::string& element) {
    using S = XmlDataGeneralSelfConsumptionControl;
    // Built once on the first call and reused for every later row. The caller receives a copy of
    // the function object.
    static const std::vector<std::pair<std::string, ScGetter>> getters = {
        {"purchaseMeterInterval", [](const S& s) { return s.GetPurchaseMeterInterval(); }},
        {"threshold", [](const S& s) { return s.GetThreshold(); }},
        {"particularThreshold", [](const S& s) { return s.GetParticularThreshold(); }},
        {"useParticularThreshold", [](const S& s) { return s.IsUseParticularThreshold() ? 1.0 : 0.0; }},
        {"hysteresis", [](const S& s) { return s.GetHysteresis(); }},
        {"raiseRate", [](const S& s) { return s.GetRaiseRate(); }},
        {"loweringRate", [](const S& s) { return s.GetLoweringRate(); }},
        {"powerValueMax", [](const S& s) { return s.GetPowerValueMax(); }},
        {"powerValueMaxUnit", [](const S& s) { return s.GetPowerValueMaxUnit(); }},
        {"powerValueMin", [](const S& s) { return s.GetPowerValueMin(); }},
        {"powerValueMinUnit", [](const S& s) { return s.GetPowerValueMinUnit(); }},
        {"vt1", [](const S& s) { return s.GetVt1(); }},
        {"vt2", [](const S& s) { return s.GetVt2(); }},
        {"ct1", [](const S& s) { return s.GetCt1(); }},
        {"ct2", [](const S& s) { return s.GetCt2(); }},
        {"uprThreshold", [](const S& s) { return s.GetUprThreshold(); }},
        {"kp", [](const S& s) { return s.GetKp(); }},
        {"kd", [](const S& s) { return s.GetKd(); }},
        {"broadcast", [](const S& s) { return s.GetBroadcast(); }},
        {"broadcastInterval", [](const S& s) { return s.GetBroadcastInterval(); }},
        {"step", [](const S& s) { return s.GetStep(); }},
        {"responseUp", [](const S& s) { return s.GetResponseUp(); }},
        {"responseUpUnit", [](const S& s) { return s.GetResponseUpUnit(); }},
        {"responseDown", [](const S& s) { return s.GetResponseDown(); }},
        {"responseDownUnit", [](const S& s) { return s.GetResponseDownUnit(); }},
        {"analogUpperLimit", [](const S& s) { return s.GetAnalogUpperLimit(); }},
        {"analogLowerLimit", [](const S& s) { return s.GetAnalogLowerLimit(); }},
        {"analogLimitOverTime", [](const S& s) { return s.GetAnalogLimitOverTime(); }},
        {"uprControlBehavior", [](const S& s) { return s.GetUprControlBehavior(); }},
    };
    for (const auto& getter : getters) {
        if (getter.first == element) return getter.second;
    }
    // An unknown name gives an empty function. Calling that would throw, so the test asserts on it
    // first and a misspelt element name in a row shows up as a plain failure.
    return nullptr;
}

// A refused number usually still replaces the member, so the getter alone does not tell whether a
// value may be used; HasAcceptedElement does. useParticularThreshold is different: the refused 2
// leaves the flag as it was. Trailing characters are also judged per field: threshold refuses 1x,
// while particularThreshold accepts it as 1.
TEST(XmlDataGeneralSelfConsumptionControlTest, FieldRules) {
    // The value at the end of a message depends on the field. Fractional fields print six
    // decimals, so 0.4 appears as 0.400000. hysteresis and loweringRate print the number as
    // unsigned 32 bits, so -5 appears as 4294967296 - 5 = 4294967291 although the getter returns
    // -5. A text that does not convert fully is quoted as it stands, such as 1x or 1.0, and an
    // empty threshold leaves nothing after the period.
    const std::vector<ScRow> rows = {
        {"purchaseMeterInterval", "0", true, 0, ""},
        {"purchaseMeterInterval", "0.5", true, 0.5, ""},
        {"purchaseMeterInterval", "30", true, 30, ""},
        {"purchaseMeterInterval", "0.4", false, 0.4, "purchase_meter_interval_ value is out of range.0.400000"},
        {"purchaseMeterInterval", "30.5", false, 30.5, "purchase_meter_interval_ value is out of range.30.500000"},
        {"threshold", "-100", true, -100, ""},
        {"threshold", "100", true, 100, ""},
        {"threshold", "101", false, 101, "threshold_ value is out of range.101"},
        // A conversion error refuses it although the leading number is in range.
        {"threshold", "1x", false, 1, "threshold_ value is out of range.1x"},
        {"threshold", "", false, 0, "threshold_ value is out of range."},
        {"particularThreshold", "1x", true, 1, ""},
        {"particularThreshold", "-101", false, -101, "particular_threshold_ value is out of range.-101"},
        {"useParticularThreshold", "1", true, 1, ""},
        {"useParticularThreshold", "0", true, 0, ""},
        {"useParticularThreshold", "2", false, 0, "use_particular_threshold_ value is out of range.2"},
        {"hysteresis", "99", true, 99, ""},
        {"hysteresis", "100", false, 100, "hysteresis_ value is out of range.100"},
        {"hysteresis", "-1", false, -1, "hysteresis_ value is out of range.4294967295"},
        {"raiseRate", "0", false, 0, "raise_rate_ value is out of range.0"},
        {"raiseRate", "100", true, 100, ""},
        {"loweringRate", "1", true, 1, ""},
        {"loweringRate", "101", false, 101, "lowering_rate_ value is out of range.101"},
        {"loweringRate", "-5", false, -5, "lowering_rate_ value is out of range.4294967291"},
        {"powerValueMax", "-999999", true, -999999, ""},
        {"powerValueMax", "1000000", false, 1000000, "power_value_max_ value is out of range.1000000"},
        {"powerValueMaxUnit", "2", false, 2, "power_value_max_unit_ value is out of range.2"},
        {"powerValueMin", "999999", true, 999999, ""},
        {"powerValueMin", "-1000000", false, -1000000, "power_value_min_ value is out of range.-1000000"},
        {"powerValueMinUnit", "1", true, 1, ""},
        {"powerValueMinUnit", "-1", false, -1, "power_value_min_unit_ value is out of range.-1"},
        {"vt1", "109", false, 109, "vt1_ value is out of range.109"},
        {"vt1", "110", true, 110, ""},
        {"vt1", "66000", true, 66000, ""},
        {"vt1", "66001", false, 66001, "vt1_ value is out of range.66001"},
        {"vt1", "", false, 0, ""},
        {"vt2", "440", true, 440, ""},
        {"vt2", "441", false, 441, "vt2_ value is out of range.441"},
        {"ct1", "0", false, 0, "ct1_ value is out of range.0"},
        {"ct1", "10000", true, 10000, ""},
        {"ct2", "10001", false, 10001, "ct2_ value is out of range.10001"},
        {"ct2", "", false, 0, ""},
        {"uprThreshold", "-100", true, -100, ""},
        {"uprThreshold", "12abc", false, 12, "upr_threshold_ value is out of range.12abc"},
        {"uprThreshold", "-101", false, -101, "upr_threshold_ value is out of range.-101"},
        {"kp", "1.0", true, 1.0, ""},
        {"kp", "1.01", false, 1.01, "kp_ value is out of range.1.010000"},
        {"kd", "0", true, 0, ""},
        {"kd", "-0.1", false, -0.1, "kd_ value is out of range.-0.100000"},
        {"broadcast", "1", true, 1, ""},
        {"broadcast", "2", false, 2, "broadcast_ value is out of range.2"},
        {"broadcastInterval", "0.5", true, 0.5, ""},
        {"broadcastInterval", "0.25", false, 0.25, "broadcast_interval_ value is out of range.0.250000"},
        {"step", "100", true, 100, ""},
        {"step", "101", false, 101, "step_ value is out of range.101"},
        {"responseUp", "10000", true, 10000, ""},
        {"responseUp", "10001", false, 10001, "response_up_ value is out of range.10001"},
        {"responseUp", "5s", false, 5, "response_up_ value is out of range.5s"},
        {"responseUpUnit", "1", true, 1, ""},
        {"responseUpUnit", "", false, 0, "response_up_unit_ value is out of range."},
        {"responseDown", "0", true, 0, ""},
        {"responseDown", "-1", false, -1, "response_down_ value is out of range.-1"},
        {"responseDownUnit", "2", false, 2, "response_down_unit_ value is out of range.2"},
        {"analogUpperLimit", "4095", true, 4095, ""},
        {"analogUpperLimit", "4096", false, 4096, "analog_upper_limit_ value is out of range.4096"},
        {"analogLowerLimit", "0", true, 0, ""},
        {"analogLowerLimit", "-1", false, -1, "analog_lower_limit_ value is out of range.-1"},
        {"analogLimitOverTime", "255", true, 255, ""},
        {"analogLimitOverTime", "256", false, 256, "analog_limit_over_time_ value is out of range.256"},
        {"uprControlBehavior", "1", true, 1, ""},
        {"uprControlBehavior", "1.0", false, 1, "upr_control_behavior_ value is out of range.1.0"},
    };
    for (const ScRow& row : rows) {
        SCOPED_TRACE(row.element + "=" + row.text);
        const ScGetter value = ScValue(row.element);
        ASSERT_TRUE(value);
        std::unique_ptr<XmlDataGeneralSelfConsumptionControl> record;
        const auto lines = CaptureLines([&] {
            // Only one child is placed in the element, so any refusal found in the log has to come
            // from the field of this row.
            record = XmlDataGeneralSelfConsumptionControl::Parse(
                Tree("<selfConsumptionControl enabled=\"1\"><" + row.element + ">" + row.text + "</" + row.element +
                     "></selfConsumptionControl>")
                    .get());
        });
        ASSERT_TRUE(record);
        EXPECT_EQ(record->HasAcceptedElement(row.element), row.accepted);
        EXPECT_DOUBLE_EQ(value(*record), row.value);
        // Without an expected message the search uses the shared fragment, so a refusal logged
        // under any member name fails the row. This also covers rows that are not accepted but
        // stay silent, such as an empty ct2.
        if (row.message.empty()) {
            EXPECT_EQ(CountContaining(lines, kOutOfRange), 0u);
        } else {
            EXPECT_EQ(CountLines(lines, "W", "XmlDatGen", row.message), 1u);
        }
        // The start and end lines must each appear once for every row, refused ones included: a
        // bad value does not end the parse early.
        EXPECT_EQ(CountLines(lines, "I", "XmlDatGen", "selfconsumptioncontrol systemsetting.xml load start"), 1u);
        EXPECT_EQ(CountLines(lines, "I", "XmlDatGen", "selfconsumptioncontrol systemsetting.xml load end"), 1u);
    }
}

// Only 0, 1 and 2 come through as modes; 3, -1 and a missing attribute all give 0. The text is
// read with prefix detection, so 0x2 is mode 2. The purchase-meter control reads its enabled
// attribute differently.
TEST(XmlDataGeneralSelfConsumptionControlTest, ModeFromTheEnabledAttribute) {
    struct Row {
        const char* element;
        std::int32_t mode;
    };
    const Row rows[] = {
        {"<selfConsumptionControl/>", 0},
        {R"(<selfConsumptionControl enabled="0"/>)", 0},
        {R"(<selfConsumptionControl enabled="1"/>)", 1},
        {R"(<selfConsumptionControl enabled="2"/>)", 2},
        {R"(<selfConsumptionControl enabled="3"/>)", 0},
        {R"(<selfConsumptionControl enabled="0x2"/>)", 2},
        {R"(<selfConsumptionControl enabled="-1"/>)", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.element);
        auto record = XmlDataGeneralSelfConsumptionControl::Parse(Tree(row.element).get());
        ASSERT_TRUE(record);
        EXPECT_EQ(record->GetEnabled(), row.mode);
    }
}

TEST(XmlDataGeneralSelfConsumptionControlTest, PurchaseMeters) {
    using Ids = std::vector<std::string>;
    // The list of ids has two shapes: it is empty when no meter element occurs, and has exactly
    // five entries as soon as one does, with "" for unfilled slots. Code that indexes into it has
    // to check for the empty case.
    struct Row {
        std::string children;
        Ids ids;
        bool accepted;
    };
    // The number in the no attribute runs from 1 to 5 and selects slot number minus 1, so no="5"
    // fills the last entry. A plain purchaseMeter outside a list goes to slot 1. Inside a list,
    // entries with a number that is out of range, not numeric or missing are skipped, as is an
    // element with another name. In the last row, C from slot 3 is gone once the plain element has
    // been read.
    const std::vector<Row> rows = {
        {"", {}, false},
        {"<purchaseMeter>M1</purchaseMeter>", {"M1", "", "", "", ""}, true},
        // Slot 2 is filled, 6 is ignored, and without slot 1 the meter is not accepted.
        {R"(<purchaseMeterList><purchaseMeter no="2">M2</purchaseMeter><purchaseMeter no="6">M6</purchaseMeter>
            </purchaseMeterList>)",
         {"", "M2", "", "", ""},
         false},
        {R"(<purchaseMeterList><purchaseMeter no="1">A</purchaseMeter><purchaseMeter no="5">E</purchaseMeter>
            <purchaseMeter no="x">X</purchaseMeter><purchaseMeter>Y</purchaseMeter><meter no="3">Z</meter>
            </purchaseMeterList>)",
         {"A", "", "", "", "E"},
         true},
        // The later element starts the slots afresh.
        {R"(<purchaseMeterList><purchaseMeter no="3">C</purchaseMeter></purchaseMeterList>
            <purchaseMeter>M1</purchaseMeter>)",
         {"M1", "", "", "", ""},
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.children);
        auto record = XmlDataGeneralSelfConsumptionControl::Parse(
            Tree("<selfConsumptionControl>" + row.children + "</selfConsumptionControl>").get());
        ASSERT_TRUE(record);
        EXPECT_EQ(record->GetPurchaseMeterIds(), row.ids);
        EXPECT_EQ(record->HasAcceptedElement("purchaseMeter"), row.accepted);
        // A list is recorded under the name purchaseMeter, the same as the single element. Asking
        // for purchaseMeterList gives false even when a list was read and accepted.
        EXPECT_FALSE(record->HasAcceptedElement("purchaseMeterList"));
    }
}

TEST(XmlDataGeneralSelfConsumptionControlTest, AcceptedElementsInDocumentOrderAndRefusedFlagKeepsItsValue) {
    // Mixes accepted, refused, unknown and repeated elements in one parse, which the one-element
    // rows above cannot show. What is checked is how earlier elements affect later ones.
    auto record = XmlDataGeneralSelfConsumptionControl::Parse(Tree(R"(<selfConsumptionControl enabled="2">
        <consumptionMeter>C1</consumptionMeter>
        <useParticularThreshold>1</useParticularThreshold>
        <raiseRate>0</raiseRate>
        <useParticularThreshold>2</useParticularThreshold>
        <kp>0.5</kp>
        <unknown>1</unknown>
        <kp>0.25</kp>
      </selfConsumptionControl>)")
                                                                    .get());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->GetConsumptionMeter(), "C1");
    // The refused 2 leaves the earlier true.
    EXPECT_TRUE(record->IsUseParticularThreshold());
    // A refused value stays in its member.
    EXPECT_EQ(record->GetRaiseRate(), 0);
    EXPECT_DOUBLE_EQ(record->GetKp(), 0.25);
    // The first useParticularThreshold is listed but the refused second one is not, and its
    // refusal does not remove the first entry. raiseRate is missing because 0 is below its range,
    // and unknown because no field has that name. kp stands twice since both 0.5 and 0.25 were
    // accepted, although only 0.25 remains as the value.
    const std::vector<std::string> expected = {"consumptionMeter", "useParticularThreshold", "kp", "kp"};
    EXPECT_EQ(record->GetAcceptedElements(), expected);
}

// ---------------------------------------------------------------- purchase-meter control

TEST(XmlDataGeneralPurchaseMeterControlTest, FieldRules) {
    using P = XmlDataGeneralPurchaseMeterControl;
    using Getter = std::function<std::int32_t(const P&)>;
    // Expected outcome for one purchase-meter element. The getter is part of the row, so no lookup
    // by name is needed; all the fields tested here are whole numbers.
    struct Row {
        std::string element;
        std::string text;
        Getter getter;
        bool accepted;
        std::int32_t value;
        std::string message;
    };
    const Getter circuit = [](const P& p) { return p.GetApplicableCircuit(); };
    const Getter ct_type = [](const P& p) { return p.GetCtType(); };
    const Getter current = [](const P& p) { return p.GetRatedPrimaryCurrent(); };
    const Getter primary = [](const P& p) { return p.GetPrimaryVoltage(); };
    const Getter secondary = [](const P& p) { return p.GetSecondaryVoltage(); };
    const Getter alarm = [](const P& p) { return p.GetAlarmLowerLimit(); };
    // The limits are inclusive: a rated current of 5 and 9999 passes, 4 and 10000 do not. As in
    // the self-consumption control, a refused number stays readable, so 10000 is still returned
    // and only HasAcceptedElement shows the refusal. The messages here end at the period and do
    // not include the value.
    const std::vector<Row> rows = {
        {"applicableCircuit", "2", circuit, true, 2, ""},
        {"applicableCircuit", "3", circuit, false, 3, "applicable_circuit_ value is out of range."},
        {"ctType", "5", ct_type, true, 5, ""},
        {"ctType", "-1", ct_type, false, -1, "ct_type_ value is out of range."},
        {"ratedPrimaryCurrent", "4", current, false, 4, "rated_primary_current_ value is out of range."},
        {"ratedPrimaryCurrent", "5", current, true, 5, ""},
        {"ratedPrimaryCurrent", "9999", current, true, 9999, ""},
        {"ratedPrimaryCurrent", "10000", current, false, 10000, "rated_primary_current_ value is out of range."},
        // Decimal here: a leading 0 is no octal prefix.
        {"ratedPrimaryCurrent", "010", current, true, 10, ""},
        {"primaryVoltage", "7", primary, true, 7, ""},
        {"primaryVoltage", "8", primary, false, 8, "primary_voltage_ value is out of range."},
        {"secondaryVoltage", "1", secondary, true, 1, ""},
        {"secondaryVoltage", "2", secondary, false, 2, "secondary_voltage_ value is out of range."},
        {"alarmLowerLimit", "1500", alarm, true, 1500, ""},
        {"alarmLowerLimit", "1501", alarm, false, 1501, "alarm_lower_limit_ value is out of range."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.element + "=" + row.text);
        std::unique_ptr<P> record;
        const auto lines = CaptureLines([&] {
            record = P::Parse(Tree("<purchaseMeterControl enabled=\"1\"><" + row.element + ">" + row.text + "</" +
                                   row.element + "></purchaseMeterControl>")
                                  .get());
        });
        ASSERT_TRUE(record);
        // The enabled attribute is kept even when the child element is refused.
        EXPECT_EQ(record->GetEnabled(), 1);
        EXPECT_EQ(record->HasAcceptedElement(row.element), row.accepted);
        EXPECT_EQ(row.getter(*record), row.value);
        if (row.message.empty()) {
            EXPECT_EQ(CountContaining(lines, kOutOfRange), 0u);
        } else {
            EXPECT_EQ(CountLines(lines, "W", "XmlDatGen", row.message), 1u);
        }
    }
}

// Here enabled is read as a decimal number, and any result other than 1 gives 0. A comparison of
// text would turn 01 down, and prefix detection would accept 0x1; the rows rule out both. This
// differs from the self-consumption control, where 2 is a mode of its own and hexadecimal text is
// understood.
TEST(XmlDataGeneralPurchaseMeterControlTest, EnabledOnlyForOne) {
    const std::pair<const char*, std::int32_t> rows[] = {
        {"<purchaseMeterControl/>", 0},
        {R"(<purchaseMeterControl enabled="1"/>)", 1},
        {R"(<purchaseMeterControl enabled="01"/>)", 1},
        {R"(<purchaseMeterControl enabled="2"/>)", 0},
        {R"(<purchaseMeterControl enabled="0x1"/>)", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.first);
        auto record = XmlDataGeneralPurchaseMeterControl::Parse(Tree(row.first).get());
        ASSERT_TRUE(record);
        EXPECT_EQ(record->GetEnabled(), row.second);
    }
}

// ---------------------------------------------------------------- ECHONET device info

TEST(XmlDataGeneralEchonetDeviceInfoTest, FourTextsLaterOneWins) {
    // A single known child is enough for a record, and the three texts that were not given read as
    // empty strings.
    auto only_pcs = XmlDataGeneralEchonetDeviceInfo::Parse(
        Tree("<echonetDeviceInfo><pcsSerial>P1</pcsSerial></echonetDeviceInfo>").get());
    ASSERT_TRUE(only_pcs);
    EXPECT_EQ(only_pcs->GetPcsSerial(), "P1");
    EXPECT_EQ(only_pcs->GetStorageBatterySerial(), "");
    EXPECT_EQ(only_pcs->GetTAConnectSerial(), "");
    EXPECT_EQ(only_pcs->GetStorageBatteryRevision(), "");

    // pcsSerial occurs twice and P2, the later one, wins. The last child is spelt with a capital T
    // and so is no match for tAConnectSerial; if case were ignored, its text "no" would replace
    // T1.
    auto all = XmlDataGeneralEchonetDeviceInfo::Parse(
        Tree("<echonetDeviceInfo><pcsSerial>P1</pcsSerial><storageBatterySerial>B1</storageBatterySerial>"
             "<tAConnectSerial>T1</tAConnectSerial><storageBatteryRevision>R1</storageBatteryRevision>"
             "<pcsSerial>P2</pcsSerial><TAConnectSerial>no</TAConnectSerial></echonetDeviceInfo>")
            .get());
    ASSERT_TRUE(all);
    EXPECT_EQ(all->GetPcsSerial(), "P2");
    EXPECT_EQ(all->GetStorageBatterySerial(), "B1");
    EXPECT_EQ(all->GetTAConnectSerial(), "T1");
    EXPECT_EQ(all->GetStorageBatteryRevision(), "R1");
}

}  // namespace
}  // namespace orvf
