/*
 * Reads one contact input element: its number from an attribute, the rest from child elements
 * matched by name. Children may come in any order, and unknown names are ignored. A missing
 * element leaves the member's initial value, so a contact without children is returned with only
 * its number set.
 */
#include "settings/XmlDataInputContact.h"

#include "foundation/Constants.h"
#include "foundation/StringUtil.h"
#include "foundation/XmlNode.h"

namespace orvf {

XmlDataInputContact::XmlDataInputContact() = default;

XmlDataInputContact::~XmlDataInputContact() = default;

std::unique_ptr<XmlDataInputContact> XmlDataInputContact::Parse(const XmlNode* node) {
    if (node == nullptr || node->name_ != kXmlContactInputContact) return nullptr;
    std::unique_ptr<XmlDataInputContact> contact(new XmlDataInputContact());
    const std::string no = node->GetAttribute(kXmlContactNo);
    if (!no.empty()) contact->no_ = StringUtil::ToInt(no);
    if (!node->children_) return contact;
    for (const auto& child : *node->children_) {
        const std::string& name = child->name_;
        const std::string& text = child->value_;
        if (name == kXmlContactGroupName) {
            contact->group_name_ = text;
        } else if (name == kXmlContactContactType) {
            // Any number other than 0 reads as true, so both 1 and 2 set the flag; empty text
            // leaves it as it was.
            if (!text.empty()) contact->contact_type_ = StringUtil::ToInt(text) != 0;
        } else if (name == kXmlContactContactName) {
            contact->contact_name_ = text;
        } else if (name == kXmlContactEffective) {
            if (!text.empty()) contact->effective_ = StringUtil::ToInt(text) != 0;
        } else if (name == kXmlContactPriority) {
            if (!text.empty()) contact->priority_ = StringUtil::ToInt(text);
        }
    }
    return contact;
}

}  // namespace orvf
