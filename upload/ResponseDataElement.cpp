/*
 * Gives the `responseData` element its tag, the reply counterpart of RequestDataElement.
 */
#include "upload/ResponseDataElement.h"

namespace orvf {

ResponseDataElement::ResponseDataElement() {}

ResponseDataElement::~ResponseDataElement() = default;

std::string ResponseDataElement::TagName() const { return "responseData"; }

}  // namespace orvf
