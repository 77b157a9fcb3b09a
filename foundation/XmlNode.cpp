#include "foundation/XmlNode.h"

#include <algorithm>
#include <sstream>
#include <string_view>
#include <utility>

#include <Poco/DOM/AutoPtr.h>
#include <Poco/DOM/DOMBuilder.h>
#include <Poco/DOM/DOMSerializer.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/NamedNodeMap.h>
#include <Poco/DOM/Node.h>
#include <Poco/DOM/NodeAppender.h>
#include <Poco/DOM/Text.h>
#include <Poco/Exception.h>
#include <Poco/RegularExpression.h>
#include <Poco/SAX/EntityResolver.h>
#include <Poco/SAX/InputSource.h>
#include <Poco/SAX/LexicalHandler.h>
#include <Poco/SAX/SAXException.h>
#include <Poco/SAX/SAXParser.h>
#include <Poco/SAX/XMLReader.h>
#include <Poco/StringTokenizer.h>
#include <Poco/XML/XMLException.h>
#include <Poco/XML/XMLWriter.h>

#include "foundation/AtomicFile.h"
#include "foundation/LoggerLog.h"
#include "foundation/SystemFaultReport.h"
#include "foundation/TextCleaner.h"

namespace orvf {

namespace {

const std::string kTag = "XmlNode";
// What Poco's writer puts first, kept byte for byte so that files look as
// they always did.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Files are never pulled in from the outside while parsing, whatever the
// document declares. The parser features already keep expat from asking; this
// resolver is the second lock should anything ask anyway.
class RefusingEntityResolver : public Poco::XML::EntityResolver {
public:
    Poco::XML::InputSource* resolveEntity(const Poco::XML::XMLString*, const Poco::XML::XMLString& systemId) override {
        throw Poco::XML::SAXException("External entity not loaded", systemId);
    }
    void releaseInputSource(Poco::XML::InputSource*) override {}
};

// Builds the DOM only down to XmlNode::kMaxDepth. Deeper content is dropped
// instead of thrown at (an exception would have to unwind through the C
// parser); the rest of the text is still scanned, which costs time linear in
// its size and no memory, and the caller refuses the document afterwards.
class DepthLimitedBuilder : public Poco::XML::DOMBuilder {
public:
    explicit DepthLimitedBuilder(Poco::XML::XMLReader& reader) : Poco::XML::DOMBuilder(reader) {}

    bool TooDeep() const { return too_deep_; }

protected:
    void startElement(const Poco::XML::XMLString& uri, const Poco::XML::XMLString& local_name,
                      const Poco::XML::XMLString& qname, const Poco::XML::Attributes& attributes) override {
        if (!too_deep_ && ++depth_ > XmlNode::kMaxDepth) too_deep_ = true;
        if (!too_deep_) Poco::XML::DOMBuilder::startElement(uri, local_name, qname, attributes);
    }
    void endElement(const Poco::XML::XMLString& uri, const Poco::XML::XMLString& local_name,
                    const Poco::XML::XMLString& qname) override {
        if (too_deep_) return;
        --depth_;
        Poco::XML::DOMBuilder::endElement(uri, local_name, qname);
    }
    void characters(const Poco::XML::XMLChar ch[], int start, int length) override {
        if (!too_deep_) Poco::XML::DOMBuilder::characters(ch, start, length);
    }
    void ignorableWhitespace(const Poco::XML::XMLChar ch[], int start, int length) override {
        if (!too_deep_) Poco::XML::DOMBuilder::ignorableWhitespace(ch, start, length);
    }
    void processingInstruction(const Poco::XML::XMLString& target, const Poco::XML::XMLString& data) override {
        if (!too_deep_) Poco::XML::DOMBuilder::processingInstruction(target, data);
    }
    void comment(const Poco::XML::XMLChar ch[], int start, int length) override {
        if (!too_deep_) Poco::XML::DOMBuilder::comment(ch, start, length);
    }
    void startCDATA() override {
        if (!too_deep_) Poco::XML::DOMBuilder::startCDATA();
    }
    void endCDATA() override {
        if (!too_deep_) Poco::XML::DOMBuilder::endCDATA();
    }

private:
    int depth_ = 0;
    bool too_deep_ = false;
};

const Poco::RegularExpression& StepPattern() {
    static const Poco::RegularExpression pattern("([a-zA-Z0-9]+)\\[([a-zA-Z0-9]+):([a-zA-Z0-9]+)\\]");
    return pattern;
}

void ReportOpenError(const std::string& path) {
    SystemFaultReport::Report(SystemFault::kFileOperation);
    LoggerLog::Error(kTag, "Write xml fail (open error). path[" + path + "]");
}

void ReportWriteError(const std::string& path, const std::string& message) {
    SystemFaultReport::Report(SystemFault::kFileOperation);
    LoggerLog::Error(kTag, "Write xml fail (Exception). path[" + path + "] message[" + message + "]");
}

// The tree, not the medium, is at fault: nothing was written.
void ReportInvalidTree(const std::string& path, const std::string& problem) {
    LoggerLog::Error(kTag, "Write xml fail (invalid tree). path[" + path + "] message[" + problem + "]");
}

// Replaces the file at `path` with `bytes` (see AtomicFile); a failure is
// reported and the old file is untouched.
bool ReplaceFile(const std::string& path, const std::string& bytes, int mode) {
    std::string failure;
    switch (AtomicFile::Replace(path, bytes, mode, &failure)) {
        case AtomicFile::Result::kOk:
            return true;
        case AtomicFile::Result::kCreateFailed:
            ReportOpenError(path);
            return false;
        case AtomicFile::Result::kWriteFailed:
            break;
    }
    ReportWriteError(path, failure);
    return false;
}

// A name or text as a log line may show it: control bytes as "?", cut short.
std::string Shown(const std::string& text) {
    constexpr std::size_t kMaxShown = 64;
    std::string shown = text.substr(0, kMaxShown);
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    if (text.size() > kMaxShown) shown += "...";
    return shown;
}

bool IsNameStartChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

bool IsNameChar(char c) {
    return IsNameStartChar(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Poco's writer escapes the same characters, so files keep their form.
// A text XML cannot carry is written cleaned (TextCleaner), never refused.
template <typename Out>
void AppendEscaped(Out& out, const std::string& raw, bool in_attribute) {
    std::string cleaned;
    const std::string& text = TextCleaner::IsClean(raw) ? raw : (cleaned = TextCleaner::Clean(raw));
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\t':
                out += in_attribute ? "&#x9;" : "\t";
                break;
            case '\n':
                out += in_attribute ? "&#xA;" : "\n";
                break;
            case '\r':
                out += in_attribute ? "&#xD;" : "\r";
                break;
            default:
                out += c;
                break;
        }
    }
}

// Visits a subtree in document order with a stack of its own instead of the
// thread's: `enter(node, depth)` before the node's children (false ends the
// walk at once and makes it return false), `leave(node, depth)` after them.
// Null children are skipped. The node the walk starts at has depth 1.
template <typename Enter, typename Leave>
bool Walk(const XmlNode& top, Enter&& enter, Leave&& leave) {
    struct Level {
        const XmlNode* node;
        std::size_t next;
    };
    if (!enter(top, 1)) return false;
    std::vector<Level> stack{{&top, 0}};
    while (!stack.empty()) {
        Level& level = stack.back();
        const XmlNode::ChildList& children = *level.node->children_;
        if (level.next >= children.size()) {
            leave(*level.node, static_cast<int>(stack.size()));
            stack.pop_back();
            continue;
        }
        const XmlNode* child = children[level.next++].get();
        if (child == nullptr) continue;
        if (!enter(*child, static_cast<int>(stack.size()) + 1)) return false;
        stack.push_back({child, 0});
    }
    return true;
}

// The rules a tree must meet to be written as well-formed XML that we read
// back, shared by our trees and DOM trees. Each is false with `problem`
// naming the fault. `whole` is false for the compact text, which only needs
// valid names. Texts are no rule: they are cleaned on the way out.
std::string ElementLabel(const std::string& name) {
    return "element [" + Shown(name) + "]";
}

bool CheckElement(const std::string& name, int depth, bool whole, std::string* problem) {
    if (whole && depth > XmlNode::kMaxDepth) {
        *problem = ElementLabel(name) + " nested deeper than " + std::to_string(XmlNode::kMaxDepth) + " levels";
        return false;
    }
    if (!XmlNode::IsValidName(name)) {
        *problem = "invalid name of " + ElementLabel(name);
        return false;
    }
    return true;
}

bool CheckAttribute(const std::string& element, const std::string& name, std::string* problem) {
    if (!XmlNode::IsValidName(name)) {
        *problem = "invalid attribute name [" + Shown(name) + "] in " + ElementLabel(element);
        return false;
    }
    return true;
}

// Whether the tree meets the rules above, checked until the first fault.
bool CheckTree(const XmlNode& top, bool whole, std::string* problem) {
    const auto enter = [whole, problem](const XmlNode& node, int depth) {
        if (!CheckElement(node.name_, depth, whole, problem)) return false;
        for (const auto& attribute : *node.attributes_) {
            if (!CheckAttribute(node.name_, attribute.first, problem)) return false;
        }
        return true;
    };
    return Walk(top, enter, [](const XmlNode&, int) {});
}

bool HasChildElements(const XmlNode& node) {
    return std::any_of(node.children_->begin(), node.children_->end(),
                       [](const std::unique_ptr<XmlNode>& child) { return child != nullptr; });
}

// Stands in for the output text to measure how long it will be.
class LengthCounter {
public:
    LengthCounter& operator+=(char) {
        ++size_;
        return *this;
    }
    LengthCounter& operator+=(const char* text) {
        size_ += std::char_traits<char>::length(text);
        return *this;
    }
    LengthCounter& operator+=(const std::string& text) {
        size_ += text.size();
        return *this;
    }
    void append(std::size_t count, char) { size_ += count; }
    std::size_t size() const { return size_; }

private:
    std::size_t size_ = 0;
};

// `prefix` and what `append(top, out)` appends, in a string allocated once:
// a first pass with a LengthCounter measures it. Growing a text of many
// megabytes step by step would cost more, and up to twice its memory.
template <typename Append>
std::string BuildText(const XmlNode& top, const std::string& prefix, Append append) {
    LengthCounter counter;
    append(top, counter);
    std::string out;
    out.reserve(prefix.size() + counter.size());
    out += prefix;
    append(top, out);
    return out;
}

// The file form of a checked tree: what Poco's DOM writer makes of it in
// canonical, pretty printed form (attributes sorted by name, tab indents, an
// empty element with its end tag), built straight from the tree.
template <typename Out>
void AppendFileText(const XmlNode& top, Out& out) {
    std::vector<const XmlNode::AttributeMap::value_type*> attributes;
    const auto enter = [&out, &attributes](const XmlNode& node, int depth) {
        out.append(static_cast<std::size_t>(depth - 1), '\t');
        out += '<';
        out += node.name_;
        attributes.clear();
        for (const auto& attribute : *node.attributes_) attributes.push_back(&attribute);
        std::sort(attributes.begin(), attributes.end(),
                  [](const auto* left, const auto* right) { return left->first < right->first; });
        for (const auto* attribute : attributes) {
            out += ' ';
            out += attribute->first;
            out += "=\"";
            AppendEscaped(out, attribute->second, true);
            out += '"';
        }
        if (HasChildElements(node)) {
            out += ">\n";
            return true;
        }
        out += '>';
        if (node.children_->empty()) AppendEscaped(out, node.value_, false);
        out += "</";
        out += node.name_;
        out += ">\n";
        return true;
    };
    const auto leave = [&out](const XmlNode& node, int depth) {
        if (!HasChildElements(node)) return;
        out.append(static_cast<std::size_t>(depth - 1), '\t');
        out += "</";
        out += node.name_;
        out += ">\n";
    };
    Walk(top, enter, leave);
}

template <typename Out>
void AppendCleaned(Out& out, const std::string& text) {
    if (TextCleaner::IsClean(text)) {
        out += text;
    } else {
        out += TextCleaner::Clean(text);
    }
}

// The compact form: no declaration, no indentation, attributes in map order,
// nothing escaped, texts cleaned.
template <typename Out>
void AppendCompactText(const XmlNode& top, Out& out) {
    const auto enter = [&out](const XmlNode& node, int) {
        out += '<';
        out += node.name_;
        for (const auto& attribute : *node.attributes_) {
            out += ' ';
            out += attribute.first;
            out += "=\"";
            AppendCleaned(out, attribute.second);
            out += '"';
        }
        if (!node.children_->empty()) {
            out += ">\n";
            return true;
        }
        out += '>';
        AppendCleaned(out, node.value_);
        out += "</";
        out += node.name_;
        out += ">\n";
        return true;
    };
    const auto leave = [&out](const XmlNode& node, int) {
        if (node.children_->empty()) return;
        out += "</";
        out += node.name_;
        out += ">\n";
    };
    Walk(top, enter, leave);
}

// CheckTree for a DOM subtree. Walks through the parent links, not the stack.
bool CheckDom(const Poco::XML::Node* top, std::string* problem) {
    const Poco::XML::Node* node = top;
    int depth = 1;
    for (;;) {
        if (node->nodeType() == Poco::XML::Node::ELEMENT_NODE) {
            const std::string& name = node->nodeName();
            if (!CheckElement(name, depth, true, problem)) return false;
            if (node->hasAttributes()) {
                Poco::AutoPtr<Poco::XML::NamedNodeMap> attributes = node->attributes();
                const unsigned long count = attributes->length();
                for (unsigned long i = 0; i < count; ++i) {
                    const Poco::XML::Node* attribute = attributes->item(i);
                    if (!CheckAttribute(name, attribute->nodeName(), problem)) return false;
                }
            }
            if (node->firstChild() != nullptr) {
                node = node->firstChild();
                ++depth;
                continue;
            }
        }
        while (node != top && node->nextSibling() == nullptr) {
            node = node->parentNode();
            --depth;
        }
        if (node == top) return true;
        node = node->nextSibling();
    }
}

// The file form of a checked DOM element, as DOMWriter writes the element
// imported into a document of its own, without copying it first.
std::string SerializeDom(const Poco::XML::Node* element) {
    std::ostringstream out;
    Poco::XML::XMLWriter writer(out, Poco::XML::XMLWriter::WRITE_XML_DECLARATION | Poco::XML::XMLWriter::PRETTY_PRINT);
    writer.setNewLine("\n");
    Poco::XML::DOMSerializer serializer;
    serializer.setContentHandler(&writer);
    serializer.setDTDHandler(&writer);
    serializer.setProperty(Poco::XML::XMLReader::PROPERTY_LEXICAL_HANDLER,
                           static_cast<Poco::XML::LexicalHandler*>(&writer));
    writer.startDocument();
    serializer.serialize(element);
    writer.endDocument();
    return out.str();
}

// Name and attributes of one element; its children are the caller's.
void CopyElement(XmlNode& node, Poco::XML::Element& element, bool root) {
    node.name_ = element.nodeName();
    if (element.hasAttributes()) {
        Poco::AutoPtr<Poco::XML::NamedNodeMap> attributes = element.attributes();
        const unsigned long count = attributes->length();
        for (unsigned long i = 0; i < count; ++i) {
            Poco::XML::Node* attribute = attributes->item(i);
            (*node.attributes_)[attribute->nodeName()] = attribute->nodeValue();
        }
    }
    // With namespace prefixes not reported, the default namespace declaration
    // of the root is not an attribute; keep it so that writing restores it.
    if (root && !element.namespaceURI().empty()) {
        (*node.attributes_)["xmlns"] = element.namespaceURI();
    }
}

}  // namespace

XmlNode::XmlNode(XmlNode* parent, Poco::XML::Element* element)
    : attributes_(new AttributeMap), children_(new ChildList) {
    if (element == nullptr) return;
    CopyElement(*this, *element, parent == nullptr);

    // Level by level with a stack of our own: a DOM built in code may nest
    // deeper than the thread's stack would take.
    struct Level {
        XmlNode* node;
        Poco::XML::Node* next;
    };
    std::vector<Level> stack{{this, element->firstChild()}};
    while (!stack.empty()) {
        Poco::XML::Node* child = stack.back().next;
        if (child == nullptr) {
            stack.pop_back();
            continue;
        }
        stack.back().next = child->nextSibling();
        XmlNode* node = stack.back().node;
        switch (child->nodeType()) {
            case Poco::XML::Node::TEXT_NODE:
                node->value_ = child->nodeValue();
                break;
            case Poco::XML::Node::ELEMENT_NODE: {
                node->children_->emplace_back(new XmlNode(std::string()));
                XmlNode* copy = node->children_->back().get();
                CopyElement(*copy, *static_cast<Poco::XML::Element*>(child), false);
                stack.push_back({copy, child->firstChild()});
                break;
            }
            default:
                break;
        }
    }
}

XmlNode::XmlNode(const std::string& name) : name_(name), attributes_(new AttributeMap), children_(new ChildList) {}

XmlNode::~XmlNode() {
    // Each descendant is moved onto a list of our own before it dies, with
    // its children taken from it, so no destructor runs inside another.
    if (!children_ || children_->empty()) return;
    ChildList pending;
    pending.swap(*children_);
    while (!pending.empty()) {
        std::unique_ptr<XmlNode> node = std::move(pending.back());
        pending.pop_back();
        if (node && node->children_) {
            for (auto& child : *node->children_) {
                if (child) pending.push_back(std::move(child));
            }
            node->children_->clear();
        }
    }
}

std::unique_ptr<XmlNode> XmlNode::ParseFile(const std::string& path, std::size_t max_size) {
    std::string text;
    std::string failure;
    switch (AtomicFile::ReadLimited(path, max_size, &text, &failure)) {
        case AtomicFile::ReadResult::kOk:
            break;
        case AtomicFile::ReadResult::kOpenFailed:
            LoggerLog::Error(kTag, "Read xml fail (open error). path[" + path + "]");
            return nullptr;
        case AtomicFile::ReadResult::kReadFailed:
            LoggerLog::Error(kTag, "Read xml fail (read error). path[" + path + "]");
            return nullptr;
        case AtomicFile::ReadResult::kTooLarge:
            LoggerLog::Error(kTag, "Read xml fail (too large). path[" + path + "] " + failure);
            return nullptr;
    }
    return ParseMemory(text.data(), text.size(), "path[" + path + "]");
}

std::unique_ptr<XmlNode> XmlNode::ParseString(const std::string& text) {
    return ParseMemory(text.data(), text.size(), "text");
}

bool XmlNode::HasDoctype(const char* data, std::size_t size) {
    const std::string_view text(data, size);
    std::size_t at = 0;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") at = 3;
    for (;;) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
        if (text.compare(at, 4, "<!--") == 0) {
            const std::size_t end = text.find("-->", at + 4);
            if (end == std::string_view::npos) return false;
            at = end + 3;
        } else if (text.compare(at, 2, "<?") == 0) {
            const std::size_t end = text.find("?>", at + 2);
            if (end == std::string_view::npos) return false;
            at = end + 2;
        } else {
            // "<!" here can only open a document type declaration (or be an
            // error the parser reports); an element or anything else ends the
            // prolog.
            return text.compare(at, 2, "<!") == 0;
        }
    }
}

bool XmlNode::WithinLimits(const char* data, std::size_t size, const Limits& limits, std::string* problem) {
    const std::string_view text(data, size);
    const std::size_t max_markup = limits.max_markup == 0 ? text.size() : limits.max_markup;
    std::size_t nodes = 0;
    // One past the end of what starts at `from` and ends with `close`; the
    // rest of the text when it does not end (the parser reports that).
    const auto end_of = [&text](std::size_t from, std::string_view close) {
        const std::size_t found = text.find(close, from);
        return found == std::string_view::npos ? text.size() : found + close.size();
    };
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = text.find_first_of("<&", at);
        if (start == std::string_view::npos) break;
        const std::string_view rest = text.substr(start);
        std::size_t end = 0;
        if (rest[0] == '&') {
            // Looked for no further than the longest item allowed.
            const std::size_t semicolon = rest.substr(0, max_markup + 1).find(';');
            end = semicolon == std::string_view::npos ? start + std::min(rest.size(), max_markup + 1) : start + semicolon + 1;
        } else if (rest.compare(0, 4, "<!--") == 0) {
            end = end_of(start + 4, "-->");
            ++nodes;
        } else if (rest.compare(0, 9, "<![CDATA[") == 0) {
            // Character data, read in blocks like text: only the node counts.
            at = end_of(start + 9, "]]>");
            if (limits.max_nodes != 0 && ++nodes > limits.max_nodes) break;
            continue;
        } else if (rest.compare(0, 2, "<?") == 0) {
            end = end_of(start + 2, "?>");
            ++nodes;
        } else if (rest.compare(0, 2, "<!") == 0 || rest.compare(0, 2, "</") == 0) {
            end = end_of(start + 2, ">");
        } else {
            // A start tag: its attributes are the "=" outside quoted values.
            char quote = 0;
            std::size_t attributes = 0;
            std::size_t j = 1;
            for (; j < rest.size() && j <= max_markup; ++j) {
                const char c = rest[j];
                if (quote != 0) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '=') {
                    ++attributes;
                } else if (c == '>') {
                    break;
                }
            }
            end = start + std::min(j + 1, rest.size());
            nodes += 1 + attributes;
        }
        if (end - start > max_markup) {
            *problem = "Markup of more than " + std::to_string(max_markup) + " bytes at offset " + std::to_string(start);
            return false;
        }
        if (limits.max_nodes != 0 && nodes > limits.max_nodes) break;
        at = end;
    }
    if (limits.max_nodes != 0 && nodes > limits.max_nodes) {
        *problem = "More than " + std::to_string(limits.max_nodes) + " nodes";
        return false;
    }
    return true;
}

Poco::AutoPtr<Poco::XML::Document> XmlNode::ParseDocument(const char* data, std::size_t size,
                                                         const std::string& encoding, bool allow_doctype,
                                                         const Limits& limits) {
    std::string problem;
    if ((limits.max_markup != 0 || limits.max_nodes != 0) && !WithinLimits(data, size, limits, &problem)) {
        throw Poco::XML::XMLException(problem);
    }
    return ParseDocument(data, size, encoding, allow_doctype);
}

Poco::AutoPtr<Poco::XML::Document> XmlNode::ParseDocument(const char* data, std::size_t size,
                                                         const std::string& encoding, bool allow_doctype) {
    if (!allow_doctype && HasDoctype(data, size)) {
        throw Poco::XML::XMLException("Document type declarations are not accepted");
    }
    RefusingEntityResolver resolver;
    Poco::XML::SAXParser parser;
    if (!encoding.empty()) parser.setEncoding(encoding);
    // Namespaces on: expat consumes every xmlns declaration, so none of them
    // becomes an attribute. Poco's "namespace prefixes" feature only decides
    // whether qualified names are reported; without it element names lose
    // their prefix and attribute names come out empty, so it stays on.
    parser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACES, true);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACE_PREFIXES, true);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_GENERAL_ENTITIES, false);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_PARAMETER_ENTITIES, false);
    parser.setEntityResolver(&resolver);

    DepthLimitedBuilder builder(parser);
    const auto too_deep = [] {
        return Poco::XML::XMLException("Document nested deeper than " + std::to_string(kMaxDepth) + " levels");
    };
    Poco::AutoPtr<Poco::XML::Document> document;
    try {
        document = builder.parseMemoryNP(data, size);
    } catch (...) {
        // What the parser found past the cut is no news.
        if (builder.TooDeep()) throw too_deep();
        throw;
    }
    if (builder.TooDeep()) throw too_deep();
    return document;
}

std::unique_ptr<XmlNode> XmlNode::ParseMemory(const char* data, std::size_t size, const std::string& origin) {
    try {
        Poco::AutoPtr<Poco::XML::Document> document = ParseDocument(data, size);
        Poco::XML::Element* root = document->documentElement();
        if (root == nullptr) {
            LoggerLog::Error(kTag, "Parse xml fail. " + origin + " message[no document element]");
            return nullptr;
        }
        return std::unique_ptr<XmlNode>(new XmlNode(nullptr, root));
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, "Parse xml fail. " + origin + " message[" + e.displayText() + "]");
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, "Parse xml fail. " + origin + " message[" + e.what() + "]");
    }
    return nullptr;
}

std::string XmlNode::GetAttribute(const std::string& name) const {
    const auto it = attributes_->find(name);
    return it == attributes_->end() ? std::string() : it->second;
}

void XmlNode::SetAttribute(const std::string& name, const std::string& value) {
    (*attributes_)[name] = value;
}

void XmlNode::SetValue(const std::string& value) {
    value_ = value;
}

void XmlNode::AddChild(XmlNode* child) {
    if (child != nullptr) children_->emplace_back(child);
}

void XmlNode::AddChild(std::unique_ptr<XmlNode> child) {
    if (child) children_->push_back(std::move(child));
}

std::string XmlNode::GetChildValue(const std::string& name) const {
    for (const auto& child : *children_) {
        if (child && child->name_ == name) return child->value_;
    }
    return std::string();
}

XmlNode* XmlNode::Find(const std::string& path) {
    return const_cast<XmlNode*>(static_cast<const XmlNode*>(this)->Find(path));
}

const XmlNode* XmlNode::Find(const std::string& path) const {
    // No options: empty steps stay, so "", "/a" and "a//b" find nothing.
    const Poco::StringTokenizer steps(path, "/");
    const XmlNode* level = this;
    const XmlNode* candidate = nullptr;
    for (const std::string& step : steps) {
        std::string name = step;
        std::string attribute_name;
        std::string attribute_value;
        bool with_attribute = false;
        Poco::RegularExpression::MatchVec match;
        if (StepPattern().match(step, 0, match) == 4) {
            // The bracket expression is replaced by each group in turn, keeping
            // whatever surrounds it in the step.
            const std::string before = step.substr(0, match[0].offset);
            const std::string after = step.substr(match[0].offset + match[0].length);
            name = before + step.substr(match[1].offset, match[1].length) + after;
            attribute_name = before + step.substr(match[2].offset, match[2].length) + after;
            attribute_value = before + step.substr(match[3].offset, match[3].length) + after;
            with_attribute = true;
        }

        candidate = nullptr;
        for (const auto& child : *level->children_) {
            if (!child || child->name_ != name) continue;
            if (with_attribute && child->GetAttribute(attribute_name) != attribute_value) continue;
            candidate = child.get();
        }
        if (candidate == nullptr) return nullptr;
        level = candidate;
    }
    return candidate;
}

Poco::AutoPtr<Poco::XML::Element> XmlNode::ToDomElement(Poco::XML::Document* document) const {
    std::string problem;
    if (!CheckTree(*this, true, &problem)) throw Poco::DataFormatException("XML tree not convertible", problem);

    Poco::AutoPtr<Poco::XML::Element> root;
    // One appender per open element: the DOM's own appendChild walks the
    // whole child list each time, which makes wide trees quadratic.
    std::vector<std::unique_ptr<Poco::XML::NodeAppender>> open;
    const auto enter = [document, &root, &open](const XmlNode& node, int) {
        Poco::AutoPtr<Poco::XML::Element> element = document->createElement(node.name_);
        for (const auto& attribute : *node.attributes_) {
            element->setAttribute(attribute.first, TextCleaner::Clean(attribute.second));
        }
        if (node.children_->empty() && !node.value_.empty()) {
            Poco::AutoPtr<Poco::XML::Text> text = document->createTextNode(TextCleaner::Clean(node.value_));
            element->appendChild(text);
        }
        if (open.empty()) {
            root = element;
        } else {
            open.back()->appendChild(element);
        }
        open.emplace_back(new Poco::XML::NodeAppender(element));
        return true;
    };
    Walk(*this, enter, [&open](const XmlNode&, int) { open.pop_back(); });
    return root;
}

bool XmlNode::Write(const std::string& path, int mode) const {
    try {
        std::string problem;
        if (!CheckTree(*this, true, &problem)) {
            ReportInvalidTree(path, problem);
            return false;
        }
        // Empty elements keep their end tag ("<a></a>", not "<a/>"), so the
        // file is never shorter than ToText; callers check saved files by
        // that length.
        const std::string bytes =
            BuildText(*this, kDeclaration, [](const XmlNode& top, auto& out) { AppendFileText(top, out); });
        return ReplaceFile(path, bytes, mode);
    } catch (const Poco::Exception& e) {
        ReportWriteError(path, e.displayText());
    } catch (const std::exception& e) {
        ReportWriteError(path, e.what());
    }
    return false;
}

bool XmlNode::WriteNode(const std::string& path, Poco::XML::Node* node, int mode) {
    std::string text;
    return NodeText(node, path, &text) && ReplaceFile(path, text, mode);
}

bool XmlNode::NodeText(Poco::XML::Node* node, const std::string& path, std::string* text) {
    try {
        if (node != nullptr && node->nodeType() == Poco::XML::Node::DOCUMENT_NODE) {
            node = static_cast<Poco::XML::Document*>(node)->documentElement();
        }
        if (node == nullptr) {
            ReportWriteError(path, "no node to write");
            return false;
        }
        std::string problem;
        if (!CheckDom(node, &problem)) {
            ReportInvalidTree(path, problem);
            return false;
        }
        CleanDom(node);
        *text = SerializeDom(node);
        return true;
    } catch (const Poco::Exception& e) {
        ReportWriteError(path, e.displayText());
    } catch (const std::exception& e) {
        ReportWriteError(path, e.what());
    }
    return false;
}

void XmlNode::BindRootPrefix() {
    const std::string::size_type colon = name_.find(':');
    const auto uri = attributes_->find("xmlns");
    if (colon == std::string::npos || uri == attributes_->end()) return;
    const std::string declaration = "xmlns:" + name_.substr(0, colon);
    if (attributes_->find(declaration) == attributes_->end()) (*attributes_)[declaration] = uri->second;
    attributes_->erase(uri);
}

std::string XmlNode::ToText() const {
    std::string problem;
    if (!CheckTree(*this, false, &problem)) {
        LoggerLog::Error(kTag, "Xml text fail (invalid tree). message[" + problem + "]");
        return std::string();
    }
    return BuildText(*this, std::string(), [](const XmlNode& top, auto& out) { AppendCompactText(top, out); });
}

void XmlNode::CleanDom(Poco::XML::Node* top) {
    if (top == nullptr) return;
    Poco::XML::Node* node = top;
    for (;;) {
        if (node->nodeType() == Poco::XML::Node::ELEMENT_NODE) {
            if (node->hasAttributes()) {
                Poco::AutoPtr<Poco::XML::NamedNodeMap> attributes = node->attributes();
                const unsigned long count = attributes->length();
                for (unsigned long i = 0; i < count; ++i) {
                    Poco::XML::Node* attribute = attributes->item(i);
                    std::string value = attribute->nodeValue();
                    if (TextCleaner::CleanInPlace(&value)) attribute->setNodeValue(value);
                }
            }
        } else if (node->nodeType() != Poco::XML::Node::DOCUMENT_NODE) {
            std::string value = node->nodeValue();
            if (TextCleaner::CleanInPlace(&value)) node->setNodeValue(value);
        }
        if (node->firstChild() != nullptr) {
            node = node->firstChild();
            continue;
        }
        while (node != top && node->nextSibling() == nullptr) node = node->parentNode();
        if (node == top) return;
        node = node->nextSibling();
    }
}

bool XmlNode::IsValidName(const std::string& name) {
    if (name.empty() || !IsNameStartChar(name[0])) return false;
    return std::all_of(name.begin(), name.end(), IsNameChar);
}

bool XmlNode::IsValidLocalName(const std::string& name) {
    return IsValidName(name) && name.find(':') == std::string::npos;
}

}  // namespace orvf
