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

// The Modbus RTU frame rule: request frames written field by field with the
// frame check written by the ErrorCheck field, and replies checked for the
// slave address, exception replies, the byte count and the frame check.
// Stateless: every operation is static.
class DeviceProtocolModbusRTU {
public:
    DeviceProtocolModbusRTU() = delete;

    static std::shared_ptr<ByteDataHolder> CreateQueryData(DeviceOperationInterface* device,
                                                           const std::string& protocol,
                                                           const std::string& error_check_kind, const Query& query,
                                                           const VariableList& fields);
    static std::shared_ptr<ByteDataHolder> CreateBroadcastQueryData(DeviceOperationInterface* device,
                                                                    const std::string& protocol,
                                                                    const std::string& error_check_kind,
                                                                    const Query& query, const VariableList& fields);
    static std::shared_ptr<ByteDataHolder> CreateBasicQueryData(DeviceOperationInterface* device,
                                                                const std::string& protocol,
                                                                const std::string& error_check_kind,
                                                                const Query& query, const VariableList& fields);
    // Never null. Nothing outside [data, data + length) is read: a byte
    // count that runs past the reply, an exception reply (function code with
    // its high bit set) and a reply too short for its check are frame errors.
    static std::unique_ptr<FrameCheckResult> CheckResponseData(DeviceOperationInterface* device,
                                                               const std::string& protocol,
                                                               const std::string& error_check_kind,
                                                               const unsigned char* data, std::int32_t length,
                                                               const VariableList& fields,
                                                               std::int32_t start_address);

    // The RTU check bytes of a frame by kind, compared ignoring case: "FCS"
    // CRC-16/X-25, "FCC" the XOR of the bytes (one byte), any other kind
    // CRC-16/MODBUS; the CRCs low-order byte first.
    static std::shared_ptr<ByteDataHolder> ComputeCheck(const std::string& error_check_kind, const unsigned char* data,
                                                        std::int32_t length);
    // True when the check of the first `covered` bytes stands whole at
    // data + covered (reply of `length` bytes); computed without a buffer.
    static bool CheckMatches(const std::string& error_check_kind, const unsigned char* data, std::int32_t covered,
                             std::int32_t length);
    // Whether the reply ends in the check of the bytes before it.
    static bool HasValidCheck(const std::string& error_check_kind, const unsigned char* data, std::int32_t length);

    // The walk shared with Modbus TCP, which checks neither the slave address
    // nor the frame check.
    static std::unique_ptr<FrameCheckResult> CheckModbusReply(DeviceOperationInterface* device,
                                                              const std::string& error_check_kind,
                                                              const unsigned char* data, std::int32_t length,
                                                              const VariableList& fields, bool tcp);
};

}  // namespace orvf
