/*
 * Keeps three texts from construction and writes them onto the DOM element handed to
 * SetAttributes. None is checked: an empty one still becomes an attribute with an empty value and
 * is not left out.
 */
#include "upload/CommandRequestElement.h"

#include <Poco/DOM/Element.h>

namespace orvf {

CommandRequestElement::CommandRequestElement(const std::string& id, const std::string& logger_id,
                                             const std::string& plant_id)
    : id_(id), logger_id_(logger_id), plant_id_(plant_id) {}

CommandRequestElement::~CommandRequestElement() = default;

std::string CommandRequestElement::TagName() const { return "commandRequest"; }

void CommandRequestElement::SetAttributes(Poco::AutoPtr<Poco::XML::Element> element) const {
    element->setAttribute("id", id_);
    element->setAttribute("loggerId", logger_id_);
    element->setAttribute("plantId", plant_id_);
}

}  // namespace orvf
