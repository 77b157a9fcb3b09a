/*
 * Turns a contact list node into typed contact entries by handing each child to the contact parser
 * and keeping what it accepts, in document order.
 */
#include "settings/XmlDataContactList.h"

#include "foundation/Constants.h"
#include "foundation/XmlNode.h"

namespace orvf {

XmlDataContactList::XmlDataContactList() = default;

XmlDataContactList::~XmlDataContactList() = default;

std::unique_ptr<XmlDataContactList> XmlDataContactList::Parse(const XmlNode* node) {
    if (node == nullptr || node->name_ != kXmlContactList) return nullptr;
    std::unique_ptr<XmlDataContactList> list(new XmlDataContactList());
    if (!node->children_) return list;
    // The contact parser refuses children of another name.
    for (const auto& child : *node->children_) {
        auto contact = XmlDataInputContact::Parse(child.get());
        // The push turns sole ownership into shared ownership of a const entry.
        if (contact) list->input_contacts_.push_back(std::move(contact));
    }
    return list;
}

}  // namespace orvf
