#pragma once

#include <cstdint>
#include <string>

namespace orvf {

// Conversions of device values into the units that the logger stores
// (kilowatt, kilowatt-hour, ampere).
class UnitUtility {
public:
    virtual ~UnitUtility() = default;

    // Unit compared ignoring case: "mA" and "W" give value x 0.001, "MW" and
    // "MWh" value x 1000, any other unit the value unchanged.
    static double ToBaseUnit(const std::string& unit, double value);

    // value / 10^n (n may be negative or 0).
    static double DivideByPowerOfTen(std::int32_t n, double value);

    // value x 10^n (n may be negative or 0).
    static double MultiplyByPowerOfTen(std::int32_t n, double value);

    // The value cut toward zero to a 32-bit signed integer; a value beyond
    // that range gives the nearest end of it and a value that is no number
    // gives 0 (a plain conversion of either is undefined). *clamped, when
    // given, tells whether the value had to be changed more than the cut.
    static std::int32_t CutToInt32(double value, bool* clamped = nullptr);
};

}  // namespace orvf
