#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "devicedef/Variableinformation.h"

namespace orvf {

class ByteDataHolder;
class DeviceOperationInterface;
class Query;

// Writes a request frame from the fields of a request layout, in list order,
// into a buffer that starts with the frame's length (16-bit, little-endian).
// The Modbus rules size fields by GetSize and let the RTU check be written
// by its field; the ASCII rule sizes them by GetLength and writes its block
// check itself. Shared by the three frame rules.
class RequestFrameWriter {
public:
    // The communication daemon's request slot: the length field and the
    // frame together. A longer request would not be sent as built.
    static constexpr std::int32_t kMaxRequestBytes = 128;

    enum class Sizing { kBySize, kByLength };
    enum class Variant {
        kOrdinary,
        kBroadcast,  // the frame's first byte is 0, the broadcast address
        kBasic,      // the standard frame fields only
    };

    RequestFrameWriter() = delete;

    // The buffer, or null (with an error line) for a request that does not
    // fit the request slot or for missing arguments.
    static std::shared_ptr<ByteDataHolder> Write(DeviceOperationInterface* device, const std::string& protocol,
                                                 const std::string& error_check_kind, const Query& query,
                                                 const VariableList& fields, Sizing sizing, Variant variant);

    // The ASCII block check of the frame bytes written so far, by kind
    // ("BCC-1" to "BCC-4", ignoring case); null for any other kind.
    static std::shared_ptr<ByteDataHolder> AsciiBlockCheck(const std::string& kind, const unsigned char* frame,
                                                           std::int32_t length);

    // Whether the Name is one of the standard frame fields.
    static bool IsStandardField(const std::string& name);
};

}  // namespace orvf
