#pragma once

#include <cstdint>
#include <memory>

namespace orvf {

class XmlNode;

// One `validTime` entry of `errorValidTime` or `measurementValidTime`: the
// hours [start, end) of one month in which errors or measurements count.
class XmlDataGeneralValidTime {
public:
    static constexpr std::int32_t kHourMax = 24;

    virtual ~XmlDataGeneralValidTime();

    // Empty for a null node, a node not named `validTime`, or a month outside
    // 1 to 12 (an absent month included).
    static std::unique_ptr<XmlDataGeneralValidTime> Parse(const XmlNode* node);

    std::int32_t GetMonth() const { return month_; }
    std::int32_t GetStartTime() const { return start_time_; }
    std::int32_t GetEndTime() const { return end_time_; }

private:
    XmlDataGeneralValidTime() = default;

    std::int32_t month_ = 0;
    std::int32_t start_time_ = 0;
    std::int32_t end_time_ = 0;
};

}  // namespace orvf
