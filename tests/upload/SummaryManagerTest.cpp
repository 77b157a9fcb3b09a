// The summary cycle on the program clock: the delay to the grid and the
// boundaries it stamps, summaries at each boundary on its own thread, no
// second summary of a boundary after a clock step back, the upload request
// every few summaries, the stop's summary at the next boundary into the
// summary database or, at a power failure, into the backup, and a stop that
// waits for a hanging upload no longer than its bound.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/LoggerManager.h"
#include "database/SummaryBackupDatabase.h"
#include "database/SummaryDatabase.h"
#include "foundation/FileUtil.h"
#include "settings/LoggerSettingXmlManager.h"
#include "support/LogCapture.h"
#include "support/TestCloudServer.h"
#include "support/TestRoot.h"
#include "support/WaitFor.h"
#include "upload/SendSummaryLogController.h"
#include "upload/ServerSendManager.h"
#include "upload/SummaryChannel.h"
#include "upload/SummaryDevice.h"
#include "upload/SummaryFlowTestSupport.h"
#include "upload/SummaryManager.h"
#include "upload/SummaryUploadHook.h"
#include "upload/NamespaceWellFormed.h"

namespace orvf {
namespace {

using namespace summary_flow;
using namespace std::chrono_literals;

// Counts the upload requests of the cycle.
class CountingUpload : public SummaryUploadHook {
public:
    void RequestSendSummaryLog() override { ++requests; }
    bool IsSendingSummaryLog() override { return false; }
    std::atomic<int> requests{0};
};

class SummaryManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::make_unique<TestRoot>();
        SetClock("2024-05-01 10:02:30");
        LoggerSettingXmlManager* settings = LoggerSettingXmlManager::GetInstance();
        settings->SetValue("LogLevel", "0");
        // Rows stay in the cache until a forced write, where a second
        // summary of one time would show as a second row.
        settings->SetValue("SummaryDBWriteInterval", "100000");
        settings->SetValue("AfterSummaryCloudSendInterval", "0");
        device_ = std::make_shared<SummaryDevice>("0101");
        channel_ = std::make_shared<SummaryChannel>(1);
        channel_->AddSummaryDevice(device_);
    }
    void TearDown() override {
        SummaryManager::GetInstance()->Stop(0);
        TestRoot::ResetSingletons();
        // Every document sent reads with a namespace-aware parser.
        EXPECT_TRUE(message_test::AllNamespaceWellFormed(cloud_.Requests()));
        cloud_.Stop();
        Clock::Reset();
        root_.reset();
    }

    static SummaryManager* Manager() { return SummaryManager::GetInstance(); }

    // A reading of the device's output power now.
    void Read(double value) {
        device_->AddValue(std::shared_ptr<TimeStamp>(TimeStamp::Now()), "01", "111202", value, 0, "kW", nullptr, 1);
    }

    // Cached rows of the time.
    static std::size_t CachedAt(const std::string& time) {
        std::size_t count = 0;
        for (const auto& row : SummaryDatabase::GetInstance()->CachedRows()) count += row.Time() == time ? 1 : 0;
        return count;
    }

    // Waits until the boundary's row is in the cache.
    static bool Summarised(const std::string& boundary) {
        return WaitFor([&] { return CachedAt(boundary) == 1; }, 30000ms);
    }

    // Waits until the scheduler waits for that boundary.
    static bool WaitsFor(const std::string& boundary) {
        return WaitFor(
            [&] {
                const auto next = Manager()->GetNextBoundaryForTest();
                return next && next->ToDateTimeString() == boundary;
            },
            30000ms);
    }

    std::unique_ptr<TestRoot> root_;
    TestCloudServer cloud_;
    std::shared_ptr<SummaryDevice> device_;
    std::shared_ptr<SummaryChannel> channel_;
};

TEST_F(SummaryManagerTest, TheDelayAndTheBoundariesFollowTheUtcGrid) {
    struct Case {
        const char* now;
        int minutes;
        std::int64_t delay_ms;
        const char* stamped;  // the boundary a summary due now is stamped with
    };
    const std::vector<Case> cases = {
        {"2024-05-01 10:02:30.250", 5, 149750, "2024-05-01 10:00:00"},
        {"2024-05-01 10:05:00.000", 5, 300000, "2024-05-01 10:05:00"},
        {"2024-05-01 10:04:59.999", 5, 1, "2024-05-01 10:00:00"},
        {"2024-05-01 10:02:30.250", 1, 29750, "2024-05-01 10:02:00"},
        {"2024-05-01 10:59:00.000", 60, 60000, "2024-05-01 10:00:00"},
        {"2024-05-01 23:45:10.000", 30, 890000, "2024-05-01 23:30:00"},
        {"2024-05-01 10:10:00.500", 10, 599500, "2024-05-01 10:10:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        Clock::Set(TimeStamp::ParseDateTimeMillis(c.now)->GetTimestamp());
        EXPECT_EQ(SummaryManager::GetDelayToNextBoundary(c.minutes), c.delay_ms);
        EXPECT_EQ(SummaryManager::BoundaryAtOrBefore(c.minutes, TimeStamp())->ToDateTimeString(), c.stamped);
    }
}

// Started at 10:02:30 with five minutes: the first summary at 10:05, then
// every five minutes; each summary's rows carry its boundary.
TEST_F(SummaryManagerTest, SummariesComeAtEachBoundary) {
    Manager()->Start(5);
    Manager()->AddSummaryChannel(channel_);
    EXPECT_TRUE(Manager()->IsRunning());
    ASSERT_TRUE(WaitsFor("2024-05-01 10:05:00"));
    Read(10);
    SetClock("2024-05-01 10:04:59");
    ASSERT_TRUE(WaitsFor("2024-05-01 10:05:00"));
    EXPECT_EQ(CachedAt("2024-05-01 10:05:00"), 0u);

    SetClock("2024-05-01 10:05:00");
    ASSERT_TRUE(Summarised("2024-05-01 10:05:00"));
    ASSERT_TRUE(WaitsFor("2024-05-01 10:10:00"));
    Read(20);
    Clock::Set(TimeStamp::ParseDateTimeMillis("2024-05-01 10:10:00.400")->GetTimestamp());
    ASSERT_TRUE(Summarised("2024-05-01 10:10:00"));
    ASSERT_TRUE(WaitsFor("2024-05-01 10:15:00"));

    // A clock set far forward: the summary comes at once, stamped with the
    // last boundary passed.
    Read(40);
    SetClock("2024-05-01 10:27:10");
    ASSERT_TRUE(Summarised("2024-05-01 10:25:00"));
    ASSERT_TRUE(WaitsFor("2024-05-01 10:30:00"));

    const auto rows = SummaryDatabase::GetInstance()->CachedRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_DOUBLE_EQ(rows[0].Value(), 10000);
    EXPECT_DOUBLE_EQ(rows[1].Value(), 20000);
    EXPECT_DOUBLE_EQ(rows[2].Value(), 40000);
}

// The clock steps back after the 10:05 summary: when it reaches 10:05
// again no second row is made; the values wait for the next boundary.
TEST_F(SummaryManagerTest, ABoundaryIsNeverSummarisedTwice) {
    LogCapture capture;
    Manager()->Start(5);
    Manager()->AddSummaryChannel(channel_);
    ASSERT_TRUE(WaitsFor("2024-05-01 10:05:00"));
    Read(10);
    SetClock("2024-05-01 10:05:00");
    ASSERT_TRUE(Summarised("2024-05-01 10:05:00"));
    ASSERT_TRUE(WaitsFor("2024-05-01 10:10:00"));

    SetClock("2024-05-01 10:04:58");
    ASSERT_TRUE(WaitsFor("2024-05-01 10:05:00"));
    Read(30);
    SetClock("2024-05-01 10:05:01");
    ASSERT_TRUE(WaitsFor("2024-05-01 10:10:00"));
    EXPECT_EQ(CachedAt("2024-05-01 10:05:00"), 1u);

    SetClock("2024-05-01 10:10:00");
    ASSERT_TRUE(Summarised("2024-05-01 10:10:00"));
    Manager()->Stop(0);
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "Start Summ [2024-05-01 10:05:00]"), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "Skip summ [2024-05-01 10:05:00] last [2024-05-01 10:05:00]"), 1u) << log;
    // The value read after the skipped boundary went into 10:10.
    EXPECT_EQ(Rows(DayFile("20240501")), (std::vector<std::string>{"010101111202|2024-05-01 10:05:00|10000.0|2|3|1|0",
                                                                   "010101111202|2024-05-01 10:10:00|30000.0|2|3|1|0"}));
}

// With two summaries per upload, the second and the fourth timer summary
// ask for one; a stop's summary does not count.
TEST_F(SummaryManagerTest, EveryFewSummariesAnUploadIsAskedFor) {
    Manager()->Start(5);
    auto upload = std::make_shared<CountingUpload>();
    ServerSendManager::GetInstance()->SetSummaryUploadHook(upload);
    Manager()->AddSummaryChannel(channel_);
    const std::vector<int> expected = {0, 1, 1, 2};
    for (int i = 0; i < 4; ++i) {
        Read(1);
        const std::string boundary = std::vector<std::string>{"2024-05-01 10:05:00", "2024-05-01 10:10:00",
                                                              "2024-05-01 10:15:00", "2024-05-01 10:20:00"}[i];
        ASSERT_TRUE(WaitsFor(boundary));
        SetClock(boundary);
        ASSERT_TRUE(Summarised(boundary)) << boundary;
        EXPECT_TRUE(WaitFor([&] { return upload->requests == expected[i]; }, 30000ms)) << boundary;
    }
    Read(1);
    Manager()->Stop(0);
    EXPECT_EQ(upload->requests, 2);
}

// Stopped at 10:07, the rows are stamped 10:10 and written at once; the
// stopped cycle makes no summary when its boundary comes, and a stop
// without channels writes nothing.
TEST_F(SummaryManagerTest, AStopSummarisesAtTheNextBoundaryAndStaysStopped) {
    LogCapture capture;
    SetClock("2024-05-01 10:07:00");
    Manager()->Start(5);
    Manager()->AddSummaryChannel(channel_);
    ASSERT_TRUE(WaitsFor("2024-05-01 10:10:00"));
    Read(42);
    Manager()->Stop(0);
    EXPECT_FALSE(Manager()->IsRunning());
    EXPECT_EQ(Rows(DayFile("20240501")),
              std::vector<std::string>{"010101111202|2024-05-01 10:10:00|42000.0|2|3|1|0"});
    SetClock("2024-05-01 10:10:00");
    Read(1);
    SetClock("2024-05-01 10:15:00");
    Manager()->Stop(0);
    std::this_thread::sleep_for(600ms);  // more than the scheduler's clock poll: nothing may wake
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "Start Summ"), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "Stop summ."), 1u) << log;
    EXPECT_EQ(SummaryDatabase::GetInstance()->CachedRowCount(), 0u);
}

// The daemon stops at 10:07 (its rows stamped 10:10) and runs again at
// 10:08: the stop's rows stay, and the values read since go into 10:15.
TEST_F(SummaryManagerTest, ARestartWithinAPeriodKeepsTheStopsRows) {
    SetClock("2024-05-01 10:07:00");
    Manager()->Start(5);
    Manager()->AddSummaryChannel(channel_);
    ASSERT_TRUE(WaitsFor("2024-05-01 10:10:00"));
    Read(42);
    Manager()->Stop(0);

    SummaryManager::ResetInstanceForTest();
    device_ = std::make_shared<SummaryDevice>("0101");
    channel_ = std::make_shared<SummaryChannel>(1);
    channel_->AddSummaryDevice(device_);
    SetClock("2024-05-01 10:08:00");
    LogCapture capture;
    Manager()->Start(5);
    Manager()->AddSummaryChannel(channel_);
    ASSERT_TRUE(WaitsFor("2024-05-01 10:10:00"));
    Read(10);
    SetClock("2024-05-01 10:10:00");
    ASSERT_TRUE(WaitsFor("2024-05-01 10:15:00"));
    Read(20);
    SetClock("2024-05-01 10:15:00");
    ASSERT_TRUE(Summarised("2024-05-01 10:15:00"));
    Manager()->Stop(0);
    EXPECT_EQ(Rows(DayFile("20240501")), (std::vector<std::string>{"010101111202|2024-05-01 10:10:00|42000.0|2|3|1|0",
                                                                   "010101111202|2024-05-01 10:15:00|15000.0|2|3|1|0"}));
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "Summ rows exist [2024-05-01 10:10:00]"), 1u) << log;
}

// At a power failure the stop's rows go to the backup on the flash while
// the card is switched off; the next start copies them back.
TEST_F(SummaryManagerTest, APowerFailureStopWritesIntoTheBackup) {
    SetClock("2024-05-01 10:08:00");
    Manager()->Start(5);
    Manager()->AddSummaryChannel(channel_);
    Read(7);
    FileUtil::GetInstance()->SetDbWriteEnable(false);
    ASSERT_TRUE(SummaryDatabase::GetInstance()->BackupSummaryDatabase());
    Manager()->Stop(1);
    const std::string flash = FileUtil::GetSummaryBackupDbDirPath() + "/measurement_log_20240501.db";
    EXPECT_EQ(Rows(flash), std::vector<std::string>{"010101111202|2024-05-01 10:10:00|7000.0|2|3|1|0"});
    EXPECT_EQ(Count(DayFile("20240501")), 0);

    SetClock("2024-05-01 10:30:00");
    FileUtil::GetInstance()->SetDbWriteEnable(true);
    Manager()->Start(5);
    EXPECT_EQ(Rows(DayFile("20240501")), std::vector<std::string>{"010101111202|2024-05-01 10:10:00|7000.0|2|3|1|0"});
    EXPECT_FALSE(FileUtil::Exists(flash));
}

// An upload hangs on the cloud: the stop's summary waits for it at most its
// bound (shortened here from 30 s), then writes its rows.
TEST_F(SummaryManagerTest, AStopWaitsForAHangingUploadOnlyWithinItsBound) {
    constexpr std::chrono::milliseconds kLimit = 4000ms;
    Manager()->SetUploadWaitLimitForTest(kLimit);
    LoggerSettingXmlManager::GetInstance()->SetValue("CloudAccessTimeout", "300");
    cloud_.Start();
    TestCloudServer::Reply hang;
    hang.body = TestCloudServer::ResponseDocument("{id}", "SUCCESS");
    hang.delay = 600s;
    cloud_.SetReply("ReceiveLog", hang);
    LoadPlant(cloud_.Url());
    LoggerManager::GetInstance();
    Manager()->Start(5);
    Manager()->AddSummaryChannel(channel_);
    ASSERT_TRUE(WaitsFor("2024-05-01 10:05:00"));
    Read(5);
    Manager()->GetUploadController()->RequestSendSummaryLog();
    ASSERT_TRUE(cloud_.WaitForRequests(1, 30000ms));
    ASSERT_TRUE(ServerSendManager::GetInstance()->IsSendingSummaryLog());

    const auto start = std::chrono::steady_clock::now();
    Manager()->Stop(0);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, kLimit - 1000ms);
    EXPECT_LT(took, 5 * kLimit);
    EXPECT_EQ(Rows(DayFile("20240501")), std::vector<std::string>{"010101111202|2024-05-01 10:05:00|5000.0|2|3|1|0"});
    // The hanging exchange ends with the cloud.
    cloud_.Stop();
}

}  // namespace
}  // namespace orvf
