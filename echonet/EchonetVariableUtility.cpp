#include "echonet/EchonetVariableUtility.h"

namespace orvf {

// Stand-in bodies until the conversions land.
std::int16_t EchonetVariableUtility::ConvertToShort(const std::shared_ptr<ByteDataHolder>&) { return 0; }
std::int32_t EchonetVariableUtility::ConvertToLong(const std::shared_ptr<ByteDataHolder>&) { return 0; }
std::uint8_t EchonetVariableUtility::ConvertTochar(const std::shared_ptr<ByteDataHolder>&) { return 0; }
std::uint16_t EchonetVariableUtility::ConvertToUshort(const std::shared_ptr<ByteDataHolder>&) { return 0; }
std::uint32_t EchonetVariableUtility::ConvertToUlong(const std::shared_ptr<ByteDataHolder>&) { return 0; }

}  // namespace orvf
