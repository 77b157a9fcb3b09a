#pragma once

#include <memory>
#include <string>

#include "message/PVXMLElement.h"

namespace orvf {

class XmlNode;

// `responseData` holding one whole XmlNode tree (taken over, deleted with
// the element). Only the tree is written: children added with AddChild do
// not appear.
class ResponseDataXmlElement : public PVXMLElement {
public:
    // The caller's pointer is left empty. An empty tree is accepted here,
    // but writing the element then throws Poco::IllegalStateException, so a
    // document never goes out without the data it was built for.
    explicit ResponseDataXmlElement(std::unique_ptr<XmlNode> tree);
    ~ResponseDataXmlElement() override;

    std::string TagName() const override;
    Poco::AutoPtr<Poco::XML::Element> ToElement(Poco::XML::Document* document) const override;

    bool HasTree() const { return tree_ != nullptr; }

private:
    std::unique_ptr<XmlNode> tree_;
};

}  // namespace orvf
