#include "foundation/XmlNode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include <Poco/DOM/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/DOMWriter.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/NamedNodeMap.h>
#include <Poco/DOM/Node.h>
#include <Poco/DOM/Text.h>
#include <Poco/Exception.h>
#include <Poco/RegularExpression.h>
#include <Poco/SAX/EntityResolver.h>
#include <Poco/SAX/InputSource.h>
#include <Poco/SAX/SAXException.h>
#include <Poco/SAX/XMLReader.h>
#include <Poco/StringTokenizer.h>
#include <Poco/XML/XMLWriter.h>

#include "foundation/SystemFaultReport.h"
#include "foundation/AtomicFile.h"
#include "foundation/LoggerLog.h"

namespace orvf {

namespace {

const std::string kTag = "XmlNode";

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

// Serialises the document; throws what the DOM writer throws.
std::string Serialize(Poco::XML::Node* node, int options) {
    Poco::XML::DOMWriter writer;
    writer.setNewLine("\n");
    writer.setOptions(options);
    std::ostringstream out;
    writer.writeNode(out, node);
    return out.str();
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

}  // namespace

XmlNode::XmlNode(XmlNode* parent, Poco::XML::Element* element)
    : attributes_(new AttributeMap), children_(new ChildList) {
    if (element == nullptr) return;
    name_ = element->nodeName();

    if (element->hasAttributes()) {
        Poco::AutoPtr<Poco::XML::NamedNodeMap> attributes = element->attributes();
        const unsigned long count = attributes->length();
        for (unsigned long i = 0; i < count; ++i) {
            Poco::XML::Node* attribute = attributes->item(i);
            (*attributes_)[attribute->nodeName()] = attribute->nodeValue();
        }
    }
    // With namespace prefixes not reported, the default namespace declaration
    // of the root is not an attribute; keep it so that writing restores it.
    if (parent == nullptr && !element->namespaceURI().empty()) {
        (*attributes_)["xmlns"] = element->namespaceURI();
    }

    for (Poco::XML::Node* child = element->firstChild(); child != nullptr; child = child->nextSibling()) {
        switch (child->nodeType()) {
            case Poco::XML::Node::TEXT_NODE:
                value_ = child->nodeValue();
                break;
            case Poco::XML::Node::ELEMENT_NODE:
                children_->emplace_back(new XmlNode(this, static_cast<Poco::XML::Element*>(child)));
                break;
            default:
                break;
        }
    }
}

XmlNode::XmlNode(const std::string& name) : name_(name), attributes_(new AttributeMap), children_(new ChildList) {}

XmlNode::~XmlNode() = default;

std::unique_ptr<XmlNode> XmlNode::ParseFile(const std::string& path) {
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        LoggerLog::Error(kTag, "Read xml fail (open error). path[" + path + "]");
        return nullptr;
    }
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) {
        LoggerLog::Error(kTag, "Read xml fail (read error). path[" + path + "]");
        return nullptr;
    }
    const std::string text = content.str();
    return ParseMemory(text.data(), text.size(), "path[" + path + "]");
}

std::unique_ptr<XmlNode> XmlNode::ParseString(const std::string& text) {
    return ParseMemory(text.data(), text.size(), "text");
}

Poco::AutoPtr<Poco::XML::Document> XmlNode::ParseDocument(const char* data, std::size_t size,
                                                         const std::string& encoding) {
    RefusingEntityResolver resolver;
    Poco::XML::DOMParser parser;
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
    return parser.parseMemory(data, size);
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
    Poco::AutoPtr<Poco::XML::Element> element = document->createElement(name_);
    for (const auto& attribute : *attributes_) {
        element->setAttribute(attribute.first, attribute.second);
    }
    if (!children_->empty()) {
        for (const auto& child : *children_) {
            if (child) element->appendChild(child->ToDomElement(document));
        }
    } else if (!value_.empty()) {
        Poco::AutoPtr<Poco::XML::Text> text = document->createTextNode(value_);
        element->appendChild(text);
    }
    return element;
}

bool XmlNode::Write(const std::string& path, int mode) const {
    try {
        Poco::AutoPtr<Poco::XML::Document> document = new Poco::XML::Document;
        document->appendChild(ToDomElement(document));
        // Empty elements keep their end tag ("<a></a>", not "<a/>"), so the
        // file is never shorter than ToText; callers check saved files by
        // that length. The tree has no namespaces, so canonical mode changes
        // nothing else.
        const std::string bytes = Serialize(document, Poco::XML::XMLWriter::CANONICAL_XML |
                                                          Poco::XML::XMLWriter::WRITE_XML_DECLARATION |
                                                          Poco::XML::XMLWriter::PRETTY_PRINT);
        return ReplaceFile(path, bytes, mode);
    } catch (const Poco::Exception& e) {
        ReportWriteError(path, e.displayText());
    } catch (const std::exception& e) {
        ReportWriteError(path, e.what());
    }
    return false;
}

bool XmlNode::WriteNode(const std::string& path, Poco::XML::Node* node, int mode) {
    try {
        if (node != nullptr && node->nodeType() == Poco::XML::Node::DOCUMENT_NODE) {
            node = static_cast<Poco::XML::Document*>(node)->documentElement();
        }
        if (node == nullptr) {
            ReportWriteError(path, "no node to write");
            return false;
        }
        Poco::AutoPtr<Poco::XML::Document> document = new Poco::XML::Document;
        Poco::AutoPtr<Poco::XML::Node> copy = document->importNode(node, true);
        document->appendChild(copy);
        const std::string bytes =
            Serialize(document, Poco::XML::XMLWriter::WRITE_XML_DECLARATION | Poco::XML::XMLWriter::PRETTY_PRINT);
        return ReplaceFile(path, bytes, mode);
    } catch (const Poco::Exception& e) {
        ReportWriteError(path, e.displayText());
    } catch (const std::exception& e) {
        ReportWriteError(path, e.what());
    }
    return false;
}

std::string XmlNode::ToText() const {
    std::string out;
    AppendText(out);
    return out;
}

void XmlNode::AppendText(std::string& out) const {
    out += '<';
    out += name_;
    for (const auto& attribute : *attributes_) {
        out += ' ';
        out += attribute.first;
        out += "=\"";
        out += attribute.second;
        out += '"';
    }
    if (!children_->empty()) {
        out += ">\n";
        for (const auto& child : *children_) {
            if (child) child->AppendText(out);
        }
    } else {
        out += '>';
        out += value_;
    }
    out += "</";
    out += name_;
    out += ">\n";
}

}  // namespace orvf
