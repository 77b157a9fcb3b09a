// Analog self-consumption control on the simulated board under the
// settable monotonic clock: the set-up and its guards, the control step
// cycle by cycle, the ceiling from the PCS outputs, the plausibility limits,
// skipped ticks, and the UPR states with the contact-status row 9.

#include <gtest/gtest.h>

#include <cmath>

#include "SelfConsumptionTestSupport.h"
#include "SimulatedBoard.h"
#include "database/ContactInputStatusDatabase.h"
#include "support/LogCapture.h"
#include "support/WaitFor.h"

namespace orvf {
namespace sc_test {
namespace {

using orvf_board_sim::SimulatedBoard;

// The board's reading of a purchase power on the scale of AnalogTags.
std::int32_t Counts(double kw) { return static_cast<std::int32_t>(std::lround(2400.0 + kw * 1000.0 / 62.5)); }

class SelfConsumptionAnalogControlTest : public SelfConsumptionTest {
protected:
    void TearDown() override {
        Control()->StopLogging();
        SelfConsumptionTest::TearDown();
    }

    // The analog set-up, the board's trigger armed as the channels arm it,
    // and the loop started on the board at the reading.
    void Start(const Tags& tags, std::int32_t reading) {
        LoadPlant(Plant(SelfConsumptionElement(2, tags)));
        analog_ = Control()->GetAnalogControl();
        ASSERT_TRUE(Control()->IsAnalogMode());
        ASSERT_TRUE(analog_);
        board_->SetAnalogValue(reading);
        board_->SetTrigger(BoardInterface::Library::kAnalog, analog_->GetUprValue());
        Control()->StartLogging(board_, outlets_);
    }

    // Moves the monotonic clock by one tick at a time and waits for each pass.
    void Ticks(int count) {
        for (int tick = 0; tick < count; ++tick) Advance(SelfConsumptionAnalogControl::kTickMs);
    }
    void Advance(std::int64_t milliseconds) {
        const std::int64_t passes = analog_->GetStatus().passes;
        Clock::AdvanceMonotonicMs(milliseconds);
        ASSERT_TRUE(analog_->WaitForPasses(passes + 1, 10s));
    }

    // A fall below the trigger; returns once the board's callback ran.
    void Trip(std::int32_t reading) {
        const int delivered = board_->CallbacksDelivered();
        board_->SetAnalogValue(reading);
        ASSERT_TRUE(WaitFor([&] { return board_->CallbacksDelivered() > delivered; }, 10s));
    }

    std::string Row9() {
        for (const auto& row : ContactInputStatusDatabase::GetInstance()->GetStatusDataList()) {
            if (row && row->no == "9") return row->di_available;
        }
        return "?";
    }

    std::shared_ptr<SimulatedBoard> board_ = std::make_shared<SimulatedBoard>();
    std::shared_ptr<RecordingOutlets> outlets_ = std::make_shared<RecordingOutlets>();
    std::shared_ptr<SelfConsumptionAnalogControl> analog_;
};

TEST_F(SelfConsumptionAnalogControlTest, TheSetUpScalesAndRefusesWhatCannotBeComputed) {
    struct Case {
        const char* name;
        Tags changes;
        std::string pcs_rated;
        bool ok;
        std::int64_t max_w;
        std::int64_t min_w;
        std::int32_t upr_value;
    };
    const std::vector<Case> cases = {
        {"plain scale", {}, "50", true, 100000, -100000, 2240},
        {"VT/CT 6600/110 x 100/5", {{"vt1", "6600"}, {"vt2", "110"}, {"ct1", "100"}, {"ct2", "5"}}, "50", true,
         120000000, -120000000, 2399},
        {"scale in W", {{"powerValueMaxUnit", "0"}, {"powerValueMinUnit", "0"}, {"powerValueMin", "-50000"},
                        {"powerValueMax", "150000"}, {"uprThreshold", "0"}}, "50", true, 150000, -50000, 1600},
        {"vt1 without vt2", {{"vt1", "6600"}, {"ct1", "100"}, {"ct2", "5"}}, "50", false, 0, 0, 0},
        {"voltage ratio 0", {{"vt1", "110"}, {"vt2", "440"}, {"ct1", "100"}, {"ct2", "5"}}, "50", false, 0, 0, 0},
        {"current ratio 0", {{"vt1", "6600"}, {"vt2", "110"}, {"ct1", "1"}, {"ct2", "5"}}, "50", false, 0, 0, 0},
        {"equal scale ends", {{"powerValueMax", "50"}, {"powerValueMin", "50"}}, "50", false, 0, 0, 0},
        {"capacity 0", {}, "0", false, 0, 0, 0},
        {"trigger below the board's range", {{"powerValueMin", "0"}, {"uprThreshold", "-100"}}, "50", false, 0, 0, 0},
        {"a required tag missing", {{"kd", ""}}, "50", false, 0, 0, 0},
        {"kp out of range", {{"kp", "2"}}, "50", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelfConsumptionControl::ResetInstanceForTest();
        Tags tags = AnalogTags();
        for (const auto& change : c.changes) tags[change.first] = change.second;
        LoadPlant(Plant(SelfConsumptionElement(2, tags), c.pcs_rated));
        EXPECT_EQ(Control()->IsAnalogMode(), c.ok);
        const auto analog = Control()->GetAnalogControl();
        EXPECT_EQ(static_cast<bool>(analog), c.ok);
        if (!c.ok || !analog) {
            EXPECT_FLOAT_EQ(Control()->GetOutputRate(), 100.0f);
            continue;
        }
        EXPECT_FLOAT_EQ(Control()->GetOutputRate(), 0.0f);
        EXPECT_EQ(analog->GetPowerValueMax(), c.max_w);
        EXPECT_EQ(analog->GetPowerValueMin(), c.min_w);
        EXPECT_DOUBLE_EQ(analog->GetSlope(), static_cast<double>(c.max_w - c.min_w) / 3200.0);
        EXPECT_DOUBLE_EQ(analog->GetIntercept(), static_cast<double>(c.min_w));
        EXPECT_EQ(analog->GetUprValue(), c.upr_value);
    }
}

// Threshold 5 kW of 100 kW, kp 1, a step every second (10 ticks), at most
// 10 kW a step.
TEST_F(SelfConsumptionAnalogControlTest, TheStepResponseCycleByCycle) {
    Start(AnalogTags(), Counts(20.0));
    struct Row {
        const char* what;
        int ticks;
        double purchase_kw;
        float rate;
        int executes;
    };
    const std::vector<Row> rows = {
        {"nine ticks: no step yet", 9, 20.0, 0.0f, 0},
        {"tenth tick: E 15 kW limited to 10", 1, 20.0, 10.0f, 1},
        {"nine more", 9, 20.0, 10.0f, 1},
        {"next step", 1, 20.0, 20.0f, 2},
        {"E 3 kW", 10, 8.0, 23.0f, 3},
        {"E -5 kW", 10, 0.0, 18.0f, 4},
        {"at the threshold: no commit", 10, 5.0, 18.0f, 4},
        {"and again", 1, 5.0, 18.0f, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        board_->SetAnalogValue(Counts(row.purchase_kw));
        Ticks(row.ticks);
        EXPECT_FLOAT_EQ(Control()->GetOutputRate(), row.rate);
        EXPECT_EQ(outlets_->Executes(), row.executes);
    }
    double watts = 0.0;
    std::shared_ptr<TimeStamp> time;
    ASSERT_TRUE(Control()->GetAnalogPowerValue(&watts, &time));
    EXPECT_DOUBLE_EQ(watts, 5000.0);
}

// The rate never goes beyond what the PCSs deliver plus the headroom; a
// reading older than its interval (5 s x 2.0) no longer counts and the last
// ceiling stays.
TEST_F(SelfConsumptionAnalogControlTest, TheCeilingFollowsFreshPcsReadings) {
    Tags tags = AnalogTags();
    tags["responseUp"] = "10000";
    Start(tags, Counts(100.0));
    Control()->SetMeasurementValue(nullptr, "0101", "01", 20.0, "111202", 0, 1, "kW");
    Control()->SetMeasurementValue(nullptr, "0102", "01", 200.0, "111202", 1, 2, "kW");
    Control()->SetMeasurementValue(nullptr, "0103", "01", 50.0, "111202", 0, 3, "kW");  // not taking part
    Ticks(10);
    EXPECT_FLOAT_EQ(Control()->GetOutputRate(), 45.0f);  // 40 of 100 kW + 5
    Advance(11000);
    EXPECT_FLOAT_EQ(Control()->GetOutputRate(), 45.0f);
    EXPECT_DOUBLE_EQ(analog_->GetStatus().control_val_max, 45.0);
    Control()->SetMeasurementValue(nullptr, "0101", "01", 40000.0, "111202", 0, 1, "W");
    Control()->SetMeasurementValue(nullptr, "0102", "01", 40.0, "111202", 0, 2, "kW");
    Ticks(10);
    EXPECT_FLOAT_EQ(Control()->GetOutputRate(), 85.0f);
}

// Ticks that passed while no pass could run count into the setting cycle.
TEST_F(SelfConsumptionAnalogControlTest, SkippedTicksCountIntoTheSettingCycle) {
    Start(AnalogTags(), Counts(20.0));
    Advance(1000);
    EXPECT_EQ(analog_->GetStatus().passes, 1);
    EXPECT_FLOAT_EQ(Control()->GetOutputRate(), 10.0f);
}

TEST_F(SelfConsumptionAnalogControlTest, ReadingsOutsideThePlausibilityLimits) {
    struct Case {
        const char* name;
        std::string lower;
        std::string upper;
        std::string over_time;
        std::int32_t reading;
        std::string line;
        std::vector<std::string> reports;
        float rate;
    };
    const std::vector<Case> cases = {
        {"clamped up to 800", "600", "4095", "3", 700, "angif value:700-> adjustment value:800", {}, 0.0f},
        {"under the lower limit", "900", "4095", "3", 700, "angif value:700 power_val_:-106250.000000[UNDER]", {"2"},
         0.0f},
        {"clamped down to 4000: four steps", "0", "4095", "3", 4095, "angif value:4095-> adjustment value:4000", {},
         40.0f},
        {"over the upper limit", "0", "3000", "3", 3500, "[OVER]", {"1"}, 0.0f},
        {"over, no report time", "0", "3000", "0", 3500, "[OVER]", {}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Control()->StopLogging();
        SelfConsumptionControl::ResetInstanceForTest();
        outlets_ = std::make_shared<RecordingOutlets>();
        Tags tags = AnalogTags();
        tags["analogLowerLimit"] = c.lower;
        tags["analogUpperLimit"] = c.upper;
        tags["analogLimitOverTime"] = c.over_time;
        LogCapture capture;
        Start(tags, c.reading);
        Ticks(40);
        EXPECT_EQ(outlets_->LimitErrors(), c.reports);
        EXPECT_FLOAT_EQ(Control()->GetOutputRate(), c.rate);
        const auto status = analog_->GetStatus();
        if (!c.reports.empty()) {
            EXPECT_EQ(std::max(status.limit_over_lower_cnt, status.limit_over_upper_cnt), 31);
        }
        const std::string log = capture.Finish();
        EXPECT_GE(LogCapture::Count(log, c.line), 1u) << log;
    }
}

// A UPR from the board: 0 % from the tick that sees it; 30 ticks back at
// or above the UPR level end it (29 and one lower start the count again);
// the contact-status row 9 shows it on and then off.
TEST_F(SelfConsumptionAnalogControlTest, AUprHoldsZeroUntilThreeSecondsBackAndShowsInRow9) {
    Start(AnalogTags(), Counts(20.0));
    const std::int32_t upr = analog_->GetUprValue();
    Ticks(10);
    ASSERT_FLOAT_EQ(Control()->GetOutputRate(), 10.0f);
    ASSERT_NE(Row9(), "1");

    Trip(upr - 100);
    EXPECT_FLOAT_EQ(Control()->GetOutputRate(), 10.0f);
    Ticks(1);
    EXPECT_EQ(analog_->GetStatus().upr_state, 1);
    EXPECT_FLOAT_EQ(Control()->GetOutputRate(), 0.0f);
    EXPECT_EQ(outlets_->Upr(), std::vector<bool>({true}));
    EXPECT_EQ(Row9(), "1");

    board_->SetAnalogValue(upr);
    Ticks(29);
    EXPECT_EQ(analog_->GetStatus().upr_recover_cnt, 29);
    Trip(upr - 1);
    Ticks(1);
    EXPECT_EQ(analog_->GetStatus().upr_recover_cnt, 0);
    board_->SetAnalogValue(Counts(20.0));
    Ticks(29);
    EXPECT_EQ(analog_->GetStatus().upr_state, 1);
    EXPECT_FLOAT_EQ(Control()->GetOutputRate(), 0.0f);
    Ticks(1);
    EXPECT_EQ(analog_->GetStatus().upr_state, 0);
    EXPECT_EQ(outlets_->Upr(), std::vector<bool>({true, false}));
    EXPECT_EQ(Row9(), "0");
    // Zero-output behaviour: the control resumes from 0 in the same tick.
    EXPECT_FLOAT_EQ(Control()->GetOutputRate(), 10.0f);
}

// With the stop-command behaviour the release waits for the PCSs'
// recovery (ResetUprCounter) and the release time; a new UPR meanwhile
// trips again.
TEST_F(SelfConsumptionAnalogControlTest, TheStopBehaviourWaitsForTheReleaseAndARetripIsNotLost) {
    LoggerSettingXmlManager::GetInstance()->SetValue("SelfConsumptionAnalogPcsReleaseTime", "1");
    Tags tags = AnalogTags();
    tags["uprControlBehavior"] = "0";
    Start(tags, Counts(20.0));
    const std::int32_t upr = analog_->GetUprValue();
    Trip(upr - 100);
    Ticks(1);
    board_->SetAnalogValue(Counts(20.0));
    Ticks(30);
    EXPECT_EQ(analog_->GetStatus().upr_state, 2);
    EXPECT_EQ(outlets_->Upr(), std::vector<bool>({true, false}));
    // The contact path left the UPR flag off; nothing steps while waiting.
    Ticks(20);
    EXPECT_FLOAT_EQ(Control()->GetOutputRate(), 0.0f);
    EXPECT_EQ(analog_->GetStatus().upr_pcs_release_cnt, 0);

    Trip(upr - 100);
    Ticks(1);
    EXPECT_EQ(analog_->GetStatus().upr_state, 1);
    EXPECT_EQ(outlets_->Upr(), std::vector<bool>({true, false, true}));
    board_->SetAnalogValue(Counts(20.0));
    Ticks(30);
    ASSERT_EQ(analog_->GetStatus().upr_state, 2);

    analog_->ResetUprCounter();
    EXPECT_EQ(analog_->GetStatus().upr_state, 0);
    Ticks(9);
    EXPECT_FLOAT_EQ(Control()->GetOutputRate(), 0.0f);
    Ticks(1);
    EXPECT_FLOAT_EQ(Control()->GetOutputRate(), 10.0f);
}

// Analog mode obeys the UPR contact input as digital mode does.
TEST_F(SelfConsumptionAnalogControlTest, TheUprContactHoldsTheAnalogRateAtZero) {
    Start(AnalogTags(), Counts(20.0));
    Control()->SetUprContactState(true);
    Ticks(30);
    EXPECT_FLOAT_EQ(Control()->GetOutputRate(), 0.0f);
    Control()->SetUprContactState(false);
    Ticks(10);
    EXPECT_FLOAT_EQ(Control()->GetOutputRate(), 10.0f);
}

// A set-up that stops the running loop and then fails half-way (no device
// list) keeps the analog mode with a stopped loop: the rate it left is not
// held, the plant goes to 0 %.
TEST_F(SelfConsumptionAnalogControlTest, ALoopStoppedByASetUpLeavesTheRateAtZero) {
    Start(AnalogTags(), Counts(20.0));
    Ticks(10);
    ASSERT_FLOAT_EQ(Control()->GetOutputRate(), 10.0f);
    ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(XmlNode::ParseString(
        "<logger loggerId=\"L1\" plantId=\"P1\" serial=\"S1\"><general>" +
        SelfConsumptionElement(1, DigitalTags()) + "</general><channelList maxDeviceId=\"31\"></channelList></logger>")));
    Control()->UdSCSetting();
    EXPECT_TRUE(Control()->IsAnalogMode());
    EXPECT_FALSE(analog_->IsRunning());
    EXPECT_FLOAT_EQ(Control()->GetOutputRate(), 0.0f);
}

}  // namespace
}  // namespace sc_test
}  // namespace orvf
