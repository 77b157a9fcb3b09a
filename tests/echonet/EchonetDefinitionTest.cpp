// ECHONET Lite device definition files: loading (plain names, other roots,
// broken files, external entities), the definition built from a tree, the
// scale tables read from a scripted device, the writing of a received file,
// the value conversions, and the sample definitions against the devices of
// the simulated node.

#include <gtest/gtest.h>

#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>

#include <algorithm>
#include <map>
#include <set>

#include "EchonetSimulator.h"
#include "EchonetStackTestSupport.h"
#include "ScriptedEchonetTransport.h"
#include "echonet/EchonetDeviceOperationFactory.h"
#include "echonet/EchonetLite.h"
#include "echonet/EchonetVariableUtility.h"
#include "echonet/stack/MidLocalObjects.h"
#include "foundation/ByteDataHolder.h"
#include "foundation/FileUtil.h"
#include "foundation/StringUtil.h"
#include "foundation/XmlNode.h"
#include "support/LogCapture.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

using Factory = EchonetDeviceOperationFactory;
using Property = Factory::EchonetDevice::EchonetProperty;

// Lines that use this text put a space before it and none after, so whatever follows it in a start
// tag has to bring its own space. The lggrdev prefix used by the element names below is bound by
// this declaration.
const std::string kNs = "xmlns:lggrdev=\"urn:orvf:device-definition:1\"";

// A definition file around the given content of lggrdev:Device.
std::string Definition(const std::string& device, const std::string& root_attributes = "") {
    // root_attributes is pasted straight behind the closing quote of the namespace, so a non-empty
    // one must begin with a space, as " FileName=..." does in the writing test.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<lggrdev:EchonetLiteDevices " + kNs + root_attributes +
           ">\n<lggrdev:Device>\n" + device + "\n</lggrdev:Device>\n</lggrdev:EchonetLiteDevices>\n";
}

// Both codes go in as raw text, without a check or escaping, so that a test can pass decimal,
// hexadecimal, malformed or empty ones. Type, model and version are fixed, and DeviceInfoCodes
// compares against them.
std::string Info(const std::string& group, const std::string& cls) {
    return "<lggrdev:DeviceInfo><lggrdev:Type>StorageBattery</lggrdev:Type>"
           "<lggrdev:Model Version=\"J\">SB-1</lggrdev:Model><lggrdev:ClassGroup>" +
           group + "</lggrdev:ClassGroup><lggrdev:Class>" + cls + "</lggrdev:Class></lggrdev:DeviceInfo>";
}

// The elements are put in one List as they are; their tag name is free, since P and R elements are
// both read back as properties further down.
std::string Properties(const std::string& elements) {
    return "<lggrdev:Properties><lggrdev:Group><lggrdev:List>" + elements +
           "</lggrdev:List></lggrdev:Group></lggrdev:Properties>";
}

// An empty vector gives a holder of length 0, which is not the same input as a null pointer: the
// conversions are tested with both.
std::shared_ptr<ByteDataHolder> Data(const std::vector<std::uint8_t>& bytes) {
    auto holder = std::make_shared<ByteDataHolder>(static_cast<std::int32_t>(bytes.size()));
    for (std::size_t i = 0; i < bytes.size(); ++i) holder->data[i] = bytes[i];
    return holder;
}

// The tests share one pattern: write a file below the test root, load it to a tree, build the
// definition from the tree, then compare the fields. The log is looked at last, through Finish,
// once the calls that write to it are done.
class EchonetDefinitionTest : public ::testing::Test {
protected:
    void SetUp() override { MidResetLocalObjects(); }

    // Writes the file into the definition folder and answers its path.
    std::string Put(const std::string& name, const std::string& content) {
        // The same path string goes to root_.WriteFile and, through the callers, to the loader, so
        // a test never has to know where the root lies on the disk.
        const std::string path = FileUtil::GetDeviceXmlDirPath() + "/" + name;
        root_.WriteFile(path, content);
        return path;
    }

    // Writes to one fixed name, def.xml, so a second call in a test replaces the file of the
    // first. A file that fails to load marks the test as failed but does not stop it, as
    // CreateENDev answers null for a null tree. With no device given, nothing can be read from the
    // network while the definition is built.
    std::shared_ptr<Factory::EchonetDevice> Create(const std::string& content,
                                                   const std::shared_ptr<EchonetLite::EchonetDeviceInfo>& device =
                                                       nullptr) {
        auto tree = Factory::LoadDeviceXml(Put("def.xml", content));
        EXPECT_NE(tree, nullptr);
        return Factory::CreateENDev(tree, device);
    }

    TestRoot root_;
    LogCapture log_;
    test::StackPrintCapture printed_;
};

TEST_F(EchonetDefinitionTest, LoadsOnlyDefinitionsByPlainNames) {
    Put("SB01.xml", Definition(Info("0x02", "0x7D")));
    // Well formed, but with another root element: the loader answers null for it without a word in
    // the log.
    Put("Rs485.xml", "<lggrdev:Devices " + kNs + "><lggrdev:Device/></lggrdev:Devices>");
    // The DeviceInfo start tag is never closed, which makes the whole file malformed XML.
    Put("Broken.xml", Definition("<lggrdev:DeviceInfo>"));
    // This file really exists one level above the definition folder, so a null answer for
    // "../Outside.xml" is due to the name and not to an absent file.
    root_.WriteFile(FileUtil::GetDeviceXmlDirPath() + "/../Outside.xml", Definition(Info("2", "125")));
    struct Case {
        std::string name;
        bool loads;
    };
    const std::vector<Case> cases = {
        {"SB01.xml", true},    {"Rs485.xml", false}, {"Broken.xml", false}, {"Missing.xml", false},
        {"../Outside.xml", false}, {"sub/SB01.xml", false}, {"", false},      {"..", false}, {".", false},
    };
    for (const Case& c : cases) {
        auto tree = Factory::LoadDeviceXmlFile(c.name);
        EXPECT_EQ(tree != nullptr, c.loads) << c.name;
        if (tree) {
            // The name in the tree keeps its prefix, so paths into a tree have to be written with
            // lggrdev: too.
            EXPECT_EQ(tree->name_, "lggrdev:EchonetLiteDevices");
        }
    }
    const std::string log = log_.Finish();
    const std::string folder = FileUtil::GetDeviceXmlDirPath();
    // A malformed file and a missing one are logged in the same form, with the full path; what
    // differs is the text after msg, which is left open here.
    EXPECT_NE(log.find("ENDevOpeF ENDXML Load err. file name:[" + folder + "/Broken.xml] msg:["), std::string::npos)
        << log;
    EXPECT_NE(log.find("ENDXML Load err. file name:[" + folder + "/Missing.xml] msg:["), std::string::npos);
    // Another root is no error; refused names never reach the folder.
    EXPECT_EQ(log.find("Rs485.xml"), std::string::npos);
    EXPECT_EQ(log.find("Outside.xml"), std::string::npos);
}

TEST_F(EchonetDefinitionTest, ExternalEntitiesAreNotRead) {
    root_.WriteFile("/secret.txt", "TOPSECRET");
    // The entity x points to a real file, and PathOf supplies the path on the disk that a file URL
    // needs. A parser that followed the entity would put the marker text into the Type element.
    const std::string file = "<?xml version=\"1.0\"?>\n<!DOCTYPE lggrdev:EchonetLiteDevices [<!ENTITY x SYSTEM "
                             "\"file://" + root_.PathOf("/secret.txt") + "\">]>\n<lggrdev:EchonetLiteDevices " + kNs +
                             "><lggrdev:Device><lggrdev:DeviceInfo><lggrdev:Type>&x;</lggrdev:Type>"
                             "</lggrdev:DeviceInfo></lggrdev:Device></lggrdev:EchonetLiteDevices>";
    auto tree = Factory::LoadDeviceXml(Put("Entity.xml", file));
    auto device = Factory::CreateENDev(tree, nullptr);
    // Both outcomes are accepted: the document may be refused, which gives a null device, or
    // loaded without the entity's text. What counts is that the marker shows up neither in the
    // type nor, below, in a log message.
    if (device) {
        EXPECT_EQ(device->type_.find("TOPSECRET"), std::string::npos);
    }
    EXPECT_EQ(log_.Finish().find("TOPSECRET"), std::string::npos);
}

TEST_F(EchonetDefinitionTest, DeviceElementMustComeFirst) {
    struct Case {
        std::string file;
        bool built;
    };
    // A comment ahead of Device does not count as an element, so the second file builds. In the
    // third a Device is present but comes after another element, and that is enough to get null.
    const std::vector<Case> cases = {
        {Definition(Info("2", "125")), true},
        {"<lggrdev:EchonetLiteDevices " + kNs + "><!-- made by hand --><lggrdev:Device>" + Info("2", "125") +
             "</lggrdev:Device></lggrdev:EchonetLiteDevices>",
         true},
        {"<lggrdev:EchonetLiteDevices " + kNs + "><lggrdev:Other/><lggrdev:Device/></lggrdev:EchonetLiteDevices>",
         false},
        {"<lggrdev:EchonetLiteDevices " + kNs + "/>", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Create(c.file) != nullptr, c.built) << c.file;
    EXPECT_EQ(Factory::CreateENDev(nullptr, nullptr), nullptr);
    const std::string log = log_.Finish();
    // Two files of the table build nothing, yet this message is expected once, so one of the two
    // ends without it.
    EXPECT_EQ(LogCapture::Count(log, "ENDevOpeF CreateENDev : dev tag is not found."), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "CreateENDev : There is no argument content"), 1u);
}

TEST_F(EchonetDefinitionTest, DeviceInfoCodes) {
    struct Case {
        std::string group, cls;
        std::uint8_t expected_group, expected_class;
    };
    // The codes are read as C integer literals and cut to their low byte: "0x27D" is 637 and
    // leaves 0x7D, "010" is octal and gives 8. Reading stops at the first character that does not
    // fit, so "2abc" gives 2, and "abc" and the empty text give 0.
    const std::vector<Case> cases = {
        {"0x02", "125", 0x02, 0x7D}, {"0x02", "0x27D", 0x02, 0x7D}, {"2", "0x88", 0x02, 0x88},
        {"2abc", "abc", 0x02, 0x00}, {"", "010", 0x00, 0x08},
    };
    for (const Case& c : cases) {
        auto device = Create(Definition(Info(c.group, c.cls)));
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->class_group_code_, c.expected_group) << c.group;
        EXPECT_EQ(device->class_code_, c.expected_class) << c.cls;
        EXPECT_EQ(device->type_, "StorageBattery");
        EXPECT_EQ(device->model_, "SB-1");
        EXPECT_EQ(device->model_version_, "J");
        // Without a Properties element the list stays null. That differs from a list without
        // entries, which AllPropertyListsMakeOneListInFileOrder checks.
        EXPECT_EQ(device->properties_, nullptr);
    }
    // Of two Model elements the later one wins, and its text and Version attribute are taken
    // together: the result is new_B, not a mix of the two.
    auto device = Create(Definition("<lggrdev:DeviceInfo><lggrdev:ErrorType>1</lggrdev:ErrorType>"
                                    "<lggrdev:Model Version=\"A\">old</lggrdev:Model>"
                                    "<lggrdev:Model Version=\"B\">new</lggrdev:Model></lggrdev:DeviceInfo>"));
    EXPECT_EQ(device->error_type_, "1");
    EXPECT_EQ(device->model_ + "_" + device->model_version_, "new_B");
    // An error type has to be a number. E9 is dropped and logged, and the field stays empty, while
    // the device is still built.
    device = Create(Definition("<lggrdev:DeviceInfo><lggrdev:ErrorType>E9</lggrdev:ErrorType></lggrdev:DeviceInfo>"));
    EXPECT_EQ(device->error_type_, "");
    EXPECT_NE(log_.Finish().find("ENDevOpeF E9 value is out of range."), std::string::npos);
}

TEST_F(EchonetDefinitionTest, PropertyAttributes) {
    // Six properties go in and three come out. An empty EPC, a missing one and "E0", hexadecimal
    // without its 0x, drop the whole property; a bad value in another attribute clears just that
    // field.
    auto device = Create(Definition(
        Info("2", "125") +
        Properties("<lggrdev:P Name=\"Power\" Type=\"int16\" Epc=\"0xE0\" Timing=\"1\" Size=\"2\" Unit=\"W\" "
                   "ScaleFactor=\"0\" MeasurementId=\"abc\"/>"
                   "<lggrdev:P Name=\"NoEpc\" Epc=\"\"/>"
                   "<lggrdev:P Name=\"HexWithoutPrefix\" Epc=\"E0\"/>"
                   "<lggrdev:P Name=\"Missing\"/>"
                   "<lggrdev:P Name=\"Fault\" Type=\"char\" Epc=\"243\" Timing=\"2\" Size=\"3\" ScaleFactor=\"-1\" "
                   "MeasurementId=\"402001\" ErrCode=\"1201\" ErrLevel=\"2\" ErrBit=\"9\"/>"
                   "<lggrdev:P Name=\"BadErr\" Epc=\"0xF3\" ErrCode=\"x1\" ErrLevel=\"\" ErrBit=\"1b\"/>")));
    ASSERT_NE(device, nullptr);
    ASSERT_NE(device->properties_, nullptr);
    ASSERT_EQ(device->properties_->size(), 3u);
    const Property& power = *device->properties_->front();
    EXPECT_EQ(power.name_, "Power");
    EXPECT_EQ(power.type_, "int16");
    // 0xE0 is 224. The Fault entry below goes the other way, with 243 in the file for 0xF3, so
    // both notations lead to the same number.
    EXPECT_EQ(power.epc_, 224);
    EXPECT_EQ(power.timing_, "1");
    EXPECT_EQ(power.size_, 2);
    EXPECT_EQ(power.unit_, "W");
    EXPECT_EQ(power.scale_factor_, 0);
    EXPECT_EQ(power.measurement_id_, "");
    const Property& fault = **std::next(device->properties_->begin());
    EXPECT_EQ(fault.epc_, 0xF3);
    EXPECT_EQ(fault.scale_factor_, -1);
    EXPECT_EQ(fault.measurement_id_, "402001");
    EXPECT_EQ(fault.err_code_ + "/" + fault.err_level_ + "/" + fault.err_bit_, "1201/2/9");
    const Property& bad = *device->properties_->back();
    // All three error fields are cleared. "1b" is refused as a whole, unlike the class group
    // "2abc" above, which keeps its leading digit.
    EXPECT_EQ(bad.err_code_ + "/" + bad.err_level_ + "/" + bad.err_bit_, "//");
    const std::string log = log_.Finish();
    for (const char* text : {"abc", "x1", "1b"}) {
        EXPECT_EQ(LogCapture::Count(log, std::string("ENDevOpeF ") + text + " value is out of range."), 1u) << text;
    }
    // An empty text is no value: nothing to name.
    EXPECT_EQ(LogCapture::Count(log, "ENDevOpeF  value is out of range."), 0u);
}

TEST_F(EchonetDefinitionTest, AllPropertyListsMakeOneListInFileOrder) {
    // Each group has a List with two properties and, beside it, an element whose property "late"
    // has a valid EPC. Its absence from the result therefore comes from where it stands and not
    // from its attributes.
    const auto group = [](const std::string& name, const std::string& a, const std::string& b) {
        return "<lggrdev:" + name + "><lggrdev:List><lggrdev:P Name=\"" + a + "\" Epc=\"1\"/><lggrdev:P Name=\"" + b +
               "\" Epc=\"2\"/></lggrdev:List><lggrdev:Ignored><lggrdev:P Name=\"late\" Epc=\"3\"/></lggrdev:Ignored>"
               "</lggrdev:" + name + ">";
    };
    // Two Properties elements stand around DeviceInfo, and one group has no list at all. The
    // letters a to h in one run prove both that nothing is lost and that the file order survives.
    auto device = Create(Definition(
        "<lggrdev:Properties>" + group("G1", "a", "b") + "<lggrdev:Empty/>" + group("G2", "c", "d") +
        "</lggrdev:Properties>" + Info("2", "125") + "<lggrdev:Properties>" + group("G3", "e", "f") +
        group("G4", "g", "h") + "</lggrdev:Properties>"));
    ASSERT_NE(device, nullptr);
    ASSERT_NE(device->properties_, nullptr);
    std::string names;
    for (const auto& property : *device->properties_) names += property->name_;
    EXPECT_EQ(names, "abcdefgh");
    // A list met without any property still gives a (empty) list.
    device = Create(Definition(Properties("<lggrdev:P Name=\"x\"/>")));
    ASSERT_NE(device->properties_, nullptr);
    EXPECT_TRUE(device->properties_->empty());
}

TEST_F(EchonetDefinitionTest, ScaleTableReadsTheDeviceRowByRow) {
    auto network = std::make_shared<test::ScriptedNetwork>();
    test::ScriptedNetwork::Installed installed(network);
    test::ScriptedNode meter;
    meter.address = "10.0.0.40";
    // The device answers 0x01 for 0xE1, the EPC the table rows below name as 225. The maker code
    // 0x8A and the serial number 0x8D are held as well because the host layer asks for them with
    // its reads.
    meter.objects[0x028801] = {{0x8A, {0x00, 0x00, 0x16}}, {0x8D, test::Text("M1", 12)}, {0xE1, {0x01}}};
    meter.Finish();
    auto device = std::make_shared<EchonetLite::EchonetDeviceInfo>();
    device->eoj_ = 0x028801;
    device->address_ = meter.address;
    // Energy is EPC 224 with the type unit. The R rows with Target 224 form its table: when EPC
    // 225 reads as value, sf becomes the scale. The factor 7 in the property itself must not
    // survive, even when the device is silent.
    const std::string file = Definition(
        Info("2", "0x88") + Properties("<lggrdev:P Name=\"Energy\" Type=\"unit\" Epc=\"224\" ScaleFactor=\"7\"/>"
                                       "<lggrdev:R Target=\"224\" Epc=\"225\" value=\"0x00\" sf=\"0\"/>"
                                       "<lggrdev:R Target=\"224\" Epc=\"225\" value=\"0x01\" sf=\"1\"/>"
                                       "<lggrdev:R Target=\"224\" Epc=\"225\" value=\"0x01\" sf=\"2\"/>"));
    struct Case {
        bool answers;
        std::int32_t scale;
        std::size_t reads;
    };
    // With answers, the first row reads 0x01, which is not 0x00; the second row reads again,
    // matches and gives 1; the third row is not reached, hence two reads and not a scale of 2.
    // Without answers the first failed read ends the search, and the scale is 0.
    for (const Case& c : {Case{true, 1, 2}, Case{false, 0, 1}}) {
        network->SetResponder(c.answers ? test::Nodes({meter}) : test::ScriptedNetwork::Responder());
        // Sent keeps the requests of the earlier cases too, so each case counts from where it
        // started.
        const std::size_t before = network->Sent().size();
        auto definition = Create(file, device);
        ASSERT_NE(definition, nullptr);
        ASSERT_EQ(definition->properties_->size(), 4u);
        const Property& energy = *definition->properties_->front();
        EXPECT_EQ(energy.scale_factor_, c.scale) << c.answers;
        EXPECT_EQ(network->Sent().size() - before, c.reads) << c.answers;
        // The rows are properties without name or type.
        EXPECT_EQ(definition->properties_->back()->epc_, 225);
        EXPECT_EQ(definition->properties_->back()->name_, "");
    }
    // Without the device, or for EPC 0, nothing is read.
    const std::size_t before = network->Sent().size();
    // The row's Target is 0 as well and would match EPC 0, so the result 0 without a request comes
    // from the rule that EPC 0 has no scale.
    auto tree = XmlNode::ParseString("<List><R Target=\"0\" Epc=\"225\" value=\"0x01\" sf=\"1\"/></List>");
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(Factory::GetTargetScaleFactor(0, *tree, device), 0);
    EXPECT_EQ(Factory::GetTargetScaleFactor(225, *tree, nullptr), 0);
    EXPECT_EQ(network->Sent().size(), before);
}

TEST_F(EchonetDefinitionTest, WritesReceivedDefinitionsByPlainNameOnly) {
    struct Case {
        std::string file_name;
        bool written;
        std::string logged;
    };
    // The name and version come from the attributes of the root element. An empty logged text
    // means that nothing is asserted about the log for that case, not that the log must be silent.
    const std::vector<Case> cases = {
        {"SB01.xml", true, "Write DevXml Version[3] Name[SB01.xml]"},
        {"../x.xml", false, ""},
        {"", false, "WriteDeviceXml FileName tag not found."},
    };
    for (const Case& c : cases) {
        const std::string text = Definition(Info("2", "125"), " FileName=\"" + c.file_name + "\" Version=\"3\"");
        // The document has to stay alive through the whole pass of the loop: documentElement gives
        // a pointer into it without a reference of its own, and the call below uses that pointer.
        Poco::AutoPtr<Poco::XML::Document> document = XmlNode::ParseDocument(text.data(), text.size());
        const XmlNode tree(nullptr, document->documentElement());
        EXPECT_EQ(Factory::WriteDeviceXml(tree, document->documentElement()), c.written) << c.file_name;
    }
    EXPECT_FALSE(root_.Exists(FileUtil::GetDeviceXmlDirPath() + "/../x.xml"));
    // Reading the written file back by its plain name shows that writer and loader agree on the
    // folder and that the content is still a valid definition.
    auto device = Factory::CreateENDev(Factory::LoadDeviceXmlFile("SB01.xml"), nullptr);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->class_code_, 0x7D);
    const std::string log = log_.Finish();
    for (const Case& c : cases) {
        if (!c.logged.empty()) {
            EXPECT_EQ(LogCapture::Count(log, c.logged), 1u) << c.logged << "\n" << log;
        }
    }
}

TEST_F(EchonetDefinitionTest, Conversions) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        // The results are held in 64 bits so that one type can carry both -1 and 4294967295, the
        // signed and unsigned readings of the same four bytes.
        std::int64_t shrt, lng, chr, ushrt, ulng;
    };
    // The low byte comes first: 0x38 0xFF is 0xFF38, which is 65336 unsigned and -200 signed, and
    // 0x39 0x30 is 0x3039, or 12345. A char is read unsigned, so 0xFF gives 255. A conversion
    // whose size does not match answers 0.
    const std::vector<Case> cases = {
        {{0xFE, 0xFF}, -2, 0, 0, 65534, 0},
        {{0x38, 0xFF}, -200, 0, 0, 65336, 0},
        {{0x39, 0x30, 0x00, 0x00}, 0, 12345, 0, 0, 12345},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0, -1, 0, 0, 4294967295},
        {{0x00, 0x00, 0x00, 0x80}, 0, INT32_MIN, 0, 0, 0x80000000},
        {{0xFF}, 0, 0, 255, 0, 0},
        {{0x01, 0x02, 0x03}, 0, 0, 0, 0, 0},
        {{}, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const auto data = Data(c.bytes);
        EXPECT_EQ(EchonetVariableUtility::ConvertToShort(data), c.shrt) << c.bytes.size();
        EXPECT_EQ(EchonetVariableUtility::ConvertToLong(data), c.lng) << c.bytes.size();
        EXPECT_EQ(EchonetVariableUtility::ConvertTochar(data), c.chr) << c.bytes.size();
        EXPECT_EQ(EchonetVariableUtility::ConvertToUshort(data), c.ushrt) << c.bytes.size();
        EXPECT_EQ(EchonetVariableUtility::ConvertToUlong(data), c.ulng) << c.bytes.size();
    }
    EXPECT_EQ(EchonetVariableUtility::ConvertToShort(nullptr), 0);
    const std::string log = log_.Finish();
    // The three-byte case misses every size; an empty holder is quiet.
    for (const char* name : {"ConvertToShort", "ConvertToUshort"}) {
        // Five of the eight cases have neither two bytes nor none: three of four bytes, one of one
        // byte and one of three. The null pointer above adds no such line.
        EXPECT_EQ(LogCapture::Count(log, std::string("ENVarUtl ") + name + " : Incorrect size"), 5u) << name;
    }
    for (const char* name : {"ConvertToLong", "ConvertToUlong"}) {
        // Four cases miss the size here: two of two bytes, one of one byte and one of three.
        EXPECT_EQ(LogCapture::Count(log, std::string("ENVarUtl ") + name + " : Incorrect size"), 4u) << name;
    }
    // Only the one-byte and the empty case pass without a message, which leaves six.
    EXPECT_EQ(LogCapture::Count(log, "ENVarUtl ConvertTochar : Incorrect size"), 6u);
}

// Every device of the simulated node has its identification number and
// exactly one sample definition of its model, version, class and maker; the
// meter's energy takes its scale from the unit the meter answers, and every
// value the definitions feed into measurements is one the device answers.
TEST_F(EchonetDefinitionTest, SampleDefinitionsDescribeTheSimulatedNode) {
    sim::EchonetSimulator sim("10.0.0.40");
    std::string error;
    ASSERT_TRUE(sim.LoadFile(std::string(ORVF_SOURCE_DIR) + "/tools/echonet_sim/plant.objects", &error)) << error;
    auto network = std::make_shared<test::ScriptedNetwork>();
    test::ScriptedNetwork::Installed installed(network);
    // The simulator is captured by reference and must outlive the requests; it is declared before
    // the network for that reason. It hears the ECHONET Lite multicast address, which the search
    // uses, and its own address. A request to another address gets no answer, as from an empty
    // network.
    network->SetResponder([&sim](const test::SentRequest& request) {
        std::vector<test::ScriptedDatagram> out;
        if (request.to != "224.0.23.0" && request.to != sim.Address()) return out;
        for (auto& answer : sim.Answer(request.data)) out.push_back({answer.data, answer.from, answer.delay_ms});
        return out;
    });
    EchonetLite lite;
    auto devices = lite.DiscoverENDev();
    ASSERT_NE(devices, nullptr);
    ASSERT_EQ(devices->size(), 3u);
    const std::string folder = std::string(ORVF_SOURCE_DIR) + "/samples/DeviceXML";
    std::map<std::string, std::int32_t> energy_scale;
    for (const auto& device : *devices) {
        SCOPED_TRACE(device->dev_type_);
        // 0xFE, the maker code, 13 bytes of the device's own.
        EXPECT_EQ(device->identification_no_.size(), 2u + 2 * 17);
        EXPECT_EQ(device->identification_no_.rfind("0xFE" + device->manufacture_code_.substr(2), 0), 0u);
        std::vector<std::string> matches;
        std::shared_ptr<Factory::EchonetDevice> definition;
        for (const std::string& name : FileUtil::ListFiles(folder)) {
            auto tree = Factory::LoadDeviceXml(folder + "/" + name);
            if (!tree) continue;
            // Built without the device while searching, so that comparing the files costs no
            // reads. The definition is built again with the device after a match, because the
            // scale of a unit property has to come from the node.
            auto candidate = Factory::CreateENDev(tree, nullptr);
            ASSERT_NE(candidate, nullptr) << name;
            const XmlNode* maker = tree->Find("lggrdev:Device/lggrdev:DeviceInfo/lggrdev:ManufacturerCode");
            ASSERT_NE(maker, nullptr) << name;
            std::int32_t maker_error = 0;
            // The maker codes are compared as numbers, so the file and the device may write the
            // same code with different digits or notation.
            const std::int32_t code = StringUtil::ToInt(maker->value_, &maker_error);
            ASSERT_EQ(maker_error, 0) << name;
            if (candidate->model_ + "_" + candidate->model_version_ != device->model_ + "_" + device->version_ ||
                candidate->class_group_code_ != device->class_group_code_ ||
                candidate->class_code_ != device->class_code_ ||
                code != StringUtil::ToInt(device->manufacture_code_)) {
                continue;
            }
            matches.push_back(name);
            definition = Factory::CreateENDev(tree, device);
        }
        // Checked before the definition is used: with no match it would be null, and with two it
        // would be the one of the file listed last.
        ASSERT_EQ(matches.size(), 1u) << device->model_ << "_" << device->version_;
        ASSERT_NE(definition, nullptr);
        ASSERT_NE(definition->properties_, nullptr);
        // Read as the device controller reads: every EPC of the definition once.
        std::vector<std::uint8_t> epcs;
        std::set<int> measured;
        for (const auto& property : *definition->properties_) {
            const auto epc = static_cast<std::uint8_t>(property->epc_);
            // Several properties may share an EPC, so it is asked for at its first appearance and
            // not again. The measurement check comes after this line, so properties without a
            // measurement are read as well.
            if (std::find(epcs.begin(), epcs.end(), epc) == epcs.end()) epcs.push_back(epc);
            if (property->measurement_id_.empty()) continue;
            measured.insert(epc);
            if (property->type_ == "unit") energy_scale[device->dev_type_] = property->scale_factor_;
        }
        ASSERT_FALSE(measured.empty());
        auto read = lite.el_host_read_rt(device, epcs);
        ASSERT_NE(read, nullptr);
        for (const auto& value : *read) {
            // An EPC that comes back without data stays in the set and counts as not answered.
            if (value->data_) measured.erase(value->epc_);
        }
        // The message is evaluated only when the expectation fails, that is when the set has an
        // element, so begin() is never dereferenced on an empty set.
        EXPECT_TRUE(measured.empty()) << "not answered: " << *measured.begin();
    }
    // The simulated meter counts in units of 10 kWh (0xE1 = 0x0A).
    EXPECT_EQ(energy_scale, (std::map<std::string, std::int32_t>{{"SmartMeter", -1}}));
}

}  // namespace
}  // namespace orvf
