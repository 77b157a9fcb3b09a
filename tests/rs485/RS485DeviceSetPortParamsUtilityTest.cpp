/*
 * Builds devices from sample settings or from a definition's default parameters, lets the utility
 * write their binary entries, and compares those entries byte by byte. There are two layouts: a
 * short one for a serial port and a longer one with IP text for the LAN. Multi-byte numbers are
 * expected low byte first in both. The whole-entry checks go through a helper that surrounds the
 * entry with filler, so a write outside it, or a byte inside it that was never set, fails the
 * comparison.
 */
#include "rs485/RS485DeviceSetPortParamsUtility.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rs485/DeviceDescriptionTestSupport.h"
#include "rs485/LoggingInfoDevice.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

using namespace description_test;
using Bytes = std::vector<std::uint8_t>;

class RS485DeviceSetPortParamsUtilityTest : public ::testing::Test {
protected:
    // Runs before every test, so the PCS definition is in place by the time a test body loads a
    // plant with SettingsDevice.
    void SetUp() override { InstallDefinition("Pcs.xml", SampleText(kSamplePcs)); }

    // The device of address entry `no` on a channel with the code.
    std::shared_ptr<LoggingInfoDevice> SettingsDevice(int no, const std::string& children, int baud_rate = 3,
                                                      const std::string& subnet = "",
                                                      const std::string& device_list = "") {
        // The plant is reloaded on each call, which lets one test create several devices with
        // different settings. The channel number is fixed at 1, which is why the callers pass 1
        // first to PcsParameters and repeat the address number after it.
        LoadPlant(Channel(1, Address(no, children), baud_rate, subnet), device_list);
        return LoggingInfoDevice::Create(ChannelEntry(), AddressEntry());
    }

    // A command device whose definition gives the DefaultParams.
    std::shared_ptr<LoggingInfoDevice> CommandDevice(const std::string& params) {
        InstallDefinition("Command.xml", PcsWithDefaultParams(params));
        // TheIntervalRule installs Command.xml again for each of its cases under the same name.
        // Definitions parsed earlier are dropped here so that the load below reads the new text
        // and not the previous case's.
        DeviceOperationFactory::GetInstance()->ForgetParsedDefinitions();
        return LoggingInfoDevice::CreateForCommand("1", "4", "4", LoadDefinition("Command.xml"));
    }

    // The entry written in the middle of a buffer that was in use before, at
    // an odd offset.
    template <std::size_t Size>
    Bytes Written(void (*write)(std::uint8_t*, const LoggingInfoDevice&), const LoggingInfoDevice& device) {
        std::array<std::uint8_t, Size + 3> buffer;
        // The filler is not zero, so a byte of the entry that the writer skips shows up as 0xAA in
        // the result instead of passing for a written zero.
        buffer.fill(0xAA);
        write(buffer.data() + 1, device);
        // The bytes directly before and directly after the entry must keep the filler. For a
        // 7-byte entry these are indexes 0 and 8, with the entry itself in 1 to 7.
        EXPECT_EQ(buffer[0], 0xAA);
        EXPECT_EQ(buffer[Size + 1], 0xAA);
        return Bytes(buffer.begin() + 1, buffer.begin() + 1 + Size);
    }

    TestRoot root_;
};

// The port entry of 8 data bits, one stop bit, even parity, 1000 ms and
// interval 20 in 50 ms steps.
TEST_F(RS485DeviceSetPortParamsUtilityTest, ThePortEntryOfASettingsDevice) {
    // The time-out 1000 is 0x03E8 and appears as E8 03 in bytes 2 and 3. The last byte is 20 steps
    // of 50 ms, or 1000 ms, divided by 4: 250.
    const auto device = SettingsDevice(9, "", 3, "", PcsParameters(1, 9, 1000, 0, 0));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ((Written<RS485DeviceSetPortParamsUtility::kPortEntrySize>(&RS485DeviceSetPortParamsUtility::SetPortParams,
                                                                        *device)),
              (Bytes{9, 0x13, 0xE8, 0x03, 0, 0, 250}));

    // The largest time-out that two bytes can hold, 65535, gives FF FF. The last two arguments, 2
    // and 16, arrive unchanged in bytes 4 and 5.
    const auto delimited = SettingsDevice(31, "", 3, "", PcsParameters(1, 31, 65535, 2, 16));
    ASSERT_NE(delimited, nullptr);
    EXPECT_EQ((Written<RS485DeviceSetPortParamsUtility::kPortEntrySize>(&RS485DeviceSetPortParamsUtility::SetPortParams,
                                                                        *delimited)),
              (Bytes{31, 0x13, 0xFF, 0xFF, 2, 16, 250}));
}

// The line byte is the OR of the three codes; codes no port has add nothing.
TEST_F(RS485DeviceSetPortParamsUtilityTest, TheLineByteCombinesTheThreeCodes) {
    struct Case {
        int data_bits;
        int stop_bits;
        int parity;
        std::uint8_t line;
    };
    // For example 2/1/255 gives 0x02 | 0x04 = 0x06, and 3/0/0 gives 0x03 | 0x10 = 0x13. Parity 0
    // is therefore a real choice that sets a bit, while 255 adds nothing. The rows 4/3/2 and
    // -1/-1/-1 hold only codes outside the known ones and leave the byte 0.
    const std::vector<Case> cases = {
        {0, 0, 255, 0x00}, {1, 0, 255, 0x01}, {2, 1, 255, 0x06}, {3, 2, 1, 0x3B},
        {3, 0, 0, 0x13},   {4, 3, 2, 0x00},   {-1, -1, -1, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.data_bits) + "/" + std::to_string(c.stop_bits) + "/" + std::to_string(c.parity));
        const auto device =
            SettingsDevice(1, "<databit>" + std::to_string(c.data_bits) + "</databit><stopbit>" +
                                  std::to_string(c.stop_bits) + "</stopbit><parity>" + std::to_string(c.parity) +
                                  "</parity>");
        ASSERT_NE(device, nullptr);
        std::array<std::uint8_t, RS485DeviceSetPortParamsUtility::kPortEntrySize> entry{};
        RS485DeviceSetPortParamsUtility::SetPortParams(entry.data(), *device);
        EXPECT_EQ(entry[1], c.line);
    }
}

// The interval counts in 4 ms: 50 ms steps when the unit is 0, the value as
// it is otherwise, at most 255.
TEST_F(RS485DeviceSetPortParamsUtilityTest, TheIntervalRule) {
    struct Case {
        std::string interval;
        std::string unit;
        std::uint8_t entry;
    };
    // 21 steps are 1050 ms, and 1050 / 4 = 262 is cut to 255; 3 / 4 rounds down to 0; a negative
    // interval also gives 0. The row with 2147483647 would overflow 32 bits when multiplied by 50
    // and must still end at 255.
    const std::vector<Case> cases = {
        {"20", "0", 250}, {"21", "0", 255}, {"2000", "1", 255}, {"1000", "1", 250},
        {"3", "1", 0},    {"0", "0", 0},    {"-40", "1", 0},    {"2147483647", "0", 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval + " unit " + c.unit);
        const auto device = CommandDevice("<lggrdev:ComInterval Grain=\"" + c.unit + "\">" + c.interval +
                                          "</lggrdev:ComInterval>");
        ASSERT_NE(device, nullptr);
        std::array<std::uint8_t, RS485DeviceSetPortParamsUtility::kPortEntrySize> entry{};
        RS485DeviceSetPortParamsUtility::SetPortParams(entry.data(), *device);
        EXPECT_EQ(entry[6], c.entry);
        // The command path's time-out.
        EXPECT_EQ(entry[2], 0xF4);
        // Together with the byte before it this is 0x01F4, a time-out of 500.
        EXPECT_EQ(entry[3], 0x01);
    }
}

// The LAN entry: address, the IP text with its NUL when it fits, a zero
// byte, port, unit id and time-out, little-endian.
TEST_F(RS485DeviceSetPortParamsUtilityTest, TheLanEntry) {
    struct Case {
        std::string subnet;
        int host;
        int baud_rate;
        bool ip_written;
    };
    // The host number is picked for the length of the text only, so values above 255 are fine
    // here. The text starts at byte 1 and has 17 bytes up to byte 17, so 16 characters and the NUL
    // just fit.
    const std::vector<Case> cases = {
        {"192.168.100.", 200, 255, true},   // 15 characters
        {"192.168.100.", 2000, 254, true},  // 16
        {"192.168.100.", 20000, 255, false},  // 17: left zero
        {"", 0, 254, true},
    };
    for (const Case& c : cases) {
        const std::string ip = c.subnet + std::to_string(c.host);
        SCOPED_TRACE(ip);
        const auto device = SettingsDevice(
            12, "<ipAddressHostAddress>" + std::to_string(c.host) + "</ipAddressHostAddress><unitId>258</unitId>",
            c.baud_rate, c.subnet, PcsParameters(1, 12, 1000, 0, 0));
        ASSERT_NE(device, nullptr);
        // Confirms the premise of the case: the device's address text is the subnet and the host
        // number joined, so its length is the one the row was chosen for.
        ASSERT_EQ(device->GetIpAddress(), ip);
        Bytes expected(RS485DeviceSetPortParamsUtility::kLanEntrySize, 0);
        expected[0] = 12;
        // The expected entry starts out all zero, which supplies the NUL after the text and the
        // zero byte at 18.
        if (c.ip_written) std::copy(ip.begin(), ip.end(), expected.begin() + 1);
        // The port follows from the channel's baud rate code: 255 gives 502 (F6 01 00 00) and 254
        // gives 16001 (81 3E 00 00).
        const std::uint32_t port = c.baud_rate == 255 ? 502 : 16001;
        for (int i = 0; i < 4; ++i) expected[19 + i] = static_cast<std::uint8_t>(port >> (8 * i));
        // The unit id 258 is 0x0102, so its low byte 02 comes first; a value above 255 shows that
        // more than one byte is written.
        expected[23] = 0x02;
        expected[24] = 0x01;
        expected[27] = 0xE8;
        expected[28] = 0x03;
        EXPECT_EQ((Written<RS485DeviceSetPortParamsUtility::kLanEntrySize>(
                      &RS485DeviceSetPortParamsUtility::SetLanParams, *device)),
                  expected);
    }
}

// There is nothing to compare: the test passes when both calls return without touching the null
// pointer.
TEST_F(RS485DeviceSetPortParamsUtilityTest, ANullEntryIsLeftAlone) {
    const auto device = SettingsDevice(1, "");
    ASSERT_NE(device, nullptr);
    RS485DeviceSetPortParamsUtility::SetPortParams(nullptr, *device);
    RS485DeviceSetPortParamsUtility::SetLanParams(nullptr, *device);
}

}  // namespace
}  // namespace orvf
