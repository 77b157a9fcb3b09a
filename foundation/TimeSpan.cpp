/*
 * Takes over the two shared pointers as given, checking neither null nor order.
 */
#include "foundation/TimeSpan.h"

#include <utility>

namespace orvf {

TimeSpan::TimeSpan(std::shared_ptr<TimeStamp> begin, std::shared_ptr<TimeStamp> end)
    : begin_(std::move(begin)), end_(std::move(end)) {}

TimeSpan::~TimeSpan() = default;

}  // namespace orvf
