/*
 * Checks the byte layout of the polling buffer for serial and LAN channels, and how a single
 * device's query is put into it. A header is followed by a table of 31 device entries and then by
 * 31 command slots, so an address gives an offset in both. Queries are set on buffers where
 * FillEightDevices has first entered devices 1 to 8, because SetCommand looks for an entry holding
 * the address before it accepts a query. Replies have a separate buffer with 31 slots of their
 * own, reached through a static lookup.
 */
#include "rs485/DeviceComProcessAccessData.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace orvf {
namespace {

using Data = DeviceComProcessAccessData;

std::int32_t Int32At(const Data& data, std::size_t offset) { return Data::ReadInt32(data.GetBuffer() + offset); }

// Meaningful only when the pointer lies in this object's own buffer; one before its start would
// wrap to a huge unsigned value.
std::size_t OffsetOf(const Data& data, const std::uint8_t* at) {
    return static_cast<std::size_t>(at - data.GetBuffer());
}

TEST(DeviceComProcessAccessDataTest, NewBuffersHoldTheirHeaderAndZerosElse) {
    struct Case {
        int type;
        int size;
    };
    // Each size is the end of the entry table plus 31 slots of 129 bytes: 286 + 3999 = 4285 and
    // 967 + 3999 = 4966.
    for (const Case& c : {Case{Data::kChannelTypeSerial, 4285}, Case{Data::kChannelTypeLan, 4966}}) {
        SCOPED_TRACE(c.type);
        const Data data(7, c.type);
        ASSERT_EQ(c.size, data.GetSize());
        EXPECT_EQ(c.size, Int32At(data, 0));
        EXPECT_EQ(0, Int32At(data, 4));
        EXPECT_EQ(7, Int32At(data, 8));
        EXPECT_EQ(c.type, data.GetBuffer()[12]);
        // ASSERT ends the test at the first stray byte instead of reporting thousands.
        for (int i = 13; i < c.size; ++i) ASSERT_EQ(0, data.GetBuffer()[i]) << "byte " << i;
    }
    // Type 3 is neither serial nor LAN, so no buffer exists and each accessor has to cope with
    // that.
    Data other(7, 3);
    EXPECT_EQ(0, other.GetSize());
    EXPECT_EQ(nullptr, other.GetBuffer());
    EXPECT_EQ(nullptr, other.GetCommandSlot(1));
    const std::uint8_t command[] = {2, 0, 1, 3};
    EXPECT_FALSE(other.SetCommand(1, command, sizeof(command)));
}

TEST(DeviceComProcessAccessDataTest, PlacesOfAnAddressFollowFromTheAddressAlone) {
    // No entry is filled in, so a lookup that searched for a stored address would fail here.
    Data serial(1, Data::kChannelTypeSerial);
    Data lan(2, Data::kChannelTypeLan);
    // Address 31, the last of every table, and address 1, the first.
    EXPECT_EQ(279u, OffsetOf(serial, serial.GetPortEntry(31)));
    // Serial entries are 7 bytes apart: 69 + 31 * 7 = 286 is the first slot, and 286 + 30 * 129 =
    // 4156 the last.
    EXPECT_EQ(4156u, OffsetOf(serial, serial.GetCommandSlot(31)));
    EXPECT_EQ(4285u, OffsetOf(serial, serial.GetCommandSlot(31)) + Data::kCommandSlotSize);
    EXPECT_EQ(69u, OffsetOf(serial, serial.GetPortEntry(1)));
    EXPECT_EQ(286u, OffsetOf(serial, serial.GetCommandSlot(1)));
    EXPECT_EQ(68u + 29 * 30, OffsetOf(lan, lan.GetLanEntry(31)));
    EXPECT_EQ(967u + 129 * 30, OffsetOf(lan, lan.GetCommandSlot(31)));
    EXPECT_EQ(4966u, OffsetOf(lan, lan.GetCommandSlot(31)) + Data::kCommandSlotSize);

    std::vector<std::uint8_t> response(Data::kResponseSize);
    // Result slots are 441 bytes apart after 68 leading bytes: 68 + 30 * 441 = 13298.
    EXPECT_EQ(13298, Data::GetResultSlot(response.data(), 31) - response.data());
    EXPECT_EQ(13739u, Data::GetResultSlot(response.data(), 31) - response.data() + Data::kResultSlotSize);
    EXPECT_EQ(68, Data::GetResultSlot(response.data(), 1) - response.data());

    // No place outside 1..31, and no entry of the other channel type.
    for (int address : {0, -1, 32, 255}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(nullptr, serial.GetPortEntry(address));
        EXPECT_EQ(nullptr, serial.GetCommandSlot(address));
        EXPECT_EQ(nullptr, lan.GetLanEntry(address));
        EXPECT_EQ(nullptr, Data::GetResultSlot(response.data(), address));
    }
    // Address 5 is in range, so the null comes from the channel type alone.
    EXPECT_EQ(nullptr, serial.GetLanEntry(5));
    EXPECT_EQ(nullptr, lan.GetPortEntry(5));
    EXPECT_EQ(nullptr, Data::GetResultSlot(nullptr, 5));
}

// Every device 1..8 has an entry and a query, as in a running cycle.
void FillEightDevices(Data* data) {
    for (int address = 1; address <= 8; ++address) {
        std::uint8_t* entry = data->GetChannelType() == Data::kChannelTypeSerial ? data->GetPortEntry(address)
                                                                                 : data->GetLanEntry(address);
        entry[0] = static_cast<std::uint8_t>(address);
        entry[1] = 0x13;
        std::uint8_t* slot = data->GetCommandSlot(address);
        slot[0] = static_cast<std::uint8_t>(address);
        // Each device gets its own fill byte, 0xA5 for address 5, so leftovers of an earlier query
        // show up as non-zero.
        std::memset(slot + 1, 0xA0 + address, Data::kCommandMaxSize);
    }
}

TEST(DeviceComProcessAccessDataTest, SetCommandKeepsOneDeviceAndClearsTheOthers) {
    for (int type : {Data::kChannelTypeSerial, Data::kChannelTypeLan}) {
        SCOPED_TRACE(type);
        Data data(4, type);
        FillEightDevices(&data);
        // The first two bytes hold the length, low byte first: 6 bytes follow them.
        const std::uint8_t command[] = {6, 0, 5, 3, 0, 0, 0, 2};
        ASSERT_TRUE(data.SetCommand(5, command, sizeof(command)));

        for (int address = 1; address <= 31; ++address) {
            const std::uint8_t* entry =
                type == Data::kChannelTypeSerial ? data.GetPortEntry(address) : data.GetLanEntry(address);
            const std::uint8_t* slot = data.GetCommandSlot(address);
            if (address == 5) {
                EXPECT_EQ(5, entry[0]);
                EXPECT_EQ(0x13, entry[1]) << "the entry keeps its port settings";
                EXPECT_EQ(5, slot[0]);
                EXPECT_EQ(0, std::memcmp(command, slot + 1, sizeof(command)));
                // Starts at byte 9, after the address byte and the 8 command bytes; up to byte 128
                // the slot held 0xA5 before the call.
                for (std::size_t i = 1 + sizeof(command); i < Data::kCommandSlotSize; ++i) {
                    ASSERT_EQ(0, slot[i]) << "no byte of the earlier query stays behind, byte " << i;
                }
            } else {
                // A zero address byte marks an entry or slot as free.
                EXPECT_EQ(0, entry[0]) << address;
                EXPECT_EQ(0, slot[0]) << address;
            }
        }
    }
}

TEST(DeviceComProcessAccessDataTest, SetCommandRefusals) {
    // 129 bytes long, so that even the overlong case names memory that exists.
    const std::uint8_t command[129] = {2, 0, 9, 9};
    struct Case {
        const char* name;
        int address;
        int length;
        bool buffer_changes;  // every entry and slot cleared, as for an address no entry holds
    };
    const Case cases[] = {
        {"address without entry", 9, 4, true},
        {"address 0 matches no free entry", 0, 4, true},
        {"address 32", 32, 4, true},
        {"command longer than a slot", 5, 129, false},
        {"negative length", 5, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh buffer for each case, since a refused address wipes the entries the next case
        // needs.
        Data data(4, Data::kChannelTypeSerial);
        FillEightDevices(&data);
        // Copied out because GetBuffer points at the live bytes that SetCommand may change.
        const std::vector<std::uint8_t> before(data.GetBuffer(), data.GetBuffer() + data.GetSize());
        EXPECT_FALSE(data.SetCommand(c.address, command, c.length));
        const std::vector<std::uint8_t> after(data.GetBuffer(), data.GetBuffer() + data.GetSize());
        if (!c.buffer_changes) {
            EXPECT_TRUE(before == after);
            continue;
        }
        for (int address = 1; address <= 31; ++address) {
            EXPECT_EQ(0, data.GetPortEntry(address)[0]);
            EXPECT_EQ(0, data.GetCommandSlot(address)[0]);
        }
    }
    // Exactly a slot's room is accepted.
    Data data(4, Data::kChannelTypeSerial);
    FillEightDevices(&data);
    // 128 is the 129-byte slot less its address byte.
    EXPECT_TRUE(data.SetCommand(2, command, 128));
}

TEST(DeviceComProcessAccessDataTest, CloneIsAByteCopyThatGoesItsOwnWay) {
    Data data(9, Data::kChannelTypeLan);
    FillEightDevices(&data);
    const auto copy = data.Clone();
    ASSERT_EQ(data.GetSize(), copy->GetSize());
    EXPECT_EQ(9, copy->GetChannelNumber());
    EXPECT_EQ(Data::kChannelTypeLan, copy->GetChannelType());
    EXPECT_EQ(0, std::memcmp(data.GetBuffer(), copy->GetBuffer(), data.GetSize()));

    const std::uint8_t command[] = {2, 0, 1, 1};
    // Selecting device 3 clears device 1 in the copy; with a shared buffer the original's entry 1
    // would read 0 below.
    ASSERT_TRUE(copy->SetCommand(3, command, sizeof(command)));
    EXPECT_EQ(1, data.GetLanEntry(1)[0]) << "the original keeps its devices";
}

}  // namespace
}  // namespace orvf
