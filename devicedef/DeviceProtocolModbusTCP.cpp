#include "devicedef/DeviceProtocolModbusTCP.h"

#include "devicedef/DeviceProtocolModbusRTU.h"
#include "devicedef/RequestFrameWriter.h"
#include "foundation/ByteDataHolder.h"

namespace orvf {

std::shared_ptr<ByteDataHolder> DeviceProtocolModbusTCP::CreateQueryData(DeviceOperationInterface* device,
                                                                         const std::string& protocol,
                                                                         const std::string& error_check_kind,
                                                                         const Query& query,
                                                                         const VariableList& fields) {
    return RequestFrameWriter::Write(device, protocol, error_check_kind, query, fields,
                                     RequestFrameWriter::Sizing::kBySize, RequestFrameWriter::Variant::kOrdinary);
}

std::shared_ptr<ByteDataHolder> DeviceProtocolModbusTCP::CreateBroadcastQueryData(
    DeviceOperationInterface* device, const std::string& protocol, const std::string& error_check_kind,
    const Query& query, const VariableList& fields) {
    return RequestFrameWriter::Write(device, protocol, error_check_kind, query, fields,
                                     RequestFrameWriter::Sizing::kBySize, RequestFrameWriter::Variant::kBroadcast);
}

std::unique_ptr<FrameCheckResult> DeviceProtocolModbusTCP::CheckResponseData(
    DeviceOperationInterface* device, const std::string& /*protocol*/, const std::string& error_check_kind,
    const unsigned char* data, std::int32_t length, const VariableList& fields, std::int32_t /*start_address*/) {
    return DeviceProtocolModbusRTU::CheckModbusReply(device, error_check_kind, data, length, fields, true);
}

}  // namespace orvf
