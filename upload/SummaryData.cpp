#include "upload/SummaryData.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "database/SummaryDatabase.h"
#include "foundation/LoggerLog.h"
#include "foundation/TimeStamp.h"
#include "foundation/UnitUtility.h"
#include "settings/SystemSettingXmlManager.h"
#include "message/MeasurementValue.h"
#include "upload/SendSummaryLogController.h"
#include "upload/SummaryManager.h"

namespace orvf {

namespace {

const std::string kTag = "SummDat";

// The fs of averaged and counter-difference rows: thousandths.
constexpr std::int32_t kThousandths = 3;

std::string SixDecimals(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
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

// a - b in whole milliseconds, cut toward zero.
std::int64_t MillisecondsBetween(const TimeStamp& a, const TimeStamp& b) {
    return TimeStamp::MicrosecondsSince(a, b) / 1000;
}

}  // namespace

SummaryData::SummaryData(const std::string& device_id, const std::string& branch_no,
                         const std::string& measurement_id, std::int32_t scale, const std::string& unit,
                         std::shared_ptr<MeasurementValue> value, std::int32_t device_number)
    : texts_(device_id + branch_no + measurement_id + unit),
      device_id_length_(static_cast<std::uint32_t>(device_id.size())),
      branch_length_(static_cast<std::uint32_t>(branch_no.size())),
      id_length_(static_cast<std::uint32_t>(measurement_id.size())),
      scale_(scale),
      value_(std::move(value)),
      device_number_(device_number),
      kind_(KindOf(measurement_id)) {
    if (kind_ == Kind::kCounterDifference) pending_times_ = std::make_unique<std::list<std::shared_ptr<TimeStamp>>>();
}

SummaryData::~SummaryData() = default;

std::string SummaryData::DeviceId() const { return texts_.substr(0, device_id_length_); }

std::string SummaryData::BranchNo() const { return texts_.substr(device_id_length_, branch_length_); }

std::string SummaryData::MeasurementId() const {
    return texts_.substr(static_cast<std::size_t>(device_id_length_) + branch_length_, id_length_);
}

std::string SummaryData::Unit() const {
    return texts_.substr(static_cast<std::size_t>(device_id_length_) + branch_length_ + id_length_);
}

SummaryData::Kind SummaryData::KindOf(const std::string& measurement_id) {
    if (measurement_id.size() < 3) return Kind::kNone;
    switch (measurement_id[2]) {
        case '1':
            return Kind::kAverage;
        case '3':
        case '5':
            return Kind::kLastValue;
        case '4':
            return Kind::kCounterDifference;
        default:
            return Kind::kNone;
    }
}

bool SummaryData::IsDroppedAfterSummary() const { return kind_ != Kind::kCounterDifference; }

void SummaryData::AddValue(const std::shared_ptr<TimeStamp>& time, double reading) {
    const double value = UnitUtility::DivideByPowerOfTen(scale_, reading);
    if (value_) {
        value_->SetValue(time, value);
        UpdateMeasurementValue(value);
    }
    switch (kind_) {
        case Kind::kAverage:
            accumulator_ += value;
            break;
        case Kind::kLastValue:
            accumulator_ = value;
            break;
        case Kind::kCounterDifference:
            // A reading without a time cannot be placed on the time line.
            if (time) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!start_sample_) start_sample_.reset(new DifferenceSample{time, reading});
                if (last_sample_) {
                    *last_sample_ = DifferenceSample{time, reading};
                } else {
                    last_sample_.reset(new DifferenceSample{time, reading});
                }
                SpreadDifference(time, reading);
            }
            break;
        case Kind::kNone:
            break;
    }
    ++count_;
}

void SummaryData::UpdateMeasurementValue(double value) {
    std::int32_t fs = 0;
    if (kind_ == Kind::kAverage || kind_ == Kind::kCounterDifference) {
        fs = kThousandths;
    } else if (kind_ == Kind::kLastValue) {
        fs = scale_;
    }
    value_->SetSummaryInfo(device_number_, fs,
                           UnitUtility::CutToInt32(Settled(UnitUtility::MultiplyByPowerOfTen(fs, value))));
}

double SummaryData::CalcAverage() const {
    return count_ > 0 ? UnitUtility::ToBaseUnit(Unit(), accumulator_) / count_ : summary_value_;
}

double SummaryData::CalcLastValue() const { return UnitUtility::ToBaseUnit(Unit(), accumulator_); }

void SummaryData::Summarize(const std::shared_ptr<TimeStamp>& t, bool closing) {
    if (summarised_ || !t) return;
    std::int32_t fs = 0;
    switch (kind_) {
        case Kind::kAverage:
            summarised_ = true;
            summary_value_ = CalcAverage();
            fs = kThousandths;
            break;
        case Kind::kLastValue:
            summarised_ = true;
            summary_value_ = CalcLastValue();
            fs = scale_;
            break;
        case Kind::kCounterDifference: {
            // The 0 row and the pending time in one step: a spread by the
            // channel thread comes wholly before or wholly after both, so its
            // row for this time is never replaced by the 0.
            std::lock_guard<std::mutex> lock(mutex_);
            if (closing && start_sample_ && last_sample_ && pending_times_->empty()) {
                // No earlier summary time waits for a reading: this row gets
                // the known increase after the last one.
                const double portion = carried_rest_ + (last_sample_->reading - start_sample_->reading);
                carried_rest_ = 0.0;
                *start_sample_ = *last_sample_;
                WriteSummaryRow(*t, kThousandths, UnitUtility::DivideByPowerOfTen(scale_, portion) * 1000.0);
                return;
            }
            pending_times_->push_back(t);
            WriteSummaryRow(*t, 0, 0.0);
            return;
        }
        case Kind::kNone:
            break;
    }
    summary_value_ = UnitUtility::MultiplyByPowerOfTen(fs, summary_value_);
    WriteSummaryRow(*t, fs, summary_value_);
}

void SummaryData::SpreadDifference(const std::shared_ptr<TimeStamp>& time, double reading) {
    if (!time || !pending_times_ || pending_times_->empty()) return;
    period_length_ = static_cast<double>(SummaryManager::GetInstance()->GetPeriodMinutes()) * 60000.0;
    const double increase = reading - start_sample_->reading;
    const std::int64_t elapsed = MillisecondsBetween(*time, *start_sample_->time);
    if (elapsed <= 0) {
        // No time to spread over (or a clock that went back): the summary
        // times wait for a later reading, and the stretch keeps its start.
        LoggerLog::Debug(kTag, elapsed == 0 ? "timeDifference is 0" : "timeDifference is negative");
        return;
    }
    const double rate = increase / static_cast<double>(elapsed);
    std::int64_t consumed = 0;
    std::shared_ptr<TimeStamp> last;
    for (const auto& pending : *pending_times_) {
        if (!pending) break;
        last = pending;
        std::int64_t part_end = MillisecondsBetween(*pending, *start_sample_->time);
        if (part_end < 0) continue;
        double part = 0.0;
        if (static_cast<double>(part_end) > period_length_) {
            part = period_length_;
        } else {
            part_end -= consumed;
            part = static_cast<double>(part_end);
        }
        double portion = part * rate;
        if (carried_rest_ != 0.0) {
            portion += carried_rest_;
            carried_rest_ = 0.0;
        }
        portion = UnitUtility::DivideByPowerOfTen(scale_, portion) * 1000.0;
        WriteSummaryRow(*pending, kThousandths, portion);
        consumed += part_end;
    }
    if (last) {
        carried_rest_ = static_cast<double>(MillisecondsBetween(*time, *last)) * rate;
        LoggerLog::Debug(kTag, "DIFF rest_of_last_summ_ [" + SixDecimals(carried_rest_) + "]");
    }
    LoggerLog::Verbose(kTag, "DIFF -----------------------------------------------");
    start_sample_.reset(new DifferenceSample{time, reading});
    pending_times_->clear();
}

void SummaryData::WriteSummaryRow(const TimeStamp& t, std::int32_t fs, double raw_value) {
    // The row keeps the integer part of the value: settled first.
    const double value = Settled(raw_value);
    const std::int32_t code = SystemSettingXmlManager::GetInstance()->GetSummaryPeriod();
    const std::string device_id = DeviceId();
    const std::string branch_no = BranchNo();
    const std::string measurement_id = MeasurementId();
    LoggerLog::Debug(kTag, "[" + device_id + "] [" + branch_no + "][" + measurement_id + "][" + SixDecimals(value) +
                               "][" + std::to_string(code) + "][" + std::to_string(fs) + "][" +
                               std::to_string(device_number_) + "]");
    SummaryDatabase::GetInstance()->AddCacheLogDat(t, device_id, branch_no, value, measurement_id, code, fs,
                                                   device_number_);
    SendSummaryLogController::NoteRowWritten(t);
}

}  // namespace orvf
