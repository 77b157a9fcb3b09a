#include "foundation/XmlNode.h"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <Poco/DOM/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/NodeList.h>
#include <Poco/DOM/Text.h>
#include <Poco/File.h>
#include <Poco/SAX/XMLReader.h>
#include <gtest/gtest.h>

#include "support/FaultRecorder.h"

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

}  // namespace
}  // namespace orvf
