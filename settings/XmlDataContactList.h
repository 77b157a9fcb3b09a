#pragma once

#include <memory>
#include <vector>

#include "settings/XmlDataInputContact.h"

namespace orvf {

class XmlNode;

// The contact inputs of the logger board (element "contactList"), in
// document order.
class XmlDataContactList {
public:
    using InputContacts = std::vector<std::shared_ptr<const XmlDataInputContact>>;

    virtual ~XmlDataContactList();

    // Empty for a null node or one not named "contactList".
    static std::unique_ptr<XmlDataContactList> Parse(const XmlNode* node);

    const InputContacts& GetInputContacts() const { return input_contacts_; }

private:
    XmlDataContactList();

    InputContacts input_contacts_;
};

}  // namespace orvf
