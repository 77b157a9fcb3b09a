#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace orvf {

class SummaryRecordElement;

// One row of the summary table measurement_log, copied by value. A new record
// has empty texts, zero numbers and is unsent.
struct MeasurementLogDataInfo {
    std::string commonId;  // physicalId + branchNo + valueId
    std::string time;      // "%Y-%m-%d %H:%M:%S", UTC
    std::string physicalId;
    std::string branchNo;
    std::string valueId;
    double value = 0.0;
    std::int32_t scale = 0;
    std::int32_t fs = 0;
    std::int32_t deviceId = 0;
    std::int32_t sent = 0;

    // The row as a record of a summary upload, numbered index within its
    // series: the value cut toward zero to 32 bits (held to the 32-bit range
    // with a warning under tag; a value that is no number gives 0), the
    // scale as two digits. Empty when the time text is not "%Y-%m-%d
    // %H:%M:%S": the server takes no record without a time.
    std::shared_ptr<SummaryRecordElement> ToSummaryRecordElement(int index,
                                                                 const std::string& tag = "SummDB") const;
};

}  // namespace orvf
