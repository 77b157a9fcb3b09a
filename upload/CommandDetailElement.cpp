/*
 * Builds its children once, in the constructor, code before message; with both texts empty the
 * element has no children from here at all.
 */
#include "upload/CommandDetailElement.h"

#include <memory>

#include "upload/SimpleElement.h"

namespace orvf {

CommandDetailElement::CommandDetailElement(const std::string& code, const std::string& message)
    : code_(code), message_(message) {
    if (!code_.empty()) AddChild(std::make_shared<SimpleElement>("code", code_));
    if (!message_.empty()) AddChild(std::make_shared<SimpleElement>("message", message_));
}

CommandDetailElement::~CommandDetailElement() = default;

std::string CommandDetailElement::TagName() const { return "detail"; }

}  // namespace orvf
