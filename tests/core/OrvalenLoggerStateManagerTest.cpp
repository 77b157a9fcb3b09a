// The backward-flow state under a temporary root: its decision tables, the
// detections as the contact inputs report them while logging runs, the
// release, and the daemon's first logging start, which closes the relay
// events of the last run in the real relay-history file (read back with the
// sqlite3 program) and asks for one upload.

#include "core/OrvalenLoggerStateManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "control/SelfConsumptionControl.h"
#include "core/LoggerManager.h"
#include "core/LoggerStateRecord.h"
#include "core/LoggingManager.h"
#include "core/LoggingTestSupport.h"
#include "database/ORHistoryDatabase.h"
#include "foundation/Clock.h"
#include "rs485/DiDoController.h"
#include "support/LogCapture.h"
#include "support/SqliteShell.h"
#include "upload/ORHistorySendManager.h"

namespace orvf {
namespace logging_test {
namespace {

OrvalenLoggerStateManager* States() { return OrvalenLoggerStateManager::GetInstance(); }

// Relay events as the contact inputs record them.
void InsertRelayEvents(const std::vector<OvgrRprHistoryData>& events) {
    ORHistoryDatabase::RowList rows;
    for (const auto& event : events) rows.push_back(std::make_shared<OvgrRprHistoryData>(event));
    ASSERT_TRUE(ORHistoryDatabase::GetInstance()->InsertOvgrRprHistory(rows));
}

// Every row of the relay history, oldest first:
// "error_date|error_type|recover_date or NULL|sent".
std::vector<std::string> RelayFileRows() {
    return SqliteLines(ORHistoryDatabase::GetInstance()->GetDataBaseFilePath(),
                       "SELECT error_date, error_type, IFNULL(recover_date, 'NULL'), sent FROM ovgr_rpr_history "
                       "ORDER BY error_date");
}

class OrvalenLoggerStateManagerTest : public LoggingTest {};

TEST_F(OrvalenLoggerStateManagerTest, DecisionTablesAllowNothingOutsideTheKnownCodes) {
    struct Case {
        int state;
        bool auto_recovery;
        bool output_control_allowed;
    };
    const std::vector<Case> cases = {
        {-1, false, false}, {0, true, true}, {1, false, true}, {2, false, true},
        {3, true, false},   {4, false, false}, {7, false, false},
    };
    const LoggerStateRecord& record = States()->GetLoggerStateRecord();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        EXPECT_EQ(record.IsAutoRecovery(c.state), c.auto_recovery);
        EXPECT_EQ(record.IsOutputControlAllowed(c.state), c.output_control_allowed);
    }
}

// The daemon's first logging start closes every relay event the last run
// left open, with the time of that moment and unsent, and asks once for the
// upload, although both the state's creation and the start ask for it.
// Later starts of the same run leave new events open.
TEST_F(OrvalenLoggerStateManagerTest, TheFirstLoggingStartClosesTheOpenRelayEventsOnce) {
    LoggerManager* daemon = LoggerManager::GetInstance();
    ASSERT_TRUE(daemon->IsFirstLogging());
    InsertRelayEvents({{"2024-05-13 08:00:00", 2, "2024-05-13 09:00:00", true},
                       {"2024-05-14 08:00:00", 1, "", true},
                       {"2024-05-15 09:00:00", 3, "", false}});
    LoadPlant(Plant(Channel(1, 2), SelfConsumption(1, 0)));
    LogCapture capture;

    LoggingManager::GetInstance()->StartLogging();
    EXPECT_EQ(RelayFileRows(), (std::vector<std::string>{"2024-05-13 08:00:00|2|2024-05-13 09:00:00|1",
                                                         "2024-05-14 08:00:00|1|2024-05-15 10:00:00|0",
                                                         "2024-05-15 09:00:00|3|2024-05-15 10:00:00|0"}));
    EXPECT_EQ(ORHistorySendManager::GetInstance()->GetRequestCount(), 1u);
    EXPECT_EQ(States()->GetBackwardFlowState(), 0);

    // A relay acts and logging is started again in the same run.
    Clock::Set(TimeStamp::ParseDateTime("2024-05-15 10:05:00")->GetTimestamp());
    InsertRelayEvents({{"2024-05-15 10:01:00", 3, "", false}});
    LoggingManager::GetInstance()->GetDiDoController()->DetectBackwardProc(3);
    LoggingManager::GetInstance()->StopLogging();
    LoggingManager::GetInstance()->StartLogging();
    EXPECT_EQ(RelayFileRows().back(), "2024-05-15 10:01:00|3|NULL|0");
    EXPECT_EQ(ORHistorySendManager::GetInstance()->GetRequestCount(), 1u);
    EXPECT_EQ(States()->GetBackwardFlowState(), 3);
    LoggingManager::GetInstance()->StopLogging();

    const std::string log = capture.Finish();
    for (const char* line : {"[I] ORVLStMgr Restore Backward flow st [0]", "[D] ORVLStMgr In Ct Clear DB insert",
                             "[D] ORVLStMgr In Ct Clear Cloud snd", "[D] ORVLStMgr Clear Backward flow state [0]"}) {
        EXPECT_EQ(LogCapture::Count(log, line), 1u) << line << "\n" << log;
    }
    EXPECT_EQ(LogCapture::Count(log, "[D] LgMgr IsFirstLogging backward:0"), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[D] LgMgr IsFirstLogging backward:3"), 1u) << log;
}

// Outside the daemon's first logging start the open events stay open, and
// the state created over them is none.
TEST_F(OrvalenLoggerStateManagerTest, OtherStartsLeaveTheRelayEventsOpen) {
    InsertRelayEvents({{"2024-05-14 08:00:00", 3, "", false}});
    LoadPlant(Plant(Channel(1, 1), SelfConsumption(1, 0)));
    LogCapture capture;
    LoggingManager::GetInstance()->StartLogging();
    EXPECT_EQ(States()->GetBackwardFlowState(), 0);
    EXPECT_EQ(RelayFileRows(), std::vector<std::string>{"2024-05-14 08:00:00|3|NULL|0"});
    EXPECT_EQ(ORHistorySendManager::GetInstance()->GetRequestCount(), 0u);
    LoggingManager::GetInstance()->StopLogging();
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[I] ORVLStMgr Restore Backward flow st [0]"), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "In Ct Clear"), 0u) << log;
    EXPECT_EQ(LogCapture::Count(log, "IsFirstLogging"), 0u) << log;
}

// Detections as the contact-input controller passes them while logging
// runs with self-consumption control.
TEST_F(OrvalenLoggerStateManagerTest, DetectionsFollowTheRelayAndTheUprBehaviour) {
    struct Case {
        const char* name;
        int upr_control_behavior;
        std::vector<int> detections;
        int state;
        int pending_action;
        float rate;
        // Message and how often it is logged.
        std::vector<std::pair<std::string, std::size_t>> messages;
    };
    const std::vector<Case> cases = {
        {"UPR twice, stop command",
         0,
         {3, 3},
         3,
         3,
         0.0f,
         {{"[I] ORVLStMgr Backward Flow St chg [0] -> [3]", 1},
          {"[I] ORVLStMgr DetectBackwardFlow [3] was detected.", 2},
          {"[D] SCCtl Auto Reb Yes st:3", 2},
          {"[D] LgMgr BackWardFlow Stop Cmd Set", 2},
          {"[D] ORVLStMgr DetectBackwardFlow return End", 2}}},
        {"UPR, zero output",
         1,
         {3},
         0,
         0,
         0.0f,
         {{"[I] ORVLStMgr Backward Flow St chg [0] -> [3]", 1},
          {"[I] ORVLStMgr Backward Flow St chg [3] -> [0]", 1},
          {"[D] LgMgr BackWardFlow Output 0% Set", 1},
          {"[D] LgMgr BackWardFlow Stop Cmd Set", 0}}},
        {"OVGR keeps the output control going",
         0,
         {1},
         1,
         1,
         30.0f,
         {{"[I] ORVLStMgr Backward Flow St chg [0] -> [1]", 1},
          {"[D] SCCtl Auto Reb No st:1", 1},
          {"[D] LgMgr BackWardFlow Stop Cmd Set", 1}}},
        {"none changes nothing",
         0,
         {0},
         0,
         0,
         30.0f,
         {{"[D] ORVLStMgr DetectBackwardFlow Start", 1},
          {"[D] ORVLStMgr DetectBackwardFlow return NONE", 1},
          {"DetectBackwardFlow", 2},
          {"Backward Flow St chg", 0},
          {"BackWardFlow", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRoot root;
        LoadPlant(Plant(Channel(1, 2) + Channel(2, 1), SelfConsumption(1, c.upr_control_behavior)));
        LoggingManager::GetInstance()->StartLogging();
        States();
        SelfConsumptionControl::GetInstance()->SetOutputRate(30.0f);
        const auto devices = Devices();
        ASSERT_EQ(devices.size(), 3u);
        LogCapture capture;
        for (int state : c.detections) LoggingManager::GetInstance()->GetDiDoController()->DetectBackwardProc(state);

        EXPECT_EQ(States()->GetBackwardFlowState(), c.state);
        for (const auto& device : devices) EXPECT_EQ(device->GetBackwardFlowState(), c.pending_action);
        EXPECT_FLOAT_EQ(SelfConsumptionControl::GetInstance()->GetOutputRate(), c.rate);
        LoggingManager::GetInstance()->StopLogging();
        const std::string log = capture.Finish();
        for (const auto& message : c.messages) {
            EXPECT_EQ(LogCapture::Count(log, message.first), message.second) << message.first << "\n" << log;
        }
    }
}

// A release zeroes the output; the state changes, and is logged, only when
// it was set.
TEST_F(OrvalenLoggerStateManagerTest, AReleaseZeroesTheOutputAndClearsASetState) {
    LoadPlant(Plant(Channel(1, 1), SelfConsumption(2, 0)));
    SelfConsumptionControl* control = SelfConsumptionControl::GetInstance();
    States();
    LogCapture capture;
    control->SetOutputRate(30.0f);
    States()->ReleaseBackwardFlow();
    EXPECT_FLOAT_EQ(control->GetOutputRate(), 0.0f);
    EXPECT_EQ(States()->GetBackwardFlowState(), 0);

    States()->SetBackwardFlowState(2);
    States()->SetBackwardFlowState(2);
    control->SetOutputRate(30.0f);
    States()->ReleaseBackwardFlow();
    EXPECT_FLOAT_EQ(control->GetOutputRate(), 0.0f);
    EXPECT_EQ(States()->GetBackwardFlowState(), 0);

    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "Backward Flow St chg"), 2u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[I] ORVLStMgr Backward Flow St chg [0] -> [2]"), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[I] ORVLStMgr Backward Flow St chg [2] -> [0]"), 1u) << log;
}

}  // namespace
}  // namespace logging_test
}  // namespace orvf
