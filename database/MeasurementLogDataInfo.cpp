/*
 * Turns one stored summary row into an upload record: the time is parsed first, then the value is
 * cut to 32 bits and the scale is formatted.
 */
#include "database/MeasurementLogDataInfo.h"

#include <Poco/Exception.h>

#include <cstdio>

#include "foundation/LoggerLog.h"
#include "foundation/TimeStamp.h"
#include "foundation/UnitUtility.h"
#include "message/SummaryRecordElement.h"

namespace orvf {

std::shared_ptr<SummaryRecordElement> MeasurementLogDataInfo::ToSummaryRecordElement(int index,
                                                                                 const std::string& tag) const {
    std::unique_ptr<TimeStamp> stamp;
    try {
        // Parsed before the value is looked at, so a row without a usable time is dropped with no
        // range warning.
        stamp = TimeStamp::ParseDateTime(time);
    } catch (const Poco::Exception&) {
        return nullptr;
    }
    bool clamped = false;
    const std::int32_t record_value = UnitUtility::CutToInt32(value, &clamped);
    if (clamped) {
        char text[64];
        // A value of 3000000000 is logged as 3e+09 and, held to the range, as 2147483647.
        std::snprintf(text, sizeof text, "%g", value);
        LoggerLog::Warning(tag, "Summ value out of range. id[" + commonId + "] time[" + time + "] value[" + text +
                                    "] -> [" + std::to_string(record_value) + "]");
    }
    // A scale of 3 gives 03, 12 stays 12.
    char scale_text[16];
    std::snprintf(scale_text, sizeof scale_text, "%02d", static_cast<int>(scale));
    return std::make_shared<SummaryRecordElement>(record_value, scale_text, fs, index, commonId,
                                                  stamp.release());
}

}  // namespace orvf
