// The output rate under the settable clock: the decision over the two
// targets' statuses and times, the capacities, the surplus ramp, the
// fallbacks, the freeze of a failing daemon, numbers that are no numbers,
// and the history of applied rates.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "control/OutputControlManager.h"
#include "PvocdSimulator.h"
#include "control/OutputControlTestSupport.h"
#include "database/OCHistoryDatabase.h"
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
        {98, 150, 0, 100}, {5, -10, 0, 2},  {2, -10, 0, 0},  {0, -10, 5, 3},  {100, 0, -50, 97},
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
