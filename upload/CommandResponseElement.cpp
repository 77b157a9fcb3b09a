/*
 * Carries the id from construction to the attribute of the DOM element it is given; an empty id is
 * written too.
 */
#include "upload/CommandResponseElement.h"

#include <Poco/DOM/Element.h>

namespace orvf {

CommandResponseElement::CommandResponseElement(const std::string& id) : id_(id) {}

CommandResponseElement::~CommandResponseElement() = default;

std::string CommandResponseElement::TagName() const { return "commandResponse"; }

void CommandResponseElement::SetAttributes(Poco::AutoPtr<Poco::XML::Element> element) const {
    element->setAttribute("id", id_);
}

}  // namespace orvf
