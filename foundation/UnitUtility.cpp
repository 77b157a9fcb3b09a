#include "foundation/UnitUtility.h"

#include <cmath>

#include <Poco/String.h>

namespace orvf {

namespace {

// 10^exponent for exponent >= 0; exact up to 10^22.
double PowerOfTen(double exponent) {
    return std::pow(10.0, exponent);
}

}  // namespace

double UnitUtility::ToBaseUnit(const std::string& unit, double value) {
    if (Poco::icompare(unit, "mA") == 0 || Poco::icompare(unit, "w") == 0) return value * 0.001;
    if (Poco::icompare(unit, "mw") == 0 || Poco::icompare(unit, "mwh") == 0) return value * 1000;
    return value;
}

double UnitUtility::DivideByPowerOfTen(std::int32_t n, double value) {
    // Widened first: negating the smallest 32-bit value would overflow.
    const double exponent = static_cast<double>(n);
    if (n > 0) return value / PowerOfTen(exponent);
    if (n < 0) return value * PowerOfTen(-exponent);
    return value;
}

double UnitUtility::MultiplyByPowerOfTen(std::int32_t n, double value) {
    const double exponent = static_cast<double>(n);
    if (n > 0) return value * PowerOfTen(exponent);
    if (n < 0) return value / PowerOfTen(-exponent);
    return value;
}

}  // namespace orvf
