/*
 * Tests how the device definition factory lists, searches, loads, writes and deletes XML files in
 * its one folder. Each test puts small generated definitions under a TestRoot, calls the factory,
 * and then checks the returned objects, the captured log and the files left behind. Names that
 * leave the folder must be refused for reading, deleting and writing alike. A definition that is
 * written must read back as the same tree.
 */
#include "devicedef/DeviceOperationFactory.h"

#include <memory>
#include <string>
#include <vector>

#include <Poco/DOM/AutoPtr.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>

#include <gtest/gtest.h>

#include "devicedef/DeviceInfo.h"
#include "devicedef/DeviceModel.h"
#include "devicedef/DeviceOperation.h"
#include "foundation/FileUtil.h"
#include "foundation/XmlNode.h"
#include "support/LogCapture.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

// The folder as the factory names it; root_ maps it to the real place on disk. It ends in a slash
// because file names are appended directly.
const std::string kFolder = "/usr/local/etc/marulahome/DeviceXML/";

std::string Definition(const std::string& maker, const std::string& models, const std::string& extra = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<lggrdev:Devices xmlns:lggrdev=\"urn:orvf:device-definition:1\" "
           "FileName=\"x.xml\" Version=\"3\"" + extra + "><lggrdev:Device><lggrdev:DeviceInfo><lggrdev:Manufacturer>" +
           maker + "</lggrdev:Manufacturer>" + models +
           "<lggrdev:RS485Mode>ModbusRTU</lggrdev:RS485Mode></lggrdev:DeviceInfo></lggrdev:Device></lggrdev:Devices>";
}

// An empty version leaves the Version attribute out altogether instead of writing an empty one.
std::string Model(const std::string& name, const std::string& version = "") {
    return "<lggrdev:Model" + (version.empty() ? std::string() : " Version=\"" + version + "\"") + ">" + name +
           "</lggrdev:Model>";
}

class DeviceOperationFactoryTest : public ::testing::Test {
protected:
    void Write(const std::string& name, const std::string& content) { root_.WriteFile(kFolder + name, content); }
    DeviceOperationFactory* Factory() { return DeviceOperationFactory::GetInstance(); }

    TestRoot root_;
};

TEST_F(DeviceOperationFactoryTest, ListsOnlyXmlFiles) {
    Write("a.xml", Definition("M", Model("X")));
    // The upper-case extension keeps this file out of the list: the suffix is compared with case.
    Write("b.XML", Definition("M", Model("X")));
    Write("c.txt", "text");
    EXPECT_EQ((std::vector<std::string>{"a.xml"}), Factory()->GetDevXmlList());
}

TEST_F(DeviceOperationFactoryTest, FindsDefinitionsByMakerModelAndVersion) {
    Write("PCS_A.xml", Definition("M", Model("X0") + Model("X1", "1")));
    Write("PCS_B.xml", Definition("M", Model("X1", "2")));
    // Which file comes first is the folder's listing order.
    const std::vector<std::string> order = FileUtil::ListFiles(root_.PathOf(kFolder));
    ASSERT_EQ(2u, order.size());
    // An empty version accepts any version, so both files qualify and the first one listed wins.
    const auto first = Factory()->GetDevOpe("M", "X1", "");
    ASSERT_TRUE(first);
    // X1 is the second model of PCS_A.xml with version 1, but the only model of PCS_B.xml with
    // version 2, so both the index and the expected version depend on the order.
    EXPECT_EQ(order[0] == "PCS_A.xml" ? "1" : "2",
              first->GetDeviceInfo()->GetModels()[order[0] == "PCS_A.xml" ? 1 : 0]->GetVersion());
    const auto second = Factory()->GetDevOpe("M", "X1", "2");
    ASSERT_TRUE(second);
    EXPECT_EQ("2", second->GetDeviceInfo()->GetModels()[0]->GetVersion());
    EXPECT_FALSE(Factory()->GetDevOpe("N", "X1", ""));

    // The tag is not closed, so parsing fails. The search must log that, skip the file and still
    // return the two good definitions.
    Write("bad.xml", "<lggrdev:Devices");
    std::vector<std::shared_ptr<DeviceOperation>> list;
    LogCapture capture;
    Factory()->GetDevOpeList(list, "M", "", "");
    const std::string log = capture.Finish();
    EXPECT_EQ(2u, list.size());
    EXPECT_NE(std::string::npos, log.find("[W] DevOpeF GetDevOpe DevXML Load err. file name:[")) << log;

    // With true the name comes without its extension, and ".xml" is added. LoadDeviceXmlFile adds
    // nothing, so there the bare name finds no file.
    const auto keyed = Factory()->CreateDevOpeFromFile("0103", "PCS_A", true);
    ASSERT_TRUE(keyed);
    EXPECT_EQ("0103", keyed->GetDeviceKey());
    EXPECT_TRUE(Factory()->LoadDeviceXmlFile("PCS_A.xml"));
    EXPECT_FALSE(Factory()->LoadDeviceXmlFile("PCS_A"));
}

TEST_F(DeviceOperationFactoryTest, TakesOnlyPlainNamesInsideItsFolder) {
    // A real file one level up, so that "../x.xml" is refused for its form and not because nothing
    // is there.
    root_.WriteFile("/usr/local/etc/marulahome/x.xml", Definition("M", Model("X")));
    // The explicit length 7 keeps the zero byte inside the last name; without it the string would
    // end after "a".
    const std::vector<std::string> names = {"../x.xml", "", ".", "..", "sub/x.xml", std::string("a\0b.xml", 7)};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        LogCapture capture;
        EXPECT_FALSE(Factory()->LoadDeviceXmlFile(name));
        EXPECT_FALSE(Factory()->CreateDevOpeFromFile("0101", name, false));
        EXPECT_FALSE(Factory()->DeleteDevXml(name));
        const std::string log = capture.Finish();
        EXPECT_NE(std::string::npos, log.find("not a plain file name")) << log;
    }
    // The delete call with "../x.xml" must have left this file alone.
    EXPECT_TRUE(root_.Exists("/usr/local/etc/marulahome/x.xml"));

    // A write under a FileName that leaves the folder writes nothing.
    const std::string text = Definition("M", Model("X"));
    Poco::AutoPtr<Poco::XML::Document> document = XmlNode::ParseDocument(text.data(), text.size(), "UTF-8");
    auto escaping = std::make_unique<XmlNode>(nullptr, document->documentElement());
    // The target name is taken from the node's attribute; the element still says x.xml.
    escaping->SetAttribute("FileName", "../escaped.xml");
    EXPECT_FALSE(Factory()->WriteDevXml(*escaping, document->documentElement()));
    EXPECT_FALSE(root_.Exists("/usr/local/etc/marulahome/escaped.xml"));
    // An empty FileName counts as a missing one and is logged as such.
    escaping->SetAttribute("FileName", "");
    LogCapture capture;
    EXPECT_FALSE(Factory()->WriteDevXml(*escaping, document->documentElement()));
    EXPECT_NE(std::string::npos, capture.Finish().find("[W] DevOpeF WriteDevXml FileName tag not found."));
}

TEST_F(DeviceOperationFactoryTest, AWrittenDefinitionParsesBackWithItsPrefix) {
    const std::string text = Definition("M", Model("X", "3"));
    Poco::AutoPtr<Poco::XML::Document> document = XmlNode::ParseDocument(text.data(), text.size(), "UTF-8");
    XmlNode node(nullptr, document->documentElement());
    node.SetAttribute("FileName", "PCS_A.xml");
    // Both the node and the element get the new name, since both go into the write and the tree
    // read back is expected to carry it.
    document->documentElement()->setAttribute("FileName", "PCS_A.xml");
    LogCapture capture;
    ASSERT_TRUE(Factory()->WriteDevXml(node, document->documentElement()));
    EXPECT_NE(std::string::npos, capture.Finish().find("[D] DevOpeF Write DevXml Version[3] Name[PCS_A.xml]"));
    const auto loaded = Factory()->LoadDeviceXmlFile("PCS_A.xml");
    ASSERT_TRUE(loaded);
    EXPECT_EQ("lggrdev:Devices", loaded->name_);
    EXPECT_EQ("3", loaded->GetAttribute("Version"));
    // Parsing the source text again gives an independent tree to compare with; only FileName has
    // to be changed to match.
    const std::unique_ptr<XmlNode> original = XmlNode::ParseString(text);
    original->SetAttribute("FileName", "PCS_A.xml");
    EXPECT_EQ(original->ToText(), loaded->ToText());
    const auto definition = Factory()->CreateDevOpeFromFile("0101", "PCS_A.xml", false);
    ASSERT_TRUE(definition) << root_.ReadFile(kFolder + "PCS_A.xml");
    EXPECT_EQ("ModbusRTU", definition->GetRS485Mode());
    EXPECT_TRUE(Factory()->DeleteDevXml("PCS_A.xml"));
    EXPECT_FALSE(root_.Exists(kFolder + "PCS_A.xml"));
}

TEST_F(DeviceOperationFactoryTest, ExternalEntitiesAreNeverLoaded) {
    root_.WriteFile("/tmp-secret.txt", "secret");
    // The entity points to an existing file by its real path, so a parser that resolved it would
    // succeed and the secret would show up in the tree.
    Write("e.xml", "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY x SYSTEM \"file://" + root_.PathOf("/tmp-secret.txt") +
                       "\">]><lggrdev:Devices xmlns:lggrdev=\"urn:orvf:device-definition:1\">&x;</lggrdev:Devices>");
    LogCapture capture;
    const auto tree = Factory()->LoadDeviceXmlFile("e.xml");
    capture.Finish();
    // Refusing the document and returning a tree without the entity's content are both accepted.
    if (tree) {
        EXPECT_EQ(std::string::npos, tree->ToText().find("secret"));
    }
}

}  // namespace
}  // namespace orvf
