// Status codes on the real event path: rows in the status log, sends to the
// test cloud, marks after its answer.

#include "core/StatusCodeManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/EventPathTestSupport.h"
#include "support/LogCapture.h"
#include "support/TestCloudServer.h"

namespace orvf {
namespace event_test {
namespace {

StatusCodeManager* Codes() { return StatusCodeManager::GetInstance(); }

// The clock moves on after the call, so two codes set in a row never share a clock reading.
void Set(const std::string& key, const std::string& code) {
    Codes()->SetStCd(key, code, std::make_shared<TimeStamp>());
    Clock::Advance(1000000);
}

class StatusCodeManagerTest : public EventPathTest {};

// Five calls make four changes. The second "5" for 0101 equals the code already held and leaves no
// trace, while going back from "6" to "5" counts again, and 0102 is compared with its own code
// only.
TEST_F(StatusCodeManagerTest, EachChangeIsOneRowAndOneSend) {
    LogCapture capture;
    Set("0101", "5");
    Set("0101", "5");
    Set("0101", "6");
    Set("0101", "5");
    Set("0102", "5");
    // Rows are marked as sent only after the cloud's answer, so the requests must be through
    // before rows and log are read.
    ASSERT_TRUE(DrainRequests());
    const std::string log = capture.Finish();

    EXPECT_EQ(Codes()->GetStCd("0101"), "5");
    // A key that was never set reads as an empty code, not as an error.
    EXPECT_EQ(Codes()->GetStCd("0909"), "");
    std::vector<std::string> rows;
    for (const StatusLogData& row : Rows()) {
        EXPECT_EQ(row.errorLevel, "S");
        EXPECT_TRUE(row.sent) << row.ToString();
        rows.push_back(row.physicalId + ":" + row.errorCode);
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"0101:5", "0101:6", "0101:5", "0102:5"}));
    EXPECT_EQ(Requests("ReceiveError").size(), 4u);
    // No alert mail for a status code.
    EXPECT_EQ(cloud_.RequestCount(), 4u);
    // The first change of a key shows its old code as empty.
    EXPECT_EQ(LogCapture::Count(log, "[I] StCdMgr [0101] St cd chg. cd [] -> [5]"), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[I] StCdMgr [0101] St cd chg. cd [6] -> [5]"), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "St cd chg."), 4u) << log;
}

TEST_F(StatusCodeManagerTest, AnEmptyKeyOrCodeChangesNothing) {
    Set("0101", "5");
    LogCapture capture;
    Set("0101", "");
    Set("", "7");
    ASSERT_TRUE(DrainRequests());
    const std::string log = capture.Finish();
    EXPECT_EQ(Codes()->GetStCd("0101"), "5");
    // The one row is from the valid call before the capture; the two refused calls add only their
    // warnings.
    EXPECT_EQ(Rows().size(), 1u);
    EXPECT_EQ(LogCapture::Count(log, "[W] StCdMgr SetStCd param err. [0101] []"), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[W] StCdMgr SetStCd param err. [] [7]"), 1u) << log;
}

TEST_F(StatusCodeManagerTest, LevelSKeptFromTheCloudIsOnlyWritten) {
    LoadPlant(AlertEntry("S", 0, 0));
    Set("0101", "5");
    ASSERT_TRUE(DrainRequests());
    const std::vector<StatusLogData> rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    // The row is written all the same; it just stays unsent, and no request of any kind goes out.
    EXPECT_FALSE(rows[0].sent);
    EXPECT_EQ(cloud_.RequestCount(), 0u);
}

TEST_F(StatusCodeManagerTest, AFailedSendLeavesTheRowForTheResending) {
    // The request does reach the cloud, once, but the answer is a failure. The sent mark follows
    // the answer and not the attempt.
    ReplyStatus(cloud_, "ReceiveError", "FAILURE");
    Set("0101", "5");
    ASSERT_TRUE(DrainRequests());
    const std::vector<StatusLogData> rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].sent);
    EXPECT_EQ(Requests("ReceiveError").size(), 1u);
}

}  // namespace
}  // namespace event_test
}  // namespace orvf
