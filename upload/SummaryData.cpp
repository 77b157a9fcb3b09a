#include "upload/SummaryData.h"

#include <Poco/Timestamp.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "database/SummaryDatabase.h"
#include "foundation/LogLevels.h"
#include "foundation/LoggerLog.h"
#include "foundation/TimeStamp.h"
#include "foundation/UnitUtility.h"
#include "settings/SystemSettingXmlManager.h"
#include "upload/SendSummaryLogController.h"
#include "upload/SummaryManager.h"

namespace orvf {

namespace {

const std::string kTag = "SummDat";

// The fs of averaged and counter-difference rows: thousandths.
constexpr std::int32_t kThousandths = 3;

// The value as "%.6f" writes it, appended (the largest double has 309
// digits before the point).
void AppendSixDecimals(std::string& text, double value) {
    char digits[330];
    const std::to_chars_result written =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 6);
    text.append(digits, written.ptr);
}

std::string SixDecimals(double value) {
    std::string text;
    AppendSixDecimals(text, value);
    return text;
}

// A value that is whole in decimal arithmetic but came out of binary
// arithmetic a hair below or above it (29 / 100 * 100 is 28.999999999999996,
// a share of 6750 may be 6749.999999999999) is made the whole number it
// stands for, so that the cut to an integer that follows does not lose a
// unit. A few dozen ulps are far below any fraction a reading can carry; any
// other value is left as it is, to be cut as before.
double Settled(double value) {
    if (!std::isfinite(value)) return value;
    const double whole = std::nearbyint(value);
    const double tolerance = 64.0 * std::numeric_limits<double>::epsilon() * std::max(1.0, std::fabs(whole));
    return std::fabs(value - whole) <= tolerance ? whole : value;
}

TimeStamp At(std::int64_t micros) { return TimeStamp(Poco::Timestamp(micros)); }

// a - b in whole milliseconds, cut toward zero.
std::int64_t MillisecondsBetween(std::int64_t a, std::int64_t b) {
    return TimeStamp::MicrosecondsSince(At(a), At(b)) / 1000;
}

// A scale is a power of ten: beyond 16 bits every value it scales is 0 or
// infinite already.
std::int16_t NarrowScale(std::int32_t scale) {
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(scale, std::numeric_limits<std::int16_t>::min(),
                                                              std::numeric_limits<std::int16_t>::max()));
}

}  // namespace

void SummaryData::Counter::SetRange(double min, double max) {
    has_range_ = min < max;
    min_ = min;
    max_ = max;
}

double SummaryData::AddValue(const Series& series, Kind kind, const TimeStamp* time, double reading,
                             std::int32_t scale, const std::string& unit, Counter* counter, std::int32_t* fs,
                             std::int32_t* summary_form) {
    if (!IsPresent()) {
        kind_ = kind;
        scale_ = NarrowScale(scale);
        accumulator_ = 0.0;
        count_ = 0;
        // The unit's rule tried on 1: the factor of every value of the period.
        const double factor = UnitUtility::ToBaseUnit(unit, 1.0);
        flags_ = kPresent;
        if (factor == 0.001) flags_ |= kUnitMilli;
        if (factor == 1000.0) flags_ |= kUnitKilo;
    }
    const double value = UnitUtility::DivideByPowerOfTen(scale_, reading);
    *fs = 0;
    if (kind_ == Kind::kAverage || kind_ == Kind::kCounterDifference) {
        *fs = kThousandths;
    } else if (kind_ == Kind::kLastValue) {
        *fs = scale_;
    }
    *summary_form = UnitUtility::CutToInt32(Settled(UnitUtility::MultiplyByPowerOfTen(*fs, value)));
    switch (kind_) {
        case Kind::kAverage:
            accumulator_ += value;
            break;
        case Kind::kLastValue:
            accumulator_ = value;
            break;
        case Kind::kCounterDifference:
            // A reading without a time cannot be placed on the time line.
            if (time != nullptr && counter != nullptr) {
                const std::int64_t micros = time->GetTimestamp().epochMicroseconds();
                if (!counter->has_start_) {
                    counter->has_start_ = true;
                    counter->start_ = DifferenceSample{micros, reading};
                    counter->last_ = counter->start_;
                    counter->wraps_ = 0;
                } else if (reading < counter->last_.reading) {
                    JudgeDrop(series, *counter, micros, reading);
                }
                counter->last_ = DifferenceSample{micros, reading};
                SpreadDifference(series, *counter, micros, reading);
            }
            break;
        case Kind::kNone:
            break;
    }
    ++count_;
    return value;
}

double SummaryData::InBaseUnit() const {
    if ((flags_ & kUnitMilli) != 0) return accumulator_ * 0.001;
    if ((flags_ & kUnitKilo) != 0) return accumulator_ * 1000;
    return accumulator_;
}

void SummaryData::Summarize(const Series& series, const TimeStamp& t, bool closing, Counter* counter) {
    if (!IsPresent()) return;
    std::int32_t fs = 0;
    double summary = 0.0;
    switch (kind_) {
        case Kind::kAverage:
            summary = InBaseUnit() / count_;
            fs = kThousandths;
            break;
        case Kind::kLastValue:
            summary = InBaseUnit();
            fs = scale_;
            break;
        case Kind::kCounterDifference: {
            if (counter == nullptr) return;
            // The 0 row and the pending time in one step, under the device's
            // lock: a spread by the channel thread comes wholly before or
            // wholly after both, so its row for this time is never replaced
            // by the 0.
            if (closing && counter->has_start_ && counter->pending_.empty()) {
                // No earlier summary time waits for a reading: this row gets
                // the known increase after the last one.
                const double portion = counter->carried_rest_ + IncreaseSinceStart(*counter, counter->last_.reading);
                counter->carried_rest_ = 0.0;
                counter->start_ = counter->last_;
                counter->wraps_ = 0;
                WriteSummaryRow(series, t, kThousandths, UnitUtility::DivideByPowerOfTen(scale_, portion) * 1000.0);
                return;
            }
            counter->pending_.push_back(t.GetTimestamp().epochMicroseconds());
            WriteSummaryRow(series, t, 0, 0.0);
            return;
        }
        case Kind::kNone:
            break;
    }
    // The period is closed: the next value starts a fresh one.
    flags_ = 0;
    WriteSummaryRow(series, t, fs, UnitUtility::MultiplyByPowerOfTen(fs, summary));
}

double SummaryData::IncreaseSinceStart(const Counter& counter, double reading) {
    double increase = reading - counter.start_.reading;
    if (counter.wraps_ != 0) increase += counter.wraps_ * (counter.max_ - counter.min_ + 1.0);
    return increase;
}

void SummaryData::JudgeDrop(const Series& series, Counter& counter, std::int64_t time, double reading) const {
    const double range = counter.max_ - counter.min_ + 1.0;
    const double across = (counter.max_ - counter.last_.reading) + (reading - counter.min_) + 1.0;
    if (counter.has_range_ && across >= 0.0 && across <= kWrapShare * range) {
        ++counter.wraps_;
        LoggerLog::Info(kTag, "[" + series.device_id + "] [" + series.branch_no + "][" + series.measurement_id +
                                  "] counter wrap [" + SixDecimals(counter.last_.reading) + "] -> [" +
                                  SixDecimals(reading) + "]");
        return;
    }
    LoggerLog::Info(kTag, "[" + series.device_id + "] [" + series.branch_no + "][" + series.measurement_id +
                              "] counter fell [" + SixDecimals(counter.last_.reading) + "] -> [" +
                              SixDecimals(reading) + "], starts over");
    // What was carried belongs to the first summary time still waiting; the
    // others keep their 0 rows. Without one it goes into the next row.
    if (!counter.pending_.empty() && counter.carried_rest_ != 0.0) {
        WriteSummaryRow(series, At(counter.pending_.front()), kThousandths,
                        UnitUtility::DivideByPowerOfTen(scale_, counter.carried_rest_) * 1000.0);
        counter.carried_rest_ = 0.0;
    }
    counter.pending_.clear();
    counter.start_ = DifferenceSample{time, reading};
    counter.wraps_ = 0;
}

void SummaryData::SpreadDifference(const Series& series, Counter& counter, std::int64_t time, double reading) const {
    if (counter.pending_.empty()) return;
    const double period_length = static_cast<double>(SummaryManager::GetInstance()->GetPeriodMinutes()) * 60000.0;
    const double increase = IncreaseSinceStart(counter, reading);
    const std::int64_t elapsed = MillisecondsBetween(time, counter.start_.time);
    if (elapsed <= 0) {
        // No time to spread over (or a clock that went back): the summary
        // times wait for a later reading, and the stretch keeps its start.
        LoggerLog::Debug(kTag, elapsed == 0 ? "timeDifference is 0" : "timeDifference is negative");
        return;
    }
    const double rate = increase / static_cast<double>(elapsed);
    std::int64_t consumed = 0;
    bool has_last = false;
    std::int64_t last = 0;
    for (const std::int64_t pending : counter.pending_) {
        has_last = true;
        last = pending;
        std::int64_t part_end = MillisecondsBetween(pending, counter.start_.time);
        if (part_end < 0) continue;
        double part = 0.0;
        if (static_cast<double>(part_end) > period_length) {
            part = period_length;
        } else {
            part_end -= consumed;
            part = static_cast<double>(part_end);
        }
        double portion = part * rate;
        if (counter.carried_rest_ != 0.0) {
            portion += counter.carried_rest_;
            counter.carried_rest_ = 0.0;
        }
        portion = UnitUtility::DivideByPowerOfTen(scale_, portion) * 1000.0;
        WriteSummaryRow(series, At(pending), kThousandths, portion);
        consumed += part_end;
    }
    if (has_last) {
        counter.carried_rest_ = static_cast<double>(MillisecondsBetween(time, last)) * rate;
        if (LoggerLog::IsEnabled(kLogLevelDebug)) {
            LoggerLog::Debug(kTag, "DIFF rest_of_last_summ_ [" + SixDecimals(counter.carried_rest_) + "]");
        }
    }
    LoggerLog::Verbose(kTag, "DIFF -----------------------------------------------");
    counter.start_ = DifferenceSample{time, reading};
    counter.wraps_ = 0;
    counter.pending_.clear();
}

void SummaryData::WriteSummaryRow(const Series& series, const TimeStamp& t, std::int32_t fs, double raw_value) {
    // The row keeps the integer part of the value: settled first.
    const double value = Settled(raw_value);
    const std::int32_t code = SystemSettingXmlManager::GetInstance()->GetSummaryPeriod();
    if (LoggerLog::IsEnabled(kLogLevelDebug)) {
        // A line per row of the plant at every summary: made in one text.
        std::string line;
        line.reserve(96);
        line += '[';
        line += series.device_id;
        line += "] [";
        line += series.branch_no;
        line += "][";
        line += series.measurement_id;
        line += "][";
        AppendSixDecimals(line, value);
        for (const std::int32_t number : {code, fs, series.device_number}) {
            line += "][";
            char digits[12];
            line.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
        }
        line += ']';
        LoggerLog::Debug(kTag, line);
    }
    SummaryDatabase::GetInstance()->AddCacheLogDat(t, series.device_id, series.branch_no, value,
                                                   series.measurement_id, code, fs, series.device_number);
    SendSummaryLogController::NoteRowWritten(t);
}

}  // namespace orvf
