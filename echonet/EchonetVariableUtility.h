#pragma once
// Numbers from the value bytes of a property read. The access layer hands
// values over in host form: numbers of 2 and 4 bytes least significant byte
// first.

#include <cstdint>
#include <memory>

namespace orvf {

class ByteDataHolder;

class EchonetVariableUtility {
public:
    virtual ~EchonetVariableUtility() = default;

    // Each needs its exact size (2, 4, 1, 2, 4 bytes); an empty or missing
    // holder gives 0 quietly, another size 0 and a Debug line.
    static std::int16_t ConvertToShort(const std::shared_ptr<ByteDataHolder>& data);
    static std::int32_t ConvertToLong(const std::shared_ptr<ByteDataHolder>& data);
    static std::uint8_t ConvertTochar(const std::shared_ptr<ByteDataHolder>& data);
    static std::uint16_t ConvertToUshort(const std::shared_ptr<ByteDataHolder>& data);
    static std::uint32_t ConvertToUlong(const std::shared_ptr<ByteDataHolder>& data);
};

}  // namespace orvf
