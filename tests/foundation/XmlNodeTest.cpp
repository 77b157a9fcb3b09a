#include "foundation/XmlNode.h"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <Poco/DOM/AutoPtr.h>
#include <Poco/DOM/CDATASection.h>
#include <Poco/DOM/Comment.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/DOMWriter.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/NodeList.h>
#include <Poco/DOM/Text.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/SAX/XMLReader.h>
#include <Poco/XML/XMLException.h>
#include <Poco/XML/XMLWriter.h>
#include <gtest/gtest.h>

#include "foundation/TextCleaner.h"
#include "support/FaultRecorder.h"
#include "support/LogCapture.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteRaw(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::set<std::string> ListFolder(const std::string& folder) {
    std::set<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.insert(name);
    }
    ::closedir(dir);
    return names;
}

int FileMode(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 07777);
}

// Structural equality of two trees; a node with children is compared without
// its value, which is not written.
void ExpectSameTree(const XmlNode& expected, const XmlNode& actual) {
    SCOPED_TRACE("node " + expected.name_);
    EXPECT_EQ(expected.name_, actual.name_);
    EXPECT_EQ(*expected.attributes_, *actual.attributes_);
    ASSERT_EQ(expected.children_->size(), actual.children_->size());
    if (expected.children_->empty()) {
        EXPECT_EQ(expected.value_, actual.value_);
    }
    for (std::size_t i = 0; i < expected.children_->size(); ++i) {
        ExpectSameTree(*(*expected.children_)[i], *(*actual.children_)[i]);
    }
}

std::unique_ptr<XmlNode> Leaf(const std::string& name, const std::string& value) {
    std::unique_ptr<XmlNode> node(new XmlNode(name));
    node->SetValue(value);
    return node;
}

// A settings-like tree whose file size is well above a few kilobytes.
std::unique_ptr<XmlNode> LargeTree() {
    std::unique_ptr<XmlNode> root(new XmlNode("SystemSetting"));
    root->SetAttribute("xmlns", "urn:orvf:setting");
    XmlNode* list = new XmlNode("addressList");
    root->AddChild(list);
    for (int i = 0; i < 200; ++i) {
        XmlNode* address = new XmlNode("address");
        address->SetAttribute("no", std::to_string(i));
        address->SetAttribute("name", "device & <" + std::to_string(i) + ">");
        list->AddChild(address);
    }
    root->AddChild(Leaf("comment", "a \"quoted\" text"));
    return root;
}

class XmlNodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/orvf_xmlnode_XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        dir_ = pattern;
    }
    void TearDown() override {
        if (!dir_.empty()) Poco::File(dir_).remove(true);
    }
    std::string PathOf(const std::string& name) const { return dir_ + "/" + name; }

    std::string dir_;
};

TEST_F(XmlNodeTest, RootKeepsDefaultNamespaceAsAttributeAndWritesItBack) {
    const auto root = XmlNode::ParseString(
        "<SystemSetting xmlns=\"urn:orvf:setting\" version=\"3\">"
        "<child xmlns=\"urn:orvf:other\" a=\"1\">v</child></SystemSetting>");
    ASSERT_NE(nullptr, root);
    EXPECT_EQ("SystemSetting", root->name_);
    const XmlNode::AttributeMap expected{{"version", "3"}, {"xmlns", "urn:orvf:setting"}};
    EXPECT_EQ(expected, *root->attributes_);
    // A namespace declared below the root is not kept.
    ASSERT_EQ(1u, root->children_->size());
    const XmlNode::AttributeMap child_expected{{"a", "1"}};
    EXPECT_EQ(child_expected, *(*root->children_)[0]->attributes_);

    const std::string path = PathOf("ns.xml");
    ASSERT_TRUE(root->Write(path));
    const auto reread = XmlNode::ParseFile(path);
    ASSERT_NE(nullptr, reread);
    EXPECT_EQ(expected, *reread->attributes_);
    EXPECT_NE(std::string::npos, ReadFile(path).find("xmlns=\"urn:orvf:setting\""));
}

TEST_F(XmlNodeTest, PrefixedNamesAreKeptAndPrefixDeclarationsAreNoAttributes) {
    const auto root = XmlNode::ParseString(
        "<lggrdev:DeviceInfo xmlns:lggrdev=\"urn:orvf:dev\" model=\"X\">"
        "<lggrdev:VariableInfo id=\"7\"/></lggrdev:DeviceInfo>");
    ASSERT_NE(nullptr, root);
    EXPECT_EQ("lggrdev:DeviceInfo", root->name_);
    const XmlNode::AttributeMap expected{{"model", "X"}, {"xmlns", "urn:orvf:dev"}};
    EXPECT_EQ(expected, *root->attributes_);
    ASSERT_NE(nullptr, root->Find("lggrdev:VariableInfo"));
    EXPECT_EQ("7", root->Find("lggrdev:VariableInfo")->GetAttribute("id"));
}

TEST_F(XmlNodeTest, TextAndContentRules) {
    struct Case {
        std::string xml;
        std::string value;
        std::vector<std::string> children;
    };
    const std::vector<Case> cases = {
        // The last text child wins; text between children is lost.
        {"<a>textx<b/>texty</a>", "texty", {"b"}},
        {"<a><!-- note --><![CDATA[cdata]]><?pi data?></a>", "", {}},
        // Adjacent character data, entity references included, is one text.
        {"<a>1 &amp; 2 &lt; 3</a>", "1 & 2 < 3", {}},
        {"<a/>", "", {}},
        {"<a><b>1</b><c/><b>2</b></a>", "", {"b", "c", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        const auto node = XmlNode::ParseString(c.xml);
        ASSERT_NE(nullptr, node);
        EXPECT_EQ(c.value, node->value_);
        std::vector<std::string> names;
        for (const auto& child : *node->children_) names.push_back(child->name_);
        EXPECT_EQ(c.children, names);
    }
}

TEST_F(XmlNodeTest, ValueOfNodeWithChildrenIsNotWritten) {
    const auto node = XmlNode::ParseString("<a>textx<b/>texty</a>");
    ASSERT_NE(nullptr, node);
    const std::string path = PathOf("mixed.xml");
    ASSERT_TRUE(node->Write(path));
    const std::string content = ReadFile(path);
    EXPECT_EQ(std::string::npos, content.find("textx"));
    EXPECT_EQ(std::string::npos, content.find("texty"));
    const auto reread = XmlNode::ParseFile(path);
    ASSERT_NE(nullptr, reread);
    ASSERT_EQ(1u, reread->children_->size());
    EXPECT_EQ("b", (*reread->children_)[0]->name_);

    XmlNode built("parent");
    built.SetValue("hidden");
    built.AddChild(Leaf("child", "shown"));
    Poco::AutoPtr<Poco::XML::Document> document = new Poco::XML::Document;
    Poco::AutoPtr<Poco::XML::Element> element = built.ToDomElement(document);
    Poco::AutoPtr<Poco::XML::NodeList> nodes = element->childNodes();
    ASSERT_EQ(1ul, nodes->length());
    EXPECT_EQ("shown", element->innerText());
}

TEST_F(XmlNodeTest, FindFollowsPathsAndLastMatchWins) {
    const auto root = XmlNode::ParseString(
        "<SystemSetting>"
        "<general><pvStartupDate>20200101</pvStartupDate></general>"
        "<channelList>"
        "<channel no=\"4\"><addressList id=\"first\"/></channel>"
        "<channel no=\"4\"><other/></channel>"
        "<channel no=\"2\"><addressList id=\"two\"/></channel>"
        "</channelList>"
        "<general><pvStartupDate>20210101</pvStartupDate></general>"
        "<item no=\"a-b\"/>"
        "<_channelx _nox=\"_2x\" id=\"wrapped\"/>"
        "</SystemSetting>");
    ASSERT_NE(nullptr, root);
    struct Case {
        std::string path;
        std::string id;  // expected "id" attribute, or value when leaf; "" for null
        bool found;
    };
    const std::vector<Case> cases = {
        {"general/pvStartupDate", "20210101", true},
        {"channelList/channel[no:2]/addressList", "two", true},
        // Only the later channel no=4 is searched, and it has no addressList.
        {"channelList/channel[no:4]/addressList", "", false},
        {"channelList/channel[no:4]/other", "", true},
        {"channelList/channel[no:9]", "", false},
        {"", "", false},
        {"/general", "", false},
        {"general/", "", false},
        {"general//pvStartupDate", "", false},
        {"SystemSetting", "", false},
        {"missing", "", false},
        // A hyphen breaks the bracket pattern: the step is taken as a name.
        {"item[no:a-b]", "", false},
        // Text around the bracket expression stays with every part.
        {"_channel[no:2]x", "wrapped", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("path \"" + c.path + "\"");
        const XmlNode* found = root->Find(c.path);
        ASSERT_EQ(c.found, found != nullptr);
        if (found && !c.id.empty()) {
            EXPECT_EQ(c.id, found->children_->empty() && !found->value_.empty() ? found->value_
                                                                                 : found->GetAttribute("id"));
        }
    }
    // Last of several equal names; the node returned is the tree's own.
    XmlNode* general = root->Find("general");
    ASSERT_NE(nullptr, general);
    EXPECT_EQ(general, (*root->children_)[2].get());
}

TEST_F(XmlNodeTest, AttributeAndChildValueAccess) {
    XmlNode node("n");
    EXPECT_EQ("", node.GetAttribute("missing"));
    EXPECT_TRUE(node.attributes_->empty());
    node.SetAttribute("a", "1");
    node.SetAttribute("a", "2");
    EXPECT_EQ("2", node.GetAttribute("a"));
    EXPECT_EQ(1u, node.attributes_->size());

    node.AddChild(Leaf("dup", "first"));
    node.AddChild(Leaf("dup", "second"));
    node.AddChild(static_cast<XmlNode*>(nullptr));
    EXPECT_EQ(2u, node.children_->size());
    EXPECT_EQ("first", node.GetChildValue("dup"));
    ASSERT_NE(nullptr, node.Find("dup"));
    EXPECT_EQ("second", node.Find("dup")->value_);
    EXPECT_EQ("", node.GetChildValue("none"));
}

TEST_F(XmlNodeTest, ToTextForm) {
    XmlNode empty("abc");
    EXPECT_EQ("<abc></abc>\n", empty.ToText());
    EXPECT_EQ(2 * 3 + 6, static_cast<int>(empty.ToText().size()));

    XmlNode root("r");
    root.SetAttribute("k", "a<b");
    root.SetValue("ignored");
    root.AddChild(Leaf("v", "x&y"));
    root.AddChild(new XmlNode("e"));
    EXPECT_EQ("<r k=\"a<b\">\n<v>x&y</v>\n<e></e>\n</r>\n", root.ToText());
}

TEST_F(XmlNodeTest, WrittenFileIsNeverShorterThanText) {
    const auto tree = LargeTree();
    // Empty elements, escapes and a whitespace value at several depths.
    XmlNode* deep = new XmlNode("deep");
    deep->AddChild(new XmlNode("x"));
    deep->AddChild(Leaf("ws", " \n\t "));
    tree->AddChild(deep);
    const std::string path = PathOf("size.xml");
    ASSERT_TRUE(tree->Write(path));
    const std::string content = ReadFile(path);
    EXPECT_GE(content.size(), tree->ToText().size());
    EXPECT_EQ(0u, content.find("<?xml version=\"1.0\""));
    EXPECT_EQ(std::string::npos, content.find('\r'));
    const auto reread = XmlNode::ParseFile(path);
    ASSERT_NE(nullptr, reread);
    ExpectSameTree(*tree, *reread);
}

TEST_F(XmlNodeTest, ParseFailuresGiveNull) {
    EXPECT_EQ(nullptr, XmlNode::ParseFile(PathOf("missing.xml")));
    EXPECT_EQ(nullptr, XmlNode::ParseFile(dir_));
    const std::vector<std::string> broken = {"", "not xml", "<a>", "<a></b>", "<a/><b/>", "<a x=1/>", "<a>&undefined;</a>"};
    for (const auto& text : broken) {
        SCOPED_TRACE(text);
        EXPECT_EQ(nullptr, XmlNode::ParseString(text));
        const std::string path = PathOf("broken.xml");
        WriteRaw(path, text);
        EXPECT_EQ(nullptr, XmlNode::ParseFile(path));
    }
}

TEST_F(XmlNodeTest, DocumentTypeDeclarationsCanBeRefused) {
    const std::pair<std::string, bool> cases[] = {
        {"<r/>", false},
        {"<?xml version=\"1.0\"?>\n<!-- <!DOCTYPE r> -->\n<r><![CDATA[<!DOCTYPE r>]]></r>", false},
        {"<!DOCTYPE r><r/>", true},
        {"\xEF\xBB\xBF<?xml version=\"1.0\"?><?pi x?> <!-- c -->\r\n<!DOCTYPE r [<!ENTITY a \"b\">]><r>&a;</r>",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(c.second, XmlNode::HasDoctype(c.first.data(), c.first.size()));
        if (c.second) {
            EXPECT_THROW(XmlNode::ParseDocument(c.first.data(), c.first.size(), "", false), Poco::XML::XMLException);
        } else {
            EXPECT_NO_THROW(XmlNode::ParseDocument(c.first.data(), c.first.size(), "", false));
        }
    }
}

// What a request may hold is checked before it is parsed: a markup item
// longer than the limit or more nodes than the limit are refused, long text
// and character data are not (the parser reads them in blocks).
TEST_F(XmlNodeTest, LimitsAreCheckedBeforeParsing) {
    const XmlNode::Limits limits{64, 6};
    const std::string long_value(100, 'v');
    struct Case {
        const char* what;
        std::string text;
        bool within;
    };
    const Case cases[] = {
        {"short items", "<r a=\"1\"><b>x</b><!-- c --><?p i?></r>", true},
        {"long text", "<r>" + long_value + "</r>", true},
        {"long character data", "<r><![CDATA[" + long_value + "]]></r>", true},
        {"a '>' inside a quoted value", "<r a=\"1>2\"/>", true},
        {"at the node limit", "<r a=\"1\" b=\"2\"><c/><d/><e/></r>", true},
        {"long attribute", "<r a=\"" + long_value + "\"/>", false},
        {"long tag name", "<r" + long_value + "/>", false},
        {"long comment", "<r><!--" + long_value + "--></r>", false},
        {"long processing instruction", "<r><?p " + long_value + "?></r>", false},
        {"long end tag", "<r></r" + long_value + ">", false},
        {"long reference", "<r>&" + long_value + ";</r>", false},
        {"an attribute over the node limit", "<r a=\"1\" b=\"2\" c=\"3\"><c/><d/><e/></r>", false},
        {"an element over the node limit", "<r><a/><b/><c/><d/><e/><f/></r>", false},
        {"character data over the node limit", "<r><a/><b/><c/><d/><![CDATA[x]]><![CDATA[y]]></r>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string problem;
        EXPECT_EQ(c.within, XmlNode::WithinLimits(c.text.data(), c.text.size(), limits, &problem)) << problem;
        EXPECT_EQ(c.within, problem.empty()) << problem;
        if (c.within) {
            EXPECT_NO_THROW(XmlNode::ParseDocument(c.text.data(), c.text.size(), "UTF-8", false, limits));
        } else {
            EXPECT_THROW(XmlNode::ParseDocument(c.text.data(), c.text.size(), "UTF-8", false, limits),
                         Poco::XML::XMLException);
        }
    }
    // No limits: anything the parser reads.
    const std::string long_attribute = "<r a=\"" + long_value + "\"/>";
    std::string problem;
    EXPECT_TRUE(XmlNode::WithinLimits(long_attribute.data(), long_attribute.size(), XmlNode::Limits{}, &problem));
}

TEST_F(XmlNodeTest, ExternalEntitiesAreNeverLoaded) {
    const std::string secret = "SECRET_CONTENT_42";
    const std::string secret_path = PathOf("secret.txt");
    WriteRaw(secret_path, secret);
    const std::string dtd_path = PathOf("outside.dtd");
    WriteRaw(dtd_path, "<!ENTITY inner \"" + secret + "\">");
    const std::vector<std::string> documents = {
        "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + secret_path + "\">]><r><a>x&e;y</a></r>",
        "<!DOCTYPE r [<!ENTITY e SYSTEM \"file://" + secret_path + "\">]><r a=\"1\">&e;</r>",
        "<!DOCTYPE r [<!ENTITY e SYSTEM \"secret.txt\">]><r>&e;</r>",
        "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + dtd_path + "\"> %p;]><r>&inner;</r>",
        "<!DOCTYPE r SYSTEM \"" + dtd_path + "\"><r>&inner;</r>",
        "<!DOCTYPE r SYSTEM \"outside.dtd\"><r><b>&inner;</b></r>",
    };
    const std::string doc_path = PathOf("doc.xml");
    for (const auto& text : documents) {
        SCOPED_TRACE(text);
        WriteRaw(doc_path, text);
        for (const auto& tree : {XmlNode::ParseString(text), XmlNode::ParseFile(doc_path)}) {
            if (tree) {
                EXPECT_EQ(std::string::npos, tree->ToText().find(secret));
            }
        }
    }
}

TEST_F(XmlNodeTest, WriteRoundTripAndFileModes) {
    std::unique_ptr<XmlNode> tree(new XmlNode("LoggerSetting"));
    tree->SetAttribute("quote", "a\"b'c<d>&e");
    tree->SetAttribute("lines", "one\ntwo");
    XmlNode* section = new XmlNode("section");
    section->AddChild(Leaf("LogLevel", "1"));
    section->AddChild(Leaf("Text", "<&> \"x\""));
    section->AddChild(Leaf("Utf8", "\xE6\x97\xA5\xE6\x9C\xAC"));
    section->AddChild(new XmlNode("Empty"));
    tree->AddChild(section);

    struct Case {
        std::string label;
        int existing_mode;  // -1: no file before
        int mode_argument;
        int expected_mode;
    };
    const std::vector<Case> cases = {
        {"new file", -1, -1, 0644},
        {"existing mode kept", 0600, -1, 0600},
        {"explicit mode on new file", -1, 0600, 0600},
        {"explicit mode over existing", 0644, 0640, 0640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = PathOf("round.xml");
        ::unlink(path.c_str());
        if (c.existing_mode >= 0) {
            WriteRaw(path, "<old/>");
            ASSERT_EQ(0, ::chmod(path.c_str(), static_cast<mode_t>(c.existing_mode)));
        }
        ASSERT_TRUE(tree->Write(path, c.mode_argument));
        EXPECT_EQ(c.expected_mode, FileMode(path));
        const auto reread = XmlNode::ParseFile(path);
        ASSERT_NE(nullptr, reread);
        ExpectSameTree(*tree, *reread);
        EXPECT_EQ(std::set<std::string>{"round.xml"}, ListFolder(dir_));
    }
}

TEST_F(XmlNodeTest, WriteNodeWritesDomNodes) {
    const std::string source =
        "<lggrdev:DeviceInfo xmlns:lggrdev=\"urn:orvf:dev\" model=\"X\">"
        "<lggrdev:VariableInfo id=\"7\">text</lggrdev:VariableInfo></lggrdev:DeviceInfo>";
    Poco::XML::DOMParser parser;
    Poco::AutoPtr<Poco::XML::Document> document = parser.parseString(source);

    const std::string element_path = PathOf("element.xml");
    ASSERT_TRUE(XmlNode::WriteNode(element_path, document->documentElement()));
    const std::string document_path = PathOf("document.xml");
    ASSERT_TRUE(XmlNode::WriteNode(document_path, document));
    EXPECT_EQ(ReadFile(element_path), ReadFile(document_path));
    EXPECT_EQ(0u, ReadFile(element_path).find("<?xml version=\"1.0\""));

    const auto expected = XmlNode::ParseString(source);
    const auto reread = XmlNode::ParseFile(element_path);
    ASSERT_NE(nullptr, reread);
    ExpectSameTree(*expected, *reread);

    EXPECT_FALSE(XmlNode::WriteNode(PathOf("null.xml"), nullptr));
    EXPECT_FALSE(Poco::File(PathOf("null.xml")).exists());
}

// Both writers share one failure contract: false, the old file byte for byte,
// no temporary file left and a file-operation error reported.
class XmlNodeWriteFailureTest : public XmlNodeTest {
protected:
    struct Writer {
        std::string label;
        std::function<bool(const std::string&)> write;
    };

    std::vector<Writer> Writers(const XmlNode& tree) {
        dom_ = new Poco::XML::Document;
        dom_->appendChild(tree.ToDomElement(dom_));
        return {
            {"Write", [&tree](const std::string& path) { return tree.Write(path); }},
            {"WriteNode", [this](const std::string& path) { return XmlNode::WriteNode(path, dom_); }},
        };
    }

    Poco::AutoPtr<Poco::XML::Document> dom_;
    FaultRecorder faults_;
};

TEST_F(XmlNodeWriteFailureTest, MissingFolder) {
    const auto tree = LargeTree();
    for (const auto& writer : Writers(*tree)) {
        SCOPED_TRACE(writer.label);
        const std::string path = PathOf("absent/setting.xml");
        EXPECT_FALSE(writer.write(path));
        EXPECT_FALSE(Poco::File(PathOf("absent")).exists());
        EXPECT_GE(faults_.ReportedCount(), 1u);
    }
}

TEST_F(XmlNodeWriteFailureTest, TargetIsFolder) {
    const auto tree = LargeTree();
    const std::string path = PathOf("target");
    ASSERT_EQ(0, ::mkdir(path.c_str(), 0755));
    WriteRaw(path + "/inside", "keep");
    for (const auto& writer : Writers(*tree)) {
        SCOPED_TRACE(writer.label);
        EXPECT_FALSE(writer.write(path));
        EXPECT_EQ("keep", ReadFile(path + "/inside"));
        EXPECT_EQ(std::set<std::string>{"target"}, ListFolder(dir_));
        EXPECT_GE(faults_.ReportedCount(), 1u);
    }
}

TEST_F(XmlNodeWriteFailureTest, FullMediumKeepsOldFile) {
    const auto tree = LargeTree();
    const std::string path = PathOf("setting.xml");
    const std::string old_content = "<?xml version=\"1.0\"?>\n<SystemSetting old=\"yes\"/>\n";
    for (const auto& writer : Writers(*tree)) {
        SCOPED_TRACE(writer.label);
        WriteRaw(path, old_content);

        // A file size limit with SIGXFSZ ignored makes write() fail with EFBIG,
        // as a full medium would after the first blocks.
        struct rlimit saved_limit {};
        ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &saved_limit));
        struct sigaction ignore {};
        struct sigaction saved_action {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ASSERT_EQ(0, ::sigaction(SIGXFSZ, &ignore, &saved_action));
        struct rlimit small = saved_limit;
        small.rlim_cur = 1024;
        ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));

        const bool written = writer.write(path);

        ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &saved_limit));
        ASSERT_EQ(0, ::sigaction(SIGXFSZ, &saved_action, nullptr));

        EXPECT_FALSE(written);
        EXPECT_EQ(old_content, ReadFile(path));
        EXPECT_EQ(std::set<std::string>{"setting.xml"}, ListFolder(dir_));
        EXPECT_GE(faults_.ReportedCount(), 1u);

        // Without the limit the same write goes through.
        EXPECT_TRUE(writer.write(path));
        EXPECT_GT(ReadFile(path).size(), 1024u);
    }
}

// ---------------------------------------------------------------- limits

// `depth` elements "n" nested in one another around `inner`.
std::string Nested(int depth, const std::string& inner = "") {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<n>";
    text += inner;
    for (int i = 0; i < depth; ++i) text += "</n>";
    return text;
}

int DepthOf(const XmlNode& top) {
    int depth = 1;
    for (const XmlNode* node = &top; !node->children_->empty(); node = (*node->children_)[0].get()) ++depth;
    return depth;
}

// What Poco's DOM writer makes of a document, with the given options.
std::string DomWriterText(Poco::XML::Node* node, int options) {
    Poco::XML::DOMWriter writer;
    writer.setNewLine("\n");
    writer.setOptions(options);
    std::ostringstream out;
    writer.writeNode(out, node);
    return out.str();
}

TEST_F(XmlNodeTest, DocumentsNestedDeeperThanTheLimitAreParseErrors) {
    TestRoot root;
    LogCapture capture;
    // Nesting reached through internal entities, each adding a level, never
    // shows in the text itself.
    std::string by_entities = "<!DOCTYPE n [<!ENTITY e0 \"<n/>\">";
    for (int i = 1; i <= XmlNode::kMaxDepth + 10; ++i) {
        by_entities += "<!ENTITY e" + std::to_string(i) + " \"<n>&e" + std::to_string(i - 1) + ";</n>\">";
    }
    by_entities += "]><n>&e" + std::to_string(XmlNode::kMaxDepth + 10) + ";</n>";
    struct Case {
        std::string label;
        std::string text;
        bool parsed;
    };
    const std::vector<Case> cases = {
        {"at the limit", Nested(XmlNode::kMaxDepth, "v"), true},
        {"one level more", Nested(XmlNode::kMaxDepth + 1, "v"), false},
        {"20000 levels", Nested(20000), false},
        {"20000 levels, text cut short", Nested(20000).substr(0, 70000), false},
        {"through entities", by_entities, false},
    };
    const std::string path = PathOf("deep.xml");
    std::size_t refused = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WriteRaw(path, c.text);
        const auto from_text = XmlNode::ParseString(c.text);
        const auto from_file = XmlNode::ParseFile(path);
        EXPECT_EQ(c.parsed, from_text != nullptr);
        EXPECT_EQ(c.parsed, from_file != nullptr);
        if (c.parsed) {
            ASSERT_NE(nullptr, from_file);
            EXPECT_EQ(XmlNode::kMaxDepth, DepthOf(*from_file));
            // What is read at the limit is written at the limit too.
            ASSERT_TRUE(from_file->Write(PathOf("again.xml")));
            const auto again = XmlNode::ParseFile(PathOf("again.xml"));
            ASSERT_NE(nullptr, again);
            ExpectSameTree(*from_file, *again);
        } else {
            refused += 2;
            EXPECT_THROW(XmlNode::ParseDocument(c.text.data(), c.text.size()), Poco::XML::XMLException);
        }
    }
    const std::string log = capture.Finish();
    EXPECT_EQ(refused, LogCapture::Count(log, "message[XML Exception: Document nested deeper than 256 levels]")) << log;
    EXPECT_EQ(refused / 2, LogCapture::Count(log, "[E] XmlNode Parse xml fail. path[" + path + "] message[XML "));
}

TEST_F(XmlNodeTest, DeepTreeBuiltInCodeIsFreedButNotWritten) {
    TestRoot root;
    LogCapture capture;
    // Far deeper than a recursive destructor or writer could go on the stack,
    // under the address sanitizer least of all.
    constexpr int kDepth = 100000;
    std::unique_ptr<XmlNode> top(new XmlNode("n"));
    XmlNode* bottom = top.get();
    for (int i = 1; i < kDepth; ++i) {
        XmlNode* child = new XmlNode("n");
        bottom->AddChild(child);
        bottom = child;
    }
    bottom->SetValue("v");

    // "<n>\n" and "</n>\n" per level, "<n>v</n>\n" at the bottom.
    EXPECT_EQ(static_cast<std::size_t>(kDepth - 1) * 9 + 9, top->ToText().size());
    const std::string path = PathOf("deep.xml");
    EXPECT_FALSE(top->Write(path));
    EXPECT_FALSE(Poco::File(path).exists());
    Poco::AutoPtr<Poco::XML::Document> document = new Poco::XML::Document;
    EXPECT_THROW(top->ToDomElement(document), Poco::DataFormatException);

    // A deep branch dropped from its parent, then the rest.
    XmlNode* middle = top.get();
    for (int i = 0; i < kDepth / 2; ++i) middle = (*middle->children_)[0].get();
    middle->children_->clear();
    top.reset();

    const std::string log = capture.Finish();
    EXPECT_EQ(1u, LogCapture::Count(log, "[E] XmlNode Write xml fail (invalid tree). path[" + path +
                                              "] message[element [n] nested deeper than 256 levels]"))
        << log;
}

TEST_F(XmlNodeTest, WrittenFileIsWhatTheDomWriterMakesOfTheTree) {
    std::unique_ptr<XmlNode> tree = LargeTree();
    XmlNode* odd = new XmlNode("lggrdev:odd");
    for (const char* name : {"zeta", "Alpha", "a-b", "a.b", "a:b", "_u", "a", "B9"}) {
        odd->SetAttribute(name, std::string(name) + " \t\n\r&<>\"' \xE6\x97\xA5");
    }
    const std::vector<std::string> values = {"",    " \n\t ", "a\rb", "x&y<z>\"'", "\xE6\x97\xA5\xF0\x9F\x98\x80",
                                             "]]>", "\x7f"};
    for (std::size_t i = 0; i < values.size(); ++i) odd->AddChild(Leaf("v" + std::to_string(i), values[i]));
    XmlNode* parent = new XmlNode("parent");
    parent->SetValue("not written");
    parent->AddChild(new XmlNode("child"));
    odd->AddChild(parent);
    tree->AddChild(odd);

    const std::string path = PathOf("form.xml");
    ASSERT_TRUE(tree->Write(path));
    Poco::AutoPtr<Poco::XML::Document> document = new Poco::XML::Document;
    document->appendChild(tree->ToDomElement(document));
    const int options = Poco::XML::XMLWriter::CANONICAL_XML | Poco::XML::XMLWriter::WRITE_XML_DECLARATION |
                        Poco::XML::XMLWriter::PRETTY_PRINT;
    EXPECT_EQ(DomWriterText(document, options), ReadFile(path));
}

TEST_F(XmlNodeTest, WriteNodeWritesWhatTheDomWriterMakesOfTheNodeAlone) {
    Poco::XML::DOMParser parser;
    parser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACES, true);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACE_PREFIXES, true);
    Poco::AutoPtr<Poco::XML::Document> document = parser.parseString(
        "<lggrdev:DeviceList xmlns:lggrdev=\"urn:orvf:dev\" xmlns=\"urn:orvf:plain\">"
        "<lggrdev:DeviceInfo model=\"X\" b=\"2\"><!-- note --><?pi data?>"
        "<lggrdev:VariableInfo id=\"7\">a &amp; b</lggrdev:VariableInfo><empty/><plain>t</plain>"
        "<![CDATA[<raw>]]></lggrdev:DeviceInfo></lggrdev:DeviceList>");
    Poco::XML::Node* inner = document->documentElement()->firstChild();
    ASSERT_NE(nullptr, inner);
    const std::string path = PathOf("inner.xml");
    ASSERT_TRUE(XmlNode::WriteNode(path, inner));
    Poco::AutoPtr<Poco::XML::Document> alone = new Poco::XML::Document;
    Poco::AutoPtr<Poco::XML::Node> copy = alone->importNode(inner, true);
    alone->appendChild(copy);
    EXPECT_EQ(DomWriterText(alone, Poco::XML::XMLWriter::WRITE_XML_DECLARATION | Poco::XML::XMLWriter::PRETTY_PRINT),
              ReadFile(path));
    EXPECT_NE(nullptr, XmlNode::ParseFile(path));
}

TEST_F(XmlNodeTest, NameRules) {
    struct Case {
        std::string name;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"a", true},
        {"Z", true},
        {"_", true},
        {":", true},
        {"lggrdev:DeviceInfo", true},
        {"a-b.c_d:e9", true},
        {"xmlns", true},
        {"", false},
        {"1a", false},
        {"-a", false},
        {".a", false},
        {"a b", false},
        {"a<b", false},
        {"bad name><x", false},
        {"a>", false},
        {"a\"", false},
        {"a'", false},
        {"a=b", false},
        {"a/b", false},
        {"a&b", false},
        {"a;", false},
        {"a\tb", false},
        {"a\nb", false},
        {std::string("a\0b", 3), false},
        // Letters beyond ASCII are refused although newer editions of XML
        // take them as names.
        {"\xC3\xA9t\xC3\xA9", false},
        {"a\xE6\x97\xA5", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.valid, XmlNode::IsValidName(c.name)) << "\"" << c.name << "\"";
        // A name from outside must not carry a prefix no declaration binds.
        const bool local = c.valid && c.name.find(':') == std::string::npos;
        EXPECT_EQ(local, XmlNode::IsValidLocalName(c.name)) << "\"" << c.name << "\"";
    }
}

TEST_F(XmlNodeTest, TreesWithInvalidNamesAreNotWritten) {
    TestRoot root;
    LogCapture capture;
    const std::string path = PathOf("setting.xml");
    const std::string old_content = "<?xml version=\"1.0\"?>\n<SystemSetting old=\"yes\"/>\n";
    struct Case {
        std::string label;
        std::function<void(XmlNode&)> spoil;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {"root name", [](XmlNode& tree) { tree.name_ = "bad name><x"; }, "invalid name of element [bad name><x]"},
        {"child name", [](XmlNode& tree) { tree.AddChild(new XmlNode("")); }, "invalid name of element []"},
        {"deep attribute name",
         [](XmlNode& tree) { (*tree.Find("addressList")->children_)[7]->SetAttribute("a b", "1"); },
         "invalid attribute name [a b] in element [address]"},
        {"control byte shown as ?", [](XmlNode& tree) { tree.AddChild(new XmlNode("a\nb")); },
         "invalid name of element [a?b]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::unique_ptr<XmlNode> tree = LargeTree();
        c.spoil(*tree);
        WriteRaw(path, old_content);
        EXPECT_FALSE(tree->Write(path));
        EXPECT_EQ(old_content, ReadFile(path));
        EXPECT_EQ(std::set<std::string>{"setting.xml"}, ListFolder(dir_));
        EXPECT_EQ("", tree->ToText());
        Poco::AutoPtr<Poco::XML::Document> document = new Poco::XML::Document;
        EXPECT_THROW(tree->ToDomElement(document), Poco::DataFormatException);
    }
    // The DOM takes any name; WriteNode refuses it as Write does.
    Poco::AutoPtr<Poco::XML::Document> document = new Poco::XML::Document;
    Poco::AutoPtr<Poco::XML::Element> top = document->createElement("ok");
    Poco::AutoPtr<Poco::XML::Element> bad = document->createElement("a<b");
    top->appendChild(bad);
    document->appendChild(top);
    EXPECT_FALSE(XmlNode::WriteNode(path, document));
    EXPECT_EQ(old_content, ReadFile(path));

    const std::string log = capture.Finish();
    for (const auto& c : cases) {
        EXPECT_EQ(1u, LogCapture::Count(log, "[E] XmlNode Write xml fail (invalid tree). path[" + path + "] message[" +
                                                  c.problem + "]"))
            << c.problem << "\n" << log;
        EXPECT_EQ(1u, LogCapture::Count(log, "[E] XmlNode Xml text fail (invalid tree). message[" + c.problem + "]"))
            << c.problem;
    }
    EXPECT_EQ(1u, LogCapture::Count(log, "[E] XmlNode Write xml fail (invalid tree). path[" + path +
                                              "] message[invalid name of element [a<b]]"));
}

TEST_F(XmlNodeTest, TextThatIsNoXmlIsWrittenCleaned) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string label;
        std::string text;
        std::string written;
    };
    const std::vector<Case> cases = {
        {"ascii with tab and line feed", "a\tb\nc", "a\tb\nc"},
        {"delete", "\x7f", "\x7f"},
        {"three-byte character", "\xE6\x97\xA5", "\xE6\x97\xA5"},
        {"four-byte character", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"replacement character", r, r},
        {"control byte", "a\x01", "a" + r},
        {"vertical tab", "\x0B", r},
        {"nul byte", std::string("a\0b", 3), "a" + r + "b"},
        {"stray continuation byte", "\x80", r},
        {"latin-1 byte", "caf\xE9", "caf" + r},
        {"character cut short", "\xE6\x97", r + r},
        {"overlong slash", "\xC0\xAF", r + r},
        {"surrogate", "\xED\xA0\x80", r},
        {"U+FFFE", "\xEF\xBF\xBE", r},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
    };
    const std::string path = PathOf("text.xml");
    for (const auto& c : cases) {
        for (const bool as_attribute : {false, true}) {
            SCOPED_TRACE(c.label + (as_attribute ? " in an attribute" : " as text"));
            WriteRaw(path, "<old/>");
            XmlNode tree("r");
            if (as_attribute) {
                tree.SetAttribute("k", c.text);
            } else {
                tree.SetValue(c.text);
            }
            ASSERT_TRUE(tree.Write(path));
            // The tree keeps what it was given; only the file is cleaned.
            EXPECT_EQ(c.text, as_attribute ? tree.GetAttribute("k") : tree.value_);
            const auto reread = XmlNode::ParseFile(path);
            ASSERT_NE(nullptr, reread);
            EXPECT_EQ(c.written, as_attribute ? reread->GetAttribute("k") : reread->value_);

            // The compact text (nothing escaped) and the DOM form carry the
            // same cleaned text.
            const std::string compact = tree.ToText();
            EXPECT_NE(std::string::npos, compact.find(c.written)) << compact;
            EXPECT_TRUE(TextCleaner::IsClean(compact)) << compact;
            Poco::AutoPtr<Poco::XML::Document> document = new Poco::XML::Document;
            document->appendChild(tree.ToDomElement(document));
            ASSERT_TRUE(XmlNode::WriteNode(path, document));
            const auto from_dom = XmlNode::ParseFile(path);
            ASSERT_NE(nullptr, from_dom);
            EXPECT_EQ(c.written, as_attribute ? from_dom->GetAttribute("k") : from_dom->value_);
        }
    }
}

TEST_F(XmlNodeTest, DomTextsAreCleanedInPlaceWhenWritten) {
    Poco::AutoPtr<Poco::XML::Document> document = new Poco::XML::Document;
    Poco::AutoPtr<Poco::XML::Element> top = document->createElement("r");
    top->setAttribute("k", std::string("a\0b", 3));
    Poco::AutoPtr<Poco::XML::Element> child = document->createElement("c");
    Poco::AutoPtr<Poco::XML::Text> text = document->createTextNode("x\x02y");
    child->appendChild(text);
    top->appendChild(child);
    document->appendChild(top);
    const std::string path = PathOf("dom.xml");
    ASSERT_TRUE(XmlNode::WriteNode(path, document));
    EXPECT_EQ("a\xEF\xBF\xBD" "b", top->getAttribute("k"));
    EXPECT_EQ("x\xEF\xBF\xBDy", text->data());
    const auto reread = XmlNode::ParseFile(path);
    ASSERT_NE(nullptr, reread);
    EXPECT_EQ("x\xEF\xBF\xBDy", reread->GetChildValue("c"));

    // Called on a document, the cleaning reaches down into its elements.
    Poco::AutoPtr<Poco::XML::Document> other = new Poco::XML::Document;
    Poco::AutoPtr<Poco::XML::Element> element = other->createElement("r");
    element->setAttribute("k", "\x01");
    Poco::AutoPtr<Poco::XML::Text> value = other->createTextNode(std::string("\0", 1));
    element->appendChild(value);
    other->appendChild(element);
    XmlNode::CleanDom(other);
    EXPECT_EQ("\xEF\xBF\xBD", element->getAttribute("k"));
    EXPECT_EQ("\xEF\xBF\xBD", value->data());
    XmlNode::CleanDom(nullptr);
}

TEST_F(XmlNodeTest, FilesOverTheSizeLimitAreRefusedBeforeParsing) {
    TestRoot root;
    LogCapture capture;
    const std::size_t limit = XmlNode::kMaxFileSize;
    ASSERT_EQ(4u * 1024 * 1024, limit);
    // Zero bytes that no parser takes: had it been parsed, the log would say so.
    const std::string zeros = PathOf("zeros.xml");
    WriteRaw(zeros, "");
    ASSERT_EQ(0, ::truncate(zeros.c_str(), static_cast<off_t>(limit + 1)));
    const std::string at_limit = PathOf("at_limit.xml");
    WriteRaw(at_limit, "<a>" + std::string(limit - 7, ' ') + "</a>");
    const std::string over = PathOf("over.xml");
    WriteRaw(over, "<a>" + std::string(limit - 6, ' ') + "</a>");

    EXPECT_EQ(nullptr, XmlNode::ParseFile(zeros));
    EXPECT_NE(nullptr, XmlNode::ParseFile(at_limit));
    EXPECT_EQ(nullptr, XmlNode::ParseFile(over));
    EXPECT_NE(nullptr, XmlNode::ParseFile(over, 2 * limit));
    // A file that never ends is cut off past the limit.
    EXPECT_EQ(nullptr, XmlNode::ParseFile("/dev/zero", 1000));

    const std::string log = capture.Finish();
    EXPECT_EQ(1u, LogCapture::Count(log, "[E] XmlNode Read xml fail (too large). path[" + zeros +
                                              "] size[4194305] limit[4194304]"))
        << log;
    EXPECT_EQ(1u, LogCapture::Count(log, "[E] XmlNode Read xml fail (too large). path[" + over +
                                              "] size[4194305] limit[4194304]"));
    EXPECT_EQ(1u, LogCapture::Count(log, "[E] XmlNode Read xml fail (too large). path[/dev/zero] size["));
    EXPECT_EQ(0u, LogCapture::Count(log, "Parse xml fail"));
}

}  // namespace
}  // namespace orvf
