/*
 * Calls the static builders of ServerSendCommandRequestCreator and compares the message of each
 * request with an expected command tree. The fixture freezes the clock, resets the request id
 * counter and loads a settings file, so times, ids and the server address are known in advance.
 * Request and Wrapped assemble the expected texts around the part a test cares about. Further
 * tests cover what happens to the id counter when nothing is built, the side effects on the
 * history databases, and use from several threads. Clock, counter and settings are shared by the
 * whole process, so their setup and reset order matters.
 */
#include "upload/ServerSendCommandRequestCreator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <Poco/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/SAX/XMLReader.h>
#include <Poco/Exception.h>
#include <Poco/Timestamp.h>

#include "database/OCHistoryDatabase.h"
#include "database/ORHistoryDatabase.h"
#include "foundation/Clock.h"
#include "foundation/FileUtil.h"
#include "foundation/StringUtil.h"
#include "foundation/TimeStamp.h"
#include "foundation/XmlNode.h"
#include "settings/SystemSettingXmlManager.h"
#include "support/RecordingProcessRunner.h"
#include "support/TestRoot.h"
#include "support/LogCapture.h"
#include "message/ConnectionRecordElement.h"
#include "message/ErrorRecordElement.h"
#include "upload/MessageTreeMatcher.h"
#include "upload/NamespaceWellFormed.h"
#include "upload/ServerSendCommandRequest.h"
#include "message/SummaryRecordElement.h"
#include "upload/SunSummaryCreator.h"
#include "upload/SunSummaryDataElement.h"

namespace orvf {
namespace {

using message_test::NamespaceWellFormed;
using message_test::SameTree;
using Creator = ServerSendCommandRequestCreator;
using RequestPtr = Poco::AutoPtr<ServerSendCommandRequest>;

// 2023-11-14 22:13:20 UTC, the fixed "now" of these tests.
constexpr std::int64_t kNow = 1700000000;
// Expected wherever a message carries the time of sending: the t of the d element and the date of
// GetUseParticularThreshold.
const std::string kNowText = "20231114221320";
// 2024-01-02 03:04:05 UTC, the time of the records.
constexpr std::int64_t kRecordTime = 1704164645;
// Differs from the time of sending, so a builder that mixed up the two would fail.
const std::string kRecordTimeText = "20240102030405";
// Must stay equal to the serverUrl in the settings below, since the requests are expected to be
// addressed to it.
const std::string kServerUrl = "http://127.0.0.1:1/api";

// Has no XML declaration, because the text serves twice: with a declaration in front as the
// settings file, and as it stands inside the expected ReceiveConfig message.
const std::string kSettingsBody =
    R"(<logger serial="SER-9" loggerId="L-77" plantId="P-42" planeName="Plant">)"
    R"(<general><serverUrl>http://127.0.0.1:1/api</serverUrl><cloudCooperation>1</cloudCooperation>)"
    R"(<system><summaryPeriod>2</summaryPeriod></system></general></logger>)";

// Returns a raw pointer, since some constructors are given one directly; callers that need a
// unique_ptr wrap it themselves. A new object is made on each call, so no two records share a
// time.
TimeStamp* RecordTime() { return new TimeStamp(kRecordTime); }

// The date is kept as text in the form of a database row; turning it into the message form is left
// to the builder under test.
std::shared_ptr<OutputControlHistoryData> OcRow(const std::string& date, int rate) {
    auto row = std::make_shared<OutputControlHistoryData>();
    row->date = date;
    row->rate = rate;
    return row;
}

// An empty recover stands for an event that has not ended yet.
std::shared_ptr<OvgrRprHistoryData> OrRow(const std::string& date, int type, const std::string& recover) {
    auto row = std::make_shared<OvgrRprHistoryData>();
    row->error_date = date;
    row->error_type = type;
    row->recover_date = recover;
    return row;
}

// The defaults fit the first request after a counter reset, made with the ids from kSettingsBody.
// Tests that send other ids pass them in, as ReplaceConfig does.
std::string Request(const std::string& command, const std::string& data, const std::string& id = "1",
                    const std::string& logger_id = "L-77", const std::string& plant_id = "P-42") {
    // The data goes in unescaped, so it has to be finished XML.
    return R"(<commandRequest id=")" + id + R"(" loggerId=")" + logger_id + R"(" plantId=")" + plant_id + R"(">)" +
           "<command>" + command + "</command>" + data + "</commandRequest>";
}

// Adds the three levels around the records: requestData, sun_summary_data and one d with the
// plant's ids and serial. Its t is the frozen clock and not the time of a record.
std::string Wrapped(const std::string& records) {
    return R"(<requestData><sun_summary_data v="1"><d lid="L-77" psid="P-42" sn="SER-9" t=")" + kNowText + R"(">)" +
           records + "</d></sun_summary_data></requestData>";
}

class RequestBuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before a request is built, as the builders read the time while they work.
        Clock::Set(Poco::Timestamp::fromEpochTime(static_cast<std::time_t>(kNow)));
        // Tests in the same process share the counter, so without this the first id would depend
        // on which tests ran before.
        Creator::ResetRequestIdForTest();
        root_.WriteFile(FileUtil::GetSystemSettingXmlPath(),
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + kSettingsBody + "\n");
        SystemSettingXmlManager* settings = SystemSettingXmlManager::GetInstance();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on missing
        // settings.
        ASSERT_TRUE(settings->LoadFromXmlNode(settings->LoadCurrentSystemSettingXmlNode()));
    }

    // Runs even when an assertion has ended the test body early, so neither the fixed time nor the
    // used ids reach the next test.
    void TearDown() override {
        Creator::ResetRequestIdForTest();
        Clock::Reset();
    }

    // The request text, checked as a namespace-aware receiver reads it; the
    // request is released afterwards.
    static std::string MessageOf(ServerSendCommandRequest* raw) {
        // The AutoPtr takes over the reference the builder returns without adding one, and gives
        // it up at the end of the function. The message is copied out before that.
        const RequestPtr request(raw);
        if (request.isNull()) {
            // The ASSERT macros cannot be used in a function that returns a value, so the failure
            // is recorded and an empty text returned.
            ADD_FAILURE() << "no request built";
            return std::string();
        }
        const std::string message = request->GetMessage();
        EXPECT_TRUE(NamespaceWellFormed(message));
        return message;
    }

    TestRoot root_;
};

// The request is built by a function, so that it happens inside the loop, after the counter has
// been reset.
struct BuilderCase {
    std::string name;
    std::function<ServerSendCommandRequest*()> build;
    std::string expected;
};

// One row per builder and input shape. Each request is checked in three ways: its tree, its
// namespaces and its target address.
TEST_F(RequestBuilderTest, EachBuilderWritesItsCommandTree) {
    const std::vector<BuilderCase> cases = {
        {"ReceiveLog with summary rows",
         [] {
             // The value becomes the text, and the number after fs becomes x. Negative values are
             // allowed in both places that are tried here, the text and fs.
             return Creator::CreateReceiveLog({
                 std::make_shared<SummaryRecordElement>(1234, "02", -1, 1, "110100", RecordTime()),
                 std::make_shared<SummaryRecordElement>(-5, "02", 0, 2, "130100", RecordTime()),
             });
         },
         Request("ReceiveLog",
                 Wrapped(R"(<p sc="02" fs="-1" commonid="110100" t=")" + kRecordTimeText + R"(" x="1">1234</p>)" +
                         R"(<p sc="02" fs="0" commonid="130100" t=")" + kRecordTimeText + R"(" x="2">-5</p>)"))},
        {"ReceiveLog without rows keeps an empty d", [] { return Creator::CreateReceiveLog({}); },
         Request("ReceiveLog", Wrapped(""))},
        {"ReceiveMeasurementData",
         [] {
             return Creator::CreateReceiveMeasurementData(
                 {std::make_shared<SummaryRecordElement>(7, "05", 2, 4, "110100", RecordTime())});
         },
         Request("ReceiveMeasurementData",
                 Wrapped(R"(<p sc="05" fs="2" commonid="110100" t=")" + kRecordTimeText + R"(" x="4">7</p>)"))},
        {"ReceiveError list keeps the records' indexes",
         [] {
             // Both records carry index 0 and both are sent with x="0": the builder does not
             // renumber them. Empty device texts stay as empty attributes.
             return Creator::CreateReceiveErrorList({
                 std::make_shared<ErrorRecordElement>("0101", "7", "TimeOut", RecordTime(), "PCS-1", "1", 0),
                 std::make_shared<ErrorRecordElement>("0102", "R7", "CRCError", RecordTime(), "", "", 0),
             });
         },
         Request("ReceiveError", Wrapped(R"(<e physicalid="0101" level="7" t=")" + kRecordTimeText +
                                         R"(" x="0" devicename="PCS-1" devicenumber="1">TimeOut</e>)" +
                                         R"(<e physicalid="0102" level="R7" t=")" + kRecordTimeText +
                                         R"(" x="0" devicename="" devicenumber="">CRCError</e>)"))},
        {"ReceiveError list with texts XML cannot carry sends them cleaned",
         [] {
             // The length 3 is given because a plain C string would end at the zero byte, and the
             // literal is split so that the 1 is not read as part of the octal escape. Control
             // characters and the lone byte E9, which is not complete UTF-8, each come out as
             // U+FFFD, written EF BF BD. The first text thus arrives as E, the replacement
             // character and 1.
             return Creator::CreateReceiveErrorList({
                 std::make_shared<ErrorRecordElement>("0101", "7", std::string("E\0" "1", 3), RecordTime(),
                                                      "PCS\x01", "1", 0),
                 std::make_shared<ErrorRecordElement>("0102", "R7", "E\x1b", RecordTime(), "caf\xE9", "", 0),
             });
         },
         Request("ReceiveError", Wrapped(R"(<e physicalid="0101" level="7" t=")" + kRecordTimeText +
                                         "\" x=\"0\" devicename=\"PCS\xEF\xBF\xBD\" devicenumber=\"1\">"
                                         "E\xEF\xBF\xBD" "1</e>" +
                                         R"(<e physicalid="0102" level="R7" t=")" + kRecordTimeText +
                                         "\" x=\"0\" devicename=\"caf\xEF\xBF\xBD\" devicenumber=\"\">"
                                         "E\xEF\xBF\xBD</e>"))},
        {"ReceiveError with one event numbered 1",
         [] {
             // Here the caller passes no index; the builder makes the record itself and gives it
             // x="1".
             return Creator::CreateReceiveError("0203", "S", "E-12", std::unique_ptr<TimeStamp>(RecordTime()), "Meter",
                                                "2");
         },
         Request("ReceiveError", Wrapped(R"(<e physicalid="0203" level="S" t=")" + kRecordTimeText +
                                         R"(" x="1" devicename="Meter" devicenumber="2">E-12</e>)"))},
        {"OutputContactChanged",
         [] {
             // An index of 0 is sent like any other. Only the record whose last argument is true
             // gets the additional tzPowerOutage attribute.
             return Creator::CreateOutputContactChanged(
                 {std::make_shared<ConnectionRecordElement>(1, 3, std::unique_ptr<TimeStamp>(RecordTime()), false),
                  std::make_shared<ConnectionRecordElement>(0, 0, std::unique_ptr<TimeStamp>(RecordTime()), true)});
         },
         Request("OutputContactChanged",
                 Wrapped(R"(<c index="3" t=")" + kRecordTimeText + R"(" down="false">1</c>)" + R"(<c index="0" t=")" +
                         kRecordTimeText + R"(" down="true" tzPowerOutage="1">0</c>)"))},
        {"ReceiveConfig with a given tree",
         [] { return Creator::CreateReceiveConfig(XmlNode::ParseString(R"(<logger loggerId="X"><a>1</a></logger>)")); },
         Request("ReceiveConfig", R"(<requestData><logger loggerId="X"><a>1</a></logger></requestData>)")},
        {"ReplaceConfig carries the given ids, not the plant's",
         [] { return Creator::CreateReplaceConfig("P-new", "L-new", "SER-new"); },
         Request("ReplaceConfig",
                 R"(<requestData><p x="1">P-new</p><p x="2">L-new</p><p x="3">SER-new</p></requestData>)", "1", "L-new",
                 "P-new")},
        {"RelocateDevice: the tree is the data element",
         [] {
             // The root is already requestData and is sent as it is. The tree given to
             // ReceiveConfig above starts with logger and gets a requestData around it.
             return Creator::CreateRelocateDevice(
                 XmlNode::ParseString(R"(<requestData><l x="1"><p x="1">old</p><p x="2">new</p></l></requestData>)"));
         },
         Request("RelocateDevice", R"(<requestData><l x="1"><p x="1">old</p><p x="2">new</p></l></requestData>)")},
        {"RelocateDevice list",
         [] {
             // Each text gets an l of its own, numbered from 1. It stands in the record x="2", and
             // the record x="1" before it stays empty.
             return Creator::CreateRelocateDeviceList({"A", "B"});
         },
         Request("RelocateDevice", R"(<requestData><l x="1"><p x="1"/><p x="2">A</p></l>)"
                                   R"(<l x="2"><p x="1"/><p x="2">B</p></l></requestData>)")},
        {"RelocateDevice list empty", [] { return Creator::CreateRelocateDeviceList({}); },
         Request("RelocateDevice", "<requestData/>")},
        {"GetUseParticularThreshold asks with the current time",
         [] { return Creator::CreateGetUseParticularThreshold(); },
         Request("GetUseParticularThreshold", "<requestData><date>" + kNowText + "</date></requestData>")},
        {"SendLoggerAlertMail",
         [] {
             // The arguments become the records 1 to 8 in the order they are passed, with the time
             // in second place.
             return Creator::CreateSendLoggerAlertMail("3", std::unique_ptr<TimeStamp>(RecordTime()), "C1",
                                                       "Contact changed", "PCS-A", "Meter-B", "4", "Door");
         },
         Request("SendLoggerAlertMail", R"(<requestData><p x="1">3</p><p x="2">)" + kRecordTimeText +
                                            R"(</p><p x="3">C1</p><p x="4">Contact changed</p><p x="5">PCS-A</p>)"
                                            R"(<p x="6">Meter-B</p><p x="7">4</p><p x="8">Door</p></requestData>)")},
        {"SendLoggerAlertMail with empty texts keeps all eight records",
         [] {
             // An empty text still takes up its number, so the later records keep their x whatever
             // is empty before them.
             return Creator::CreateSendLoggerAlertMail("", std::unique_ptr<TimeStamp>(RecordTime()), "", "", "", "", "",
                                                       "");
         },
         Request("SendLoggerAlertMail", R"(<requestData><p x="1"/><p x="2">)" + kRecordTimeText +
                                            R"(</p><p x="3"/><p x="4"/><p x="5"/><p x="6"/><p x="7"/>)"
                                            R"(<p x="8"/></requestData>)")},
        {"GetDeviceConfigList", [] { return Creator::CreateGetDeviceConfigList(); },
         Request("GetDeviceConfigList", "<requestData/>")},
        {"UpdateOutputControlSchedule: one li with the date, a p per entry",
         [] {
             // The first argument goes into li as it is. The second entry lies 1800 seconds after
             // the first, which moves 03:04:05 to 03:34:05. The true or false at the end of an
             // entry leaves no trace in the message.
             return Creator::CreateUpdateOutputControlSchedule(
                 "20240102", {OutputControlScheduleData(TimeStamp(kRecordTime), 40, false),
                              OutputControlScheduleData(TimeStamp(kRecordTime + 1800), 100, true)});
         },
         Request("UpdateOutputControlSchedule",
                 R"(<requestData><li date="20240102"><p date="20240102030405">40</p>)"
                 R"(<p date="20240102033405">100</p></li></requestData>)")},
        {"UpdateOutputControlSchedule without entries",
         [] { return Creator::CreateUpdateOutputControlSchedule("", {}); },
         Request("UpdateOutputControlSchedule", R"(<requestData><li date=""/></requestData>)")},
        {"UpdateOutputControlHistory reads times with and without milliseconds",
         [] {
             // The milliseconds are cut off, so .123 is not visible in the result. The rows keep
             // the order in which they are given, here the later time first, and the li has no
             // date attribute.
             return Creator::CreateUpdateOutputControlHistory(
                 {OcRow("2024-01-02 03:04:05.123", 80), OcRow("2024-01-02 02:00:00", 0)});
         },
         Request("UpdateOutputControlHistory",
                 R"(<requestData><li><p date="20240102030405">80</p><p date="20240102020000">0</p></li></requestData>)")},
        {"UpdateOvgrUprRprHistory: an open event has an empty release",
         [] {
             // An empty release is passed on as empty and is not read as a time. A release that is
             // there but cannot be read is an error, as a test further down shows.
             return Creator::CreateUpdateOvgrUprRprHistory(
                 {OrRow("2024-01-02 03:04:05", 3, ""), OrRow("2024-01-01 10:00:00", 1, "2024-01-01 10:30:00")});
         },
         Request("UpdateOvgrUprRprHistory",
                 R"(<requestData><li><p date="20240102030405" recover_date="">3</p>)"
                 R"(<p date="20240101100000" recover_date="20240101103000">1</p></li></requestData>)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected texts all carry id 1, yet each build uses up an id, so the counter has to
        // go back before every row.
        Creator::ResetRequestIdForTest();
        const RequestPtr request(c.build());
        // Fatal, because the lines below use the pointer.
        ASSERT_FALSE(request.isNull());
        EXPECT_TRUE(SameTree(request->GetMessage(), c.expected));
        EXPECT_TRUE(NamespaceWellFormed(request->GetMessage()));
        EXPECT_EQ(kServerUrl, request->GetUrl());
    }
}

// The logger tree arrives whole, including the attributes that also appear in the root of the
// request and those, like planeName, that do not.
TEST_F(RequestBuilderTest, ReceiveConfigSendsTheCurrentSettingsFile) {
    const std::string message = MessageOf(
        Creator::CreateReceiveConfig(SystemSettingXmlManager::GetInstance()->LoadCurrentSystemSettingXmlNode()));
    EXPECT_TRUE(SameTree(message, Request("ReceiveConfig", "<requestData>" + kSettingsBody + "</requestData>")));
}

TEST_F(RequestBuilderTest, UpdateApplicationResponseListsInstalledPackages) {
    // Three names are asked for, and the faked dpkg output below also holds three packages, but
    // only two are in both. tz-missing is not installed and libc6 is not asked for, so neither is
    // sent.
    root_.WriteFile("/var/tmp/package_list", "tz-orvlogger\ntz-libctif\ntz-missing\n");
    struct Case {
        std::string name;
        bool listing_fails;
        std::string status, id, detail;
        std::string expected_data;
    };
    // Both lists have tz-orvlogger first, yet tz-libctif is expected as number 1: the records
    // follow the names and not the order of either source.
    const std::vector<Case> cases = {
        {"packages in name order, numbered from 1", false, "SUCCESS", "boot-1", "updated",
         R"(<requestData><p x="1" name="tz-libctif">2.0</p><p x="2" name="tz-orvlogger">1.2.0</p>)"
         R"(<status id="boot-1">SUCCESS</status><detail>updated</detail></requestData>)"},
        {"empty texts give empty status and detail", false, "", "", "",
         R"(<requestData><p x="1" name="tz-libctif">2.0</p><p x="2" name="tz-orvlogger">1.2.0</p>)"
         R"(<status id=""/><detail/></requestData>)"},
        {"failed package lookup gives no records", true, "FAILURE", "9", "x",
         R"(<requestData><status id="9">FAILURE</status><detail>x</detail></requestData>)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew in each pass, so the handler of one case cannot answer for the next.
        ScopedRecordingProcessRunner runner;
        const bool fails = c.listing_fails;
        runner->SetHandler([fails](const std::vector<std::string>& argv) {
            // An empty argv is ruled out before argv[0] is read. Programs other than dpkg are
            // reported as not started, the same answer the failing case gives for dpkg.
            if (fails || argv.empty() || argv[0] != "dpkg") return RecordingProcessRunner::NotStarted();
            return RecordingProcessRunner::Exited(0,
                                                  "ii  tz-orvlogger  1.2.0  armhf  x\n"
                                                  "ii  tz-libctif  2.0  armhf  y\n"
                                                  "ii  libc6  2.36  armhf  z\n");
        });
        Creator::ResetRequestIdForTest();
        // The id of the case goes into the status element and has nothing to do with the id of the
        // request, which is 1 after the reset.
        EXPECT_TRUE(SameTree(MessageOf(Creator::CreateUpdateApplicationResponse(c.status, c.id, c.detail)),
                             Request("UpdateApplicationResponse", c.expected_data)));
    }
}

// Different builders draw from one counter, so four requests in a row carry the ids 1 to 4.
TEST_F(RequestBuilderTest, IdsCountFromOneWhateverTheCommand) {
    const std::vector<std::function<ServerSendCommandRequest*()>> builders = {
        [] { return Creator::CreateGetDeviceConfigList(); },
        [] { return Creator::CreateReceiveLog({}); },
        [] { return Creator::CreateReplaceConfig("p", "l", "s"); },
        [] { return Creator::CreateRelocateDeviceList({"x"}); },
    };
    for (std::size_t i = 0; i < builders.size(); ++i) {
        const std::unique_ptr<XmlNode> tree = XmlNode::ParseString(MessageOf(builders[i]()));
        ASSERT_TRUE(tree);
        EXPECT_EQ(std::to_string(i + 1), tree->GetAttribute("id"));
    }
}

// A missing tree gives a null pointer, a missing time an exception. In neither case may the
// counter move, as that would leave a gap in the ids sent.
TEST_F(RequestBuilderTest, NothingToSendBuildsNoRequestAndTakesNoId) {
    EXPECT_EQ(nullptr, Creator::CreateReceiveConfig(nullptr));
    EXPECT_EQ(nullptr, Creator::CreateRelocateDevice(nullptr));
    EXPECT_THROW(Creator::CreateReceiveError("0101", "7", "x", nullptr, "", ""), Poco::InvalidArgumentException);
    EXPECT_THROW(Creator::CreateSendLoggerAlertMail("3", nullptr, "", "", "", "", "", ""),
                 Poco::InvalidArgumentException);
    // The counter cannot be read directly, so a request that does get built shows where it stands:
    // id 1 means the four calls above took none.
    const std::unique_ptr<XmlNode> tree = XmlNode::ParseString(MessageOf(Creator::CreateGetDeviceConfigList()));
    ASSERT_TRUE(tree);
    EXPECT_EQ("1", tree->GetAttribute("id"));
}

// A history row whose time does not read makes no request and takes no id.
TEST_F(RequestBuilderTest, AHistoryRowWithABadTimeBuildsNothing) {
    // The first row is good and the second is not. The whole request is refused; the good row is
    // not sent by itself.
    EXPECT_THROW(Creator::CreateUpdateOutputControlHistory({OcRow("2024-01-02 03:04:05", 1), OcRow("yesterday", 2)}),
                 Poco::SyntaxException);
    // The start of the event is readable and only its release, with month 13, is not, so this
    // shows that the release is checked too.
    EXPECT_THROW(Creator::CreateUpdateOvgrUprRprHistory({OrRow("2024-01-02 03:04:05", 1, "2024-13-01 00:00:00")}),
                 Poco::SyntaxException);
    // As in the test before, the id of the next request tells whether the refused ones used any.
    const std::unique_ptr<XmlNode> tree = XmlNode::ParseString(MessageOf(Creator::CreateGetDeviceConfigList()));
    ASSERT_TRUE(tree);
    EXPECT_EQ("1", tree->GetAttribute("id"));
}

// The local reset's request holds the default settings; both histories are
// emptied first. Without a default file nothing is built or deleted.
TEST_F(RequestBuilderTest, SettingEditEndForLoggerHoldsTheDefaultsAndEmptiesTheHistories) {
    // One row goes into each history, so a count of 2 below means that both are untouched.
    ASSERT_TRUE(OCHistoryDatabase::GetInstance()->InsertOutputControlHistory({OcRow("2024-01-02 03:04:05", 80)}));
    ASSERT_TRUE(ORHistoryDatabase::GetInstance()->InsertOvgrRprHistory({OrRow("2024-01-02 03:04:05", 1, "")}));
    // Adds up both tables, which is enough to notice a row lost from either.
    const auto rows = [] {
        OCHistoryDatabase::RowList oc;
        ORHistoryDatabase::RowList relay;
        OCHistoryDatabase::GetInstance()->SelectOutputControlHistory(oc);
        ORHistoryDatabase::GetInstance()->SelectOvgrRprHistory(relay);
        return oc.size() + relay.size();
    };

    // No default file has been written yet. The missing file has to be noticed before anything is
    // deleted, because the rows could not be brought back.
    EXPECT_EQ(nullptr, Creator::CreateSettingEditEndForLogger());
    EXPECT_EQ(2u, rows());

    const std::string defaults = R"(<logger loggerId="" plantId=""><general><cloudCooperation>0</cloudCooperation>)"
                                 R"(</general></logger>)";
    // With this file in place the same call succeeds, so the missing file was the only thing that
    // stopped it.
    root_.WriteFile(FileUtil::GetDefaultSystemSettingXmlPath(),
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + defaults + "\n");
    // The root still carries L-77 and P-42 from the loaded settings, while the logger inside has
    // the empty ids of the defaults. Building the request does not put the defaults into force.
    EXPECT_TRUE(SameTree(MessageOf(Creator::CreateSettingEditEndForLogger()),
                         Request("SettingEditEndForLogger", "<requestData>" + defaults + "</requestData>")));
    EXPECT_EQ(0u, rows());
}

// The device file's lggrdev:Devices tree goes whole, its prefix bound to the
// definition's namespace; a file that does not load gives no request.
TEST_F(RequestBuilderTest, UpdateDeviceConfigCarriesTheDeviceFile) {
    // The file goes into the device directory because the builder is given only a file name and
    // looks for it there.
    root_.WriteFile(FileUtil::GetDeviceXmlDirPath() + "/PCS_A.xml",
                    R"(<?xml version="1.0" encoding="UTF-8"?>)"
                    "\n"
                    R"(<lggrdev:Devices xmlns:lggrdev="urn:orvf:dev"><lggrdev:Device maker="M" model="A">)"
                    R"(<lggrdev:Version>3</lggrdev:Version></lggrdev:Device></lggrdev:Devices>)");
    // MessageOf already reads the text with namespaces on, so a prefix that is not bound would
    // fail at this point.
    const std::string text = MessageOf(Creator::CreateUpdateDeviceConfig("PCS_A.xml"));
    EXPECT_NE(std::string::npos, text.find("<command>UpdateDeviceConfig</command>")) << text;
    // The positions are compared to prove the nesting in the raw text. An opening part that is
    // missing gives npos, the largest possible value, which breaks the rising order.
    const std::size_t data = text.find("<requestData>");
    const std::size_t devices = text.find("<lggrdev:Devices");
    const std::size_t device = text.find(R"(<lggrdev:Device maker="M" model="A">)");
    const std::size_t version = text.find("<lggrdev:Version>3</lggrdev:Version>");
    const std::size_t end = text.find("</requestData>");
    EXPECT_TRUE(data < devices && devices < device && device < version && version < end) << text;

    // Read as a namespace-aware receiver does: the elements are in the
    // definition's namespace under their prefix, the message's own elements
    // in none.
    Poco::XML::DOMParser parser;
    // Without namespace processing the lookups by URI below would find nothing.
    parser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACES, true);
    Poco::AutoPtr<Poco::XML::Document> document = parser.parseString(text);
    // The element pointers from here on are borrowed from the document, which has to stay in scope
    // until the last check.
    Poco::XML::Element* root = document->documentElement();
    ASSERT_NE(nullptr, root);
    EXPECT_EQ("", root->namespaceURI());
    Poco::XML::Element* request_data = root->getChildElement("requestData");
    ASSERT_NE(nullptr, request_data);
    // Looks for the URI and the local name and would accept any prefix, so the prefix is checked
    // separately below.
    Poco::XML::Element* tree = request_data->getChildElementNS("urn:orvf:dev", "Devices");
    ASSERT_NE(nullptr, tree) << text;
    EXPECT_EQ("lggrdev", tree->prefix());
    Poco::XML::Element* first = tree->getChildElementNS("urn:orvf:dev", "Device");
    ASSERT_NE(nullptr, first) << text;
    // The attribute has no prefix and therefore belongs to no namespace; a plain lookup by name
    // finds it.
    EXPECT_EQ("M", first->getAttribute("maker"));
    ASSERT_NE(nullptr, first->getChildElementNS("urn:orvf:dev", "Version"));
    EXPECT_EQ("3", first->getChildElementNS("urn:orvf:dev", "Version")->innerText());

    LogCapture capture;
    EXPECT_EQ(nullptr, Creator::CreateUpdateDeviceConfig("missing.xml"));
    // This name leads out of the device directory and gives no request, just as the name that does
    // not exist.
    EXPECT_EQ(nullptr, Creator::CreateUpdateDeviceConfig("../PCS_A.xml"));
    capture.Finish();
}

// A shipped definition file goes out as a namespace-aware receiver reads it.
TEST_F(RequestBuilderTest, UpdateDeviceConfigOfEveryShippedDefinitionIsNamespaceWellFormed) {
    // A definition added to the test data is covered only once its name is in this list.
    for (const char* name : {"HarborMetering_HM-300.xml", "KestrelWorks_KW-PCS10.xml", "PeerMeter_TCP.xml"}) {
        SCOPED_TRACE(name);
        // Copies the file from the source tree to the place the builder reads from, under its own
        // name.
        root_.WriteFile(FileUtil::GetDeviceXmlDirPath() + "/" + name,
                        StringUtil::ReadFile(std::string(ORVF_SOURCE_DIR) + "/tests/data/devicedef/" + name));
        // The namespace check happens inside MessageOf. The search below only makes sure that the
        // device tree is in the message at all.
        const std::string text = MessageOf(Creator::CreateUpdateDeviceConfig(name));
        EXPECT_NE(std::string::npos, text.find("<lggrdev:Devices")) << text;
    }
}

// Four threads build 50 requests each. If taking an id were not one indivisible step, two threads
// could get the same number.
TEST_F(RequestBuilderTest, IdsStayDistinctAcrossThreads) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 50;
    // Sized before the threads start and not resized afterwards, so each thread appends to a list
    // of its own and no lock is needed.
    std::vector<std::vector<std::string>> messages(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the thread is running; messages
        // is shared by reference and outlives the threads.
        threads.emplace_back([t, &messages] {
            for (int i = 0; i < kPerThread; ++i) {
                const RequestPtr request(Creator::CreateGetDeviceConfigList());
                messages[t].push_back(request->GetMessage());
            }
        });
    }
    // The lists may be read only after this, when no thread can still be writing.
    for (auto& thread : threads) thread.join();

    std::set<std::string> ids;
    for (const auto& list : messages) {
        for (const auto& message : list) {
            const std::unique_ptr<XmlNode> tree = XmlNode::ParseString(message);
            ASSERT_TRUE(tree);
            ids.insert(tree->GetAttribute("id"));
        }
    }
    // A set keeps equal ids only once, so 200 entries for 200 requests mean that none was given
    // twice.
    ASSERT_EQ(static_cast<std::size_t>(kThreads * kPerThread), ids.size());
    // With 200 distinct ids, finding 1 to 200 also proves that no number was skipped.
    for (int id = 1; id <= kThreads * kPerThread; ++id) EXPECT_EQ(1u, ids.count(std::to_string(id))) << id;
}

TEST_F(RequestBuilderTest, WithoutPlantSettingsIdsSerialAndUrlAreEmpty) {
    // SetUp has already loaded the plant settings, so they have to be dropped again before the
    // request is built.
    SystemSettingXmlManager::ResetInstanceForTest();
    // An empty record list still gives a d element. Its ids and serial are empty, but t is filled,
    // because the time comes from the clock and not from the settings.
    const RequestPtr request(Creator::CreateOutputContactChanged({}));
    EXPECT_TRUE(
        SameTree(request->GetMessage(), Request("OutputContactChanged",
                                                R"(<requestData><sun_summary_data v="1"><d lid="" psid="" sn="" t=")" +
                                                    kNowText + R"("/></sun_summary_data></requestData>)",
                                                "1", "", "")));
    EXPECT_EQ("", request->GetUrl());
}

// Looks at the element objects themselves, without writing a message. The wrapper has a single
// child, the device, and the records hang below that.
TEST_F(RequestBuilderTest, SunSummaryWrapperHoldsTheRecordsInOrder) {
    const auto first = std::make_shared<ErrorRecordElement>("0101", "7", "a", RecordTime(), "", "", 5);
    const auto second = std::make_shared<ErrorRecordElement>("0101", "7", "b", RecordTime(), "", "", 6);
    const std::unique_ptr<SunSummaryDataElement> wrapper = SunSummaryCreator::Create({first, second});
    ASSERT_EQ(1u, wrapper->GetChildren().size());
    const auto& device = wrapper->GetChildren()[0];
    ASSERT_EQ(2u, device->GetChildren().size());
    // Compares shared pointers, so the wrapper has to hold the very objects passed in and not
    // copies with the same content.
    EXPECT_EQ(first, device->GetChildren()[0]);
    EXPECT_EQ(second, device->GetChildren()[1]);
}

}  // namespace
}  // namespace orvf
