#include "foundation/StringUtil.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

namespace orvf {
namespace {

constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

// A flag that is not 0 before the call shows that success leaves it untouched.
constexpr std::int32_t kUntouched = 7;

template <typename T>
struct NumberCase {
    std::string text;
    T value;
    bool fails;
};

template <typename T, typename Convert>
void CheckNumberCases(const std::vector<NumberCase<T>>& cases, Convert convert) {
    for (const auto& c : cases) {
        SCOPED_TRACE("text [" + c.text + "]");
        std::int32_t flag = kUntouched;
        EXPECT_EQ(convert(c.text, &flag), c.value);
        EXPECT_EQ(flag, c.fails ? -1 : kUntouched);
        // Without a flag the same value comes back.
        EXPECT_EQ(convert(c.text, nullptr), c.value);
    }
}

TEST(StringUtilTest, ToInt) {
    const std::vector<NumberCase<std::int32_t>> cases = {
        {"0x1F", 31, false},
        {"0X1f", 31, false},
        {"010", 8, false},
        {"0", 0, false},
        {"12", 12, false},
        {" 42", 42, false},
        {"\t+7", 7, false},
        {"-7", -7, false},
        {"2147483647", kInt32Max, false},
        {"-2147483648", kInt32Min, false},
        {"12 ", 12, true},
        {"12abc", 12, true},
        {"", 0, true},
        {"   ", 0, true},
        {"abc", 0, true},
        {"-", 0, true},
        {"0x", 0, true},
        {"08", 0, true},
        {"1.5", 1, true},
        {std::string("12\0" "3", 4), 12, true},
        // Fits a 64-bit long but not 32 bits.
        {"2147483648", kInt32Max, true},
        {"-2147483649", kInt32Min, true},
        {"99999999999", kInt32Max, true},
        {"-99999999999", kInt32Min, true},
        {"0xFFFFFFFF", kInt32Max, true},
        // Beyond long: strtol's own range error.
        {"99999999999999999999", kInt32Max, true},
        {"-99999999999999999999", kInt32Min, true},
    };
    CheckNumberCases(cases, [](const std::string& t, std::int32_t* f) { return StringUtil::ToInt(t, f); });
}

TEST(StringUtilTest, ToIntWithBase) {
    struct Case {
        std::string text;
        std::int32_t base;
        std::int32_t value;
        bool fails;
    };
    const std::vector<Case> cases = {
        {"777", 8, 511, false},  {"z", 36, 35, false},      {"0x1f", 16, 31, false},
        {"101", 2, 5, false},    {"010", 10, 10, false},    {"010", 0, 8, false},
        {"ff", 10, 0, true},     {"102", 2, 2, true},       {"12", 1, 0, true},
        {"12", 37, 0, true},     {"12", -2, 0, true},       {"", 10, 0, true},
        {"80000000", 16, kInt32Max, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("text [" + c.text + "] base " + std::to_string(c.base));
        std::int32_t flag = kUntouched;
        EXPECT_EQ(StringUtil::ToIntWithBase(c.text, &flag, c.base), c.value);
        EXPECT_EQ(flag, c.fails ? -1 : kUntouched);
    }
}

TEST(StringUtilTest, HexToInt) {
    const std::vector<NumberCase<std::int32_t>> cases = {
        {"ff", 255, false},
        {"FF", 255, false},
        {"0xFF", 255, false},
        {"7fffffff", kInt32Max, false},
        {"-80000000", kInt32Min, false},
        {" 10", 16, false},
        {"fg", 15, true},
        {"", 0, true},
        {"g", 0, true},
        {"ff ", 255, true},
        {"80000000", kInt32Max, true},
        {"-80000001", kInt32Min, true},
    };
    CheckNumberCases(cases, [](const std::string& t, std::int32_t* f) { return StringUtil::HexToInt(t, f); });
}

TEST(StringUtilTest, ToInt64) {
    const std::vector<NumberCase<std::int64_t>> cases = {
        {"4294967296", 4294967296LL, false},
        {"0x100000000", 4294967296LL, false},
        {"-12", -12, false},
        {"010", 8, false},
        {"9223372036854775807", kInt64Max, false},
        {"-9223372036854775808", kInt64Min, false},
        {"9223372036854775808", kInt64Max, true},
        {"-9223372036854775809", kInt64Min, true},
        {"1 ", 1, true},
        {"", 0, true},
        {"x", 0, true},
    };
    CheckNumberCases(cases, [](const std::string& t, std::int32_t* f) { return StringUtil::ToInt64(t, f); });
}

TEST(StringUtilTest, ToDouble) {
    const std::vector<NumberCase<double>> cases = {
        {"1.5", 1.5, false},
        {" -2.25", -2.25, false},
        {"1e3", 1000.0, false},
        {"+0.125", 0.125, false},
        {"42", 42.0, false},
        {"1.5 ", 1.5, true},
        {"1.5kW", 1.5, true},
        {"", 0.0, true},
        {"abc", 0.0, true},
        {"1e999", HUGE_VAL, true},
        {"-1e999", -HUGE_VAL, true},
    };
    CheckNumberCases(cases, [](const std::string& t, std::int32_t* f) { return StringUtil::ToDouble(t, f); });

    // Underflow is a range error as well.
    std::int32_t flag = kUntouched;
    const double tiny = StringUtil::ToDouble("1e-400", &flag);
    EXPECT_EQ(flag, -1);
    EXPECT_LT(std::fabs(tiny), 1e-300);
}

TEST(StringUtilTest, SuccessAfterFailureDoesNotClearTheFlag) {
    std::int32_t flag = 0;
    StringUtil::ToInt("bad", &flag);
    StringUtil::ToInt("5", &flag);
    EXPECT_EQ(flag, -1);
}

TEST(StringUtilTest, ToSizeWithUnit) {
    constexpr std::int64_t kDefault = 777;
    struct Case {
        std::string text;
        std::int64_t size;
    };
    const std::vector<Case> cases = {
        {"500KB", 512000},
        {"500kb", 512000},
        {"10MB", 10485760},
        {"10mB", 10485760},
        {"1GB", 1073741824},
        {"1gb", 1073741824},
        {"100B", 100},
        {"100b", 100},
        {"100", 100},
        {"0x10KB", 16384},
        {"2047MB", 2146435072},
        {"500K", kDefault},
        {"1.5MB", kDefault},
        {"", kDefault},
        // Sizes of 2 GB and more are read in 64 bits.
        {"2GB", 2147483648LL},
        {"2048MB", 2147483648LL},
        {"3000MB", 3145728000LL},
        {"3000000000", 3000000000LL},
        {"8589934591GB", 9223372035781033984LL},
        {"8589934592GB", kDefault},
        {"99999999999999999999", kDefault},
        {"0KB", kDefault},
        {"0", kDefault},
        {"-5MB", kDefault},
        {"-5", kDefault},
        {"B", kDefault},
        {"KB", kDefault},
        {"100XB", kDefault},
        {"500 KB", kDefault},
        {"abc", kDefault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("text [" + c.text + "]");
        EXPECT_EQ(StringUtil::ToSizeWithUnit(c.text, kDefault), c.size);
    }
}

TEST(StringUtilTest, HexToText) {
    struct Case {
        std::string text;
        std::int32_t count;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"414243", 6, "ABC"},
        {"4a4b", 4, "JK"},
        {"4A4b", 4, "JK"},
        {"414243", 4, "AB"},
        {"414243", 0, ""},
        {"414243", 5, ""},
        {"41004200", 8, "A"},
        {"41420000", 8, "AB"},
        {"", 0, ""},
        // Never beyond the text.
        {"414243", 8, ""},
        {"41", 100, ""},
        {"4142", -2, ""},
        {"4142", -1, ""},
        // A pair that is not two hexadecimal digits ends the text, as a zero byte does.
        {"41zz42", 6, "A"},
        {"414G42", 6, "A"},
        {"41-142", 6, "A"},
        {"41 142", 6, "A"},
        {"0x41", 4, ""},
        {"7e80", 4, std::string("~\x80")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("text [" + c.text + "] count " + std::to_string(c.count));
        EXPECT_EQ(StringUtil::HexToText(c.text, c.count), c.expected);
    }
}

TEST(StringUtilTest, HexToTextWholeText) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"414243", "ABC"}, {"41424", ""}, {"", ""}, {"41004200", "A"}, {"4142zz", "AB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("text [" + c.text + "]");
        EXPECT_EQ(StringUtil::HexToText(c.text), c.expected);
    }
}

TEST(StringUtilTest, Dumps) {
    const unsigned char bytes[] = {0x00, 0xAB, 0x7F, 0x41};
    EXPECT_EQ(StringUtil::ToHexDump(bytes, 4), "00ab7f41");
    EXPECT_EQ(StringUtil::ToHexDump(bytes, 0), "");
    EXPECT_EQ(StringUtil::ToHexDump(bytes, -1), "");
    EXPECT_EQ(StringUtil::ToHexDump(nullptr, 4), "");

    const unsigned char text[] = {'O', 'K', 0x00, 'x'};
    EXPECT_EQ(StringUtil::ToCharDump(text, 2), "OK");
    EXPECT_EQ(StringUtil::ToCharDump(text, 4), std::string("OK\0x", 4));
    EXPECT_EQ(StringUtil::ToCharDump(nullptr, 4), "");
}

TEST(StringUtilTest, StartsAndEndsWith) {
    struct Case {
        std::string text;
        std::string part;
        bool starts;
        bool ends;
    };
    const std::vector<Case> cases = {
        {"abc", "", true, true},          {"", "", true, true},        {"abc", "ab", true, false},
        {"abc", "bc", false, true},       {"abc", "abc", true, true},  {"ab", "abc", false, false},
        {"", "a", false, false},          {"abc", "AB", false, false}, {"abc", "BC", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("[" + c.text + "] [" + c.part + "]");
        EXPECT_EQ(StringUtil::StartsWith(c.text, c.part), c.starts);
        EXPECT_EQ(StringUtil::EndsWith(c.text, c.part), c.ends);
    }
}

TEST(StringUtilTest, CompareIgnoreCase) {
    EXPECT_EQ(StringUtil::CompareIgnoreCase("Serial", "sERIAL"), 0);
    EXPECT_EQ(StringUtil::CompareIgnoreCase("", ""), 0);
    EXPECT_LT(StringUtil::CompareIgnoreCase("abc", "ABD"), 0);
    EXPECT_GT(StringUtil::CompareIgnoreCase("abd", "ABC"), 0);
    EXPECT_LT(StringUtil::CompareIgnoreCase("ab", "ABC"), 0);
    EXPECT_GT(StringUtil::CompareIgnoreCase("abc", "ab"), 0);
}

TEST(StringUtilTest, ReadFile) {
    char pattern[] = "/tmp/orvf_stringutil_XXXXXX";
    const char* dir = mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    const std::string path = std::string(dir) + "/content.bin";
    const std::string content("line 1\nline\0 2\r\n", 16);
    {
        std::ofstream out(path, std::ios::binary);
        out << content;
    }
    const std::string emptyPath = std::string(dir) + "/empty";
    { std::ofstream out(emptyPath); }

    EXPECT_EQ(StringUtil::ReadFile(path), content);
    EXPECT_EQ(StringUtil::ReadFile(emptyPath), "");
    EXPECT_EQ(StringUtil::ReadFile(std::string(dir) + "/missing"), "");
    EXPECT_EQ(StringUtil::ReadFile(dir), "");

    std::remove(path.c_str());
    std::remove(emptyPath.c_str());
    rmdir(dir);
}

TEST(StringUtilTest, Trim) {
    EXPECT_EQ(StringUtil::Trim("  a b \t\r\n"), "a b");
    EXPECT_EQ(StringUtil::Trim("   "), "");
    EXPECT_EQ(StringUtil::Trim("x"), "x");
}

TEST(StringUtilTest, Split) {
    using Fields = std::vector<std::string>;
    struct Case {
        std::string text;
        char delimiter;
        Fields fields;
    };
    const std::vector<Case> cases = {
        {"a,b,,c", ',', {"a", "b", "", "c"}},
        {"a,b,", ',', {"a", "b"}},
        {"a,,", ',', {"a", ""}},
        {"", ',', {}},
        {",", ',', {""}},
        {",a", ',', {"", "a"}},
        {"abc", ',', {"abc"}},
        {"1 2", ' ', {"1", "2"}},
        {"x\ny", '\n', {"x", "y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("text [" + c.text + "]");
        EXPECT_EQ(StringUtil::Split(c.text, c.delimiter), c.fields);
    }
}

TEST(StringUtilTest, Contains) {
    const std::vector<std::string> texts = {"PCS", "Meter", ""};
    EXPECT_TRUE(StringUtil::Contains(texts, "PCS"));
    EXPECT_TRUE(StringUtil::Contains(texts, ""));
    EXPECT_FALSE(StringUtil::Contains(texts, "pcs"));
    EXPECT_FALSE(StringUtil::Contains({}, "PCS"));
}

TEST(StringUtilTest, FormatKeepsALineLongerThanItsFirstBuffer) {
    EXPECT_EQ(StringUtil::Format("%s dev[%d]", "monitoring", 3), "monitoring dev[3]");
    EXPECT_EQ(StringUtil::Format("%s", ""), "");
    const std::string long_text(3000, 'x');
    EXPECT_EQ(StringUtil::Format("[%s]%d", long_text.c_str(), 7), "[" + long_text + "]7");
}

}  // namespace
}  // namespace orvf
