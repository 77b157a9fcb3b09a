/*
 * Scales device readings by unit or by a power of ten and cuts doubles to 32-bit integers. The
 * functions are stateless and can be used in any order; both power-of-ten conversions share one
 * local helper that expects an exponent of 0 or more.
 */
#include "foundation/UnitUtility.h"

#include <cmath>
#include <limits>

#include <Poco/String.h>

namespace orvf {

namespace {

// 10^exponent for exponent >= 0; exact up to 10^22. Those come from a table
// (pow gives exactly them, at a cost every decoded value would pay).
double PowerOfTen(double exponent) {
    static constexpr double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (exponent >= 0.0 && exponent <= 22.0) {
        const auto index = static_cast<int>(exponent);
        if (static_cast<double>(index) == exponent) return kExact[index];
    }
    // Above 10^308 this is infinity, so dividing a finite value by it gives 0.
    return std::pow(10.0, exponent);
}

}  // namespace

// 1500 W becomes 1.5 and 2 MWh becomes 2000; an empty or unknown unit changes nothing.
double UnitUtility::ToBaseUnit(const std::string& unit, double value) {
    if (Poco::icompare(unit, "mA") == 0 || Poco::icompare(unit, "w") == 0) return value * 0.001;
    if (Poco::icompare(unit, "mw") == 0 || Poco::icompare(unit, "mwh") == 0) return value * 1000;
    return value;
}

double UnitUtility::DivideByPowerOfTen(std::int32_t n, double value) {
    // Widened first: negating the smallest 32-bit value would overflow.
    const double exponent = static_cast<double>(n);
    if (n > 0) return value / PowerOfTen(exponent);
    // The sign is turned so that the helper gets a positive exponent: n = -2 makes 5 into 500.
    if (n < 0) return value * PowerOfTen(-exponent);
    return value;
}

double UnitUtility::MultiplyByPowerOfTen(std::int32_t n, double value) {
    const double exponent = static_cast<double>(n);
    if (n > 0) return value * PowerOfTen(exponent);
    if (n < 0) return value / PowerOfTen(-exponent);
    return value;
}

std::int32_t UnitUtility::CutToInt32(double value, bool* clamped) {
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    bool changed = true;
    std::int32_t result = 0;
    if (!std::isnan(value)) {
        // Cutting comes before the range checks, so 2147483647.9 becomes 2147483647 and does not
        // count as clamped. Infinities fail the checks and land on the nearest end; NaN skips this
        // block and keeps the 0 and the changed flag set above.
        const double cut = std::trunc(value);
        if (cut < static_cast<double>(kMin)) {
            result = kMin;
        } else if (cut > static_cast<double>(kMax)) {
            result = kMax;
        } else {
            result = static_cast<std::int32_t>(cut);
            changed = false;
        }
    }
    if (clamped != nullptr) *clamped = changed;
    return result;
}

}  // namespace orvf
