// The summary upload against the test cloud on loopback: rows marked sent
// only on SUCCESS and only those uploaded (with the values uploaded), one
// resend, nothing lost after two failures, the backlog caught up in uploads
// within the row budget, a clamped value, the resend of a past period, and a
// scripted day of five-minute summaries with power failures and refusals
// after which the cloud holds every row once, with its last value.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/LoggerManager.h"
#include "database/DatabaseSession.h"
#include "database/SummaryBackupDatabase.h"
#include "database/SummaryDatabase.h"
#include "database/SummaryTestSupport.h"
#include "foundation/FileUtil.h"
#include "foundation/StringUtil.h"
#include "foundation/UnitUtility.h"
#include "settings/LoggerSettingXmlManager.h"
#include "support/LogCapture.h"
#include "support/TestCloudServer.h"
#include "support/TestRoot.h"
#include "support/WaitFor.h"
#include "upload/SendSummaryLogController.h"
#include "upload/ServerSendManager.h"
#include "upload/SummaryChannel.h"
#include "upload/SummaryDataResendingManager.h"
#include "upload/SummaryDevice.h"
#include "upload/SummaryFlowTestSupport.h"
#include "upload/SummaryManager.h"
#include "upload/NamespaceWellFormed.h"

namespace orvf {
namespace {

using namespace summary_flow;
using namespace std::chrono_literals;

// A stored row as the cloud should hold it.
struct Stored {
    std::string value;  // the record's text: cut to 32 bits
    std::string fs;
    bool sent = false;
};
using StoredRows = std::map<TestCloudServer::SummaryKey, Stored>;

// Every row of every summary day file, by common id and compact time.
StoredRows AllDbRows() {
    StoredRows rows;
    const std::string folder = FileUtil::GetInstance()->GetSummaryDbDirPath();
    for (const std::string& name : FileUtil::ListFiles(folder)) {
        if (name.rfind("measurement_log_", 0) != 0 || name.size() < 3 || name.substr(name.size() - 3) != ".db")
            continue;
        for (const std::string& line :
             Query(folder + "/" + name, "SELECT commonId, time, IFNULL(value, 0), fs, sent FROM measurement_log;")) {
            const std::vector<std::string> parts = StringUtil::Split(line, '|');
            if (parts.size() != 5) {
                ADD_FAILURE() << line;
                continue;
            }
            Stored stored;
            stored.value = std::to_string(UnitUtility::CutToInt32(std::stod(parts[2])));
            stored.fs = parts[3];
            stored.sent = parts[4] == "1";
            rows[{parts[0], TimeStamp::ParseDateTime(parts[1])->ToString()}] = stored;
        }
    }
    return rows;
}

std::size_t UnsentRows() {
    std::size_t count = 0;
    for (const auto& row : AllDbRows()) count += row.second.sent ? 0 : 1;
    return count;
}

// The cloud holds every stored row under its key with its value, and
// nothing else.
::testing::AssertionResult CloudHoldsTheRows(const TestCloudServer& cloud) {
    const StoredRows stored = AllDbRows();
    const TestCloudServer::SummaryRows held = cloud.SummaryRecords();
    for (const auto& row : stored) {
        const auto found = held.find(row.first);
        if (found == held.end()) {
            return ::testing::AssertionFailure() << "missing " << row.first.first << " " << row.first.second;
        }
        if (found->second.value != row.second.value || found->second.fs != row.second.fs) {
            return ::testing::AssertionFailure() << row.first.first << " " << row.first.second << ": cloud "
                                                 << found->second.value << "/" << found->second.fs << ", stored "
                                                 << row.second.value << "/" << row.second.fs;
        }
    }
    if (held.size() != stored.size()) {
        return ::testing::AssertionFailure() << "cloud holds " << held.size() << " rows, stored " << stored.size();
    }
    return ::testing::AssertionSuccess();
}

class SummaryUploadTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::make_unique<TestRoot>();
        // Uploads, not power cuts: the thousands of writes of a day need
        // not each wait for the disk.
        DatabaseSession::SetSyncForTest(false);
        SetClock("2024-05-01 10:00:00");
        LoggerSettingXmlManager* settings = LoggerSettingXmlManager::GetInstance();
        settings->SetValue("LogLevel", "0");
        settings->SetValue("AfterSummaryCloudSendInterval", "0");
        settings->SetValue("CloudAccessTimeout", "2");
        cloud_.Start();
        LoadPlant(cloud_.Url());
        LoggerManager::GetInstance();
        upload_ = std::make_shared<SendSummaryLogController>();
        ServerSendManager::GetInstance()->SetSummaryUploadHook(upload_);
    }
    void TearDown() override {
        SummaryDatabaseBase::SetMaxUploadRowsForTest(0);
        SummaryManager::SetMemoryReleaseForTest(true);
        SummaryManager::GetInstance()->Stop(0);
        TestRoot::ResetSingletons();
        upload_.reset();
        // Every document sent reads with a namespace-aware parser.
        EXPECT_TRUE(message_test::AllNamespaceWellFormed(cloud_.Requests()));
        cloud_.Stop();
        Clock::Reset();
        root_.reset();
    }

    // Rows of one summary time, written to the day file: physical ids
    // "01NN", branch 01, value ids "1112NN" (averages, fs 3).
    static void AddRows(const std::string& time, int devices, int values, double offset = 0) {
        summary_test::AddRows(time, devices, values, offset, "1112", 3);
        Flush();
    }

    // Asks for an upload and waits until it and its follow-ups have ended
    // (successfully, or failed with its rows kept).
    void Upload() {
        upload_->RequestSendSummaryLog();
        ASSERT_TRUE(
            WaitFor([&] { return !upload_->IsRequested() && (!upload_->IsSending() || upload_->IsLastSendFailed()); },
                    30000ms));
    }

    std::vector<TestCloudServer::Received> ReceiveLogs() const {
        std::vector<TestCloudServer::Received> found;
        for (const auto& request : cloud_.Requests()) {
            if (request.command == "ReceiveLog") found.push_back(request);
        }
        return found;
    }

    static std::size_t RecordsIn(const TestCloudServer::Received& request) {
        return LogCapture::Count(request.body, "<p ");
    }

    std::unique_ptr<TestRoot> root_;
    TestCloudServer cloud_;
    std::shared_ptr<SendSummaryLogController> upload_;
};

// Only a reply whose status is exactly SUCCESS marks the rows sent; after
// any other the rows are kept, and the next request resends them.
TEST_F(SummaryUploadTest, OnlySuccessMarksTheRowsAndAFailedUploadIsResentOnce) {
    struct Case {
        const char* name;
        TestCloudServer::Reply reply;
    };
    TestCloudServer::Reply server_error = TestCloudServer::StatusReply("SUCCESS");
    server_error.http_status = 500;
    TestCloudServer::Reply not_xml;
    not_xml.body = "SUCCESS";
    const std::vector<Case> cases = {
        {"FAILURE", TestCloudServer::StatusReply("FAILURE")},
        {"lower case", TestCloudServer::StatusReply("success")},
        {"blank inside", TestCloudServer::StatusReply(" SUCCESS")},
        {"HTTP 500", server_error},
        {"no XML", not_xml},
        {"no answer in time", TestCloudServer::StatusReply("SUCCESS", 5000ms)},
    };
    int minute = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char time[32];
        std::snprintf(time, sizeof time, "2024-05-01 10:%02d:00", minute);
        SetClock(time);
        AddRows(time, 2, 2);
        std::snprintf(time, sizeof time, "2024-05-01 10:%02d:00", minute + 2);
        minute += 5;
        SetClock(time);
        cloud_.SetReply("ReceiveLog", c.reply);
        const std::size_t before = ReceiveLogs().size();
        Upload();
        ASSERT_TRUE(upload_->IsLastSendFailed());
        EXPECT_EQ(upload_->KeptRowCountForTest(), 4u);
        EXPECT_EQ(UnsentRows(), 4u);
        EXPECT_TRUE(upload_->IsSending());

        cloud_.SetReply("ReceiveLog", TestCloudServer::StatusReply("SUCCESS"));
        Upload();
        EXPECT_FALSE(upload_->IsLastSendFailed());
        EXPECT_FALSE(upload_->IsSending());
        EXPECT_EQ(UnsentRows(), 0u);
        const auto requests = ReceiveLogs();
        ASSERT_EQ(requests.size(), before + 2);
        // The resend is the same rows again.
        EXPECT_EQ(RecordsIn(requests[before]), 4u);
        EXPECT_EQ(RecordsIn(requests[before + 1]), 4u);
    }
    EXPECT_TRUE(CloudHoldsTheRows(cloud_));
}

// The retry timer resends a failed upload ten seconds later by itself.
TEST_F(SummaryUploadTest, TheRetryTimerResendsAFailedUpload) {
    // A tenth of the 10 s wait (the same timer, started by the failure): time
    // enough still for the test to answer SUCCESS before the resend comes.
    upload_->SetRetryDelayForTest(SendSummaryLogController::kRetryDelayMs / 10);
    AddRows("2024-05-01 10:05:00", 1, 3);
    SetClock("2024-05-01 10:07:00");
    cloud_.SetReply("ReceiveLog", TestCloudServer::StatusReply("FAILURE"));
    Upload();
    ASSERT_TRUE(upload_->IsLastSendFailed());
    cloud_.SetReply("ReceiveLog", TestCloudServer::StatusReply("SUCCESS"));
    ASSERT_TRUE(WaitFor([] { return UnsentRows() == 0; }, 30000ms));
    EXPECT_TRUE(WaitFor([&] { return !upload_->IsSending(); }, 30000ms));
    EXPECT_EQ(ReceiveLogs().size(), 2u);
    EXPECT_TRUE(CloudHoldsTheRows(cloud_));
}

// The day files cannot be opened while an upload reads (the card's writes
// are off at a power failure): their rows are not taken for passed, and the
// next upload sends them.
TEST_F(SummaryUploadTest, RowsOfAFileThatCouldNotBeReadGoWithTheNextUpload) {
    AddRows("2024-05-01 10:05:00", 2, 3);
    SetClock("2024-05-01 10:07:00");
    FileUtil::GetInstance()->SetDbWriteEnable(false);
    Upload();
    FileUtil::GetInstance()->SetDbWriteEnable(true);
    EXPECT_EQ(UnsentRows(), 6u);
    SetClock("2024-05-01 10:12:00");
    Upload();
    EXPECT_EQ(UnsentRows(), 0u);
    EXPECT_TRUE(CloudHoldsTheRows(cloud_));
}

// One failed write (a full card) moves the day's writing to its numbered
// file: the next upload carries the unsent rows of both files and marks
// each row in its own file.
TEST_F(SummaryUploadTest, AfterOneFailedWriteTheUploadTakesEveryFileOfTheDay) {
    AddRows("2024-05-01 10:05:00", 2, 3);
    summary_test::AddRows("2024-05-01 10:10:00", 2, 3, 0, "1112", 3);
    summary_test::FailOneWrite("2024-05-01 10:10:00");
    Flush();
    const std::string folder = FileUtil::GetInstance()->GetSummaryDbDirPath();
    ASSERT_TRUE(FileUtil::Exists(folder + "/measurement_log_20240501_1.db"));
    SetClock("2024-05-01 10:12:00");
    Upload();
    EXPECT_EQ(UnsentRows(), 0u);
    EXPECT_EQ(Query(folder + "/measurement_log_20240501.db", "SELECT COUNT(*) FROM measurement_log WHERE sent = 1;"),
              (std::vector<std::string>{"6"}));
    EXPECT_EQ(Query(folder + "/measurement_log_20240501_1.db", "SELECT COUNT(*) FROM measurement_log WHERE sent = 1;"),
              (std::vector<std::string>{"6"}));
    EXPECT_TRUE(CloudHoldsTheRows(cloud_));
}

// The older file of the day cannot be opened during an upload: its rows are
// neither sent nor marked, and the catch-up time stays before them, so the
// next upload carries them.
TEST_F(SummaryUploadTest, RowsOfAnOlderFileThatCannotBeOpenedGoWithTheNextUpload) {
    AddRows("2024-05-01 10:05:00", 2, 3);
    summary_test::AddRows("2024-05-01 10:10:00", 2, 3, 0, "1112", 3);
    summary_test::FailOneWrite("2024-05-01 10:10:00");
    Flush();
    const std::string plain = FileUtil::GetInstance()->GetSummaryDbDirPath() + "/measurement_log_20240501.db";
    {
        summary_test::UnopenableFile broken(plain);
        SetClock("2024-05-01 10:12:00");
        Upload();
        EXPECT_LE(*upload_->GetCatchUpTime(), *At("2024-05-01 10:05:00"));
    }
    EXPECT_EQ(UnsentRows(), 6u);
    SetClock("2024-05-01 10:17:00");
    Upload();
    EXPECT_EQ(UnsentRows(), 0u);
    EXPECT_TRUE(CloudHoldsTheRows(cloud_));
}

// The upload and its resend both refused: the rows stay unsent, and the
// next upload carries them with the new ones.
TEST_F(SummaryUploadTest, NothingIsLostAfterTwoFailures) {
    LogCapture capture;
    AddRows("2024-05-01 10:05:00", 2, 3);
    SetClock("2024-05-01 10:07:00");
    cloud_.SetReply("ReceiveLog", TestCloudServer::StatusReply("FAILURE"));
    Upload();
    Upload();
    EXPECT_FALSE(upload_->IsLastSendFailed());
    EXPECT_FALSE(upload_->IsSending());
    EXPECT_EQ(UnsentRows(), 6u);

    AddRows("2024-05-01 10:10:00", 2, 3);
    SetClock("2024-05-01 10:17:00");
    cloud_.SetReply("ReceiveLog", TestCloudServer::StatusReply("SUCCESS"));
    Upload();
    EXPECT_EQ(UnsentRows(), 0u);
    const auto requests = ReceiveLogs();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(RecordsIn(requests[2]), 12u);
    EXPECT_TRUE(CloudHoldsTheRows(cloud_));
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[W] SSLC Snd summ dat failed. retry"), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[W] SSLC ReSnd summ dat failed. no retry"), 1u) << log;
}

// A backlog larger than one upload goes out in further uploads at once,
// none over the row budget of an upload, until every row is sent; with a
// smaller backlog budget (whole groups of a time, the window besides) the
// uploads are smaller and more. The cap of an upload is a tenth of its 5000
// here, and so are the rows and the budgets: the same cuts.
TEST_F(SummaryUploadTest, ABacklogGoesOutWithinTheBudgetUntilCaughtUp) {
    struct Case {
        const char* budget;
        std::size_t largest;
    };
    constexpr std::size_t kCap = SummaryDatabaseBase::kMaxUploadRows / 10;
    for (const Case& c : {Case{"500", kCap}, Case{"150", 300u}}) {
        SCOPED_TRACE(c.budget);
        TestRoot root;
        DatabaseSession::SetSyncForTest(false);
        SummaryDatabaseBase::SetMaxUploadRowsForTest(kCap);
        SetClock("2024-05-01 10:00:00");
        LoggerSettingXmlManager::GetInstance()->SetValue("UnsentDataMaxCount", c.budget);
        LoggerSettingXmlManager::GetInstance()->SetValue("AfterSummaryCloudSendInterval", "0");
        LoggerSettingXmlManager::GetInstance()->SetValue("CloudAccessTimeout", "5");
        LoadPlant(cloud_.Url());
        LoggerManager::GetInstance();
        cloud_.ClearRequests();
        cloud_.ClearSummaryRecords();
        // Twelve periods of 100 rows from the day before, unsent.
        for (int hour = 0; hour < 12; ++hour) {
            char time[32];
            std::snprintf(time, sizeof time, "2024-04-30 %02d:00:00", hour + 8);
            AddRows(time, 10, 10);
        }
        // The window of the first upload holds another 100.
        SetClock("2024-05-01 10:00:00");
        auto upload = std::make_shared<SendSummaryLogController>();
        ServerSendManager::GetInstance()->SetSummaryUploadHook(upload);
        AddRows("2024-05-01 10:05:00", 10, 10);
        SetClock("2024-05-01 10:07:00");
        upload->RequestSendSummaryLog();
        ASSERT_TRUE(WaitFor([&] { return !upload->IsRequested() && !upload->IsSending(); }, 120000ms));
        EXPECT_EQ(UnsentRows(), 0u);
        EXPECT_TRUE(CloudHoldsTheRows(cloud_));
        EXPECT_EQ(cloud_.SummaryOverwrites(), 0u);
        std::size_t largest = 0;
        for (const auto& request : ReceiveLogs()) largest = std::max(largest, RecordsIn(request));
        EXPECT_EQ(largest, c.largest);
        EXPECT_GE(ReceiveLogs().size(), 1300 / c.largest);
        EXPECT_LE(ReceiveLogs().size(), 1300 / 100 + 1);
        // Caught up: the next upload finds nothing.
        SetClock("2024-05-01 10:12:00");
        const std::size_t before = ReceiveLogs().size();
        upload->RequestSendSummaryLog();
        ASSERT_TRUE(WaitFor([&] { return !upload->IsRequested() && !upload->IsSending(); }, 30000ms));
        ASSERT_EQ(ReceiveLogs().size(), before + 1);
        EXPECT_EQ(RecordsIn(ReceiveLogs().back()), 0u);
        ServerSendManager::GetInstance()->SetSummaryUploadHook(nullptr);
    }
}

// Rows written while an upload is with the server: a row rewritten with
// another value and a new row of the window stay unsent, and the next
// upload sends them.
TEST_F(SummaryUploadTest, ARowWrittenDuringAnUploadIsNotMarkedSent) {
    AddRows("2024-05-01 10:05:00", 2, 2);
    SetClock("2024-05-01 10:07:00");
    cloud_.SetReply("ReceiveLog", TestCloudServer::StatusReply("SUCCESS", 0ms, true));
    upload_->RequestSendSummaryLog();
    ASSERT_TRUE(cloud_.WaitForRequests(1, 30000ms));
    // The first device's first value again, and a third device, at 10:05.
    SummaryDatabase::GetInstance()->AddCacheLogDat(*At("2024-05-01 10:05:00"), "0101", "01", 4321, "111201", 2, 3, 1);
    SummaryDatabase::GetInstance()->AddCacheLogDat(*At("2024-05-01 10:05:00"), "0103", "01", 55, "111201", 2, 3, 3);
    Flush();
    cloud_.SetReply("ReceiveLog", TestCloudServer::StatusReply("SUCCESS"));
    cloud_.ReleaseHeld();
    ASSERT_TRUE(WaitFor([&] { return !upload_->IsRequested() && !upload_->IsSending(); }, 30000ms));
    EXPECT_EQ(Rows(DayFile("20240501"), "sent = 0"),
              (std::vector<std::string>{"010101111201|2024-05-01 10:05:00|4321.0|2|3|1|0",
                                        "010301111201|2024-05-01 10:05:00|55.0|2|3|3|0"}));
    SetClock("2024-05-01 10:17:00");
    Upload();
    EXPECT_EQ(UnsentRows(), 0u);
    EXPECT_TRUE(CloudHoldsTheRows(cloud_));
    EXPECT_EQ(cloud_.SummaryOverwrites(), 1u);
}

// A value beyond 32 bits goes out held to the range, with a warning, and
// its row is marked sent all the same.
TEST_F(SummaryUploadTest, AValueBeyondThirtyTwoBitsIsClampedWithAWarning) {
    LogCapture capture;
    SummaryDatabase::GetInstance()->AddCacheLogDat(*At("2024-05-01 10:05:00"), "0101", "01", 5e12, "111202", 2, 3, 1);
    SummaryDatabase::GetInstance()->AddCacheLogDat(*At("2024-05-01 10:05:00"), "0101", "01", -5e12, "111203", 2, 3, 1);
    Flush();
    SetClock("2024-05-01 10:07:00");
    Upload();
    EXPECT_EQ(UnsentRows(), 0u);
    const auto held = cloud_.SummaryRecords();
    EXPECT_EQ(held.at({"010101111202", "20240501100500"}).value, "2147483647");
    EXPECT_EQ(held.at({"010101111203", "20240501100500"}).value, "-2147483648");
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[W] SummDB Summ value out of range. id[010101111202]"), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[W] SummDB Summ value out of range. id[010101111203]"), 1u) << log;
}

// A resend of a past period goes day by day in requests of at most the
// chunk's rows (10000; 100 here, the same cuts with a hundredth of the rows),
// sent or not, and changes no sent flag; one resend at a time.
TEST_F(SummaryUploadTest, APastPeriodIsResentInChunks) {
    for (int minute = 0; minute < 5; ++minute) {
        char time[32];
        std::snprintf(time, sizeof time, "2024-04-29 10:%02d:00", minute);
        AddRows(time, 10, 5);  // 250 rows
    }
    AddRows("2024-04-30 10:00:00", 10, 10);  // 100 rows
    AddRows("2024-05-01 09:00:00", 1, 1);
    SummaryDataResendingManager* resend = SummaryDataResendingManager::GetInstance();
    resend->SetChunkRowsForTest(100);
    ASSERT_TRUE(resend->StartResending(At("2024-04-29 00:00:00"), At("2024-04-30 23:59:59"), ""));
    EXPECT_FALSE(resend->StartResending(At("2024-04-29 00:00:00"), At("2024-04-30 23:59:59"), ""));
    ASSERT_TRUE(WaitFor([&] { return !resend->IsResending(); }, 120000ms));
    std::vector<std::size_t> sizes;
    for (const auto& request : cloud_.Requests()) {
        if (request.command == "ReceiveMeasurementData") sizes.push_back(RecordsIn(request));
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{100, 100, 50, 100}));
    EXPECT_EQ(UnsentRows(), 351u);

    // One common id only; and a period whose start is after its end.
    cloud_.ClearRequests();
    ASSERT_TRUE(resend->StartResending(At("2024-04-29 10:00:00"), At("2024-04-29 10:03:00"), "010101111201"));
    ASSERT_TRUE(WaitFor([&] { return !resend->IsResending(); }, 30000ms));
    ASSERT_TRUE(resend->StartResending(At("2024-04-30 00:00:00"), At("2024-04-29 00:00:00"), ""));
    ASSERT_TRUE(WaitFor([&] { return !resend->IsResending(); }, 30000ms));
    ASSERT_EQ(cloud_.RequestCount(), 1u);
    EXPECT_EQ(RecordsIn(cloud_.Requests()[0]), 4u);
}

// A resend of a day whose writing moved on after one failed write carries
// the rows of both its files.
TEST_F(SummaryUploadTest, AResendCarriesEveryFileOfTheDay) {
    AddRows("2024-04-30 10:00:00", 2, 3);
    summary_test::AddRows("2024-04-30 10:05:00", 2, 3, 0, "1112", 3);
    summary_test::FailOneWrite("2024-04-30 10:05:00");
    Flush();
    ASSERT_TRUE(FileUtil::Exists(FileUtil::GetInstance()->GetSummaryDbDirPath() + "/measurement_log_20240430_1.db"));
    SummaryDataResendingManager* resend = SummaryDataResendingManager::GetInstance();
    ASSERT_TRUE(resend->StartResending(At("2024-04-30 00:00:00"), At("2024-04-30 23:59:59"), ""));
    ASSERT_TRUE(WaitFor([&] { return !resend->IsResending(); }, 30000ms));
    std::size_t carried = 0;
    for (const auto& request : cloud_.Requests()) {
        if (request.command == "ReceiveMeasurementData") carried += RecordsIn(request);
    }
    EXPECT_EQ(carried, 12u);
}

// A day of five-minute summaries on the real cycle with its upload every
// two summaries: two power failures (the outage summary into the backup,
// copied back at the next start), refused uploads and uploads whose answer
// never comes. Afterwards the cloud holds every stored row once, with the
// value stored last.
TEST_F(SummaryUploadTest, AScriptedDayEndsWithEveryRowOnceInTheCloud) {
    // The memory release after each summary is not what the day is about,
    // and would take most of its time in a sanitizer build.
    SummaryManager::SetMemoryReleaseForTest(false);
    LoggerSettingXmlManager::GetInstance()->SetValue("CloudAccessTimeout", "1");
    ServerSendManager::GetInstance()->SetSummaryUploadHook(nullptr);
    SetClock("2024-05-01 00:02:30");
    SummaryManager* cycle = SummaryManager::GetInstance();
    const std::shared_ptr<SendSummaryLogController> upload = cycle->GetUploadController();
    auto pcs = std::make_shared<SummaryDevice>("0101");
    auto meter = std::make_shared<SummaryDevice>("0102");
    const auto make_channel = [&] {
        auto channel = std::make_shared<SummaryChannel>(1);
        channel->AddSummaryDevice(pcs);
        channel->AddSummaryDevice(meter);
        return channel;
    };
    const auto idle = [&] {
        return WaitFor([&] { return !upload->IsRequested() && (!upload->IsSending() || upload->IsLastSendFailed()); },
                       30000ms);
    };
    const auto waits_for = [&](const TimeStamp& boundary) {
        return WaitFor(
            [&] {
                cycle->WakeForTest();
                const auto next = cycle->GetNextBoundaryForTest();
                return next && *next == boundary;
            },
            30000ms);
    };
    double energy = 1000;
    const auto read = [&](int period, int minute_in_period) {
        const std::shared_ptr<TimeStamp> now(TimeStamp::Now());
        energy += 0.7 + (period % 7) * 0.1;
        pcs->AddValue(now, "01", "111202", 10 + period % 13 + minute_in_period, 1, "kW", nullptr, 1);
        pcs->AddValue(now, "01", "603202", energy * 10, 1, "kWh", nullptr, 1);
        pcs->AddValue(now, "01", "114202", energy, 0, "kWh", nullptr, 1);
        meter->AddValue(now, "01", "401006", 300 + period, 0, "W/m2", nullptr, 2);
    };

    cycle->Start(5);
    cycle->AddSummaryChannel(make_channel());
    bool powered = true;
    auto boundary = At("2024-05-01 00:05:00");
    for (int period = 1; period <= 288; ++period) {
        SCOPED_TRACE(boundary->ToDateTimeString());
        const bool outage = (period >= 50 && period < 56) || (period >= 200 && period < 203);
        if (period == 100) cloud_.SetReply("ReceiveLog", TestCloudServer::StatusReply("FAILURE"));
        if (period == 111) cloud_.SetReply("ReceiveLog", TestCloudServer::StatusReply("SUCCESS"));
        if (period == 150) cloud_.SetReply("ReceiveLog", TestCloudServer::StatusReply("SUCCESS", 3000ms));
        if (period == 155) cloud_.SetReply("ReceiveLog", TestCloudServer::StatusReply("SUCCESS"));
        if (outage && powered) {
            // The power-off work: card writes off, the copies, the outage
            // summary into the backup.
            Clock::Set(boundary->GetTimestamp() - 200 * 1000000LL);
            FileUtil::GetInstance()->SetDbWriteEnable(false);
            SummaryDatabase::GetInstance()->BackupSummaryDatabase();
            cycle->Stop(1);
            powered = false;
        } else if (!outage && !powered) {
            Clock::Set(boundary->GetTimestamp() - 280 * 1000000LL);
            FileUtil::GetInstance()->SetDbWriteEnable(true);
            cycle->Start(5);
            cycle->AddSummaryChannel(make_channel());
            powered = true;
        }
        if (powered) {
            ASSERT_TRUE(waits_for(*boundary));
            for (int minute : {4, 2}) {
                Clock::Set(boundary->GetTimestamp() - minute * 60 * 1000000LL);
                read(period, minute);
            }
            Clock::Set(boundary->GetTimestamp());
            ASSERT_TRUE(WaitFor(
                [&] {
                    cycle->WakeForTest();
                    const auto last = cycle->GetLastSummaryTimeForTest();
                    return last && *last == *boundary;
                },
                30000ms));
            ASSERT_TRUE(idle());
        }
        boundary->Add(Poco::Timespan::MINUTES, 5);
    }
    SetClock("2024-05-02 00:01:00");
    cycle->Stop(0);

    // What the day left unsent goes out with the next uploads.
    cloud_.SetReply("ReceiveLog", TestCloudServer::StatusReply("SUCCESS"));
    for (int i = 0; i < 10 && UnsentRows() > 0; ++i) {
        AdvanceSeconds(60);
        upload->RequestSendSummaryLog();
        ASSERT_TRUE(idle());
    }
    EXPECT_EQ(UnsentRows(), 0u);
    EXPECT_TRUE(CloudHoldsTheRows(cloud_));
    // Two days' files, the stop's row of the next day among them; four
    // quantities per summary.
    EXPECT_GE(AllDbRows().size(), 4u * 270);
}

}  // namespace
}  // namespace orvf
