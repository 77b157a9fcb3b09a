#pragma once

#include <memory>

namespace orvf {

class TimeStamp;

// The reading of a counter at the start of the stretch that its summary
// rows have not covered yet: its time and its raw value.
struct DifferenceSample {
    std::shared_ptr<TimeStamp> time;
    double reading = 0.0;
};

}  // namespace orvf
