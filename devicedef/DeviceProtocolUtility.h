#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "devicedef/FrameCheckResult.h"
#include "devicedef/Variableinformation.h"

namespace orvf {

class ByteDataHolder;
class DeviceOperationInterface;
class Query;

// Chooses the frame rule by the definition's protocol name, compared exactly:
// "ModbusRTU", "ModbusTCP" or "ASCII", each one table of the same request and
// reply operations. Any other name builds no request and checks no reply
// (null results). Stateless: every operation is static.
class DeviceProtocolUtility {
public:
    DeviceProtocolUtility() = delete;

    // The request buffer: the frame's length (16-bit, little-endian), then
    // the frame; null for another protocol, a missing device, or a request
    // longer than the communication daemon's request slot.
    static std::shared_ptr<ByteDataHolder> CreateQueryData(DeviceOperationInterface* device,
                                                           const std::string& protocol,
                                                           const std::string& error_check_kind, const Query& query,
                                                           const VariableList& fields);
    // The same frame with 0, the broadcast address, as its first byte.
    static std::shared_ptr<ByteDataHolder> CreateBroadcastQueryData(DeviceOperationInterface* device,
                                                                    const std::string& protocol,
                                                                    const std::string& error_check_kind,
                                                                    const Query& query, const VariableList& fields);
    // The standard fields only (Modbus TCP: the ordinary frame of the reply
    // layout that the query's response names).
    static std::shared_ptr<ByteDataHolder> CreateBasicQueryData(DeviceOperationInterface* device,
                                                                const std::string& protocol,
                                                                const std::string& error_check_kind,
                                                                const Query& query, const VariableList& fields);
    // Null for another protocol or a missing device.
    static std::unique_ptr<FrameCheckResult> CheckResponseData(DeviceOperationInterface* device,
                                                               const std::string& protocol,
                                                               const std::string& error_check_kind,
                                                               const unsigned char* data, std::int32_t length,
                                                               const VariableList& fields,
                                                               std::int32_t start_address);

    // Whether the name is one of the three protocols.
    static bool IsKnownProtocol(const std::string& protocol);
};

}  // namespace orvf
