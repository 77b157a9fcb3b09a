/*
 * Gives the `requestData` element its tag; records are attached as children.
 */
#include "upload/RequestDataElement.h"

namespace orvf {

RequestDataElement::RequestDataElement() {}

RequestDataElement::~RequestDataElement() = default;

std::string RequestDataElement::TagName() const { return "requestData"; }

}  // namespace orvf
