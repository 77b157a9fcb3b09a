#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "message/MeasurementLayout.h"
#include "upload/DifferenceSample.h"

namespace orvf {

class TimeStamp;

// The summary accumulator of one quantity of one device: a flat record of
// a few numbers, kept by its SummaryDevice in a vector by the quantity's
// slot. Its texts (device id, branch number, measurement id) are not kept
// here: the device and the model's layout hand them in as a Series when a
// row is written. The device's lock guards every call.
//
// The third character of the measurement id chooses the kind: 1 the
// average (base unit, x1000, fs 3), 3 and 5 the last value (base unit,
// x10^scale, fs = scale), 4 the counter difference and any other (or none)
// a row of 0 with fs 0. The first value of a period fixes the scale and the
// unit the period is summarised with.
//
// The counter difference (its state in a Counter, which lives as long as
// the device) spreads the increase between two readings linearly over
// time: each summary time that passed in between gets the share up to it
// (at most one period's share), the share after the last one is carried
// into the next row. Its summary writes a 0 row first, which the spread row
// of the same time replaces. A reading at the time of the start sample
// spreads nothing: the summary times wait for the next. The closing summary
// of a stop has no next reading to wait for: its row gets what is known,
// the carried share and the increase up to the last reading, so that a stop
// loses none of it.
//
// A counter never counts down. A reading below the one before it is either
// a wrap (the counter ran over its range's top, "maxvalue", and went round
// to its bottom, "minvalue" or 0: the increase across the top counts) or a
// new start (a meter replaced, the communication daemon restarted): the
// stretch starts over at the new reading, the summary times waiting for it
// keep their 0 rows but the first gets the share carried so far. A drop is
// taken for a wrap only when the increase across the top is at most
// kWrapShare of the range: a counter read every few seconds never gains
// more, a replaced meter starting near 0 lost more.
//
// Average, last-value and no-kind accumulators live for one period: the
// close of the period clears them (and a second close finds nothing), so
// the next value starts a fresh one.
class SummaryData {
public:
    using Kind = MeasurementLayout::Kind;

    // The largest share of a counter's range that an increase across its
    // top may be; a larger drop is a new start.
    static constexpr double kWrapShare = 0.01;

    // What a quantity's rows are written with besides its record.
    struct Series {
        const std::string& device_id;
        const std::string& branch_no;
        const std::string& measurement_id;
        std::int32_t device_number;
    };

    // The counter difference of one quantity across its periods.
    class Counter {
    public:
        // The counter's readings run in [min, max] and go round from max to
        // min; without a range every drop is a new start.
        void SetRange(double min, double max);

    private:
        friend class SummaryData;
        // The summary times (epoch microseconds) passed since the start.
        std::vector<std::int64_t> pending_;
        DifferenceSample start_;
        DifferenceSample last_;
        double carried_rest_ = 0.0;
        double min_ = 0.0;
        double max_ = 0.0;
        // Wraps since the start sample.
        std::int32_t wraps_ = 0;
        bool has_start_ = false;
        bool has_range_ = false;
    };

    static Kind KindOf(const std::string& measurement_id) { return MeasurementLayout::KindOf(measurement_id); }

    // True from the first value of a period to its close; a counter from its
    // first value on.
    bool IsPresent() const { return (flags_ & kPresent) != 0; }
    Kind GetKind() const { return kind_; }
    std::int32_t GetScale() const { return scale_; }
    std::int32_t GetCount() const { return count_; }
    // False for the counter difference, true for every other kind.
    bool IsDroppedAfterSummary() const { return kind_ != Kind::kCounterDifference; }

    // One raw reading at its time (a counter needs one: a reading without a
    // time is not placed). An absent record starts with the kind, scale and
    // unit given. Answers the value in the device's units, and through fs
    // and summary_form the value as the catalogue shows it in a summary row.
    double AddValue(const Series& series, Kind kind, const TimeStamp* time, double reading, std::int32_t scale,
                    const std::string& unit, Counter* counter, std::int32_t* fs, std::int32_t* summary_form);
    // Closes the period at time t with its row; a counter also needs its
    // Counter. closing: the last summary before logging stops, after which
    // no reading comes to spread over t.
    void Summarize(const Series& series, const TimeStamp& t, bool closing, Counter* counter);

private:
    static constexpr std::uint8_t kPresent = 1;
    // The unit's factor to the base unit: none, x0.001 or x1000.
    static constexpr std::uint8_t kUnitMask = 6;
    static constexpr std::uint8_t kUnitMilli = 2;
    static constexpr std::uint8_t kUnitKilo = 4;

    // The accumulator in the base unit.
    double InBaseUnit() const;
    // Caches one summary row (value already times 10^fs).
    static void WriteSummaryRow(const Series& series, const TimeStamp& t, std::int32_t fs, double raw_value);
    // The increase from the start sample to the reading, wraps counted.
    static double IncreaseSinceStart(const Counter& counter, double reading);
    // A reading below the one before: a wrap (counted) or a new start.
    void JudgeDrop(const Series& series, Counter& counter, std::int64_t time, double reading) const;
    // Spreads the increase up to the reading over the pending summary times
    // and starts the next stretch at the reading.
    void SpreadDifference(const Series& series, Counter& counter, std::int64_t time, double reading) const;

    double accumulator_ = 0.0;
    std::int32_t count_ = 0;
    std::int16_t scale_ = 0;
    Kind kind_ = Kind::kNone;
    std::uint8_t flags_ = 0;
};

}  // namespace orvf
