/*
 * Turns the "alert" element into a list of entries, one per child list element that carries a
 * level. Parse filters the children and builds an AlertLevel from each accepted one; its
 * constructor then reads the texts, flags and mail addresses from the nested elements. The entries
 * are shared and const, so one returned by FindAlertLevel stays usable after the XmlDataAlert is
 * gone.
 */
#include "settings/XmlDataAlert.h"

#include <exception>

#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "foundation/StringUtil.h"
#include "foundation/XmlNode.h"

namespace orvf {

namespace {

const std::string kTag = "XmlDatAl";
const std::string kXmlAlertLevel = "level";

void AppendValues(const XmlNode& list, XmlDataAlert::AlertLevel::AddressList& out) {
    if (!list.children_) return;
    // Copies each value, so the list does not depend on the node tree; empty values are added too.
    for (const auto& item : *list.children_) out.push_back(std::make_shared<const std::string>(item->value_));
}

}  // namespace

// level_ is set before the body runs, so even an entry whose reading was cut short can be found by
// its level.
XmlDataAlert::AlertLevel::AlertLevel(const XmlNode& node, const std::string& level) : level_(level) {
    try {
        ReadChildren(node);
    } catch (const std::exception&) {
        // An entry cut short (allocation failure while the lists grow) keeps
        // what was read so far.
    }
}

XmlDataAlert::AlertLevel::~AlertLevel() = default;

void XmlDataAlert::AlertLevel::ReadChildren(const XmlNode& node) {
    if (!node.children_) return;
    for (const auto& child : *node.children_) {
        const std::string& name = child->name_;
        const std::string& text = child->value_;
        if (name == kXmlAlertDisableOutsideErrorValidTime) {
            disable_outside_error_valid_time_ = StringUtil::ToInt(text);
        } else if (name == kXmlAlertIsEnableNotifyAlert) {
            is_enable_notify_alert_ = StringUtil::ToInt(text);
        } else if (name == kXmlAlertTitle) {
            title_ = text;
        } else if (name == kXmlAlertHead) {
            head_ = text;
        } else if (name == kXmlAlertBody) {
            body_ = text;
        } else if (name == kXmlAlertFooter) {
            footer_ = text;
        } else if (name == kXmlAlertSenderMailAddressList) {
            // A repeated list element appends to the addresses already read, while a repeated text
            // element replaces the earlier text.
            AppendValues(*child, sender_mail_address_list_);
        } else if (name == kXmlAlertSenderMailBccAddressList) {
            AppendValues(*child, sender_mail_bcc_address_list_);
        }
    }
}

XmlDataAlert::XmlDataAlert() = default;

XmlDataAlert::~XmlDataAlert() = default;

std::unique_ptr<XmlDataAlert> XmlDataAlert::Parse(const XmlNode* node) {
    if (node == nullptr || node->name_ != kXmlAlert) return nullptr;
    std::unique_ptr<XmlDataAlert> alert(new XmlDataAlert());
    // An "alert" element without children gives an object with an empty list, which callers can
    // tell from the null of a missing element.
    if (!node->children_) return alert;
    for (const auto& child : *node->children_) {
        if (child->name_ != kXmlAlertAlertLevelList) continue;
        const std::string level = child->GetAttribute(kXmlAlertLevel);
        // Skips this entry alone; the ones after it are still read.
        if (level.empty()) {
            LoggerLog::Warning(kTag, "error_level is empty");
            continue;
        }
        alert->alert_level_list_.push_back(std::make_shared<const AlertLevel>(*child, level));
    }
    return alert;
}

std::shared_ptr<const XmlDataAlert::AlertLevel> XmlDataAlert::FindAlertLevel(const std::string& level) const {
    for (const auto& entry : alert_level_list_) {
        // Levels are compared as text, so "1" does not find "01". With the levels "1", "2", "1"
        // the third entry is reachable only through GetAlertLevelList.
        if (entry->GetLevel() == level) return entry;
    }
    return nullptr;
}

}  // namespace orvf
