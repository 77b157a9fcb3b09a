#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace orvf {

class XmlNode;

// The `system` block of the general section: locale, time zone, summary
// period code and the communication retry count.
class XmlDataGeneralSystem {
public:
    static constexpr std::int32_t kDefaultSummaryPeriod = 2;
    static constexpr std::uint16_t kCommunicationErrorRetryMax = 99;

    // Reads the element whatever its name; the general section calls it for
    // its `system` child.
    explicit XmlDataGeneralSystem(const XmlNode& node);
    virtual ~XmlDataGeneralSystem();

    // Empty for a null node or a node not named `system`.
    static std::unique_ptr<XmlDataGeneralSystem> Parse(const XmlNode* node);

    const std::string& GetLocale() const { return locale_; }
    const std::string& GetLocalelist() const { return localelist_; }
    const std::string& GetTimezone() const { return timezone_; }
    // The code as written (no range test; the settings manager maps it).
    std::int32_t GetSummaryPeriod() const { return summary_period_; }
    std::uint16_t GetCommunicationErrorRetry() const { return communication_error_retry_; }

private:
    std::string locale_;
    std::string localelist_;
    std::string timezone_;
    std::int32_t summary_period_ = kDefaultSummaryPeriod;
    std::uint16_t communication_error_retry_ = 0;
};

}  // namespace orvf
