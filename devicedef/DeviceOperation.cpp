#include "devicedef/DeviceOperation.h"

#include <algorithm>
#include <utility>

#include "devicedef/DeviceInfo.h"
#include "devicedef/ErrorCodeList.h"
#include "devicedef/OperationInfo.h"
#include "devicedef/OperationSequence.h"
#include "devicedef/QueryInfo.h"
#include "devicedef/ResponseInfo.h"
#include "devicedef/Structures.h"
#include "devicedef/Variables.h"
#include "message/OperationController.h"
#include "message/MeasurementDevice.h"

namespace orvf {

namespace {

const std::string kLoggingSequenceId = "1";
constexpr std::int32_t kFirstOperationId = 1;
const std::string kModeOControl = "O-control";
const std::string kModeInitialize = "Initialize";
const std::string kModeIGOControl = "IG-O-control";

std::string WithoutBlanks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c != ' ') out += c;
    }
    return out;
}

template <class Table>
typename Table::mapped_type Lookup(const Table& table, const std::string& key) {
    const auto it = table.find(key);
    return it == table.end() ? nullptr : it->second;
}

}  // namespace

DeviceOperation::DeviceOperation(const std::string& device_key, const std::string& error_check,
                                 const std::string& rs485_mode, const std::string& type,
                                 const std::string& expression_no, OperationTable operations, SequenceTable sequences,
                                 QueryTable queries, ResponseTable responses, std::shared_ptr<Variables> variables,
                                 std::shared_ptr<Structures> structures, std::unique_ptr<ErrorCodeList> error_code_list,
                                 std::unique_ptr<DeviceInfo> device_info)
    : device_key_(device_key),
      error_check_(error_check),
      rs485_mode_(rs485_mode),
      type_(type),
      expression_no_(expression_no),
      operation_infos_(std::move(operations)),
      operation_sequences_(std::move(sequences)),
      query_infos_(std::move(queries)),
      response_infos_(std::move(responses)),
      variables_(std::move(variables)),
      structures_(std::move(structures)),
      error_code_list_(std::move(error_code_list)),
      device_info_(std::move(device_info)) {}

DeviceOperation::~DeviceOperation() = default;

std::shared_ptr<OperationInfo> DeviceOperation::GetOperationInfo(std::int32_t id) const {
    return Lookup(operation_infos_, std::to_string(id));
}

std::vector<std::int32_t> DeviceOperation::GetOperationIdList() const {
    std::vector<std::int32_t> ids;
    for (const auto& entry : operation_infos_) ids.push_back(entry.second->GetOperationId());
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::shared_ptr<OperationInfo> DeviceOperation::GetOperationInfoByMode(const std::string& mode) const {
    const std::string wanted = WithoutBlanks(mode);
    std::shared_ptr<OperationInfo> found;
    for (const auto& entry : operation_infos_) {
        const std::shared_ptr<OperationInfo>& operation = entry.second;
        if (WithoutBlanks(operation->GetMode()) != wanted) continue;
        if (!found || operation->GetOperationId() < found->GetOperationId()) found = operation;
    }
    return found;
}

std::int32_t DeviceOperation::GetFirstOperationId() const { return kFirstOperationId; }

std::shared_ptr<OperationSequence> DeviceOperation::GetOperationSequence(const std::string& sequence_id) const {
    return Lookup(operation_sequences_, sequence_id);
}

std::shared_ptr<OperationSequence> DeviceOperation::GetOperationSequenceByMode(const std::string& mode) const {
    std::shared_ptr<OperationSequence> found;
    for (const auto& entry : operation_sequences_) {
        const std::shared_ptr<OperationSequence>& sequence = entry.second;
        if (sequence->GetMode() != mode) continue;
        if (!found || sequence->GetSequenceId() < found->GetSequenceId()) found = sequence;
    }
    return found;
}

std::unique_ptr<OperationController> DeviceOperation::CreateLoggingOperationController() const {
    if (const std::shared_ptr<OperationSequence> sequence = GetOperationSequence(kLoggingSequenceId)) {
        return OperationController::Create(sequence->GetOperationIds());
    }
    if (GetOperationInfo(kFirstOperationId)) return OperationController::Create({kFirstOperationId});
    return nullptr;
}

std::unique_ptr<OperationController> DeviceOperation::CreateOControlOperationController() const {
    return CreateControllerByMode(kModeOControl);
}

std::unique_ptr<OperationController> DeviceOperation::CreateInitializeOperationController() const {
    return CreateControllerByMode(kModeInitialize);
}

std::unique_ptr<OperationController> DeviceOperation::CreateIGOControlOperationController() const {
    return CreateControllerByMode(kModeIGOControl);
}

std::unique_ptr<OperationController> DeviceOperation::CreateControllerByMode(const std::string& mode) const {
    const std::shared_ptr<OperationSequence> sequence = GetOperationSequenceByMode(mode);
    return sequence ? OperationController::Create(sequence->GetOperationIds()) : nullptr;
}

std::shared_ptr<QueryInfo> DeviceOperation::GetQueryInfo(const std::string& query_id) const {
    return Lookup(query_infos_, query_id);
}

std::shared_ptr<ResponseInfo> DeviceOperation::GetResponseInfo(std::int32_t response_id) const {
    return Lookup(response_infos_, std::to_string(response_id));
}

Variables* DeviceOperation::GetVariables() const { return variables_.get(); }
Structures* DeviceOperation::GetStructures() const { return structures_.get(); }
const ErrorCodeList* DeviceOperation::GetErrorCodeList() const { return error_code_list_.get(); }
const DeviceInfo* DeviceOperation::GetDeviceInfo() const { return device_info_.get(); }

const DefaultParams* DeviceOperation::GetDefaultParams() const {
    return device_info_ ? device_info_->GetDefaultParams() : nullptr;
}

const std::vector<std::shared_ptr<SubDeviceInfo>>* DeviceOperation::GetSubDeviceInfoList() const {
    return device_info_ ? &device_info_->GetSubDevices() : nullptr;
}

bool DeviceOperation::HasStatusCode() const { return variables_ && variables_->HasStatusCode(); }

const std::string& DeviceOperation::GetDeviceKey() const { return device_key_; }
std::string DeviceOperation::GetRS485Mode() const { return rs485_mode_; }
std::string DeviceOperation::GetErrorCheck() const { return error_check_; }
std::string DeviceOperation::GetExpressionNo() const { return expression_no_; }
std::string DeviceOperation::GetType() const { return type_; }

std::shared_ptr<MeasurementDevice> DeviceOperation::CreateMeasurementDevice(const std::string& name) const {
    auto device = std::make_shared<MeasurementDevice>(name);
    if (variables_) variables_->AddMeasurementValues(device);
    if (structures_) structures_->AddMeasurementValues(device);
    return device;
}

}  // namespace orvf
