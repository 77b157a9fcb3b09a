/*
 * Turns one XML element into a month with a start and an end hour. Parse checks the node's name,
 * then the month, and only then reads the hours, so a rejected month gives a null result before
 * the children are looked at. A bad month discards the entry, while a bad hour costs only that
 * hour, which CheckedHour replaces.
 */
#include "settings/XmlDataGeneralValidTime.h"

#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "foundation/StringUtil.h"
#include "foundation/XmlNode.h"

namespace orvf {

namespace {

const std::string kTag = "XmlDatGenVlTm";

// An hour outside 0..24 is logged and read as 0.
std::int32_t CheckedHour(std::int32_t hour, const char* message) {
    // 24 passes because the end hour is exclusive: 0 and 24 span a whole day, while 25 or -1 gives
    // 0.
    if (hour < 0 || hour > XmlDataGeneralValidTime::kHourMax) {
        LoggerLog::Debug(kTag, message);
        return 0;
    }
    return hour;
}

}  // namespace

XmlDataGeneralValidTime::~XmlDataGeneralValidTime() = default;

std::unique_ptr<XmlDataGeneralValidTime> XmlDataGeneralValidTime::Parse(const XmlNode* node) {
    if (node == nullptr || node->name_ != kXmlTimeValidTime) return nullptr;

    std::unique_ptr<XmlDataGeneralValidTime> entry(new XmlDataGeneralValidTime);
    const std::string month_text = node->GetAttribute(kXmlTimeMonth);
    if (!month_text.empty()) entry->month_ = StringUtil::ToInt(month_text);
    if (entry->month_ < 1 || entry->month_ > 12) {
        LoggerLog::Debug(kTag, "month_ value is out of range.");
        return nullptr;
    }

    for (const auto& child : *node->children_) {
        // An hour with empty text is skipped, so it stays 0 without a log line.
        if (!child || child->value_.empty()) continue;
        if (child->name_ == kXmlTimeStartTime) {
            entry->start_time_ = CheckedHour(StringUtil::ToInt(child->value_), "start_time_ value is out of range.");
        } else if (child->name_ == kXmlTimeEndTime) {
            entry->end_time_ = CheckedHour(StringUtil::ToInt(child->value_), "end_time_ value is out of range.");
        }
    }
    return entry;
}

}  // namespace orvf
