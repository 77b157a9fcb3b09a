/*
 * Checks how an alert element becomes a list of alert levels, each with texts, numbers and mail
 * addresses, and how a level is looked up afterwards. Most tests parse a literal through
 * ParseAlert and read the result through getters; one also captures the log to count warnings. The
 * cases fix what happens to missing, empty, repeated and unknown elements.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/XmlNode.h"
#include "settings/XmlDataAlert.h"
#include "settings/XmlDataLogCapture.h"

namespace orvf {
namespace {

// Has to equal the tag that the alert parser logs with, or the warning count below finds nothing.
const std::string kTag = "XmlDatAl";

// The tree is freed on return, so the alert must keep its own data. A malformed literal is
// recorded as a failure but does not stop here, because a fatal assertion cannot be used in a
// function that returns a value; the null then goes on to Parse, which answers null.
std::unique_ptr<XmlDataAlert> ParseAlert(const std::string& xml) {
    auto tree = XmlNode::ParseString(xml);
    EXPECT_NE(tree, nullptr) << xml;
    return XmlDataAlert::Parse(tree.get());
}

// The list holds pointers, so the texts are copied out to compare them by value. Order, duplicates
// and empty texts are kept.
std::vector<std::string> Texts(const XmlDataAlert::AlertLevel::AddressList& list) {
    std::vector<std::string> texts;
    for (const auto& text : list) texts.push_back(*text);
    return texts;
}

// The root name decides: "alerts" is refused even though it holds a well-formed entry. An empty
// alert element is still valid and gives an object with no levels, not null.
TEST(XmlDataAlertTest, OnlyTheAlertElementIsParsed) {
    EXPECT_EQ(XmlDataAlert::Parse(nullptr), nullptr);
    auto other = XmlNode::ParseString("<alerts><alertLevelList level=\"3\"/></alerts>");
    EXPECT_EQ(XmlDataAlert::Parse(other.get()), nullptr);

    auto empty = ParseAlert("<alert/>");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->GetAlertLevelList().empty());
}

// The level is text, not a number, so "R8" comes back unchanged. The unknown child must neither
// fail the entry nor change another field.
TEST(XmlDataAlertTest, ReadsEveryFieldOfAnEntry) {
    auto alert = ParseAlert(
        "<alert>"
        "<alertLevelList level=\"R8\">"
        "<disableOutsideErrorValidTime>2</disableOutsideErrorValidTime>"
        "<isEnableNotifyAlert>1</isEnableNotifyAlert>"
        "<title>T</title><head>H</head><body>B</body><footer>F</footer>"
        "<senderMailAddressList><mail>a@x</mail><address>b@x</address><m></m></senderMailAddressList>"
        "<senderMailBccAddressList><bcc>c@x</bcc></senderMailBccAddressList>"
        "<unknown>9</unknown>"
        "</alertLevelList>"
        "</alert>");
    ASSERT_NE(alert, nullptr);
    ASSERT_EQ(alert->GetAlertLevelList().size(), 1u);
    const auto& entry = *alert->GetAlertLevelList()[0];
    EXPECT_EQ(entry.GetLevel(), "R8");
    EXPECT_EQ(entry.GetDisableOutsideErrorValidTime(), 2);
    EXPECT_EQ(entry.GetIsEnableNotifyAlert(), 1);
    EXPECT_EQ(entry.GetTitle(), "T");
    EXPECT_EQ(entry.GetHead(), "H");
    EXPECT_EQ(entry.GetBody(), "B");
    EXPECT_EQ(entry.GetFooter(), "F");
    // Any element name counts; an empty one gives an empty address.
    EXPECT_EQ(Texts(entry.GetSenderMailAddressList()), (std::vector<std::string>{"a@x", "b@x", ""}));
    EXPECT_EQ(Texts(entry.GetSenderMailBccAddressList()), (std::vector<std::string>{"c@x"}));
}

// Single values are overwritten by a later element of the same name, so 1 followed by 0x3 ends as
// 3. Address lists behave differently: a second list element adds to the first.
TEST(XmlDataAlertTest, NumbersDefaultToZeroAndRepeatsOverwriteOrAppend) {
    auto alert = ParseAlert(
        "<alert>"
        "<alertLevelList level=\"1\"><title>only</title></alertLevelList>"
        "<alertLevelList level=\"2\">"
        "<disableOutsideErrorValidTime>1</disableOutsideErrorValidTime>"
        "<disableOutsideErrorValidTime>0x3</disableOutsideErrorValidTime>"
        "<isEnableNotifyAlert>7</isEnableNotifyAlert><isEnableNotifyAlert></isEnableNotifyAlert>"
        "<title>first</title><title>second</title>"
        "<senderMailAddressList><a>1</a></senderMailAddressList>"
        "<senderMailAddressList><a>2</a></senderMailAddressList>"
        "</alertLevelList>"
        "</alert>");
    ASSERT_NE(alert, nullptr);
    ASSERT_EQ(alert->GetAlertLevelList().size(), 2u);
    // This entry has just a title, so its numbers show the defaults and its address list has to be
    // empty.
    const auto& first = *alert->GetAlertLevelList()[0];
    EXPECT_EQ(first.GetDisableOutsideErrorValidTime(), 0);
    EXPECT_EQ(first.GetIsEnableNotifyAlert(), 0);
    EXPECT_TRUE(first.GetSenderMailAddressList().empty());

    const auto& second = *alert->GetAlertLevelList()[1];
    EXPECT_EQ(second.GetDisableOutsideErrorValidTime(), 3);
    // The empty text converts to 0 and overwrites.
    EXPECT_EQ(second.GetIsEnableNotifyAlert(), 0);
    EXPECT_EQ(second.GetTitle(), "second");
    EXPECT_EQ(Texts(second.GetSenderMailAddressList()), (std::vector<std::string>{"1", "2"}));
}

// A missing level and an empty one are treated alike: the entry is dropped and one warning is
// logged, two in total here. The foreign otherList element is passed over and adds no warning,
// although it carries a level.
TEST(XmlDataAlertTest, EntriesWithoutLevelAreSkippedWithAWarning) {
    // The capture has to exist before parsing, since the warnings are written during it.
    XmlDataLogCapture log;
    ASSERT_TRUE(log.IsOpen());
    auto alert = ParseAlert(
        "<alert>"
        "<alertLevelList><title>no level</title></alertLevelList>"
        "<alertLevelList level=\"\"><title>empty level</title></alertLevelList>"
        "<otherList level=\"9\"/>"
        "<alertLevelList level=\"9\"><title>kept</title></alertLevelList>"
        "</alert>");
    ASSERT_NE(alert, nullptr);
    ASSERT_EQ(alert->GetAlertLevelList().size(), 1u);
    EXPECT_EQ(alert->GetAlertLevelList()[0]->GetTitle(), "kept");
    EXPECT_EQ(log.Count("W", kTag, "error_level is empty"), 2u);
}

// Duplicate levels are not merged, so the list keeps all three entries, and the lookup returns the
// earliest match in document order. The whole text must match: "3" does not find "R3", and an
// absent level gives null.
TEST(XmlDataAlertTest, EntriesOfTheSameLevelAllStayAndTheFirstIsFound) {
    auto alert = ParseAlert(
        "<alert>"
        "<alertLevelList level=\"3\"><title>first</title></alertLevelList>"
        "<alertLevelList level=\"R3\"><title>other</title></alertLevelList>"
        "<alertLevelList level=\"3\"><title>second</title></alertLevelList>"
        "</alert>");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->GetAlertLevelList().size(), 3u);
    auto found = alert->FindAlertLevel("3");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetTitle(), "first");
    EXPECT_EQ(alert->FindAlertLevel("8"), nullptr);
}

}  // namespace
}  // namespace orvf
