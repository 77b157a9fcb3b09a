// The contact watch as logging runs it: the board given to the logging
// manager is watched from the start of logging to its stop, and the UPR
// relay reaches the self-consumption control and the backward-flow state
// through the logger core's outlets; so does the analog UPR of the board.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "SimulatedBoard.h"
#include "control/SelfConsumptionAnalogControl.h"
#include "control/SelfConsumptionControl.h"
#include "core/LoggingManager.h"
#include "core/LoggingTestSupport.h"
#include "core/OrvalenLoggerStateManager.h"
#include "database/ContactInputStatusDatabase.h"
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

// The board's analog input falls past the UPR level, then stays back above
// it for 3 s (30 ticks of the settable monotonic clock): the contact-status
// row 9 turns on and then off, the relay history has the UPR, and with the
// zero-output behaviour the backward-flow state is released at once.
TEST_F(ContactWatchLoggingTest, TheAnalogUprShowsInRow9AndTheRelayHistory) {
    LoadPlant(Plant(logging_test::Channel(1, 1), SelfConsumption(2, 1)));
    SelfConsumptionControl* control = SelfConsumptionControl::GetInstance();
    const auto analog = control->GetAnalogControl();
    ASSERT_TRUE(control->IsAnalogMode());
    ASSERT_NE(analog, nullptr);
    auto board = std::make_shared<orvf_board_sim::SimulatedBoard>();
    const std::int32_t upr = analog->GetUprValue();
    board->SetAnalogValue(upr + 200);
    board->SetTrigger(BoardInterface::Library::kAnalog, upr);
    Clock::SetMonotonicMs(1000000);
    struct ResetMonotonic {
        ~ResetMonotonic() { Clock::ResetMonotonic(); }
    } reset_monotonic;
    Logging()->SetBoard(board);
    Logging()->StartLogging();
    ASSERT_TRUE(board->IsAnalogStarted());
    ASSERT_TRUE(board->HasAnalogCallback());
    const auto row9 = [] {
        for (const auto& row : ContactInputStatusDatabase::GetInstance()->GetStatusDataList()) {
            if (row && row->no == "9") return row->di_available;
        }
        return std::string("?");
    };
    const auto ticks = [&](int count) {
        for (int tick = 0; tick < count; ++tick) {
            const std::int64_t passes = analog->GetStatus().passes;
            Clock::AdvanceMonotonicMs(SelfConsumptionAnalogControl::kTickMs);
            ASSERT_TRUE(analog->WaitForPasses(passes + 1, 10000ms));
        }
    };

    const int delivered = board->CallbacksDelivered();
    board->SetAnalogValue(upr - 200);
    ASSERT_TRUE(WaitFor([&] { return board->CallbacksDelivered() > delivered; }, 10000ms));
    ticks(1);
    EXPECT_EQ(row9(), "1");
    EXPECT_TRUE(control->GetUprContactState());
    EXPECT_FLOAT_EQ(control->GetOutputRate(), 0.0f);

    board->SetAnalogValue(upr + 200);
    ticks(29);
    EXPECT_EQ(row9(), "1");
    ticks(1);
    EXPECT_EQ(row9(), "0");
    EXPECT_FALSE(control->GetUprContactState());
    EXPECT_EQ(OrvalenLoggerStateManager::GetInstance()->GetBackwardFlowState(), 0);
    ORHistoryDatabase::RowList rows;
    ORHistoryDatabase::GetInstance()->SelectOvgrRprHistory(rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->error_type, ORHistoryDatabase::kTypeUpr);
    EXPECT_FALSE(rows[0]->recover_date.empty());

    Logging()->StopLogging();
    EXPECT_FALSE(board->IsAnalogStarted());
    EXPECT_FALSE(board->HasAnalogCallback());
}

}  // namespace
}  // namespace orvf
