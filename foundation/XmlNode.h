#pragma once

#include <cstddef>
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
//
// Nothing here recurses along the depth of a tree: building, converting,
// writing and freeing walk it with a stack of their own, so a deep tree built
// in code costs memory, not the thread's stack. Documents nested deeper than
// kMaxDepth are refused when parsed and trees nested deeper are not written.
class XmlNode {
public:
    using AttributeMap = std::unordered_map<std::string, std::string>;
    using ChildList = std::vector<std::unique_ptr<XmlNode>>;

    // Deepest element nesting read or written; the document element is level
    // 1. The daemon's own files nest fewer than ten levels.
    static constexpr int kMaxDepth = 256;
    // Largest file ParseFile reads unless its caller allows more. Settings and
    // definition files are a few hundred kilobytes at most.
    static constexpr std::size_t kMaxFileSize = 4 * 1024 * 1024;

    // Deep copy of a DOM element and its subtree. A null parent marks the root,
    // which alone keeps the element's namespace URI as the attribute "xmlns".
    XmlNode(XmlNode* parent, Poco::XML::Element* element);
    explicit XmlNode(const std::string& name);
    // Frees the subtree without recursing.
    virtual ~XmlNode();

    XmlNode(const XmlNode&) = delete;
    XmlNode& operator=(const XmlNode&) = delete;
    XmlNode(XmlNode&&) = delete;
    XmlNode& operator=(XmlNode&&) = delete;

    // Parses a whole document and returns the tree of its document element, or
    // nullptr (with a log line) when the file cannot be read, is larger than
    // `max_size` bytes (refused before anything is parsed), is not well-formed
    // XML or nests deeper than kMaxDepth. External entities and external DTD
    // subsets are never loaded. Callers that knowingly read larger files pass
    // their own allowance.
    static std::unique_ptr<XmlNode> ParseFile(const std::string& path, std::size_t max_size = kMaxFileSize);
    static std::unique_ptr<XmlNode> ParseString(const std::string& text);
    // The parsed document, for callers that report failures their own way:
    // throws the framework's exceptions, a Poco::XML::XMLException for a
    // document nested deeper than kMaxDepth. Never loads an external entity.
    // Without allow_doctype a document type declaration is refused (an
    // XMLException) before anything is parsed: such a document can declare
    // no entity, so none is ever expanded, however small or nested.
    static Poco::AutoPtr<Poco::XML::Document> ParseDocument(const char* data, std::size_t size,
                                                           const std::string& encoding = std::string(),
                                                           bool allow_doctype = true);

    // What a text from outside may hold, checked before it is parsed, so that
    // parsing costs time and memory in proportion to its size. The parser
    // reads its input in small blocks and reads a markup item again with
    // every block it spans, so one long item costs time in the square of its
    // length; and every node of the DOM costs a few hundred bytes however
    // short its text. 0 is no limit.
    struct Limits {
        // Longest markup item: a tag with its attributes, a comment, a
        // processing instruction, a declaration, an entity or character
        // reference. Text and CDATA content are no markup items.
        std::size_t max_markup = 0;
        // Most nodes: elements, attributes, comments, processing
        // instructions and CDATA sections together.
        std::size_t max_nodes = 0;
    };
    // The same with the limits checked first: a text beyond them is refused
    // (an XMLException) before anything is parsed or allocated.
    static Poco::AutoPtr<Poco::XML::Document> ParseDocument(const char* data, std::size_t size,
                                                           const std::string& encoding, bool allow_doctype,
                                                           const Limits& limits);
    // Whether the text keeps to the limits; `problem` names the first item
    // found beyond them. Reads the text once, allocates nothing.
    static bool WithinLimits(const char* data, std::size_t size, const Limits& limits, std::string* problem);
    // Whether the prolog of the text (before its first element) holds a
    // document type declaration; nowhere else can one stand.
    static bool HasDoctype(const char* data, std::size_t size);

    // Whether `name` can stand as an element or attribute name in a written
    // file: an XML 1.0 Name made of ASCII characters only, that is a letter,
    // "_" or ":" first, then letters, digits, "_", "-", "." or ":". Names with
    // other characters are refused even where some edition of XML allows them:
    // the editions disagree on them, the parser reading our files back follows
    // the older and narrower tables, and none of the daemon's names needs them.
    // Whether a prefix before ":" is declared is the document's business.
    static bool IsValidName(const std::string& name);
    // A name as IsValidName, without any ":": one that no namespace
    // declaration can leave unbound. Code that takes names from outside
    // (settings edits, commands, received files) checks them here before
    // putting them into a tree, so that the file written reads back.
    static bool IsValidLocalName(const std::string& name);

    // A tree read from a file keeps its root's namespace as "xmlns" while its
    // elements carry the prefix, which is then unbound where the tree is
    // written or sent. This declares the root's prefix for that namespace
    // instead and drops the default namespace (the file declared none);
    // nothing for a root without prefix or namespace.
    void BindRootPrefix();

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

    // New element of the given document holding this subtree, its texts and
    // attribute values cleaned (TextCleaner). A node with children does not
    // carry its value into the DOM. Throws Poco::DataFormatException, and
    // builds nothing, for a tree that Write would refuse (invalid name, nested
    // deeper than kMaxDepth).
    Poco::AutoPtr<Poco::XML::Element> ToDomElement(Poco::XML::Document* document) const;

    // Writes the tree as a complete XML file (declaration, pretty printed,
    // "\n" line ends). The file is replaced atomically: on any failure the
    // previous file stays as it was and false is returned. `mode` is the file
    // mode of the result; -1 keeps the mode of an existing file, 0644 for a
    // new one. A text or attribute value is never a reason to refuse: one
    // that is not UTF-8 made of XML characters is written cleaned
    // (TextCleaner), the tree itself is not changed. A tree with an invalid
    // name (IsValidName) or nested deeper than kMaxDepth is refused with a log
    // line and nothing is written. Time and memory are linear in the size of
    // the tree.
    bool Write(const std::string& path, int mode = -1) const;
    // The same for a DOM node (a document stands for its document element),
    // with the same refusals; its texts are cleaned in place (CleanDom).
    static bool WriteNode(const std::string& path, Poco::XML::Node* node, int mode = -1);
    // The bytes WriteNode would write for the node, for a writer that puts
    // them in place its own way; false (logged under `path`) for a node
    // WriteNode would refuse.
    static bool NodeText(Poco::XML::Node* node, const std::string& path, std::string* text);
    // Cleans (TextCleaner) every character data node and attribute value of
    // a DOM subtree in place, so that any writer puts out well-formed XML.
    // Walks without recursing; a null node is ignored.
    static void CleanDom(Poco::XML::Node* node);

    // Compact text of the subtree without declaration or indentation, texts
    // cleaned; never longer than the file that Write makes from the same tree.
    // Empty text, with a log line, when the tree holds an invalid name.
    std::string ToText() const;

    std::string name_;
    std::unique_ptr<AttributeMap> attributes_;
    std::string value_;
    std::unique_ptr<ChildList> children_;

private:
    static std::unique_ptr<XmlNode> ParseMemory(const char* data, std::size_t size, const std::string& origin);
};

}  // namespace orvf
