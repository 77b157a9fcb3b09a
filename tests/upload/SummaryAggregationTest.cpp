// The summary aggregation into real summary rows: the kinds of the third
// digit of the measurement id, the counter difference spread over the
// summary times with its carried rest, a counter that wraps or starts over,
// the catalogue's values, and the 0 row of a counter difference that a
// spread row written on another thread at the same moment is never replaced
// by.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "database/SummaryDatabase.h"
#include "support/LogCapture.h"
#include "support/TestRoot.h"
#include "message/MeasurementDevice.h"
#include "message/MeasurementLayout.h"
#include "message/MeasurementValue.h"
#include "upload/SummaryChannel.h"
#include "upload/SummaryData.h"
#include "upload/SummaryDevice.h"
#include "upload/SummaryFlowTestSupport.h"

namespace orvf {
namespace {

using namespace summary_flow;

const std::string kDay = "20240501";

class SummaryAggregationTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetClock("2024-05-01 10:00:00");
        device_ = std::make_shared<SummaryDevice>("0102");
    }
    void TearDown() override { Clock::Reset(); }

    // One raw reading of the device at the time.
    void Add(const std::string& time, const std::string& id, double raw, int scale = 0, const std::string& unit = "kWh",
             const std::shared_ptr<MeasurementDevice>& catalogue = nullptr) {
        device_->AddValue(At(time), "01", id, raw, scale, unit, catalogue, 7);
    }
    void Summarize(const std::string& time) { device_->Summarize(At(time)); }

    // "time|value|fs" of the id's rows in the day file, by time.
    std::vector<std::string> RowsOf(const std::string& id) {
        Flush();
        return Query(DayFile(kDay), "SELECT time, value, fs FROM measurement_log WHERE commonId = '010201" + id +
                                              "' ORDER BY time;");
    }

    // The values of the id's rows with every digit a double holds, by time.
    std::vector<std::string> ExactValuesOf(const std::string& id) {
        Flush();
        return Query(DayFile(kDay), "SELECT printf('%.17g', value) FROM measurement_log WHERE commonId = '010201" +
                                        id + "' ORDER BY time;");
    }

    TestRoot root_;
    std::shared_ptr<SummaryDevice> device_;
};

TEST_F(SummaryAggregationTest, EachKindWritesItsRow) {
    struct Case {
        const char* name;
        const char* id;
        const char* unit;
        int scale;
        std::vector<double> readings;
        std::vector<std::string> rows;  // "time|value|fs"
    };
    const std::vector<Case> cases = {
        {"average in kW", "111202", "kW", 0, {10, 20}, {"2024-05-01 10:05:00|15000.0|3"}},
        {"average in W goes to kW", "111201", "W", 0, {1500, 2500}, {"2024-05-01 10:05:00|2000.0|3"}},
        {"average in mA goes to A", "101101", "mA", 1, {1000, 3000}, {"2024-05-01 10:05:00|200.0|3"}},
        {"last value keeps its scale", "603202", "kWh", 1, {12340, 12345}, {"2024-05-01 10:05:00|12345.0|1"}},
        {"last value of kind 5", "115100", "kWh", 2, {500, -250}, {"2024-05-01 10:05:00|-250.0|2"}},
        {"no kind: a 0 row", "112202", "kW", 0, {99}, {"2024-05-01 10:05:00|0.0|0"}},
        {"third digit 0: a 0 row", "110200", "kW", 0, {99}, {"2024-05-01 10:05:00|0.0|0"}},
        {"id too short: a 0 row", "11", "kW", 0, {99}, {"2024-05-01 10:05:00|0.0|0"}},
        {"first counter reading: only the 0 row", "114202", "kWh", 0, {1000}, {"2024-05-01 10:05:00|0.0|0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t i = 0; i < c.readings.size(); ++i) Add("2024-05-01 10:0" + std::to_string(i + 1) + ":00", c.id, c.readings[i], c.scale, c.unit);
        Summarize("2024-05-01 10:05:00");
        EXPECT_EQ(RowsOf(c.id), c.rows);
        // A second close of the period writes nothing more.
        Summarize("2024-05-01 10:06:00");
        EXPECT_EQ(RowsOf(c.id).size(), std::string(c.id) == "114202" ? 2u : 1u);
    }
    // The row's other columns: the period code, the device and unsent.
    EXPECT_EQ(Rows(DayFile(kDay), "commonId = '010201111202'"),
              std::vector<std::string>{"010201111202|2024-05-01 10:05:00|15000.0|2|3|7|0"});

    // Each row's line: device, branch, id, value, period code, fs, device.
    LogCapture capture;
    Add("2024-05-01 10:07:00", "115100", -2.5e9, 2);
    Add("2024-05-01 10:07:00", "111202", 1.5e-9, 0, "kW");
    Summarize("2024-05-01 10:10:00");
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[D] SummDat [0102] [01][115100][-2500000000.000000][2][2][7]\n"), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[D] SummDat [0102] [01][111202][0.000002][2][3][7]\n"), 1u) << log;
}

TEST_F(SummaryAggregationTest, AQuantityWithoutValuesInAPeriodWritesNoRowAndAnEmptyIdNoAccumulator) {
    Add("2024-05-01 10:01:00", "111202", 10);
    Add("2024-05-01 10:01:00", "", 10);
    Summarize("2024-05-01 10:05:00");
    Summarize("2024-05-01 10:10:00");
    Add("2024-05-01 10:11:00", "111202", 30);
    Summarize("2024-05-01 10:15:00");
    EXPECT_EQ(RowsOf("111202"), (std::vector<std::string>{"2024-05-01 10:05:00|10000.0|3", "2024-05-01 10:15:00|30000.0|3"}));
    EXPECT_EQ(Count(DayFile(kDay)), 2);
}

// The counter difference of a five-minute period, as the increase reaches
// the rows: a 0 row at each summary, the share up to it once the next
// reading is in, the rest carried into the next row.
TEST_F(SummaryAggregationTest, TheCounterDifferenceSpreadsItsIncreaseOverTheSummaryTimes) {
    Add("2024-05-01 10:03:00", "114202", 1000);
    Summarize("2024-05-01 10:05:00");
    EXPECT_EQ(RowsOf("114202"), std::vector<std::string>{"2024-05-01 10:05:00|0.0|0"});
    Add("2024-05-01 10:06:00", "114202", 1012);
    EXPECT_EQ(RowsOf("114202"), std::vector<std::string>{"2024-05-01 10:05:00|8000.0|3"});
    Summarize("2024-05-01 10:10:00");
    Add("2024-05-01 10:11:00", "114202", 1030);
    EXPECT_EQ(RowsOf("114202"), (std::vector<std::string>{"2024-05-01 10:05:00|8000.0|3", "2024-05-01 10:10:00|18400.0|3"}));
    // The rest carried (3.6) goes into the next row: 12 over the next five
    // minutes at 0.2 a minute after 10:11 gives 0.8 up to 10:15.
    Add("2024-05-01 10:12:00", "114202", 1030.2);
    Summarize("2024-05-01 10:15:00");
    Add("2024-05-01 10:16:00", "114202", 1031);
    EXPECT_EQ(RowsOf("114202").back(), "2024-05-01 10:15:00|4400.0|3");
}

TEST_F(SummaryAggregationTest, CounterDifferenceEdges) {
    // A reading, a summary, or the closing summary of a stop.
    enum Kind { kReading, kSummary, kClosing };
    struct Step {
        Kind kind;
        const char* time;
        double raw;
    };
    struct Case {
        const char* name;
        int scale;
        std::vector<Step> steps;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases = {
        {"two summaries between readings: the earlier share capped at a period",
         0,
         {{kReading, "10:03:00", 1000}, {kSummary, "10:05:00", 0}, {kSummary, "10:10:00", 0}, {kReading, "10:11:00", 1016}},
         {"2024-05-01 10:05:00|4000.0|3", "2024-05-01 10:10:00|10000.0|3"}},
        {"a summary before the start sample keeps its 0 row",
         0,
         {{kReading, "10:03:00", 1000}, {kSummary, "10:00:00", 0}, {kReading, "10:06:00", 1012}},
         {"2024-05-01 10:00:00|0.0|0"}},
        {"a reading at the start sample's time spreads nothing and the next one does",
         0,
         {{kReading, "10:03:00", 1000}, {kSummary, "10:05:00", 0}, {kReading, "10:03:00", 1005}, {kReading, "10:06:00", 1012}},
         {"2024-05-01 10:05:00|8000.0|3"}},
        {"a scale factor divides the increase",
         2,
         {{kReading, "10:03:00", 100000}, {kSummary, "10:05:00", 0}, {kReading, "10:06:00", 101200}},
         {"2024-05-01 10:05:00|8000.0|3"}},
        {"a stop's summary gets the carried share and the increase up to the last reading",
         0,
         {{kReading, "10:03:00", 1000},
          {kSummary, "10:05:00", 0},
          {kReading, "10:06:00", 1012},
          {kReading, "10:08:00", 1020},
          {kClosing, "10:10:00", 0}},
         {"2024-05-01 10:05:00|8000.0|3", "2024-05-01 10:10:00|12000.0|3"}},
        {"a stop's summary after one reading gets the carried share",
         0,
         {{kReading, "10:03:00", 1000}, {kSummary, "10:05:00", 0}, {kReading, "10:06:00", 1012},
          {kClosing, "10:10:00", 0}},
         {"2024-05-01 10:05:00|8000.0|3", "2024-05-01 10:10:00|4000.0|3"}},
        {"a stop's summary while an earlier time waits keeps its 0 row",
         0,
         {{kReading, "10:03:00", 1000}, {kSummary, "10:05:00", 0}, {kClosing, "10:10:00", 0}},
         {"2024-05-01 10:05:00|0.0|0", "2024-05-01 10:10:00|0.0|0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRoot root;
        device_ = std::make_shared<SummaryDevice>("0102");
        LogCapture capture;
        for (const Step& step : c.steps) {
            const std::string time = std::string("2024-05-01 ") + step.time;
            if (step.kind == kReading) {
                Add(time, "114202", step.raw, c.scale);
            } else {
                device_->Summarize(At(time), step.kind == kClosing);
            }
        }
        EXPECT_EQ(RowsOf("114202"), c.rows);
        const std::string log = capture.Finish();
        EXPECT_EQ(LogCapture::Count(log, "nan"), 0u) << log;
    }
}

// A counter never counts down: a rise is spread, a reading equal to the one
// before adds nothing, a fall starts the stretch over at the new reading
// (no negative share, no negative rest; what was carried still reaches its
// row), and a drop from just below the top of its range ("maxvalue" 9999)
// to just above its bottom is a wrap whose increase across the top counts.
TEST_F(SummaryAggregationTest, ACounterNeverCountsDown) {
    enum Kind { kReading, kSummary, kClosing };
    struct Step {
        Kind kind;
        const char* time;
        double raw;
    };
    struct Case {
        const char* name;
        bool has_range;
        std::vector<Step> steps;
        std::vector<std::string> rows;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"rise", true,
         {{kReading, "10:03:00", 1000}, {kSummary, "10:05:00", 0}, {kReading, "10:06:00", 1012}},
         {"2024-05-01 10:05:00|8000.0|3"}, ""},
        {"equal", true,
         {{kReading, "10:03:00", 1000}, {kSummary, "10:05:00", 0}, {kReading, "10:06:00", 1000},
          {kSummary, "10:10:00", 0}, {kReading, "10:11:00", 1000}},
         {"2024-05-01 10:05:00|0.0|3", "2024-05-01 10:10:00|0.0|3"}, ""},
        {"fall: the waiting time keeps its 0 row, the next stretch starts at the fall", true,
         {{kReading, "10:03:00", 1000}, {kSummary, "10:05:00", 0}, {kReading, "10:06:00", 400},
          {kSummary, "10:10:00", 0}, {kReading, "10:11:00", 412}},
         {"2024-05-01 10:05:00|0.0|0", "2024-05-01 10:10:00|9600.0|3"}, "counter fell [1000.000000] -> [400.000000]"},
        {"fall with a carried rest: the rest reaches the waiting time", true,
         {{kReading, "10:03:00", 1000}, {kSummary, "10:05:00", 0}, {kReading, "10:06:00", 1012},
          {kSummary, "10:10:00", 0}, {kReading, "10:11:00", 500}},
         {"2024-05-01 10:05:00|8000.0|3", "2024-05-01 10:10:00|4000.0|3"}, "counter fell"},
        {"wrap: the increase across the top counts", true,
         {{kReading, "10:03:00", 9990}, {kSummary, "10:05:00", 0}, {kReading, "10:06:00", 2},
          {kSummary, "10:10:00", 0}, {kReading, "10:11:00", 20}},
         {"2024-05-01 10:05:00|8000.0|3", "2024-05-01 10:10:00|18400.0|3"},
         "counter wrap [9990.000000] -> [2.000000]"},
        {"fall after a wrap", true,
         {{kReading, "10:03:00", 9990}, {kSummary, "10:05:00", 0}, {kReading, "10:06:00", 2},
          {kReading, "10:07:00", 1}, {kSummary, "10:10:00", 0}, {kReading, "10:11:00", 13}},
         {"2024-05-01 10:05:00|8000.0|3", "2024-05-01 10:10:00|13000.0|3"}, "counter fell [2.000000] -> [1.000000]"},
        {"a drop from far below the top is no wrap", true,
         {{kReading, "10:03:00", 5000}, {kSummary, "10:05:00", 0}, {kReading, "10:06:00", 3}},
         {"2024-05-01 10:05:00|0.0|0"}, "counter fell"},
        {"without a range every drop starts over", false,
         {{kReading, "10:03:00", 9990}, {kSummary, "10:05:00", 0}, {kReading, "10:06:00", 2}},
         {"2024-05-01 10:05:00|0.0|0"}, "counter fell"},
        {"a stop after a fall gets the carried rest", true,
         {{kReading, "10:03:00", 1000}, {kSummary, "10:05:00", 0}, {kReading, "10:06:00", 1012},
          {kReading, "10:08:00", 900}, {kClosing, "10:10:00", 0}},
         {"2024-05-01 10:05:00|8000.0|3", "2024-05-01 10:10:00|4000.0|3"}, "counter fell"},
        {"a stop after a wrap counts across the top", true,
         {{kReading, "10:03:00", 9990}, {kSummary, "10:05:00", 0}, {kReading, "10:06:00", 9996},
          {kReading, "10:08:00", 4}, {kClosing, "10:10:00", 0}},
         {"2024-05-01 10:05:00|4000.0|3", "2024-05-01 10:10:00|10000.0|3"}, "counter wrap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRoot root;
        auto layout = std::make_shared<MeasurementLayout>();
        const std::uint32_t slot = layout->AddEntry("00", "114202", "kWh");
        if (c.has_range) layout->SetCounterRange(slot, 0, 9999);
        auto catalogue = std::make_shared<MeasurementDevice>("0102", layout);
        device_ = std::make_shared<SummaryDevice>("0102", catalogue);
        LogCapture capture;
        for (const Step& step : c.steps) {
            const auto time = At(std::string("2024-05-01 ") + step.time);
            if (step.kind == kReading) {
                device_->AddSeriesValue(time, static_cast<std::int32_t>(slot), "01", "114202", step.raw, 0, "kWh",
                                        catalogue, 7);
            } else {
                device_->Summarize(time, step.kind == kClosing);
            }
        }
        EXPECT_EQ(RowsOf("114202"), c.rows);
        EXPECT_EQ(Count(DayFile(kDay), "value < 0"), 0);
        const std::string log = capture.Finish();
        if (std::string(c.logged).empty()) {
            EXPECT_EQ(LogCapture::Count(log, "counter "), 0u) << log;
        } else {
            EXPECT_EQ(LogCapture::Count(log, c.logged), 1u) << log;
        }
    }
}

// Values reach the catalogue with their summary form; a value that never
// passed through the aggregation keeps device number 0.
TEST_F(SummaryAggregationTest, ValuesReachTheCatalogue) {
    auto catalogue = std::make_shared<MeasurementDevice>("0102");
    auto energy = std::make_shared<MeasurementValue>("0102", "01", "603202", "kWh");
    auto power = std::make_shared<MeasurementValue>("0102", "01", "111202", "kW");
    auto idle = std::make_shared<MeasurementValue>("0102", "01", "101100", "V");
    for (const auto& value : {energy, power, idle}) catalogue->AddMeasurementValue(value);
    Add("2024-05-01 10:01:00", "603202", 12340, 1, "kWh", catalogue);
    Add("2024-05-01 10:02:00", "603202", 12345, 1, "kWh", catalogue);
    Add("2024-05-01 10:02:00", "111202", 4.5678, 0, "kW", catalogue);
    EXPECT_DOUBLE_EQ(energy->GetValue(), 1234.5);
    EXPECT_EQ(energy->GetSummaryValue(), 12345);
    EXPECT_EQ(energy->GetSummaryScale(), 1);
    EXPECT_EQ(energy->GetDeviceId(), 7);
    EXPECT_EQ(*energy->GetTime(), *At("2024-05-01 10:02:00"));
    EXPECT_EQ(power->GetSummaryValue(), 4567);
    EXPECT_EQ(power->GetSummaryScale(), 3);
    EXPECT_EQ(idle->GetDeviceId(), 0);
    // Beyond 32 bits the summary form is held at the end of the range.
    Add("2024-05-01 10:03:00", "111202", 5e9, 0, "kW", catalogue);
    EXPECT_EQ(power->GetSummaryValue(), 2147483647);
}

// A value whole in decimal arithmetic reaches the catalogue and the rows
// whole, whatever binary arithmetic made of it on the way.
TEST_F(SummaryAggregationTest, WholeValuesAreNeverCutOneUnitLow) {
    struct Case {
        const char* name;
        const char* id;
        int scale;
        double raw;
        std::int32_t catalogue;  // the catalogue's summary value
        std::string row;         // "value|fs" of the row
    };
    const std::vector<Case> cases = {
        {"29 at scale 2", "603221", 2, 29, 29, "29.0|2"},
        {"57 at scale 2", "603222", 2, 57, 57, "57.0|2"},
        {"1001 at scale 3", "603223", 3, 1001, 1001, "1001.0|3"},
        {"-29 at scale 2", "603224", 2, -29, -29, "-29.0|2"},
        {"a real fraction is still cut", "111221", 0, 4.5678, 4567, "4567.8|3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto catalogue = std::make_shared<MeasurementDevice>("0102");
        auto value = std::make_shared<MeasurementValue>("0102", "01", c.id, "kWh");
        catalogue->AddMeasurementValue(value);
        Add("2024-05-01 10:01:00", c.id, c.raw, c.scale, "kWh", catalogue);
        Summarize("2024-05-01 10:05:00");
        EXPECT_EQ(value->GetSummaryValue(), c.catalogue);
        ASSERT_EQ(RowsOf(c.id).size(), 1u);
        EXPECT_EQ(RowsOf(c.id)[0], "2024-05-01 10:05:00|" + c.row);
        // Stored exactly: the upload cuts it to an integer.
        if (c.raw == std::trunc(c.raw)) {
            EXPECT_EQ(ExactValuesOf(c.id), std::vector<std::string>{std::to_string(c.catalogue)});
        }
    }
}

// Every raw reading at every scale: the catalogue's summary value of a last
// value is the raw reading itself, of a counter the reading in thousandths.
TEST_F(SummaryAggregationTest, CatalogueSummaryValueOfEveryWholeReadingIsWhole) {
    auto catalogue = std::make_shared<MeasurementDevice>("0102");
    auto last = std::make_shared<MeasurementValue>("0102", "01", "603202", "kWh");
    auto counter = std::make_shared<MeasurementValue>("0102", "01", "114202", "kWh");
    catalogue->AddMeasurementValue(last);
    catalogue->AddMeasurementValue(counter);
    int wrong = 0;
    for (int scale = 0; scale <= 3; ++scale) {
        // The scale belongs to the quantity: a fresh device for each.
        device_ = std::make_shared<SummaryDevice>("0102");
        long long thousandths = 1;
        for (int i = scale; i < 3; ++i) thousandths *= 10;
        for (int raw = -2000; raw <= 20000; ++raw) {
            device_->AddValue(At("2024-05-01 10:01:00"), "01", "603202", raw, scale, "kWh", catalogue, 7);
            device_->AddValue(At("2024-05-01 10:01:00"), "01", "114202", raw, scale, "kWh", catalogue, 7);
            if (last->GetSummaryValue() != raw && ++wrong <= 5) {
                ADD_FAILURE() << raw << " at scale " << scale << " gave " << last->GetSummaryValue();
            }
            if (counter->GetSummaryValue() != raw * thousandths && ++wrong <= 5) {
                ADD_FAILURE() << "counter " << raw << " at scale " << scale << " gave " << counter->GetSummaryValue();
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// The counter difference spread half and half over summary times midway
// between readings ten minutes apart: at scale 2 each row is 5 x (the
// increase before + the increase after) thousandths, whole every one.
TEST_F(SummaryAggregationTest, EveryCounterShareOfWholeIncreasesIsWhole) {
    const int kSteps = 60;
    std::vector<double> increases;
    double reading = 100000;
    Add("2024-05-01 10:00:00", "114202", reading, 2);
    for (int k = 1; k <= kSteps; ++k) {
        const int minutes = 10 * k;
        char summary[32];
        char next[32];
        std::snprintf(summary, sizeof summary, "2024-05-01 %02d:%02d:00", 10 + (minutes - 5) / 60, (minutes - 5) % 60);
        std::snprintf(next, sizeof next, "2024-05-01 %02d:%02d:00", 10 + minutes / 60, minutes % 60);
        Summarize(summary);
        const double increase = 1 + (37 * k) % 997;
        increases.push_back(increase);
        reading += increase;
        Add(next, "114202", reading, 2);
    }
    const std::vector<std::string> rows = ExactValuesOf("114202");
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kSteps));
    for (int k = 0; k < kSteps; ++k) {
        const long long expected =
            5LL * static_cast<long long>(increases[k]) + (k > 0 ? 5LL * static_cast<long long>(increases[k - 1]) : 0);
        EXPECT_EQ(rows[k], std::to_string(expected)) << "row " << k;
    }
}

// A share of a stretch seven minutes long up to a summary time five minutes
// in: for increases of 7 x j at scale 2 it is 50 x j thousandths, which
// binary arithmetic makes 6749.999999999999 and the like for some j.
TEST_F(SummaryAggregationTest, EveryCounterShareWholeInDecimalIsStoredWhole) {
    const int kQuantities = 400;
    for (int j = 1; j <= kQuantities; ++j) {
        char id[8];
        std::snprintf(id, sizeof id, "114%03d", j);
        Add("2024-05-01 10:00:00", id, 500000, 2);
    }
    Summarize("2024-05-01 10:05:00");
    for (int j = 1; j <= kQuantities; ++j) {
        char id[8];
        std::snprintf(id, sizeof id, "114%03d", j);
        Add("2024-05-01 10:07:00", id, 500000 + 7.0 * j, 2);
    }
    Flush();
    const std::vector<std::string> rows =
        Query(DayFile(kDay), "SELECT commonId, printf('%.17g', value), fs FROM measurement_log WHERE commonId LIKE "
                             "'010201114%' ORDER BY commonId;");
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kQuantities));
    int wrong = 0;
    for (int j = 1; j <= kQuantities; ++j) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "010201114%03d|%d|3", j, 50 * j);
        if (rows[j - 1] != expected && ++wrong <= 5) ADD_FAILURE() << rows[j - 1] << " expected " << expected;
    }
    EXPECT_EQ(wrong, 0);
}

// A channel closes its devices in order; a channel without devices writes
// nothing.
TEST_F(SummaryAggregationTest, AChannelClosesEveryDevice) {
    SummaryChannel channel(1);
    auto second = std::make_shared<SummaryDevice>("0103");
    channel.AddSummaryDevice(device_);
    channel.AddSummaryDevice(nullptr);
    channel.AddSummaryDevice(second);
    Add("2024-05-01 10:01:00", "111202", 1);
    second->AddValue(At("2024-05-01 10:01:00"), "02", "111202", 2, 0, "kW", nullptr, 8);
    channel.Summarize(At("2024-05-01 10:05:00"));
    SummaryChannel(2).Summarize(At("2024-05-01 10:05:00"));
    Flush();
    EXPECT_EQ(Rows(DayFile(kDay)), (std::vector<std::string>{"010201111202|2024-05-01 10:05:00|1000.0|2|3|7|0",
                                                             "010302111202|2024-05-01 10:05:00|2000.0|2|3|8|0"}));
}

// The channel thread's readings and the summary thread's closes meet on one
// counter: every summary time that a later reading covers ends with its
// spread row, never with the 0 row written at the same moment.
TEST_F(SummaryAggregationTest, TheZeroRowNeverReplacesTheSpreadRow) {
    constexpr int kSummaries = 1000;
    const auto base = At("2024-05-01 00:00:00");
    const auto time_at = [&](int seconds) {
        auto time = std::make_shared<TimeStamp>(*base);
        time->Add(Poco::Timespan::SECONDS, seconds);
        return time;
    };
    // Readings every 10 s. The summary of minute k waits until the reading
    // before it is in and then races the reading at its own time; the
    // readings after that wait for it.
    std::atomic<int> readings_done{-1};
    std::atomic<int> summaries_done{0};
    std::thread channel([&] {
        for (int i = 0; i <= kSummaries * 6 + 1; ++i) {
            const int needed = (i + 5) / 6 - 1;
            while (summaries_done < needed) std::this_thread::yield();
            device_->AddValue(time_at(i * 10), "01", "114202", i * 6.0, 0, "kWh", nullptr, 7);
            readings_done = i;
        }
    });
    for (int k = 1; k <= kSummaries; ++k) {
        while (readings_done < k * 6 - 1) std::this_thread::yield();
        device_->Summarize(time_at(k * 60));
        summaries_done = k;
    }
    channel.join();
    Flush();
    EXPECT_EQ(Count(DayFile(kDay)), kSummaries);
    EXPECT_EQ(Count(DayFile(kDay), "fs = 0"), 0) << Rows(DayFile(kDay), "fs = 0").front();
    // 0.6 a second, 36 a minute, in thousandths.
    EXPECT_EQ(Count(DayFile(kDay), "abs(value - 36000.0) > 0.001"), 0);
}

}  // namespace
}  // namespace orvf
