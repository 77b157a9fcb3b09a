/*
 * Reads an XML element into three texts and two numbers, after Parse has checked its name. The
 * texts and the summary period are taken as they come; only the retry count is tested, and a
 * refused count is replaced by 0 rather than kept. There is no list of accepted names, so a reader
 * cannot tell a refused count from a real 0.
 */
#include "settings/XmlDataGeneralSystem.h"

#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "foundation/StringUtil.h"
#include "foundation/XmlNode.h"

namespace orvf {

namespace {
const std::string kTag = "XmlDatGen";
}

XmlDataGeneralSystem::XmlDataGeneralSystem(const XmlNode& node) {
    for (const auto& child : *node.children_) {
        if (!child) continue;
        const std::string& name = child->name_;
        const std::string& text = child->value_;
        if (name == kXmlSystemLocale) {
            locale_ = text;
        } else if (name == kXmlSystemLocalelist) {
            localelist_ = text;
        } else if (name == kXmlSystemTimezone) {
            timezone_ = text;
        } else if (name == kXmlSystemSummaryPeriod) {
            // The default of 2 survives only when the element is missing.
            summary_period_ = StringUtil::ToInt(text);
        } else if (name == kXmlSystemCommunicationErrorRetry) {
            // Truncated to the 16-bit field first, tested afterwards.
            communication_error_retry_ = static_cast<std::uint16_t>(StringUtil::ToInt(text));
            // The field is unsigned, so one upper test also catches negative input: -1 has become
            // 65535 and is reset to 0, as is 100, while 99 stays.
            if (communication_error_retry_ > kCommunicationErrorRetryMax) {
                LoggerLog::Debug(kTag, "communication_error_retry_ value is out of range.");
                communication_error_retry_ = 0;
            }
        }
    }
}

XmlDataGeneralSystem::~XmlDataGeneralSystem() = default;

std::unique_ptr<XmlDataGeneralSystem> XmlDataGeneralSystem::Parse(const XmlNode* node) {
    if (node == nullptr || node->name_ != kXmlGeneralSystem) return nullptr;
    return std::unique_ptr<XmlDataGeneralSystem>(new XmlDataGeneralSystem(*node));
}

}  // namespace orvf
