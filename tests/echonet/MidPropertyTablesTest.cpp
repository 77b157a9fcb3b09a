/*
 * Checks the tables describing device classes and their properties, and the functions that work on
 * them: lookup, property maps, range checks and conversion between wire and host order. A lookup
 * goes from an object code to its class entry, then to that class's analyze rows, and falls back
 * to the super class where the class has no row of its own; the node profile is the exception. The
 * first tests pin the contents and consistency of the tables, and the later ones use their values
 * through the functions. The tables are only read here, so the tests do not depend on each other's
 * order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "echonet/EchonetStackTestSupport.h"
#include "echonet/stack/MidPropertyTables.h"

namespace orvf {
namespace {

using test::Hex;

TEST(MidPropertyTables, RegistryOrderAndCount) {
    // The order is part of the expectation and is not numeric: 0x0EF0 comes first and 0x0279 last.
    // A search that relied on sorted codes would miss entries.
    static const std::uint32_t kOrder[] = {
        0x0EF0, 0x0024, 0x0131, 0x0132, 0x0136, 0x0137, 0x0138, 0x013A, 0x013B, 0x013C, 0x013D, 0x013E, 0x013F,
        0x0140, 0x0141, 0x0144, 0x0147, 0x0148, 0x0149, 0x0150, 0x0151, 0x0152, 0x0153, 0x0154, 0x0262, 0x0268,
        0x0269, 0x026A, 0x026C, 0x026D, 0x0270, 0x0271, 0x0274, 0x0275, 0x0276, 0x0277, 0x0278, 0x027D, 0x0284,
        0x0285, 0x0286, 0x0288, 0x0299, 0x029D, 0x03B0, 0x03B1, 0x03B3, 0x03B4, 0x03B5, 0x03B6, 0x03BA, 0x03BC,
        0x03BD, 0x03BE, 0x03BF, 0x03C0, 0x03C1, 0x03C2, 0x03C3, 0x03C4, 0x03C7, 0x03C8, 0x03C9, 0x03CA, 0x03CB,
        0x03CC, 0x03CD, 0x03CF, 0x03D0, 0x03D1, 0x03D2, 0x0402, 0x0403, 0x0404, 0x0405, 0x05FE, 0x05FF, 0x0279};
    std::size_t count = 0;
    const DeviceClassEntry* registry = MidDeviceClassRegistry(&count);
    // Asserted, not just expected, because the loop uses the same index for kOrder.
    ASSERT_EQ(count, 78u);
    std::size_t own = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Entries keep the class code with an empty instance byte, so 0x0EF0 is stored as
        // 0x0EF000.
        EXPECT_EQ(registry[i].class_code, kOrder[i] << 8) << i;
        if (MidAnlzRowCount(registry[i].anlz_tbl) != 0) ++own;
    }
    // The remaining classes have no rows of their own and rely on those of the super class.
    EXPECT_EQ(own, 5u);
    EXPECT_EQ(MidFindDeviceTable(0x013001, nullptr), MID_ERR_NO_OBJECT);
}

TEST(MidPropertyTables, RowCountsOfEveryTable) {
    struct Case {
        std::uint32_t eoj;
        std::size_t anlz_rows;
        std::size_t name_rows;
    };
    // The two kinds of table need not be equally long: 0x0288 has 14 analyze rows but 21 names.
    // 0x0262 has no analyze rows and still finds names. Its count of 0 also shows that the closing
    // row is not counted.
    static const Case kCases[] = {
        {0x0EF001, 19, 19}, {0x027D01, 53, 53}, {0x028801, 14, 21}, {0x05FF01, 17, 17}, {0x027901, 11, 11},
        {0x026201, 0, 24},
    };
    for (const Case& c : kCases) {
        const AnlzRow* table = nullptr;
        ASSERT_EQ(MidGetAnlzTbl(c.eoj, &table), MID_OK);
        EXPECT_EQ(MidAnlzRowCount(table), c.anlz_rows) << std::hex << c.eoj;
        const NameTableRow* names = nullptr;
        ASSERT_EQ(MidFindNameTbl(c.eoj, &names), MID_OK);
        EXPECT_EQ(MidNameRowCount(names), c.name_rows) << std::hex << c.eoj;
    }
    EXPECT_EQ(MidAnlzRowCount(MidSuperClassEntry()->anlz_tbl), 24u);
    std::size_t tables = 0;
    const NameTable* name_tables = MidNameTableRegistry(&tables);
    ASSERT_EQ(tables, 6u);
    // The super class is the table with class code 0, and it comes first.
    EXPECT_EQ(name_tables[0].class_code, 0u);
    const NameTableRow* names = nullptr;
    EXPECT_EQ(MidFindNameTbl(0x013001, &names), MID_ERR_NO_OBJECT);
}

TEST(MidPropertyTables, MaxPdcIsTheTypesWidthTimesItsCountAndEveryEpcIsNamed) {
    std::size_t count = 0;
    const DeviceClassEntry* registry = MidDeviceClassRegistry(&count);
    std::vector<const DeviceClassEntry*> entries{MidSuperClassEntry()};
    for (std::size_t i = 0; i < count; ++i) entries.push_back(&registry[i]);
    for (const DeviceClassEntry* entry : entries) {
        const NameTableRow* names = nullptr;
        // The super class entry has class code 0, which is no object to look up, so a registered
        // class is used to reach the names.
        ASSERT_EQ(MidFindNameTbl(entry->class_code ? entry->class_code : 0x013101, &names), MID_OK);
        // A table ends at the row whose EPC is 0; without that row the loop would run past the
        // end. A class without rows of its own still needs it.
        for (const AnlzRow* row = entry->anlz_tbl; row->epc != 0; ++row) {
            const std::size_t element = MidTypeElementSize(row->type);
            ASSERT_NE(element, 0u) << std::hex << entry->class_code << " " << int(row->epc);
            // From 0xF2 on, the element size is already that of the whole structure, so it is not
            // multiplied by the count. For a plain type it is: 0x14 is four bytes wide, and a
            // single one gives a maximum of 4.
            const bool composite = row->type >= 0xF2;
            EXPECT_EQ(row->max_pdc, composite ? element : element * row->count)
                << std::hex << entry->class_code << " " << int(row->epc);
            EXPECT_EQ(row->disabled, 0u);
            const NameTableRow* name = nullptr;
            EXPECT_EQ(MidFindNameRow(row->epc, names, &name), MID_OK)
                << std::hex << entry->class_code << " " << int(row->epc);
        }
    }
    const NameTableRow* solar = nullptr;
    ASSERT_EQ(MidFindNameTbl(0x027901, &solar), MID_OK);
    const NameTableRow* row = nullptr;
    ASSERT_EQ(MidFindNameRow(0xE1, solar, &row), MID_OK);
    // The trailing space is part of the stored name and has to match.
    EXPECT_STREQ(row->name, "measured_cumulative_amount_of_electricity_generated ");
    EXPECT_STREQ(row->unit, "0.001kWh");
    ASSERT_EQ(MidFindNameRow(0x80, solar, &row), MID_OK);  // from the super class names
    EXPECT_STREQ(row->name, "operating_status");
}

TEST(MidPropertyTables, AnalyzeRowLookup) {
    struct Case {
        std::uint32_t eoj;
        std::uint8_t epc;
        std::uint32_t mask;
        int result;
        std::uint8_t max_pdc;
    };
    // The mask names the access that must be allowed: 1 for Get, 2 for Set, 4 for Announce, and 0
    // for no condition. A property without that access is reported just like one that does not
    // exist, as 0x88 with mask 2 shows. The 253 bytes of 0xD5 are one count byte and 84 object
    // codes of three bytes. 0x0262 has no rows itself, so its 0x9A comes from the super class.
    static const Case kCases[] = {
        {0x0EF001, 0x81, 0, MID_ERR_NO_EPC, 0},  // the node profile inherits nothing
        {0x0EF001, 0xD5, 4, MID_OK, 253},
        {0x027D01, 0x80, 0, MID_OK, 1},          // super class row
        {0x027D01, 0x88, 2, MID_ERR_NO_EPC, 0},  // Get and Announce only
        {0x027D01, 0xE2, 1, MID_OK, 4},
        {0x027D01, 0x10, 0, MID_ERR_NO_EPC, 0},
        {0x026201, 0x9A, 0, MID_OK, 5},
    };
    for (const Case& c : kCases) {
        const AnlzRow* table = nullptr;
        ASSERT_EQ(MidGetAnlzTbl(c.eoj, &table), MID_OK);
        const AnlzRow* row = nullptr;
        EXPECT_EQ(MidChkAnlzTbl(c.eoj, c.epc, c.mask, table, &row), c.result) << std::hex << c.eoj << int(c.epc);
        // The row is examined only after a success, since a failed lookup has none to offer.
        if (c.result == MID_OK) {
            EXPECT_EQ(row->max_pdc, c.max_pdc);
        }
    }
    const AnlzRow* row = nullptr;
    const AnlzRow* node = nullptr;
    ASSERT_EQ(MidGetAnlzTbl(0x0EF001, &node), MID_OK);
    // The same table and EPC fail in the first case above, because there the object code
    // identifies the node profile and rules out the super class.
    EXPECT_EQ(MidChkAnlzTblNoEoj(0x81, 0, node, &row), MID_OK);  // EOJ 0: the super class applies
}

TEST(MidPropertyTables, PropertyMapsComeOutOfTheTables) {
    struct Case {
        std::uint32_t eoj;
        std::uint32_t mask;
        std::uint8_t count;
        const char* list;  // list form, or null for the bitmap form
    };
    // Up to 15 properties the map is the count followed by the codes, so its size is the count
    // plus 1; from 16 on it is a bitmap of 17 bytes. Spaces in the text have no meaning and are
    // dropped when it is parsed.
    static const Case kCases[] = {
        {0x0EF001, 2, 2, "028 0bf"},
        {0x0EF001, 4, 2, "0280d5"},
        {0x0EF001, 1, 18, nullptr},
        {0x027D01, 4, 7, "078081 88aaabcfda"},
        {0x027D01, 1, 75, nullptr},
        {0x05FF01, 4, 3, "03808188"},
        {0x05FF01, 2, 9, "098081878f9397989 9c2"},
        {0x05FF01, 1, 41, nullptr},
    };
    for (const Case& c : kCases) {
        std::uint8_t map[17];
        std::uint8_t size = 0;
        ASSERT_EQ(MidGetPropertyMap(c.eoj, map, &size, c.mask), MID_OK);
        EXPECT_EQ(map[0], c.count) << std::hex << c.eoj << " " << c.mask;
        if (c.list) {
            const auto expected = test::Bytes(c.list);
            EXPECT_EQ(Hex(map, size), Hex(expected)) << std::hex << c.eoj << " " << c.mask;
        } else {
            EXPECT_EQ(size, 17);
            std::uint8_t epcs[128];
            std::size_t n = 0;
            // Reading the bitmap back has to give as many codes as its count byte says, which
            // checks the writing and the parsing against each other.
            ASSERT_EQ(MidParsePropertyMap(map, size, epcs, &n), MID_OK);
            EXPECT_EQ(n, c.count);
        }
    }
    std::uint8_t map[17];
    std::uint8_t size = 0;
    test::StackPrintCapture capture;
    EXPECT_EQ(MidGetPropertyMap(0x013001, map, &size, 1), MID_ERR_NO_OBJECT);
    EXPECT_EQ(capture.Printed(), "[MidGetPropertyMap]:analyze table not find [veoj=0x13001]\n");
}

// A map is a bitmap exactly when its PDC is 17: a list of 15 EPCs has PDC 16.
TEST(MidPropertyTables, PropertyMapFormFollowsThePdc) {
    // 15 codes are the longest list, 16 bytes with the count. Its size is one short of a bitmap's,
    // so this is where confusing the two forms would show.
    std::vector<std::uint8_t> list15{15};
    for (std::uint8_t e = 0x80; e < 0x80 + 15; ++e) list15.push_back(e);
    std::uint8_t epcs[128];
    std::size_t n = 0;
    ASSERT_EQ(MidParsePropertyMap(list15.data(), list15.size(), epcs, &n), MID_OK);
    ASSERT_EQ(n, 15u);
    EXPECT_EQ(epcs[14], 0x8E);
    const auto bitmap = test::Bytes("12 41414100004342410101000000000001 01 01");
    // Just the first 17 of the 19 bytes are handed over, the size that selects the bitmap form.
    ASSERT_EQ(MidParsePropertyMap(bitmap.data(), 17, epcs, &n), MID_OK);
    // The codes come from the bits and not from the leading byte, which says 0x12, or 18. Counting
    // the bits gives 2 + 2 + 2 + 3 + 2 + 2 + 1 + 1 + 1 = 16.
    EXPECT_EQ(n, 16u);
    EXPECT_EQ(epcs[0], 0x80);
    EXPECT_EQ(MidParsePropertyMap(list15.data(), 5, epcs, &n), MID_ERR);  // count byte disagrees
    // With 18 bytes it is no longer a bitmap, and as a list its count of 18 would need 19 bytes.
    EXPECT_EQ(MidParsePropertyMap(bitmap.data(), 18, epcs, &n), MID_ERR);
}

TEST(MidPropertyTables, RangeCheckWithCodes) {
    struct Case {
        std::uint8_t type;
        std::uint32_t value;
        std::int64_t min, max;
        // Bit 1 allows the overflow code and bit 2 the underflow code; with neither, a value out
        // of range is an error.
        int flags;
        int result;
        std::uint32_t after;
    };
    // For the unsigned 0x12 the codes are 0xFFFF and 0xFFFE; for the signed types the underflow
    // code is the lowest number, 0x8000 or 0x80000000. A value beyond the limit is replaced by its
    // code if the flag permits: 0x8000 is above 32766 and becomes 0xFFFF with flag 1, but stays
    // 0x8000 and gives MID_ERR with flag 0. The limits themselves are allowed, as the last case
    // shows.
    static const Case kCases[] = {
        {0x12, 0xFFFF, 0, 65533, 3, MID_OVERFLOW, 0xFFFF},
        {0x12, 0x8000, 0, 32766, 1, MID_OVERFLOW, 0xFFFF},
        {0x12, 0x8000, 0, 32766, 0, MID_ERR, 0x8000},
        {0x12, 0xFFFE, 0, 65533, 3, MID_UNDERFLOW, 0xFFFE},
        {0x02, 0x8000, -32767, 32766, 3, MID_UNDERFLOW, 0x8000},
        {0x02, 0xFFFF, -32767, 32766, 0, MID_OK, 0xFFFF},  // -1
        {0x04, 0x80000001, -999999999, -1, 2, MID_UNDERFLOW, 0x80000000},
        {0x11, 101, 0, 100, 0, MID_ERR, 101},
        {0x14, 999999999, 0, 999999999, 0, MID_OK, 999999999},
    };
    for (const Case& c : kCases) {
        std::uint8_t value[4];
        // All four bytes are written whatever the type. The low byte comes first, so a narrower
        // type finds its value at the start.
        MidWriteHost(value, 4, c.value);
        EXPECT_EQ(MidChkRange(value, c.type, c.min, c.max, c.flags), c.result) << std::hex << c.value;
        // The low three bits of these type codes are the width in bytes, for example 0x12 & 7 = 2.
        EXPECT_EQ(MidReadHost(value, c.type & 7), c.after);
    }
    std::uint8_t value[4] = {};
    // 0 lies within the limits, so the refusal is due to the type.
    EXPECT_EQ(MidChkRange(value, 0x91, 0, 1, 0), MID_ERR);
    EXPECT_EQ(MidChkRange(nullptr, 0x11, 0, 1, 0), MID_ERR);
}

TEST(MidPropertyTables, Conversions) {
    const std::uint8_t edt[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
    std::uint8_t host[8] = {};
    EXPECT_EQ(MidEndianConv(0x81, 2, 2, edt, 5, host, 8), 0);
    EXPECT_EQ(MidConvToHost(host, 8, edt, 5, 0x81, 2), 2);
    // The second argument picks a number within the source, counting from 1, and the result is the
    // number of bytes produced. The first four bytes 12345678 come out reversed.
    EXPECT_EQ(MidEndianConv(0x14, 1, 2, edt, 5, host, 8), 4);
    EXPECT_EQ(Hex(host, 4), "78563412");
    // 0xF1 is one byte followed by a 4-byte number: 12 stays in front and 3456789a becomes
    // 9a785634.
    EXPECT_EQ(MidEndianConv(0xF1, 1, 1, edt, 5, host, 8), 5);
    EXPECT_EQ(Hex(host, 5), "129a785634");
    // Two 4-byte numbers would take 8 bytes and the source has 5. This function reports failure as
    // 0, while MidConvToHost below returns -1.
    EXPECT_EQ(MidEndianConv(0x14, 2, 2, edt, 5, host, 8), 0);  // no second number in the source
    EXPECT_EQ(MidEndianConv(0x12, 1, 3, edt, 5, host, 8), 0);
    EXPECT_EQ(MidConvToHost(host, 8, edt, 5, 0x77, 1), -1);
    // A composite sized by the PDC takes whole numbers only.
    std::uint8_t ec[15] = {0x07, 0xE8, 1, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2};
    std::uint8_t out[103] = {};
    EXPECT_EQ(MidConvToHost(out, sizeof out, ec, 15, 0xF6, 15), 15);
    EXPECT_EQ(Hex(out, 15), "07e80101000001010000000200" "0000");
    EXPECT_EQ(MidConvToHost(out, sizeof out, ec, 13, 0xF6, 13), -1);
    // A fixed composite needs its whole size.
    EXPECT_EQ(MidConvToHost(out, sizeof out, ec, 15, 0xF2, 1), -1);
}

TEST(MidPropertyTables, ClassRangeCheck) {
    test::StackPrintCapture capture;
    const std::uint8_t ok[] = {0x30};
    const std::uint8_t bad[] = {0x32};
    // The limits come from the class's tables, so the object code and the EPC alone decide what is
    // allowed.
    EXPECT_EQ(MidRangeCheck(0x027D01, 0x80, 1, ok), MID_OK);
    EXPECT_EQ(MidRangeCheck(0x027D01, 0x80, 1, bad), MID_ERR);
    EXPECT_EQ(MidRangeCheck(0x027D01, 0x80, 0, ok), MID_ERR_SIZE);
    // The array has one byte although the size says two. The size is therefore compared with the
    // maximum before the value is read; reversing that order would read past the array.
    EXPECT_EQ(MidRangeCheck(0x027D01, 0x80, 2, ok), MID_ERR_SIZE);
    EXPECT_EQ(MidRangeCheck(0x013001, 0x80, 1, ok), MID_ERR_NO_OBJECT);
    EXPECT_EQ(MidRangeCheck(0x027D01, 0x10, 1, ok), MID_ERR_NO_EPC);
    // Searched for within the output, because the failed calls before and after it may print lines
    // of their own.
    EXPECT_NE(capture.Printed().find("[MidRangeCheck]:size overflow! [veoj=0x27d01][epc=80][max_size=1][size=2]\n"),
              std::string::npos);
}

}  // namespace
}  // namespace orvf
