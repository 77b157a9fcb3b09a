#include "foundation/UnitUtility.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvf {
namespace {

TEST(UnitUtilityTest, ToBaseUnit) {
    struct Case {
        std::string unit;
        double value;
        double expected;
    };
    const std::vector<Case> cases = {
        {"W", 1500, 1.5},       {"w", 1500, 1.5},          {"mA", 1500, 1.5},   {"MA", 1500, 1.5},
        {"MW", 1.5, 1500},      {"mw", 1.5, 1500},         {"MWh", 1500, 1500000}, {"mwh", 1500, 1500000},
        {"kW", 1500, 1500},     {"kWh", 1500, 1500},       {"Wh", 1500, 1500},  {"A", 1500, 1500},
        {"", 1500, 1500},       {"W ", 1500, 1500},        {"W", -2000, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("unit [" + c.unit + "]");
        EXPECT_DOUBLE_EQ(UnitUtility::ToBaseUnit(c.unit, c.value), c.expected);
    }
}

TEST(UnitUtilityTest, PowersOfTen) {
    struct Case {
        std::int32_t n;
        double value;
        double divided;
        double multiplied;
    };
    const std::vector<Case> cases = {
        {2, 1234, 12.34, 123400},
        {-1, 1234, 12340, 123.4},
        {0, 1234, 1234, 1234},
        {3, -5, -0.005, -5000},
        {-3, 0.5, 500, 0.0005},
        {1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("n " + std::to_string(c.n));
        EXPECT_DOUBLE_EQ(UnitUtility::DivideByPowerOfTen(c.n, c.value), c.divided);
        EXPECT_DOUBLE_EQ(UnitUtility::MultiplyByPowerOfTen(c.n, c.value), c.multiplied);
    }
}

// The powers of ten kept in a table are exactly what pow gives.
TEST(UnitUtilityTest, PowersOfTenAreThoseOfPow) {
    for (std::int32_t n = -40; n <= 40; ++n) {
        for (const double value : {1.0, -4.5678, 1234.0, 0.1}) {
            const double power = std::pow(10.0, static_cast<double>(n < 0 ? -n : n));
            EXPECT_EQ(UnitUtility::MultiplyByPowerOfTen(n, value), n < 0 ? value / power : value * power) << n;
            EXPECT_EQ(UnitUtility::DivideByPowerOfTen(n, value), n < 0 ? value * power : value / power) << n;
        }
    }
}

TEST(UnitUtilityTest, ExtremeExponentsSaturate) {
    const std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
    const std::int32_t highest = std::numeric_limits<std::int32_t>::max();
    EXPECT_TRUE(std::isinf(UnitUtility::DivideByPowerOfTen(lowest, 1.0)));
    EXPECT_EQ(UnitUtility::MultiplyByPowerOfTen(lowest, 1.0), 0.0);
    EXPECT_EQ(UnitUtility::DivideByPowerOfTen(highest, 1.0), 0.0);
    EXPECT_TRUE(std::isinf(UnitUtility::MultiplyByPowerOfTen(highest, 1.0)));
}

}  // namespace
}  // namespace orvf
