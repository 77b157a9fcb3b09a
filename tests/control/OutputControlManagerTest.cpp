// The output rate under the settable clock: the decision over the two
// targets' statuses and times, the capacities, the surplus ramp and its
// clamps, a silent or frozen purchase meter, the fallbacks, the freeze of a
// failing daemon, numbers that are no numbers, and the history of applied
// rates.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "control/OutputControlManager.h"
#include "PvocdSimulator.h"
#include "control/OutputControlTestSupport.h"
#include "database/OCHistoryDatabase.h"
#include "foundation/Clock.h"
#include "support/LogCapture.h"

namespace orvf {
namespace {

using namespace oc_test;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Rated 100 and panels 200: the equipment capacity is 100, so a rate is the
// target power itself.
const std::vector<Pcs> kRateIsPower = {{"60", "150"}, {"40", "50"}};

class OutputControlManagerTest : public OutputControlTest {
protected:
    void SetUp() override {
        OutputControlTest::SetUp();
        LoadPlant(Plant(General("100"), kRateIsPower));
        ASSERT_TRUE(Manager()->IsOutputControlEnabled());
        ASSERT_EQ(Manager()->GetEquipmentCapacity(), 100.0);
    }
    static std::size_t HistoryRows() {
        OCHistoryDatabase::RowList rows;
        OCHistoryDatabase::GetInstance()->SelectOutputControlHistory(rows);
        return rows.size();
    }
};

TEST_F(OutputControlManagerTest, RateFromTheTargetsInForce) {
    struct Case {
        const char* name;
        int current_status;
        const char* current_time;
        double current_power;
        int next_status;
        const char* next_time;
        double next_power;
        int rate;
    };
    // Now is 10:00.
    const std::vector<Case> cases = {
        {"current in force", 0, "20240501093000", 40, 0, "20240501103000", 70, 40},
        {"next start reached", 0, "20240501090000", 40, 0, "20240501094500", 70, 70},
        {"next reached before current", 0, "20240501101500", 40, 0, "20240501094500", 70, 70},
        {"before both starts: current holds", 0, "20240501101500", 40, 0, "20240501103000", 70, 40},
        {"no limit needed", 11, "", 0, 0, "20240501103000", 70, 100},
        {"schedule stop wins over clock", 4, "", 0, 10, "", 55, 0},
        {"schedule stop next", 0, "20240501093000", 40, 5, "", 0, 0},
        {"daemon error on both", 2, "", 30, 2, "", 30, 100},
        {"nothing received yet", 1, "", 0, 1, "", 0, 100},
        {"clock condition", 10, "", 55, 0, "20240501103000", 70, 55},
        {"next failed: current holds", 0, "20240501093000", 40, 2, "", 0, 40},
        {"next not answered: current holds", 0, "20240501093000", 40, 1, "", 100, 40},
        {"next without time: current holds", 0, "20240501093000", 40, 0, "", 70, 40},
        {"next time unreadable: current holds", 0, "20240501093000", 40, 0, "2024-05-01", 70, 40},
        {"current failed, next fine", 2, "", 0, 0, "20240501093000", 70, 100},
        {"P 150 is clamped", 0, "20240501093000", 150, 0, "20240501103000", 70, 100},
        {"P -10 is clamped", 0, "20240501093000", -10, 0, "20240501103000", 70, 0},
        {"P NaN is a daemon error", 0, "20240501093000", kNaN, 0, "20240501103000", 70, 100},
        {"P inf is a daemon error", 0, "20240501093000", kInf, 0, "20240501103000", 70, 100},
        {"P absurd is a daemon error", 0, "20240501093000", 1e300, 0, "20240501103000", 70, 100},
        {"next P NaN: current holds", 0, "20240501093000", 40, 0, "20240501094500", kNaN, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Manager()->SetCurrentTarget(c.current_time, c.current_status, c.current_power);
        Manager()->SetNextTarget(c.next_time, c.next_status, c.next_power);
        EXPECT_EQ(Manager()->GetCurrentControlRate("0101"), c.rate);
        EXPECT_EQ(Manager()->GetCurrentRate(), c.rate);
    }

    // Before 2020 the clock cannot be trusted: nothing is produced.
    Manager()->SetCurrentTarget("20240501093000", 0, 40);
    Manager()->SetNextTarget("20240501103000", 0, 70);
    SetClock("2019-12-31 23:59:59");
    LogCapture capture;
    EXPECT_EQ(Manager()->GetCurrentControlRate("0102"), 0);
    EXPECT_TRUE(Manager()->IsIGOControlCondition());
    EXPECT_GE(LogCapture::Count(capture.Finish(), "[E] OCMgr 2020 > now time:2019-12-31 23:59:59"), 1u);
}

TEST_F(OutputControlManagerTest, CapacitiesAndRates) {
    struct Case {
        const char* name;
        std::vector<Pcs> pcs;
        std::string certified;
        double power;
        int rate;
        double equipment;
        const char* warning;
    };
    const std::vector<Case> cases = {
        {"capacity 50, rated 100, P 40", {{"100", "50"}}, "50", 40, 20, 50, ""},
        {"P 41 rounds half up", {{"100", "50"}}, "50", 41, 21, 50, ""},
        {"P -41 rounds half away", {{"100", "50"}}, "50", -41, -21, 50, ""},
        {"P 150 unclamped here", {{"100", "50"}}, "50", 150, 75, 50, ""},
        {"P NaN", {{"100", "50"}}, "50", kNaN, 0, 50, "[W] OCMgr CalcOutputControlRate not a rate"},
        {"no PCS", {}, "50", 40, 0, 0, ""},
        {"rated nan", {{"nan", "50"}}, "", 40, 0, 0, "[W] OCMgr ratedOutput is not a capacity, read as 0. value:[nan]"},
        {"panels inf", {{"100", "inf"}}, "", 40, 0, 0,
         "[W] OCMgr solarBatteryPower is not a capacity, read as 0. value:[inf]"},
        {"rated sum 0", {{"0", "50"}}, "", 40, 0, 0, ""},
        {"certified nan", {{"100", "50"}}, "nan", 40, 20, 50,
         "[W] OCMgr facilityCertifiedCapacity is not a capacity, read as 0. value:[nan]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        LoadPlant(Plant(General(c.certified), c.pcs));
        EXPECT_EQ(Manager()->GetEquipmentCapacity(), c.equipment);
        EXPECT_EQ(Manager()->CalcOutputControlRate(c.power), c.rate);
        EXPECT_EQ(Manager()->CalcOutputControlPower(100), c.equipment);
        const std::string log = capture.Finish();
        if (*c.warning != '\0') {
            EXPECT_EQ(LogCapture::Count(log, c.warning), 1u) << log;
        }
        double certified = -1;
        EXPECT_EQ(Manager()->GetFacilityCertifiedCapacity(&certified), !c.certified.empty());
        if (!c.certified.empty()) {
            EXPECT_EQ(certified, c.certified == "nan" ? 0.0 : 50.0);
        }
    }

    // Without every element output control stays off; the next complete
    // load turns it on.
    LoadPlant(Plant("<outputControlPlantId>OC-1</outputControlPlantId>", kRateIsPower));
    EXPECT_FALSE(Manager()->IsOutputControlEnabled());
    LoadPlant(Plant(General("100"), kRateIsPower));
    EXPECT_TRUE(Manager()->IsOutputControlEnabled());
}

TEST_F(OutputControlManagerTest, SurplusRamp) {
    struct Case {
        int current;
        double target;
        double meter;
        int rate;
    };
    const std::vector<Case> cases = {
        {50, 60, 0, 53},  {58, 60, 0, 60},  {60, 60, 5, 63}, {63, 60, 0, 60},  {99, 60, 5, 100},
        {98, 150, 0, 100}, {5, -10, 0, 2},  {2, -10, 0, 0},  {0, -10, 5, 3},
        // 50 kW sold against a target of 0: down by all of it at once.
        {100, 0, -50, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.current) + " " + std::to_string(c.target) + " " + std::to_string(c.meter));
        EXPECT_EQ(Manager()->CalcOutputControlFitRate(c.current, c.target, c.meter), c.rate);
    }

    // Through the rate question: each fresh meter value is one step, and a
    // value that is no number is no value.
    LoadPlant(Plant(General("100", 1), kRateIsPower));
    Manager()->SetCurrentTarget("20240501093000", 0, 60);
    Manager()->SetNextTarget("20240501103000", 0, 70);
    std::vector<int> rates;
    const auto meter = [](double value, int scale, int device = 11, const char* id = "601202") {
        Manager()->SetMeterValue("1101", "01", id, value, scale, device);
    };
    rates.push_back(Manager()->GetCurrentControlRate("0101"));  // fresh at start: 100 -> 97
    rates.push_back(Manager()->GetCurrentControlRate("0101"));  // nothing new
    meter(123, 1);                                              // 12.3 bought: up, clamped
    rates.push_back(Manager()->GetCurrentControlRate("0101"));
    meter(-50, 0);
    rates.push_back(Manager()->GetCurrentControlRate("0101"));
    meter(kNaN, 0);
    rates.push_back(Manager()->GetCurrentControlRate("0101"));
    meter(-5, -400);  // scaled beyond any number
    meter(-5, 0, 12);
    meter(-5, 0, 11, "601201");
    rates.push_back(Manager()->GetCurrentControlRate("0101"));
    EXPECT_EQ(rates, (std::vector<int>{97, 97, 100, 97, 97, 97}));
}

// Every step of the ramp stays within its clamps: up by at most the raise
// step, the bought power's share of the rated output and the target's rate
// (while below it); down by at least the lowering step and the export above
// the target, never below the target's rate; always within 0..100.
TEST_F(OutputControlManagerTest, RampStepsStayWithinTheirClamps) {
    struct Case {
        const char* name;
        int current;
        double target;
        double meter;
        int rate;
    };
    const std::vector<Case> cases = {
        {"below the target: one raise step", 50, 60, 0, 53},
        {"below the target: not past it", 58, 60, 0, 60},
        {"below the target while selling: up to it", 40, 45, -20, 43},
        {"at the target, 5 kW bought: one step", 60, 60, 5, 63},
        {"2.6 kW bought: 2, no export", 30, 0, 2.6, 32},
        {"0.4 kW bought: hold", 30, 0, 0.4, 30},
        {"nothing bought: one step down", 63, 60, 0, 60},
        {"nothing bought: not below the target", 62, 60, 0, 60},
        {"0.4 kW sold: one step down", 30, 0, -0.4, 27},
        {"25 kW sold, target 10: by the 15 above it", 60, 10, -25, 45},
        {"10 kW sold, target 10: one step", 60, 10, -10, 57},
        {"sold far above: not below the target", 90, 30, -100, 30},
        {"upper clamp", 99, 60, 5, 100},
        {"lower clamp", 2, -10, 0, 0},
        {"target beyond the plant", 98, 150, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Manager()->CalcOutputControlFitRate(c.current, c.target, c.meter), c.rate);
    }

    // Rated 100: a rate is the target power, a share is the power itself.
    const int raise = 3;
    const int lowering = 3;
    for (int current = 0; current <= 100; ++current) {
        for (const double target : {-10.0, 0.0, 10.0, 37.4, 60.0, 100.0, 150.0}) {
            for (const double meter : {-80.0, -25.5, -3.0, -0.4, 0.0, 0.4, 1.0, 2.6, 5.0, 40.0}) {
                SCOPED_TRACE(std::to_string(current) + " " + std::to_string(target) + " " + std::to_string(meter));
                const int rate = Manager()->CalcOutputControlFitRate(current, target, meter);
                const int target_rate = std::min(100, std::max(0, static_cast<int>(std::lround(target))));
                ASSERT_GE(rate, 0);
                ASSERT_LE(rate, 100);
                if (rate > current) {
                    ASSERT_LE(rate - current, raise);
                    if (current >= target_rate) {
                        ASSERT_LE(rate - current, std::floor(meter)) << "raised into export";
                    }
                    if (current < target_rate) {
                        ASSERT_LE(rate, target_rate);
                    }
                } else if (rate < current) {
                    ASSERT_GE(rate, target_rate) << "below the target's rate";
                    const double excess = std::max(0.0, -meter - std::max(0.0, target));
                    if (rate > target_rate && rate > 0) {
                        ASSERT_GE(current - rate, lowering);
                        ASSERT_GE(current - rate, excess) << "export above the target left standing";
                    }
                } else if (current < target_rate) {
                    ADD_FAILURE() << "stuck below the target";
                } else if (meter <= 0.0) {
                    ASSERT_EQ(rate, target_rate) << "nothing bought, yet no step down";
                }
            }
        }
    }
}

// A plant that sells its surplus, its purchase meter (11) polled every 10 s
// on channel 1.
std::string MeterPlant(int reception_interval = 10) {
    std::string plant = Plant(General("100", 1), kRateIsPower);
    const std::string channels =
        "<channelList maxDeviceId=\"31\"><channel no=\"1\"><baudRate>3</baudRate><receptionInterval>" +
        std::to_string(reception_interval) +
        "</receptionInterval><addressList><address no=\"11\"><deviceId>11</deviceId><type>ElectricityMeter</type>"
        "</address></addressList></channel></channelList>";
    const std::string empty = "<channelList maxDeviceId=\"31\"></channelList>";
    return plant.replace(plant.find(empty), empty.size(), channels);
}

class OutputControlMeterTest : public OutputControlManagerTest {
protected:
    void SetUp() override {
        OutputControlManagerTest::SetUp();
        LoadPlant(MeterPlant());
        Clock::SetMonotonicMs(1000000);
        Manager()->ResetMeterWatch();
        // Target 30 in force (10:00 is before the next start).
        Manager()->SetCurrentTarget("20240501093000", 0, 30);
        Manager()->SetNextTarget("20240501103000", 0, 70);
    }
    void TearDown() override {
        Clock::ResetMonotonic();
        OutputControlManagerTest::TearDown();
    }
    // One polling cycle of 10 s: the meter's reading in kW when it gives
    // one, then the rate question of two PCSs, which must agree.
    static int Cycle(std::optional<double> kw) {
        Clock::AdvanceMonotonicMs(10000);
        if (kw) Manager()->SetMeterValue("1101", "01", "601202", std::round(*kw * 10.0), 1, 11);
        const int rate = Manager()->GetCurrentControlRate("0101");
        EXPECT_EQ(Manager()->GetCurrentControlRate("0102"), rate);
        return rate;
    }
};

TEST_F(OutputControlMeterTest, SilentMeterStepsDownToTheTargetsRateAndClimbsOnlyOnFreshValues) {
    EXPECT_EQ(Manager()->GetMeterCycleMs(), 10000);
    Manager()->UpdateOutputRate(45);
    LogCapture capture;
    std::vector<int> rates;
    rates.push_back(Cycle(0.5));  // bought 0.5 kW: held
    rates.push_back(Cycle(0.5));
    for (int cycle = 0; cycle < 8; ++cycle) rates.push_back(Cycle(std::nullopt));
    // Silent for 10, 20 and 30 s: held; then a step a cycle down to 30.
    EXPECT_EQ(rates, (std::vector<int>{45, 45, 45, 45, 45, 42, 39, 36, 33, 30}));
    // Half a cycle on: no second step.
    Clock::AdvanceMonotonicMs(5000);
    EXPECT_EQ(Manager()->GetCurrentControlRate("0103"), 30);
    // The target rises while the meter is silent: no climb without a meter.
    Manager()->SetCurrentTarget("20240501093000", 0, 60);
    EXPECT_EQ(Cycle(std::nullopt), 30);
    EXPECT_EQ(Cycle(std::nullopt), 30);
    // Fresh values: the ramp again.
    EXPECT_EQ(Cycle(20.0), 33);
    EXPECT_EQ(Cycle(std::nullopt), 33);
    EXPECT_EQ(Cycle(20.0), 36);
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[W] OCMgr meter power silent for [40000] ms"), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[I] OCMgr meter power returned after [115000] ms"), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "meter power silent"), 1u) << log;
}

TEST_F(OutputControlMeterTest, SilentMeterTakesARateAboveTheTargetDownToZero) {
    Manager()->UpdateOutputRate(9);
    Manager()->SetCurrentTarget("20240501093000", 0, 0);
    std::vector<int> rates = {Cycle(0.5)};
    for (int cycle = 0; cycle < 7; ++cycle) rates.push_back(Cycle(std::nullopt));
    EXPECT_EQ(rates, (std::vector<int>{9, 9, 9, 9, 6, 3, 0, 0}));
}

// The silence is counted in the meter's own cycle: its channel's interval
// (at least 10 s), or the slower pace it keeps.
TEST_F(OutputControlMeterTest, SilenceIsCountedInTheMetersOwnCycle) {
    LoadPlant(MeterPlant(2));
    EXPECT_EQ(Manager()->GetMeterCycleMs(), 10000);
    LoadPlant(Plant(General("100", 1), kRateIsPower));
    EXPECT_EQ(Manager()->GetMeterCycleMs(), 10000);
    LoadPlant(MeterPlant(30));
    EXPECT_EQ(Manager()->GetMeterCycleMs(), 30000);
    Manager()->UpdateOutputRate(45);
    // Silent for more than 90 s, then a step every 30 s.
    std::vector<int> rates = {Cycle(0.5)};
    for (int cycle = 0; cycle < 13; ++cycle) rates.push_back(Cycle(std::nullopt));
    EXPECT_EQ(rates, (std::vector<int>{45, 45, 45, 45, 45, 45, 45, 45, 45, 45, 42, 42, 42, 39}));

    // Channel interval 10 s, but a reading every 20 s: silent after 60 s.
    LoadPlant(MeterPlant(10));
    Manager()->ResetMeterWatch();
    rates = {Cycle(0.5), Cycle(std::nullopt), Cycle(0.5)};
    for (int cycle = 0; cycle < 7; ++cycle) rates.push_back(Cycle(std::nullopt));
    EXPECT_EQ(rates, (std::vector<int>{39, 39, 39, 39, 39, 39, 39, 39, 39, 36}));
}

TEST_F(OutputControlMeterTest, FrozenMeterStepsDownOnceTheRateMovedUnderIt) {
    Manager()->UpdateOutputRate(30);
    LogCapture capture;
    std::vector<int> rates;
    // 5 kW bought, again and again, while the rate climbs.
    for (int cycle = 0; cycle < 9; ++cycle) rates.push_back(Cycle(5.0));
    EXPECT_EQ(rates, (std::vector<int>{33, 36, 39, 42, 39, 36, 33, 30, 30}));
    // It moves again: the ramp again.
    EXPECT_EQ(Cycle(2.0), 32);
    // The same reading while the rate holds is no frozen meter.
    for (int cycle = 0; cycle < 8; ++cycle) EXPECT_EQ(Cycle(0.5), 32);
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[W] OCMgr meter power frozen: [5] readings of [5.000000]"), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[I] OCMgr meter power moves again: [2.000000]"), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "meter power frozen"), 1u) << log;
}

// The sun limits the PCSs below their rate: a step down by the export above
// the target moves nothing, so the next reading that still sells above it
// takes the target's own rate.
TEST_F(OutputControlMeterTest, ExportAboveTheTargetThatStaysTakesTheTargetsRate) {
    Manager()->SetCurrentTarget("20240501093000", 0, 10);
    Manager()->UpdateOutputRate(100);
    // 50 kW of sun, 30 kW of load: 20 kW sold against a target of 10.
    EXPECT_EQ(Cycle(-20.0), 90);
    EXPECT_EQ(Cycle(-20.0), 10);
    EXPECT_EQ(Cycle(20.0), 13);
    // Once is a step by the export above the target.
    Manager()->UpdateOutputRate(100);
    EXPECT_EQ(Cycle(-20.0), 90);
    EXPECT_EQ(Cycle(-2.0), 87);
}

// A target of 0 in a closed loop: the rate settles where nothing is sold
// and stays there; a load drop is answered in one step.
TEST_F(OutputControlMeterTest, TargetZeroSettlesWithoutExport) {
    Manager()->SetCurrentTarget("20240501093000", 0, 0);
    Manager()->UpdateOutputRate(0);
    int rate = 0;
    std::vector<int> export_cycles;
    std::vector<int> changes;
    // Loads whose balance the meter's 0.1 kW does not read as 0.0: a meter
    // that reads nothing bought pulls the rate down (a meter stuck at 0 must
    // not hold it).
    const std::vector<double> loads = {30.65, 12.34, 47.07, 3.56};
    for (std::size_t level = 0; level < loads.size(); ++level) {
        for (int cycle = 0; cycle < 60; ++cycle) {
            const double purchase = loads[level] - rate;  // the PCSs give the rate in kW
            const int next = Cycle(purchase);
            if (cycle >= 40) {
                if (purchase < 0.0) export_cycles.push_back(static_cast<int>(level) * 60 + cycle);
                if (next != rate) changes.push_back(static_cast<int>(level) * 60 + cycle);
            }
            if (purchase < 0.0 && cycle > 1) ADD_FAILURE() << "export at cycle " << cycle << " of level " << level;
            rate = next;
        }
    }
    EXPECT_TRUE(export_cycles.empty());
    EXPECT_TRUE(changes.empty()) << ::testing::PrintToString(changes);
    EXPECT_EQ(rate, 3);
}

// The count of failed exchanges freezes the rates below its limit; at the
// limit the daemon counts as lost.
TEST_F(OutputControlManagerTest, FreezeCount) {
    std::vector<bool> controllable;
    for (int i = 0; i < 4; ++i) {
        controllable.push_back(Manager()->IsOutputControllable());
        Manager()->SetPvocdErrorCount();
    }
    EXPECT_EQ(controllable, (std::vector<bool>{true, false, false, true}));
    EXPECT_EQ(Manager()->GetPvocdErrorCount(), 3);
    EXPECT_TRUE(Manager()->IsOutputControllable());
    Manager()->ResetPvocdErrorCount();
    EXPECT_EQ(Manager()->GetPvocdErrorCount(), 0);
}

TEST_F(OutputControlManagerTest, HistoryOfAppliedRates) {
    Manager()->UpdateOutputRate(50);
    AdvanceSeconds(1);
    Manager()->UpdateOutputRate(50);
    EXPECT_EQ(HistoryRows(), 1u);
    AdvanceSeconds(1);
    Manager()->UpdateOutputRate(60);
    EXPECT_EQ(HistoryRows(), 2u);
    EXPECT_EQ(Manager()->GetCurrentRate(), 60);
    LoadPlant(Plant("", kRateIsPower));
    EXPECT_FALSE(Manager()->IsOutputControlEnabled());
    AdvanceSeconds(1);
    Manager()->UpdateOutputRate(70);
    EXPECT_EQ(HistoryRows(), 2u);
}

// The PCSs of several channels take a new rate in the same pass, each on
// its channel's own thread, in the same second: the change is recorded
// once, and no insert fails (the history takes one row per second; a
// failed insert would raise the database error alarm).
TEST_F(OutputControlManagerTest, OneChangeTakenByThePcsOfSeveralChannelsAtOnceIsRecordedOnce) {
    LogCapture log;
    constexpr int kChannels = 4;
    for (std::size_t round = 1; round <= 10; ++round) {
        const int rate = round % 2 == 0 ? 40 : 60;
        std::atomic<int> ready{0};
        std::vector<std::thread> channels;
        for (int i = 0; i < kChannels; ++i) {
            channels.emplace_back([&] {
                ++ready;
                while (ready.load() < kChannels) std::this_thread::yield();
                Manager()->UpdateOutputRate(rate);
            });
        }
        for (std::thread& channel : channels) channel.join();
        EXPECT_EQ(HistoryRows(), round);
        AdvanceSeconds(1);
    }
    const std::string text = log.Finish();
    EXPECT_EQ(LogCapture::Count(text, "InsertOutputControlHistory write DB err."), 0u) << text;
    EXPECT_EQ(LogCapture::Count(text, "Detect DB err."), 0u) << text;
}

}  // namespace
}  // namespace orvf
