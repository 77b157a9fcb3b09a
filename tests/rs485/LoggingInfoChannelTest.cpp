/*
 * Builds channel descriptions by two routes and checks what comes out. The settings tests load a
 * plant and hand its channel entry to Create and CreatePcsOnly. The command tests hand a parameter
 * map and a loaded definition to CreateForDevice. The definitions must be installed before a
 * factory runs, because a device whose definition cannot be loaded is dropped, and a channel left
 * without devices comes back as null.
 */
#include "rs485/LoggingInfoChannel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devicedef/DeviceOperation.h"
#include "rs485/DeviceDescriptionTestSupport.h"
#include "rs485/LoggingInfoDevice.h"
#include "support/LogCapture.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

using namespace description_test;

// Keeps the order of GetDevices, so a comparison with the result checks the polling order as well
// as which devices were kept.
std::vector<int> AddressesOf(const LoggingInfoChannel& channel) {
    std::vector<int> addresses;
    for (const auto& device : channel.GetDevices()) addresses.push_back(device->GetAddress());
    return addresses;
}

class LoggingInfoChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallDefinition("Pcs.xml", SampleText(kSamplePcs));
        InstallDefinition("Sensor.xml", SampleText(kSampleSensor));
    }

    TestRoot root_;
};

// The channel entry's number, code, interval in milliseconds and subnet,
// and the devices kept in address-list order; refused devices are left out
// and the others are polled.
TEST_F(LoggingInfoChannelTest, ASettingsChannelKeepsItsPollableDevicesInListOrder) {
    // A loadable definition where "../x" points: it stays unused.
    InstallDefinition("../x.xml", SampleText(kSamplePcs));
    // Of the five entries only 7 and 5 can be polled: 3 names a missing file, 1 is switched off
    // and 9 points outside the folder. The last argument is in seconds and comes back as 5000
    // milliseconds.
    LoadPlant(Channel(2,
                      Address(7) + Address(3, "", "Missing") + Address(5, "<type>WeatherSensor</type>", "Sensor") +
                          Address(1, "<comEnabled>0</comEnabled>") + Address(9, "", "../x"),
                      255, "10.0.0.", 5));
    LogCapture capture;
    const auto channel = LoggingInfoChannel::Create(ChannelEntry());
    const auto pcs_only = LoggingInfoChannel::CreatePcsOnly(ChannelEntry());
    const std::string log = capture.Finish();
    ASSERT_NE(channel, nullptr) << log;
    EXPECT_EQ(channel->GetChannelNumber(), 2);
    EXPECT_EQ(channel->GetBaudRate(), 255);
    EXPECT_EQ(channel->GetInterval(), 5000);
    EXPECT_EQ(channel->GetSubnet(), "10.0.0.");
    EXPECT_EQ(channel->GetChannelType(), LoggingInfoChannel::kChannelTypeLan);
    // 7 stands before 5 as in the list; a result sorted by address would fail here.
    EXPECT_EQ(AddressesOf(*channel), (std::vector<int>{7, 5}));
    ASSERT_NE(pcs_only, nullptr);
    EXPECT_EQ(AddressesOf(*pcs_only), (std::vector<int>{7}));
    EXPECT_EQ(pcs_only->GetInterval(), 5000);
    // The key is the channel and the address in two digits each, so channel 2 and address 3 give
    // 0203. The count is two because Create and CreatePcsOnly each try the entry and each write
    // the line.
    EXPECT_EQ(LogCapture::Count(log, "[E] LgInfDev Device definition not loaded, device not polled. key:[0203]"), 2u)
        << log;
    EXPECT_EQ(LogCapture::Count(log, "[E] LgInfDev Device definition not loaded, device not polled. key:[0209]"), 2u)
        << log;
}

// No description for the ECHONET Lite channel, for a channel whose devices
// are all refused, or for one without devices.
TEST_F(LoggingInfoChannelTest, ChannelsWithoutADeviceToPollGiveNone) {
    struct Case {
        const char* name;
        std::string channel;
    };
    // The two devices on channel 4 are ordinary ones that load on other channels, so the null
    // result there comes from the channel number and not from its devices.
    const std::vector<Case> cases = {
        {"ECHONET Lite channel", Channel(4, Address(1) + Address(2))},
        {"every device refused", Channel(1, Address(1, "<comEnabled>0</comEnabled>") + Address(2, "", "Missing"))},
        {"no address", Channel(1, "")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadPlant(c.channel);
        EXPECT_EQ(LoggingInfoChannel::Create(ChannelEntry()), nullptr);
        EXPECT_EQ(LoggingInfoChannel::CreatePcsOnly(ChannelEntry()), nullptr);
    }
    // PCSs only: a channel of sensors gives none.
    LoadPlant(Channel(1, Address(1, "<type>WeatherSensor</type>", "Sensor")));
    // Create must succeed here, which shows that the null of CreatePcsOnly comes from the device
    // type and not from a sensor that failed to load.
    EXPECT_NE(LoggingInfoChannel::Create(ChannelEntry()), nullptr);
    EXPECT_EQ(LoggingInfoChannel::CreatePcsOnly(ChannelEntry()), nullptr);
}

// Type 1 is serial and type 2 is LAN. Codes 5 and 6 sit on the two sides of the boundary, and -1
// shows that a negative code falls on the LAN side.
TEST_F(LoggingInfoChannelTest, TheBaudRateCodeTellsSerialFromLan) {
    struct Case {
        int code;
        int type;
    };
    const std::vector<Case> cases = {
        {0, 1}, {3, 1}, {5, 1}, {6, 2}, {254, 2}, {255, 2}, {-1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The constructor accepts an empty device list; it is the factories that turn such a
        // channel into null.
        EXPECT_EQ(LoggingInfoChannel(1, c.code, 1000, "", {}).GetChannelType(), c.type);
    }
}

// A command's channel: its numbers, the baud rate from the definition, one
// second of interval and the one device.
TEST_F(LoggingInfoChannelTest, ACommandChannelTakesTheBaudRateOfTheDefinition) {
    struct Case {
        std::string baud_rate;
        int code;
    };
    // The first six rates map to codes 0 to 5. A rate outside that list, a text that is no number
    // and an empty text all fall back to 3, the code of 9600.
    const std::vector<Case> cases = {
        {"1200", 0}, {"2400", 1}, {"4800", 2}, {"9600", 3}, {"19200", 4},
        {"38400", 5}, {"115200", 3}, {"fast", 3}, {"", 3},
    };
    const LoggingInfoChannel::ParameterMap parameters = {
        {"ChannelNumber", "2"}, {"485Address", "12"}, {"ModbusAddress", "3"}, {"Other", "x"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud_rate);
        InstallDefinition("Command.xml",
                          PcsWithDefaultParams("<lggrdev:BaudRate>" + c.baud_rate +
                                               "</lggrdev:BaudRate><lggrdev:Parity>Odd</lggrdev:Parity>"));
        // Each round rewrites the same file name, so the parsed copy has to go first; otherwise
        // LoadDefinition could return the rate of the round before.
        DeviceOperationFactory::GetInstance()->ForgetParsedDefinitions();
        const auto definition = LoadDefinition("Command.xml");
        ASSERT_NE(definition, nullptr);
        const auto channel = LoggingInfoChannel::CreateForDevice(parameters, definition);
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(channel->GetChannelNumber(), 2);
        EXPECT_EQ(channel->GetBaudRate(), c.code);
        EXPECT_EQ(channel->GetChannelType(), LoggingInfoChannel::kChannelTypeSerial);
        EXPECT_EQ(channel->GetInterval(), 1000);
        EXPECT_EQ(channel->GetSubnet(), "");
        ASSERT_EQ(channel->GetDevices().size(), 1u);
        const auto& device = *channel->GetDevices().front();
        // Channel 2 and 485Address 12 make the key; the Modbus address 3 has no part in it.
        EXPECT_EQ(device.GetDeviceKey(), "0212");
        EXPECT_EQ(device.GetModbusAddress(), 3);
        EXPECT_EQ(device.GetParity(), LoggingInfoDevice::kParityOdd);
        EXPECT_TRUE(device.GetDeviceOperation()->SharesModelWith(*definition));
    }
}

// Each refused call lacks one thing: the definition, its DefaultParams, or the 485Address. The
// last call has all three and must succeed. The need for DefaultParams belongs to the channel,
// since LoggingInfoDevice::CreateForCommand makes a device without them.
TEST_F(LoggingInfoChannelTest, ACommandChannelNeedsDefaultParamsAndADevice) {
    InstallDefinition("Bare.xml", PcsWithDefaultParams(""));
    const auto bare = LoadDefinition("Bare.xml");
    const auto pcs = LoadDefinition("Pcs.xml");
    ASSERT_NE(bare, nullptr);
    ASSERT_NE(pcs, nullptr);
    const LoggingInfoChannel::ParameterMap parameters = {
        {"ChannelNumber", "1"}, {"485Address", "1"}, {"ModbusAddress", "1"}};
    EXPECT_EQ(LoggingInfoChannel::CreateForDevice(parameters, nullptr), nullptr);
    EXPECT_EQ(LoggingInfoChannel::CreateForDevice(parameters, bare), nullptr);
    EXPECT_EQ(LoggingInfoChannel::CreateForDevice({{"ChannelNumber", "1"}, {"ModbusAddress", "1"}}, pcs), nullptr);
    EXPECT_NE(LoggingInfoChannel::CreateForDevice(parameters, pcs), nullptr);
}

}  // namespace
}  // namespace orvf
