// The ECHONET Lite channel against the simulated node over the scripted
// network: its cycle interval, the definition search, the address elements,
// the registration of discovered devices in the plant settings, the access
// passes and their retries, the reads and writes the commands make, and the
// two general settings filled from the devices.

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "EchonetSimulator.h"
#include "EchonetNamespaceSupport.h"
#include "ScriptedEchonetTransport.h"
#include "echonet/EchonetChannelController.h"
#include "echonet/EchonetDeviceController.h"
#include "echonet/EchonetLoggingInfoDevice.h"
#include "echonet/stack/MidLocalObjects.h"
#include "foundation/Constants.h"
#include "foundation/ProcessRunner.h"
#include "foundation/ErrorRateLog.h"
#include "foundation/FileUtil.h"
#include "foundation/StringUtil.h"
#include "foundation/TimeStamp.h"
#include "foundation/XmlNode.h"
#include "core/LoggingManager.h"
#include "database/EchonetDeviceLogDatabase.h"
#include "settings/LoggerSettingXmlManager.h"
#include "settings/SystemSettingXmlManager.h"
#include "settings/XmlDataChannel.h"
#include "settings/XmlDataChannelList.h"
#include "settings/XmlDataGeneral.h"
#include "support/LogCapture.h"
#include "support/SqliteShell.h"
#include "support/TestRoot.h"
#include "support/WaitFor.h"
#include "upload/SummaryDevice.h"

namespace orvf {
namespace {

using test::ScriptedDatagram;
using test::SentRequest;

// Identification numbers (0x83) of the simulated battery and inverter.
const std::string kBatteryId = "FE000006000102030405060708090A0B0C";
// Written as bare hex because the simulator's object lines take it that way. The settings store
// the same digits with "0x" in front, so tests compare against "0x" + kSolarId.
const std::string kSolarId = "FE000008000102030405060708090A0B0D";

// Three channel-4 addresses of devices the node does not have.
std::string OtherAddresses() {
    // The entries occupy address numbers 1 to 3, so the first free number on the channel is 4.
    // Their device ids are also 1 to 3, below the default maxDeviceId of 7. A test can therefore
    // tell whether a new id came from maxDeviceId (8) or from the highest id in the list (4).
    std::string text;
    for (int no = 1; no <= 3; ++no) {
        const std::string n = std::to_string(no);
        text += "<address no=\"" + n + "\"><deviceId>" + n + "</deviceId><deviceName>OTHER-" + n +
                "</deviceName><type>SmartMeter</type><identificationNumber>0xFE99" + n +
                "</identificationNumber></address>";
    }
    return text;
}

// The defaults describe a plant that already has three devices on channel 4 but no general
// settings or device entries. Numbers such as the interval are kept as text so that a test can
// store zero, negative or very large values exactly as a settings file would hold them.
struct PlantOptions {
    bool channel4 = true;
    std::string reception_interval = "60";
    std::string addresses = OtherAddresses();
    std::string general;
    std::string device_list;
    int max_device_id = 7;
};

// Values are pasted in without escaping, so general, device_list and addresses must be well-formed
// XML fragments or the whole file stops parsing. Channel 1 is present whatever the options say, so
// leaving out channel 4 still gives a valid channel list.
std::string PlantText(const PlantOptions& options) {
    std::string channel4;
    if (options.channel4) {
        channel4 = "<channel no=\"4\"><receptionInterval>" + options.reception_interval +
                   "</receptionInterval><addressList>" + options.addresses + "</addressList></channel>";
    }
    return "<logger loggerId=\"L1\" plantId=\"P1\" serial=\"S1\"><general>" + options.general +
           "</general><deviceList><pcsList/>" + options.device_list + "</deviceList><channelList maxDeviceId=\"" +
           std::to_string(options.max_device_id) + "\"><channel no=\"1\"><receptionInterval>60</receptionInterval>"
           "<addressList/></channel>" + channel4 + "</channelList></logger>";
}

// Group, class and maker are text, not numbers, so that tests can put in values that are too wide
// for a byte ("0x27D") or do not convert at all ("8x").
struct DefinitionInfo {
    std::string model;
    std::string version;
    std::string class_group = "0x02";
    std::string class_code;
    std::string maker;
    std::string properties;
};

// The FileName attribute repeats the name the file is installed under. As in PlantText, nothing is
// escaped, and info.properties must hold complete lggrdev:Property elements.
std::string DefinitionText(const std::string& file_name, const DefinitionInfo& info) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<lggrdev:EchonetLiteDevices xmlns:lggrdev=\"urn:orvf:device-definition:1\" FileName=\"" + file_name +
           "\" Version=\"1\"><lggrdev:Device><lggrdev:DeviceInfo><lggrdev:Type>T</lggrdev:Type>"
           "<lggrdev:Model Version=\"" + info.version + "\">" + info.model + "</lggrdev:Model>"
           "<lggrdev:ClassGroup>" + info.class_group + "</lggrdev:ClassGroup><lggrdev:Class>" + info.class_code +
           "</lggrdev:Class><lggrdev:ManufacturerCode>" + info.maker + "</lggrdev:ManufacturerCode>"
           "</lggrdev:DeviceInfo><lggrdev:Properties><lggrdev:Group><lggrdev:List>" + info.properties +
           "</lggrdev:List></lggrdev:Group></lggrdev:Properties></lggrdev:Device></lggrdev:EchonetLiteDevices>\n";
}

// Model, version, class and maker have to equal what the sample node reports for 027D01, because
// the definition search compares all of them. Tests that need a mismatch, or another maker, copy
// this and change single fields.
const DefinitionInfo kBatteryDefinition{
    "SIM-BATT", "J", "0x02", "0x7D", "0x000006",
    "<lggrdev:Property Name=\"Remaining\" Epc=\"0xE5\" Timing=\"2\" Size=\"1\" Unit=\"%\" ScaleFactor=\"0\" "
    "MeasurementId=\"501101\"/>"};
// The inverter's counterpart, for object 027901. Its property is two bytes wide, which is what
// makes byte order visible when the command tests read 0xE0.
const DefinitionInfo kSolarDefinition{
    "SIM-PV", "K", "0x02", "0x79", "0x000008",
    "<lggrdev:Property Name=\"Power\" Epc=\"0xE0\" Timing=\"2\" Size=\"2\" Unit=\"W\" ScaleFactor=\"0\" "
    "MeasurementId=\"301202\"/>"};

// Each test gets its own simulated node and scripted network. Requests the channel sends go to the
// responder set in SetUp, which hands them to sim_ and turns its answers into datagrams. Tests
// steer the node through LoadObjects and silent_, and the order is the same throughout: install
// plant and definitions first, then build the channel.
class EchonetChannelControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The stack's local objects and the settings managers are reached without an instance
        // owned by the test, so what one test leaves there has to be cleared before the next one
        // starts.
        MidResetLocalObjects();
        LoggerSettingXmlManager::GetInstance()->SetValue("LogLevel", "0");
        LoadObjects("");
        network_->SetResponder([this](const SentRequest& request) {
            std::vector<ScriptedDatagram> out;
            if (request.to != "224.0.23.0" && request.to != sim_.Address()) return out;
            if (request.to == sim_.Address()) {
                // Counted before silent_ is looked at, so that passes which get no answer are
                // counted too. The retry test depends on this order.
                ++unicast_count_;
                if (silent_) return out;
            }
            for (auto& answer : sim_.Answer(request.data)) out.push_back({answer.data, answer.from, answer.delay_ms});
            return out;
        });
    }

    // The sample node, its devices given identification numbers, then the
    // lines given.
    void LoadObjects(const std::string& extra, bool own_ids = true) {
        // The whole sample text is loaded again on each call, so a test may call this after SetUp
        // to change the node. Extra lines come last and give new values for properties the sample
        // already has, for example 027D01 8D for another serial. With own_ids false the sample's
        // identification numbers stay as they are. The function returns void because ASSERT_TRUE
        // requires it.
        std::ifstream file(std::string(ORVF_SOURCE_DIR) + "/tools/echonet_sim/plant.objects");
        std::stringstream text;
        text << file.rdbuf();
        if (own_ids) text << "027D01 83 " << kBatteryId << "\n027901 83 " << kSolarId << "\n";
        text << extra;
        std::string error;
        ASSERT_TRUE(sim_.LoadText(text.str(), &error)) << error;
    }

    // The file is written first and then loaded, so the settings in memory and those on disk agree
    // when a channel is built. Calling it again overwrites whatever an earlier registration
    // stored.
    void InstallPlant(const PlantOptions& options) {
        root_.WriteFile(FileUtil::GetSystemSettingXmlPath(), PlantText(options));
        ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->Load());
    }

    // The name includes ".xml", while the settings refer to the definition without it:
    // "SimBattery.xml" is stored as deviceSettingFile "SimBattery".
    void InstallDefinition(const std::string& name, const DefinitionInfo& info) {
        root_.WriteFile(FileUtil::GetDeviceXmlDirPath() + "/" + name, DefinitionText(name, info));
    }

    void InstallBothDefinitions() {
        InstallDefinition("SimBattery.xml", kBatteryDefinition);
        InstallDefinition("SimSolar.xml", kSolarDefinition);
    }

    // The channel-4 address elements of SystemSetting.xml as stored.
    std::vector<const XmlNode*> StoredAddresses(const XmlNode& tree) {
        // The pointers lead into the tree passed in and are valid only while it lives, so callers
        // keep the tree in a variable or use the result within the same expression. A plant
        // without channel 4 or without an address list gives an empty vector.
        std::vector<const XmlNode*> out;
        const XmlNode* list = tree.Find("channelList/channel[no:4]/addressList");
        if (list == nullptr) return out;
        for (const auto& child : *list->children_) out.push_back(child.get());
        return out;
    }

    // Parses the file afresh instead of asking the settings manager, so the checks see what
    // registration really wrote to disk and not just what is in memory.
    std::unique_ptr<XmlNode> StoredSettings() { return XmlNode::ParseFile(FileUtil::GetSystemSettingXmlPath()); }

    // Returns the first controller whose device type matches, or nullptr if there is none. That is
    // enough here because the simulated node has one battery.
    static std::shared_ptr<EchonetDeviceController> ControllerOf(const EchonetChannelController& channel,
                                                                 const std::string& type) {
        for (const auto& controller : channel.GetDeviceControllers()) {
            if (controller->GetDeviceInfo()->dev_type_ == type) return controller;
        }
        return nullptr;
    }

    // Members are destroyed in reverse order. The network installation therefore ends while
    // network_, sim_ and root_ still exist, and the responder, which captures this, does not
    // outlive the simulator it uses.
    TestRoot root_;
    sim::EchonetSimulator sim_{"10.0.0.40"};
    std::shared_ptr<test::ScriptedNetwork> network_ = std::make_shared<test::ScriptedNetwork>();
    // Takes network_ in its initialiser, so it must stay declared after it.
    test::ScriptedNetwork::Installed installed_{network_};
    // Atomic, like the counter below, because a started channel works on its own threads: the
    // responder reads these values there while the test thread changes or polls them.
    std::atomic<bool> silent_{false};
    std::atomic<int> unicast_count_{0};
};

// ---------------------------------------------------------------- settings of the channel

TEST_F(EchonetChannelControllerTest, CycleIntervalComesFromChannelFour) {
    struct Case {
        bool channel4;
        std::string reception_interval;
        int interval_ms;
    };
    // A positive interval is seconds times 1000. Zero, a negative value and a missing channel 4
    // all give the fallback of 600000000 ms. For the upper bound, 2147483 s is 2147483000 ms and
    // still fits an int, while 3000000 s would be 3000000000 ms and is held at 2147483647.
    const std::vector<Case> cases{
        {true, "60", 60000},
        {true, "0", 600000000},
        {true, "-5", 600000000},
        {false, "60", 600000000},
        // Seconds beyond what int milliseconds hold are bounded, not wrapped.
        {true, "2147483", 2147483000},
        {true, "3000000", 2147483647},
        {true, "2147483647", 2147483647},
    };
    for (const Case& test : cases) {
        PlantOptions options;
        options.channel4 = test.channel4;
        options.reception_interval = test.reception_interval;
        InstallPlant(options);
        EchonetChannelController channel;
        EXPECT_EQ(channel.GetInterval(), test.interval_ms) << test.channel4 << " " << test.reception_interval;
    }
}

TEST_F(EchonetChannelControllerTest, AddressElementsKeepPrintableAsciiOnly) {
    EchonetLite::EchonetDeviceInfo device;
    device.serial_number_ = std::string("SN\x01") + "\xC3\xA9" + "7";
    // The literal is split because a hex escape takes in all hex digits that follow: "\x7F1" would
    // be read as one escape, not as 0x7F and the digit 1. The same reason separates the "7" in the
    // serial above.
    device.model_ = "M\x7F" "1";
    device.version_ = "J\n";
    device.manufacture_code_ = "0x000006";
    device.identification_no_ = "0xFE00";
    device.dev_type_ = "StorageBattery";
    const auto node = EchonetChannelController::CreateDeviceAddressNode("4", "8", "SimBattery", device);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->name_, "address");
    EXPECT_EQ(node->GetAttribute("no"), "4");
    // Children are compared by position, so this list also fixes their order. The address number
    // "4" appears twice, as the attribute no and as modbusAddress, and the device name is taken
    // from the serial number.
    const std::vector<std::pair<std::string, std::string>> device_children{
        {"deviceId", "8"}, {"deviceName", "SN??7"}, {"enable_measurement_time", "1"}, {"enable_error_time", "1"},
        {"modbusAddress", "4"}, {"errorWaitingTime", "300"}, {"ipAddressHostAddress", ""}, {"unitId", ""},
        {"type", "StorageBattery"}, {"subtype", ""}, {"manufacturer", "0x000006"}, {"model", "M?1"},
        {"modelVersion", "J?"}, {"deviceSettingFile", "SimBattery"}, {"databit", ""}, {"stopbit", ""},
        {"parity", ""}, {"comInterval", ""}, {"comIntervalUnit", ""}, {"ignoreMeasurementList", ""},
        {"comEnabled", ""}, {"identificationNumber", "0xFE00"}};
    // Must be an ASSERT: the loop below indexes the children by the expected list and would run
    // past the end of a shorter one.
    ASSERT_EQ(node->children_->size(), device_children.size());
    for (std::size_t i = 0; i < device_children.size(); ++i) {
        EXPECT_EQ((*node->children_)[i]->name_, device_children[i].first);
        EXPECT_EQ((*node->children_)[i]->value_, device_children[i].second) << device_children[i].first;
    }

    // No device is behind this element, so its name is built from the device id (9 gives
    // "AutoInputPcs9") and the serial line fields, empty for a discovered device, carry fixed
    // values.
    const auto pcs = EchonetChannelController::CreateAutoInputPcsAddressNode("5", "9");
    ASSERT_NE(pcs, nullptr);
    EXPECT_EQ(pcs->GetAttribute("no"), "5");
    const std::vector<std::pair<std::string, std::string>> pcs_children{
        {"deviceId", "9"}, {"deviceName", "AutoInputPcs9"}, {"enable_measurement_time", "1"},
        {"enable_error_time", "1"}, {"modbusAddress", "5"}, {"errorWaitingTime", "300"},
        {"ipAddressHostAddress", ""}, {"unitId", ""}, {"type", "UniversalMeter"}, {"subtype", ""},
        {"manufacturer", kOwnManufacturerCode}, {"model", "ZRPCS"}, {"modelVersion", ""},
        {"deviceSettingFile", "PVMeter01"}, {"databit", "3"}, {"stopbit", "2"}, {"parity", "255"},
        {"comInterval", "0"}, {"comIntervalUnit", "0"}, {"ignoreMeasurementList", ""}, {"comEnabled", "1"},
        {"identificationNumber", ""}};
    ASSERT_EQ(pcs->children_->size(), pcs_children.size());
    for (std::size_t i = 0; i < pcs_children.size(); ++i) {
        EXPECT_EQ((*pcs->children_)[i]->name_, pcs_children[i].first);
        EXPECT_EQ((*pcs->children_)[i]->value_, pcs_children[i].second) << pcs_children[i].first;
    }
    // Both parse into address records.
    EXPECT_NE(XmlDataChannelAddress::Parse(node.get()), nullptr);
    // The elements are written to the settings and read back at the next load, so one that the
    // address parser refused would be lost at that point.
    EXPECT_NE(XmlDataChannelAddress::Parse(pcs.get()), nullptr);
}

// ---------------------------------------------------------------- definition search

TEST_F(EchonetChannelControllerTest, FindsTheDefinitionThatFitsTheDevice) {
    // Created before the first search so that it catches the messages of all of them.
    LogCapture log;
    // An RS-485 definition, a file that does not parse and one without
    // device information share the folder with the one that fits.
    root_.WriteFile(FileUtil::GetDeviceXmlDirPath() + "/Rs485.xml",
                    "<lggrdev:Devices xmlns:lggrdev=\"urn:x\"><lggrdev:Device/></lggrdev:Devices>");
    // The start tag is never closed, so parsing fails. The search has to log this and carry on
    // with the other files.
    root_.WriteFile(FileUtil::GetDeviceXmlDirPath() + "/Broken.xml", "<lggrdev:EchonetLiteDevices");
    root_.WriteFile(FileUtil::GetDeviceXmlDirPath() + "/Empty.xml",
                    "<lggrdev:EchonetLiteDevices xmlns:lggrdev=\"urn:x\"><lggrdev:Device/></lggrdev:EchonetLiteDevices>");
    DefinitionInfo info = kBatteryDefinition;
    // 0x27D cut to its low byte is 0x7D, so this file still has to match the battery's class.
    info.class_code = "0x27D";  // the class is taken as a byte
    InstallDefinition("SimBattery.xml", info);
    DefinitionInfo bad_maker = kSolarDefinition;
    bad_maker.maker = "8x";
    InstallDefinition("BadMaker.xml", bad_maker);

    struct Case {
        std::string model, version;
        std::uint8_t group, cls;
        std::string maker;
        std::string expected;
    };
    // The first case fits in all five values. The next five each change one of them: version,
    // model (a shorter text, so a prefix is not enough), group, class and maker. An empty result
    // means that no definition fits.
    const std::vector<Case> cases{
        {"SIM-BATT", "J", 0x02, 0x7D, "0x000006", "SimBattery"},
        {"SIM-BATT", "K", 0x02, 0x7D, "0x000006", ""},
        {"SIM-BAT", "J", 0x02, 0x7D, "0x000006", ""},
        {"SIM-BATT", "J", 0x01, 0x7D, "0x000006", ""},
        {"SIM-BATT", "J", 0x02, 0x79, "0x000006", ""},
        {"SIM-BATT", "J", 0x02, 0x7D, "0x000007", ""},
        // A maker code that does not convert makes its file unusable.
        {"SIM-PV", "K", 0x02, 0x79, "0x000008", ""},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(EchonetChannelController::FindDeviceSettingFile(test.model, test.group, test.cls, test.maker,
                                                                  test.version),
                  test.expected)
            << test.model << " " << test.version << " " << int(test.group) << " " << int(test.cls) << " " << test.maker;
    }
    // There are seven cases. The first finds its file and may stop before it reaches Broken.xml,
    // depending on the order of the folder. The other six find nothing and go through the whole
    // folder, so at least six messages are expected.
    const std::string text = log.Finish();
    // The broken file is reported and passed over by every search that
    // does not end before it.
    EXPECT_GE(LogCapture::Count(text, "ENDevXML Load err. file name:[Broken.xml] msg:["), cases.size() - 1);
}

// ---------------------------------------------------------------- registration

TEST_F(EchonetChannelControllerTest, RegistersDiscoveredDevicesOnce) {
    InstallPlant(PlantOptions());
    InstallBothDefinitions();
    {
        // The block ends this controller before the settings are loaded again, as a stop of
        // logging would. Within it the second AutoRegistration has to recognise the devices the
        // first one added, using the same controller.
        EchonetChannelController channel;
        channel.AutoRegistration();
        channel.AutoRegistration();
        EXPECT_EQ(channel.GetDeviceControllers().size(), 2u);
    }
    // A new controller (the next start of logging) finds them registered.
    SystemSettingXmlManager::GetInstance()->Load();
    // This controller has registered nothing itself, so it can know the two devices only from the
    // stored settings. It must still end up with controllers for both.
    EchonetChannelController channel;
    channel.AutoRegistration();
    EXPECT_EQ(channel.GetDeviceControllers().size(), 2u);

    const auto tree = StoredSettings();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->Find("channelList")->GetAttribute("maxDeviceId"), "9");
    // Three addresses from the plant text plus the inverter and the battery make five. The three
    // AutoRegistration calls so far must not have added more, and maxDeviceId has gone from 7 to
    // 9, one step per new device.
    const auto addresses = StoredAddresses(*tree);
    ASSERT_EQ(addresses.size(), 5u);
    // Discovery order (the node lists the inverter first): address numbers
    // and device ids follow on from the three addresses and maxDeviceId 7.
    // The meter has no identification number and is left out.
    EXPECT_EQ(addresses[3]->GetAttribute("no"), "4");
    EXPECT_EQ(addresses[3]->GetChildValue("deviceId"), "8");
    EXPECT_EQ(addresses[3]->GetChildValue("deviceName"), "SIM-S001");
    EXPECT_EQ(addresses[3]->GetChildValue("identificationNumber"), "0x" + kSolarId);
    EXPECT_EQ(addresses[3]->GetChildValue("deviceSettingFile"), "SimSolar");
    EXPECT_EQ(addresses[4]->GetAttribute("no"), "5");
    EXPECT_EQ(addresses[4]->GetChildValue("deviceId"), "9");
    EXPECT_EQ(addresses[4]->GetChildValue("deviceName"), "SIM-B001");
    EXPECT_EQ(addresses[4]->GetChildValue("deviceSettingFile"), "SimBattery");
    EXPECT_EQ(addresses[4]->GetChildValue("identificationNumber"), "0x" + kBatteryId);
    // Registering a battery writes a second entry, in the device list. communicationAddress ties
    // it to the channel entry: it holds the address number 5, not the device id 9.
    const XmlNode* battery = tree->Find("deviceList/storageBatteryDeviceList/storageBatteryDevice");
    ASSERT_NE(battery, nullptr);
    EXPECT_EQ(battery->GetChildValue("serialNumber"), "SIM-B001");
    EXPECT_EQ(battery->GetChildValue("communicationAddress"), "5");

    const auto controller = ControllerOf(channel, "StorageBattery");
    ASSERT_NE(controller, nullptr);
    // The physical id is the channel and the address number, two digits each: channel 4 and
    // address 5 give "0405".
    EXPECT_EQ(controller->GetLoggingDevice()->GetPhysicalId(), "0405");
}

// Bytes that XML cannot hold must not reach the settings file, or the next load would fail.
// Because the stored serial then differs from the one the device sends, commands and later
// registration runs have to compare in the replaced form, which the rest of this test checks.
TEST_F(EchonetChannelControllerTest, SerialWithControlCharactersLeavesLoadableSettings) {
    // "SIM\x01B\xFF01"
    LoadObjects("027D01 8D 53494D0142FF303100000000\n");
    InstallPlant(PlantOptions());
    InstallBothDefinitions();
    EchonetChannelController channel;
    channel.AutoRegistration();

    // Loading the file that registration has just written is the real check here; a raw control
    // character in it would make this fail.
    ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->Load());
    const auto tree = StoredSettings();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(StoredAddresses(*tree)[4]->GetChildValue("deviceName"), "SIM?B?01");
    EXPECT_EQ(tree->Find("deviceList/storageBatteryDeviceList/storageBatteryDevice")->GetChildValue("serialNumber"),
              "SIM?B?01");
    // The command names the device by the serial the settings hold.
    const auto read = channel.ReadFromEchonetDevice(
        {{"ClassCode", "0x7D"}, {"MakerCode", "0x000006"}, {"Serial", "SIM?B?01"}, {"EPC", "0xE5"}});
    EXPECT_EQ(read, "0x32");
    // A second run finds it registered.
    channel.AutoRegistration();
    // Three other addresses, the inverter and the battery. A sixth would mean that the battery was
    // taken for a new device because its raw serial differs from the stored one.
    EXPECT_EQ(StoredAddresses(*StoredSettings()).size(), 5u);
}

TEST_F(EchonetChannelControllerTest, NothingIsRegisteredOrLoggedWithoutChannelFourOrDefinition) {
    PlantOptions options;
    options.channel4 = false;
    InstallPlant(options);
    InstallBothDefinitions();
    // The whole file is kept as text so that the comparison after registration catches any
    // rewrite, even one that would leave the same elements.
    const std::string before = root_.ReadFile(FileUtil::GetSystemSettingXmlPath());
    {
        EchonetChannelController channel;
        channel.AutoRegistration();
        EXPECT_TRUE(channel.GetDeviceControllers().empty());
    }
    EXPECT_EQ(root_.ReadFile(FileUtil::GetSystemSettingXmlPath()), before);

    // Channel 4 but no definition of the inverter: only the battery.
    InstallPlant(PlantOptions());
    // The inverter still answers discovery but now has no definition, so it gets neither a
    // controller nor an address. That leaves the three existing addresses and the battery, four in
    // all.
    std::remove((FileUtil::GetDeviceXmlDirPath() + "/SimSolar.xml").c_str());
    EchonetChannelController channel;
    channel.AutoRegistration();
    ASSERT_EQ(channel.GetDeviceControllers().size(), 1u);
    EXPECT_EQ(channel.GetDeviceControllers().front()->GetDeviceInfo()->dev_type_, "StorageBattery");
    EXPECT_EQ(StoredAddresses(*StoredSettings()).size(), 4u);
}

// ---------------------------------------------------------------- commands

TEST_F(EchonetChannelControllerTest, ReadsAndWritesNameOneLoggedDevice) {
    InstallPlant(PlantOptions());
    InstallBothDefinitions();
    EchonetChannelController channel;
    // Before discovery no device is logged.
    EXPECT_EQ(channel.ReadFromEchonetDevice(
                  {{"ClassCode", "0x7D"}, {"MakerCode", "0x000006"}, {"Serial", "SIM-B001"}, {"EPC", "0xE5"}}),
              "");
    channel.AutoRegistration();

    struct Case {
        std::string class_code, maker, serial, epc;
        std::string expected;
    };
    // Class and property may be given in hex or decimal: 125 is 0x7D and 229 is 0xE5. A hex
    // property must be "0x" and two digits. The maker must have the stored form, since the same
    // number with more digits finds nothing. The inverter's 0xE0 holds 500, that is 0x01F4, and
    // appears as "0xf401" because the low byte comes first. Anything that fails gives an empty
    // string.
    const std::vector<Case> reads{
        {"0x7D", "0x000006", "SIM-B001", "0xE5", "0x32"},
        {"125", "0x000006", "SIM-B001", "229", "0x32"},
        {"0x27D", "0x000006", "SIM-B001", "0xE5", "0x32"},  // the class is taken as a byte
        {"0x7D", "0x000006", "SIM-B001", "E5", ""},        // two characters
        {"0x7D", "0x000006", "SIM-B001", "0x0E5", ""},     // five characters
        {"0x7D", "0x000006", "SIM-B001", "0xZZ", ""},
        {"0x7D", "0x000006", "SIM-B001", "", ""},
        {"0x7D", "0x000006", "SIM-S001", "0xE5", ""},      // the inverter's serial
        {"0x7D", "0x000008", "SIM-B001", "0xE5", ""},
        {"0x7D", "0x00000006", "SIM-B001", "0xE5", ""},
        {"0x79", "0x000008", "SIM-S001", "0xE0", "0xf401"},  // host byte order
        {"0x79", "0x000008", "SIM-S001", "224", "0xf401"},
        {"0x79", "0x000008", "SIM-S001", "0xB0", ""},      // not answered
    };
    for (const Case& test : reads) {
        EXPECT_EQ(channel.ReadFromEchonetDevice({{"ClassCode", test.class_code},
                                                 {"MakerCode", test.maker},
                                                 {"Serial", test.serial},
                                                 {"EPC", test.epc}}),
                  test.expected)
            << test.class_code << " " << test.maker << " " << test.serial << " " << test.epc;
    }

    const EchonetChannelController::ParameterMap battery{
        {"ClassCode", "0x7D"}, {"MakerCode", "0x000006"}, {"Serial", "SIM-B001"}, {"EPC", "0xE5"}};
    // A copy, so that battery stays as it was for the final read. The steps below put one thing
    // wrong at a time: no data, a malformed property, then a serial that belongs to a device of
    // another class. The write succeeds once all of them are right.
    auto write = battery;
    EXPECT_FALSE(channel.WriteToEchonetDevice(write));  // no WriteData
    write["WriteData"] = "64";
    write["EPC"] = "E5";
    EXPECT_FALSE(channel.WriteToEchonetDevice(write));
    write["EPC"] = "0xE5";
    write["Serial"] = "SIM-S001";
    EXPECT_FALSE(channel.WriteToEchonetDevice(write));
    write["Serial"] = "SIM-B001";
    EXPECT_TRUE(channel.WriteToEchonetDevice(write));
    // WriteData is decimal, and 64 is 0x40. Before this the property read 0x32, so the value shows
    // that the write reached the node.
    EXPECT_EQ(channel.ReadFromEchonetDevice(battery), "0x40");
}

// ---------------------------------------------------------------- access passes

TEST_F(EchonetChannelControllerTest, UnansweredDevicesGetTwoMorePassesPerCycle) {
    // The waits below may take up to 20 seconds each, together more than the default interval of
    // 60 seconds. A cycle started by the timer in between would add unicast requests and spoil the
    // count.
    PlantOptions options;
    // The cycle thread sleeps through the test after its first cycle.
    options.reception_interval = "600";
    InstallPlant(options);
    // With only the battery defined there is one controller, so one pass sends one unicast request
    // and unicast_count_ can be read as a number of passes.
    InstallDefinition("SimBattery.xml", kBatteryDefinition);
    EchonetChannelController channel;
    channel.Start();
    ASSERT_TRUE(WaitFor([&] { return channel.GetDeviceControllers().size() == 1; }, std::chrono::seconds(20)));
    const auto battery = channel.GetDeviceControllers().front();
    // A cycle in which it answers: once it has, that cycle queues nothing more.
    channel.Execute();
    ASSERT_TRUE(WaitFor([&] { return battery->HasResponded(); }, std::chrono::seconds(20)));

    // A cycle in which the device never answers: the first pass and two more.
    silent_ = true;
    // Taken after the answered cycle has ended, so requests from registration and from that cycle
    // are left out of the difference.
    const int before = unicast_count_;
    channel.Execute();
    ASSERT_TRUE(WaitFor([&] { return unicast_count_ - before >= 3; }, std::chrono::seconds(20)));
    // A cycle in which it answers at once: one pass. Passes run one after
    // another, so a fourth pass of the silent cycle would come before it.
    silent_ = false;
    channel.Execute();
    // The wait relies on the silent cycle having taken back the answer of the first one. If the
    // flag were still set from there, it would end at once and the count could be read too early.
    ASSERT_TRUE(WaitFor([&] { return battery->HasResponded(); }, std::chrono::seconds(20)));
    // Three passes from the silent cycle and one from the answered cycle. A third retry would give
    // 5, and a retry after an answer would too.
    EXPECT_EQ(unicast_count_ - before, 4);
    channel.Stop();
    EXPECT_FALSE(channel.IsStarted());
}

// ---------------------------------------------------------------- general settings from the devices

TEST_F(EchonetChannelControllerTest, PvStartupDateAndDeviceInformationFromOwnBattery) {
    // A battery of the system's own maker: the production number holds both
    // serials, the model text starts with the revision.
    const std::string own = kOwnManufacturerCode.substr(2);
    // The object lines take hex without "0x", hence the substr above. The production number holds
    // twelve bytes, six for each serial: 50 43 53 31 32 33 is "PCS123" and 42 41 54 34 35 36 is
    // "BAT456". The 8C text is 41, "A", filled up with zeros.
    LoadObjects("027D01 8A " + own + "\n027D01 8D 504353313233424154343536\n027D01 8C 410000000000000000000000"
                "\n027D01 DB 00\n");
    PlantOptions options;
    InstallPlant(options);
    DefinitionInfo info = kBatteryDefinition;
    // The node now reports "A" as its model and the system's own maker code, so the definition has
    // to say the same or the battery would not be registered.
    info.model = "A";
    info.version = "J";
    info.maker = kOwnManufacturerCode;
    InstallDefinition("OwnBattery.xml", info);
    EchonetChannelController channel;
    channel.AutoRegistration();

    // The date is read from the settings in memory and the device information below from the file,
    // so between them the checks cover both places.
    const auto general = SystemSettingXmlManager::GetInstance()->GetGeneral();
    ASSERT_NE(general, nullptr);
    EXPECT_EQ(general->GetPvStartupDate(), TimeStamp::Now()->FormatLocal("%Y-%m-%d"));
    const auto tree = StoredSettings();
    const XmlNode* info_node = tree->Find("general/echonetDeviceInfo");
    ASSERT_NE(info_node, nullptr);
    EXPECT_EQ(info_node->GetChildValue("pcsSerial"), "PCS123");
    EXPECT_EQ(info_node->GetChildValue("storageBatterySerial"), "BAT456");
    EXPECT_EQ(info_node->GetChildValue("storageBatteryRevision"), "A");
}

TEST_F(EchonetChannelControllerTest, PvStartupDateOnlyFromAStartedDevice) {
    const std::string own = kOwnManufacturerCode.substr(2);
    struct Case {
        std::string general;
        std::string db;
        std::string revision;
        std::string expected_date;
        std::string expected_revision;
    };
    const std::string today = TimeStamp::Now()->FormatLocal("%Y-%m-%d");
    // DB values 02 and 00 go with a filled revision, and 02 with today's date where none was set.
    // The second case leaves date and revision empty. The third has a date already, which is kept,
    // while the revision is still filled in.
    const std::vector<Case> cases{
        {"", "02", "42", today, "B"},
        {"", "01", "43", "", ""},
        {"<pvStartupDate>2020-02-02</pvStartupDate>", "00", "41", "2020-02-02", "A"},
    };
    for (const Case& test : cases) {
        LoadObjects("027D01 8A " + own + "\n027D01 8C " + test.revision + "0000000000000000000000\n027D01 DB " +
                    test.db + "\n");
        PlantOptions options;
        options.general = test.general;
        InstallPlant(options);
        DefinitionInfo info = kBatteryDefinition;
        info.maker = kOwnManufacturerCode;
        // The definition's model must be the letter the node reports: 41 is "A", 42 is "B" and 43
        // is "C". That way the battery is registered in all three cases, and an empty result does
        // not come from a missing definition.
        info.model = test.revision == "41" ? "A" : test.revision == "42" ? "B" : "C";
        InstallDefinition("OwnBattery.xml", info);
        EchonetChannelController channel;
        channel.AutoRegistration();
        EXPECT_EQ(SystemSettingXmlManager::GetInstance()->GetGeneral()->GetPvStartupDate(), test.expected_date)
            << test.db;
        const auto tree = StoredSettings();
        const XmlNode* info_node = tree->Find("general/echonetDeviceInfo");
        // The element exists in the second case too; it is just the revision inside it that stays
        // empty.
        ASSERT_NE(info_node, nullptr);
        EXPECT_EQ(info_node->GetChildValue("storageBatteryRevision"), test.expected_revision) << test.revision;
    }
}

// ---------------------------------------------------------------- end to end

// The sample node and the sample definitions under a running logging
// manager: the devices are registered once, read every cycle into the
// device log and the summaries, named in the error-rate log, and reached by
// the commands' reads and writes.
TEST_F(EchonetChannelControllerTest, LoggingRunsTheSampleNodeEndToEnd) {
    // Loads the sample again without the fixture's identification numbers, so the node is used as
    // it comes. The number checked near the end is therefore not kBatteryId.
    LoadObjects("", false);
    PlantOptions options;
    options.addresses = "";
    options.max_device_id = 0;
    options.reception_interval = "1";
    InstallPlant(options);
    for (const char* name : {"AsterStorage_SIM-BATT.xml", "BrightfieldSolar_SIM-PV.xml", "CorvusMetering_SIM-METER.xml"}) {
        root_.WriteFile(FileUtil::GetDeviceXmlDirPath() + "/" + name,
                        StringUtil::ReadFile(std::string(ORVF_SOURCE_DIR) + "/samples/DeviceXML/" + name));
    }
    ErrorRateLog::Init();
    LoggingManager* logging = LoggingManager::GetInstance();
    // Asks the logging manager at the time of the call, so each run gets the battery of the
    // channel then in use. Without a channel it gives nullptr and does not fail.
    const auto battery_of = [&]() -> std::shared_ptr<EchonetDeviceController> {
        const auto channel = logging->GetEchonetChannelController();
        return channel ? ControllerOf(*channel, "StorageBattery") : nullptr;
    };
    const std::string device_log = EchonetDeviceLogDatabase::GetInstance()->GetDataBaseFilePath();
    // Limited to the battery by its serial. The shell prints columns separated by "|", which is
    // the form the checks at the end search for.
    const auto stored_rows = [&] {
        return SqliteShell(device_log, "SELECT classCode, manufactureCode, serialNumber, epc, value FROM "
                                       "read_echonet_device_log WHERE serialNumber = 'SIM-B001' ORDER BY epc;");
    };
    // The second run starts with the settings the first one wrote. It has to find the three
    // devices again under the same addresses, so the battery's physical id is "0402" both times.
    for (int run = 0; run < 2; ++run) {
        logging->StartLogging();
        ASSERT_TRUE(WaitFor([&] { return logging->GetEchonetChannelController()->GetDeviceControllers().size() == 3; },
                            std::chrono::seconds(30)))
            << logging->GetEchonetChannelController()->GetDeviceControllers().size() << "\n"
            << root_.ReadFile(FileUtil::GetSystemSettingXmlPath());
        const auto battery = battery_of();
        ASSERT_NE(battery, nullptr);
        EXPECT_EQ(battery->GetLoggingDevice()->GetPhysicalId(), "0402");
        // A controller exists as soon as the device is registered, before any poll has been
        // answered. The commands and the summary are tried after the first answer.
        ASSERT_TRUE(WaitFor([&] { return battery->HasReceivedResponse(); }, std::chrono::seconds(30)));

        // The commands' road: the right device, the right property.
        const EchonetChannelController::ParameterMap remaining{
            {"ClassCode", "0x7D"}, {"MakerCode", "0x000006"}, {"Serial", "SIM-B001"}, {"EPC", "0xE4"}};
        EXPECT_EQ(logging->ReadFromEchonetDevice(remaining), "0x3c");
        EXPECT_EQ(logging->ReadFromEchonetDevice({{"ClassCode", "0x79"},
                                                  {"MakerCode", "0x000008"},
                                                  {"Serial", "SIM-S001"},
                                                  {"EPC", "0xE0"}}),
                  "0xf401");
        auto write = remaining;
        write["EPC"] = "0xE5";
        // The value differs between the runs, 40 (0x28) and then 41 (0x29), so the second read
        // cannot succeed on what the first run left in the node.
        write["WriteData"] = std::to_string(40 + run);
        EXPECT_EQ(logging->WriteToEchonetDevice(write), 1);
        write.erase("WriteData");
        EXPECT_EQ(logging->ReadFromEchonetDevice(write), run == 0 ? "0x28" : "0x29");

        // The summary road: the battery's power under its measurement id
        // (its first reply may have carried other properties).
        EXPECT_TRUE(WaitFor(
            [&] {
                const auto snapshot = battery->GetSummaryDevice()->TakeSnapshot();
                return snapshot != nullptr && snapshot->count("70110201") == 1u;
            },
            std::chrono::seconds(30)));
        // One entry per run, written while logging still runs and the devices are there to be
        // named. This is why the log must hold exactly two lines for 0402.
        logging->WriteErrorRateLog(std::make_shared<TimeStamp>());
        logging->StopLogging();
    }
    ErrorRateLog::Close();

    // Registered once: three addresses, with their identification numbers
    // and definitions, after two starts of logging.
    const auto tree = StoredSettings();
    ASSERT_NE(tree, nullptr);
    const auto addresses = StoredAddresses(*tree);
    // Still three after two runs, with maxDeviceId at 3 and not 6. The plant began with an empty
    // list and 0, so numbers and ids both start at 1.
    ASSERT_EQ(addresses.size(), 3u);
    EXPECT_EQ(addresses[1]->GetChildValue("deviceSettingFile"), "AsterStorage_SIM-BATT");
    // After FE and the maker 000006 come the bytes 53 49 4D 2D 42 30 30 31, the text "SIM-B001",
    // and then zeros up to 17 bytes.
    EXPECT_EQ(addresses[1]->GetChildValue("identificationNumber"), "0xFE00000653494D2D423030310000000000");
    EXPECT_EQ(tree->Find("channelList")->GetAttribute("maxDeviceId"), "3");

    // The device log holds the battery's rows: Timing 2 at every read, 1 once.
    const std::string rows = stored_rows();
    EXPECT_NE(rows.find("0x7d|0x000006|SIM-B001|0xd3|0x"), std::string::npos) << rows;
    EXPECT_NE(rows.find("0x7d|0x000006|SIM-B001|0xe4|0x3c"), std::string::npos) << rows;
    EXPECT_NE(rows.find("|0xca|"), std::string::npos) << rows;

    const std::string rates = root_.ReadFile(FileUtil::GetInstance()->GetLogDirPath() + "/ErrorRate.log");
    EXPECT_EQ(LogCapture::Count(rates, "PhId:[0402] ErrRate:["), 2u) << FileUtil::GetInstance()->GetLogDirPath();
}

// ---------------------------------------------------------------- real UDP (root only)

// echonet-lite devices (independent code) in private network namespaces
// (tools/echonet_netns.sh), the channel and every thread it starts in the
// namespace joined to them. Needs root, ip netns and the npm package.
TEST(EchonetChannelNamespaceTest, RegistersAndPollsEchonetLiteDevicesOverUdp) {
    // A plain TEST without the fixture, so no scripted network is installed and the channel uses
    // real sockets. Everything SetUp would do has to be repeated here.
    const std::string reason = test::EchonetNamespaceSkipReason();
    if (!reason.empty()) GTEST_SKIP() << reason;
    TestRoot root;
    MidResetLocalObjects();
    LoggerSettingXmlManager::GetInstance()->SetValue("LogLevel", "0");
    const std::string script = std::string(ORVF_SOURCE_DIR) + "/tools/echonet_netns.sh";
    // Built from the process id so that test runs at the same time get different namespace names.
    // The modulo keeps it to six characters at most.
    const std::string prefix = "c" + std::to_string(::getpid() % 100000);
    ProcessRunner runner;
    const auto up = runner.Run({script, "up", prefix}, true, 65536, std::chrono::seconds(30));
    // Declared before the result of "up" is checked. An ASSERT returns from the test, and the
    // destructor then still removes the namespaces, even if the script failed half way.
    struct Down {
        std::string script, prefix;
        ~Down() { ProcessRunner().Run({script, "down", prefix}, false, 0, std::chrono::seconds(30)); }
    } down{script, prefix};
    ASSERT_EQ(up.exit_status, 0) << up.output;
    std::istringstream lines(up.output);
    // "host NS ADDRESS", "device KIND NS ADDRESS SERIAL".
    std::string kind, word, ns, address, serial, host_ns, battery_serial, solar_serial;
    // Three words are read first because that is all a host line has. There word is the namespace
    // and ns takes the address. A device line has two more words, read below, and its word is the
    // kind.
    while (lines >> kind >> word >> ns) {
        if (kind == "host") {
            host_ns = word;
            continue;
        }
        lines >> address >> serial;
        (word == "battery" ? battery_serial : solar_serial) = serial;
    }

    PlantOptions options;
    options.addresses = "";
    options.max_device_id = 0;
    options.reception_interval = "1";
    root.WriteFile(FileUtil::GetSystemSettingXmlPath(), PlantText(options));
    ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->Load());
    for (const char* file : {"ElPeerWorks_ELBATT-01.xml", "ElPeerWorks_ELPV-01.xml"}) {
        root.WriteFile(FileUtil::GetDeviceXmlDirPath() + "/" + file,
                       StringUtil::ReadFile(std::string(ORVF_SOURCE_DIR) + "/samples/DeviceXML/" + file));
    }

    {
        // On Linux a new thread starts in the network namespace of the thread that creates it. The
        // channel therefore has to be built and started after this line. Being declared later, it
        // is also destroyed before the test thread leaves the namespace.
        test::InNamespace inside(host_ns);
        ASSERT_TRUE(inside.Entered());
        EchonetChannelController channel;
        channel.Start();
        ASSERT_TRUE(WaitFor([&] { return channel.GetDeviceControllers().size() == 2; }, std::chrono::seconds(30)));
        for (const auto& controller : channel.GetDeviceControllers()) {
            // All devices must have answered a poll before commands are sent and before the log
            // rows checked at the end can be expected.
            ASSERT_TRUE(WaitFor([&] { return controller->HasReceivedResponse(); }, std::chrono::seconds(30)));
        }
        const EchonetChannelController::ParameterMap battery{
            {"ClassCode", "0x7D"}, {"MakerCode", "0x000077"}, {"Serial", battery_serial}, {"EPC", "0xE5"}};
        auto write = battery;
        // 20 is 0x14. The inverter's 0xE5 is read afterwards and must still be 0x64, which shows
        // that the write went to the battery, although both devices have the same maker and
        // property code.
        write["WriteData"] = "20";
        EXPECT_TRUE(channel.WriteToEchonetDevice(write));
        EXPECT_EQ(channel.ReadFromEchonetDevice(battery), "0x14");
        EXPECT_EQ(channel.ReadFromEchonetDevice({{"ClassCode", "0x79"},
                                                 {"MakerCode", "0x000077"},
                                                 {"Serial", solar_serial},
                                                 {"EPC", "0xE5"}}),
                  "0x64");
        channel.Stop();
    }

    const auto tree = XmlNode::ParseFile(FileUtil::GetSystemSettingXmlPath());
    ASSERT_NE(tree, nullptr);
    const XmlNode* list = tree->Find("channelList/channel[no:4]/addressList");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->children_->size(), 2u);
    // A set, because two independent devices may answer discovery in either order and their
    // address numbers can be swapped from run to run.
    std::set<std::string> files;
    for (const auto& entry : *list->children_) {
        files.insert(entry->GetChildValue("deviceSettingFile"));
        // Ten characters are "0x", FE and the three maker bytes 000077. The rest differs between
        // the devices and is not checked.
        EXPECT_EQ(entry->GetChildValue("identificationNumber").substr(0, 10), "0xFE000077");
    }
    EXPECT_EQ(files, (std::set<std::string>{"ElPeerWorks_ELBATT-01", "ElPeerWorks_ELPV-01"}));
    // Read after the channel has stopped, so no polling thread is still adding rows.
    const std::string rows = SqliteShell(EchonetDeviceLogDatabase::GetInstance()->GetDataBaseFilePath(),
                                         "SELECT serialNumber, epc FROM read_echonet_device_log ORDER BY epc;");
    EXPECT_NE(rows.find(battery_serial + "|0xd3"), std::string::npos) << rows;
}

}  // namespace
}  // namespace orvf
