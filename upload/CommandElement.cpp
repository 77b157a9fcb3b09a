/*
 * Gives the name handed to the constructor back as the text of the element, unchanged.
 */
#include "upload/CommandElement.h"

namespace orvf {

CommandElement::CommandElement(const std::string& command_name) : command_name_(command_name) {}

CommandElement::~CommandElement() = default;

std::string CommandElement::TagName() const { return "command"; }

std::string CommandElement::Text() const { return command_name_; }

}  // namespace orvf
