#include "devicedef/DeviceProtocolUtility.h"

#include "devicedef/DeviceOperation.h"
#include "devicedef/DeviceOperationInterface.h"
#include "devicedef/DeviceProtocolASCII.h"
#include "devicedef/DeviceProtocolModbusRTU.h"
#include "devicedef/DeviceProtocolModbusTCP.h"
#include "devicedef/Query.h"
#include "devicedef/Response.h"
#include "devicedef/ResponseInfo.h"
#include "foundation/ByteDataHolder.h"
#include "foundation/Constants.h"

namespace orvf {

bool DeviceProtocolUtility::IsKnownProtocol(const std::string& protocol) {
    return protocol == kFrameModbusRTU || protocol == kFrameModbusTCP || protocol == kFrameASCII;
}

std::shared_ptr<ByteDataHolder> DeviceProtocolUtility::CreateQueryData(DeviceOperationInterface* device,
                                                                       const std::string& protocol,
                                                                       const std::string& error_check_kind,
                                                                       const Query& query,
                                                                       const VariableList& fields) {
    if (device == nullptr) return nullptr;
    if (protocol == kFrameModbusRTU) {
        return DeviceProtocolModbusRTU::CreateQueryData(device, protocol, error_check_kind, query, fields);
    }
    if (protocol == kFrameModbusTCP) {
        return DeviceProtocolModbusTCP::CreateQueryData(device, protocol, error_check_kind, query, fields);
    }
    if (protocol == kFrameASCII) {
        return DeviceProtocolASCII::CreateQueryData(device, protocol, error_check_kind, query, fields);
    }
    return nullptr;
}

std::shared_ptr<ByteDataHolder> DeviceProtocolUtility::CreateBroadcastQueryData(DeviceOperationInterface* device,
                                                                                const std::string& protocol,
                                                                                const std::string& error_check_kind,
                                                                                const Query& query,
                                                                                const VariableList& fields) {
    if (device == nullptr) return nullptr;
    if (protocol == kFrameModbusRTU) {
        return DeviceProtocolModbusRTU::CreateBroadcastQueryData(device, protocol, error_check_kind, query, fields);
    }
    if (protocol == kFrameModbusTCP) {
        return DeviceProtocolModbusTCP::CreateBroadcastQueryData(device, protocol, error_check_kind, query, fields);
    }
    if (protocol == kFrameASCII) {
        return DeviceProtocolASCII::CreateBroadcastQueryData(device, protocol, error_check_kind, query, fields);
    }
    return nullptr;
}

std::shared_ptr<ByteDataHolder> DeviceProtocolUtility::CreateBasicQueryData(DeviceOperationInterface* device,
                                                                            const std::string& protocol,
                                                                            const std::string& error_check_kind,
                                                                            const Query& query,
                                                                            const VariableList& fields) {
    if (device == nullptr) return nullptr;
    if (protocol == kFrameModbusRTU) {
        return DeviceProtocolModbusRTU::CreateBasicQueryData(device, protocol, error_check_kind, query, fields);
    }
    if (protocol == kFrameModbusTCP) {
        DeviceOperation* definition = device->GetDeviceOperation();
        const Response* response = query.GetResponse();
        if (definition == nullptr || response == nullptr) return nullptr;
        const std::shared_ptr<ResponseInfo> layout = definition->GetResponseInfo(response->GetResponseId());
        if (!layout) return nullptr;
        return DeviceProtocolModbusTCP::CreateQueryData(device, protocol, error_check_kind, query,
                                                        layout->GetVariables());
    }
    if (protocol == kFrameASCII) {
        return DeviceProtocolASCII::CreateBasicQueryData(device, protocol, error_check_kind, query, fields);
    }
    return nullptr;
}

std::unique_ptr<FrameCheckResult> DeviceProtocolUtility::CheckResponseData(DeviceOperationInterface* device,
                                                                           const std::string& protocol,
                                                                           const std::string& error_check_kind,
                                                                           const unsigned char* data,
                                                                           std::int32_t length,
                                                                           const VariableList& fields,
                                                                           std::int32_t start_address) {
    if (device == nullptr) return nullptr;
    if (protocol == kFrameModbusRTU) {
        return DeviceProtocolModbusRTU::CheckResponseData(device, protocol, error_check_kind, data, length, fields,
                                                          start_address);
    }
    if (protocol == kFrameModbusTCP) {
        return DeviceProtocolModbusTCP::CheckResponseData(device, protocol, error_check_kind, data, length, fields,
                                                          start_address);
    }
    if (protocol == kFrameASCII) {
        return DeviceProtocolASCII::CheckResponseData(device, protocol, error_check_kind, data, length, fields,
                                                      start_address);
    }
    return nullptr;
}

}  // namespace orvf
