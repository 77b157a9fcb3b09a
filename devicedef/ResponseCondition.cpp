/*
 * Carries the verdict on one reply from the code that judges it to the code that acts on it. It is
 * filled in two steps: a constructor fixes whether the outcome is normal, default or a frame
 * error, and the setters later attach the block, operation id, lists and data range. The variable
 * lists are owned here, while the block and the data are plain pointers that are not freed.
 */
#include "devicedef/ResponseCondition.h"

#include <utility>

#include "devicedef/Condition.h"

namespace orvf {

// The lists are moved in, so the caller's pointers are empty afterwards. The block and the data
// stay null, and the operation id -1, until their setters run.
ResponseCondition::ResponseCondition(bool is_normal, std::unique_ptr<VariableList> matched,
                                     std::unique_ptr<VariableList> unmatched)
    : is_normal_(is_normal), matched_variables_(std::move(matched)), unmatched_variables_(std::move(unmatched)) {}

ResponseCondition::ResponseCondition(bool is_normal, std::unique_ptr<VariableList> matched,
                                     std::unique_ptr<VariableList> unmatched, const std::string& status_code)
    : is_normal_(is_normal),
      matched_variables_(std::move(matched)),
      unmatched_variables_(std::move(unmatched)),
      status_code_(status_code) {}

// Both arguments are needed: a single bool would convert to an integer and select the frame-error
// constructor below.
ResponseCondition::ResponseCondition(bool is_normal, bool is_default)
    : is_normal_(is_normal), is_default_(is_default) {}

// The argument serves to select this constructor; its value is not used, and IsFrameError is true
// whatever number is passed.
ResponseCondition::ResponseCondition(std::int32_t) : is_normal_(false), frame_error_(-1) {}

ResponseCondition::~ResponseCondition() = default;

// Also true for a frame error, so a caller that treats the two differently has to ask IsFrameError
// as well.
bool ResponseCondition::IsError() const { return !is_normal_; }

bool ResponseCondition::IsFrameError() const { return frame_error_ == -1; }

bool ResponseCondition::IsDefault() const { return is_default_; }

// Null until SetCondition is called, as in the default outcome; test it before use.
const Condition* ResponseCondition::GetCondition() const { return condition_; }

// The list still belongs to the outcome: the pointer dies with it or when the list is replaced.
const VariableList* ResponseCondition::GetMatchedVariables() const { return matched_variables_.get(); }

const VariableList* ResponseCondition::GetUnmatchedVariables() const { return unmatched_variables_.get(); }

std::string ResponseCondition::GetStatusCode() const { return status_code_; }

std::int32_t ResponseCondition::GetOperationId() const { return operation_id_; }

const unsigned char* ResponseCondition::GetData() const { return data_; }

std::int32_t ResponseCondition::GetDataLength() const { return data_length_; }

std::int32_t ResponseCondition::GetStartAddress() const { return start_address_; }

std::int32_t ResponseCondition::GetFrameLength() const { return frame_length_; }

void ResponseCondition::SetOperationId(std::int32_t operation_id) { operation_id_ = operation_id; }

void ResponseCondition::SetCondition(const Condition* condition) { condition_ = condition; }

void ResponseCondition::SetData(const unsigned char* data, std::int32_t data_length, std::int32_t start_address,
                                std::int32_t frame_length) {
    data_ = data;
    data_length_ = data_length;
    start_address_ = start_address;
    frame_length_ = frame_length;
}

void ResponseCondition::SetMatchedVariables(std::unique_ptr<VariableList> variables) {
    matched_variables_ = std::move(variables);
}

void ResponseCondition::SetUnmatchedVariables(std::unique_ptr<VariableList> variables) {
    unmatched_variables_ = std::move(variables);
}

// Follows the block pointer, so the block must still exist when this text is built.
std::string ResponseCondition::ToString() const {
    std::string text =
        "OperationId [" + std::to_string(operation_id_) + "] IsNormal[" + (is_normal_ ? "1" : "0") + "] ";
    if (condition_ != nullptr) text += condition_->ToString();
    return text;
}

}  // namespace orvf
