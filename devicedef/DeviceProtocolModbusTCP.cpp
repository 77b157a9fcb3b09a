/*
 * Covers the two points where Modbus TCP departs from the RTU rule: where the fields of the basic
 * request come from, and a reply walk without the address and check tests. Both end in
 * DeviceProtocolModbusRTU, which goes on to the writing and does the walking.
 */
#include "devicedef/DeviceProtocolModbusTCP.h"

#include "devicedef/DeviceOperation.h"
#include "devicedef/DeviceOperationInterface.h"
#include "devicedef/DeviceProtocolModbusRTU.h"
#include "devicedef/Query.h"
#include "devicedef/Response.h"
#include "devicedef/ResponseInfo.h"
#include "devicedef/RequestFrameWriter.h"
#include "foundation/ByteDataHolder.h"

namespace orvf {

std::shared_ptr<ByteDataHolder> DeviceProtocolModbusTCP::CreateBasicQueryData(DeviceOperationInterface* device,
                                                                              const std::string& protocol,
                                                                              const std::string& error_check_kind,
                                                                              const Query& query,
                                                                              const VariableList&) {
    DeviceOperation* definition = device->GetDeviceOperation();
    const Response* response = query.GetResponse();
    if (definition == nullptr || response == nullptr) return nullptr;
    const std::shared_ptr<ResponseInfo> layout = definition->GetResponseInfo(response->GetResponseId());
    if (!layout) return nullptr;
    // The caller's field list is ignored: the layout found through the query's response id
    // supplies the fields, and the local pointer keeps that layout alive during the call.
    return DeviceProtocolModbusRTU::CreateQueryData(device, protocol, error_check_kind, query, layout->GetVariables());
}

std::unique_ptr<FrameCheckResult> DeviceProtocolModbusTCP::CheckResponseData(
    DeviceOperationInterface* device, const std::string& /*protocol*/, const std::string& error_check_kind,
    const unsigned char* data, std::int32_t length, const VariableList& fields, std::int32_t /*start_address*/) {
    // With true the error flag starts cleared and CheckMatches is not reached, so error_check_kind
    // has no effect.
    return DeviceProtocolModbusRTU::CheckModbusReply(device, error_check_kind, data, length, fields, true);
}

}  // namespace orvf
