/*
 * Supplies the tag name, attributes and text of one `e` record from values fixed at construction.
 * The error code travels as the element's text and everything else as attributes. The strings are
 * stored and passed on unchanged, so an empty one still gives an attribute.
 */
#include "message/ErrorRecordElement.h"

#include <Poco/DOM/Element.h>
#include <Poco/Exception.h>

#include "foundation/TimeStamp.h"

namespace orvf {

ErrorRecordElement::ErrorRecordElement(const std::string& physical_id, const std::string& level,
                                       const std::string& error_code, TimeStamp* time, const std::string& device_name,
                                       const std::string& device_number, int index)
    : time_(time),
      physical_id_(physical_id),
      level_(level),
      error_code_(error_code),
      device_name_(device_name),
      device_number_(device_number),
      index_(index) {
    // Rejecting null here lets SetAttributes dereference the time without a test of its own.
    if (!time_) throw Poco::InvalidArgumentException("error record without a time");
}

// Must stay where TimeStamp is complete, since the unique_ptr member deletes it here.
ErrorRecordElement::~ErrorRecordElement() = default;

std::string ErrorRecordElement::TagName() const { return "e"; }

void ErrorRecordElement::SetAttributes(Poco::AutoPtr<Poco::XML::Element> element) const {
    element->setAttribute("physicalid", physical_id_);
    element->setAttribute("level", level_);
    element->setAttribute("t", time_->ToString());
    element->setAttribute("x", std::to_string(index_));
    element->setAttribute("devicename", device_name_);
    element->setAttribute("devicenumber", device_number_);
}

std::string ErrorRecordElement::Text() const { return error_code_; }

}  // namespace orvf
