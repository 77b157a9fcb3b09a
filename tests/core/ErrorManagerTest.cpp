// The error manager on the real event path: status-log rows in real SQLite
// day files, the work items on the logger manager's request channel, the
// send manager talking to the test cloud on loopback.

#include "core/ErrorManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/EventPathTestSupport.h"
#include "foundation/LoggerLog.h"
#include "message/InputContactResult.h"
#include "support/LogCapture.h"
#include "support/TestCloudServer.h"

namespace orvf {
namespace event_test {
namespace {

using ContactList = ErrorManager::ContactList;

ErrorManager* Manager() { return ErrorManager::GetInstance(); }

TimeStamp Now() { return TimeStamp(); }

void Detect(const std::string& level, const std::string& id, const std::string& code,
            const std::string& description = "") {
    Manager()->DetectError(Now(), level, id, code, "", description, 0, "DEV", "N1");
}

class ErrorManagerTest : public EventPathTest {};

// A detected error is a row with sent 0 and one queued send; the server's
// SUCCESS turns the row to 1.
TEST_F(ErrorManagerTest, DetectedErrorIsWrittenUnsentAndMarkedAfterSuccess) {
    Gate gate;
    gate.Close();
    Detect("1", "0101", "E1", "overheat");

    std::vector<StatusLogData> rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].time, kNow);
    EXPECT_EQ(rows[0].errorLevel, "1");
    EXPECT_EQ(rows[0].physicalId, "0101");
    EXPECT_EQ(rows[0].errorCode, "E1");
    EXPECT_EQ(rows[0].deviceName, "DEV");
    EXPECT_EQ(rows[0].deviceNumber, "N1");
    EXPECT_FALSE(rows[0].sent);
    EXPECT_EQ(cloud_.RequestCount(), 0u);

    gate.Open();
    ASSERT_TRUE(DrainRequests());
    rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].sent);
    const auto errors = ErrorTrees();
    ASSERT_EQ(errors.size(), 1u);
    const auto elements = ElementsNamed(*errors[0], "e");
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(elements[0]->value_, "E1");
    EXPECT_EQ(Attribute(elements[0], "physicalid"), "0101");
    EXPECT_EQ(Attribute(elements[0], "level"), "1");
    EXPECT_EQ(Attribute(elements[0], "t"), "20240501100000");
    EXPECT_EQ(Attribute(elements[0], "devicename"), "DEV");
    // Then its alert mail, after the send.
    const auto requests = cloud_.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].command, "SendLoggerAlertMail");
    EXPECT_EQ(MailTexts(requests[1]),
              (std::vector<std::string>{"1", "20240501100000", "E1", "overheat", "PCS-1", "PCS-1", "", ""}));
}

// FAILURE or no answer leaves the row unsent.
TEST_F(ErrorManagerTest, FailureOrNoAnswerLeavesTheRowUnsent) {
    struct Case {
        const char* name;
        std::function<void(TestCloudServer&)> script;
    };
    const std::vector<Case> cases = {
        {"FAILURE", [](TestCloudServer& cloud) { ReplyStatus(cloud, "ReceiveError", "FAILURE"); }},
        {"no answer", [](TestCloudServer& cloud) { ReplyNothing(cloud, "ReceiveError"); }},
    };
    int second = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.script(cloud_);
        Clock::Advance(1000000);
        const std::string time = TimeStamp().ToDateTimeString();
        Detect("2", "0102", "E" + std::to_string(++second));
        ASSERT_TRUE(DrainRequests());
        bool found = false;
        for (const StatusLogData& row : Rows()) {
            if (row.time != time) continue;
            found = true;
            EXPECT_FALSE(row.sent);
        }
        EXPECT_TRUE(found);
    }
    EXPECT_EQ(Requests("ReceiveError").size(), 2u);
}

// The level decides whether anything goes to the cloud.
TEST_F(ErrorManagerTest, LevelsTheAlertSectionDoesNotSendProduceNoSend) {
    LoadPlant(AlertEntry("2", 0, 0) + AlertEntry("1", 0, 1) + AlertEntry("7", 1, 1));
    SetErrorWindowClosed(true);
    LogCapture capture;
    Detect("2", "0102", "E2");                                    // cloud flag 0
    Manager()->DetectComError(Now(), "7", "0102", "TimeOut", "", "");  // mail mode 1, outside the window
    Detect("1", "0101", "E1");                                    // goes
    ASSERT_TRUE(DrainRequests());
    const std::string log = capture.Finish();

    EXPECT_EQ(Rows().size(), 3u);
    const auto errors = ErrorTrees();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(ElementsNamed(*errors[0], "e")[0]->value_, "E1");
    EXPECT_EQ(LogCapture::Count(log, "[I] ErrMgr [0102] Err detect. err level[2] err cd[E2]"), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[I] ErrMgr [0102] Com err detect. err level[7] err cd[TimeOut]"), 1u) << log;
}

// A recovery writes its recovery level in the row and both work items; the
// log line keeps the caller's level.
TEST_F(ErrorManagerTest, RecoveryRowsCarryTheirRecoveryCodes) {
    LogCapture capture;
    const TimeStamp now = Now();
    Manager()->RecoverError(now, "2", "0101", "E1", "", "d", 0, "PCS-1", "1");
    Manager()->RecoverComError(now, "7", "0102", "TimeOut", "", "");
    Manager()->RecoverInternalError(now, "9", "0103", "internal error", "", "", 0, "OC", "");
    ASSERT_TRUE(DrainRequests());
    const std::string log = capture.Finish();

    const std::vector<StatusLogData> rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].errorLevel, "R");
    EXPECT_EQ(rows[0].errorCode, "E1");
    EXPECT_EQ(rows[1].errorLevel, "R7");
    EXPECT_EQ(rows[1].deviceName, "");
    EXPECT_EQ(rows[2].errorLevel, "R9");
    for (const StatusLogData& row : rows) EXPECT_TRUE(row.sent) << row.ToString();

    std::vector<std::string> levels;
    for (const auto& tree : ErrorTrees()) levels.push_back(Attribute(ElementsNamed(*tree, "e")[0], "level"));
    EXPECT_EQ(levels, (std::vector<std::string>{"R", "R7", "R9"}));
    std::vector<std::string> mail_levels;
    for (const auto& request : Requests("SendLoggerAlertMail")) mail_levels.push_back(MailTexts(request)[0]);
    EXPECT_EQ(mail_levels, (std::vector<std::string>{"R", "R7", "R9"}));

    EXPECT_EQ(LogCapture::Count(log, "[0101] Err recover. err level[2] err cd[E1]"), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[0102] Com err recover detect. err level[7] err cd[TimeOut]"), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[0103] Err recover. err level[9] err cd[internal error]"), 1u) << log;
}

// The alert mail names the device from the settings: a PCS as PCS and
// device, another device as device only, an unknown id not at all.
TEST_F(ErrorManagerTest, AlertMailNamesTheDeviceFromTheSettings) {
    Detect("1", "0101", "A");
    Detect("1", "0102", "B");
    Detect("1", "0909", "C");
    ASSERT_TRUE(DrainRequests());
    const auto mails = Requests("SendLoggerAlertMail");
    ASSERT_EQ(mails.size(), 3u);
    std::vector<std::vector<std::string>> names;
    for (const auto& mail : mails) names.push_back({MailTexts(mail)[4], MailTexts(mail)[5]});
    EXPECT_EQ(names, (std::vector<std::vector<std::string>>{{"PCS-1", "PCS-1"}, {"", "MET-1"}, {"", ""}}));
}

// Contact rows carry their level "3" and the state texts; the power outage
// asks for its mail even outside the error window.
TEST_F(ErrorManagerTest, ContactRowsCarryTheirLevelAndThePowerOutageTexts) {
    LoadPlant(AlertEntry("3", 1, 1));
    SetErrorWindowClosed(true);
    const TimeStamp now = Now();
    auto contacts = std::make_shared<ContactList>();
    contacts->push_back(std::make_shared<InputContactResult>(2, true, now, false));
    contacts->push_back(std::make_shared<InputContactResult>(3, false, now, false));
    LogCapture capture;
    Manager()->InputContactChange(contacts);
    contacts.reset();
    ASSERT_TRUE(DrainRequests());
    // The mails carry the time they are asked for.
    Clock::Advance(60000000);
    auto outage = std::make_shared<ContactList>();
    outage->push_back(std::make_shared<InputContactResult>(0, true, TimeStamp(), true));
    Manager()->InputContactChange(outage);
    ASSERT_TRUE(DrainRequests());
    Clock::Advance(60000000);
    auto back = std::make_shared<ContactList>();
    back->push_back(std::make_shared<InputContactResult>(0, false, TimeStamp(), true));
    Manager()->InputContactChange(back);
    ASSERT_TRUE(DrainRequests());
    const std::string log = capture.Finish();

    const std::vector<StatusLogData> rows = Rows();
    ASSERT_EQ(rows.size(), 4u);
    std::vector<std::string> texts;
    for (const StatusLogData& row : rows) {
        EXPECT_EQ(row.errorLevel, "3");
        EXPECT_TRUE(row.sent) << row.ToString();
        EXPECT_EQ(row.deviceName, "");
        texts.push_back(row.physicalId + ":" + row.errorDetail);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"2:ON", "3:OFF", "0:ON-DOWN", "0:OFF-DOWN"}));
    EXPECT_EQ(LogCapture::Count(log, "[W] DI/DO output ct chg [2-ON]. err_cd:"), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[I] ErrMgr InputContactChange list size:2"), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[I] ErrMgr InputContactChange end list size:2"), 1u) << log;

    // One contact request per list.
    const auto changes = Requests("OutputContactChanged");
    ASSERT_EQ(changes.size(), 3u);
    const std::unique_ptr<XmlNode> tree = XmlNode::ParseString(changes[0].body);
    const auto first = ElementsNamed(*tree, "c");
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(Attribute(first[0], "index"), "2");
    EXPECT_EQ(first[0]->value_, "1");
    EXPECT_EQ(first[1]->value_, "0");
    // Outside the window only the forced power mails go.
    const auto mails = Requests("SendLoggerAlertMail");
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_EQ(MailTexts(mails[0]), (std::vector<std::string>{"3", "20240501100100", "", "", "", "", "0", "停電"}));
    EXPECT_EQ(MailTexts(mails[1]), (std::vector<std::string>{"3", "20240501100200", "", "", "", "", "0", "停電復帰"}));
}

TEST_F(ErrorManagerTest, AnEmptyContactListOnlyLogs) {
    LogCapture capture;
    Manager()->InputContactChange(std::make_shared<ContactList>());
    Manager()->InputContactChange(nullptr);
    ASSERT_TRUE(DrainRequests());
    const std::string log = capture.Finish();
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(cloud_.RequestCount(), 0u);
    EXPECT_EQ(LogCapture::Count(log, "InputContactChange list size:0"), 2u) << log;
    EXPECT_EQ(LogCapture::Count(log, "InputContactChange end list size:0"), 2u) << log;
}

// Without a cloud connection the work items end without sending.
TEST_F(ErrorManagerTest, WithoutCloudConnectionNothingIsSentOrMarked) {
    LoadPlant(AlertEntry("1", 0, 1), "");
    Detect("1", "0101", "E1");
    auto contacts = std::make_shared<ContactList>();
    contacts->push_back(std::make_shared<InputContactResult>(2, true, Now(), false));
    Manager()->InputContactChange(contacts);
    ASSERT_TRUE(DrainRequests());
    EXPECT_EQ(cloud_.RequestCount(), 0u);
    const std::vector<StatusLogData> rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    for (const StatusLogData& row : rows) EXPECT_FALSE(row.sent);
}

TEST_F(ErrorManagerTest, NotifiableLevels) {
    LoadPlant(AlertEntry("1", 0, 0) + AlertEntry("7", 0, 1) + AlertEntry("S", 1, 1));
    const std::vector<std::pair<std::string, bool>> cases = {
        {"1", false}, {"2", true},  {"3", true}, {"R", true},  {"S", true}, {"7", false},
        {"R7", false}, {"8", false}, {"R8", false}, {"9", true}, {"R9", true}, {"X", false}};
    for (const auto& c : cases) EXPECT_EQ(Manager()->IsEnableErrorLevel(c.first), c.second) << c.first;
}

// A status-log file that is no database: a clear line, one system-error
// warning, and the event still goes to the cloud.
TEST_F(ErrorManagerTest, AnUnwritableStatusLogStillQueuesTheEvent) {
    root_->WriteFile(StatusLogDataBase::GetInstance()->GetCurrentDataBaseFilePath(), std::string(2048, 'z'));
    LogCapture capture;
    Detect("1", "0101", "E1");
    ASSERT_TRUE(DrainRequests());
    const std::string log = capture.Finish();

    EXPECT_EQ(LogCapture::Count(log, "[W] SystemErrMgr Detect DB err."), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[E] SLDatInf Init DBFl err. [Corrupt image: file is not a database"), 1u) << log;
    // The system error's own row could not be written either and reported
    // nothing more; the marks after the server's answers fail clearly.
    EXPECT_EQ(LogCapture::Count(log, "[E] SLDatInf Insert DB err. [Corrupt image"), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[E] SLDatInf UdRecordsInSent err. [Corrupt image"), 2u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[E] SLDatInf"), 4u) << log;
    std::vector<std::string> sent;
    for (const auto& tree : ErrorTrees()) {
        const XmlNode* e = ElementsNamed(*tree, "e")[0];
        sent.push_back(Attribute(e, "level") + ":" + e->value_);
    }
    EXPECT_EQ(sent, (std::vector<std::string>{"8:DBError", "1:E1"}));
}

// Rows of events while the status log cannot be written are kept and
// written once it can again: every one once, in the order of the events.
TEST_F(ErrorManagerTest, RowsOfEventsWhileWritesAreOffAreWrittenWhenTheyAreOnAgain) {
    // No server: the rows are what is looked at, not the sends.
    LoadPlant(AlertEntry("3", 0, 0), "");
    struct Case {
        const char* name;
        int events;
        bool next_event_writes;  // else the periodic retry
    };
    const std::vector<Case> cases = {
        {"power outages and returns, then an event", 30, true},
        {"power outages and returns, then the retry", 30, false},
    };
    int written = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileUtil::GetInstance()->SetDbWriteEnable(false);
        std::vector<std::string> expected;
        for (int i = 0; i < c.events; ++i) {
            Clock::Advance(1000000);
            auto list = std::make_shared<ContactList>();
            list->push_back(std::make_shared<InputContactResult>(0, i % 2 == 0, TimeStamp(), true));
            expected.push_back(list->back()->GetStateText());
            Manager()->InputContactChange(list);
        }
        EXPECT_EQ(Manager()->PendingRowCount(), static_cast<std::size_t>(c.events));
        FileUtil::GetInstance()->SetDbWriteEnable(true);
        if (c.next_event_writes) {
            Clock::Advance(1000000);
            Detect("1", "0101", "E1");
            expected.push_back("");
        } else {
            Manager()->WritePendingRows();
        }
        EXPECT_EQ(Manager()->PendingRowCount(), 0u);
        ASSERT_TRUE(DrainRequests());
        const std::vector<StatusLogData> rows = Rows();
        ASSERT_EQ(rows.size(), written + expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(rows[written + i].errorDetail, expected[i]) << i;
            if (i > 0) {
                EXPECT_LT(rows[written + i - 1].time, rows[written + i].time) << i;
            }
        }
        written = static_cast<int>(rows.size());
    }
}

// A row the status log refuses for what it holds (no physical id: a logger
// without an id or a board serial) is never kept: it would hold back every
// row after it for good.
TEST_F(ErrorManagerTest, ARowThatCanNeverBeStoredHoldsNothingBack) {
    LoadPlant(AlertEntry("7", 0, 0));  // rows only, no sends
    Manager()->DetectComError(TimeStamp(), "7", "", "C0", "", "");
    EXPECT_EQ(Manager()->PendingRowCount(), 0u);
    Clock::Advance(1000000);
    Manager()->DetectComError(TimeStamp(), "7", "0101", "C1", "", "");
    EXPECT_EQ(Manager()->PendingRowCount(), 0u);
    ASSERT_TRUE(DrainRequests());
    const std::vector<StatusLogData> rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].errorCode, "C1");
}

// The queue has a bound: beyond it the oldest rows go, each with a log line.
TEST_F(ErrorManagerTest, KeptRowsAreBoundedAndTheOldestDropped) {
    LoadPlant(AlertEntry("7", 0, 0), "");
    FileUtil::GetInstance()->SetDbWriteEnable(false);
    LogCapture capture;
    const int extra = 5;
    for (int i = 0; i < static_cast<int>(ErrorManager::kPendingRowLimit) + extra; ++i) {
        Clock::Advance(1000000);
        Manager()->DetectComError(TimeStamp(), "7", "0101", "C" + std::to_string(i), "", "");
    }
    EXPECT_EQ(Manager()->PendingRowCount(), ErrorManager::kPendingRowLimit);
    FileUtil::GetInstance()->SetDbWriteEnable(true);
    Manager()->WritePendingRows();
    // Nothing of the events may still run when the test's singletons go.
    ASSERT_TRUE(DrainRequests());
    EXPECT_EQ(cloud_.RequestCount(), 0u);
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[E] ErrMgr Status log row dropped (queue full)."), static_cast<std::size_t>(extra));
    const std::vector<StatusLogData> rows = Rows();
    ASSERT_EQ(rows.size(), ErrorManager::kPendingRowLimit);
    EXPECT_EQ(rows.front().errorCode, "C" + std::to_string(extra));
    EXPECT_EQ(rows.back().errorCode, "C" + std::to_string(ErrorManager::kPendingRowLimit + extra - 1));
}

}  // namespace
}  // namespace event_test
}  // namespace orvf
