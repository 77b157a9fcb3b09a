/*
 * Supplies the tag, attributes and text that the base's ToElement assembles into one `p` row, with
 * the value as its text and the other fields as attributes. The constructor refuses a null time,
 * so SetAttributes can use it unchecked.
 */
#include "message/SummaryRecordElement.h"

#include <Poco/DOM/Element.h>
#include <Poco/Exception.h>

#include "foundation/TimeStamp.h"

namespace orvf {

SummaryRecordElement::SummaryRecordElement(std::int32_t value, const std::string& scale, int fs, int index,
                                           const std::string& common_id, TimeStamp* time)
    : time_(time), value_(value), scale_(scale), fs_(fs), index_(index), common_id_(common_id) {
    if (!time_) throw Poco::InvalidArgumentException("summary record without a time");
}

// Defined here, where TimeStamp is a complete type: the unique_ptr cannot delete the type the
// header only declares.
SummaryRecordElement::~SummaryRecordElement() = default;

std::string SummaryRecordElement::TagName() const { return "p"; }

void SummaryRecordElement::SetAttributes(Poco::AutoPtr<Poco::XML::Element> element) const {
    element->setAttribute("sc", scale_);
    element->setAttribute("fs", std::to_string(fs_));
    element->setAttribute("commonid", common_id_);
    element->setAttribute("t", time_->ToString());
    element->setAttribute("x", std::to_string(index_));
}

std::string SummaryRecordElement::Text() const { return std::to_string(value_); }

}  // namespace orvf
