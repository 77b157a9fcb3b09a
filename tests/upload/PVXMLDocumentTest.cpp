/*
 * Builds message elements and documents, writes them as text and compares the result with
 * hand-written XML. Most checks go through SameTree, so attribute order and the choice of escape
 * sequence do not matter, while child order does. Elements are first tried alone as the root of a
 * PVXMLDocument, then inside the request and response documents of PVXMLDocumentFactory. The
 * request tests that need plant ids first write a settings file and load it into the
 * SystemSettingXmlManager singleton, where the factory finds them.
 */
#include "upload/PVXMLDocument.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <Poco/Exception.h>

#include "foundation/FileUtil.h"
#include "foundation/TimeStamp.h"
#include "foundation/XmlNode.h"
#include "settings/SystemSettingXmlManager.h"
#include "support/TestRoot.h"
#include "upload/CommandDetailElement.h"
#include "upload/CommandElement.h"
#include "upload/CommandRequestElement.h"
#include "upload/CommandResponseElement.h"
#include "upload/CommandStatusElement.h"
#include "message/ConnectionRecordElement.h"
#include "upload/DeviceRecordElement.h"
#include "message/ErrorRecordElement.h"
#include "upload/ListDataElement.h"
#include "upload/ListOcScheduleDataElement.h"
#include "upload/MessageTreeMatcher.h"
#include "upload/OCHistoryDataElement.h"
#include "upload/ORHistoryDataElement.h"
#include "upload/PVXMLDocumentFactory.h"
#include "upload/RecordDataElement.h"
#include "upload/RequestDataElement.h"
#include "upload/RequestXmlNodeDataElement.h"
#include "upload/ResponseDataElement.h"
#include "upload/ResponseDataXmlElement.h"
#include "upload/ScheduleDataElement.h"
#include "upload/SendReplyCommand.h"
#include "upload/SendRequestCommand.h"
#include "upload/SimpleElement.h"
#include "message/SummaryRecordElement.h"
#include "upload/SunSummaryDataElement.h"
#include "upload/XmlNodeDataElement.h"

namespace orvf {
namespace {

using message_test::SameTree;

// 2023-11-14 22:13:20 UTC.
constexpr std::int64_t kEpoch = 1700000000;
// The same moment in the form the messages use, in UTC. In Asia/Tokyo, nine hours ahead, it would
// read 20231115071320, so a local-time conversion shows up at once.
const char* const kEpochText = "20231114221320";

// Gives a new object on each call, because the record elements take their time by pointer.
std::unique_ptr<TimeStamp> Stamp(std::int64_t seconds = kEpoch) {
    return std::unique_ptr<TimeStamp>(new TimeStamp(seconds));
}

// A text that does not parse is only recorded as a failure; the null pointer still goes back to
// the caller.
std::unique_ptr<XmlNode> Tree(const std::string& xml) {
    std::unique_ptr<XmlNode> tree = XmlNode::ParseString(xml);
    EXPECT_TRUE(tree) << xml;
    return tree;
}

// The document takes the element over, and both are gone once the text is returned.
std::string Write(std::unique_ptr<PVXMLElement> root) { return PVXMLDocument(std::move(root)).ToString(); }

// Sets TZ for the scope and puts the previous value back.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        const char* previous = std::getenv("TZ");
        // An unset TZ and an empty one are different states, so whether it was set is kept apart
        // from its value.
        had_previous_ = previous != nullptr;
        // Copied into a string because the pointer from getenv may no longer be valid after the
        // setenv below.
        if (had_previous_) previous_ = previous;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Runs tzset once more after the variable is back, as the C library otherwise keeps using the
    // zone it read before.
    ~ScopedTimeZone() {
        if (had_previous_) {
            ::setenv("TZ", previous_.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    bool had_previous_ = false;
    std::string previous_;
};

// Holds a function instead of a finished element: the case list is copied from an initializer
// list, and a unique_ptr cannot be copied.
struct ElementCase {
    std::string name;
    std::function<std::unique_ptr<PVXMLElement>()> make;
    std::string expected;
};

// One table row per element shape. A new element needs a row here with its tag, its attributes and
// its empty form, if it has one.
TEST(PVXMLElementTest, EachElementWritesItsTagAttributesTextAndChildren) {
    const ScopedTimeZone zone("Asia/Tokyo");  // times must still come out in UTC
    const std::vector<ElementCase> cases = {
        {"commandRequest keeps empty ids",
         [] { return std::unique_ptr<PVXMLElement>(new CommandRequestElement("7", "", "")); },
         R"(<commandRequest id="7" loggerId="" plantId=""/>)"},
        {"command", [] { return std::unique_ptr<PVXMLElement>(new CommandElement("ReceiveLog")); },
         "<command>ReceiveLog</command>"},
        {"status true", [] { return std::unique_ptr<PVXMLElement>(new CommandStatusElement(true)); },
         "<status>SUCCESS</status>"},
        {"status false", [] { return std::unique_ptr<PVXMLElement>(new CommandStatusElement(false)); },
         "<status>FAILURE</status>"},
        {"commandResponse", [] { return std::unique_ptr<PVXMLElement>(new CommandResponseElement("12")); },
         R"(<commandResponse id="12"/>)"},
        {"detail with code and message",
         [] { return std::unique_ptr<PVXMLElement>(new CommandDetailElement("E01", "bad request")); },
         "<detail><code>E01</code><message>bad request</message></detail>"},
        {"detail with message only",
         [] { return std::unique_ptr<PVXMLElement>(new CommandDetailElement("", "only this")); },
         "<detail><message>only this</message></detail>"},
        {"detail with code only", [] { return std::unique_ptr<PVXMLElement>(new CommandDetailElement("C9", "")); },
         "<detail><code>C9</code></detail>"},
        {"detail empty", [] { return std::unique_ptr<PVXMLElement>(new CommandDetailElement("", "")); }, "<detail/>"},
        {"simple element: map, a name set twice keeps the second value",
         [] {
             // Setting a again replaces 1 with 3 and leaves b alone, so no attribute is written
             // twice.
             std::unique_ptr<SimpleElement> element(new SimpleElement("date", "x"));
             element->SetAttribute("a", "1");
             element->SetAttribute("b", "2");
             element->SetAttribute("a", "3");
             return std::unique_ptr<PVXMLElement>(std::move(element));
         },
         R"(<date a="3" b="2">x</date>)"},
        {"markup characters are escaped and come back",
         [] {
             // Both the output and the expected text are parsed before the comparison. The row
             // therefore proves that the characters survive writing and reading, not which entity
             // is used for them.
             std::unique_ptr<SimpleElement> element(new SimpleElement("m", "a<b>&c\"d'"));
             element->SetAttribute("q", "<\"&'>");
             return std::unique_ptr<PVXMLElement>(std::move(element));
         },
         R"(<m q="&lt;&quot;&amp;&apos;&gt;">a&lt;b&gt;&amp;c"d'</m>)"},
        {"record with map",
         [] {
             std::unique_ptr<RecordDataElement> element(new RecordDataElement("1.0.2", 3));
             element->SetAttribute("name", "tz-orvlogger");
             return std::unique_ptr<PVXMLElement>(std::move(element));
         },
         R"(<p x="3" name="tz-orvlogger">1.0.2</p>)"},
        {"record with negative index", [] { return std::unique_ptr<PVXMLElement>(new RecordDataElement("v", -2)); },
         R"(<p x="-2">v</p>)"},
        {"list entry", [] { return std::unique_ptr<PVXMLElement>(new ListDataElement(4)); }, R"(<l x="4"/>)"},
        {"list entry with two records: x=1 holds the second text",
         [] {
             // The texts go in crosswise: the first argument lands in x="2" and the second in
             // x="1", while the p elements are written in the order 1, 2. The last argument is the
             // x of the l itself.
             std::unique_ptr<ListDataElement> element(new ListDataElement("first", "second", 2));
             element->SetAttribute("k", "v");
             return std::unique_ptr<PVXMLElement>(std::move(element));
         },
         R"(<l x="2" k="v"><p x="1">second</p><p x="2">first</p></l>)"},
        {"schedule list with entries",
         [] {
             std::unique_ptr<ListOcScheduleDataElement> list(new ListOcScheduleDataElement());
             // The date of the list is an attribute of li and independent of the dates its entries
             // carry.
             list->SetAttribute("date", "20240101000000");
             list->AddChild(std::make_shared<ScheduleDataElement>("100", "20240101003000"));
             auto second = std::make_shared<ScheduleDataElement>("40", "20240101010000");
             second->SetAttribute("extra", "e");
             list->AddChild(second);
             // A null child is skipped: the expected li holds just the two p elements added before
             // it.
             list->AddChild(nullptr);
             return std::unique_ptr<PVXMLElement>(std::move(list));
         },
         R"(<li date="20240101000000"><p date="20240101003000">100</p>)"
         R"(<p date="20240101010000" extra="e">40</p></li>)"},
        {"output-control history row",
         [] { return std::unique_ptr<PVXMLElement>(new OCHistoryDataElement("55", "20240102030405")); },
         R"(<p date="20240102030405">55</p>)"},
        {"relay history row still open writes recover_date empty",
         [] { return std::unique_ptr<PVXMLElement>(new ORHistoryDataElement("2", "20240102030405", "")); },
         R"(<p date="20240102030405" recover_date="">2</p>)"},
        {"relay history row recovered",
         [] {
             // recover_date comes from the constructor, and attributes set later stand beside date
             // and recover_date without replacing them.
             std::unique_ptr<ORHistoryDataElement> element(
                 new ORHistoryDataElement("3", "20240102030405", "20240102040000"));
             element->SetAttribute("m", "n");
             return std::unique_ptr<PVXMLElement>(std::move(element));
         },
         R"(<p date="20240102030405" recover_date="20240102040000" m="n">3</p>)"},
        {"contact change without power outage",
         [] { return std::unique_ptr<PVXMLElement>(new ConnectionRecordElement(1, 5, Stamp(), false)); },
         std::string(R"(<c index="5" t=")") + kEpochText + R"(" down="false">1</c>)"},
        {"power outage record",
         [] { return std::unique_ptr<PVXMLElement>(new ConnectionRecordElement(0, 9, Stamp(), true)); },
         std::string(R"(<c index="9" t=")") + kEpochText + R"(" down="true" tzPowerOutage="1">0</c>)"},
        {"summary row with negative value",
         [] {
             // Written as a subtraction because 2147483648 does not fit a 32-bit int, so the
             // lowest value cannot be given as one negated literal. The arguments are value, sc,
             // fs, x, commonid and time, an order that differs from that of the written
             // attributes.
             return std::unique_ptr<PVXMLElement>(
                 new SummaryRecordElement(-2147483647 - 1, "02", -3, 17, "110100", Stamp().release()));
         },
         std::string(R"(<p sc="02" fs="-3" commonid="110100" t=")") + kEpochText + R"(" x="17">-2147483648</p>)"},
        {"error row",
         [] {
             // The last argument becomes x, and 0 is written like other numbers and not left out.
             // The texts for devicename and devicenumber come before it.
             return std::unique_ptr<PVXMLElement>(
                 new ErrorRecordElement("0102", "7", "TimeOut", Stamp().release(), "PCS-1", "3", 0));
         },
         std::string(R"(<e physicalid="0102" level="7" t=")") + kEpochText +
             R"(" x="0" devicename="PCS-1" devicenumber="3">TimeOut</e>)"},
        {"device record with records",
         [] {
             // The three ids map to lid, psid and sn in this order; swapping two of them would
             // compile, as they are all strings.
             std::unique_ptr<DeviceRecordElement> device(new DeviceRecordElement("L1", "P1", "S1", Stamp()));
             device->AddChild(std::make_shared<RecordDataElement>("a", 1));
             return std::unique_ptr<PVXMLElement>(std::move(device));
         },
         std::string(R"(<d lid="L1" psid="P1" sn="S1" t=")") + kEpochText + R"("><p x="1">a</p></d>)"},
        {"sun_summary_data", [] { return std::unique_ptr<PVXMLElement>(new SunSummaryDataElement()); },
         R"(<sun_summary_data v="1"/>)"},
        {"requestData with records",
         [] {
             std::unique_ptr<RequestDataElement> data(new RequestDataElement());
             data->AddChild(std::make_shared<RecordDataElement>("a", 1));
             data->AddChild(std::make_shared<RecordDataElement>("b", 2));
             return std::unique_ptr<PVXMLElement>(std::move(data));
         },
         R"(<requestData><p x="1">a</p><p x="2">b</p></requestData>)"},
        {"responseData holding a tree ignores added children",
         [] {
             // The root of the given tree becomes a child of responseData. XmlNodeDataElement,
             // further down, writes the root of its tree as the element itself.
             std::unique_ptr<ResponseDataXmlElement> data(
                 new ResponseDataXmlElement(Tree(R"(<logger loggerId="L"><general><a>1</a></general></logger>)")));
             // Once a tree is held, it alone decides the content; a record added here does not
             // reach the output.
             data->AddChild(std::make_shared<RecordDataElement>("dropped", 1));
             return std::unique_ptr<PVXMLElement>(std::move(data));
         },
         R"(<responseData><logger loggerId="L"><general><a>1</a></general></logger></responseData>)"},
        {"requestData holding a tree",
         [] { return std::unique_ptr<PVXMLElement>(new RequestXmlNodeDataElement(Tree(R"(<x k="v">t</x>)"))); },
         R"(<requestData><x k="v">t</x></requestData>)"},
        {"tree written as the element itself",
         [] {
             // The tree has to bring its own responseData root, with attributes, as no wrapper is
             // put around it.
             std::unique_ptr<XmlNodeDataElement> data(
                 new XmlNodeDataElement(Tree(R"(<responseData a="1"><item v="2">i</item><item/></responseData>)")));
             data->AddChild(std::make_shared<RecordDataElement>("dropped", 1));
             return std::unique_ptr<PVXMLElement>(std::move(data));
         },
         R"(<responseData a="1"><item v="2">i</item><item/></responseData>)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The element is made and written inside the loop, so the time zone set at the top of the
        // test is in force for both steps.
        const std::string text = Write(c.make());
        EXPECT_TRUE(SameTree(text, c.expected));
        // Searching backwards from position 0 can only match at the very start, so this asks
        // whether the text begins with the XML declaration. SameTree does not look at the
        // declaration.
        EXPECT_EQ(0u, text.rfind("<?xml", 0)) << text;
    }
}

// SameTree cannot tell an empty text node from none, because both trim to an empty string. The raw
// output is searched instead.
TEST(PVXMLElementTest, EmptyTextWritesNoTextNode) {
    // The empty element form shows that not even an empty text node was made.
    EXPECT_NE(std::string::npos,
              Write(std::unique_ptr<PVXMLElement>(new SimpleElement("detail", ""))).find("<detail/>"));
    // Both texts are empty, so neither a code nor a message child may appear; either one would
    // rule out the short form.
    EXPECT_NE(std::string::npos,
              Write(std::unique_ptr<PVXMLElement>(new CommandDetailElement("", ""))).find("<detail/>"));
}

// Ownership of the tree moves into the element, which leaves the caller's pointer null. The tag
// name then depends on the class: XmlNodeDataElement answers with the root of its tree, here a,
// while RequestXmlNodeDataElement answers requestData although its tree starts with c.
TEST(PVXMLElementTest, TreeElementsTakeTheTreeOver) {
    std::unique_ptr<XmlNode> tree = Tree("<a><b/></a>");
    const XmlNodeDataElement element(std::move(tree));
    EXPECT_FALSE(tree);
    EXPECT_TRUE(element.HasTree());
    EXPECT_EQ("a", element.TagName());

    std::unique_ptr<XmlNode> other = Tree("<c/>");
    const RequestXmlNodeDataElement request(std::move(other));
    EXPECT_FALSE(other);
    EXPECT_EQ("requestData", request.TagName());
}

// Building such an element and putting it into a document works; the refusal comes only when the
// text is asked for. Callers of ToString therefore have to expect the exception.
TEST(PVXMLElementTest, TreeElementsWithoutTreeRefuseToBeWritten) {
    // A document that lost its data must not go out as if complete.
    const std::vector<std::function<std::shared_ptr<PVXMLElement>()>> makers = {
        [] { return std::make_shared<ResponseDataXmlElement>(nullptr); },
        [] { return std::make_shared<RequestXmlNodeDataElement>(nullptr); },
        [] { return std::make_shared<XmlNodeDataElement>(nullptr); },
    };
    for (std::size_t i = 0; i < makers.size(); ++i) {
        // The trace shows the position in makers: 0 is ResponseDataXmlElement, 1
        // RequestXmlNodeDataElement and 2 XmlNodeDataElement.
        SCOPED_TRACE(i);
        const std::shared_ptr<PVXMLElement> data = makers[i]();
        // Taking the ids as arguments keeps this test free of the plant settings.
        std::unique_ptr<PVXMLDocument> document =
            PVXMLDocumentFactory::CreateCommandRequestDocumentWithIds("1", "L", "P", "ReceiveConfig", data);
        // Checked before the move below, since the pointer is null afterwards.
        EXPECT_THROW(document->ToString(), Poco::IllegalStateException);
        const SendRequestCommand command(std::move(document));
        // SendRequestCommand lets the exception through; it does not turn it into an empty text,
        // which is what SendReplyCommand gives when it has no document.
        EXPECT_THROW(command.ToString(), Poco::IllegalStateException);
    }
}

// Unlike a missing tree, a missing time is refused by the constructor itself, so no half-made
// record can end up in a document. A document without a root element is refused in the same way.
TEST(PVXMLElementTest, RecordsWithoutTimeAreRefused) {
    EXPECT_THROW(ConnectionRecordElement(1, 1, nullptr, false), Poco::InvalidArgumentException);
    EXPECT_THROW(DeviceRecordElement("L", "P", "S", nullptr), Poco::InvalidArgumentException);
    EXPECT_THROW(SummaryRecordElement(1, "02", 0, 1, "100100", nullptr), Poco::InvalidArgumentException);
    EXPECT_THROW(ErrorRecordElement("0101", "7", "x", nullptr, "", "", 1), Poco::InvalidArgumentException);
    EXPECT_THROW(PVXMLDocument(nullptr), Poco::InvalidArgumentException);
}

// Documents whose ids come from a small plant settings file.
class PVXMLDocumentFactoryTest : public ::testing::Test {
protected:
    // Puts the given attributes unchanged into the logger tag and makes the result the current
    // settings, for example loggerId="L-77" plantId="P-42". Has to run before the factory is
    // called, as that is when the ids are needed.
    void LoadSettings(const std::string& logger_attributes) {
        // The file must exist before the next step, which reads it back from this path.
        root_.WriteFile(FileUtil::GetSystemSettingXmlPath(),
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<logger " + logger_attributes +
                            "><general><serverUrl>http://127.0.0.1:1/api</serverUrl>"
                            "<cloudCooperation>1</cloudCooperation></general></logger>\n");
        SystemSettingXmlManager* settings = SystemSettingXmlManager::GetInstance();
        // A failed assertion here leaves only this helper; the calling test goes on and then fails
        // on its ids.
        ASSERT_TRUE(settings->LoadFromXmlNode(settings->LoadCurrentSystemSettingXmlNode()));
    }

    // Belongs to the fixture, and gtest makes a new fixture for each test, so a settings file is
    // written anew wherever one is needed.
    TestRoot root_;
};

// The serial is part of the settings but has no place in the request; only loggerId and plantId
// are taken over.
TEST_F(PVXMLDocumentFactoryTest, RequestCarriesThePlantIdsCommandAndData) {
    LoadSettings(R"(serial="SER-9" loggerId="L-77" plantId="P-42")");
    auto data = std::make_shared<RequestDataElement>();
    data->AddChild(std::make_shared<RecordDataElement>("a", 1));
    const std::unique_ptr<PVXMLDocument> document =
        PVXMLDocumentFactory::CreateCommandRequestDocument("5", "Something", data);
    EXPECT_TRUE(SameTree(document->ToString(),
                         R"(<commandRequest id="5" loggerId="L-77" plantId="P-42"><command>Something</command>)"
                         R"(<requestData><p x="1">a</p></requestData></commandRequest>)"));
}

// A null data pointer drops the command along with the data, which leaves the bare root with its
// ids. An empty RequestDataElement, as in the next test, keeps both.
TEST_F(PVXMLDocumentFactoryTest, RequestWithoutDataHasNoChildren) {
    LoadSettings(R"(loggerId="L-77" plantId="P-42")");
    const std::unique_ptr<PVXMLDocument> document =
        PVXMLDocumentFactory::CreateCommandRequestDocument("5", "Something", nullptr);
    EXPECT_TRUE(SameTree(document->ToString(), R"(<commandRequest id="5" loggerId="L-77" plantId="P-42"/>)"));
}

// LoadSettings is left out on purpose. The result depends on the settings singleton holding no ids
// from an earlier test.
TEST_F(PVXMLDocumentFactoryTest, RequestWithoutSettingsHasEmptyIds) {
    const std::unique_ptr<PVXMLDocument> document =
        PVXMLDocumentFactory::CreateCommandRequestDocument("1", "X", std::make_shared<RequestDataElement>());
    EXPECT_TRUE(SameTree(document->ToString(),
                         R"(<commandRequest id="1" loggerId="" plantId=""><command>X</command><requestData/>)"
                         R"(</commandRequest>)"));
}

// The settings are loaded with other ids first, so the test would notice if the factory still took
// them from there.
TEST_F(PVXMLDocumentFactoryTest, GivenIdsWinOverTheSettings) {
    LoadSettings(R"(loggerId="L-77" plantId="P-42")");
    const std::unique_ptr<PVXMLDocument> document = PVXMLDocumentFactory::CreateCommandRequestDocumentWithIds(
        "3", "L-new", "P-new", "ReplaceConfig", std::make_shared<RequestDataElement>());
    EXPECT_TRUE(SameTree(document->ToString(), R"(<commandRequest id="3" loggerId="L-new" plantId="P-new">)"
                                               R"(<command>ReplaceConfig</command><requestData/></commandRequest>)"));
}

// The status is there in every case; detail and data are optional and appear only when given.
// SameTree compares children by position, so the order status, detail, data is checked as well.
TEST(PVXMLDocumentResponseTest, ResponseShapes) {
    struct Case {
        std::string name;
        bool result;
        std::shared_ptr<CommandDetailElement> detail;
        std::shared_ptr<PVXMLElement> data;
        std::string expected;
    };
    // Built outside the table because the record needs an extra attribute before it is added.
    auto records = std::make_shared<ResponseDataElement>();
    auto record = std::make_shared<RecordDataElement>("v", 1);
    record->SetAttribute("id", "100100");
    records->AddChild(record);
    const std::vector<Case> cases = {
        {"success alone", true, nullptr, nullptr,
         R"(<commandResponse id="9"><status>SUCCESS</status></commandResponse>)"},
        {"failure alone", false, nullptr, nullptr,
         R"(<commandResponse id="9"><status>FAILURE</status></commandResponse>)"},
        {"failure with detail", false, std::make_shared<CommandDetailElement>("E1", "no"), nullptr,
         R"(<commandResponse id="9"><status>FAILURE</status>)"
         R"(<detail><code>E1</code><message>no</message></detail></commandResponse>)"},
        {"success with records", true, nullptr, records,
         R"(<commandResponse id="9"><status>SUCCESS</status>)"
         R"(<responseData><p x="1" id="100100">v</p></responseData></commandResponse>)"},
        {"detail before data", true, std::make_shared<CommandDetailElement>("", "m"),
         std::make_shared<XmlNodeDataElement>(Tree(R"(<responseData><logger/></responseData>)")),
         R"(<commandResponse id="9"><status>SUCCESS</status><detail><message>m</message></detail>)"
         R"(<responseData><logger/></responseData></commandResponse>)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Goes through SendReplyCommand and not straight to the document, which shows that the
        // command passes the text on unchanged in content.
        const SendReplyCommand reply(
            PVXMLDocumentFactory::CreateCommandResponseDocument(c.result, "9", c.detail, c.data));
        EXPECT_TRUE(SameTree(reply.ToString(), c.expected));
    }
}

// A missing document is no error for a reply, and the caller gets a text of length zero, without
// an XML declaration.
TEST(PVXMLDocumentResponseTest, ReplyWithoutDocumentIsEmptyText) {
    EXPECT_EQ("", SendReplyCommand(nullptr).ToString());
}

}  // namespace
}  // namespace orvf
