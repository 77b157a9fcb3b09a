/*
 * Runs a table of status words through the error name and the three yes/no queries of
 * DeviceConnectionUtility, with single error bits, combinations and values that have no error
 * name.
 */
#include "foundation/DeviceConnectionUtility.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvf {
namespace {

TEST(DeviceConnectionUtilityTest, StatusWord) {
    struct Case {
        std::int32_t status;
        std::string name;
        bool timeout;
        bool parity;
        bool framing;
    };
    // The low two bits do not change the answer: 0x05 is still TimeOut. A name needs exactly one
    // of the bits 0x04 to 0x40, so 0x0C (0x04 | 0x08) is Unknown, yet IsTimeout and IsParityError
    // each test their own bit and both answer true.
    const std::vector<Case> cases = {
        {0x00, "Unknown", false, false, false},
        {0x01, "Unknown", false, false, false},
        {0x03, "Unknown", false, false, false},
        {0x04, "TimeOut", true, false, false},
        {0x05, "TimeOut", true, false, false},
        {0x07, "TimeOut", true, false, false},
        {0x08, "ParityError", false, true, false},
        {0x0A, "ParityError", false, true, false},
        {0x10, "FramingError", false, false, true},
        {0x20, "LengthError", false, false, false},
        {0x40, "CRCError", false, false, false},
        {0x43, "CRCError", false, false, false},
        {0x0C, "Unknown", true, true, false},
        {0x1C, "Unknown", true, true, true},
        {0x60, "Unknown", false, false, false},
        {0x80, "Unknown", false, false, false},
        {0xFF, "Unknown", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("status " + std::to_string(c.status));
        EXPECT_EQ(DeviceConnectionUtility::GetErrorName(c.status), c.name);
        EXPECT_EQ(DeviceConnectionUtility::IsTimeout(c.status), c.timeout);
        EXPECT_EQ(DeviceConnectionUtility::IsParityError(c.status), c.parity);
        EXPECT_EQ(DeviceConnectionUtility::IsFramingError(c.status), c.framing);
    }
}

}  // namespace
}  // namespace orvf
