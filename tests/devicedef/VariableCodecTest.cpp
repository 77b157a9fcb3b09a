/*
 * Table-driven tests that build variables from attribute strings, feed them a reply or a received
 * text, and compare what they hand on, write or sort with worked values. Binary types take their
 * bytes from the reply, length and start register arguments, while character types mostly take the
 * text set with SetReceivedText before the call. RecordingDevice collects what ReceiveValue hands
 * on. Multi-byte numbers are big-endian in the tables, and the S types put the low 16-bit word
 * first. A LogCapture has to exist before the variable whose warning is expected is loaded or
 * used, and Finish yields the text that is then searched.
 */
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "devicedef/DeviceDefinitionState.h"
#include "devicedef/DeviceDefinitionTestSupport.h"
#include "devicedef/VariableBit.h"
#include "devicedef/VariableBitfield.h"
#include "devicedef/VariableHexbinary.h"
#include "devicedef/VariableString.h"
#include "devicedef/VariableUnit.h"
#include "foundation/ByteDataHolder.h"
#include "support/LogCapture.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

using testing_support::MakeVariable;
using testing_support::RecordingDevice;
using Bytes = std::vector<unsigned char>;

// Every type name a definition may give.
const char* const kAllTypes[] = {"char",      "int16",         "int32",      "int32S",     "int64",     "uint16",
                                 "uint24",    "uint32",        "uint32S",    "uint64",     "bitfield8", "bitfield16",
                                 "hexBinary", "hexBinary2",    "hexBinary3", "hexBinary4", "float",     "string",
                                 "csv",       "unknownbinary", "unknown",    "unit"};

// The reply on the heap at its exact size, so a read past its end is seen.
std::unique_ptr<unsigned char[]> Reply(const Bytes& bytes) {
    // An empty reply still gets one byte of storage, left unset. The length travels separately, so
    // that byte does not count as part of the reply.
    std::unique_ptr<unsigned char[]> data(new unsigned char[bytes.empty() ? 1 : bytes.size()]);
    for (std::size_t i = 0; i < bytes.size(); ++i) data[i] = bytes[i];
    return data;
}

// One row per decoded field. start is the register that the first reply byte belongs to. value is
// what the device receives after mask and offset, with the scale factor handed over beside it.
// When handed is false, value and scale are not looked at.
struct DecodeCase {
    const char* name;
    std::string attributes;
    Bytes reply;
    std::int32_t start;
    bool handed;
    double value;
    std::int32_t scale;
};

// A register is two bytes, so a field starts at (address - start) * 2: address 0x0102 with start
// 0x0100 reads from byte 4. A char takes the second byte of its register, which is why {0x12,
// 0x34} gives 0x34.
TEST(VariableCodecTest, DecodesEveryBinaryTypeFromReplyBytes) {
    TestRoot root;
    // Fills the value column of rows that hand nothing on; the loop moves to the next row before
    // it would be compared.
    const double kNoValue = 0.0;
    // Mask text is read differently by width. For int16, "0377" is decimal 377, or 0x0179, and
    // 0x1234 & 0x0179 is 0x30; for int32 the same text is octal, or 0xFF, and leaves 0x34. A float
    // is handed on with scale 3 as raw * 10^(3 - ScaleFactor), so 10.0 with factor 1 becomes 1000,
    // and factor -400 overflows and is dropped. Bounds are tested after the offset is subtracted:
    // 0 - 0.5 falls below 0, and 100 + 0.1 lies above 100.
    const std::vector<DecodeCase> cases = {
        {"char is the low byte of its register", "Type=\"char\" Address=\"0\"", {0x12, 0x34}, 0, true, 0x34, 0},
        {"char mask", "Type=\"char\" Address=\"0\" bitmask=\"0x0F\"", {0x12, 0x34}, 0, true, 4, 0},
        {"int16 negative", "Type=\"int16\" Address=\"0\"", {0xFF, 0xFE}, 0, true, -2, 0},
        {"int16 mask hexadecimal", "Type=\"int16\" Address=\"0\" bitmask=\"0x00FF\"", {0x12, 0x34}, 0, true, 0x34, 0},
        {"int16 mask decimal", "Type=\"int16\" Address=\"0\" bitmask=\"255\"", {0x12, 0x34}, 0, true, 0x34, 0},
        {"int16 mask upper-case prefix",
         "Type=\"int16\" Address=\"0\" bitmask=\"0X1F\"",
         {0x12, 0x34},
         0,
         true,
         0x14,
         0},
        {"int16 mask leading zero is decimal",
         "Type=\"int16\" Address=\"0\" bitmask=\"0377\"",
         {0x12, 0x34},
         0,
         true,
         0x30,
         0},
        {"int16 mask without a number is ignored",
         "Type=\"int16\" Address=\"0\" bitmask=\"FF\"",
         {0x12, 0x34},
         0,
         true,
         0x1234,
         0},
        {"uint16", "Type=\"uint16\" Address=\"0\"", {0xFF, 0xFE}, 0, true, 65534, 0},
        {"uint16 at its register after the start",
         "Type=\"uint16\" Address=\"0x0102\"",
         {0, 0, 0, 0, 0x01, 0x02},
         0x0100,
         true,
         0x0102,
         0},
        {"uint24 hands nothing on", "Type=\"uint24\" Address=\"0\"", {0x01, 0x02, 0x03}, 0, false, kNoValue, 0},
        {"int32", "Type=\"int32\" Address=\"0\"", {0xFF, 0xFF, 0xFF, 0xFE}, 0, true, -2, 0},
        {"int32 mask leading zero is octal",
         "Type=\"int32\" Address=\"0\" bitmask=\"0377\"",
         {0, 0, 0x12, 0x34},
         0,
         true,
         0x34,
         0},
        {"int32S low word first", "Type=\"int32S\" Address=\"0\"", {0x00, 0x01, 0x00, 0x02}, 0, true, 131073, 0},
        {"int32S negative", "Type=\"int32S\" Address=\"0\"", {0xFF, 0xFE, 0xFF, 0xFF}, 0, true, -2, 0},
        {"uint32", "Type=\"uint32\" Address=\"0\"", {0xFF, 0xFF, 0xFF, 0xFF}, 0, true, 4294967295.0, 0},
        {"uint32S low word first",
         "Type=\"uint32S\" Address=\"0\"",
         {0x00, 0x01, 0x80, 0x00},
         0,
         true,
         2147483649.0,
         0},
        {"int64", "Type=\"int64\" Address=\"0\"", {0, 0, 0, 0x01, 0x80, 0, 0, 0}, 0, true, 6442450944.0, 0},
        {"uint64",
         "Type=\"uint64\" Address=\"0\"",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         0,
         true,
         18446744073709551615.0,
         0},
        {"float in thousandths",
         "Type=\"float\" Address=\"0\" ScaleFactor=\"1\"",
         {0x41, 0x20, 0, 0},
         0,
         true,
         1000.0,
         3},
        {"float without scale", "Type=\"float\" Address=\"0\"", {0x41, 0x20, 0, 0}, 0, true, 10000.0, 3},
        {"float NaN dropped", "Type=\"float\" Address=\"0\"", {0x7F, 0xC0, 0, 0}, 0, false, kNoValue, 0},
        {"float infinity dropped", "Type=\"float\" Address=\"0\"", {0x7F, 0x80, 0, 0}, 0, false, kNoValue, 0},
        {"float scaled beyond range dropped",
         "Type=\"float\" Address=\"0\" ScaleFactor=\"-400\"",
         {0x41, 0x20, 0, 0},
         0,
         false,
         kNoValue,
         0},
        {"scale factor passed on", "Type=\"int16\" Address=\"0\" ScaleFactor=\"2\"", {0x00, 0x0A}, 0, true, 10, 2},
        {"offset subtracted", "Type=\"int16\" Address=\"0\" VariableOffset=\"1.5\"", {0x00, 0x0A}, 0, true, 8.5, 0},
        {"offset beyond range dropped",
         "Type=\"int16\" Address=\"0\" VariableOffset=\"1e999\"",
         {0x00, 0x0A},
         0,
         false,
         kNoValue,
         0},
        {"lower bound inclusive",
         "Type=\"int16\" Address=\"0\" minvalue=\"0\" maxvalue=\"100\"",
         {0x00, 0x00},
         0,
         true,
         0,
         0},
        {"upper bound inclusive",
         "Type=\"int16\" Address=\"0\" minvalue=\"0\" maxvalue=\"100\"",
         {0x00, 0x64},
         0,
         true,
         100,
         0},
        {"below the lower bound after offset",
         "Type=\"int16\" Address=\"0\" minvalue=\"0\" maxvalue=\"100\" VariableOffset=\"0.5\"",
         {0x00, 0x00},
         0,
         false,
         kNoValue,
         0},
        {"above the upper bound after offset",
         "Type=\"int16\" Address=\"0\" minvalue=\"0\" maxvalue=\"100\" VariableOffset=\"-0.1\"",
         {0x00, 0x64},
         0,
         false,
         kNoValue,
         0},
        {"empty upper bound bounds nothing",
         "Type=\"int16\" Address=\"0\" maxvalue=\"\"",
         {0x7F, 0xFF},
         0,
         true,
         32767,
         0},
        {"bound that is not a number bounds nothing",
         "Type=\"int16\" Address=\"0\" minvalue=\"low\"",
         {0xFF, 0xFF},
         0,
         true,
         -1,
         0},
        {"bitfield hands nothing on", "Type=\"bitfield16\" Address=\"0\"", {0x00, 0x01}, 0, false, kNoValue, 0},
        {"field before the start", "Type=\"int16\" Address=\"1\"", {0x00, 0x01, 0x00, 0x02}, 2, false, kNoValue, 0},
        {"field past the end",
         "Type=\"int16\" Address=\"5\"",
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01},
         0,
         false,
         kNoValue,
         0},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The measurement id and unit are the same for all rows, so the checks below also show
        // that they reach the device with the value.
        const auto variable = MakeVariable(c.attributes + " MeasurementId=\"111202\" Unit=\"kW\"");
        ASSERT_NE(nullptr, variable);
        // The number is handed on as text of two digits, so 2 arrives as "02".
        variable->SetBranchNo(2);
        RecordingDevice device;
        const auto reply = Reply(c.reply);
        variable->ReceiveValue(&device, reply.get(), static_cast<std::int32_t>(c.reply.size()), c.start);
        // This has to be an ASSERT: values[0] is read below and would not exist if nothing had
        // been handed on. A failure ends the whole test, so later rows do not run.
        ASSERT_EQ(c.handed ? 1u : 0u, device.values.size());
        if (!c.handed) continue;
        // Compares within a few units in the last place. The uint64 row needs a double anyway:
        // 18446744073709551615 has no exact double and rounds to 2^64 on both sides.
        EXPECT_DOUBLE_EQ(c.value, device.values[0].value);
        EXPECT_EQ(c.scale, device.values[0].scale_factor);
        EXPECT_EQ("02", device.values[0].branch_no);
        EXPECT_EQ("111202", device.values[0].measurement_id);
        EXPECT_EQ("kW", device.values[0].unit);
    }
}

// The two warnings differ by where the value stops being finite. P is already NaN in the reply,
// while Q is a plain 10.0 that overflows only once it is scaled by 10^403.
TEST(VariableCodecTest, ValuesThatAreNotFiniteAreDroppedWithAWarning) {
    TestRoot root;
    LogCapture capture;
    RecordingDevice device;
    // 0x7FC00000 is a quiet NaN in IEEE single precision.
    const Bytes nan = {0x7F, 0xC0, 0, 0};
    MakeVariable("Type=\"float\" Name=\"P\" MeasurementId=\"111202\"")->ReceiveValue(&device, nan.data(), 4, 0);
    // The temporary Bytes lives until the end of the full expression, so the pointer from data()
    // stays valid for the whole ReceiveValue call.
    MakeVariable("Type=\"float\" Name=\"Q\" MeasurementId=\"111202\" ScaleFactor=\"-400\"")
        ->ReceiveValue(&device, Bytes{0x41, 0x20, 0, 0}.data(), 4, 0);
    const std::string log = capture.Finish();
    EXPECT_TRUE(device.values.empty());
    EXPECT_NE(std::string::npos, log.find("[W] VarInf [0103] Value is not finite. Name[P] MeasurementId[111202]"));
    EXPECT_NE(std::string::npos,
              log.find("[W] VarInf [0103] Scaled value is not finite. Name[Q] MeasurementId[111202]"));
}

// text is used twice in a row, first as the value to compare with and then as a bit number, so a
// row carries one expected result for either reading.
struct CompareCase {
    const char* name;
    std::string attributes;
    Bytes reply;
    std::string text;
    bool value_result;
    bool bit_result;
};

// Bits are numbered from 1 at the low end, so 0x8001 has bits 1 and 16 set, and 0 or a number
// beyond the width is false. Bitfields treat a value comparison as a bit test, which is why both
// results agree in their rows.
TEST(VariableCodecTest, ComparesValuesAndBits) {
    TestRoot root;
    // Text is cut or refused by type. For uint16, "65536" keeps its low 16 bits and equals 0. For
    // char, "321" is 0x0141 and is compared in 16 bits, so it differs from 0x41 although the low
    // bytes match. For uint32 the text must fit a signed 32-bit number: "-1" matches all ones,
    // "4294967295" does not. Mask and offset are left out, so 0x1234 equals "4660" even with a
    // mask of 0x00FF.
    const std::vector<CompareCase> cases = {
        {"char equal", "Type=\"char\"", {0x00, 0x41}, "65", true, false},
        {"char number as 16 bits", "Type=\"char\"", {0x00, 0x41}, "321", false, false},
        {"char hexadecimal text", "Type=\"char\"", {0x00, 0x41}, "0x41", true, false},
        {"char rest ignored", "Type=\"char\"", {0x00, 0x41}, "65abc", true, false},
        {"char bit", "Type=\"char\"", {0x00, 0x01}, "1", true, true},
        {"char value cut to 16 bits, bit beyond its width", "Type=\"char\"", {0x00, 0x01}, "65537", true, false},
        {"int16 whole text only", "Type=\"int16\"", {0x00, 0x0C}, "12abc", false, false},
        {"uint16 low 16 bits", "Type=\"uint16\"", {0x00, 0x00}, "65536", true, false},
        {"uint16 minus one", "Type=\"uint16\"", {0xFF, 0xFF}, "-1", true, false},
        {"uint16 all ones", "Type=\"uint16\"", {0xFF, 0xFF}, "65535", true, false},
        {"uint16 bit 1", "Type=\"uint16\"", {0x80, 0x01}, "1", false, true},
        {"uint16 bit 16", "Type=\"uint16\"", {0x80, 0x01}, "16", false, true},
        {"uint16 bit 2", "Type=\"uint16\"", {0x80, 0x01}, "2", false, false},
        {"uint16 bit 17", "Type=\"uint16\"", {0x80, 0x01}, "17", false, false},
        {"uint16 bit 0", "Type=\"uint16\"", {0x80, 0x01}, "0", false, false},
        {"uint24 never", "Type=\"uint24\"", {0x00, 0x00, 0x01}, "1", false, false},
        {"uint32 text above int32", "Type=\"uint32\"", {0xFF, 0xFF, 0xFF, 0xFF}, "4294967295", false, false},
        {"uint32 minus one", "Type=\"uint32\"", {0xFF, 0xFF, 0xFF, 0xFF}, "-1", true, false},
        {"int32S swapped", "Type=\"int32S\"", {0x00, 0x01, 0x00, 0x02}, "131073", true, false},
        {"uint32S bit 32", "Type=\"uint32S\"", {0x00, 0x00, 0x80, 0x00}, "32", false, true},
        {"int64", "Type=\"int64\"", {0, 0, 0, 0x01, 0x80, 0, 0, 0}, "6442450944", true, false},
        {"int64 bit 64", "Type=\"int64\"", {0x80, 0, 0, 0, 0, 0, 0, 0}, "64", false, true},
        {"uint64 minus one wraps",
         "Type=\"uint64\"",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         "-1",
         true,
         false},
        {"float equal", "Type=\"float\"", {0x41, 0x20, 0, 0}, "10", true, false},
        {"float other", "Type=\"float\"", {0x41, 0x20, 0, 0}, "10.5", false, false},
        {"mask and offset take no part",
         "Type=\"int16\" bitmask=\"0x00FF\" VariableOffset=\"5\"",
         {0x12, 0x34},
         "4660",
         true,
         false},
        {"bitfield16 bit 16", "Type=\"bitfield16\"", {0x80, 0x01}, "16", true, true},
        {"bitfield16 bit 17", "Type=\"bitfield16\"", {0x80, 0x01}, "17", false, false},
        {"bitfield8 reads the low byte", "Type=\"bitfield8\"", {0x80, 0x01}, "1", true, true},
        {"bitfield bit text not a number", "Type=\"bitfield16\"", {0x80, 0x01}, "x", false, false},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto variable = MakeVariable(c.attributes + " Address=\"0\"");
        ASSERT_NE(nullptr, variable);
        const auto reply = Reply(c.reply);
        const auto length = static_cast<std::int32_t>(c.reply.size());
        // The exact-size reply and its true length go in together, so a comparison that reads too
        // far leaves the heap block.
        EXPECT_EQ(c.value_result, variable->CompareValue(reply.get(), length, 0, c.text));
        // The bit test reads the same text as a bit number.
        EXPECT_EQ(c.bit_result, variable->CompareBit(reply.get(), length, 0, c.text));
    }
}

// One row per write. kind decides whether text or number is the input. A written count of 0 means
// the write was refused. expected may hold leading bytes that are not compared, because just its
// last written bytes count.
struct EncodeCase {
    const char* name;
    std::string attributes;
    // kText goes through SetValue, kInt through SetIntValue with the number cut to 32 bits, and
    // kLong through SetLongValue with all 64 bits.
    enum { kText, kInt, kLong } kind;
    std::string text;
    std::int64_t number;
    // The field has to fit between offset and the end of the buffer. An int32 at offset 2 needs 6
    // bytes, so a buffer of 5 refuses it, and so does a negative offset.
    std::int32_t buffer_size;
    std::int32_t offset;
    std::int32_t written;
    Bytes expected;
};

// SetValue and its integer forms return the number of bytes written, or 0 when the input or the
// buffer does not suit the type. The hexBinary2 to hexBinary4 types write characters, while plain
// hexBinary writes an integer as a single byte.
TEST(VariableCodecTest, EncodesRequestFields) {
    TestRoot root;
    // A char takes the number that leads the text, so "12abc" gives 0x0C, while int16 wants the
    // whole text to be a number; empty text is zero for both. Integers too wide are cut: 70000 is
    // 0x11170 and writes 0x11 0x70, and 16777216 leaves three zero bytes in a uint24. A character
    // field is padded instead, so 42 becomes "000042" in hexBinary4, and it refuses what is too
    // long, such as 123 in the two digits of hexBinary2.
    const std::vector<EncodeCase> cases = {
        {"char rest ignored", "Type=\"char\"", EncodeCase::kText, "12abc", 0, 4, 1, 1, {0, 0x0C}},
        {"char empty is zero", "Type=\"char\"", EncodeCase::kText, "", 0, 1, 0, 1, {0x00}},
        {"char int low byte", "Type=\"char\"", EncodeCase::kInt, "", 0x141, 1, 0, 1, {0x41}},
        {"int16", "Type=\"int16\"", EncodeCase::kText, "-2", 0, 2, 0, 2, {0xFF, 0xFE}},
        {"int16 whole text", "Type=\"int16\"", EncodeCase::kText, "12abc", 0, 2, 0, 0, {}},
        {"int16 empty is zero", "Type=\"int16\"", EncodeCase::kText, "", 0, 2, 0, 2, {0, 0}},
        {"int16 int low 16 bits", "Type=\"int16\"", EncodeCase::kInt, "", 70000, 2, 0, 2, {0x11, 0x70}},
        {"uint24 all ones", "Type=\"uint24\"", EncodeCase::kText, "16777215", 0, 3, 0, 3, {0xFF, 0xFF, 0xFF}},
        {"uint24 wraps", "Type=\"uint24\"", EncodeCase::kText, "16777216", 0, 3, 0, 3, {0, 0, 0}},
        {"int32S low word first", "Type=\"int32S\"", EncodeCase::kText, "131073", 0, 4, 0, 4, {0, 0x01, 0, 0x02}},
        {"uint32S long", "Type=\"uint32S\"", EncodeCase::kLong, "", 131073, 4, 0, 4, {0, 0x01, 0, 0x02}},
        {"uint32 text above int32", "Type=\"uint32\"", EncodeCase::kText, "4294967295", 0, 4, 0, 0, {}},
        {"uint32 int minus one", "Type=\"uint32\"", EncodeCase::kInt, "", -1, 4, 0, 4, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"int64", "Type=\"int64\"", EncodeCase::kText, "6442450944", 0, 8, 0, 8, {0, 0, 0, 0x01, 0x80, 0, 0, 0}},
        {"uint64 minus one",
         "Type=\"uint64\"",
         EncodeCase::kText,
         "-1",
         0,
         8,
         0,
         8,
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"float", "Type=\"float\"", EncodeCase::kText, "10", 0, 4, 0, 4, {0x41, 0x20, 0, 0}},
        {"float int", "Type=\"float\"", EncodeCase::kInt, "", 10, 4, 0, 4, {0x41, 0x20, 0, 0}},
        {"buffer too small", "Type=\"int32\"", EncodeCase::kText, "1", 0, 5, 2, 0, {}},
        {"negative offset", "Type=\"int16\"", EncodeCase::kText, "1", 0, 4, -1, 0, {}},
        {"hexBinary int is a byte", "Type=\"hexBinary\"", EncodeCase::kInt, "", 65, 1, 0, 1, {0x41}},
        {"hexBinary2 two digits", "Type=\"hexBinary2\"", EncodeCase::kInt, "", 7, 2, 0, 2, {'0', '7'}},
        {"hexBinary2 too long", "Type=\"hexBinary2\"", EncodeCase::kInt, "", 123, 4, 0, 0, {}},
        {"hexBinary3 text", "Type=\"hexBinary3\"", EncodeCase::kText, "A1B", 0, 3, 0, 3, {'A', '1', 'B'}},
        {"hexBinary4 six characters",
         "Type=\"hexBinary4\"",
         EncodeCase::kText,
         "ABCDEF",
         0,
         6,
         0,
         6,
         {'A', 'B', 'C', 'D', 'E', 'F'}},
        {"hexBinary4 four characters", "Type=\"hexBinary4\"", EncodeCase::kText, "ABCD", 0, 6, 0, 0, {}},
        {"hexBinary4 int six digits",
         "Type=\"hexBinary4\"",
         EncodeCase::kInt,
         "",
         42,
         6,
         0,
         6,
         {'0', '0', '0', '0', '4', '2'}},
        {"bitfield writes nothing", "Type=\"bitfield16\"", EncodeCase::kInt, "", 1, 2, 0, 0, {}},
        {"string writes nothing", "Type=\"string\" Number=\"2\"", EncodeCase::kText, "ab", 0, 4, 0, 0, {}},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto variable = MakeVariable(c.attributes);
        ASSERT_NE(nullptr, variable);
        // The buffer is filled with a pattern so that an untouched byte can be told from a written
        // zero.
        std::vector<unsigned char> buffer(static_cast<std::size_t>(c.buffer_size), 0xAA);
        std::int32_t written = 0;
        switch (c.kind) {
            case EncodeCase::kText:
                written = variable->SetValue(c.text, buffer.data(), c.buffer_size, c.offset);
                break;
            case EncodeCase::kInt:
                written =
                    variable->SetIntValue(static_cast<std::int32_t>(c.number), buffer.data(), c.buffer_size, c.offset);
                break;
            case EncodeCase::kLong:
                written = variable->SetLongValue(c.number, buffer.data(), c.buffer_size, c.offset);
                break;
        }
        EXPECT_EQ(c.written, written);
        // A refused write must leave the buffer exactly as it was, not half filled. Leaving the
        // loop body here also keeps the row with offset -1 from forming an iterator before the
        // start of the buffer.
        if (written == 0) {
            EXPECT_EQ(std::vector<unsigned char>(buffer.size(), 0xAA), buffer) << "nothing may be written";
            continue;
        }
        const Bytes field(buffer.begin() + c.offset, buffer.begin() + c.offset + written);
        // Takes the last written bytes of expected. In the first row, expected is {0, 0x0C} and
        // written is 1, so 0x0C alone is compared with the byte at offset 1. expected must hold at
        // least as many bytes as were written.
        EXPECT_EQ(std::vector<unsigned char>(c.expected.end() - written, c.expected.end()), field);
        // A null buffer is refused with 0 even though the size given claims eight bytes of room.
        EXPECT_EQ(0, variable->SetValue("1", nullptr, 8, 0));
    }
}

// error is 0 when no problem is reported, -1 when the field lies before start, -2 when it runs
// past the end of the reply, and -3 when the characters are not decimal digits. The value is 0 in
// the rows with an error.
struct IntCase {
    const char* name;
    std::string attributes;
    Bytes reply;
    std::int32_t start;
    std::int32_t value;
    std::int32_t error;
};

// GetIntValue locates a char or character field by bytes, not by registers: the char at address 0
// is the first byte here, while ReceiveValue takes the second. A uint16 still counts registers, so
// address 1 starts at byte 2 and three bytes are too few.
TEST(VariableCodecTest, ReadsIntegersAndReportsMissingFields) {
    TestRoot root;
    // Wider types are cut to the 32-bit result: all ones in a uint32 gives -1, and
    // 0x0000000180000000 in an int64 leaves 0x80000000, the lowest int32. A float gives 0 with
    // error 0, so a zero result without an error does not prove that a field was read. Character
    // types read their digits as decimal, so '4' '2' is 42. hexBinary4 reads four characters here,
    // although a write takes six.
    const std::vector<IntCase> cases = {
        {"char counts bytes", "Type=\"char\" Address=\"0\"", {0x01, 0x02}, 0, 1, 0},
        {"int16 signed", "Type=\"int16\" Address=\"0\"", {0xFF, 0xFE}, 0, -2, 0},
        {"uint16", "Type=\"uint16\" Address=\"0\"", {0xFF, 0xFE}, 0, 65534, 0},
        {"uint24", "Type=\"uint24\" Address=\"0\"", {0xFF, 0xFF, 0xFF}, 0, 16777215, 0},
        {"uint32 bit pattern", "Type=\"uint32\" Address=\"0\"", {0xFF, 0xFF, 0xFF, 0xFF}, 0, -1, 0},
        {"int64 low 32 bits",
         "Type=\"int64\" Address=\"0\"",
         {0, 0, 0, 0x01, 0x80, 0, 0, 0},
         0,
         std::numeric_limits<std::int32_t>::min(),
         0},
        {"float is not read", "Type=\"float\" Address=\"0\"", {0x41, 0x20, 0, 0}, 0, 0, 0},
        {"before the start", "Type=\"uint16\" Address=\"1\"", {0, 1, 0, 2}, 2, 0, -1},
        {"past the end", "Type=\"uint16\" Address=\"1\"", {0, 1, 0}, 0, 0, -2},
        {"hexBinary2 decimal characters", "Type=\"hexBinary2\" Address=\"1\"", {'x', '4', '2'}, 0, 42, 0},
        {"hexBinary2 not decimal", "Type=\"hexBinary2\" Address=\"0\"", {'4', 'A'}, 0, 0, -3},
        {"hexBinary4 four characters", "Type=\"hexBinary4\" Address=\"0\"", {'1', '2', '3', '4'}, 0, 1234, 0},
        {"hexBinary past the end", "Type=\"hexBinary3\" Address=\"0\"", {'1', '2'}, 0, 0, -2},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto variable = MakeVariable(c.attributes);
        ASSERT_NE(nullptr, variable);
        const auto reply = Reply(c.reply);
        // Starts at 0 again for each row, so a code from an earlier row cannot carry over.
        std::int32_t error = 0;
        EXPECT_EQ(c.value,
                  variable->GetIntValue(reply.get(), static_cast<std::int32_t>(c.reply.size()), c.start, &error));
        EXPECT_EQ(c.error, error);
    }
}

// Keeps the order of the list, so comparing with an expected vector also checks the order in which
// variables were sorted in. The entries are dereferenced without a check and must not be null.
std::vector<std::string> Names(const VariableList& list) {
    std::vector<std::string> names;
    for (const auto& variable : list) names.push_back(variable->GetName());
    return names;
}

// A variable goes to present when its raw value equals its Index and to absent when it does not.
// Without an Index, with a field that does not fit the reply, or with int64, it goes to neither,
// so two empty lists mean that nothing was decided rather than that there is no error.
TEST(VariableCodecTest, SortsErrorVariablesIntoPresentAndAbsent) {
    TestRoot root;
    struct Case {
        const char* name;
        std::string attributes;
        Bytes reply;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // In the offset and mask row the raw 5 has to match Index 5 directly; masked with 1 it would
    // be 1, and less the offset it would be 0. The uint32 row needs a 64-bit comparison, because
    // 4294967295 does not fit a signed 32-bit number.
    const std::vector<Case> cases = {
        {"index present", "Type=\"int16\" Name=\"E\" Index=\"5\"", {0x00, 0x05}, {"E"}, {}},
        {"index absent", "Type=\"int16\" Name=\"E\" Index=\"5\"", {0x00, 0x06}, {}, {"E"}},
        {"no index", "Type=\"int16\" Name=\"E\"", {0x00, 0x05}, {}, {}},
        {"index ignores offset and mask",
         "Type=\"uint16\" Name=\"E\" Index=\"5\" VariableOffset=\"5\" bitmask=\"1\"",
         {0x00, 0x05},
         {"E"},
         {}},
        {"uint32 index in 64 bits",
         "Type=\"uint32\" Name=\"E\" Index=\"4294967295\"",
         {0xFF, 0xFF, 0xFF, 0xFF},
         {"E"},
         {}},
        {"reply too short", "Type=\"int32\" Name=\"E\" Index=\"0\"", {0x00, 0x00}, {}, {}},
        {"int64 has no error check", "Type=\"int64\" Name=\"E\" Index=\"0\"", {0, 0, 0, 0, 0, 0, 0, 0}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto variable = MakeVariable(c.attributes + " Address=\"0\"");
        VariableList present;
        VariableList absent;
        const auto reply = Reply(c.reply);
        variable->CheckError(reply.get(), static_cast<std::int32_t>(c.reply.size()), 0, present, absent, variable);
        EXPECT_EQ(c.present, Names(present));
        EXPECT_EQ(c.absent, Names(absent));
    }
}

TEST(VariableCodecTest, BitfieldSortsItsBitsByTheRegister) {
    TestRoot root;
    // MakeVariable returns the base type, and AddBit and FindBit are called through the bitfield
    // type.
    const auto field = std::dynamic_pointer_cast<VariableBitfield>(MakeVariable("Type=\"bitfield16\" Address=\"0\""));
    ASSERT_NE(nullptr, field);
    struct BitCase {
        const char* name;
        std::int32_t bit;
    };
    // The register will be 0x8001, so bits 1 and 16 are set and bit 2 is clear. The numbers 0, 17
    // and the largest int32 name no bit of a 16-bit register; they must be sorted as absent,
    // without being skipped and without reaching a shift by that amount.
    for (const BitCase& b : {BitCase{"low", 1}, BitCase{"high", 16}, BitCase{"clear", 2}, BitCase{"zero", 0},
                             BitCase{"beyond", 17}, BitCase{"far beyond", std::numeric_limits<std::int32_t>::max()}}) {
        auto bit = std::make_shared<VariableBit>(b.name, "", 0, "", 0);
        bit->SetBit(b.bit);
        field->AddBit(bit);
    }
    // A null bit must leave no entry behind. The exact lists expected below would show one, and
    // Names would dereference it.
    field->AddBit(nullptr);
    VariableList present;
    VariableList absent;
    const Bytes reply = {0x80, 0x01};
    field->CheckError(reply.data(), 2, 0, present, absent, field);
    // Within a list the bits keep the order in which they were added.
    EXPECT_EQ((std::vector<std::string>{"low", "high"}), Names(present));
    EXPECT_EQ((std::vector<std::string>{"clear", "zero", "beyond", "far beyond"}), Names(absent));

    // CheckError adds to the lists it is given, so they are emptied before the next reply.
    present.clear();
    absent.clear();
    // One byte is there but the register needs two. No bit is sorted, not even one that the byte
    // at hand could answer, since an absent entry would say that the error has gone.
    field->CheckError(reply.data(), 1, 0, present, absent, field);
    EXPECT_TRUE(present.empty() && absent.empty()) << "a reply that ends inside the register";

    // Address 4 is read with start 4, so the register begins at byte 0, and bitfield8 uses its
    // second byte.
    const auto byte_field =
        std::dynamic_pointer_cast<VariableBitfield>(MakeVariable("Type=\"bitfield8\" Address=\"4\""));
    auto nine = std::make_shared<VariableBit>("nine", "", 0, "", 4);
    // The bytes are 0xFF 0x01. Bit 9 of the full register would be set, since it is the lowest bit
    // of 0xFF, so finding it absent shows that the first byte takes no part.
    nine->SetBit(9);
    auto one = std::make_shared<VariableBit>("one", "", 0, "", 4);
    one->SetBit(1);
    byte_field->AddBit(one);
    byte_field->AddBit(nine);
    const Bytes register_bytes = {0xFF, 0x01};
    byte_field->CheckError(register_bytes.data(), 2, 4, present, absent, byte_field);
    EXPECT_EQ((std::vector<std::string>{"one"}), Names(present)) << "the second byte of the register";
    EXPECT_EQ((std::vector<std::string>{"nine"}), Names(absent));
    // FindBit looks a bit up by its number and returns the very object that was added, or null
    // when no bit with that number was added.
    EXPECT_EQ(one, byte_field->FindBit(1));
    EXPECT_EQ(nullptr, byte_field->FindBit(3));
}

// The text is read as a number by type and then passes mask, offset and bounds as the binary types
// do. Text that yields no number hands nothing on.
TEST(VariableCodecTest, CharacterTypesDecodeTheReceivedText) {
    TestRoot root;
    struct Case {
        const char* name;
        std::string attributes;
        std::string received;
        bool handed;
        double value;
    };
    // The hexBinary types read hexadecimal and differ in width: "1FF" keeps its low byte 0xFF in
    // hexBinary, "FFFF" is a signed 16-bit -1 in hexBinary2, and "10000" is 65536 in hexBinary3. A
    // string takes the decimal number at its front and drops the unit behind it, so "12 V" gives
    // 12, while "kW" has no number and gives nothing.
    const std::vector<Case> cases = {
        {"hexBinary", "Type=\"hexBinary\"", "1F", true, 31},
        {"hexBinary with prefix", "Type=\"hexBinary\"", "0x1F", true, 31},
        {"hexBinary low byte", "Type=\"hexBinary\"", "1FF", true, 255},
        {"hexBinary not hexadecimal", "Type=\"hexBinary\"", "G1", false, 0},
        {"hexBinary empty", "Type=\"hexBinary\"", "", false, 0},
        {"hexBinary mask", "Type=\"hexBinary\" bitmask=\"0x0F\"", "1F", true, 15},
        {"hexBinary2 signed", "Type=\"hexBinary2\"", "FFFF", true, -1},
        {"hexBinary2 lowest", "Type=\"hexBinary2\"", "8000", true, -32768},
        {"hexBinary3", "Type=\"hexBinary3\"", "10000", true, 65536},
        {"hexBinary4 bound", "Type=\"hexBinary4\" maxvalue=\"10\"", "FF", false, 0},
        {"string unit removed", "Type=\"string\"", "123.4kW", true, 123.4},
        {"string blank and unit", "Type=\"string\"", "12 V", true, 12},
        {"string exponent", "Type=\"string\"", "1.5e3", true, 1500},
        {"string unit alone", "Type=\"string\"", "kW", false, 0},
        {"string offset", "Type=\"string\" VariableOffset=\"0.4\"", "12", true, 11.6},
        {"unit hands nothing", "Type=\"unit\"", "01", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto variable = MakeVariable(c.attributes + " MeasurementId=\"111202\"");
        ASSERT_NE(nullptr, variable);
        variable->SetReceivedText(c.received);
        RecordingDevice device;
        // With a null reply of length 0 the value can come from nowhere but the received text.
        variable->ReceiveValue(&device, nullptr, 0, 0);
        ASSERT_EQ(c.handed ? 1u : 0u, device.values.size());
        if (c.handed) {
            EXPECT_DOUBLE_EQ(c.value, device.values[0].value);
        }
    }
}

TEST(VariableCodecTest, CharacterTypesCompareAndTestBits) {
    TestRoot root;
    // 0x1F is 31 and has bits 1 to 5 set, so bit 5 is true and bit 6 false. The received text is
    // hexadecimal while the text it is compared with is decimal.
    const auto hex = MakeVariable("Type=\"hexBinary\" Address=\"0\"");
    hex->SetReceivedText("1F");
    EXPECT_TRUE(hex->CompareValue(nullptr, 0, 0, "31"));
    EXPECT_FALSE(hex->CompareValue(nullptr, 0, 0, "0x1F")) << "compare texts are decimal";
    EXPECT_TRUE(hex->CompareBit(nullptr, 0, 0, "5"));
    EXPECT_FALSE(hex->CompareBit(nullptr, 0, 0, "6"));
    EXPECT_FALSE(hex->CompareBit(nullptr, 0, 0, "9")) << "beyond the byte";

    // The comparison takes the 16 bits as unsigned, so "FFFF" equals 65535, although ReceiveValue
    // hands the same text on as -1.
    const auto word = MakeVariable("Type=\"hexBinary2\"");
    word->SetReceivedText("FFFF");
    EXPECT_TRUE(word->CompareValue(nullptr, 0, 0, "65535"));
    EXPECT_TRUE(word->CompareBit(nullptr, 0, 0, "16"));
    EXPECT_FALSE(word->CompareBit(nullptr, 0, 0, "17"));

    // Number counts registers, so 3 means six characters, and address 1 puts them at bytes 2 to 7.
    // The zero byte ends the text, which leaves "OK" and keeps 'a', 'b' and 'c' out. With a length
    // of 7 just five characters remain and the comparison fails.
    const auto text = MakeVariable("Type=\"string\" Number=\"3\" Address=\"1\"");
    const Bytes reply = {'x', 'y', 'O', 'K', 0, 'a', 'b', 'c'};
    const auto data = Reply(reply);
    EXPECT_TRUE(text->CompareValue(data.get(), 8, 0, "OK")) << "read from the reply when nothing was received";
    EXPECT_FALSE(text->CompareValue(data.get(), 7, 0, "OK")) << "fewer than six characters left";
    // Once a text has been received it takes the place of the reply, whose bytes still say "OK".
    // As a number, 12 is binary 1100, so bit 3 is set, and bit 33 is beyond what is tested.
    text->SetReceivedText("12");
    EXPECT_TRUE(text->CompareValue(data.get(), 8, 0, "12"));
    EXPECT_TRUE(text->CompareBit(nullptr, 0, 0, "3"));
    EXPECT_FALSE(text->CompareBit(nullptr, 0, 0, "33"));

    // "04" is binary 100, so bit 3 is set. Bit number 0 means that no bit is chosen and is never
    // reported as set.
    const auto unit = std::dynamic_pointer_cast<VariableUnit>(MakeVariable("Type=\"unit\" Bit=\"3\""));
    unit->SetReceivedText("04");
    EXPECT_TRUE(unit->IsBitSet());
    unit->SetBit(0);
    EXPECT_FALSE(unit->IsBitSet());

    // The lists are kept across the three calls. "04" has bit 3 set and adds one to present, "03"
    // has it clear and adds one to absent, and bit number 0 adds to neither, which leaves exactly
    // one entry in either list.
    const auto flag = MakeVariable("Type=\"hexBinary\" Name=\"F\" Bit=\"3\"");
    VariableList present;
    VariableList absent;
    flag->SetReceivedText("04");
    flag->CheckError(nullptr, 0, 0, present, absent, flag);
    flag->SetReceivedText("03");
    flag->CheckError(nullptr, 0, 0, present, absent, flag);
    flag->SetBit(0);
    flag->CheckError(nullptr, 0, 0, present, absent, flag);
    EXPECT_EQ(1u, present.size());
    EXPECT_EQ(1u, absent.size());

    // For a string the received text itself serves as the error code, so an ErrLevel without an
    // ErrCode is enough for HasErrorInfo here. An int16 needs both, as a later test shows.
    const auto code = MakeVariable("Type=\"string\" Name=\"S\" ErrLevel=\"2\"");
    EXPECT_TRUE(code->HasErrorInfo());
    code->SetReceivedText("E021");
    present.clear();
    code->CheckError(nullptr, 0, 0, present, absent, code);
    // front() on an empty list is undefined, so the size is asserted first.
    ASSERT_EQ(1u, present.size());
    EXPECT_EQ("E021", present.front()->GetErrCode());
    EXPECT_EQ("2", present.front()->GetErrLevel());
    // The reply's code goes with the report; the definition stays as loaded.
    EXPECT_EQ("", code->GetErrCode());

    // A reply's text is cleaned before it is handed on.
    const std::string r = "\xEF\xBF\xBD";
    // One replacement stands for one bad byte, be it a zero, a control character or a byte that is
    // not valid UTF-8, while a well-formed three-byte character passes unchanged. The literals are
    // split because the digits "21" would otherwise join the escape before them. The first one
    // also gives its length of 5, since a string built from the bare pointer would stop at the
    // zero byte.
    const std::vector<std::pair<std::string, std::string>> noisy = {
        {std::string("E0\0" "21", 5), "E0" + r + "21"},
        {"E\x01\x1b" "21", "E" + r + r + "21"},
        {"E\xFF" "21", "E" + r + "21"},
        {"E\xE6\x97\xA5", "E\xE6\x97\xA5"},
    };
    for (const auto& c : noisy) {
        code->SetReceivedText(c.first);
        EXPECT_EQ(c.second, code->GetReceivedText());
        present.clear();
        code->CheckError(nullptr, 0, 0, present, absent, code);
        ASSERT_EQ(1u, present.size());
        EXPECT_EQ(c.second, present.front()->GetErrCode());
    }

    // The type name is accepted in mixed case, and the size of 0 means that csv has no fixed field
    // in a reply.
    EXPECT_EQ(0, MakeVariable("Type=\"CsV\"")->GetSize());
}

// A variable used without a device keeps its received text and unit in the
// thread's own state. Once it is destroyed, a variable made in its storage
// (the same address) finds neither, whichever thread destroyed the first
// one and whichever thread looks.
TEST(VariableCodecTest, ANewVariableAtAFreedOnesAddressInheritsNothing) {
    TestRoot root;
    // Raw storage for one variable at a time, aligned for its type, so that two variables made one
    // after the other share an address for certain rather than by the allocator's choice.
    alignas(VariableHexbinary) unsigned char storage[sizeof(VariableHexbinary)];
    // Placement new only constructs, so every object made here must have its destructor called by
    // hand before the storage is used again.
    const auto make = [&] { return new (storage) VariableHexbinary("V", "", 0, "", 0); };
    // Starts a fresh thread and joins it at once, so the work and the thread's own state are
    // finished before the next step runs.
    const auto on_own_thread = [](const std::function<void()>& work) { std::thread(work).join(); };

    struct Case {
        const char* name;
        bool filled_elsewhere;   // text and unit set on another thread
        bool destroyed_elsewhere;
    };
    // In the second case this thread fills and looks while another destroys. In the third the
    // keeper fills and looks while this thread destroys. Clearing just the destroying thread's
    // state would leave the old text to be found in both.
    for (const Case& c : {Case{"one thread", false, false}, Case{"destroyed on another thread", false, true},
                          Case{"filled on another thread", true, false}}) {
        SCOPED_TRACE(c.name);
        // A starting text other than the expected empty one, so the test fails if the look never
        // took place.
        std::string seen_text = "unset";
        std::string seen_unit = "unset";
        // A thread that keeps its own state while the variables come and go.
        std::mutex mutex;
        // One condition variable serves both directions: a job handed to the keeper and a job
        // reported finished. Both sides wait with a predicate, so a wake-up meant for the other
        // side, or a spurious one, does no harm.
        std::condition_variable changed;
        std::function<void()> job;
        bool done = false;
        // Waits for a job, runs it with the mutex held, and repeats until done is set with no job
        // pending. It has to stay alive through the whole case, because a new thread would start
        // with empty state and prove nothing. A job must not lock the mutex itself.
        std::thread keeper([&] {
            for (;;) {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return job || done; });
                if (!job) return;
                job();
                // Cleared before the notification, since an empty job is what the waiting caller
                // takes as the sign that the work is finished.
                job = nullptr;
                changed.notify_all();
            }
        });
        // Hands work to the keeper and blocks until it has run. Because of that, work may capture
        // locals by reference, and what it wrote, such as seen_text, can be read as soon as this
        // returns.
        const auto on_keeper = [&](std::function<void()> work) {
            std::unique_lock<std::mutex> lock(mutex);
            job = std::move(work);
            changed.notify_all();
            // Waiting releases the mutex, which lets the keeper in; until then it cannot start the
            // job.
            changed.wait(lock, [&] { return !job; });
        };
        // Stores text and unit in the state of the thread that runs it. The two checks show that
        // they really were stored; otherwise finding nothing later would mean little.
        const auto fill = [](VariableHexbinary* variable) {
            variable->SetReceivedText("1F");
            DeviceDefinitionState::Current().SetUnit(variable, "kW");
            EXPECT_EQ("1F", variable->GetReceivedText());
            EXPECT_EQ("kW", variable->GetUnit());
        };
        const auto look = [&](VariableHexbinary* variable) {
            seen_text = variable->GetReceivedText();
            seen_unit = variable->GetUnit();
        };

        VariableHexbinary* first = make();
        if (c.filled_elsewhere) {
            on_keeper([&] { fill(first); });
        } else {
            fill(first);
        }
        if (c.destroyed_elsewhere) {
            on_own_thread([&] { first->~VariableHexbinary(); });
        } else {
            first->~VariableHexbinary();
        }
        VariableHexbinary* second = make();
        // Only the address of the first variable is used, since the object is gone. With different
        // addresses a leftover entry keyed by address could not show up.
        ASSERT_EQ(static_cast<void*>(first), static_cast<void*>(second));
        // The look happens on the thread that did the filling, because that is where a leftover
        // would be found.
        if (c.filled_elsewhere) {
            on_keeper([&] { look(second); });
        } else {
            look(second);
        }
        EXPECT_EQ("", seen_text);
        EXPECT_EQ("", seen_unit);
        // Ends the second object before the next round constructs another in the same storage.
        second->~VariableHexbinary();
        {
            // done is set under the mutex so that the keeper cannot test its condition, miss the
            // change and then sleep through the notification.
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        changed.notify_all();
        // The keeper uses the mutex, the condition and the job by reference, so it must end before
        // they go out of scope.
        keeper.join();
    }
}

TEST(VariableCodecTest, PositionsAttributesAndClones) {
    TestRoot root;
    const auto word = MakeVariable("Type=\"uint16\" Address=\"0x0102\"");
    const auto byte = MakeVariable("Type=\"char\" Address=\"0x0102\"");
    // Two registers after the start is byte 4, and a char sits one byte further in its register.
    // Counted in units of one byte, as GetBytePosition is asked to do, the same address is byte 2.
    // An address before the start gives -1.
    EXPECT_EQ(4, word->GetRegisterBytePosition(0x0100));
    EXPECT_EQ(5, byte->GetRegisterBytePosition(0x0100));
    EXPECT_EQ(2, byte->GetBytePosition(0x0100, 1));
    EXPECT_EQ(-1, word->GetRegisterBytePosition(0x0103));
    // An odd length puts the limit inside a register. Address 5 needs bytes 10 and 11 and does not
    // fit into 11 bytes, while address 4 needs bytes 8 and 9 and does.
    const Bytes eleven(11, 0);
    EXPECT_FALSE(MakeVariable("Type=\"uint16\" Address=\"5\"")->HasRawBytes(eleven.data(), 11, 0));
    EXPECT_TRUE(MakeVariable("Type=\"uint16\" Address=\"4\"")->HasRawBytes(eleven.data(), 11, 0));

    // A mask must have the length of the value: two bytes against three are refused, and so is a
    // null mask.
    auto raw = std::make_shared<ByteDataHolder>(2);
    auto mask = std::make_shared<ByteDataHolder>(3);
    EXPECT_FALSE(Variableinformation::ApplyBitmask(raw, mask));
    EXPECT_FALSE(Variableinformation::ApplyBitmask(raw, nullptr));

    // The comparison with "none" ignores case but not a trailing blank, and a missing default does
    // not count as none.
    EXPECT_TRUE(MakeVariable("Type=\"int16\" DefaultValue=\"None\"")->IsNone());
    EXPECT_TRUE(MakeVariable("Type=\"int16\" DefaultValue=\"NONE\"")->IsNone());
    EXPECT_FALSE(MakeVariable("Type=\"int16\" DefaultValue=\"none \"")->IsNone());
    EXPECT_FALSE(MakeVariable("Type=\"int16\"")->IsNone());
    // An error code needs its level beside it to count as error information, while a code list id
    // is enough alone.
    EXPECT_FALSE(MakeVariable("Type=\"int16\" ErrCode=\"E1\"")->HasErrorInfo());
    EXPECT_TRUE(MakeVariable("Type=\"int16\" ErrCode=\"E1\" ErrLevel=\"2\"")->HasErrorInfo());
    EXPECT_TRUE(MakeVariable("Type=\"int16\" ErrCodeListId=\"L\"")->HasErrorInfo());
    EXPECT_TRUE(MakeVariable("Type=\"CSV\"")->IsCsv());
    EXPECT_TRUE(MakeVariable("Type=\"csv\"")->IsCsv());
    EXPECT_EQ(16, MakeVariable("Type=\"int16\" target=\"0x10\"")->GetTarget());
    EXPECT_EQ(16, MakeVariable("Type=\"int16\" Address=\"0x10\"")->GetAddress());
    // A leading zero makes an address octal, so "010" is 8. An int16 bitmask reads the same form
    // as decimal.
    EXPECT_EQ(8, MakeVariable("Type=\"int16\" Address=\"010\"")->GetAddress());

    const auto original = MakeVariable(
        "Type=\"int32S\" Name=\"N\" Unit=\"kWh\" ScaleFactor=\"2\" MeasurementId=\"114202\" Address=\"7\" "
        "bitmask=\"1\" maxvalue=\"3\" VariableOffset=\"1\" Bit=\"2\"");
    original->SetBranchNo(12);
    EXPECT_EQ("12", original->GetBranchNo());
    const auto clone = original->CloneShared();
    // typeid on a reference to a polymorphic object gives its real type, so this shows that the
    // clone is again an int32S variable and not its base.
    const auto& original_object = *original;
    const auto& clone_object = *clone;
    EXPECT_EQ(typeid(original_object), typeid(clone_object));
    EXPECT_EQ("N", clone->GetName());
    EXPECT_EQ("kWh", clone->GetUnit());
    EXPECT_EQ(2, clone->GetScaleFactor());
    EXPECT_EQ("114202", clone->GetMeasurementId());
    EXPECT_EQ(7, clone->GetAddress());
    // A clone is not a full copy. Name, unit, scale factor, measurement id and address come along,
    // while mask, upper bound, offset, bit and branch number come back empty or zero. Code that
    // works on a clone cannot count on the latter.
    EXPECT_EQ("", clone->GetAttribute("bitmask"));
    EXPECT_EQ("", clone->GetAttribute("maxvalue"));
    EXPECT_EQ(0.0, clone->GetVariableOffset());
    EXPECT_EQ(0, clone->GetBit());
    EXPECT_EQ("", clone->GetBranchNo());
}

// Type names are matched with their case, so "Int16" is not int16 and yields null; csv is the
// exception.
TEST(VariableCodecTest, UnknownTypesAreDroppedAndCsvIsRecognisedInAnyCase) {
    TestRoot root;
    LogCapture capture;
    EXPECT_EQ(nullptr, MakeVariable("Type=\"Int16\""));
    EXPECT_EQ(nullptr, MakeVariable("Name=\"no type\""));
    for (const char* csv : {"csv", "CSV", "Csv", "cSv"}) {
        EXPECT_NE(nullptr, MakeVariable(std::string("Type=\"") + csv + "\"")) << csv;
    }
    const std::string log = capture.Finish();
    EXPECT_NE(std::string::npos, log.find("[W] VarInfC unknown type. [Int16]"));
    // One warning in the whole log: a definition with no Type also yields null but without this
    // message, and the csv spellings raise none.
    EXPECT_EQ(1u, LogCapture::Count(log, "unknown type."));
}

// The size is two characters per Number, kept within 0 and the largest int32. -2 gives 0 with a
// warning, and 2000000000 would give 4000000000, so it stops at 2147483647 instead of wrapping to
// a negative size that could pass a bounds check.
TEST(VariableCodecTest, StringWithNegativeNumberHasNoCharactersAndIsReportedAtLoad) {
    TestRoot root;
    // The warning is raised while the definition loads, so the capture has to start before
    // MakeVariable.
    LogCapture capture;
    const auto negative = std::dynamic_pointer_cast<VariableString>(
        MakeVariable("Type=\"string\" Name=\"SN\" Number=\"-2\" Address=\"0\""));
    const auto huge =
        std::dynamic_pointer_cast<VariableString>(MakeVariable("Type=\"string\" Number=\"2000000000\" Address=\"0\""));
    const std::string log = capture.Finish();
    EXPECT_EQ(0, negative->GetSize());
    EXPECT_EQ(0, negative->GetLength());
    EXPECT_NE(std::string::npos, log.find("[W] VarInfC string Number is negative, size 0. Name[SN] Number[-2]"));
    // Two bytes are present. The string of size 0 has nothing to take, and the huge one does not
    // fit, so it yields empty text and no match rather than the two characters at hand.
    const Bytes reply = {'A', 'B'};
    EXPECT_EQ("", negative->GetStringValue(reply.data(), 2, 0));
    EXPECT_EQ(std::numeric_limits<std::int32_t>::max(), huge->GetSize());
    EXPECT_EQ("", huge->GetStringValue(reply.data(), 2, 0));
    EXPECT_FALSE(huge->CompareValue(reply.data(), 2, 0, "AB"));
}

// Every type, every operation that reads, at positions in and far beyond
// replies of every short length: nothing reads outside the reply (the
// sanitizer sees a read past the exact-size buffer), nothing is handed on
// from a field that does not lie wholly inside.
TEST(VariableCodecTest, NothingIsReadOutsideTheReply) {
    TestRoot root;
    const std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    const std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    // The address is held in 64 bits and the start in 32, and the two are chosen together for the
    // distance between them.
    struct Place {
        std::int64_t address;
        std::int32_t start;
    };
    // The extremes test the arithmetic: the largest address less the lowest start is 4294967295,
    // already too wide for 32 bits before it is doubled into bytes. The last pair has large
    // numbers but a distance of 1, so it lies at byte 2 and must still be readable.
    const std::vector<Place> places = {{0, 0},       {1, 0},       {3, 0},    {4, 0}, {5, 0},          {kMax, 0},
                                       {kMax, kMin}, {kMin, kMax}, {0, kMin}, {0, 1}, {kMax, kMax - 1}};
    for (const char* type : kAllTypes) {
        for (const Place& place : places) {
            // The attributes give the operations something to work on: Number makes a string six
            // characters long, and Index and Bit give the error check a value or bit to look for.
            const auto variable = MakeVariable(std::string("Type=\"") + type +
                                               "\" Name=\"V\" Number=\"3\" Bit=\"16\" "
                                               "Index=\"0\" MeasurementId=\"111202\" Address=\"" +
                                               std::to_string(place.address) + "\"");
            ASSERT_NE(nullptr, variable) << type;
            // Lengths up to 10 cut an eight-byte field at each of its bytes and also let it fit
            // whole, both at byte 0 and at byte 2.
            for (std::int32_t length = 0; length <= 10; ++length) {
                SCOPED_TRACE(std::string(type) + " address " + std::to_string(place.address) + " start " +
                             std::to_string(place.start) + " length " + std::to_string(length));
                // The fill is 0xFF because a zero would end a text early and hide a read that runs
                // on to the end.
                const auto reply = Reply(Bytes(static_cast<std::size_t>(length), 0xFF));
                RecordingDevice device;
                VariableList present;
                VariableList absent;
                std::int32_t error = 0;
                variable->ReceiveValue(&device, reply.get(), length, place.start);
                // The results of these calls are ignored; what matters is that they stay inside
                // the reply.
                variable->CompareValue(reply.get(), length, place.start, "0");
                variable->CompareBit(reply.get(), length, place.start, "1");
                variable->GetIntValue(reply.get(), length, place.start, &error);
                variable->CheckError(reply.get(), length, place.start, present, absent, variable);
                const auto raw = variable->ExtractRawBytes(reply.get(), length, place.start);
                // Works out anew, in 64 bits so that the sum cannot overflow, whether the whole
                // field lies inside. Types of size 0 never do.
                const std::int64_t position = variable->GetRegisterBytePosition(place.start);
                const bool inside =
                    position >= 0 && variable->GetSize() > 0 && position + variable->GetSize() <= length;
                EXPECT_EQ(inside, raw != nullptr);
                // Checked in one direction only, since a field that fits may still hand nothing
                // on: uint24 does not, and a float made of 0xFF bytes is NaN.
                if (!inside) {
                    EXPECT_TRUE(device.values.empty());
                }
                // A null reply must be tolerated even with a length that claims bytes, and below
                // also with a negative length.
                variable->ReceiveValue(&device, nullptr, length, place.start);
                variable->CompareValue(nullptr, length, place.start, "0");
                variable->GetIntValue(nullptr, length, place.start, &error);
                variable->CheckError(nullptr, -1, place.start, present, absent, variable);
                // GetStringValue is called through the string type, so variables of other types
                // skip this part. A negative length has to be treated as holding no characters.
                if (auto text = std::dynamic_pointer_cast<VariableString>(variable)) {
                    text->GetStringValue(reply.get(), length, place.start);
                    text->GetStringValue(reply.get(), -5, place.start);
                }
            }
        }
    }
}

}  // namespace
}  // namespace orvf
