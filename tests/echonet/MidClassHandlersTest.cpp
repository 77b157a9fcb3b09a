/*
 * Checks the rules for property values and the set and get handlers of the device classes, and the
 * packing of dates and composite values. A table of cases runs through the check function that the
 * device table gives for each class, and a second test compares the rule tables with the property
 * tables. The MidImages tests call the handlers directly on one object over a zeroed image, where
 * each accepted set shapes what the next get returns. No frames or sockets take part.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "echonet/EchonetStackTestSupport.h"
#include "echonet/stack/MidClassHandlers.h"
#include "echonet/stack/MidLocalObjects.h"
#include "echonet/stack/MidPropertyTables.h"

namespace orvf {
namespace {

using test::Bytes;

// One check per row: the class, the EPC, the value in host form (numbers
// least significant byte first), the result.
struct CheckCase {
    std::uint32_t class_code;
    std::uint8_t epc;
    // Hex text for Bytes, spaces allowed. It may be shorter than the property; CheckRules leaves
    // zeros behind it.
    const char* value;
    int result;
};

// Many rows stand in pairs on both sides of a limit. For EPC 84, fdff is 65533 and passes, feff
// (65534) is the underflow code and ffff (65535) the overflow code. For 85, ff c9 9a 3b is
// 999999999 and the next number is refused. Dates and times are not swapped: 270f0c1f is 31
// December 9999, 07d00d01 has month 13, and 173b is 23:59.
const CheckCase kCheckCases[] = {
    // Super class (reached through a class without own handlers).
    {0x026200, 0x80, "30", MID_OK}, {0x026200, 0x80, "32", MID_ERR},
    {0x026200, 0x81, "01", MID_OK}, {0x026200, 0x81, "05", MID_ERR}, {0x026200, 0x81, "08", MID_OK},
    {0x026200, 0x84, "fdff", MID_OK}, {0x026200, 0x84, "ffff", MID_OVERFLOW}, {0x026200, 0x84, "feff", MID_UNDERFLOW},
    {0x026200, 0x85, "ff c9 9a 3b", MID_OK}, {0x026200, 0x85, "00 ca 9a 3b", MID_ERR},
    {0x026200, 0x87, "64", MID_OK}, {0x026200, 0x87, "65", MID_ERR},
    {0x026200, 0x8E, "270f0c1f", MID_OK}, {0x026200, 0x8E, "07d00d01", MID_ERR},
    {0x026200, 0x93, "61", MID_OK}, {0x026200, 0x93, "43", MID_ERR},
    {0x026200, 0x97, "173b", MID_OK}, {0x026200, 0x97, "1800", MID_ERR},
    {0x026200, 0x98, "00000101", MID_ERR}, {0x026200, 0x98, "00010101", MID_OK},
    {0x026200, 0x9A, "4400000000", MID_OK}, {0x026200, 0x9A, "4500000000", MID_ERR},
    {0x026200, 0x90, "00", MID_ERR}, {0x026200, 0x9C, "00", MID_ERR}, {0x026200, 0xA0, "00", MID_ERR},
    // Node profile: no super class rules.
    {0x0EF000, 0x80, "31", MID_OK}, {0x0EF000, 0x80, "32", MID_ERR}, {0x0EF000, 0x81, "00", MID_ERR},
    {0x0EF000, 0xD5, "54", MID_OK}, {0x0EF000, 0xD5, "55", MID_ERR}, {0x0EF000, 0xBF, "ffff", MID_OK},
    // Storage battery.
    {0x027D00, 0xE0, "00000000", MID_ERR}, {0x027D00, 0xD3, "00000000", MID_OK},
    {0x027D00, 0xD3, "ffffffff", MID_OK},            // -1
    {0x027D00, 0xD3, "ffffff7f", MID_OVERFLOW},      // overflow code
    {0x027D00, 0xD3, "00ca9a3b", MID_OVERFLOW},      // 1000000000 clamped
    {0x027D00, 0xE0, "00ca9a3b", MID_ERR},
    {0x027D00, 0xE1, "0180", MID_OK},                // -32767
    {0x027D00, 0xE1, "0080", MID_ERR},
    {0x027D00, 0xC8, "ffffffff 00ca9a3b", MID_OVERFLOW},  // first value decides
    {0x027D00, 0xC8, "01000000 00ca9a3b", MID_OVERFLOW},
    {0x027D00, 0xCA, "fe7f 0100", MID_OK}, {0x027D00, 0xCA, "ff7f 0100", MID_OVERFLOW},
    {0x027D00, 0xCF, "47", MID_ERR}, {0x027D00, 0xCF, "49", MID_OK}, {0x027D00, 0xDA, "40", MID_OK},
    {0x027D00, 0xD7, "00", MID_OK}, {0x027D00, 0xD7, "01", MID_ERR}, {0x027D00, 0xDB, "02", MID_OK},
    {0x027D00, 0xE4, "64", MID_OK}, {0x027D00, 0xE4, "65", MID_ERR}, {0x027D00, 0xE6, "ff", MID_OK},
    {0x027D00, 0xED, "fdff", MID_OK}, {0x027D00, 0xED, "feff", MID_ERR}, {0x027D00, 0x80, "32", MID_ERR},
    // Low-voltage smart electric energy meter.
    {0x028800, 0xD0, "00", MID_ERR}, {0x028800, 0xD7, "08", MID_OK}, {0x028800, 0xD7, "00", MID_ERR},
    {0x028800, 0xE0, "feffffff", MID_OK}, {0x028800, 0xE0, "00e1f505", MID_ERR},
    {0x028800, 0xE1, "0d", MID_OK}, {0x028800, 0xE1, "05", MID_ERR}, {0x028800, 0xE5, "ff", MID_OK},
    {0x028800, 0xE5, "64", MID_ERR}, {0x028800, 0xE7, "feffff7f", MID_OK}, {0x028800, 0xE7, "ffffff7f", MID_OVERFLOW},
    {0x028800, 0xE8, "fe7f 0100", MID_OK}, {0x028800, 0xE8, "ff7f 0100", MID_OVERFLOW},
    {0x028800, 0xEA, "07e801010c0000 64000000", MID_OK}, {0x028800, 0xEA, "000001010c0000 64000000", MID_ERR},
    {0x028800, 0xEA, "07e801010c0000 00e1f505", MID_ERR},
    {0x028800, 0xEC, "ffffffffffff0d", MID_ERR},     // 13 segments, even with no date
    {0x028800, 0xEC, "07e801010c1e01 01000000 feffffff", MID_OK},
    {0x028800, 0xEC, "07e801010c1f01 01000000 01000000", MID_ERR},  // minute 31
    {0x028800, 0xED, "ffffffffffff0d", MID_OK}, {0x028800, 0xED, "07e801010c0000", MID_ERR},
    {0x028800, 0x88, "41", MID_OK},                  // super
    // Controller.
    {0x05FF00, 0xCC, "00", MID_OK}, {0x05FF00, 0xCC, "08", MID_OK}, {0x05FF00, 0xCC, "05", MID_ERR},
    {0x05FF00, 0xC2, "0000", MID_ERR}, {0x05FF00, 0xC2, "0100", MID_OK}, {0x05FF00, 0xC6, "ff", MID_OK},
    {0x05FF00, 0xC9, "ffffffff", MID_OK}, {0x05FF00, 0xC9, "07e80000", MID_OK}, {0x05FF00, 0xC9, "07e80001", MID_ERR},
    {0x05FF00, 0xCA, "07e80101", MID_OK}, {0x05FF00, 0xCA, "07e80100", MID_ERR}, {0x05FF00, 0xE0, "00", MID_OK},
    {0x05FF00, 0x80, "31", MID_OK},
    // Household solar power generation.
    {0x027900, 0xD0, "03", MID_ERR}, {0x027900, 0xE0, "ffff", MID_OVERFLOW}, {0x027900, 0xE2, "00", MID_OK},
    {0x027900, 0xE4, "01", MID_ERR}, {0x027900, 0xE5, "65", MID_ERR}, {0x027900, 0xE9, "fdff", MID_OK},
};

TEST(MidClassHandlers, CheckRules) {
    for (const CheckCase& c : kCheckCases) {
        const DeviceClassEntry* entry = nullptr;
        ASSERT_EQ(MidFindDeviceTable(c.class_code, &entry), MID_OK);
        // The check function is given no length, so it gets a full zeroed buffer and never reads
        // leftovers of the row before.
        std::uint8_t value[kMaxEdt] = {};
        const auto bytes = Bytes(c.value);
        std::memcpy(value, bytes.data(), bytes.size());
        EXPECT_EQ(entry->check(c.epc, value), c.result) << std::hex << c.class_code << " " << int(c.epc) << " "
                                                          << c.value;
    }
}

// The rule tables name each EPC once and in order, and every rule of a class
// with its own table is about a property the class or the super class knows.
TEST(MidClassHandlers, RuleTablesAreOrderedAndCoverTheirTables) {
    const std::pair<std::uint32_t, const MidCheckTable*> kTables[] = {
        {0x0EF001, &MidNodeProfileCheckTable()}, {0x027D01, &MidStorageBatteryCheckTable()},
        {0x028801, &MidSmartMeterCheckTable()},  {0x05FF01, &MidControllerCheckTable()},
        {0x027901, &MidSolarCheckTable()},
    };
    for (const auto& [eoj, table] : kTables) {
        for (std::size_t i = 1; i < table->count; ++i) {
            // Strictly greater than the end of the rule before, so the ranges are in order and no
            // EPC falls under two rules.
            EXPECT_GT(table->rules[i].first, table->rules[i - 1].last) << std::hex << eoj;
        }
        const AnlzRow* anlz = nullptr;
        ASSERT_EQ(MidGetAnlzTbl(eoj, &anlz), MID_OK);
        // The table ends with a row whose EPC is 0. The search goes from the rows to the rules:
        // the EPC of each row must lie within some rule's range, both ends included.
        for (const AnlzRow* row = anlz; row->epc != 0; ++row) {
            bool named = false;
            for (std::size_t i = 0; i < table->count; ++i) {
                named = named || (row->epc >= table->rules[i].first && row->epc <= table->rules[i].last);
            }
            EXPECT_TRUE(named) << std::hex << eoj << " " << int(row->epc);
        }
    }
}

// One smart meter object whose entry points at image_. Both are set up afresh for each test, so
// every property starts as zeros and the first non-zero value set counts as a change.
class MidImages : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&image_, 0, sizeof image_);
        object_ = {0x028801, &image_, nullptr, 1, 0, {}};
    }
    PropertyImage image_;
    LocalObjectEntry object_;
};

TEST_F(MidImages, SuperClassSizesAndMarks) {
    std::uint8_t value[kMaxEdt] = {0x01};
    std::uint8_t size = 0;
    std::uint8_t out[kMaxEdt];
    // The size allowed for 81 depends on the first byte of the value: 01 needs 17 bytes, 00 takes
    // one. The get below finds the size from the stored value in the same way.
    EXPECT_EQ(MidSuperSet(&object_, 0x81, 1, value), MID_ERR_SIZE);
    EXPECT_EQ(MidSuperSet(&object_, 0x81, 17, value), MID_OK);
    ASSERT_EQ(MidSuperGet(&object_, 0x81, &size, out), MID_OK);
    EXPECT_EQ(size, 17);
    value[0] = 0x00;
    EXPECT_EQ(MidSuperSet(&object_, 0x81, 1, value), MID_OK);
    ASSERT_EQ(MidSuperGet(&object_, 0x81, &size, out), MID_OK);
    EXPECT_EQ(size, 1);
    // Two changes were accepted, the 17-byte value and the 1-byte one; the set refused for its
    // size left no mark.
    EXPECT_EQ(object_.announce_count, 2);
    EXPECT_EQ(MidSuperSet(&object_, 0x81, 1, value), MID_OK);  // unchanged: no mark
    EXPECT_EQ(object_.announce_count, 2);
    ASSERT_EQ(MidSuperGet(&object_, 0x83, &size, out), MID_OK);
    EXPECT_EQ(size, 9);
    EXPECT_EQ(MidSuperGet(&object_, 0x90, &size, out), MID_ERR);
    // A failed get also sets the size to 0; it was 9 from the get before.
    EXPECT_EQ(size, 0);
    EXPECT_EQ(MidDefaultGet(&object_, 0xA0, &size, out), MID_ERR);
}

TEST_F(MidImages, SmartMeterCompositeSizes) {
    std::vector<std::uint8_t> ec(23, 0);
    // Byte 6 is the number of segments, after 6 bytes of date and time. Each segment has two
    // 4-byte values, so two segments make 7 + 2 * 8 = 23 bytes, and 24 is refused below.
    ec[6] = 2;
    EXPECT_EQ(MidSmartMeterSet(&object_, 0xEC, 23, ec.data()), MID_OK);
    std::uint8_t size = 0, out[kMaxEdt];
    ASSERT_EQ(MidSmartMeterGet(&object_, 0xEC, &size, out), MID_OK);
    EXPECT_EQ(size, 23);
    ec.push_back(0);
    EXPECT_EQ(MidSmartMeterSet(&object_, 0xEC, 24, ec.data()), MID_ERR);
    EXPECT_EQ(MidSmartMeterSet(&object_, 0xD0, 1, ec.data()), MID_ERR);
    EXPECT_EQ(MidSmartMeterGet(&object_, 0xE9, &size, out), MID_ERR);
    EXPECT_EQ(size, 0);
    ASSERT_EQ(MidSmartMeterGet(&object_, 0xEA, &size, out), MID_OK);
    // Seven bytes of date and time and a 4-byte value.
    EXPECT_EQ(size, 11);
    ASSERT_EQ(MidSmartMeterGet(&object_, 0xED, &size, out), MID_OK);
    EXPECT_EQ(size, 7);
    EXPECT_EQ(MidSmartMeterSet(&object_, 0x80, 1, Bytes("30").data()), MID_OK);  // super
    // The accepted sets of EC and 80 leave one mark between them, so not every accepted set is
    // marked.
    EXPECT_EQ(object_.announce_count, 1);
}

TEST_F(MidImages, ControllerVariableFields) {
    // The same zeroed image now serves as a controller; the class must be changed before the first
    // call.
    object_.eoj = 0x05FF01;
    // Starts at 9 so that the 0 expected below must have been written by the get. An empty field
    // is a valid answer of size 0, not an error.
    std::uint8_t size = 9, out[kMaxEdt];
    ASSERT_EQ(MidControllerGet(&object_, 0xC5, &size, out), MID_OK);
    EXPECT_EQ(size, 0);
    const auto name = Bytes("6f72766664");
    EXPECT_EQ(MidControllerSet(&object_, 0xC5, 5, name.data()), MID_OK);
    ASSERT_EQ(MidControllerGet(&object_, 0xC5, &size, out), MID_OK);
    EXPECT_EQ(test::Hex(out, size), "6f72766664");
    std::vector<std::uint8_t> big(65, 0x41);
    // MID_OK does not prove that the value was stored: the 65 bytes are dropped and the 5-byte
    // name stays. Only reading back tells.
    EXPECT_EQ(MidControllerSet(&object_, 0xC5, 65, big.data()), MID_OK);  // ignored
    ASSERT_EQ(MidControllerGet(&object_, 0xC5, &size, out), MID_OK);
    EXPECT_EQ(size, 5);
    ASSERT_EQ(MidControllerGet(&object_, 0xC2, &size, out), MID_OK);
    EXPECT_EQ(size, 2);
}

TEST(MidDateTimes, PackCheckAndComposites) {
    std::uint8_t bytes[109] = {};
    std::uint8_t size = 0;
    ASSERT_EQ(MidPackDateTime(2024, 2, 29, 23, 59, 59, &size, bytes), MID_OK);
    // The year has its high byte first: 07e8 is 2024, 02 1d is 29 February, a leap day, and 17 3b
    // 3b is 23:59:59.
    EXPECT_EQ(test::Hex(bytes, size), "07e8021d173b3b");
    int y, mo, d, h, mi, s;
    ASSERT_EQ(MidUnpackDateTime(bytes, &y, &mo, &d, &h, &mi, &s), MID_OK);
    EXPECT_EQ(y * 10000 + mo * 100 + d, 20240229);
    EXPECT_EQ(MidChkDateTime(bytes), MID_OK);
    // Byte 4 is the hour, after two bytes of year, the month and the day; 23 is the last one
    // allowed.
    bytes[4] = 24;
    EXPECT_EQ(MidChkDateTime(bytes), MID_ERR);
    // Each output pointer is needed; a single null one makes the call fail.
    EXPECT_EQ(MidUnpackDateTime(bytes, &y, nullptr, &d, &h, &mi, &s), MID_ERR);

    MidFixedTimeValue fixed{{0x07, 0xE8, 1, 1, 0, 0, 0}, 99999999};
    ASSERT_EQ(MidPackFixedTimeValue(&fixed, bytes), MID_OK);
    EXPECT_EQ(MidChkFixedTimeValue(bytes, 0, 99999999), MID_OK);
    EXPECT_EQ(MidChkFixedTimeValue(bytes, 0, 99999998), MID_ERR);
    fixed.value = 0xFFFFFFFE;
    MidPackFixedTimeValue(&fixed, bytes);
    // FFFFFFFE passes although the range is 0 to 1: this code is exempt from the limits, and it
    // comes back unchanged from the unpacking below.
    EXPECT_EQ(MidChkFixedTimeValue(bytes, 0, 1), MID_OK);
    MidFixedTimeValue back{};
    ASSERT_EQ(MidUnpackFixedTimeValue(bytes, &back), MID_OK);
    EXPECT_EQ(back.value, 0xFFFFFFFEu);

    MidHistoryRecord history{{0x07, 0xE8, 1, 1, 0, 0, 0}, {}, 0xFFFFFFFE, 7};
    // The last of the 24 values, so the check with a limit of 4 below fails only if the whole
    // array is looked at.
    history.values[23] = 5;
    ASSERT_EQ(MidPackHistoryRecord(&history, bytes), MID_OK);
    // Three ranges in turn: 0 to 5 for the values, 0 to 1 for the field holding FFFFFFFE, which is
    // exempt again, and 0 to 7 for the last field.
    EXPECT_EQ(MidChkHistoryRecord(bytes, 0, 5, 0, 1, 0, 7), MID_OK);
    EXPECT_EQ(MidChkHistoryRecord(bytes, 0, 4, 0, 1, 0, 7), MID_ERR);
    EXPECT_EQ(MidChkHistoryRecord(bytes, 0, 5, 0, 1, 0, 6), MID_ERR);
    MidHistoryRecord history_back{};
    ASSERT_EQ(MidUnpackHistoryRecord(bytes, &history_back), MID_OK);
    EXPECT_EQ(history_back.values[23], 5u);

    // Month, day and hour, then 48 bytes, room for 24 values of two bytes.
    std::uint8_t day[51] = {12, 31, 23};
    // Stored as FFFB. Compared without a sign it would be 65531 and far above the limit of 5.
    MidWriteHost(day + 3, 2, static_cast<std::uint16_t>(-5));
    EXPECT_EQ(MidChkDayValues(day, -5, 5), MID_OK);  // signed compare
    EXPECT_EQ(MidChkDayValues(day, -4, 5), MID_ERR);
    // There is no month 13, so the record fails although its values are still in range.
    day[0] = 13;
    EXPECT_EQ(MidChkDayValues(day, -5, 5), MID_ERR);
}

}  // namespace
}  // namespace orvf
