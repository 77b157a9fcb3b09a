// The contact watch as logging runs it: the board given to the logging
// manager is watched from the start of logging to its stop, and the UPR
// relay reaches the self-consumption control and the backward-flow state
// through the logger core's outlets.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "SimulatedBoard.h"
#include "control/SelfConsumptionControl.h"
#include "core/LoggingManager.h"
#include "core/LoggingTestSupport.h"
#include "core/OrvalenLoggerStateManager.h"
#include "database/ORHistoryDatabase.h"
#include "rs485/DiDoController.h"
#include "support/WaitFor.h"

namespace orvf {
namespace {

using namespace logging_test;
using namespace std::chrono_literals;

class ContactWatchLoggingTest : public LoggingTest {};

TEST_F(ContactWatchLoggingTest, TheGivenBoardIsWatchedWhileLoggingRuns) {
    LoadPlant(Plant(logging_test::Channel(1, 1), SelfConsumption(1, 0)));
    auto board = std::make_shared<orvf_board_sim::SimulatedBoard>();
    Logging()->SetBoard(board);
    Logging()->StartLogging();
    const auto dido = Logging()->GetDiDoController();
    ASSERT_NE(dido, nullptr);
    EXPECT_TRUE(dido->IsWatching());
    EXPECT_TRUE(board->IsStarted());

    // The UPR relay (contact 4 by default).
    board->SetContact(4, true);
    ASSERT_TRUE(WaitFor([] { return SelfConsumptionControl::GetInstance()->GetUprContactState(); }, 60000ms));
    board->SetContact(4, false);
    ASSERT_TRUE(WaitFor([] { return OrvalenLoggerStateManager::GetInstance()->GetBackwardFlowState() == 3; }, 60000ms));
    EXPECT_FALSE(SelfConsumptionControl::GetInstance()->GetUprContactState());
    ORHistoryDatabase::RowList rows;
    ORHistoryDatabase::GetInstance()->SelectOvgrRprHistory(rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->error_type, ORHistoryDatabase::kTypeUpr);
    EXPECT_FALSE(rows[0]->recover_date.empty());

    Logging()->StopLogging();
    EXPECT_EQ(Logging()->GetDiDoController(), nullptr);
    EXPECT_FALSE(dido->IsTimerRunning());
    EXPECT_FALSE(board->IsStarted());
    EXPECT_FALSE(board->HasCallback());
}

}  // namespace
}  // namespace orvf
