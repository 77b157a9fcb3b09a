#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "upload/DifferenceSample.h"

namespace orvf {

class MeasurementValue;
class TimeStamp;

// One quantity of one device between two summaries: the values it received
// and the summary row they make. The third character of the measurement id
// chooses how: 1 the average (base unit, x1000, fs 3), 3 and 5 the last
// value (base unit, x10^scale, fs = scale), 4 the counter difference and
// any other (or none) a row of 0 with fs 0.
//
// The counter difference spreads the increase between two readings linearly
// over time: each summary time that passed in between gets the share up to
// it (at most one period's share), the share after the last one is carried
// into the next row. Its summary writes a 0 row first, which the spread row
// of the same time replaces; both are written under the accumulator's lock,
// so the 0 row can never come after the real one. A reading at the time of
// the start sample spreads nothing: the summary times wait for the next.
// The closing summary of a stop has no next reading to wait for: its row
// gets what is known, the carried share and the increase up to the last
// reading, so that a stop loses none of it.
//
// Average, last-value and no-kind accumulators live for one period (the
// device drops them at its summary, so their summary runs alone); the
// counter difference lives as long as its device and is reached by the
// channel thread and the summary thread, under its own lock. Lock order:
// summary device, accumulator, database.
class SummaryData {
public:
    enum class Kind { kNone, kAverage, kLastValue, kCounterDifference };

    SummaryData(const std::string& device_id, const std::string& branch_no, const std::string& measurement_id,
                std::int32_t scale, const std::string& unit, std::shared_ptr<MeasurementValue> value,
                std::int32_t device_number);
    virtual ~SummaryData();

    SummaryData(const SummaryData&) = delete;
    SummaryData& operator=(const SummaryData&) = delete;

    // The kind the measurement id selects.
    static Kind KindOf(const std::string& measurement_id);

    // One raw reading at its time.
    void AddValue(const std::shared_ptr<TimeStamp>& time, double reading);
    // Closes the period at time t: writes its row (once per accumulator for
    // the kinds that are dropped afterwards). closing: the last summary
    // before logging stops, after which no reading comes to spread over t.
    void Summarize(const std::shared_ptr<TimeStamp>& t, bool closing = false);
    // False for the counter difference, true for every other kind.
    bool IsDroppedAfterSummary() const;

    Kind GetKind() const { return kind_; }

private:
    // Caches one summary row (value already times 10^fs).
    void WriteSummaryRow(const TimeStamp& t, std::int32_t fs, double raw_value);
    // Under mutex_: spreads the increase up to the reading over the pending
    // summary times and starts the next stretch at the reading.
    void SpreadDifference(const std::shared_ptr<TimeStamp>& time, double reading);
    double CalcAverage() const;
    double CalcLastValue() const;
    // The catalogue's latest value and its summary form.
    void UpdateMeasurementValue(double value);

    // The texts cut from texts_.
    std::string DeviceId() const;
    std::string BranchNo() const;
    std::string MeasurementId() const;
    std::string Unit() const;

    std::mutex mutex_;
    // Device id, branch number, measurement id and unit one after the other,
    // cut at the lengths below: an accumulator lives for every value of the
    // plant, and its four short texts fit in the space of one.
    const std::string texts_;
    const std::uint32_t device_id_length_;
    const std::uint32_t branch_length_;
    const std::uint32_t id_length_;
    double accumulator_ = 0.0;
    const std::int32_t scale_;
    const std::shared_ptr<MeasurementValue> value_;
    const std::int32_t device_number_;
    std::int32_t count_ = 0;
    const Kind kind_;
    bool summarised_ = false;
    double summary_value_ = 0.0;
    double period_length_ = 0.0;
    std::unique_ptr<DifferenceSample> start_sample_;
    // The latest reading; null before the first.
    std::unique_ptr<DifferenceSample> last_sample_;
    std::unique_ptr<std::list<std::shared_ptr<TimeStamp>>> pending_times_;
    double carried_rest_ = 0.0;
};

}  // namespace orvf
