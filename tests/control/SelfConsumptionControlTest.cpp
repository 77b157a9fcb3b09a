// Self-consumption control in digital mode: the set-up, the stepping on
// complete sets of purchase-meter readings against the threshold, the UPR
// contact and the backward-flow state, stale readings, and that no zero is
// ever lost to a step racing it.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "SelfConsumptionTestSupport.h"
#include "core/OrvalenLoggerStateManager.h"
#include "support/LogCapture.h"

namespace orvf {
namespace sc_test {
namespace {

// Feeds the self-consumption control with purchase-meter readings and checks the output rate it
// settles on after each one. LoadPlant sets the control up, NotifyStartCommunication opens a
// polling cycle, and Meter delivers one reading; the rate steps when listed devices 11 and 12 have
// both reported. The control keeps its rate, its partial set and its UPR state between calls, so
// the steps of a test build on each other and cannot be reordered freely. Contact and
// backward-flow states reach it from outside the meter path and must win over any step.
class SelfConsumptionControlTest : public SelfConsumptionTest {};

// One purchase-meter reading in kW as the RS-485 device control forwards it
// (scale 1: tenths of a kW).
void Meter(std::int32_t device, double kw, const std::string& branch = "01", const std::string& id = "601202") {
    // The factor 10 cancels the scale argument 1: 6 kW goes in as 60.0 and counts as 6.0 in the
    // sum that is compared with the threshold.
    Control()->SetMeasurementValue(nullptr, "0101", branch, kw * 10.0, id, 1, device, "kW");
}

// A set-up that is switched off or refused must leave the plant unrestricted at 100 % with
// threshold 20 and no meters, while an accepted one starts at 0 % and has to earn its rate step by
// step.
TEST_F(SelfConsumptionControlTest, TheSetUpChoosesTheModeFromTheSettings) {
    struct Case {
        const char* name;
        std::string element;
        bool digital;
        float rate;
        float threshold;
        // What GetPurchaseMeterIntervalMs returns for an argument of 5000: 0 in every case but the
        // broadcast one, where a configured interval of 0 yields 1000.
        std::int32_t meter_interval_of_5000;
    };
    Tags no_meter = DigitalTags();
    no_meter.erase("purchaseMeterList");
    Tags bad_raise = DigitalTags();
    bad_raise["raiseRate"] = "0";
    Tags broadcast = DigitalTags();
    broadcast["broadcast"] = "1";
    broadcast["purchaseMeterInterval"] = "0";
    Tags particular = DigitalTags();
    // Both tags ask for 50, yet the table expects the ordinary 10 because the permission has not
    // been given at that point.
    particular["particularThreshold"] = "50";
    particular["useParticularThreshold"] = "1";
    Tags negative = DigitalTags();
    negative["threshold"] = "-20";
    const std::vector<Case> cases = {
        {"digital", SelfConsumptionElement(1, DigitalTags()), true, 0.0f, 10.0f, 0},
        {"off", SelfConsumptionElement(0, DigitalTags()), false, 100.0f, 20.0f, 0},
        {"enabled 3", SelfConsumptionElement(3, DigitalTags()), false, 100.0f, 20.0f, 0},
        {"no purchase meter", SelfConsumptionElement(1, no_meter), false, 100.0f, 20.0f, 0},
        {"raise rate out of range", SelfConsumptionElement(1, bad_raise), false, 100.0f, 20.0f, 0},
        {"broadcast, no meter interval", SelfConsumptionElement(1, broadcast), true, 0.0f, 10.0f, 1000},
        {"particular threshold not yet allowed", SelfConsumptionElement(1, particular), true, 0.0f, 10.0f, 0},
        {"negative threshold", SelfConsumptionElement(1, negative), true, 0.0f, -20.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new instance for each case; otherwise a refused set-up could show the mode, rate or
        // meters that the case before it left behind.
        SelfConsumptionControl::ResetInstanceForTest();
        LoadPlant(Plant(c.element));
        EXPECT_EQ(Control()->IsDigitalMode(), c.digital);
        EXPECT_EQ(Control()->IsEnabled(), c.digital);
        EXPECT_FLOAT_EQ(Control()->GetOutputRate(), c.rate);
        EXPECT_FLOAT_EQ(Control()->GetThreshold(), c.threshold);
        EXPECT_EQ(Control()->GetPurchaseMeterIntervalMs(5000), c.meter_interval_of_5000);
        EXPECT_EQ(Control()->GetPurchaseMeterDeviceId(),
                  c.digital ? std::vector<std::int32_t>({11, 12}) : std::vector<std::int32_t>());
    }
    // Once the server allowed it, the particular threshold counts.
    Control()->EnableParticularThreshold();
    // The same settings are loaded again after the permission, this time without a reset of the
    // instance, and the threshold becomes 50 instead of 10.
    LoadPlant(Plant(SelfConsumptionElement(1, particular)));
    EXPECT_FLOAT_EQ(Control()->GetThreshold(), 50.0f);
}

// Walks one control through a single long history. Each row states the rate expected right after
// its action, so rows that must change nothing, such as half a set, are checked as strictly as the
// stepping ones.
TEST_F(SelfConsumptionControlTest, TheRateStepsOnCompleteSetsAndHoldsAtZeroWhileUprOrBackwardFlowForbid) {
    LoadPlant(Plant(SelfConsumptionElement(1, DigitalTags())));
    OrvalenLoggerStateManager* states = OrvalenLoggerStateManager::GetInstance();
    enum Kind { kCycle, kMeter, kRate, kUpr, kDetect3, kRelease };
    struct Step {
        const char* what;
        Kind kind;
        // For kUpr rows this is the contact state, 1 for on and 0 for off, and not a device
        // number.
        std::int32_t device;
        // Purchase power in kW for kMeter rows, rate in percent for kRate rows.
        double value;
        float expected;
    };
    // Threshold 10 kW (10 % of 100 kW), raise 3, lower 2.
    const std::vector<Step> steps = {
        {"set-up starts at zero", kCycle, 0, 0, 0.0f},
        {"first meter: not complete", kMeter, 11, 6.0, 0.0f},
        {"sum 11 above the threshold: up", kMeter, 12, 5.0, 3.0f},
        {"next cycle", kCycle, 0, 0, 3.0f},
        {"meter 12 first", kMeter, 12, 5.0, 3.0f},
        {"sum 10 equals the threshold: down", kMeter, 11, 5.0, 1.0f},
        {"next cycle", kCycle, 0, 0, 1.0f},
        {"meter 11", kMeter, 11, 20.0, 1.0f},
        {"meter 11 again replaces its reading: not complete", kMeter, 11, 1.0, 1.0f},
        {"sum 1 + 8 below: down to 0, not negative", kMeter, 12, 8.0, 0.0f},
        {"next cycle", kCycle, 0, 0, 0.0f},
        {"branch 02 is not a purchase power", kMeter, 11, 50.0, 0.0f},
        {"nor another measurement", kMeter, 12, 50.0, 0.0f},
        {"nor an unlisted device", kMeter, 13, 50.0, 0.0f},
        {"the 02, 601203 and 13 readings counted for nothing", kMeter, 11, 50.0, 0.0f},
        {"now complete", kMeter, 12, 50.0, 3.0f},
        {"upper limit", kRate, 0, 99.0, 99.0f},
        {"next cycle", kCycle, 0, 0, 99.0f},
        {"meter 11", kMeter, 11, 50.0, 99.0f},
        {"capped at 100", kMeter, 12, 50.0, 100.0f},
        {"next cycle", kCycle, 0, 0, 100.0f},
        {"meter 11", kMeter, 11, 50.0, 100.0f},
        {"stays at 100", kMeter, 12, 50.0, 100.0f},
        {"UPR on: zero at once", kUpr, 1, 0, 0.0f},
        {"next cycle", kCycle, 0, 0, 0.0f},
        {"meter 11", kMeter, 11, 50.0, 0.0f},
        {"no step while UPR is on", kMeter, 12, 50.0, 0.0f},
        {"a rate is refused while UPR is on", kRate, 0, 40.0, 0.0f},
        {"UPR off", kUpr, 0, 0, 0.0f},
        {"backward-flow state 3", kDetect3, 0, 0, 0.0f},
        {"next cycle", kCycle, 0, 0, 0.0f},
        {"meter 11", kMeter, 11, 50.0, 0.0f},
        {"no step in state 3", kMeter, 12, 50.0, 0.0f},
        {"released", kRelease, 0, 0, 0.0f},
        {"next cycle", kCycle, 0, 0, 0.0f},
        {"meter 11", kMeter, 11, 50.0, 0.0f},
        {"stepping resumes from 0", kMeter, 12, 50.0, 3.0f},
    };
    LogCapture capture;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        switch (step.kind) {
            case kCycle:
                Control()->NotifyStartCommunication();
                break;
            case kMeter:
                // The row's label selects the reading, so rewording these labels changes the test.
                // If the "nor another" row were sent as an ordinary reading, meter 12 would
                // already be in the set and the next reading of meter 11 would complete it, giving
                // 3 where 0 is expected.
                if (std::string(step.what).find("branch 02") == 0) {
                    Meter(step.device, step.value, "02");
                } else if (std::string(step.what).find("nor another") == 0) {
                    Meter(step.device, step.value, "01", "601203");
                } else {
                    Meter(step.device, step.value);
                }
                break;
            case kRate:
                // Sets the rate directly, which brings it near the upper limit without some thirty
                // sets; while UPR is on the same call must have no effect.
                Control()->SetOutputRate(static_cast<float>(step.value));
                break;
            case kUpr:
                Control()->SetUprContactState(step.device != 0);
                // Runs for both contact states, so switching UPR off does not bring the earlier
                // 100 % back; the rate has to climb again from 0.
                Control()->SetOutputZeroRate();
                break;
            case kDetect3:
                // The control is not told directly but must take the state from the state manager.
                // The rate is already 0 here, so these rows prove that a complete set does not
                // step, not that the rate drops.
                states->DetectBackwardFlow(3);
                break;
            case kRelease:
                states->ReleaseBackwardFlow();
                break;
        }
        EXPECT_FLOAT_EQ(Control()->GetOutputRate(), step.expected);
    }
    const std::string log = capture.Finish();
    EXPECT_GE(LogCapture::Count(log, "[I] SCCtl  Ct In upr on:1"), 2u) << log;
    EXPECT_GE(LogCapture::Count(log, "[I] SCCtl  Ct In Occurring st:3"), 2u) << log;
    // The logged sum is 6.0 + 5.0 = 11 kW, against a threshold of 10 % of 100 kW; being above it
    // raises the rate by 3.
    EXPECT_EQ(LogCapture::Count(log,
                                "[W] SCCtl Chk SC Pur: [0101] [11.000000] Threshold:[10.000000]  Result: "
                                "[0.000000 -> 3.000000]"),
              1u)
        << log;
    // At the cap a complete set is still evaluated and logged with an unchanged rate. The set
    // before it went from 99 to 100, so only one line matches.
    EXPECT_EQ(LogCapture::Count(log, "Result: [100.000000 -> 100.000000]"), 1u) << log;
}

// Readings that stop coming do not hold a rate: after three polling cycles
// without a complete set it lowers one step a cycle, until a set comes.
TEST_F(SelfConsumptionControlTest, StaleReadingsLowerTheRateAStepACycle) {
    LoadPlant(Plant(SelfConsumptionElement(1, DigitalTags())));
    Control()->NotifyStartCommunication();
    Meter(11, 50.0);
    Meter(12, 50.0);
    ASSERT_FLOAT_EQ(Control()->GetOutputRate(), 3.0f);
    // 9 leaves room for two lowerings of 2 without reaching the floor at 0.
    Control()->SetOutputRate(9.0f);
    // The first entry closes the cycle that had the complete set, the next two are the first
    // misses and still hold 9. The third miss lowers to 7 and the fourth to 5.
    const std::vector<float> expected = {9.0f, 9.0f, 9.0f, 7.0f, 5.0f};
    for (std::size_t cycle = 0; cycle < expected.size(); ++cycle) {
        SCOPED_TRACE(cycle);
        Meter(11, 50.0);  // one meter only: never complete
        Control()->NotifyStartCommunication();
        EXPECT_FLOAT_EQ(Control()->GetOutputRate(), expected[cycle]);
    }
    Meter(11, 50.0);
    Meter(12, 50.0);
    // One complete set ends the lowering at once and steps up from where the rate stands: 5 + 3 =
    // 8.
    EXPECT_FLOAT_EQ(Control()->GetOutputRate(), 8.0f);
    // The set just received must have restarted the count of misses, or this cycle would lower the
    // rate again.
    Control()->NotifyStartCommunication();
    EXPECT_FLOAT_EQ(Control()->GetOutputRate(), 8.0f);
}

// Meters that give the same set again and again while the rate moved under
// them read nothing: the rate lowers one step a set until a set differs.
// The count of sets and the rate's move are settings.
TEST_F(SelfConsumptionControlTest, FrozenMetersLowerTheRateOnceItMovedUnderThem) {
    // Gives each set a cycle of its own and records the rate after it, so entry n of the result is
    // the answer to set n.
    const auto run = [](int sets, double first, double second) {
        std::vector<float> rates;
        for (int set = 0; set < sets; ++set) {
            Control()->NotifyStartCommunication();
            Meter(11, first);
            Meter(12, second);
            rates.push_back(Control()->GetOutputRate());
        }
        return rates;
    };
    LoadPlant(Plant(SelfConsumptionElement(1, DigitalTags())));
    LogCapture capture;
    // 20 kW bought (threshold 10): up 3 a set until the fifth equal set.
    EXPECT_EQ(run(11, 15.0, 5.0), (std::vector<float>{3, 6, 9, 12, 10, 8, 6, 4, 2, 0, 0}));
    // A change of 1 kW in one meter is enough to thaw, and that same set already counts as a
    // normal one: 21 kW is above 10, so the rate goes from 0 to 3.
    EXPECT_EQ(run(1, 15.0, 6.0), (std::vector<float>{3}));
    // Equal sets while the rate stays put are no frozen meters.
    Control()->SetOutputRate(100.0f);
    // Eight equal sets exceed the count of five, but the rate is held at its cap and never moves,
    // so the second condition fails.
    EXPECT_EQ(run(8, 50.0, 50.0), (std::vector<float>(8, 100.0f)));
    std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[W] SCCtl Chk SC Pur: purchase meters frozen: [5] identical sets"), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[W] SCCtl Chk SC Pur: frozen for [5] sets  Result: [12.000000 -> 10.000000]"), 1u)
        << log;
    EXPECT_EQ(LogCapture::Count(log, "[I] SCCtl Chk SC Pur: purchase meters move again: [21.000000]"), 1u) << log;
    // Counts over the whole capture, which also shows that the eight sets at 100 % logged no
    // freeze.
    EXPECT_EQ(LogCapture::Count(log, "purchase meters frozen"), 1u) << log;

    // Three sets, but the rate must have moved by 20 %.
    LoggerSettingXmlManager::GetInstance()->SetValue("PurchaseMeterFrozenCount", "3");
    LoggerSettingXmlManager::GetInstance()->SetValue("PurchaseMeterFrozenRateChange", "20");
    // Loading the plant again puts the rate back to 0, so the climb below starts afresh under the
    // new settings.
    LoadPlant(Plant(SelfConsumptionElement(1, DigitalTags())));
    // The rate is judged as it stands before the set's own step. At the seventh set it has moved
    // from 0 to 18, short of 20, and still rises to 21; at the eighth the move is 21 and it falls
    // to 19.
    EXPECT_EQ(run(8, 15.0, 5.0), (std::vector<float>{3, 6, 9, 12, 15, 18, 21, 19}));
}

// The first listed meter to ask in a cycle fixes the operation id, here 4, and meter 12 gets it
// instead of its own 7. Device 5 is not a purchase meter and keeps its id. A new cycle forgets the
// choice, so meter 12 then gets 7.
TEST_F(SelfConsumptionControlTest, PurchaseMetersOfOneCycleRunTheOperationOfTheFirst) {
    LoadPlant(Plant(SelfConsumptionElement(1, DigitalTags())));
    EXPECT_EQ(Control()->GetRegistryPurchaseMeterOperationId(11, 4), 4);
    EXPECT_EQ(Control()->GetRegistryPurchaseMeterOperationId(12, 7), 4);
    EXPECT_EQ(Control()->GetRegistryPurchaseMeterOperationId(5, 7), 7);
    Control()->NotifyStartCommunication();
    EXPECT_EQ(Control()->GetRegistryPurchaseMeterOperationId(12, 7), 7);
}

// The restore after logging's zero broadcast does not overwrite a zero
// that came meanwhile.
TEST_F(SelfConsumptionControlTest, ARestoreNeverOverwritesALaterZero) {
    LoadPlant(Plant(SelfConsumptionElement(1, DigitalTags())));
    Control()->SetOutputRate(40.0f);
    // The returned generation identifies this zero; a restore succeeds only while no later zero
    // has come.
    std::uint64_t generation = Control()->SetOutputZeroRate();
    EXPECT_TRUE(Control()->RestoreOutputRate(40.0f, generation));
    EXPECT_FLOAT_EQ(Control()->GetOutputRate(), 40.0f);

    generation = Control()->SetOutputZeroRate();
    Control()->SetUprContactState(true);
    // UPR is off again before the restore, so the refusal must come from the outdated generation
    // and not from an active contact.
    Control()->SetUprContactState(false);
    EXPECT_FALSE(Control()->RestoreOutputRate(40.0f, generation));
    EXPECT_FLOAT_EQ(Control()->GetOutputRate(), 0.0f);
}

// A stepping thread against a UPR thread: while UPR is on the rate never
// reads anything but zero.
TEST_F(SelfConsumptionControlTest, AStepRacingAUprNeverLeavesANonZeroRate) {
    LoadPlant(Plant(SelfConsumptionElement(1, DigitalTags())));
    constexpr int kRounds = 100000;
    std::atomic<bool> done{false};
    // Counts pairs of readings sent, not changes of the rate.
    std::atomic<int> steps{0};
    std::thread stepper([&] {
        while (!done) {
            // The two readings add up to 100 kW against a threshold of 10, so a step taken here
            // pushes the rate up and would show as a violation.
            Meter(11, 50.0);
            Meter(12, 50.0);
            ++steps;
        }
    });
    int violations = 0;
    for (int round = 0; round < kRounds; ++round) {
        Control()->SetUprContactState(true);
        // Read directly after the contact call, before the explicit zero: switching UPR on must
        // itself bring the rate to 0 and keep a step already under way from writing over it.
        if (Control()->GetOutputRate() != 0.0f) ++violations;
        Control()->SetOutputZeroRate();
        if (Control()->GetOutputRate() != 0.0f) ++violations;
        Control()->SetUprContactState(false);
    }
    // UPR goes on while the stepper is still running, so the final check after the join covers its
    // last steps too.
    Control()->SetUprContactState(true);
    // Must come before the join, since the stepper loops until it sees this flag.
    done = true;
    stepper.join();
    EXPECT_EQ(violations, 0);
    EXPECT_FLOAT_EQ(Control()->GetOutputRate(), 0.0f);
    // Without this, a stepper that never got to run would let the test pass with no race at all.
    EXPECT_GT(steps.load(), 0);
}

}  // namespace
}  // namespace sc_test
}  // namespace orvf
