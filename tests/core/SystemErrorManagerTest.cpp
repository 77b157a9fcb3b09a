#include "core/SystemErrorManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/EventPathTestSupport.h"
#include "foundation/FileUtil.h"
#include "foundation/XmlNode.h"
#include "support/LogCapture.h"
#include "support/RecordingProcessRunner.h"
#include "support/TestCloudServer.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

// Failures met below the logger core reach the system-error reports through
// the handler the reports install, once per kind and run.
TEST(SystemErrorManagerTest, FoundationFailuresAreReportedOncePerRun) {
    TestRoot root;
    LogCapture capture;
    SystemErrorManager* manager = SystemErrorManager::GetInstance();
    ASSERT_EQ(manager->ReportedCount(), 0u);

    EXPECT_FALSE(FileUtil::RemoveFile(root.PathOf("/missing"), true));
    EXPECT_FALSE(XmlNode("a").Write(root.PathOf("/missing/folder/a.xml")));
    EXPECT_EQ(manager->ReportedCount(), 1u);
    manager->DetectDBError();
    manager->DetectDBError();
    EXPECT_EQ(manager->ReportedCount(), 2u);

    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[W] SystemErrMgr Detect file ope err."), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[W] SystemErrMgr Detect DB err."), 1u) << log;
}

using event_test::EventPathTest;

class SystemErrorEventTest : public EventPathTest {
protected:
    static std::vector<std::string> SystemRows() {
        std::vector<std::string> rows;
        for (const StatusLogData& row : event_test::Rows()) {
            if (row.errorLevel == "8") rows.push_back(row.physicalId + ":" + row.errorCode);
        }
        return rows;
    }
};

// Two real database failures (yesterday's day file is no database): one
// warning line, one system-error row, one send.
TEST_F(SystemErrorEventTest, TwoDatabaseFailuresGiveOneWarningAndOneRow) {
    StatusLogDataBase* log_db = StatusLogDataBase::GetInstance();
    const auto yesterday = TimeStamp::PlusMinutes(TimeStamp(), -24 * 60);
    root_->WriteFile(log_db->GetDataBaseFilePath(*yesterday), std::string(2048, 'z'));
    LogCapture capture;
    EXPECT_FALSE(log_db->UdErrRecordInSent(*yesterday, "1", "0101", "E1"));
    EXPECT_FALSE(log_db->UdErrRecordInSent(*yesterday, "1", "0101", "E1"));
    ASSERT_TRUE(event_test::DrainRequests());
    const std::string log = capture.Finish();

    EXPECT_EQ(LogCapture::Count(log, "[W] SystemErrMgr Detect DB err."), 1u) << log;
    // Each failure has its line.
    EXPECT_EQ(LogCapture::Count(log, "[E] SLDatInf Init DBFl err. [Corrupt image"), 2u) << log;
    EXPECT_EQ(SystemRows(), std::vector<std::string>{"L1:DBError"});
    const auto rows = event_test::Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].sent);
    EXPECT_EQ(rows[0].time, event_test::kNow);
    EXPECT_EQ(Requests("ReceiveError").size(), 1u);
}

TEST_F(SystemErrorEventTest, EachKindIsItsOwnEvent) {
    SystemErrorManager::GetInstance()->DetectDBError();
    SystemErrorManager::GetInstance()->DetectFileOperationError();
    SystemErrorManager::GetInstance()->DetectSDCardError();
    SystemErrorManager::GetInstance()->DetectAbnormalRestart();
    SystemErrorManager::GetInstance()->DetectFileOperationError();
    EXPECT_EQ(SystemRows(), (std::vector<std::string>{"L1:DBError", "L1:FileOperationError", "L1:SDCardError",
                                                      "L1:AbnormalRestart"}));
}

TEST_F(SystemErrorEventTest, WithoutALoggerIdTheBoardSerialNamesTheLogger) {
    LoadPlant(event_test::AlertEntry("1", 0, 1), "");
    ScopedRecordingProcessRunner runner;
    runner->SetDefaultResult(RecordingProcessRunner::Exited(0, "board tool\nSER42\n"));
    SystemErrorManager::GetInstance()->DetectDBError();
    EXPECT_EQ(SystemRows(), std::vector<std::string>{"SER42:DBError"});
}

}  // namespace
}  // namespace orvf
