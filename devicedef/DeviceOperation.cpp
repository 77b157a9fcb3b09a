/*
 * Holds one parsed device definition behind light handles: a handle is a device key plus a shared
 * pointer to a constant Model. The public constructor moves the tables into a new Model and adds a
 * number index for replies and the measurement layout; the private one only attaches a key to an
 * existing Model. Lookups by id go through the text keys of the tables, searches by mode scan
 * them, and the controller factories feed the operation ids they find to OperationController.
 * Since nothing writes to the Model after construction, the getters take no lock.
 */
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
#include "message/MeasurementDevice.h"
#include "message/MeasurementLayout.h"
#include "message/OperationController.h"

namespace orvf {

namespace {

const std::string kLoggingSequenceId = "1";
constexpr std::int32_t kFirstOperationId = 1;
const std::string kModeOControl = "O-control";
const std::string kModeInitialize = "Initialize";
const std::string kModeIGOControl = "IG-O-control";

// Drops the space character only; tabs and line breaks stay. "O - control" becomes "O-control".
std::string WithoutBlanks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c != ' ') out += c;
    }
    return out;
}

// A missing key gives a null handle and inserts nothing, which is why find is used on the constant
// tables.
template <class Table>
typename Table::mapped_type Lookup(const Table& table, const std::string& key) {
    const auto it = table.find(key);
    return it == table.end() ? nullptr : it->second;
}

}  // namespace

// Everything but the device key: built once, never changed afterwards.
struct DeviceOperation::Model {
    std::string error_check_;
    std::string rs485_mode_;
    std::string type_;
    std::string expression_no_;
    OperationTable operation_infos_;
    SequenceTable operation_sequences_;
    QueryTable query_infos_;
    // Owns the layouts that responses_by_id_ points to, so the two have to stay together and
    // unchanged.
    ResponseTable response_infos_;
    // The reply layouts by number, for the reply path.
    std::unordered_map<std::int32_t, const ResponseInfo*> responses_by_id_;
    std::shared_ptr<const Variables> variables_;
    std::shared_ptr<const Structures> structures_;
    std::unique_ptr<const ErrorCodeList> error_code_list_;
    std::unique_ptr<const DeviceInfo> device_info_;
    // The catalogue of every device of the model, measured variables first.
    std::shared_ptr<const MeasurementLayout> layout_;
};

// The operation and sequence tables must hold no null entries, because the id list and the
// searches by mode dereference them unchecked. Null variables, structures, error codes or device
// information are accepted and reach the getters as null.
DeviceOperation::DeviceOperation(const std::string& device_key, const std::string& error_check,
                                 const std::string& rs485_mode, const std::string& type,
                                 const std::string& expression_no, OperationTable operations, SequenceTable sequences,
                                 QueryTable queries, ResponseTable responses, std::shared_ptr<Variables> variables,
                                 std::shared_ptr<Structures> structures, std::unique_ptr<ErrorCodeList> error_code_list,
                                 std::unique_ptr<DeviceInfo> device_info)
    : device_key_(device_key) {
    auto model = std::make_shared<Model>();
    model->error_check_ = error_check;
    model->rs485_mode_ = rs485_mode;
    model->type_ = type;
    model->expression_no_ = expression_no;
    model->operation_infos_ = std::move(operations);
    model->operation_sequences_ = std::move(sequences);
    model->query_infos_ = std::move(queries);
    model->response_infos_ = std::move(responses);
    for (const auto& entry : model->response_infos_) {
        // Only keys that a number's decimal text finds, as GetResponseInfo.
        if (entry.second && entry.first == std::to_string(entry.second->GetResponseId())) {
            // A reply of id 3 under the key "3" is entered; under "03" it is left out, since the
            // text of 3 is "3". That keeps FindResponseInfo and GetResponseInfo in agreement.
            model->responses_by_id_.emplace(entry.second->GetResponseId(), entry.second.get());
        }
    }
    // The layout has to be filled before variables and structures are moved into the model, as the
    // moved-from pointers are null and would add nothing. The order of the two calls sets the
    // order of the catalogue.
    auto layout = std::make_shared<MeasurementLayout>();
    if (variables) variables->AddToLayout(*layout);
    if (structures) structures->AddToLayout(*layout);
    model->layout_ = std::move(layout);
    model->variables_ = std::move(variables);
    model->structures_ = std::move(structures);
    model->error_code_list_ = std::move(error_code_list);
    model->device_info_ = std::move(device_info);
    model_ = std::move(model);
}

DeviceOperation::DeviceOperation(const std::string& device_key, std::shared_ptr<const Model> model)
    : device_key_(device_key), model_(std::move(model)) {}

DeviceOperation::~DeviceOperation() = default;

std::shared_ptr<DeviceOperation> DeviceOperation::WithDeviceKey(const std::string& device_key) const {
    // Plain new, because std::make_shared cannot reach the private constructor. Only the pointer
    // to the model is copied, so a further handle costs no parse.
    return std::shared_ptr<DeviceOperation>(new DeviceOperation(device_key, model_));
}

// Compares identity, not content: two separate parses of the same file do not count as shared.
bool DeviceOperation::SharesModelWith(const DeviceOperation& other) const { return model_ == other.model_; }

std::shared_ptr<OperationInfo> DeviceOperation::GetOperationInfo(std::int32_t id) const {
    return Lookup(model_->operation_infos_, std::to_string(id));
}

// The ids come from the operations themselves, not from the table keys, and are sorted because an
// unordered_map has no fixed order.
std::vector<std::int32_t> DeviceOperation::GetOperationIdList() const {
    std::vector<std::int32_t> ids;
    for (const auto& entry : model_->operation_infos_) ids.push_back(entry.second->GetOperationId());
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::shared_ptr<OperationInfo> DeviceOperation::GetOperationInfoByMode(const std::string& mode) const {
    const std::string wanted = WithoutBlanks(mode);
    std::shared_ptr<OperationInfo> found;
    for (const auto& entry : model_->operation_infos_) {
        const std::shared_ptr<OperationInfo>& operation = entry.second;
        if (WithoutBlanks(operation->GetMode()) != wanted) continue;
        // With several matches the lowest id wins, which makes the result independent of the
        // table's iteration order: of ids 7 and 4, 4 is returned whichever comes first.
        if (!found || operation->GetOperationId() < found->GetOperationId()) found = operation;
    }
    return found;
}

std::int32_t DeviceOperation::GetFirstOperationId() const { return kFirstOperationId; }

std::shared_ptr<OperationSequence> DeviceOperation::GetOperationSequence(const std::string& sequence_id) const {
    return Lookup(model_->operation_sequences_, sequence_id);
}

std::shared_ptr<OperationSequence> DeviceOperation::GetOperationSequenceByMode(const std::string& mode) const {
    std::shared_ptr<OperationSequence> found;
    for (const auto& entry : model_->operation_sequences_) {
        const std::shared_ptr<OperationSequence>& sequence = entry.second;
        if (sequence->GetMode() != mode) continue;
        // The smallest SequenceId wins among sequences of one mode, again so that the hash order
        // cannot decide.
        if (!found || sequence->GetSequenceId() < found->GetSequenceId()) found = sequence;
    }
    return found;
}

std::unique_ptr<OperationController> DeviceOperation::CreateLoggingOperationController() const {
    if (const std::shared_ptr<OperationSequence> sequence = GetOperationSequence(kLoggingSequenceId)) {
        return OperationController::Create(sequence->GetOperationIds());
    }
    // Reached only without a sequence "1"; the operation is looked up first so that the controller
    // is not given an id the definition lacks.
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
    return Lookup(model_->query_infos_, query_id);
}

std::shared_ptr<ResponseInfo> DeviceOperation::GetResponseInfo(std::int32_t response_id) const {
    return Lookup(model_->response_infos_, std::to_string(response_id));
}

// The pointer borrows from the model and stays valid while some handle on that model lives.
const ResponseInfo* DeviceOperation::FindResponseInfo(std::int32_t response_id) const {
    const auto it = model_->responses_by_id_.find(response_id);
    return it == model_->responses_by_id_.end() ? nullptr : it->second;
}

const Variables* DeviceOperation::GetVariables() const { return model_->variables_.get(); }
const Structures* DeviceOperation::GetStructures() const { return model_->structures_.get(); }
const ErrorCodeList* DeviceOperation::GetErrorCodeList() const { return model_->error_code_list_.get(); }
const DeviceInfo* DeviceOperation::GetDeviceInfo() const { return model_->device_info_.get(); }

const DefaultParams* DeviceOperation::GetDefaultParams() const {
    return model_->device_info_ ? model_->device_info_->GetDefaultParams() : nullptr;
}

// Null means no device information at all, an empty list means device information without
// sub-devices.
const std::vector<std::shared_ptr<SubDeviceInfo>>* DeviceOperation::GetSubDeviceInfoList() const {
    return model_->device_info_ ? &model_->device_info_->GetSubDevices() : nullptr;
}

bool DeviceOperation::HasStatusCode() const { return model_->variables_ && model_->variables_->HasStatusCode(); }

const std::string& DeviceOperation::GetDeviceKey() const { return device_key_; }
const std::string& DeviceOperation::GetRS485Mode() const { return model_->rs485_mode_; }
const std::string& DeviceOperation::GetErrorCheck() const { return model_->error_check_; }
const std::string& DeviceOperation::GetExpressionNo() const { return model_->expression_no_; }
const std::string& DeviceOperation::GetType() const { return model_->type_; }

// Hands over the layout by shared pointer, so devices of one model use the same catalogue, also
// those made from handles of other keys.
std::shared_ptr<MeasurementDevice> DeviceOperation::CreateMeasurementDevice(const std::string& name) const {
    return std::make_shared<MeasurementDevice>(name, model_->layout_);
}

}  // namespace orvf
