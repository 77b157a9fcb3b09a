#pragma once

#include <memory>
#include <string>

#include "message/PVXMLElement.h"

namespace orvf {

class XmlNode;

// An XmlNode tree written directly as an element: its name, attributes,
// text and children are the tree's. Children added with AddChild are not
// written.
class XmlNodeDataElement : public PVXMLElement {
public:
    // The caller's pointer is left empty. An empty tree is accepted here,
    // but writing the element then throws Poco::IllegalStateException.
    explicit XmlNodeDataElement(std::unique_ptr<XmlNode> tree);
    ~XmlNodeDataElement() override;

    // The tree root's name; "" without a tree.
    std::string TagName() const override;
    void SetAttributes(Poco::AutoPtr<Poco::XML::Element> element) const override;
    std::string Text() const override;
    Poco::AutoPtr<Poco::XML::Element> ToElement(Poco::XML::Document* document) const override;

    bool HasTree() const { return tree_ != nullptr; }

private:
    std::unique_ptr<XmlNode> tree_;
};

}  // namespace orvf
