/*
 * Passes ownership of the tree to ResponseDataXmlElement and changes only the tag, so that the
 * same writing code serves requests.
 */
#include "upload/RequestXmlNodeDataElement.h"

#include "foundation/XmlNode.h"

namespace orvf {

RequestXmlNodeDataElement::RequestXmlNodeDataElement(std::unique_ptr<XmlNode> tree)
    : ResponseDataXmlElement(std::move(tree)) {}

RequestXmlNodeDataElement::~RequestXmlNodeDataElement() = default;

std::string RequestXmlNodeDataElement::TagName() const { return "requestData"; }

}  // namespace orvf
