#pragma once

#include "foundation/TimeStamp.h"

#include <memory>

namespace orvf {

// A period between two stamps. The stamps are shared with whoever handed
// them in, not copied; users read the two members directly.
class TimeSpan {
public:
    TimeSpan(std::shared_ptr<TimeStamp> begin, std::shared_ptr<TimeStamp> end);
    virtual ~TimeSpan();

    std::shared_ptr<TimeStamp> begin_;
    std::shared_ptr<TimeStamp> end_;
};

}  // namespace orvf
