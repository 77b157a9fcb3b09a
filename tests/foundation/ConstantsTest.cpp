/*
 * Checks the string constants in two ways: the linked values by comparison, and the text of
 * Constants.h and Constants.cpp, read from the source tree and matched line by line with regular
 * expressions. The text pass makes counts and naming rules checkable, since a running program
 * cannot list its own constants. It sees only declarations that fill one line in the expected
 * form, so a definition wrapped over two lines drops out and shows as a wrong count.
 */
#include "foundation/Constants.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace orvf {
namespace {

struct Declared {
    std::string name;
    std::string literal;  // empty when the value is not a plain literal
};

std::string ReadSource(const std::string& name) {
    // ORVF_SOURCE_DIR has to be a string set by the build. A file that cannot be opened gives an
    // empty string rather than an error, and the count test then fails on 0 names.
    std::ifstream in(std::string(ORVF_SOURCE_DIR) + "/foundation/" + name);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The names the header declares.
std::set<std::string> ReadHeaderNames() {
    std::set<std::string> names;
    std::regex decl(R"(^extern const std::string (k\w+);$)");
    std::string line;
    std::istringstream lines(ReadSource("Constants.h"));
    while (std::getline(lines, line)) {
        std::smatch m;
        if (std::regex_match(line, m, decl)) names.insert(m[1]);
    }
    return names;
}

// The definitions with their values (the source file beside the header).
std::vector<Declared> ReadDeclarations() {
    std::vector<Declared> out;
    std::regex decl(R"(^const std::string (k\w+) = (.*);$)");
    std::regex lit("^\"(.*)\"$");
    std::string line;
    std::istringstream lines(ReadSource("Constants.cpp"));
    while (std::getline(lines, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, decl)) continue;
        Declared d{m[1], ""};
        std::smatch l;
        std::string rhs = m[2];
        // Keeps the text between the quotes as written in the source, so an escape such as \r
        // stays two characters.
        if (std::regex_match(rhs, l, lit)) d.literal = l[1];
        out.push_back(d);
    }
    return out;
}

// The name a value gets inside its family: a leading "lggrdev:" or
// "/lggrdev:" dropped, split at every character that is neither letter nor
// digit, each part with an upper-case first letter.
std::string CamelOf(std::string value) {
    for (const std::string p : {"/lggrdev:", "lggrdev:"}) {
        if (value.compare(0, p.size(), p) == 0) {
            value = value.substr(p.size());
            break;
        }
    }
    std::string out;
    bool start = true;
    for (char c : value) {
        // The cast keeps negative char values away from isalnum, where they are undefined. A
        // separator is dropped and marks the next character: "enable_measurement_time" becomes
        // "EnableMeasurementTime" and "BCC-1" becomes "BCC1".
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            start = true;
            continue;
        }
        out += start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        start = false;
    }
    return out;
}

TEST(ConstantsTest, HeaderDeclaresFourHundredEightyDistinctNames) {
    auto decls = ReadDeclarations();
    std::set<std::string> names;
    for (const auto& d : decls) names.insert(d.name);
    EXPECT_EQ(decls.size(), 480u);
    // A set as large as the list means that no name is defined twice.
    EXPECT_EQ(names.size(), 480u);
    // The header declares exactly what the source file defines.
    EXPECT_EQ(ReadHeaderNames(), names);
}

TEST(ConstantsTest, ValuesAreDistinctWhereTheVocabularyIs) {
    std::set<std::string> values;
    // A constant without a literal counts under its own name, so that several of them do not
    // collapse into one empty value. With 480 definitions and 394 values, 86 definitions repeat a
    // value already seen.
    for (const auto& d : ReadDeclarations()) values.insert(d.literal.empty() ? d.name : d.literal);
    // kCrLf is written with escapes; the maker code comes from the build.
    EXPECT_EQ(values.size(), 394u);
}

TEST(ConstantsTest, EveryLiteralNameEndsWithItsValueInUpperCamelCase) {
    // Names that do not end with their value, such as kEchonetClassStorageBattery with 0x7D.
    // kStringConstSample is listed because CamelOf raises the leading k of its value to K.
    const std::set<std::string> unprefixed = {"kAppVersion", "kStringConstSample", "kOutputScheduleLogFileName", "kLoggerLogFileName",
                                              "kEchonetClassStorageBattery", "kEchonetClassSolarPower",
                                              "kEchonetAutoModel"};
    for (const auto& d : ReadDeclarations()) {
        if (d.literal.empty() || unprefixed.count(d.name) || d.literal.find('\\') != std::string::npos) continue;
        std::string camel = CamelOf(d.literal);
        SCOPED_TRACE(d.name);
        // Stops before the subtraction below, which would wrap around for a value longer than its
        // name and make substr throw.
        ASSERT_GE(d.name.size(), camel.size());
        EXPECT_EQ(d.name.substr(d.name.size() - camel.size()), camel);
    }
}

TEST(ConstantsTest, SpellingsAndCasesAreKept) {
    struct Case {
        const std::string& constant;
        const char* expected;
    };
    // The first rows pair values that differ in letter case alone, such as physicalId and
    // physicalid. Merging such a pair into one constant fails here.
    const Case cases[] = {
        {kStatusLogColumnPhysicalId, "physicalId"}, {kMsgErrorPhysicalid, "physicalid"},
        {kXmlAddressDeviceName, "deviceName"},     {kMsgErrorDevicename, "devicename"},
        {kSummaryColumnCommonId, "commonId"},      {kMsgSummaryCommonid, "commonid"},
        {kDevFileVersion, "Version"},              {kXmlLoggerVersion, "version"},
        {kVarType, "Type"},                        {kXmlWeatherSensorType, "type"},
        {kEchonetClassStorageBattery, "0x7D"},     {kEchonetClassSolarPower, "0x79"},
        {kFrameTrailler, "Trailler"},              {kXmlLoggerPlaneName, "planeName"},
        {kXmlSystemLocalelist, "localelist"},      {kErrorLevel1, "1"},
        {kErrorLevelR7, "R7"},                     {kXmlAddressEnableMeasurementTime, "enable_measurement_time"},
        {kDevCompareNotBit, "lggrdev:CompareNotBit"}, {kCheckBCC1, "BCC-1"},
        {kEnDevEchonetLiteDevices, "/lggrdev:EchonetLiteDevices"}, {kStringConstSample, "kStringConstSample"},
        {kAppVersion, "20220725_kvb"},             {kLoggerLogFileName, "Logger.log"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.constant, c.expected);
    // Two real characters, unlike the escaped text that ReadDeclarations sees.
    EXPECT_EQ(kCrLf.size(), 2u);
    EXPECT_EQ(kCrLf, "\r\n");
    EXPECT_EQ(kStatusLogColumnSent, kSummaryColumnSent);
}

TEST(ConstantsTest, MakerCodeIsABuildSettingWithItsAlias) {
    EXPECT_TRUE(std::regex_match(kEchonetMakerCode, std::regex("0x[0-9A-Fa-f]{6}")));
    // Compares addresses, not text: the alias must refer to the same object, and a second string
    // with equal content would fail.
    EXPECT_EQ(&kOwnManufacturerCode, &kEchonetMakerCode);
}

}  // namespace
}  // namespace orvf
