/*
 * Tests single error bits of a transaction's status word and turns the whole word into an error
 * name.
 */
#include "foundation/DeviceConnectionUtility.h"

namespace orvf {

bool DeviceConnectionUtility::IsTimeout(std::int32_t status) {
    return (status & kStatusTimeout) != 0;
}

bool DeviceConnectionUtility::IsParityError(std::int32_t status) {
    return (status & kStatusParityError) != 0;
}

bool DeviceConnectionUtility::IsFramingError(std::int32_t status) {
    return (status & kStatusFramingError) != 0;
}

std::string DeviceConnectionUtility::GetErrorName(std::int32_t status) {
    // A status of 0x05 is masked to 0x04 and gives "TimeOut"; 0x0C keeps two error bits, matches
    // no case and gives "Unknown".
    switch (status & kStatusErrorMask) {
        case kStatusTimeout:
            return "TimeOut";
        case kStatusParityError:
            return "ParityError";
        case kStatusFramingError:
            return "FramingError";
        case kStatusLengthError:
            return "LengthError";
        case kStatusCrcError:
            return "CRCError";
        default:
            return "Unknown";
    }
}

}  // namespace orvf
