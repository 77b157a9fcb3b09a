/*
 * Steps round a fixed list of operation ids, where the position names the entry to be handed out
 * next, not the one handed out last. Wraps are counted by the walk itself, while retries are
 * counted by the caller's own increments and clears. Error flags sit beside the ids and outlast a
 * restart of the walk until they are overwritten or cleared.
 */
#include "message/OperationController.h"

namespace orvf {

OperationController::OperationCondition::OperationCondition(std::int32_t operation_id)
    : operation_id_(operation_id) {}

OperationController::OperationCondition::~OperationCondition() = default;

OperationController::OperationController(const std::vector<std::int32_t>& operation_ids) {
    conditions_.reserve(operation_ids.size());
    // Each list position gets its own object, so a repeated id has a separate flag at each place.
    for (const std::int32_t id : operation_ids) conditions_.push_back(std::make_shared<OperationCondition>(id));
}

OperationController::~OperationController() = default;

std::unique_ptr<OperationController> OperationController::Create(const std::vector<std::int32_t>& operation_ids) {
    if (operation_ids.empty()) return nullptr;
    return std::make_unique<OperationController>(operation_ids);
}

std::int32_t OperationController::GetNextOperationId() {
    // Besides answering -1, this return keeps an empty list away from the modulo by zero below.
    if (conditions_.empty()) return -1;
    const std::int32_t id = conditions_[static_cast<std::size_t>(position_)]->operation_id_;
    // With ids 7, 8, 9 and position 2, the call returns 9, moves to 0 and counts a wrap. The wrap
    // is thus counted when the last entry is handed out, not when the first comes round again.
    position_ = (position_ + 1) % static_cast<std::int32_t>(conditions_.size());
    if (position_ == 0) ++wrap_count_;
    return id;
}

std::int32_t OperationController::StartOver() {
    // The jump back is not counted as a wrap. With a single entry the following step still counts
    // one, as it lands on 0 again.
    position_ = 0;
    return GetNextOperationId();
}

std::int32_t OperationController::GetWrapCount() const { return wrap_count_; }

void OperationController::ClearWrapCount() { wrap_count_ = 0; }

bool OperationController::HasRetryLimit() const { return retry_limit_ >= 0; }

void OperationController::IncrementRetryCount() { ++retry_count_; }

// A count equal to the limit is not yet over; it takes one more increment.
bool OperationController::IsRetryCountOver() const { return retry_count_ > retry_limit_; }

void OperationController::ClearRetryCount() { retry_count_ = 0; }

void OperationController::SetErrorFlagAtPosition(bool error) {
    if (conditions_.empty()) return;
    conditions_[static_cast<std::size_t>(position_)]->error_ = error;
}

void OperationController::SetErrorFlag(bool error, std::int32_t operation_id) {
    for (const auto& condition : conditions_) {
        if (condition->operation_id_ == operation_id) condition->error_ = error;
    }
    SetErrorFlagAtPosition(error);
}

bool OperationController::HasErrorFlag() const {
    for (const auto& condition : conditions_) {
        if (condition->error_) return true;
    }
    return false;
}

void OperationController::ClearErrorFlags() {
    for (const auto& condition : conditions_) condition->error_ = false;
}

std::int32_t OperationController::GetPosition() const { return position_; }

// The reference is valid as long as the controller. Its entries are not const, so a flag changed
// through it shows up in HasErrorFlag.
const std::vector<std::shared_ptr<OperationController::OperationCondition>>& OperationController::GetConditions()
    const {
    return conditions_;
}

}  // namespace orvf
