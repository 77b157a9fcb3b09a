/*
 * Judges device replies and time-outs against one response definition. Create turns an XML element
 * into a layout id and a list of condition blocks. CheckResponse finds that layout in the device's
 * definition, lets it check the frame and cut out the data part, compares the data length with the
 * query, and asks the blocks in order until one gives an outcome. The data range is stored in that
 * outcome as the last step; a frame-error outcome leaves earlier and carries none. CheckTimeout
 * walks the same blocks without a layout or data.
 */
#include "devicedef/Response.h"

#include <utility>

#include "devicedef/Condition.h"
#include "devicedef/DecimalId.h"
#include "devicedef/DeviceDefinitionNames.h"
#include "devicedef/DeviceDefinitionState.h"
#include "devicedef/DeviceOperation.h"
#include "devicedef/DeviceOperationInterface.h"
#include "devicedef/Query.h"
#include "devicedef/ResponseCondition.h"
#include "devicedef/ResponseInfo.h"
#include "devicedef/Variables.h"
#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "foundation/XmlNode.h"

namespace orvf {

namespace {

const std::string kTag = "Res";

}  // namespace

Response::Response(std::int32_t response_id, std::vector<std::shared_ptr<Condition>> conditions)
    : response_id_(response_id), conditions_(std::move(conditions)) {}

Response::~Response() = default;

std::unique_ptr<Response> Response::Create(const XmlNode& element) {
    if (element.name_ != kDevResponse) return nullptr;
    // Stays -1 when the id child is missing, and ParseOr gives -1 again for a text it cannot read.
    // With several id children the last one counts.
    std::int32_t response_id = -1;
    std::vector<std::shared_ptr<Condition>> conditions;
    for (const auto& child : *element.children_) {
        if (!child) continue;
        if (child->name_ == kDevResponseId) {
            response_id = DecimalId::ParseOr(child->value_, -1);
            continue;
        }
        // Children that give no condition are skipped, so an unfamiliar element does not stop the
        // load.
        std::shared_ptr<Condition> condition = Condition::Create(*child);
        if (condition) conditions.push_back(condition);
    }
    return std::make_unique<Response>(response_id, std::move(conditions));
}

std::shared_ptr<ResponseCondition> Response::CheckResponse(DeviceOperationInterface* device,
                                                           const unsigned char* data, std::int32_t length,
                                                           std::int32_t start_address, const Query& query) const {
    DeviceOperation* definition = device != nullptr ? device->GetDeviceOperation() : nullptr;
    if (definition == nullptr) return nullptr;
    // The compares below read this device's texts.
    const DeviceDefinitionState::Scope scope(device);
    const Variables* variables = definition->GetVariables();
    const ResponseInfo* layout = definition->FindResponseInfo(response_id_);
    if (layout == nullptr) {
        LoggerLog::Debug(kTag, "[" + device->GetDeviceId() + "] Res info does not exist.");
        return nullptr;
    }
    const std::unique_ptr<FrameCheckResult> frame = layout->CheckResponseData(device, data, length, start_address);
    // A missing check result counts as a frame error too. Returning an outcome here instead of
    // null lets the caller tell a broken frame from a reply that could not be judged.
    if (!frame || frame->frame_error_) return std::make_shared<ResponseCondition>(-1);
    // The length is compared before a block reads the data: if the query expects 20 bytes, a data
    // part of 18 or 22 ends in null. The ASCII mode is exempt from this compare.
    if (definition->GetRS485Mode() != kFrameASCII && frame->data_length_ != query.GetByteCount()) {
        LoggerLog::Debug(kTag, "[" + device->GetDeviceId() + "] could not get expected dat len. Rcv:[" +
                                   std::to_string(frame->data_length_) + "] Expected[" +
                                   std::to_string(query.GetByteCount()) + "]");
        return nullptr;
    }
    std::shared_ptr<ResponseCondition> outcome;
    for (const auto& condition : conditions_) {
        if (!condition) continue;
        // The first block that returns an outcome wins and later ones are not asked, so the order
        // of the blocks matters.
        outcome = condition->Evaluate(variables, frame->data_, frame->data_length_, start_address);
        if (outcome) break;
    }
    // No block decided: the reply counts as normal and is marked as the default outcome. A
    // definition without blocks therefore accepts a reply whose frame and length are right.
    if (!outcome) {
        outcome = std::make_shared<ResponseCondition>(true, true);
    } else if (outcome->IsError() && outcome->GetCondition() != nullptr &&
               outcome->GetCondition()->GetOperationId() == -1 && variables != nullptr) {
        // An error block that names no next operation reports the device's
        // error variables instead of its own compares.
        variables->CheckErrors(device, frame->data_, frame->data_length_, start_address, outcome.get());
    }
    // Reached by decided and default outcomes alike. The check result is freed on return while the
    // outcome keeps the data pointer, so the reply buffer must outlive the outcome.
    outcome->SetData(frame->data_, frame->data_length_, start_address, frame->frame_length_);
    return outcome;
}

// Unlike CheckResponse this makes no default outcome: null tells the caller that no block handles
// a time-out.
std::shared_ptr<ResponseCondition> Response::CheckTimeout(DeviceOperationInterface* /*device*/) const {
    for (const auto& condition : conditions_) {
        if (!condition) continue;
        std::shared_ptr<ResponseCondition> outcome = condition->CheckTimeout();
        if (outcome) return outcome;
    }
    return nullptr;
}

void Response::AddCondition(const std::shared_ptr<Condition>& condition) {
    if (condition) conditions_.push_back(condition);
}

std::int32_t Response::GetResponseId() const { return response_id_; }

// Refers to the live list: AddCondition may reallocate it, so iterators taken from it must not be
// used after such a call.
const std::vector<std::shared_ptr<Condition>>& Response::GetConditions() const { return conditions_; }

}  // namespace orvf
