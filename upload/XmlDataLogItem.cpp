/*
 * Turns one logItem element into the list of its readable itemNo entries, in document order, and
 * skips a child that cannot be read instead of rejecting the whole element.
 */
#include "upload/XmlDataLogItem.h"

#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "foundation/XmlNode.h"
#include "upload/XmlDataItemNo.h"

namespace orvf {

namespace {

const std::string kTag = "XmlLogItem";

}  // namespace

XmlDataLogItem::XmlDataLogItem() = default;

XmlDataLogItem::~XmlDataLogItem() = default;

std::unique_ptr<XmlDataLogItem> XmlDataLogItem::Create(const XmlNode& element) {
    if (element.name_ != kCsvLogItem) {
        LoggerLog::Debug(kTag, "not exists tag " + kCsvLogItem + " " + element.name_);
        return nullptr;
    }
    auto item = std::make_unique<XmlDataLogItem>();
    for (const auto& child : *element.children_) {
        if (!child) continue;
        std::shared_ptr<XmlDataItemNo> entry = XmlDataItemNo::Create(*child);
        if (!entry) {
            LoggerLog::Debug(kTag, "log_item_info is null");
            continue;
        }
        // Numbers are not compared here, so two children with the same number both enter the list.
        item->items_.push_back(entry);
    }
    return item;
}

const std::vector<std::shared_ptr<XmlDataItemNo>>& XmlDataLogItem::GetItems() const { return items_; }

}  // namespace orvf
