/*
 * Holds an operation id and its source, which Set replaces together; there is no lock, so threads
 * sharing an object must serialize their calls.
 */
#include "rs485/CurrentOperation.h"

namespace orvf {

CurrentOperation::CurrentOperation() = default;

CurrentOperation::~CurrentOperation() = default;

void CurrentOperation::Set(std::int32_t operation_id, bool by_action) {
    operation_id_ = operation_id;
    by_action_ = by_action;
}

std::int32_t CurrentOperation::GetOperationId() const { return operation_id_; }

bool CurrentOperation::IsByAction() const { return by_action_; }

bool CurrentOperation::IsFromList() const { return !by_action_; }

}  // namespace orvf
