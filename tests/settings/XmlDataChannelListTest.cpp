/*
 * Checks how the channel and contact parts of the plant settings are parsed, from whole lists down
 * to the fields of one device address. Small helpers turn a literal into a node tree and then into
 * a settings object, whose getters, and in some tests the captured log, show which values were
 * kept, replaced or refused. Further tests follow the lookup that leads from a household device's
 * serial number to a channel address, first in a given tree and then in the stored settings file.
 * That last test also registers its own hooks and must take them back before it ends.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/FileUtil.h"
#include "foundation/XmlNode.h"
#include "settings/SystemSettingXmlManager.h"
#include "settings/TestSystemSettingHooks.h"
#include "settings/XmlDataChannel.h"
#include "settings/XmlDataChannelAddress.h"
#include "settings/XmlDataChannelList.h"
#include "settings/XmlDataContactList.h"
#include "settings/XmlDataInputContact.h"
#include "settings/XmlDataLogCapture.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

// The log checks here concern the address parser alone, so this must be exactly its tag.
const std::string kTag = "XmlDatChAddr";

// A parse failure is recorded but the null tree is still returned, so callers go on with a null
// node, for which the Parse functions answer null.
std::unique_ptr<XmlNode> Tree(const std::string& xml) {
    auto tree = XmlNode::ParseString(xml);
    EXPECT_NE(tree, nullptr) << xml;
    return tree;
}

// The tree goes away when this returns, so the address must hold copies of its texts and not point
// into the nodes.
std::unique_ptr<XmlDataChannelAddress> ParseAddress(const std::string& xml) {
    auto tree = Tree(xml);
    return XmlDataChannelAddress::Parse(tree.get());
}

// The same lifetime rule holds for the whole list, with its channels and their addresses.
std::unique_ptr<XmlDataChannelList> ParseChannels(const std::string& xml) {
    auto tree = Tree(xml);
    return XmlDataChannelList::Parse(tree.get());
}

// The five parsers share one contract: a null node or a wrong element name gives null. The foreign
// element carries a number, so it is the name that makes it fail.
TEST(XmlDataChannelListTest, WrongOrMissingNodesGiveNothing) {
    EXPECT_EQ(XmlDataChannelList::Parse(nullptr), nullptr);
    EXPECT_EQ(XmlDataChannel::Parse(nullptr), nullptr);
    EXPECT_EQ(XmlDataChannelAddress::Parse(nullptr), nullptr);
    EXPECT_EQ(XmlDataContactList::Parse(nullptr), nullptr);
    EXPECT_EQ(XmlDataInputContact::Parse(nullptr), nullptr);
    auto other = Tree("<other no=\"1\"/>");
    EXPECT_EQ(XmlDataChannelList::Parse(other.get()), nullptr);
    EXPECT_EQ(XmlDataChannel::Parse(other.get()), nullptr);
    EXPECT_EQ(XmlDataChannelAddress::Parse(other.get()), nullptr);
    EXPECT_EQ(XmlDataContactList::Parse(other.get()), nullptr);
    EXPECT_EQ(XmlDataInputContact::Parse(other.get()), nullptr);
}

// The number is what makes an address usable, so a bad one drops the whole address instead of
// falling back to a default. Both ends of the range, 1 and 31, are accepted; 0, 32 and -1 are not.
TEST(XmlDataChannelListTest, AddressNumberOutsideOneToThirtyOneDropsTheAddress) {
    struct Case {
        std::string attribute;
        bool kept;
        std::int32_t no;
    };
    // A missing or empty number fails like 0 does. "0x1f" is read as hexadecimal and gives 31,
    // just inside the range, and "7abc" is accepted as 7 because the leading digits count.
    const std::vector<Case> cases = {
        {"", false, 0},          {"no=\"\"", false, 0},  {"no=\"0\"", false, 0},  {"no=\"32\"", false, 0},
        {"no=\"-1\"", false, 0}, {"no=\"1\"", true, 1},  {"no=\"31\"", true, 31}, {"no=\"0x1f\"", true, 31},
        {"no=\"7abc\"", true, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attribute);
        // Made anew for each row, so that the counts below cover that row's parse alone.
        XmlDataLogCapture log;
        auto address = ParseAddress("<address " + c.attribute + "><deviceName>d</deviceName></address>");
        if (c.kept) {
            ASSERT_NE(address, nullptr);
            EXPECT_EQ(address->GetNo(), c.no);
            EXPECT_EQ(log.Count("D", kTag, "no_ value is out of range."), 0u);
        } else {
            EXPECT_EQ(address, nullptr);
            EXPECT_EQ(log.Count("D", kTag, "no_ value is out of range."), 1u);
        }
    }
}

// One row per field rule: the children of an address with no 1, the value
// expected through its getter and how many out-of-range lines come.
TEST(XmlDataChannelListTest, FieldRules) {
    // Fields react differently to bad or empty input, so each row brings its own check. A device
    // id is tested as a number from 1 to 255 but stored as text: "256" is reported and still
    // returned as "256". A communication interval must lie from 0 to 31, and a bad one is replaced
    // by 0.
    struct Case {
        std::string children;
        std::string message;  // out-of-range line expected, "" for none
        // The rows pass generic lambdas; their parameter binds to a const address, so they can
        // call const getters only.
        std::function<bool(const XmlDataChannelAddress&)> check;
    };
    // An empty element mostly leaves things as they were: an interval of 5, a waiting time of 10
    // and the defaults 1 and 0 of the two enable flags all survive it. An empty type is the
    // exception and clears "PCS". Ids to ignore are collected in a set across repeated lists, with
    // empty ids and foreign elements skipped, so 0x10 joins 1 as 16. A file name is refused if it
    // has a slash or is just "." or ".."; "..a" passes. A refused name also clears an earlier good
    // one.
    const std::vector<Case> cases = {
        {"<deviceId>1</deviceId>", "", [](auto& a) { return a.GetDeviceId() == "1"; }},
        {"<deviceId>255</deviceId>", "", [](auto& a) { return a.GetDeviceId() == "255"; }},
        {"<deviceId>1.9</deviceId>", "", [](auto& a) { return a.GetDeviceId() == "1.9"; }},
        {"<deviceId>0</deviceId>", "dev_id value is out of range.", [](auto& a) { return a.GetDeviceId() == "0"; }},
        {"<deviceId>256</deviceId>", "dev_id value is out of range.",
         [](auto& a) { return a.GetDeviceId() == "256"; }},
        {"<deviceId>0.5</deviceId>", "dev_id value is out of range.",
         [](auto& a) { return a.GetDeviceId() == "0.5"; }},
        {"<deviceId>abc</deviceId>", "dev_id value is out of range.",
         [](auto& a) { return a.GetDeviceId() == "abc"; }},
        {"<deviceId></deviceId>", "", [](auto& a) { return a.GetDeviceId().empty(); }},
        {"<comInterval>31</comInterval>", "", [](auto& a) { return a.GetComInterval() == 31; }},
        {"<comInterval>0</comInterval>", "", [](auto& a) { return a.GetComInterval() == 0; }},
        {"<comInterval>32</comInterval>", "com_interval_ value is out of range.",
         [](auto& a) { return a.GetComInterval() == 0; }},
        {"<comInterval>-1</comInterval>", "com_interval_ value is out of range.",
         [](auto& a) { return a.GetComInterval() == 0; }},
        {"<comInterval></comInterval>", "", [](auto& a) { return a.GetComInterval() == 0; }},
        {"<comInterval>5</comInterval><comInterval></comInterval>", "",
         [](auto& a) { return a.GetComInterval() == 5; }},
        {"<comInterval>5</comInterval><comInterval>40</comInterval>", "com_interval_ value is out of range.",
         [](auto& a) { return a.GetComInterval() == 0; }},
        {"", "", [](auto& a) { return a.GetSelfConsumptionControlEnabled() == 1 && a.GetComEnabled() == 0; }},
        {"<selfConsumptionControlEnabled></selfConsumptionControlEnabled><comEnabled></comEnabled>", "",
         [](auto& a) { return a.GetSelfConsumptionControlEnabled() == 1 && a.GetComEnabled() == 0; }},
        {"<selfConsumptionControlEnabled>0</selfConsumptionControlEnabled><comEnabled>1</comEnabled>", "",
         [](auto& a) { return a.GetSelfConsumptionControlEnabled() == 0 && a.GetComEnabled() == 1; }},
        {"<ignoreMeasurementList><id>5</id><id>3</id><x>5</x><id></id></ignoreMeasurementList>", "",
         [](auto& a) { return a.GetIgnoreMeasurementList() == std::set<std::int32_t>{3, 5}; }},
        {"<ignoreMeasurementList><id>1</id></ignoreMeasurementList>"
         "<ignoreMeasurementList><id>0x10</id></ignoreMeasurementList>",
         "", [](auto& a) { return a.GetIgnoreMeasurementList() == std::set<std::int32_t>{1, 16}; }},
        {"<errorWaitingTime>10</errorWaitingTime><errorWaitingTime></errorWaitingTime>", "",
         [](auto& a) { return a.GetErrorWaitingTime() == 10; }},
        {"<type>PCS</type><type></type>", "", [](auto& a) { return a.GetType().empty(); }},
        // Device definition file names: plain file names only.
        {"<deviceSettingFile>PCS_A</deviceSettingFile>", "",
         [](auto& a) { return a.GetDeviceSettingFile() == "PCS_A"; }},
        {"<deviceSettingFile>..a</deviceSettingFile>", "", [](auto& a) { return a.GetDeviceSettingFile() == "..a"; }},
        {"<deviceSettingFile>a</deviceSettingFile><deviceSettingFile></deviceSettingFile>", "",
         [](auto& a) { return a.GetDeviceSettingFile() == "a"; }},
        {"<deviceSettingFile>../etc/passwd</deviceSettingFile>", "device_setting_file_ value is out of range.",
         [](auto& a) { return a.GetDeviceSettingFile().empty(); }},
        {"<deviceSettingFile>/etc/passwd</deviceSettingFile>", "device_setting_file_ value is out of range.",
         [](auto& a) { return a.GetDeviceSettingFile().empty(); }},
        {"<deviceSettingFile>sub/a</deviceSettingFile>", "device_setting_file_ value is out of range.",
         [](auto& a) { return a.GetDeviceSettingFile().empty(); }},
        {"<deviceSettingFile>.</deviceSettingFile>", "device_setting_file_ value is out of range.",
         [](auto& a) { return a.GetDeviceSettingFile().empty(); }},
        {"<deviceSettingFile>..</deviceSettingFile>", "device_setting_file_ value is out of range.",
         [](auto& a) { return a.GetDeviceSettingFile().empty(); }},
        {"<deviceSettingFile>a</deviceSettingFile><deviceSettingFile>../b</deviceSettingFile>",
         "device_setting_file_ value is out of range.", [](auto& a) { return a.GetDeviceSettingFile().empty(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.children);
        // Opened before the address is parsed, because the range messages are written while
        // parsing.
        XmlDataLogCapture log;
        auto address = ParseAddress("<address no=\"1\">" + c.children + "</address>");
        // No row may lose its address: with a valid number, a bad field is reported but does not
        // drop the whole device. The check below also needs the pointer.
        ASSERT_NE(address, nullptr);
        // For the row with intervals 5 and then 40 this expects 0: the later bad value does not
        // fall back to the earlier good one.
        EXPECT_TRUE(c.check(*address));
        const auto lines = log.Lines();
        // Counts range lines of any tag and wording, not just the expected message, so a second
        // field that complains as well makes the row fail.
        std::size_t out_of_range = 0;
        for (const auto& line : lines) {
            if (line.find("out of range") != std::string::npos) ++out_of_range;
        }
        // An empty message stands for a row that must log no range line at all. Otherwise exactly
        // one may come, and it must be the named one.
        if (c.message.empty()) {
            EXPECT_EQ(out_of_range, 0u);
        } else {
            EXPECT_EQ(out_of_range, 1u);
            EXPECT_EQ(log.Count("D", kTag, c.message), 1u);
        }
    }
}

// Nearly every child is given once, so a value stored under the wrong field shows up in a getter.
// The unknown child at the end must be ignored without harm to the rest.
TEST(XmlDataChannelListTest, ReadsEveryAddressField) {
    auto address = ParseAddress(
        "<address no=\"3\">"
        "<deviceId>12</deviceId><deviceName>PCS-1</deviceName>"
        "<enable_measurement_time>1</enable_measurement_time><enable_error_time>2</enable_error_time>"
        "<modbusAddress>3</modbusAddress><errorWaitingTime>60</errorWaitingTime>"
        "<ipAddressHostAddress>20</ipAddressHostAddress><unitId>4</unitId>"
        "<type>PCS</type><subtype>S</subtype><manufacturer>M</manufacturer><model>X1</model>"
        "<modelVersion>1.2</modelVersion><deviceSettingFile>pcs_x1</deviceSettingFile>"
        "<databit>8</databit><stopbit>1</stopbit><parity>2</parity>"
        "<comInterval>10</comInterval><comIntervalUnit>1</comIntervalUnit>"
        "<selfConsumptionControlEnabled>0</selfConsumptionControlEnabled><comEnabled>1</comEnabled>"
        "<identificationNumber>ID-9</identificationNumber><unknown>x</unknown>"
        "</address>");
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->GetNo(), 3);
    EXPECT_EQ(address->GetDeviceId(), "12");
    EXPECT_EQ(address->GetDeviceName(), "PCS-1");
    EXPECT_EQ(address->GetEnableMeasurementTime(), 1);
    // The value 2 comes back unchanged, so this field is a number and is not reduced to a yes or
    // no.
    EXPECT_EQ(address->GetEnableErrorTime(), 2);
    EXPECT_EQ(address->GetModbusAddress(), 3);
    EXPECT_EQ(address->GetErrorWaitingTime(), 60);
    EXPECT_EQ(address->GetIpAddressHostAddress(), 20);
    EXPECT_EQ(address->GetUnitId(), 4);
    EXPECT_EQ(address->GetType(), "PCS");
    EXPECT_EQ(address->GetSubtype(), "S");
    EXPECT_EQ(address->GetManufacturer(), "M");
    EXPECT_EQ(address->GetModel(), "X1");
    EXPECT_EQ(address->GetModelVersion(), "1.2");
    EXPECT_EQ(address->GetDeviceSettingFile(), "pcs_x1");
    EXPECT_EQ(address->GetDatabit(), 8);
    EXPECT_EQ(address->GetStopbit(), 1);
    EXPECT_EQ(address->GetParity(), 2);
    EXPECT_EQ(address->GetComInterval(), 10);
    EXPECT_EQ(address->GetComIntervalUnit(), 1);
    EXPECT_EQ(address->GetSelfConsumptionControlEnabled(), 0);
    EXPECT_EQ(address->GetComEnabled(), 1);
    EXPECT_EQ(address->GetIdentificationNumber(), "ID-9");
}

// Bad entries are left out one by one and do not spoil their channel or list. The addresses keep
// document order, not number order, so 2 comes before 1.
TEST(XmlDataChannelListTest, ChannelsKeepTheirValidAddressesInOrder) {
    auto list = ParseChannels(
        "<channelList maxDeviceId=\"12\">"
        "<channel no=\"1\">"
        "<baudRate>3</baudRate><receptionInterval>60</receptionInterval>"
        "<ipAddressSubnetAddress>192.168.1</ipAddressSubnetAddress>"
        "<addressList><address no=\"2\"/><address no=\"32\"/><other no=\"3\"/><address no=\"1\"/></addressList>"
        "<addressList><address no=\"5\"/></addressList>"
        "</channel>"
        "<notAChannel no=\"9\"/>"
        "<channel no=\"4\"><addressList><address no=\"7\"><type>StorageBattery</type></address></addressList>"
        "</channel>"
        "<channel><baudRate></baudRate></channel>"
        "</channelList>");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetMaxDeviceId(), 12);
    // Three of the four children count: the foreign element is skipped, but the channel without a
    // number stays.
    ASSERT_EQ(list->GetChannels().size(), 3u);

    const auto& first = *list->GetChannels()[0];
    EXPECT_EQ(first.GetNo(), 1);
    EXPECT_EQ(first.GetBaudRate(), 3);
    EXPECT_EQ(first.GetReceptionInterval(), 60);
    EXPECT_EQ(first.GetIpAddressSubnetAddress(), "192.168.1");
    // The numbers are gathered in list order, so the comparison checks both which addresses remain
    // and how they are arranged.
    std::vector<std::int32_t> numbers;
    for (const auto& address : first.GetAddressList()) numbers.push_back(address->GetNo());
    // A second addressList appends; the bad address and the foreign element are left out.
    EXPECT_EQ(numbers, (std::vector<std::int32_t>{2, 1, 5}));

    const auto& echonet = *list->GetChannels()[1];
    EXPECT_EQ(echonet.GetNo(), 4);
    ASSERT_EQ(echonet.GetAddressList().size(), 1u);
    EXPECT_EQ(echonet.GetAddressList()[0]->GetType(), "StorageBattery");

    // A channel is treated more mildly than an address. A missing number gives 0 and keeps the
    // channel, while an address without a number is dropped. The empty baud rate also reads as 0.
    const auto& bare = *list->GetChannels()[2];
    EXPECT_EQ(bare.GetNo(), 0);
    EXPECT_EQ(bare.GetBaudRate(), 0);
    EXPECT_FALSE(bare.HasAddress());
    // One usable address anywhere is enough, so the bare channel does not turn this false.
    EXPECT_TRUE(list->HasAnyAddress());
}

// The first channel has address elements, but one has the number 0 and the other none, so both are
// dropped. The question is therefore about addresses that survived parsing, not about elements in
// the XML.
TEST(XmlDataChannelListTest, HasAnyAddressIsFalseWhenEveryAddressIsBad) {
    auto list = ParseChannels(
        "<channelList>"
        "<channel no=\"1\"><addressList><address no=\"0\"/><address/></addressList></channel>"
        "<channel no=\"2\"/>"
        "</channelList>");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetChannels().size(), 2u);
    EXPECT_FALSE(list->GetChannels()[0]->HasAddress());
    EXPECT_FALSE(list->HasAnyAddress());
    // The list has no maxDeviceId attribute, which reads as 0.
    EXPECT_EQ(list->GetMaxDeviceId(), 0);

    auto empty = ParseChannels("<channelList/>");
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->HasAnyAddress());
}

// Names are returned as file names with ".xml" added, in a set, so "a" used by three addresses on
// two channels appears once. An empty or missing name adds nothing, not even a bare ".xml".
TEST(XmlDataChannelListTest, DeviceSettingFileNamesAreCollectedOnce) {
    auto list = ParseChannels(
        "<channelList>"
        "<channel no=\"1\"><addressList>"
        "<address no=\"1\"><deviceSettingFile>a</deviceSettingFile></address>"
        "<address no=\"2\"><deviceSettingFile>a</deviceSettingFile></address>"
        "<address no=\"3\"><deviceSettingFile></deviceSettingFile></address>"
        "<address no=\"4\"/>"
        "</addressList></channel>"
        "<channel no=\"2\"><addressList>"
        "<address no=\"1\"><deviceSettingFile>b</deviceSettingFile></address>"
        "<address no=\"2\"><deviceSettingFile>a</deviceSettingFile></address>"
        "</addressList></channel>"
        "</channelList>");
    ASSERT_NE(list, nullptr);
    // A channel reports just its own files; the list below joins the sets of both channels.
    EXPECT_EQ(list->GetChannels()[0]->GetDeviceSettingFileNames(), (std::set<std::string>{"a.xml"}));
    EXPECT_EQ(list->GetDeviceSettingFileNames(), (std::set<std::string>{"a.xml", "b.xml"}));
}

// The lookup takes two steps: the serial number selects a household device, and that device's
// virtual communication address selects the channel address with the same number. Duplicates are
// put into both steps, because they are resolved in opposite ways.
TEST(XmlDataChannelListTest, VirtualPcsAddressIsFoundThroughTheHouseholdDevice) {
    auto channel_tree = Tree(
        "<channel no=\"4\"><addressList>"
        "<address no=\"2\"/><address no=\"3\"><deviceName>first</deviceName></address>"
        "<address no=\"3\"><deviceName>second</deviceName></address>"
        "</addressList></channel>");
    auto channel = XmlDataChannel::Parse(channel_tree.get());
    ASSERT_NE(channel, nullptr);
    // Points into the channel, which therefore has to stay alive through all the lookups below.
    const auto* addresses = &channel->GetAddressList();

    // S1 appears twice, first with 2 and then with 3, S2 names a number that no address has, and
    // S3 gives no number.
    auto root = Tree(
        "<logger><deviceList><houseHoldSolarPowerGenerationDeviceList>"
        "<houseHoldSolarPowerGenerationDevice><serialNumber>S1</serialNumber>"
        "<virtualPcsCommunicationAddress>2</virtualPcsCommunicationAddress></houseHoldSolarPowerGenerationDevice>"
        "<houseHoldSolarPowerGenerationDevice><serialNumber>S1</serialNumber>"
        "<virtualPcsCommunicationAddress>3</virtualPcsCommunicationAddress></houseHoldSolarPowerGenerationDevice>"
        "<houseHoldSolarPowerGenerationDevice><serialNumber>S2</serialNumber>"
        "<virtualPcsCommunicationAddress>9</virtualPcsCommunicationAddress></houseHoldSolarPowerGenerationDevice>"
        "<houseHoldSolarPowerGenerationDevice><serialNumber>S3</serialNumber>"
        "</houseHoldSolarPowerGenerationDevice>"
        "</houseHoldSolarPowerGenerationDeviceList></deviceList></logger>");

    // The last matching device wins; the first address of that number is returned.
    auto found = XmlDataChannelAddress::FindVirtualPcsAddress("S1", addresses, root.get());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetDeviceName(), "first");

    // Each failing step ends in null: S2 leads to 9, which is not in the list, S3 has no number to
    // look for, and "none" matches no device. A null address list, a null root and settings
    // without the household list do the same, so callers have to test the result.
    EXPECT_EQ(XmlDataChannelAddress::FindVirtualPcsAddress("S2", addresses, root.get()), nullptr);
    EXPECT_EQ(XmlDataChannelAddress::FindVirtualPcsAddress("S3", addresses, root.get()), nullptr);
    EXPECT_EQ(XmlDataChannelAddress::FindVirtualPcsAddress("none", addresses, root.get()), nullptr);
    EXPECT_EQ(XmlDataChannelAddress::FindVirtualPcsAddress("S1", nullptr, root.get()), nullptr);
    EXPECT_EQ(XmlDataChannelAddress::FindVirtualPcsAddress("S1", addresses, nullptr), nullptr);
    auto no_list = Tree("<logger><deviceList/></logger>");
    EXPECT_EQ(XmlDataChannelAddress::FindVirtualPcsAddress("S1", addresses, no_list.get()), nullptr);
}

// Without a tree argument the lookup takes the settings from the stored file. The test goes from a
// null list to a missing file and then to a readable one, and counts along the way how often a
// stop of the daemon is asked for.
TEST(XmlDataChannelListTest, VirtualPcsAddressLookupReadsTheStoredSettingsFile) {
    TestRoot root;
    int kills = 0;
    // The hook keeps a reference to the local counter, so it must not stay registered after this
    // test returns.
    SystemSettingHooks::Register(std::make_shared<TestSystemSettingHooks>([&kills] { ++kills; }));
    auto channel_tree = Tree("<channel no=\"4\"><addressList><address no=\"6\"/></addressList></channel>");
    auto channel = XmlDataChannel::Parse(channel_tree.get());
    ASSERT_NE(channel, nullptr);

    // With no address list there is nothing to find, and the answer must come without a request to
    // stop.
    EXPECT_EQ(XmlDataChannelAddress::FindVirtualPcsAddress("S1", nullptr), nullptr);
    EXPECT_EQ(kills, 0);
    // No stored file: nothing found (the loader reports the unreadable file itself).
    EXPECT_EQ(XmlDataChannelAddress::FindVirtualPcsAddress("S1", &channel->GetAddressList()), nullptr);
    // The missing file may have led to a stop request, which is not what this test judges. The
    // counter starts again so that the last check covers the readable file alone.
    kills = 0;

    // The file goes to the path that FileUtil gives, and it ties S1 to number 6, the one address
    // in the channel built above.
    root.WriteFile(FileUtil::GetSystemSettingXmlPath(),
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<logger><deviceList><houseHoldSolarPowerGenerationDeviceList>"
                   "<houseHoldSolarPowerGenerationDevice><serialNumber>S1</serialNumber>"
                   "<virtualPcsCommunicationAddress>6</virtualPcsCommunicationAddress>"
                   "</houseHoldSolarPowerGenerationDevice>"
                   "</houseHoldSolarPowerGenerationDeviceList></deviceList></logger>\n");
    auto found = XmlDataChannelAddress::FindVirtualPcsAddress("S1", &channel->GetAddressList());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetNo(), 6);
    // An unknown serial number in a readable file is an ordinary miss: null, and no request to
    // stop.
    EXPECT_EQ(XmlDataChannelAddress::FindVirtualPcsAddress("S2", &channel->GetAddressList()), nullptr);
    EXPECT_EQ(kills, 0);

    // Removes the hook while the counter it refers to still exists. The settings manager is reset
    // next, so that a later test does not meet the instance used here.
    SystemSettingHooks::Register(nullptr);
    SystemSettingXmlManager::ResetInstanceForTest();
}

// Covers input contacts: a foreign element is skipped, while a contact without a number is kept,
// as a channel is. The three contacts show a full entry, explicit zeros, and missing or empty
// fields.
TEST(XmlDataChannelListTest, ContactInputs) {
    auto tree = Tree(
        "<contactList>"
        "<inputContact no=\"1\"><groupName>G</groupName><contactType>2</contactType>"
        "<contactName>OVGR</contactName><effective>1</effective><priority>3</priority></inputContact>"
        "<other no=\"5\"/>"
        "<inputContact no=\"2\"><contactType>0</contactType><effective>0</effective></inputContact>"
        "<inputContact><contactType></contactType><groupName>a</groupName><groupName>b</groupName></inputContact>"
        "</contactList>");
    auto list = XmlDataContactList::Parse(tree.get());
    ASSERT_NE(list, nullptr);
    const auto& contacts = list->GetInputContacts();
    ASSERT_EQ(contacts.size(), 3u);

    EXPECT_EQ(contacts[0]->GetNo(), 1);
    EXPECT_EQ(contacts[0]->GetGroupName(), "G");
    // The type is tested as a yes or no: 2 counts as set, while the explicit 0 and the empty text
    // further down do not.
    EXPECT_TRUE(contacts[0]->IsContactType());
    EXPECT_EQ(contacts[0]->GetContactName(), "OVGR");
    EXPECT_TRUE(contacts[0]->IsEffective());
    EXPECT_EQ(contacts[0]->GetPriority(), 3);

    EXPECT_EQ(contacts[1]->GetNo(), 2);
    EXPECT_FALSE(contacts[1]->IsContactType());
    EXPECT_FALSE(contacts[1]->IsEffective());

    // This contact has no number and no priority, so both read as 0, and it is not effective
    // because that element is absent. Its group name comes twice and the later "b" replaces "a".
    EXPECT_EQ(contacts[2]->GetNo(), 0);
    EXPECT_FALSE(contacts[2]->IsContactType());
    EXPECT_FALSE(contacts[2]->IsEffective());
    EXPECT_EQ(contacts[2]->GetGroupName(), "b");
    EXPECT_EQ(contacts[2]->GetPriority(), 0);
}

}  // namespace
}  // namespace orvf
