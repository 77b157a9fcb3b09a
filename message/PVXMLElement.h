#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <Poco/AutoPtr.h>

namespace Poco {
namespace XML {
class Document;
class Element;
}  // namespace XML
}  // namespace Poco

namespace orvf {

// One element of a server message (commandRequest / commandResponse). Each
// kind of element is a subclass that names its tag, its attributes and its
// text; the base writes the element and its children into a DOM document.
//
// Elements hold no lock: one thread at a time builds, writes or destroys a
// tree of them.
class PVXMLElement {
public:
    // Extra attributes of the record elements, written after their fixed ones.
    using AttributeMap = std::unordered_map<std::string, std::string>;
    using ElementList = std::vector<std::shared_ptr<PVXMLElement>>;

    PVXMLElement();
    virtual ~PVXMLElement();

    PVXMLElement(const PVXMLElement&) = delete;
    PVXMLElement& operator=(const PVXMLElement&) = delete;

    virtual std::string TagName() const;
    virtual void SetAttributes(Poco::AutoPtr<Poco::XML::Element> element) const;
    virtual std::string Text() const;
    // A new element of the document (owned by the caller) holding this
    // element and its subtree. DOM errors are not caught.
    virtual Poco::AutoPtr<Poco::XML::Element> ToElement(Poco::XML::Document* document) const;

    // Appends a child; an empty pointer is ignored.
    void AddChild(const std::shared_ptr<PVXMLElement>& child);
    const ElementList& GetChildren() const { return children_; }

protected:
    static void WriteAttributeMap(Poco::AutoPtr<Poco::XML::Element> element, const AttributeMap& attributes);

    ElementList children_;
};

}  // namespace orvf
