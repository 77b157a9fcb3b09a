#include "database/MeasurementLogDataInfo.h"

#include <Poco/Exception.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "foundation/TimeStamp.h"
#include "upload/SummaryRecordElement.h"

namespace orvf {

namespace {

// A stored value may lie outside the 32 bits of a record (or be no number,
// which SQLite hands back as 0); converting it unchecked is undefined.
std::int32_t CutTo32Bits(double value) {
    if (std::isnan(value)) return 0;
    const double cut = std::trunc(value);
    if (cut <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (cut >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(cut);
}

}  // namespace

std::shared_ptr<SummaryRecordElement> MeasurementLogDataInfo::ToSummaryRecordElement(int index) const {
    std::unique_ptr<TimeStamp> stamp;
    try {
        stamp = TimeStamp::ParseDateTime(time);
    } catch (const Poco::Exception&) {
        return nullptr;
    }
    char scale_text[16];
    std::snprintf(scale_text, sizeof scale_text, "%02d", static_cast<int>(scale));
    return std::make_shared<SummaryRecordElement>(CutTo32Bits(value), scale_text, fs, index, commonId,
                                                  stamp.release());
}

}  // namespace orvf
