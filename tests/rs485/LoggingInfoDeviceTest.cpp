/*
 * Builds single device descriptions by two routes and compares their values and log lines with
 * what is expected. On the settings route a plant is loaded and one address entry goes to Create
 * and CreatePcsOnly; on the command route texts and a loaded definition go to CreateForCommand. A
 * refused device is a null pointer, so many tests also count log lines to tell why it was refused.
 * Definitions have to be installed before a device is made, and a LogCapture sees only what is
 * written between its construction and Finish, so its place in a test matters.
 */
#include "rs485/LoggingInfoDevice.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "devicedef/DeviceOperation.h"
#include "devicedef/DeviceOperationFactory.h"
#include "rs485/DeviceDescriptionTestSupport.h"
#include "support/LogCapture.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

using namespace description_test;

// Called by the fixture and again by the tests that open a TestRoot of their own in a loop, since
// each new root needs its own copies.
void InstallSamples() {
    InstallDefinition("Pcs.xml", SampleText(kSamplePcs));
    InstallDefinition("Sensor.xml", SampleText(kSampleSensor));
}

class LoggingInfoDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { InstallSamples(); }

    TestRoot root_;
};

// Every member of a settings device: the entry's own values, the plant's
// device list under its key, the definition shared with other devices of
// its file, and the Verbose lines.
TEST_F(LoggingInfoDeviceTest, ASettingsEntryGivesItsDeviceWithTheDeviceListParameters) {
    // Two entries share one definition file, but the device-list parameters are given for address
    // 2 alone. Address 3 therefore shows the values a device gets without them.
    LoadPlant(Channel(1, Address(2, "<unitId>9</unitId><enable_measurement_time>1</enable_measurement_time>"
                                    "<ignoreMeasurementList><id>256</id><id>0x10</id></ignoreMeasurementList>"
                                    "<selfConsumptionControlEnabled>1</selfConsumptionControlEnabled>") +
                             Address(3)),
              PcsParameters(1, 2, 1000, 1, 2));
    LogCapture capture;
    const auto device = LoggingInfoDevice::Create(ChannelEntry(), AddressEntry());
    const auto other = LoggingInfoDevice::Create(ChannelEntry(), AddressEntry(1));
    const std::string log = capture.Finish();
    ASSERT_NE(device, nullptr) << log;
    ASSERT_NE(other, nullptr);

    EXPECT_EQ(device->GetAddress(), 2);
    EXPECT_EQ(device->GetModbusAddress(), 102);
    EXPECT_EQ(device->GetDeviceNumber(), 12);
    EXPECT_EQ(device->GetErrorWaitingTime(), 60000);
    EXPECT_EQ(device->GetDeviceName(), "DEV-2");
    EXPECT_EQ(device->GetDeviceKey(), "0102");
    EXPECT_EQ(device->GetChannelNumber(), 1);
    // Data bits, stop bits and parity are codes and not counts: as the command test below shows, 3
    // stands for eight data bits and stop bits 0 for one stop bit.
    EXPECT_EQ(device->GetDataBits(), 3);
    EXPECT_EQ(device->GetStopBits(), 0);
    EXPECT_EQ(device->GetParity(), LoggingInfoDevice::kParityEven);
    // The time-out of 1000, delimiter type 1 and two delimiter bytes come from PcsParameters,
    // which is matched to the device by channel 1 and address 2.
    EXPECT_EQ(device->GetTimeout(), 1000);
    EXPECT_EQ(device->GetDelimiterType(), 1);
    EXPECT_EQ(device->GetDelimiterBytes(), 2);
    EXPECT_EQ(device->GetComInterval(), 20);
    EXPECT_EQ(device->GetComIntervalUnit(), 0);
    // The settings path never takes the definition's emergency-stop mode.
    EXPECT_EQ(device->GetEmergencyStopMode(), LoggingInfoDevice::kEmergencyStopNone);
    EXPECT_EQ(device->GetIpAddress(), "");
    EXPECT_EQ(device->GetPort(), 0);
    EXPECT_EQ(device->GetUnitId(), 9);
    EXPECT_TRUE(device->IsSelfConsumptionPcs());
    EXPECT_TRUE(device->IsComEnabled());
    EXPECT_TRUE(device->IsMeasurementTimeCheck());
    EXPECT_FALSE(device->IsErrorTimeCheck());
    // Identifiers are read in decimal and in hexadecimal: 0x10 becomes 16, and the set puts it
    // before 256.
    EXPECT_EQ(device->GetIgnoredAddresses(), (std::set<std::int32_t>{16, 256}));
    EXPECT_TRUE(device->IsIgnoredMeasurement(16));
    EXPECT_TRUE(device->IsIgnoredMeasurement(256));
    EXPECT_FALSE(device->IsIgnoredMeasurement(17));
    // The ignore list belongs to its own entry and must not reach the other device, even though
    // both share a definition.
    EXPECT_FALSE(other->IsIgnoredMeasurement(16));

    const auto definition = device->GetDeviceOperation();
    ASSERT_NE(definition, nullptr);
    // The parsed model is shared, but each device has its own operation object with its own key,
    // so 0102 and 0103 stay apart.
    EXPECT_EQ(definition->GetDeviceKey(), "0102");
    EXPECT_EQ(other->GetDeviceOperation()->GetDeviceKey(), "0103");
    EXPECT_TRUE(definition->SharesModelWith(*other->GetDeviceOperation()));

    // The entry without a device-list entry: time-out and delimiters 0.
    EXPECT_EQ(other->GetTimeout(), 0);
    EXPECT_EQ(other->GetDelimiterType(), 0);
    EXPECT_EQ(other->GetDelimiterBytes(), 0);

    // Two, because the line is written once for each of the two devices; address 3 has no flag in
    // its entry and still counts as taking part.
    EXPECT_EQ(LogCapture::Count(log, "[V] LgInfDev selfConsumptionControlEnabled pcs:1"), 2u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[V] LgInfDev Load [0102] [Pcs] [DEV-2]"), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[V] LgInfDev Load [0103] [Pcs] [DEV-3]"), 1u) << log;
    // A missing device-list entry is no error: address 3 loads with zeros and nothing is logged at
    // Error level.
    EXPECT_EQ(LogCapture::Count(log, "[E] "), 0u) << log;
}

// Only a PCS takes part in self-consumption control, whatever the entry
// says; CreatePcsOnly keeps PCSs alone.
TEST_F(LoggingInfoDeviceTest, SelfConsumptionFollowsTheTypeAndTheFlag) {
    // The line member is the end of the expected log line. It starts with a space and is matched
    // up to the line break, so " pcs:0" cannot be found inside " not pcs:0".
    struct Case {
        const char* name;
        std::string children;
        bool self_consumption;
        std::string line;
        bool pcs_only_kept;
    };
    // The third case fixes the default: a PCS whose entry has no flag takes part, so only an
    // explicit 0 leaves it out.
    const std::vector<Case> cases = {
        {"PCS taking part", "<selfConsumptionControlEnabled>1</selfConsumptionControlEnabled>", true, " pcs:1", true},
        {"PCS left out", "<selfConsumptionControlEnabled>0</selfConsumptionControlEnabled>", false, " pcs:0", true},
        {"PCS without the flag", "", true, " pcs:1", true},
        {"weather sensor with the flag set",
         "<type>WeatherSensor</type><deviceSettingFile>Sensor</deviceSettingFile>"
         "<selfConsumptionControlEnabled>1</selfConsumptionControlEnabled>",
         false, " not pcs:0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRoot root;
        InstallSamples();
        LoadPlant(Channel(1, Address(1, c.children)));
        LogCapture capture;
        const auto device = LoggingInfoDevice::Create(ChannelEntry(), AddressEntry());
        const auto pcs_only = LoggingInfoDevice::CreatePcsOnly(ChannelEntry(), AddressEntry());
        const std::string log = capture.Finish();
        ASSERT_NE(device, nullptr) << log;
        EXPECT_EQ(device->IsSelfConsumptionPcs(), c.self_consumption);
        // A PCS is built by both factories and writes the line twice. The sensor writes it once,
        // because CreatePcsOnly drops it before the line is reached.
        EXPECT_EQ(LogCapture::Count(log, "[V] LgInfDev selfConsumptionControlEnabled" + c.line + "\n"),
                  c.pcs_only_kept ? 2u : 1u)
            << log;
        EXPECT_EQ(pcs_only != nullptr, c.pcs_only_kept);
    }
}

// A LAN channel's code gives the port, and the device's IP address is the
// subnet text followed by its host number; other codes give neither.
TEST_F(LoggingInfoDeviceTest, ALanChannelGivesAddressAndPortByItsCode) {
    struct Case {
        int baud_rate;
        std::string ip_address;
        int port;
    };
    // Only 255 and 254 give a port. Code 6 gives neither port nor address, although
    // LoggingInfoChannel counts it as a LAN channel, so the channel type alone does not tell
    // whether a device has an address.
    const std::vector<Case> cases = {
        {255, "192.168.0.20", 502},
        {254, "192.168.0.20", 16001},
        {3, "", 0},
        {6, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud_rate);
        LoadPlant(Channel(2, Address(1, "<ipAddressHostAddress>20</ipAddressHostAddress>"), c.baud_rate,
                          "192.168.0."));
        const auto device = LoggingInfoDevice::Create(ChannelEntry(), AddressEntry());
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->GetIpAddress(), c.ip_address);
        EXPECT_EQ(device->GetPort(), c.port);
        EXPECT_EQ(device->GetDeviceKey(), "0201");
    }
}

// A device that cannot be polled is refused with an Error line that names
// it; an entry switched off is left out without one.
TEST_F(LoggingInfoDeviceTest, DevicesThatCannotBePolledAreRefused) {
    // An empty error_line means that the device is refused silently, with no Error line at all.
    struct Case {
        const char* name;
        std::string file;
        std::string children;
        std::string error_line;
    };
    // All cases use channel 1 and address 5, hence key 0105. Each case adds the file name as the
    // log shows it, which is empty where the settings kept no name.
    const std::string not_loaded = "[E] LgInfDev Device definition not loaded, device not polled. key:[0105] file:[";
    const std::vector<Case> cases = {
        {"communication off", "Pcs", "<comEnabled>0</comEnabled>", ""},
        {"no such file", "Missing", "", not_loaded + "Missing]"},
        {"a file that is no definition", "Broken", "", not_loaded + "Broken]"},
        // The settings keep plain names only: the entry names no file.
        {"a name outside the folder", "../x", "", not_loaded + "]"},
        {"no file named", "", "", not_loaded + "]"},
        {"no logging list", "NoLogging", "",
         "[E] LgInfDev Device definition has no logging list, device not polled. key:[0105] file:[NoLogging]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRoot root;
        InstallSamples();
        InstallDefinition("NoLogging.xml", SensorWithoutLoggingList());
        // The text breaks off inside its first tag, so the file exists but cannot be parsed. This
        // separates a broken file from a missing one.
        InstallDefinition("Broken.xml", "<lggrdev:Devices");
        // Loadable definitions where "../x" points and where an empty name
        // would lead if ".xml" were appended to it.
        InstallDefinition("../x.xml", SampleText(kSamplePcs));
        InstallDefinition(".xml", SampleText(kSamplePcs));
        LoadPlant(Channel(1, Address(5, c.children, c.file)));
        // Capturing starts after LoadPlant on purpose: the settings write a line of their own when
        // they drop "../x", and the counts below are about the device's refusal alone.
        LogCapture capture;
        EXPECT_EQ(LoggingInfoDevice::Create(ChannelEntry(), AddressEntry()), nullptr);
        EXPECT_EQ(LoggingInfoDevice::CreatePcsOnly(ChannelEntry(), AddressEntry()), nullptr);
        const std::string log = capture.Finish();
        // Create and CreatePcsOnly refuse the entry once each, which makes two lines. Counting
        // every Error line also catches a second, unexpected error beside the expected one.
        EXPECT_EQ(LogCapture::Count(log, "[E] "), c.error_line.empty() ? 0u : 2u) << log;
        if (!c.error_line.empty()) {
            EXPECT_EQ(LogCapture::Count(log, c.error_line + "\n"), 2u) << log;
        }
        // The Load line is the mark of a device that was made, so a refused one must not leave it
        // behind.
        EXPECT_EQ(LogCapture::Count(log, "LgInfDev Load ["), 0u) << log;
    }
}

// The settings drop a name outside the folder as they read it, and say
// which one, since the device's refusal can no longer.
TEST_F(LoggingInfoDeviceTest, ANameOutsideTheFolderIsNamedWhereTheSettingsDropIt) {
    // Here capturing starts before LoadPlant, because the line is written while the settings are
    // read and not when the device is created.
    LogCapture capture;
    LoadPlant(Channel(1, Address(5, "", "../x")));
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "deviceSettingFile is not a plain file name. address:[5] name:[../x]\n"), 1u)
        << log;
    EXPECT_EQ(LoggingInfoDevice::Create(ChannelEntry(), AddressEntry()), nullptr);
}

// A file name with a line break cannot write a line of its own.
TEST_F(LoggingInfoDeviceTest, TheRefusalLineKeepsTheFileNameOnIt) {
    // The character reference is turned into a real line break by the XML parser, so the stored
    // name consists of two lines.
    LoadPlant(Channel(1, Address(1, "", "a&#10;[E] forged")));
    LogCapture capture;
    EXPECT_EQ(LoggingInfoDevice::Create(ChannelEntry(), AddressEntry()), nullptr);
    const std::string log = capture.Finish();
    // The break shows up in the log as a backslash and the letter n, so the whole name stays
    // between its brackets and the only real line break is the one that ends the line.
    EXPECT_EQ(LogCapture::Count(log, "key:[0101] file:[a\\n[E] forged]\n"), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "\n[E] forged"), 0u) << log;
}

// The command path: the texts of the command, the line settings of the
// definition's DefaultParams, and the fixed waits of a one-shot device.
TEST_F(LoggingInfoDeviceTest, ACommandDeviceTakesTheDefinitionsDefaultParams) {
    struct Case {
        const char* name;
        std::string params;  // "-": no DefaultParams at all
        std::int16_t data_bits;
        std::int16_t stop_bits;
        std::int16_t parity;
        int delimiter_type;
        int delimiter_bytes;
        int interval;
        int unit;
        int emergency_stop_mode;
    };
    // Data bits 8 and 7 give 3 and 2, and other texts give 0. Stop bits 1, 1.5 and 2 give 0, 1 and
    // 2, and an unknown text gives 0 as one stop bit does. Odd is 1, Even is 0 and anything else
    // is 255; the match is case-sensitive, so "odd" is unknown. Stop mode cpu is 1 and contact is
    // 2, while the text "1" is not taken as a number and gives 0.
    const std::vector<Case> cases = {
        {"8, 1.5, odd",
         "<lggrdev:DataBits>8</lggrdev:DataBits><lggrdev:StopBits>1.5</lggrdev:StopBits>"
         "<lggrdev:Parity>Odd</lggrdev:Parity><lggrdev:DelimiterType>2</lggrdev:DelimiterType>"
         "<lggrdev:ByteAfterDelimiter>3</lggrdev:ByteAfterDelimiter>"
         "<lggrdev:ComInterval Grain=\"1\">2000</lggrdev:ComInterval>"
         "<lggrdev:EmergencyStopMode>contact</lggrdev:EmergencyStopMode>",
         3, 1, 1, 2, 3, 2000, 1, 2},
        {"empty data bits, two stop bits, even, cpu",
         "<lggrdev:DataBits></lggrdev:DataBits><lggrdev:StopBits>2</lggrdev:StopBits>"
         "<lggrdev:Parity>Even</lggrdev:Parity><lggrdev:EmergencyStopMode>cpu</lggrdev:EmergencyStopMode>",
         0, 2, 0, 0, 0, 0, 0, 1},
        {"7, 1, none, unknown stop mode",
         "<lggrdev:DataBits>7</lggrdev:DataBits><lggrdev:StopBits>1</lggrdev:StopBits>"
         "<lggrdev:Parity>None</lggrdev:Parity><lggrdev:EmergencyStopMode>1</lggrdev:EmergencyStopMode>",
         2, 0, 255, 0, 0, 0, 0, 0},
        {"texts no port knows", "<lggrdev:DataBits>12</lggrdev:DataBits><lggrdev:StopBits>3</lggrdev:StopBits>"
         "<lggrdev:Parity>odd</lggrdev:Parity>", 0, 0, 255, 0, 0, 0, 0, 0},
        {"no DefaultParams", "-", 0, 0, 255, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallDefinition("Command.xml", PcsWithDefaultParams(c.params == "-" ? "" : c.params));
        // The file keeps its name from case to case, so without this step LoadDefinition could
        // return the parameters of the case before.
        DeviceOperationFactory::GetInstance()->ForgetParsedDefinitions();
        const auto definition = LoadDefinition("Command.xml");
        ASSERT_NE(definition, nullptr);
        // The order is channel, bus address, Modbus address. The texts may be hexadecimal: "0x11"
        // becomes 17, and channel 3 with address 7 makes the key 0307.
        const auto device = LoggingInfoDevice::CreateForCommand("3", "7", "0x11", definition);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->GetDataBits(), c.data_bits);
        EXPECT_EQ(device->GetStopBits(), c.stop_bits);
        EXPECT_EQ(device->GetParity(), c.parity);
        EXPECT_EQ(device->GetDelimiterType(), c.delimiter_type);
        EXPECT_EQ(device->GetDelimiterBytes(), c.delimiter_bytes);
        EXPECT_EQ(device->GetComInterval(), c.interval);
        EXPECT_EQ(device->GetComIntervalUnit(), c.unit);
        EXPECT_EQ(device->GetEmergencyStopMode(), c.emergency_stop_mode);

        EXPECT_EQ(device->GetAddress(), 7);
        EXPECT_EQ(device->GetModbusAddress(), 17);
        EXPECT_EQ(device->GetChannelNumber(), 3);
        EXPECT_EQ(device->GetDeviceKey(), "0307");
        // From here on the values are the same in every case, because they do not come from
        // DefaultParams: the error wait is 1000000, the time-out 500, and what a settings entry
        // would give stays empty or zero.
        EXPECT_EQ(device->GetDeviceNumber(), 0);
        EXPECT_EQ(device->GetErrorWaitingTime(), 1000000);
        EXPECT_EQ(device->GetTimeout(), 500);
        EXPECT_EQ(device->GetDeviceName(), "");
        EXPECT_EQ(device->GetIpAddress(), "");
        EXPECT_EQ(device->GetPort(), 0);
        EXPECT_EQ(device->GetUnitId(), 0);
        EXPECT_TRUE(device->IsSelfConsumptionPcs());
        // The settings route refuses an entry with communication switched off, but a command
        // device is made with this flag false. Code that handles both kinds cannot take false as a
        // sign that there is no device.
        EXPECT_FALSE(device->IsComEnabled());
        EXPECT_FALSE(device->IsMeasurementTimeCheck());
        EXPECT_FALSE(device->IsErrorTimeCheck());
        EXPECT_TRUE(device->GetIgnoredAddresses().empty());
        ASSERT_NE(device->GetDeviceOperation(), nullptr);
        EXPECT_TRUE(device->GetDeviceOperation()->SharesModelWith(*definition));
        // The operation shares the model of the definition passed in but carries the key of the
        // command's device.
        EXPECT_EQ(device->GetDeviceOperation()->GetDeviceKey(), "0307");
    }
}

// Without a definition, or for an address that has no entry in the daemon's
// buffers, a command gets no device.
TEST_F(LoggingInfoDeviceTest, ACommandDeviceNeedsADefinitionAndAnAddressOfTheBus) {
    const auto definition = LoadDefinition("Pcs.xml");
    ASSERT_NE(definition, nullptr);
    LogCapture capture;
    EXPECT_EQ(LoggingInfoDevice::CreateForCommand("1", "1", "1", nullptr), nullptr);
    // 32 is the first address above the range and 0 the first below it. An empty text and "x",
    // which hold no number, are refused in the same way.
    for (const std::string address : {"0", "32", "", "x", "-1"}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(LoggingInfoDevice::CreateForCommand("1", address, "1", definition), nullptr);
    }
    // Both ends of the range, 1 and 31, must be accepted.
    EXPECT_NE(LoggingInfoDevice::CreateForCommand("1", "1", "1", definition), nullptr);
    EXPECT_NE(LoggingInfoDevice::CreateForCommand("1", "31", "1", definition), nullptr);
    const std::string log = capture.Finish();
    // Five lines for the five refused addresses. The call with the null definition, which is also
    // captured, adds none of them.
    EXPECT_EQ(LogCapture::Count(log, "[E] LgInfDev Command device address out of range."), 5u) << log;
    // The key is still formed from the refused number, channel 1 and address 32 giving 0132, so
    // the line tells which command failed.
    EXPECT_EQ(LogCapture::Count(log, "key:[0132] address:[32]\n"), 1u) << log;
}

}  // namespace
}  // namespace orvf
