// A schedule announcement of the output-control daemon end to end: the
// simulated daemon connects to the logger's socket, the unsent schedule
// entries go to the test cloud, and only what the cloud took is marked sent.

#include <gtest/gtest.h>

#include <Poco/Thread.h>

#include <string>
#include <vector>

#include "control/OControlSocketWork.h"
#include "control/OutputControlServer.h"
#include "PvocdSimulator.h"
#include "control/OutputControlTestSupport.h"
#include "support/LogCapture.h"
#include "support/TestCloudServer.h"
#include "support/WaitFor.h"
#include "upload/SummaryFlowTestSupport.h"

namespace orvf {
namespace {

using namespace oc_test;

class OutputControlAnnouncementTest : public OutputControlTest {
protected:
    void SetUp() override {
        OutputControlTest::SetUp();
        LoggerSettingXmlManager::GetInstance()->SetValue("CloudAccessTimeout", "5");
        cloud_.Start();
        summary_flow::LoadPlant(cloud_.Url());
        MakeScheduleFiles();
        AddScheduleEntry("2024-05-01 09:00:00", 100, 1);
        AddScheduleEntry("2024-05-01 10:00:00", 60);
        AddScheduleEntry("2024-05-01 10:30:00", 40);
        AddScheduleEntry("2024-05-01 11:00:00", 0);
        simulator_ = StartSimulator();
        OControlSocketWork::SetTimeoutsForTest(5000ms, 60000ms);
        server_ = std::make_unique<OutputControlServer>();
        thread_.start(*server_);
        // The thread's start returns before the socket exists, so an announcement made without
        // this wait could find nothing to connect to.
        ASSERT_TRUE(WaitFor([&] { return server_->IsListening(); }, 10000ms));
    }
    void TearDown() override {
        // Close ends the server's run loop so that join can return; the server may be destroyed
        // only after that, because the thread runs on the object itself.
        server_->Close();
        thread_.join();
        server_.reset();
        cloud_.Stop();
        OutputControlTest::TearDown();
    }
    static std::string Stored() {
        return SqliteShell(ScheduleFile(), "SELECT controlRate, sent FROM output_control_schedule ORDER BY time;");
    }

    TestCloudServer cloud_;
    std::unique_ptr<OutputControlServer> server_;
    Poco::Thread thread_;
};

TEST_F(OutputControlAnnouncementTest, UnsentEntriesGoUpAndAreMarked) {
    LogCapture capture;
    EXPECT_EQ(simulator_->Announce(60000ms), 0);
    const std::string log = capture.Finish();
    // Four entries less the one stored as sent gives 3.
    EXPECT_EQ(LogCapture::Count(log, "[D] OCSvr send size:3"), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[D] OCSvr send rt:0"), 1u) << log;
    ASSERT_EQ(cloud_.RequestCount(), 1u);
    const auto request = cloud_.Requests().front();
    EXPECT_EQ(request.command, "UpdateOutputControlSchedule");
    EXPECT_EQ(LogCapture::Count(request.body, "20240501080000"), 1u) << request.body;
    for (const char* time : {"20240501100000", "20240501103000", "20240501110000"}) {
        EXPECT_EQ(LogCapture::Count(request.body, time), 1u) << request.body;
    }
    // The entry already marked sent must not go up a second time.
    EXPECT_EQ(LogCapture::Count(request.body, "20240501090000"), 0u) << request.body;
    EXPECT_EQ(Stored(), "100|1\n60|1\n40|1\n0|1\n");
    EXPECT_TRUE(Manager()->TakeScheduleUpdated());

    // Nothing left: nothing sent.
    EXPECT_EQ(simulator_->Announce(60000ms), 4);
    // The count is still 1 from the first announcement, so result 4 came without any upload.
    EXPECT_EQ(cloud_.RequestCount(), 1u);
}

TEST_F(OutputControlAnnouncementTest, ARefusedUploadLeavesTheEntriesUnsent) {
    cloud_.SetDefaultStatus("FAILURE");
    EXPECT_EQ(simulator_->Announce(60000ms), 1);
    EXPECT_GE(cloud_.RequestCount(), 1u);
    // Only 09:00 shows 1, and that mark dates from SetUp; the refusal changed no row.
    EXPECT_EQ(Stored(), "100|1\n60|0\n40|0\n0|0\n");

    // The next announcement sends them again.
    cloud_.SetDefaultStatus("SUCCESS");
    cloud_.ClearRequests();
    EXPECT_EQ(simulator_->Announce(60000ms), 0);
    EXPECT_EQ(Stored(), "100|1\n60|1\n40|1\n0|1\n");
}

}  // namespace
}  // namespace orvf
