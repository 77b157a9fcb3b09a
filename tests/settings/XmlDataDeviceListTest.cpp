/*
 * Feeds small XML snippets to the device-list parser and checks the objects, the key index and the
 * log lines that come out. Helpers assemble the snippets and wrap them in a deviceList element;
 * the tests then walk the typed lists or look a device up by a key made from its interface and
 * address. Tests that check log lines create the capture before they parse, because the parser
 * reports refused or rounded values while it reads. Besides plain field reading, the expectations
 * pin down repeated elements, empty text, values past a limit and devices that share a key. The
 * last test covers a separate device record with its own state.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/XmlNode.h"
#include "settings/XmlDataDeviceInfo.h"
#include "settings/XmlDataDeviceList.h"
#include "settings/XmlDataLogCapture.h"
#include "settings/XmlDeviceInfo.h"

namespace orvf {
namespace {

// Log tags for the four device kinds whose line parameters are range-checked. The log checks pass
// the tag along with level and text, so changing a tag in the parser breaks them even when the
// message stays the same.
const std::string kPcsTag = "XmlDatPcsAttList";
const std::string kSensorTag = "XmlDatWeaSensAttList";
const std::string kMeterTag = "XmlDatElMetAttList";
const std::string kPulseTag = "XmlDatPlElMetAttList";

// Wraps the inner XML in the root element that Parse requires. The tree is local and gone once
// this returns, so the list must hold its own data and not point into the nodes. Malformed XML
// records a failure but does not stop here: Parse then gets null and returns null, which the
// callers catch with ASSERT_NE.
std::unique_ptr<XmlDataDeviceList> ParseDevices(const std::string& inner) {
    auto tree = XmlNode::ParseString("<deviceList>" + inner + "</deviceList>");
    EXPECT_NE(tree, nullptr) << inner;
    return XmlDataDeviceList::Parse(tree.get());
}

// RS-485 children of one device.
std::string Block(int interface, int address, const std::string& timeout, const std::string& delimiter_type = "0",
                  const std::string& delimiter_bytes = "0") {
    return "<rs485Interface>" + std::to_string(interface) + "</rs485Interface><communicationAddress>" +
           std::to_string(address) + "</communicationAddress><timeout>" + timeout + "</timeout><delimiterType>" +
           delimiter_type + "</delimiterType><delimiterBytes>" + delimiter_bytes + "</delimiterBytes>";
}

// Puts the given children inside pcsGeneral, since that is where a PCS keeps its line parameters
// and ratings; directly under pcs they would not be in the place the parser reads for the general
// part.
std::string Pcs(const std::string& general_children, const std::string& attributes = "",
                const std::string& more = "") {
    return "<pcsList><pcs " + attributes + "><pcsGeneral>" + general_children + "</pcsGeneral>" + more +
           "</pcs></pcsList>";
}

// Needs a document with a pcsList that has at least one pcs: a missing list would be a null
// dereference, and an empty one makes at(0) throw. The reference points into the list, so the list
// must outlive it.
const XmlDataPcsAttributeList& OnlyPcs(const XmlDataDeviceList& list) {
    return *list.GetPcsList()->GetEntries().at(0);
}

// Counts range messages of all fields and tags together. Tests use it to show that a valid value
// caused no range complaint at all, which a search for one specific message could not show.
std::size_t OutOfRangeLines(XmlDataLogCapture& log) {
    std::size_t count = 0;
    for (const auto& line : log.Lines()) {
        if (line.find("out of range") != std::string::npos) ++count;
    }
    return count;
}

// Keys are the two numbers padded with zeros to at least two characters each and joined, so
// interface 1 and address 5 give "0105". Lookups elsewhere in these tests spell such keys out by
// hand and depend on this format.
TEST(XmlDataDeviceListTest, MakeKeyFormatsInterfaceAndAddressAsTwoDigitsEach) {
    struct Case {
        std::int32_t interface;
        std::int32_t address;
        std::string key;
    };
    // Two is a minimum width, not a limit: 123 keeps its three digits and gives "12304", and -1
    // already fills two characters, giving "-102". Code that splits a key must therefore not rely
    // on a length of four.
    const std::vector<Case> cases = {
        {1, 5, "0105"}, {0, 0, "0000"}, {10, 31, "1031"}, {123, 4, "12304"}, {-1, 2, "-102"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(XmlDataDeviceInfo::MakeKey(c.interface, c.address), c.key);
    }
}

// Parse returns null both for a null node and for a root with another name, even if that root
// contains a known list. An empty deviceList is different: it parses, and each absent part is
// reported as a null pointer, so callers have to check before they use a list.
TEST(XmlDataDeviceListTest, WrongNodeGivesNothingAndEmptyListHasNoParts) {
    EXPECT_EQ(XmlDataDeviceList::Parse(nullptr), nullptr);
    auto other = XmlNode::ParseString("<devices><pcsList/></devices>");
    EXPECT_EQ(XmlDataDeviceList::Parse(other.get()), nullptr);

    auto list = ParseDevices("");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetPcsList(), nullptr);
    EXPECT_EQ(list->GetWeatherSensorList(), nullptr);
    EXPECT_EQ(list->GetElectricityMeterList(), nullptr);
    EXPECT_EQ(list->GetPulseElectricityMeterList(), nullptr);
    EXPECT_EQ(list->GetEcoCuteDeviceList(), nullptr);
    EXPECT_EQ(list->GetStorageBatteryDeviceList(), nullptr);
    EXPECT_EQ(list->GetSmartMeterDeviceList(), nullptr);
    EXPECT_EQ(list->GetHouseHoldSolarPowerGenerationDeviceList(), nullptr);
    EXPECT_TRUE(list->GetDeviceInfoIndex().empty());
    // "0000" is the key a device gets when it has no interface and address, so this also shows
    // that no default entry is put into an empty index.
    EXPECT_EQ(list->GetDeviceInfo("0000"), nullptr);
}

// The seven line parameters, through a weather sensor (always indexed).
TEST(XmlDataDeviceListTest, LineParameterRules) {
    // Each row holds the XML children of one sensor, the range message they should cause and a
    // check on the values read. The check takes the shared RS-485 parameter type, so it covers
    // what the sensor has in common with the other wired devices.
    struct Case {
        std::string child;
        std::string message;  // "" for none
        std::function<bool(const XmlDataRs485Parameters&)> check;
    };
    // A refused number leaves the field at 0 and logs one line: 65535 is kept, 65536 becomes 0.
    // Delimiter bytes follow the same pattern with 0 to 16 as the accepted range. Text that is not
    // a number also ends as 0 but without a message, and a 0x prefix is read as hexadecimal, so
    // 0x10 is 16. Element names are case-sensitive: ExpressionNo is read, while expressionNo is
    // ignored and leaves 0.
    const std::vector<Case> cases = {
        {"<timeout>0</timeout>", "", [](auto& p) { return p.GetTimeout() == 0; }},
        {"<timeout>3000</timeout>", "", [](auto& p) { return p.GetTimeout() == 3000; }},
        {"<timeout>65535</timeout>", "", [](auto& p) { return p.GetTimeout() == 65535; }},
        {"<timeout>0x10</timeout>", "", [](auto& p) { return p.GetTimeout() == 16; }},
        // The RS-485 side keeps the time-out in 16 bits: larger values are refused.
        {"<timeout>65536</timeout>", "timeout_ value is out of range.", [](auto& p) { return p.GetTimeout() == 0; }},
        {"<timeout>99999</timeout>", "timeout_ value is out of range.", [](auto& p) { return p.GetTimeout() == 0; }},
        {"<timeout>100000</timeout>", "timeout_ value is out of range.",
         [](auto& p) { return p.GetTimeout() == 0; }},
        {"<timeout>-1</timeout>", "timeout_ value is out of range.", [](auto& p) { return p.GetTimeout() == 0; }},
        {"<delimiterBytes>16</delimiterBytes>", "", [](auto& p) { return p.GetDelimiterBytes() == 16; }},
        {"<delimiterBytes>17</delimiterBytes>", "delimiter_bytes_ value is out of range.",
         [](auto& p) { return p.GetDelimiterBytes() == 0; }},
        {"<delimiterBytes>-1</delimiterBytes>", "delimiter_bytes_ value is out of range.",
         [](auto& p) { return p.GetDelimiterBytes() == 0; }},
        {"<rs485Interface>2</rs485Interface><communicationAddress>31</communicationAddress>", "",
         [](auto& p) { return p.GetRs485Interface() == 2 && p.GetCommunicationAddress() == 31; }},
        {"<rs485Mode>-7</rs485Mode><ExpressionNo>12</ExpressionNo><delimiterType>3</delimiterType>", "",
         [](auto& p) { return p.GetRs485Mode() == -7 && p.GetExpressionNo() == 12 && p.GetDelimiterType() == 3; }},
        {"<expressionNo>12</expressionNo>", "", [](auto& p) { return p.GetExpressionNo() == 0; }},
        {"<timeout>abc</timeout>", "", [](auto& p) { return p.GetTimeout() == 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.child);
        // One capture per row, created before the parse that writes to it. Several rows expect the
        // same time-out message exactly once, so lines from an earlier row must not carry over.
        XmlDataLogCapture log;
        auto list = ParseDevices("<weatherSensorList><weatherSensor>" + c.child + "</weatherSensor></weatherSensorList>");
        ASSERT_NE(list, nullptr);
        const auto& sensor = *list->GetWeatherSensorList()->GetEntries().at(0);
        EXPECT_TRUE(c.check(sensor));
        // The key comes from the sensor itself because it differs between rows: most have no
        // interface or address and land on "0000", while the row with interface 2 and address 31
        // lands on "0231".
        auto info = list->GetDeviceInfo(sensor.GetDeviceInfoKey());
        ASSERT_NE(info, nullptr);
        // The index entry must hold the value left after the range check, not the raw one. For a
        // time-out of 65536 both sides have to read 0.
        EXPECT_EQ(info->GetTimeout(), sensor.GetTimeout());
        EXPECT_EQ(info->GetDelimiterBytes(), sensor.GetDelimiterBytes());
        if (c.message.empty()) {
            EXPECT_EQ(OutOfRangeLines(log), 0u);
        } else {
            EXPECT_EQ(log.Count("D", kSensorTag, c.message), 1u);
        }
    }
}

// The same bad time-out is placed where each kind keeps its line parameters: inside pcsGeneral,
// inside alternatePcsSettings, or directly in the weather sensor and pulse meter elements. The
// rule and the message text are shared; the tag is what differs.
TEST(XmlDataDeviceListTest, EachDeviceKindLogsUnderItsOwnTag) {
    struct Case {
        std::string xml;
        std::string tag;
    };
    // Above the 16-bit limit of 65535, so it is refused for each kind and the stored time-out
    // becomes 0.
    const std::string bad = "<timeout>70000</timeout>";
    const std::vector<Case> cases = {
        {Pcs(bad), kPcsTag},
        {"<weatherSensorList><weatherSensor>" + bad + "</weatherSensor></weatherSensorList>", kSensorTag},
        {"<electricityMeterList><electricityMeter><alternatePcsSettings>" + bad +
             "</alternatePcsSettings></electricityMeter></electricityMeterList>",
         kMeterTag},
        {"<pulseElectricityMeterList><pulseElectricityMeter>" + bad +
             "</pulseElectricityMeter></pulseElectricityMeterList>",
         kPulseTag},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        XmlDataLogCapture log;
        auto list = ParseDevices(c.xml);
        ASSERT_NE(list, nullptr);
        // The snippets give neither interface nor address, so both stay 0 and the device is
        // indexed under "0000" whatever its kind.
        auto info = list->GetDeviceInfo("0000");
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->GetTimeout(), 0);
        EXPECT_EQ(log.Count("D", c.tag, "timeout_ value is out of range."), 1u);
    }
}

// The index has one entry per key, and a later fill overwrites an earlier one. The fill order is
// PCS, weather sensors, electricity meters, pulse meters, whatever the order in the document;
// within one list it is document order. The snippet puts the lists in a different order on
// purpose, so filling in document order would fail here.
TEST(XmlDataDeviceListTest, IndexHoldsTheLastDeviceFilledUnderEachKey) {
    auto list = ParseDevices(
        // Pulse meters are filled last although they come first here.
        "<pulseElectricityMeterList><pulseElectricityMeter meterName=\"P\">" + Block(3, 1, "400") +
        "</pulseElectricityMeter></pulseElectricityMeterList>"
        "<pcsList>"
        "<pcs pcsName=\"A\"><pcsGeneral>" + Block(1, 1, "100", "1", "2") + "</pcsGeneral></pcs>"
        "<pcs pcsName=\"B\"><pcsGeneral>" + Block(1, 1, "200", "3", "4") + "</pcsGeneral></pcs>"
        "<pcs pcsName=\"C\"><pcsGeneral>" + Block(1, 2, "250") + "</pcsGeneral></pcs>"
        "<pcs pcsName=\"NoGeneral\"><pcsGeneral-x/></pcs>"
        "<notPcs><pcsGeneral>" + Block(9, 9, "1") + "</pcsGeneral></notPcs>"
        "</pcsList>"
        "<electricityMeterList>"
        "<electricityMeter meterName=\"M\"><alternatePcsSettings>" + Block(3, 1, "300") +
        "</alternatePcsSettings></electricityMeter>"
        "<electricityMeter meterName=\"NoAlternate\"/>"
        "<electricityMeter meterName=\"M2\"><alternatePcsSettings>" + Block(1, 5, "700") +
        "</alternatePcsSettings></electricityMeter>"
        "<pulseElectricityMeter>" + Block(8, 8, "1") + "</pulseElectricityMeter>"
        "</electricityMeterList>"
        "<weatherSensorList>"
        "<weatherSensor>" + Block(1, 2, "500") + "</weatherSensor>"
        "<weatherSensor sensorName=\"bare\"/>"
        "<weatherSensor>" + Block(1, 5, "600") + "</weatherSensor>"
        "</weatherSensorList>");
    ASSERT_NE(list, nullptr);

    // NoGeneral counts as a PCS although its child has an unknown name, but the notPcs element is
    // skipped, which makes four. In the meter list, NoAlternate counts and the stray pulse meter
    // does not, which makes three.
    ASSERT_EQ(list->GetPcsList()->GetEntries().size(), 4u);
    ASSERT_EQ(list->GetElectricityMeterList()->GetEntries().size(), 3u);

    struct Expected {
        std::string key;
        std::int32_t timeout;
        std::int16_t delimiter_type;
        std::int16_t delimiter_bytes;
    };
    // Each row names the winner for one key. For "0105" the sensor with 600 stands after the meter
    // with 700 in the document, yet 700 is expected because electricity meters are filled after
    // sensors. The delimiter values 3 and 4 under "0101" show that the whole entry is replaced,
    // not just the time-out.
    const std::vector<Expected> expected = {
        {"0101", 200, 3, 4},  // second PCS over the first
        {"0102", 500, 0, 0},  // weather sensor over PCS
        {"0301", 400, 0, 0},  // pulse meter over electricity meter
        {"0105", 700, 0, 0},  // electricity meter over weather sensor
        {"0000", 0, 0, 0},    // sensor without line parameters
    };
    // The size check catches extra keys, which the loop over the expected rows would not notice.
    EXPECT_EQ(list->GetDeviceInfoIndex().size(), expected.size());
    for (const auto& e : expected) {
        SCOPED_TRACE(e.key);
        auto info = list->GetDeviceInfo(e.key);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->GetTimeout(), e.timeout);
        EXPECT_EQ(info->GetDelimiterType(), e.delimiter_type);
        EXPECT_EQ(info->GetDelimiterBytes(), e.delimiter_bytes);
        EXPECT_EQ(info->GetReserved1(), 0);
        EXPECT_EQ(info->GetReserved2(), 0);
        EXPECT_EQ(info->GetReserved3(), 0);
    }
    // These blocks are well formed but sit in elements that do not belong to their list, so their
    // keys must not appear in the index.
    EXPECT_EQ(list->GetDeviceInfo("0909"), nullptr);
    EXPECT_EQ(list->GetDeviceInfo("0808"), nullptr);
}

// A repeated list element is not merged with the first: the second pcsList leaves one entry,
// "new". The index follows the lists that remain, so the key of the dropped PCS, "0101", is gone
// as well.
TEST(XmlDataDeviceListTest, ALaterListElementReplacesTheEarlierOne) {
    auto list = ParseDevices(
        "<pcsList><pcs pcsName=\"old\"><pcsGeneral>" + Block(1, 1, "1") + "</pcsGeneral></pcs></pcsList>"
        "<pcsList><pcs pcsName=\"new\"><pcsGeneral>" + Block(1, 2, "2") + "</pcsGeneral></pcs></pcsList>"
        "<ecoCuteDeviceList><ecoCuteDevice deviceName=\"a\"/></ecoCuteDeviceList>"
        "<ecoCuteDeviceList/>");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetPcsList()->GetEntries().size(), 1u);
    EXPECT_EQ(list->GetPcsList()->GetEntries()[0]->GetPcsName(), "new");
    EXPECT_EQ(list->GetDeviceInfo("0101"), nullptr);
    EXPECT_NE(list->GetDeviceInfo("0102"), nullptr);
    // An empty element that comes later still replaces a filled one. The result is a list without
    // entries, not a null pointer, because the element was present.
    ASSERT_NE(list->GetEcoCuteDeviceList(), nullptr);
    EXPECT_TRUE(list->GetEcoCuteDeviceList()->GetEntries().empty());
}

// Covers one fully described PCS and two sparse ones. Optional parts that are absent come back as
// null pointers, while the numeric values of the first are converted and its power ratings stay
// text.
TEST(XmlDataDeviceListTest, PcsAttributesAndGeneral) {
    auto list = ParseDevices(
        "<pcsList><pcs pcsName=\"PCS1\" manufacturer=\"Maker\" model=\"M1\" serial=\"S1\" pcsType=\"0\">"
        "<pcsGeneral>" + Block(2, 7, "1500") +
        "<ratedOutput>4.5</ratedOutput><conversionEfficiency>95</conversionEfficiency>"
        "<numberOfMpptIC>4</numberOfMpptIC><solarBatteryPower>5.25</solarBatteryPower></pcsGeneral>"
        "</pcs><pcs pcsType=\"1\"/><pcs/></pcsList>");
    ASSERT_NE(list, nullptr);
    const auto& entries = list->GetPcsList()->GetEntries();
    ASSERT_EQ(entries.size(), 3u);
    const auto& pcs = *entries[0];
    EXPECT_EQ(pcs.GetPcsName(), "PCS1");
    EXPECT_EQ(pcs.GetManufacturer(), "Maker");
    EXPECT_EQ(pcs.GetModel(), "M1");
    EXPECT_EQ(pcs.GetSerial(), "S1");
    // The flag is true for pcsType "0" and false for "1" as well as for a missing attribute. It
    // does not work like the enabled attribute of connected devices, where "1" means true.
    EXPECT_TRUE(pcs.IsPcsType());
    EXPECT_FALSE(entries[1]->IsPcsType());
    EXPECT_FALSE(entries[2]->IsPcsType());
    EXPECT_EQ(entries[1]->GetPcsGeneral(), nullptr);
    EXPECT_EQ(entries[1]->GetConnectedDeviceList(), nullptr);

    const auto* general = pcs.GetPcsGeneral();
    ASSERT_NE(general, nullptr);
    EXPECT_EQ(general->GetRs485Interface(), 2);
    EXPECT_EQ(general->GetCommunicationAddress(), 7);
    EXPECT_EQ(general->GetTimeout(), 1500);
    // Ratings are compared as strings because text with few enough decimals is kept exactly as
    // written; "4.5" does not turn into "4.500000".
    EXPECT_EQ(general->GetRatedOutput(), "4.5");
    EXPECT_EQ(general->GetConversionEfficiency(), 95);
    EXPECT_EQ(general->GetNumberOfMpptIC(), 4);
    EXPECT_EQ(general->GetSolarBatteryPower(), "5.25");
    EXPECT_NE(list->GetDeviceInfo("0207"), nullptr);
}

// Runs the rules for fields that belong to the general part and not to the serial line. They
// differ from the line rules in the fallback value and in how empty text is treated.
TEST(XmlDataDeviceListTest, PcsGeneralFieldRules) {
    struct Case {
        std::string children;
        std::string message;  // "" for none
        std::function<bool(const XmlDataPcsAttributeList::PcsGeneral&)> check;
    };
    const std::string kMppt = "number_of_mppt_ic_ value is out of range.";
    // The messages speak of significant digits, but the limit applies to decimals: 10.123 has five
    // significant digits and passes unchanged, while -0.0005 has one and is still rounded, because
    // it has four decimals.
    const std::string kRated = "The number of significant digits in rated_output is 3";
    const std::string kSolar = "The number of significant digits in solar_battery_power is 3";
    // The MPPT count accepts 1 to 255 and falls back to 1, not 0, when refused. Empty text skips
    // the check: alone it leaves the initial 0, and after a 9 it leaves the 9. A rating with more
    // than three decimals is rounded to three, with halves going away from zero, and then written
    // with six: 10.12355 becomes "10.124000" and -0.0005 becomes "-0.001000". Ratings that are
    // empty or not numeric are stored as they are.
    const std::vector<Case> cases = {
        {"<numberOfMpptIC>1</numberOfMpptIC>", "", [](auto& g) { return g.GetNumberOfMpptIC() == 1; }},
        {"<numberOfMpptIC>255</numberOfMpptIC>", "", [](auto& g) { return g.GetNumberOfMpptIC() == 255; }},
        {"<numberOfMpptIC>0</numberOfMpptIC>", kMppt, [](auto& g) { return g.GetNumberOfMpptIC() == 1; }},
        {"<numberOfMpptIC>256</numberOfMpptIC>", kMppt, [](auto& g) { return g.GetNumberOfMpptIC() == 1; }},
        {"<numberOfMpptIC>-3</numberOfMpptIC>", kMppt, [](auto& g) { return g.GetNumberOfMpptIC() == 1; }},
        {"<numberOfMpptIC></numberOfMpptIC>", "", [](auto& g) { return g.GetNumberOfMpptIC() == 0; }},
        {"<numberOfMpptIC>9</numberOfMpptIC><numberOfMpptIC></numberOfMpptIC>", "",
         [](auto& g) { return g.GetNumberOfMpptIC() == 9; }},
        {"<conversionEfficiency>90</conversionEfficiency><conversionEfficiency></conversionEfficiency>", "",
         [](auto& g) { return g.GetConversionEfficiency() == 90; }},
        {"<ratedOutput>10.5</ratedOutput>", "", [](auto& g) { return g.GetRatedOutput() == "10.5"; }},
        {"<ratedOutput>10.123</ratedOutput>", "", [](auto& g) { return g.GetRatedOutput() == "10.123"; }},
        {"<ratedOutput></ratedOutput>", "", [](auto& g) { return g.GetRatedOutput().empty(); }},
        {"<ratedOutput>abc</ratedOutput>", "", [](auto& g) { return g.GetRatedOutput() == "abc"; }},
        {"<ratedOutput>10.12345</ratedOutput>", kRated, [](auto& g) { return g.GetRatedOutput() == "10.123000"; }},
        {"<ratedOutput>10.12355</ratedOutput>", kRated, [](auto& g) { return g.GetRatedOutput() == "10.124000"; }},
        {"<ratedOutput>-0.0005</ratedOutput>", kRated, [](auto& g) { return g.GetRatedOutput() == "-0.001000"; }},
        {"<solarBatteryPower>12.3456</solarBatteryPower>", kSolar,
         [](auto& g) { return g.GetSolarBatteryPower() == "12.346000"; }},
        {"<solarBatteryPower>12.3</solarBatteryPower>", "",
         [](auto& g) { return g.GetSolarBatteryPower() == "12.3"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.children);
        XmlDataLogCapture log;
        auto list = ParseDevices(Pcs(c.children));
        ASSERT_NE(list, nullptr);
        const auto* general = OnlyPcs(*list).GetPcsGeneral();
        ASSERT_NE(general, nullptr);
        EXPECT_TRUE(c.check(*general));
        const auto lines = log.Lines();
        // Counts range and rounding lines together, so a second rule firing on the same input is
        // noticed even if the expected message is present.
        std::size_t debug_rule_lines = 0;
        for (const auto& line : lines) {
            if (line.find("out of range") != std::string::npos || line.find("significant digits") != std::string::npos) {
                ++debug_rule_lines;
            }
        }
        if (c.message.empty()) {
            EXPECT_EQ(debug_rule_lines, 0u);
        } else {
            // The total proves that just one rule fired; the next check proves that it was the
            // expected one, with the right level and tag.
            EXPECT_EQ(debug_rule_lines, 1u);
            EXPECT_EQ(log.Count("D", kPcsTag, c.message), 1u);
        }
    }
}

// Numbers the devices from 1, so the kind of the last kept device tells how many were read: with
// 30 kept it is "k30". A count of 0 still yields the enclosing element, and with it a list that is
// empty but not null.
std::string ConnectedDevices(int count) {
    std::string xml = "<connectedDeviceList>";
    for (int i = 1; i <= count; ++i) {
        xml += "<device kind=\"k" + std::to_string(i) + "\" deviceNumber=\"" + std::to_string(i) + "\"/>";
    }
    return xml + "</connectedDeviceList>";
}

TEST(XmlDataDeviceListTest, ConnectedDeviceListHoldsAtMostThirty) {
    struct Case {
        int children;
        std::size_t kept;
        bool max_line;
    };
    // The line about the maximum appears as soon as the list is full, so 30 devices already log it
    // although none is dropped. With 31, the last one is left out and the line still appears once.
    const std::vector<Case> cases = {{0, 0, false}, {29, 29, false}, {30, 30, true}, {31, 30, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.children);
        XmlDataLogCapture log;
        auto list = ParseDevices("<pcsList><pcs>" + ConnectedDevices(c.children) + "</pcs></pcsList>");
        ASSERT_NE(list, nullptr);
        const auto* devices = OnlyPcs(*list).GetConnectedDeviceList();
        ASSERT_NE(devices, nullptr);
        ASSERT_EQ(devices->size(), c.kept);
        if (c.kept > 0) {
            // Checking the last entry shows that the surplus is cut from the end: of 31 devices
            // the first 30 stay, in document order.
            EXPECT_EQ(devices->back()->GetKind(), "k" + std::to_string(c.kept));
        }
        EXPECT_EQ(log.Count("D", kPcsTag, "connected device max over"), c.max_line ? 1u : 0u);
        EXPECT_EQ(log.CountMessage("devNum:31"), 0u);
    }
}

// For connected devices a value past its limit is logged but kept as it is, unlike a time-out,
// which falls back to 0, or the MPPT count, which falls back to 1. Code that reads these fields
// can therefore meet values outside the range.
TEST(XmlDataDeviceListTest, ConnectedDeviceFieldRules) {
    // The two lengths sit on either side of the limit: 64 characters pass silently, 65 cause the
    // length message. The longer text is still stored in full, not cut.
    const std::string long_text(65, 'n');
    const std::string max_text(64, 'm');
    struct Case {
        std::string attributes;
        std::string message;  // range line, "" for none
        std::string summary;  // the ConDev line
        std::function<bool(const XmlDataPcsAttributeList::ConnectedDevice&)> check;
    };
    // Just "1" enables a device; "0", "2" and a missing attribute all leave it disabled. A missing
    // device number is 0 and causes no message, while 31 and -1 do. The summary line prints the
    // number as unsigned 32-bit, so -1 shows up as 4294967295 although the getter returns -1.
    const std::vector<Case> cases = {
        {"kind=\"PV\" enabled=\"1\" name=\"n\" serial=\"s\" deviceNumber=\"30\"", "",
         "ConDev kind:PV en:1 name:n serial:s devNum:30",
         [](auto& d) {
             return d.GetKind() == "PV" && d.IsEnabled() && d.GetName() == "n" && d.GetSerial() == "s" &&
                    d.GetDeviceNumber() == 30;
         }},
        {"enabled=\"0\"", "", "ConDev kind: en:0 name: serial: devNum:0",
         [](auto& d) { return !d.IsEnabled() && d.GetDeviceNumber() == 0; }},
        {"enabled=\"2\"", "", "ConDev kind: en:0 name: serial: devNum:0", [](auto& d) { return !d.IsEnabled(); }},
        {"", "", "ConDev kind: en:0 name: serial: devNum:0", [](auto& d) { return !d.IsEnabled(); }},
        {"deviceNumber=\"31\"", "device_number_ value is out of range.", "ConDev kind: en:0 name: serial: devNum:31",
         [](auto& d) { return d.GetDeviceNumber() == 31; }},
        {"deviceNumber=\"-1\"", "device_number_ value is out of range.",
         "ConDev kind: en:0 name: serial: devNum:4294967295", [](auto& d) { return d.GetDeviceNumber() == -1; }},
        {"name=\"" + max_text + "\"", "", "ConDev kind: en:0 name:" + max_text + " serial: devNum:0",
         [max_text](auto& d) { return d.GetName() == max_text; }},
        {"name=\"" + long_text + "\"", "name_ len is out of range.",
         "ConDev kind: en:0 name:" + long_text + " serial: devNum:0",
         [long_text](auto& d) { return d.GetName() == long_text; }},
        {"serial=\"" + long_text + "\"", "serial_ len is out of range.",
         "ConDev kind: en:0 name: serial:" + long_text + " devNum:0",
         [long_text](auto& d) { return d.GetSerial() == long_text; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        XmlDataLogCapture log;
        // The child is called "any" because entries of this list are taken whatever their element
        // name, in contrast to the device lists, which skip names that are not their own.
        auto list = ParseDevices("<pcsList><pcs><connectedDeviceList><any " + c.attributes +
                                 "/></connectedDeviceList></pcs></pcsList>");
        ASSERT_NE(list, nullptr);
        const auto* devices = OnlyPcs(*list).GetConnectedDeviceList();
        ASSERT_NE(devices, nullptr);
        ASSERT_EQ(devices->size(), 1u);
        EXPECT_TRUE(c.check(*devices->at(0)));
        // The summary is written for devices with bad values too, and it shows the value as
        // stored, which is how 31 or a text of 65 characters gets into it.
        EXPECT_EQ(log.Count("D", kPcsTag, c.summary), 1u);
        if (c.message.empty()) {
            EXPECT_EQ(OutOfRangeLines(log), 0u);
        } else {
            EXPECT_EQ(log.Count("D", kPcsTag, c.message), 1u);
        }
    }
}

// Repeated parts within a single pcs follow the same rule as repeated lists: the last one wins and
// nothing is merged. The two devices x and y vanish, and the index has the PCS under "0103" alone,
// since the key comes from the general part that remains.
TEST(XmlDataDeviceListTest, ALaterConnectedDeviceListOrPcsGeneralReplacesTheEarlier) {
    auto list = ParseDevices(
        "<pcsList><pcs>"
        "<pcsGeneral>" + Block(1, 1, "1") + "</pcsGeneral>"
        "<connectedDeviceList><a kind=\"x\"/><b kind=\"y\"/></connectedDeviceList>"
        "<pcsGeneral>" + Block(1, 3, "3") + "</pcsGeneral>"
        "<connectedDeviceList><c kind=\"z\"/></connectedDeviceList>"
        "</pcs></pcsList>");
    ASSERT_NE(list, nullptr);
    const auto& pcs = OnlyPcs(*list);
    ASSERT_EQ(pcs.GetConnectedDeviceList()->size(), 1u);
    EXPECT_EQ(pcs.GetConnectedDeviceList()->at(0)->GetKind(), "z");
    EXPECT_EQ(pcs.GetPcsGeneral()->GetCommunicationAddress(), 3);
    EXPECT_EQ(list->GetDeviceInfo("0101"), nullptr);
    EXPECT_NE(list->GetDeviceInfo("0103"), nullptr);
}

// Sensor values come from two places, attributes and child elements. An empty type gives 0 and a
// coefficient that is not a number gives 0.0, and neither keeps the line parameters after it from
// being read.
TEST(XmlDataDeviceListTest, WeatherSensorFields) {
    struct Case {
        std::string xml;
        std::function<bool(const XmlDataWeatherSensorAttributeList&)> check;
    };
    const std::vector<Case> cases = {
        {"<weatherSensor sensorName=\"W\" type=\"2\" serial=\"S\"><moduleField>3</moduleField>"
         "<sensitivityCoefficient>7.25</sensitivityCoefficient></weatherSensor>",
         [](auto& s) {
             // Comparing with == is exact here, since 7.25 has an exact binary form. A value such
             // as 7.1 in a new row would depend on how the text is converted.
             return s.GetSensorName() == "W" && s.GetType() == 2 && s.GetSerial() == "S" && s.GetModuleField() == 3 &&
                    s.GetSensitivityCoefficient() == 7.25;
         }},
        {"<weatherSensor type=\"\"><sensitivityCoefficient>abc</sensitivityCoefficient>" + Block(1, 4, "9") +
             "</weatherSensor>",
         [](auto& s) {
             return s.GetType() == 0 && s.GetSensitivityCoefficient() == 0.0 && s.GetCommunicationAddress() == 4 &&
                    s.GetTimeout() == 9;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        // The extra element after the sensor has a foreign name and must not become an entry, so
        // the size stays at 1.
        auto list = ParseDevices("<weatherSensorList>" + c.xml + "<other/></weatherSensorList>");
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->GetWeatherSensorList()->GetEntries().size(), 1u);
        EXPECT_TRUE(c.check(*list->GetWeatherSensorList()->GetEntries()[0]));
    }
}

// The electricity meter takes its line parameters from alternatePcsSettings, the pulse meter from
// its own children. Both still end up in the index, under "0203" and "0204".
TEST(XmlDataDeviceListTest, ElectricityAndPulseMeterFields) {
    XmlDataLogCapture log;
    auto list = ParseDevices(
        "<electricityMeterList>"
        "<electricityMeter meterName=\"EM\" use=\"2\" model=\"MD\" serial=\"SR\"><alternatePcsSettings>" +
        Block(2, 3, "100") +
        "<ratedOutput>5.0005</ratedOutput><solarBatteryPower>6.1</solarBatteryPower>"
        "<selectedModuleField>4</selectedModuleField></alternatePcsSettings></electricityMeter>"
        "<electricityMeter use=\"\"/>"
        "</electricityMeterList>"
        "<pulseElectricityMeterList><pulseElectricityMeter meterName=\"PM\" model=\"PMD\" serial=\"PS\">" +
        Block(2, 4, "200") +
        "<meterReadingDate>15</meterReadingDate><purchaseMeterControl enabled=\"1\"><ctType>1</ctType>"
        "</purchaseMeterControl></pulseElectricityMeter></pulseElectricityMeterList>");
    ASSERT_NE(list, nullptr);
    const auto& meters = list->GetElectricityMeterList()->GetEntries();
    ASSERT_EQ(meters.size(), 2u);
    EXPECT_EQ(meters[0]->GetMeterName(), "EM");
    EXPECT_EQ(meters[0]->GetUse(), 2);
    EXPECT_EQ(meters[0]->GetModel(), "MD");
    EXPECT_EQ(meters[0]->GetSerial(), "SR");
    const auto* alternate = meters[0]->GetAlternatePcsSettings();
    ASSERT_NE(alternate, nullptr);
    // The rounding rule of the PCS ratings applies here as well: 5.0005 has four decimals and
    // becomes "5.001000", while 6.1 keeps its text. The message is expected under the meter tag,
    // not the PCS tag.
    EXPECT_EQ(alternate->GetRatedOutput(), "5.001000");
    EXPECT_EQ(alternate->GetSolarBatteryPower(), "6.1");
    EXPECT_EQ(alternate->GetSelectedModuleField(), 4);
    // An empty use attribute reads as 0, and a meter without alternatePcsSettings is still an
    // entry, with a null pointer for that part.
    EXPECT_EQ(meters[1]->GetUse(), 0);
    EXPECT_EQ(meters[1]->GetAlternatePcsSettings(), nullptr);

    const auto& pulse = *list->GetPulseElectricityMeterList()->GetEntries().at(0);
    EXPECT_EQ(pulse.GetMeterName(), "PM");
    EXPECT_EQ(pulse.GetModel(), "PMD");
    EXPECT_EQ(pulse.GetSerial(), "PS");
    // The reading date stays text and is not converted to a number.
    EXPECT_EQ(pulse.GetMeterReadingDate(), "15");

    ASSERT_NE(list->GetDeviceInfo("0203"), nullptr);
    EXPECT_EQ(list->GetDeviceInfo("0203")->GetTimeout(), 100);
    ASSERT_NE(list->GetDeviceInfo("0204"), nullptr);
    EXPECT_EQ(list->GetDeviceInfo("0204")->GetTimeout(), 200);
    EXPECT_EQ(log.Count("D", kMeterTag, "The number of significant digits in rated_output is 3"), 1u);
}

// Covers the four ECHONET lists together. Each takes the device element that matches its own name,
// so the smart meter inside the EcoCute list and the EcoCute device inside the household list are
// both skipped.
TEST(XmlDataDeviceListTest, EchonetListsTakeOnlyTheirOwnDevicesAndAreNeverIndexed) {
    auto list = ParseDevices(
        "<ecoCuteDeviceList>"
        "<ecoCuteDevice deviceName=\"E\" model=\"EM\"><replace>1</replace><enable_summary>1</enable_summary>"
        "<communicationAddress>5</communicationAddress><communicationAddress></communicationAddress>"
        "<serialNumber>ES</serialNumber><serialNumber></serialNumber>"
        "<rs485Interface>1</rs485Interface></ecoCuteDevice>"
        "<smartMeterDevice deviceName=\"wrong\"/>"
        "</ecoCuteDeviceList>"
        "<storageBatteryDeviceList><storageBatteryDevice><serialNumber>B1</serialNumber></storageBatteryDevice>"
        "<storageBatteryDevice><serialNumber>B2</serialNumber></storageBatteryDevice></storageBatteryDeviceList>"
        "<smartMeterDeviceList><smartMeterDevice deviceName=\"SM\"/></smartMeterDeviceList>"
        "<houseHoldSolarPowerGenerationDeviceList>"
        "<houseHoldSolarPowerGenerationDevice deviceName=\"H\"><serialNumber>HS</serialNumber>"
        "<virtualPcsInterface>4</virtualPcsInterface>"
        "<virtualPcsCommunicationAddress>3</virtualPcsCommunicationAddress>"
        "<virtualPcsCommunicationAddress></virtualPcsCommunicationAddress>"
        "</houseHoldSolarPowerGenerationDevice>"
        "<ecoCuteDevice/>"
        "</houseHoldSolarPowerGenerationDeviceList>");
    ASSERT_NE(list, nullptr);

    const auto& eco = list->GetEcoCuteDeviceList()->GetEntries();
    ASSERT_EQ(eco.size(), 1u);
    EXPECT_EQ(eco[0]->GetDeviceName(), "E");
    EXPECT_EQ(eco[0]->GetModel(), "EM");
    EXPECT_EQ(eco[0]->GetReplace(), 1);
    EXPECT_EQ(eco[0]->GetEnableSummary(), 1);
    // A repeated element with empty text does not clear the value read before it: the address
    // stays 5 and the serial number stays "ES". The virtual PCS address further down follows the
    // same rule.
    EXPECT_EQ(eco[0]->GetCommunicationAddress(), 5);
    EXPECT_EQ(eco[0]->GetSerialNumber(), "ES");

    const auto& batteries = list->GetStorageBatteryDeviceList()->GetEntries();
    ASSERT_EQ(batteries.size(), 2u);
    EXPECT_EQ(batteries[1]->GetSerialNumber(), "B2");
    ASSERT_EQ(list->GetSmartMeterDeviceList()->GetEntries().size(), 1u);
    EXPECT_EQ(list->GetSmartMeterDeviceList()->GetEntries()[0]->GetDeviceName(), "SM");

    const auto& household = list->GetHouseHoldSolarPowerGenerationDeviceList()->GetEntries();
    ASSERT_EQ(household.size(), 1u);
    EXPECT_EQ(household[0]->GetDeviceName(), "H");
    EXPECT_EQ(household[0]->GetSerialNumber(), "HS");
    EXPECT_EQ(household[0]->GetVirtualPcsInterface(), 4);
    EXPECT_EQ(household[0]->GetVirtualPcsCommunicationAddress(), 3);

    // The EcoCute device has interface 1 and address 5, which would make the key "0105" for a
    // wired device. The index stays empty, so having such numbers is not enough to be indexed.
    EXPECT_TRUE(list->GetDeviceInfoIndex().empty());
}

// The name passed in has to satisfy two conditions: it must be one of the known list names and it
// must equal the name of the node. The last case matches the node but is not a known name, so it
// gives null too.
TEST(XmlDataDeviceListTest, EchonetListParseNeedsAKnownMatchingListName) {
    auto tree = XmlNode::ParseString("<ecoCuteDeviceList><ecoCuteDevice/></ecoCuteDeviceList>");
    EXPECT_NE(XmlDataEchonetDeviceList::Parse(tree.get(), "ecoCuteDeviceList"), nullptr);
    EXPECT_EQ(XmlDataEchonetDeviceList::Parse(tree.get(), "smartMeterDeviceList"), nullptr);
    EXPECT_EQ(XmlDataEchonetDeviceList::Parse(nullptr, "ecoCuteDeviceList"), nullptr);
    auto odd = XmlNode::ParseString("<otherList><other/></otherList>");
    EXPECT_EQ(XmlDataEchonetDeviceList::Parse(odd.get(), "otherList"), nullptr);
}

// The state is not a constructor argument and starts at 0. Copies are independent: setting 3 on
// the copy leaves the original at 0, so a state change has to be made on the object that will be
// read later.
TEST(XmlDataDeviceListTest, DeviceInfoOfAnAddressCarriesAStateOfItsOwn) {
    XmlDeviceInfo info("PCS-1", 1, 5, "PCS");
    EXPECT_EQ(info.GetDeviceName(), "PCS-1");
    EXPECT_EQ(info.GetChannelNo(), 1);
    EXPECT_EQ(info.GetAddressNo(), 5);
    EXPECT_EQ(info.GetDeviceType(), "PCS");
    EXPECT_EQ(info.GetState(), 0);
    XmlDeviceInfo copy = info;
    copy.SetState(3);
    EXPECT_EQ(copy.GetState(), 3);
    EXPECT_EQ(info.GetState(), 0);
}

}  // namespace
}  // namespace orvf
