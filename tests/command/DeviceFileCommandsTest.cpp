// The device definition file commands against a temporary root: a written
// file replaces the old one only when it reads back as a definition and is
// loaded at the restart of logging; names from outside never reach beyond
// the definition folder; a file the settings use is not deleted; the list
// tells which files are in use.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SettingsCommandsTestSupport.h"
#include <Poco/DOM/AutoPtr.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>

#include "command/ModDeviceRequestCommand.h"
#include "devicedef/DeviceInfo.h"
#include "devicedef/DeviceOperation.h"
#include "devicedef/DeviceOperationFactory.h"
#include "support/TestCloudServer.h"
#include "upload/SendReplyCommand.h"

namespace orvf {
namespace {

using namespace command_test;
using CallList = std::vector<std::string>;

// The text is the name of the test file and also the FileName inside its definition, so a test
// renames a definition by replacing this text in it.
const std::string kSensor = "LumenSensing_LS-20.xml";
const std::string kPcs = "KestrelWorks_KW-PCS10.xml";
// A small definition with the other root element that the write commands take, holding a single
// device with a type.
const std::string kEchonet =
    R"(<lggrdev:EchonetLiteDevices xmlns:lggrdev="urn:orvf:device-definition:1" FileName="EnBattery.xml" )"
    R"(Version="2"><lggrdev:Device><lggrdev:DeviceInfo><lggrdev:Type>StorageBattery</lggrdev:Type>)"
    R"(</lggrdev:DeviceInfo></lggrdev:Device></lggrdev:EchonetLiteDevices>)";

// The definition element of a test file, without declaration and comments.
std::string Definition(const std::string& name) {
    const std::string text = StringUtil::ReadFile(std::string(ORVF_SOURCE_DIR) + "/tests/data/devicedef/" + name);
    // The text goes inside a request element, where an XML declaration would not be well-formed.
    // If the element is not found, substr throws and the test fails instead of sending something
    // else.
    return text.substr(text.find("<lggrdev:Devices"));
}

std::string Manufacturer(const std::string& file) {
    // Tells what the factory knows of a file, which can be an earlier parse and not the bytes now
    // on disk. "none" stands for a file that yields no device or no device information.
    const auto model = DeviceOperationFactory::GetInstance()->CreateDevOpeFromFile("0101", file, false);
    return model && model->GetDeviceInfo() ? model->GetDeviceInfo()->GetManufacturer() : "none";
}

// SetUp puts two definitions into the folder and installs a plant that uses the PCS one. The tests
// then run commands and look at the files, at the recorded stops and starts of logging, and at
// what the factory makes of a definition.
class DeviceFileCommandsTest : public SettingsCommandFixture {
protected:
    void SetUp() override {
        SettingsCommandFixture::SetUp();
        folder_ = FileUtil::GetDeviceXmlDirPath();
        for (const std::string& name : {kSensor, kPcs}) root_->WriteFile(folder_ + "/" + name, Definition(name));
        PlantFile plant = Plant();
        // The settings name the file without its ending, yet it counts as a use of
        // KestrelWorks_KW-PCS10.xml: this is the file that must not be deleted and that the list
        // marks with 1.
        plant.device_file = "KestrelWorks_KW-PCS10";
        Install(plant);
        // Beside the folder: what a name leading out of it would reach.
        root_->WriteFile(FileUtil::GetParentPath(folder_) + "/y", "outside");
        root_->WriteFile(FileUtil::GetParentPath(folder_) + "/a", "outside");
    }
    std::string FileBytes(const std::string& name) const { return root_->ReadFile(folder_ + "/" + name); }
    // Seen from the folder, ../y and x/../../y both lead to the y beside it: x/.. returns to the
    // folder and the next .. leaves it. A deleted file fails the check just as an overwritten one
    // does.
    bool OutsideUntouched() const {
        const std::string parent = FileUtil::GetParentPath(folder_);
        return root_->ReadFile(parent + "/y") == "outside" && root_->ReadFile(parent + "/a") == "outside" &&
               !FileUtil::Exists(parent + "/b");
    }

    std::string folder_;
};

TEST_F(DeviceFileCommandsTest, AWrittenFileReplacesTheOldOneAtTheRestartOfLogging) {
    // This first parse is needed for the checks below: without it, the factory would have nothing
    // kept and would read the changed file straight away.
    EXPECT_EQ("Lumen Sensing", Manufacturer(kSensor));  // parsed and kept
    std::string changed = Definition(kSensor);
    changed.replace(changed.find("Lumen Sensing"), 13, "Lumen Sensing II");

    const Response updated = Execute("UpdateDeviceForLogger", Data(changed));
    EXPECT_EQ("SUCCESS", updated.status);
    EXPECT_NE(std::string::npos, FileBytes(kSensor).find("Lumen Sensing II"));
    // Logging has to stop before it starts again, and the start is what brings the new definition
    // into use.
    EXPECT_EQ((CallList{"StopLogging", "StartLogging"}), LifecycleCalls());
    // The logging start (recorded here) has the definitions read afresh.
    EXPECT_EQ("Lumen Sensing", Manufacturer(kSensor));
    // The lifecycle calls are merely recorded in this fixture, so the test itself drops the kept
    // definitions, and the next lookup reads the file.
    DeviceOperationFactory::GetInstance()->ForgetParsedDefinitions();
    EXPECT_EQ("Lumen Sensing II", Manufacturer(kSensor));

    std::string added = Definition(kSensor);
    added.replace(added.find(kSensor), kSensor.size(), "New_Sensor.xml");
    EXPECT_EQ("SUCCESS", Execute("AddDeviceForLogger", Data(added)).status);
    // Nothing was kept under the new name, so the file is read at once. It gives the old
    // manufacturer because the text was taken afresh from the test data.
    EXPECT_EQ("Lumen Sensing", Manufacturer("New_Sensor.xml"));

    EXPECT_EQ("SUCCESS", Execute("AddDeviceForLogger", Data(kEchonet)).status);
    const std::string fetched = RunCommand("GetDeviceConfigForLogger", Data("<p x=\"1\">EnBattery.xml</p>"));
    EXPECT_EQ("SUCCESS", Read(fetched).status) << fetched;
    EXPECT_NE(std::string::npos, fetched.find("<lggrdev:Type>StorageBattery</lggrdev:Type>"));
    // The namespace declaration stands on the root element and has to come back with it, or the
    // prefix in the fetched text would be undeclared.
    EXPECT_NE(std::string::npos, fetched.find("xmlns:lggrdev=\"urn:orvf:device-definition:1\""));
    // Three writes at one stop and one start each make six; the fetch adds none.
    EXPECT_EQ(6u, LifecycleCalls().size());
}

// A write is refused for its name, its content or the lack of a usable element, and in each case
// the folder, the files beside it and the logging stay as they were.
TEST_F(DeviceFileCommandsTest, RefusedWritesLeaveTheFolderAsItWas) {
    const std::string before = FileBytes(kSensor);
    auto named = [](const std::string& file_name) {
        std::string text = Definition(kSensor);
        text.replace(text.find(kSensor), kSensor.size(), file_name);
        return text;
    };
    std::string no_device = named(kSensor);
    // Cut before the first device and closed again, the text is still well-formed, so the refusal
    // is due to the missing device and not to a parse error.
    no_device = no_device.substr(0, no_device.find("<lggrdev:Device>")) + "</lggrdev:Devices>";
    std::string no_name = Definition(kSensor);
    no_name.replace(no_name.find("FileName="), 9, "Name=");
    // Code 401 goes with a definition element whose name or content is not accepted. Without such
    // an element the reply is a FAILURE with neither code nor message.
    struct Case {
        const char* what;
        std::string data;
        std::string code;
    };
    const Case cases[] = {
        {"no FileName", Data(no_name), "401"},
        {"..", Data(named("..")), "401"},
        {"a/b", Data(named("a/b")), "401"},
        {"x/../../y", Data(named("x/../../y")), "401"},
        {"no definition inside", Data(no_device), "401"},
        {"no ECHONET device", Data(R"(<lggrdev:EchonetLiteDevices xmlns:lggrdev="u" FileName="E.xml"/>)"), "401"},
        {"neither element", Data("<lggrdev:Other xmlns:lggrdev=\"u\"/>"), ""},
        {"no requestData", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Response response = Execute("AddDeviceForLogger", c.data);
        EXPECT_EQ("FAILURE", response.status);
        EXPECT_EQ(c.code, response.code);
        EXPECT_EQ(c.code.empty() ? "" : "Xml write error.", response.message);
        EXPECT_EQ(before, FileBytes(kSensor));
        EXPECT_TRUE(OutsideUntouched());
    }
    // Two, the files that SetUp wrote: no refused write has left a new definition behind.
    EXPECT_EQ((std::vector<std::string>{kPcs, kSensor}).size(), DeviceOperationFactory::GetInstance()->GetDevXmlList().size());
    EXPECT_TRUE(LifecycleCalls().empty());

    // The command no name reaches: the same write, its own refusal.
    const std::string mod_data = Data(no_device);
    // The element passed to the command belongs to this document, so the document is declared
    // first and outlives the command.
    const Poco::AutoPtr<Poco::XML::Document> request = XmlNode::ParseDocument(mod_data.data(), mod_data.size());
    ModDeviceRequestCommand mod("5", "", request->documentElement());
    EXPECT_EQ("Could not write file.", Read(mod.Execute()->ToString()).message);
}

// Each name is tried with the delete and then with the fetch, so the second half of a case sees
// what the first has done. An empty code stands for success. The sensor's file is really deleted,
// and its fetch then fails; the PCS's file is in use, stays and can be fetched.
TEST_F(DeviceFileCommandsTest, NamesStayInsideTheFolderAndUsedFilesStay) {
    struct Case {
        std::string name;
        std::string delete_code;
        std::string delete_message;
        std::string fetch_code;
    };
    const Case cases[] = {
        {"..", "500", "Failed to delete. [..]", "500"},
        {"a/b", "500", "Failed to delete. [a/b]", "500"},
        {"x/../../y", "500", "Failed to delete. [x/../../y]", "500"},
        {"../y", "500", "Failed to delete. [../y]", "500"},
        {"missing.xml", "500", "Failed to delete. [missing.xml]", "500"},
        {kPcs, "401", "Can not be deleted because it is used", ""},
        {kSensor, "", "", "500"},  // deleted first, then not there to fetch
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = Data("<p x=\"1\">" + c.name + "</p>");
        const Response deleted = Execute("DeleteDeviceConfigForLogger", data);
        EXPECT_EQ(c.delete_code, deleted.code);
        EXPECT_EQ(c.delete_message, deleted.message);
        const Response fetched = Execute("GetDeviceConfigForLogger", data);
        EXPECT_EQ(c.fetch_code, fetched.code);
        EXPECT_EQ(c.fetch_code.empty() ? "SUCCESS" : "FAILURE", fetched.status);
        if (!c.fetch_code.empty()) {
            EXPECT_EQ("Could not read file. [" + c.name + "]", fetched.message);
        }
        EXPECT_TRUE(OutsideUntouched());
    }
    EXPECT_FALSE(FileUtil::Exists(folder_ + "/" + kSensor));
    EXPECT_TRUE(FileUtil::Exists(folder_ + "/" + kPcs));
    // Unlike a write, a deletion does not restart logging, not even the one that succeeds.
    EXPECT_TRUE(LifecycleCalls().empty());
}

// The list holds the definitions alone, so notes.txt is missing from it, and "use" is 1 just for
// the file that the installed plant names.
TEST_F(DeviceFileCommandsTest, TheListTellsWhichFilesAreInUse) {
    root_->WriteFile(folder_ + "/Third.xml", Definition(kSensor));
    root_->WriteFile(folder_ + "/notes.txt", "not a definition");
    const std::unique_ptr<XmlNode> reply = XmlNode::ParseString(RunCommand("GetDeviceConfigListForLogger"));
    ASSERT_TRUE(reply);
    const XmlNode* data = reply->Find("responseData");
    ASSERT_NE(nullptr, data);
    std::map<std::string, std::string> use;
    for (const auto& record : *data->children_) {
        // The x is 1 on each record and does not count up, so a record is told apart by its file
        // name.
        EXPECT_EQ("1", record->GetAttribute("x"));
        use[record->value_] = record->GetAttribute("use");
    }
    // Comparing as a map leaves the order of the list open.
    EXPECT_EQ((std::map<std::string, std::string>{{kPcs, "1"}, {kSensor, "0"}, {"Third.xml", "0"}}), use);
}

}  // namespace
}  // namespace orvf
