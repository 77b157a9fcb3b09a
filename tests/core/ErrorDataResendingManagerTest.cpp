// The resending of unsent events: passes over real status-log files against
// the test cloud, under the settable clock.

#include "core/ErrorDataResendingManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/ErrorManager.h"
#include "core/EventPathTestSupport.h"
#include "foundation/FileUtil.h"
#include "support/LogCapture.h"
#include "support/SqliteShell.h"
#include "support/TestCloudServer.h"
#include "upload/NamespaceWellFormed.h"

namespace orvf {
namespace event_test {
namespace {

ErrorDataResendingManager* Resending() { return ErrorDataResendingManager::GetInstance(); }

// A row written that many minutes before now.
void RowAgo(int minutes, const std::string& level, const std::string& id, const std::string& code,
            const std::string& detail = "") {
    const auto time = TimeStamp::PlusMinutes(TimeStamp(), -minutes);
    ASSERT_TRUE(StatusLogDataBase::GetInstance()->InsertStatusLog(time.get(), level, id, code, detail, "", ""));
}

std::vector<std::string> Unsent() {
    std::vector<std::string> rows;
    for (const StatusLogData& row : Rows()) {
        if (!row.sent) rows.push_back(row.errorLevel + ":" + row.physicalId + ":" + row.errorCode + row.errorDetail);
    }
    return rows;
}

class ErrorDataResendingManagerTest : public EventPathTest {};

// An event the server refused, or did not answer, is sent and marked by the
// next pass.
TEST_F(ErrorDataResendingManagerTest, APassSendsWhatTheServerRefusedOrDidNotAnswer) {
    ReplyStatus(cloud_, "ReceiveError", "FAILURE");
    ErrorManager::GetInstance()->DetectError(TimeStamp(), "1", "0101", "E1", "", "overheat", 0, "", "");
    ASSERT_TRUE(DrainRequests());
    Clock::Advance(60000000);
    ReplyNothing(cloud_, "ReceiveError");
    ErrorManager::GetInstance()->DetectError(TimeStamp(), "2", "0102", "E2", "", "", 0, "", "");
    ASSERT_TRUE(DrainRequests());
    EXPECT_EQ(Unsent(), (std::vector<std::string>{"1:0101:E1", "2:0102:E2"}));

    cloud_.ClearReplies();
    cloud_.ClearRequests();
    Clock::Advance(6 * 60000000LL);
    LogCapture capture;
    Resending()->SendUnsentErrorDataProc();
    const std::string log = capture.Finish();

    EXPECT_TRUE(Unsent().empty());
    const auto elements = OnlyRequestRecords("ReceiveError", "e");
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[0]->value_, "E1");
    EXPECT_EQ(Attribute(elements[0], "t"), "20240501100000");
    EXPECT_EQ(Attribute(elements[0], "x"), "0");
    EXPECT_EQ(elements[1]->value_, "E2");
    // The mails again, each with its row's time.
    const auto mails = Requests("SendLoggerAlertMail");
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_EQ(MailTexts(mails[0]), (std::vector<std::string>{"1", "20240501100000", "E1", "", "PCS-1", "PCS-1", "", ""}));
    EXPECT_EQ(MailTexts(mails[1]), (std::vector<std::string>{"2", "20240501100100", "E2", "", "", "MET-1", "", ""}));
    EXPECT_EQ(LogCapture::Count(log, "[I] ErrDatRSndMgr Send unsent err dat start."), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[V] ErrDatRSndMgr Snd SendLoggerAlertMail to server succeced. "), 2u) << log;
}

// The window: from 00:00 UTC two days back to five minutes ago.
TEST_F(ErrorDataResendingManagerTest, OnlyRowsOfTheWindowAreResent) {
    RowAgo(4, "1", "0101", "young");
    RowAgo(6, "1", "0101", "due");
    RowAgo(10 * 60 + 2 * 24 * 60 - 1, "1", "0101", "first");  // 00:01 two days back
    RowAgo(10 * 60 + 2 * 24 * 60 + 1, "1", "0101", "old");    // before it
    Resending()->SendUnsentErrorDataProc();
    EXPECT_EQ(Unsent(), (std::vector<std::string>{"1:0101:old", "1:0101:young"}));
    std::vector<std::string> codes;
    for (const XmlNode* e : OnlyRequestRecords("ReceiveError", "e")) codes.push_back(e->value_);
    EXPECT_EQ(codes, (std::vector<std::string>{"first", "due"}));
}

// A level kept from the cloud is not sent, and so stays unsent.
TEST_F(ErrorDataResendingManagerTest, ALevelKeptFromTheCloudIsNotSent) {
    LoadPlant(AlertEntry("2", 0, 0));
    RowAgo(10, "2", "0102", "kept");
    RowAgo(9, "1", "0101", "sent");
    Resending()->SendUnsentErrorDataProc();
    EXPECT_EQ(Unsent(), std::vector<std::string>{"2:0102:kept"});
    EXPECT_EQ(OnlyRequestRecords("ReceiveError", "e").size(), 1u);
}

// Contact rows go as one contact list; their mails name the power events.
TEST_F(ErrorDataResendingManagerTest, OnlyContactRowsGoAsAContactList) {
    RowAgo(30, "3", "0", "", "ON-DOWN");
    RowAgo(20, "3", "0", "", "OFF-DOWN");
    RowAgo(10, "3", "2", "", "ON");
    Resending()->SendUnsentErrorDataProc();
    EXPECT_TRUE(Unsent().empty());
    EXPECT_TRUE(Requests("ReceiveError").empty());
    const auto records = OnlyRequestRecords("OutputContactChanged", "c");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0]->value_, "1");
    EXPECT_EQ(Attribute(records[0], "down"), "true");
    EXPECT_EQ(records[1]->value_, "0");
    EXPECT_EQ(Attribute(records[2], "index"), "2");
    EXPECT_EQ(Attribute(records[2], "down"), "false");
    std::vector<std::string> names;
    for (const auto& mail : Requests("SendLoggerAlertMail")) names.push_back(MailTexts(mail)[6] + ":" + MailTexts(mail)[7]);
    EXPECT_EQ(names, (std::vector<std::string>{"0:停電", "0:停電復帰", "2:"}));
}

// Texts that XML cannot carry: a NUL handed to the insert, and control
// characters already in a day file (written by an older daemon or an outside
// tool). The list goes out with them replaced, the other rows and the contact
// rows with it, and every row is marked, so nothing is sent again.
TEST_F(ErrorDataResendingManagerTest, TextsXmlCannotCarryDoNotHoldBackTheList) {
    const std::string r = "\xEF\xBF\xBD";
    RowAgo(40, "1", "0101", std::string("E\0" "1", 3));
    RowAgo(30, "1", "0101", "E2");
    RowAgo(20, "2", "0102", "E3");
    RowAgo(15, "1", "0101", "E4");
    RowAgo(10, "3", "2", "", "ON");
    const std::string file = FileUtil::GetInstance()->GetStatusLogDbDirPath() + "/status_log_20240501.db";
    SqliteShell(file, "UPDATE status_log SET errorCode = 'E' || char(1) || '2' WHERE errorCode = 'E2';"
                      "UPDATE status_log SET deviceName = 'PCS' || char(27) WHERE errorCode = 'E3';");
    ASSERT_EQ(Unsent().size(), 5u);

    LogCapture capture;
    Resending()->SendUnsentErrorDataProc();
    const std::string log = capture.Finish();

    EXPECT_TRUE(Unsent().empty()) << log;
    const auto errors = Requests("ReceiveError");
    ASSERT_EQ(errors.size(), 1u);
    // Every document sent reads with a namespace-aware parser.
    EXPECT_TRUE(message_test::AllNamespaceWellFormed(cloud_.Requests()));
    const auto elements = OnlyRequestRecords("ReceiveError", "e");
    ASSERT_EQ(elements.size(), 4u);
    EXPECT_EQ(elements[0]->value_, "E" + r + "1");
    EXPECT_EQ(elements[1]->value_, "E" + r + "2");
    EXPECT_EQ(elements[2]->value_, "E3");
    EXPECT_EQ(elements[3]->value_, "E4");
    EXPECT_EQ(OnlyRequestRecords("OutputContactChanged", "c").size(), 1u);
    EXPECT_EQ(Requests("SendLoggerAlertMail").size(), 5u);
    EXPECT_EQ(LogCapture::Count(log, "Fail to send unsent dat."), 0u) << log;

    // The next pass finds nothing to send.
    cloud_.ClearRequests();
    Resending()->SendUnsentErrorDataProc();
    EXPECT_TRUE(Requests("ReceiveError").empty());
    EXPECT_TRUE(Requests("SendLoggerAlertMail").empty());
}

// A refused error list leaves the error rows and the contact rows unsent.
TEST_F(ErrorDataResendingManagerTest, ARefusedErrorListPostponesTheContactList) {
    ReplyStatus(cloud_, "ReceiveError", "FAILURE");
    RowAgo(10, "1", "0101", "E1");
    RowAgo(10, "3", "2", "", "ON");
    LogCapture capture;
    Resending()->SendUnsentErrorDataProc();
    const std::string log = capture.Finish();
    EXPECT_EQ(Unsent().size(), 2u);
    EXPECT_TRUE(Requests("OutputContactChanged").empty());
    EXPECT_TRUE(Requests("SendLoggerAlertMail").empty());
    EXPECT_EQ(LogCapture::Count(log, "[I] ErrDatRSndMgr Fail to send unsent dat."), 1u) << log;

    ReplyStatus(cloud_, "OutputContactChanged", "FAILURE");
    cloud_.SetReply("ReceiveError", TestCloudServer::Reply{200, TestCloudServer::ResponseDocument("{id}", "SUCCESS")});
    LogCapture again;
    Resending()->SendUnsentErrorDataProc();
    EXPECT_EQ(Unsent(), std::vector<std::string>{"3:2:ON"});
    EXPECT_EQ(LogCapture::Count(again.Finish(), "[E] ErrDatRSndMgr SendUnsentErrorDataProc In Ct Dat retransmission fail."),
              1u);
}

// A row written while the list is with the server is not marked with it.
TEST_F(ErrorDataResendingManagerTest, ARowWrittenDuringTheExchangeStaysUnsent) {
    TestCloudServer::Reply slow;
    slow.body = TestCloudServer::ResponseDocument("{id}", "SUCCESS");
    slow.delay = 300ms;
    cloud_.SetReply("ReceiveError", slow);
    RowAgo(10, "1", "0101", "E1");
    std::thread pass([] { Resending()->SendUnsentErrorDataProc(); });
    ASSERT_TRUE(WaitFor([&] { return cloud_.InFlight() > 0; }, 10s));
    // Same time, level and device as the row being sent.
    RowAgo(10, "1", "0101", "E1", "again");
    pass.join();
    EXPECT_EQ(Unsent(), std::vector<std::string>{"1:0101:E1again"});
}

TEST_F(ErrorDataResendingManagerTest, TimerRunsFromStartToStopAndNeedsTheCloud) {
    EXPECT_FALSE(Resending()->IsRunning());
    Resending()->Start();
    Resending()->Start();
    EXPECT_TRUE(Resending()->IsRunning());
    Resending()->Stop();
    EXPECT_FALSE(Resending()->IsRunning());
    Resending()->Stop();

    RowAgo(10, "1", "0101", "E1");
    LoadPlant(AlertEntry("1", 0, 1), "");
    Resending()->OnTimer();
    EXPECT_EQ(cloud_.RequestCount(), 0u);
    LoadPlant(AlertEntry("1", 0, 1));
    Resending()->OnTimer();
    EXPECT_TRUE(Unsent().empty());
}

}  // namespace
}  // namespace event_test
}  // namespace orvf
