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
class Node;
}  // namespace XML
}  // namespace Poco

namespace orvf {

// The program's own XML tree: one name, an attribute map, one text value and
// the owned child elements in order. Every XML file of the daemon is parsed
// into such a tree and written back from it.
//
// The members are public because the settings model and the message classes
// read them directly. The owning members are std::unique_ptr (the map, the
// child vector and every child in it), so reading stays
// `node->attributes_->find(...)`, `node->children_->size()` and
// `(*node->children_)[i]->name_`, and erasing a child from the vector frees
// its subtree. Pointers taken from `children_` (`.get()`) or returned by
// `Find` are non-owning views that live as long as the tree.
//
// A tree has no lock; one thread at a time builds, reads or changes it.
class XmlNode {
public:
    using AttributeMap = std::unordered_map<std::string, std::string>;
    using ChildList = std::vector<std::unique_ptr<XmlNode>>;

    // Deep copy of a DOM element and its subtree. A null parent marks the root,
    // which alone keeps the element's namespace URI as the attribute "xmlns".
    XmlNode(XmlNode* parent, Poco::XML::Element* element);
    explicit XmlNode(const std::string& name);
    virtual ~XmlNode();

    XmlNode(const XmlNode&) = delete;
    XmlNode& operator=(const XmlNode&) = delete;
    XmlNode(XmlNode&&) = delete;
    XmlNode& operator=(XmlNode&&) = delete;

    // Parses a whole document and returns the tree of its document element, or
    // nullptr when the file cannot be read or the text is not well-formed XML.
    // External entities and external DTD subsets are never loaded.
    static std::unique_ptr<XmlNode> ParseFile(const std::string& path);
    static std::unique_ptr<XmlNode> ParseString(const std::string& text);
    // The parsed document, for callers that report failures their own way:
    // throws the framework's exceptions. Never loads an external entity.
    static Poco::AutoPtr<Poco::XML::Document> ParseDocument(const char* data, std::size_t size,
                                                           const std::string& encoding = std::string());

    // Empty text when the attribute is absent; nothing is created.
    std::string GetAttribute(const std::string& name) const;
    void SetAttribute(const std::string& name, const std::string& value);
    void SetValue(const std::string& value);
    // The node takes ownership of the child; a null child is ignored.
    void AddChild(XmlNode* child);
    void AddChild(std::unique_ptr<XmlNode> child);
    // Value of the first child with that name; empty text when there is none.
    std::string GetChildValue(const std::string& name) const;
    // Relative path lookup among the descendants, steps separated by "/", a
    // step either a name or name[attribute:value]; at every level the last
    // matching child wins. Null when any step finds nothing.
    XmlNode* Find(const std::string& path);
    const XmlNode* Find(const std::string& path) const;

    // New element of the given document holding this subtree. A node with
    // children does not carry its value into the DOM.
    Poco::AutoPtr<Poco::XML::Element> ToDomElement(Poco::XML::Document* document) const;

    // Writes the tree as a complete XML file (declaration, pretty printed,
    // "\n" line ends). The file is replaced atomically: on any failure the
    // previous file stays as it was and false is returned. `mode` is the file
    // mode of the result; -1 keeps the mode of an existing file, 0644 for a
    // new one.
    bool Write(const std::string& path, int mode = -1) const;
    // The same for a DOM node (a document stands for its document element).
    static bool WriteNode(const std::string& path, Poco::XML::Node* node, int mode = -1);

    // Compact text of the subtree without declaration or indentation; never
    // longer than the file that Write makes from the same tree.
    std::string ToText() const;

    std::string name_;
    std::unique_ptr<AttributeMap> attributes_;
    std::string value_;
    std::unique_ptr<ChildList> children_;

private:
    static std::unique_ptr<XmlNode> ParseMemory(const char* data, std::size_t size, const std::string& origin);
    static bool WriteDocument(const std::string& path, Poco::XML::Document* document, int mode);
    void AppendText(std::string& out) const;
};

}  // namespace orvf
