// The output-control pseudo device against the simulated daemon under the
// settable clock: what a tick asks and when, the freeze of a failing daemon
// and its "9:internal error" rows after 300 s and their recovery, the
// capacity sent, and an error an earlier run left open.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/OutputControlRs485DeviceManager.h"
#include "PvocdSimulator.h"
#include "control/OutputControlTestSupport.h"
#include "core/DaemonDeviceErrorReport.h"
#include "rs485/DeviceErrorReport.h"
#include "rs485/DeviceErrorTestSupport.h"
#include "support/LogCapture.h"

namespace orvf {
namespace {

using namespace oc_test;
using Sim = pvocd_sim::PvocdSimulator;

const std::vector<Pcs> kPlant = {{"100", "200"}};

class OutputControlRs485DeviceManagerTest : public OutputControlTest {
protected:
    void SetUp() override {
        OutputControlTest::SetUp();
        // The ticks are the test's.
        OutputControlRs485DeviceManager::SetPollingIntervalForTest(3600000);
        DaemonDeviceErrorReport::Install();
        LoadPlant(Plant(General("100"), kPlant));
        MakeScheduleFiles();
        AddScheduleEntry("2024-05-01 09:30:00", 40);
        AddScheduleEntry("2024-05-01 10:30:00", 70);
    }
    void TearDown() override {
        if (device_) device_->StopLogging();
        device_.reset();
        DeviceErrorReport::SetHandler(nullptr);
        OutputControlTest::TearDown();
    }
    void Create(OutputControlRs485DeviceManager::UnrecoveredErrorSource unrecovered = nullptr) {
        device_ = std::make_shared<OutputControlRs485DeviceManager>(std::move(unrecovered));
        device_->StartLogging();
    }
    // Requests of each type the simulator received since the last call, as
    // "6,7".
    std::string Asked() {
        std::string text;
        for (const auto& request : simulator_->Requests()) text += (text.empty() ? "" : ",") + std::to_string(request.type);
        simulator_->ClearRequests();
        return text;
    }
    // One RS-485 control pass as the device control makes it.
    int Pass() {
        device_->ProcOutputControl();
        if (!Manager()->IsOutputControllable()) return -1;  // frozen
        return Manager()->GetCurrentControlRate("0101");
    }
    static std::string Rows() { return testing_support::StatusRows({"9", "R9"}); }

    std::shared_ptr<OutputControlRs485DeviceManager> device_;
};

TEST_F(OutputControlRs485DeviceManagerTest, WhenATickAsks) {
    simulator_ = StartSimulator();
    Create();
    EXPECT_EQ(Asked(), "6,7");
    EXPECT_EQ(Pass(), 40);

    struct Step {
        const char* at;
        const char* asked;
        int rate;
    };
    const std::vector<Step> steps = {
        {"2024-05-01 10:05:00", "", 40},
        {"2024-05-01 10:29:59", "", 40},
        {"2024-05-01 10:30:00", "6,7", 70},
        {"2024-05-01 10:35:00", "6,7", 70},  // no later entry: next is current, reached
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at);
        SetClock(step.at);
        device_->TargetPowerPolling();
        EXPECT_EQ(Asked(), step.asked);
        EXPECT_EQ(Pass(), step.rate);
    }
    AddScheduleEntry("2024-05-01 11:00:00", 20);
    SetClock("2024-05-01 10:40:00");
    device_->TargetPowerPolling();
    EXPECT_EQ(Asked(), "6,7");
    device_->TargetPowerPolling();
    EXPECT_EQ(Asked(), "");
    // An announcement makes the next tick ask, whatever the times.
    Manager()->SetScheduleUpdated();
    device_->TargetPowerPolling();
    EXPECT_EQ(Asked(), "6,7");

    // The daemon's clock condition: the power holds and every tick asks.
    simulator_->SetStatusOverride(10);
    Manager()->SetScheduleUpdated();
    device_->TargetPowerPolling();
    EXPECT_EQ(Asked(), "6,7");
    EXPECT_TRUE(device_->IsClockError());
    device_->TargetPowerPolling();
    EXPECT_EQ(Asked(), "6,7");

    // Status 0 without a time: the power is taken, the daemon counts as
    // lost, the next tick asks again.
    simulator_->SetStatusOverride(-1);
    SqliteShell(ScheduleFile(), "DELETE FROM output_control_schedule;");
    simulator_->SetStatusOverride(0);
    device_->TargetPowerPolling();
    EXPECT_EQ(Asked(), "6,7");
    EXPECT_FALSE(device_->IsPvocdCommunication());
    device_->TargetPowerPolling();
    EXPECT_EQ(Asked(), "6,7");
}

// The daemon's clock is ahead of ours: both starts lie after our now. The
// target it gives holds, and every tick asks until the clocks agree.
TEST_F(OutputControlRs485DeviceManagerTest, BeforeBothStartTimes) {
    simulator_ = StartSimulator();
    simulator_->SetNow([] { return Epoch("2024-05-01 11:00:00"); });
    Create();
    EXPECT_EQ(Asked(), "6,7");
    EXPECT_EQ(Pass(), 70);
    device_->TargetPowerPolling();
    EXPECT_EQ(Asked(), "6,7");
    EXPECT_EQ(Pass(), 70);
}

// Lost daemon: frozen rates, rate 100 at the count's limit, the level-9
// event once the loss has lasted 300 s, and its recovery 300 s after the
// daemon is back.
TEST_F(OutputControlRs485DeviceManagerTest, FreezeAndInternalErrorTimeline) {
    SetClock("2024-05-01 10:00:00");
    simulator_ = StartSimulator();
    Create();
    EXPECT_EQ(Pass(), 40);  // first pass: the open-error check only
    EXPECT_EQ(Pass(), 40);
    simulator_->Stop();

    std::vector<std::string> timeline;
    const auto record = [&](const std::string& what, int rate) {
        timeline.push_back(what + ":" + std::to_string(Manager()->GetPvocdErrorCount()) + ":" + std::to_string(rate) +
                           ":" + Rows());
    };
    SetClock("2024-05-01 10:30:00");
    device_->TargetPowerPolling();
    record("lost", Pass());
    AdvanceSeconds(30);
    device_->TargetPowerPolling();
    record("+30", Pass());
    AdvanceSeconds(30);
    device_->TargetPowerPolling();
    record("+60", Pass());
    AdvanceSeconds(239);
    record("+299", Pass());
    AdvanceSeconds(2);
    record("+301", Pass());

    simulator_ = StartSimulator();
    AdvanceSeconds(30);
    device_->TargetPowerPolling();
    record("back", Pass());
    AdvanceSeconds(299);
    record("back+299", Pass());
    AdvanceSeconds(2);
    record("back+301", Pass());
    EXPECT_FALSE(device_->HasErrorEntry());

    const std::vector<std::string> expected = {
        "lost:1:-1:", "+30:2:-1:", "+60:3:100:", "+299:3:100:", "+301:3:100:9:internal error",
        "back:0:70:9:internal error", "back+299:0:70:9:internal error",
        "back+301:0:70:9:internal error R9:internal error",
    };
    EXPECT_EQ(timeline, expected);
}

TEST_F(OutputControlRs485DeviceManagerTest, DaemonDownAtStart) {
    LogCapture capture;
    Create();
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[D] OCSndCmdRq communication error : -2"), 8u) << log;
    EXPECT_EQ(LogCapture::Count(log, "ResDat is null. Fatal com err"), 1u);
    EXPECT_EQ(LogCapture::Count(log, "ResData is null. Fatal Com err"), 1u);
    EXPECT_EQ(Manager()->GetPvocdErrorCount(), 1);
    EXPECT_FALSE(device_->IsPvocdCommunication());
    EXPECT_EQ(Pass(), -1);
}

TEST_F(OutputControlRs485DeviceManagerTest, CapacitySent) {
    // From the file, which the pass writes the capacity into.
    root_->WriteFile(FileUtil::GetSystemSettingXmlPath(), Plant(General(""), kPlant));
    ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->Load());
    Manager()->UpdateOutputControlSetting();
    simulator_ = StartSimulator();
    const auto capacity_sent = [&] {
        const auto requests = simulator_->Requests();
        simulator_->ClearRequests();
        return requests.empty() ? -1.0 : Sim::GetDouble(requests.back().bytes, 8);
    };
    LogCapture capture;
    Create();
    EXPECT_EQ(capacity_sent(), 0.0);
    // Before the timer runs a pass only warns.
    device_->StopLogging();
    device_->ProcOutputControl();
    EXPECT_EQ(SystemSettingXmlManager::GetInstance()->GetFacilityCertifiedCapacity(), "");
    device_->StartLogging();
    device_->ProcOutputControl();
    device_->ProcOutputControl();
    EXPECT_EQ(SystemSettingXmlManager::GetInstance()->GetFacilityCertifiedCapacity(), "100.000000");
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "ProcOutputControl Not OCtl disable or Not setup"), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "ProcOutputControl set capacity:100.000000"), 1u) << log;
    Manager()->SetScheduleUpdated();
    device_->TargetPowerPolling();
    EXPECT_EQ(capacity_sent(), 100.0);

    // The settings' capacity changes: the next question carries the new one.
    LoadPlant(Plant(General("80.5"), kPlant));
    Manager()->SetScheduleUpdated();
    device_->TargetPowerPolling();
    EXPECT_EQ(capacity_sent(), 80.5);
    EXPECT_EQ(device_->GetCertifiedCapacity(), 80.5);
}

// An event an earlier run left open is taken over at the first pass and
// recovered like any other.
TEST_F(OutputControlRs485DeviceManagerTest, EventLeftOpenByAnEarlierRun) {
    simulator_ = StartSimulator();
    Create([](std::string* time) {
        *time = "2024-05-01 09:00:00";
        return true;
    });
    EXPECT_EQ(Pass(), 40);
    EXPECT_TRUE(device_->HasErrorEntry());
    EXPECT_EQ(Pass(), 40);
    AdvanceSeconds(301);
    EXPECT_EQ(Pass(), 40);
    EXPECT_FALSE(device_->HasErrorEntry());
    EXPECT_EQ(Rows(), "R9:internal error");
}

}  // namespace
}  // namespace orvf
