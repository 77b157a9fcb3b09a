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

// The Modbus TCP frame rule: the header fields are fields of the layout like
// any other (a field named UnitID takes the device's unit id) and frames
// carry no check, so its requests are written as the RTU rule writes its
// own (DeviceProtocolModbusRTU::CreateQueryData and the broadcast form). Replies are checked for exception replies and for a byte
// count that runs past the reply. Stateless: every operation is static.
class DeviceProtocolModbusTCP {
public:
    DeviceProtocolModbusTCP() = delete;

    // The ordinary frame of the reply layout that the query's response names
    // (its standard fields); null without that layout.
    static std::shared_ptr<ByteDataHolder> CreateBasicQueryData(DeviceOperationInterface* device,
                                                                const std::string& protocol,
                                                                const std::string& error_check_kind,
                                                                const Query& query, const VariableList& fields);
    // Never null.
    static std::unique_ptr<FrameCheckResult> CheckResponseData(DeviceOperationInterface* device,
                                                               const std::string& protocol,
                                                               const std::string& error_check_kind,
                                                               const unsigned char* data, std::int32_t length,
                                                               const VariableList& fields,
                                                               std::int32_t start_address);
};

}  // namespace orvf
