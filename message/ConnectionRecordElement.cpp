/*
 * Supplies the tag name, attributes and text of one `c` record from values fixed at construction.
 * The state becomes the element's text, while the contact index, time and outage flag become
 * attributes. The constructor rejects a null time, so SetAttributes can dereference it unchecked.
 */
#include "message/ConnectionRecordElement.h"

#include <Poco/DOM/Element.h>
#include <Poco/Exception.h>

#include "foundation/TimeStamp.h"

namespace orvf {

ConnectionRecordElement::ConnectionRecordElement(int state, int contact_index, std::unique_ptr<TimeStamp> time,
                                                 bool power_outage)
    : state_(state), contact_index_(contact_index), time_(std::move(time)), power_outage_(power_outage) {
    if (!time_) throw Poco::InvalidArgumentException("contact record without a time");
}

// Defined here because deleting the time through unique_ptr needs the complete TimeStamp type,
// which the header only forward declares.
ConnectionRecordElement::~ConnectionRecordElement() = default;

std::string ConnectionRecordElement::TagName() const { return "c"; }

void ConnectionRecordElement::SetAttributes(Poco::AutoPtr<Poco::XML::Element> element) const {
    element->setAttribute("index", std::to_string(contact_index_));
    element->setAttribute("t", time_->ToString());
    element->setAttribute("down", power_outage_ ? "true" : "false");
    // Present only on outage records, whereas "down" is written either way.
    if (power_outage_) element->setAttribute("tzPowerOutage", "1");
}

std::string ConnectionRecordElement::Text() const { return std::to_string(state_); }

}  // namespace orvf
