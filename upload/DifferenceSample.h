#pragma once

#include <cstdint>

namespace orvf {

// A reading of a counter with its time (epoch microseconds): where the
// stretch that its summary rows have not covered yet starts, or the latest.
struct DifferenceSample {
    std::int64_t time = 0;
    double reading = 0.0;
};

}  // namespace orvf
