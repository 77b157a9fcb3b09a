/*
 * Turns the bool fixed at construction into one of two words; there is no third outcome.
 */
#include "upload/CommandStatusElement.h"

namespace orvf {

CommandStatusElement::CommandStatusElement(bool result) : result_(result) {}

CommandStatusElement::~CommandStatusElement() = default;

std::string CommandStatusElement::TagName() const { return "status"; }

std::string CommandStatusElement::Text() const { return result_ ? std::string("SUCCESS") : std::string("FAILURE"); }

}  // namespace orvf
