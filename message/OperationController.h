#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace orvf {

// Walks one operation list of a device cyclically: counts how often the
// list has wrapped and how often the current operation has been retried, and
// keeps one error flag per entry. Used by one device's threads in turn; no
// lock.
class OperationController {
public:
    // One entry of the list.
    class OperationCondition {
    public:
        explicit OperationCondition(std::int32_t operation_id);
        virtual ~OperationCondition();

        std::int32_t operation_id_;
        bool error_ = false;
    };

    // One entry per id, in order; the same id may occur more than once. An
    // empty list cannot be walked: Create refuses it.
    explicit OperationController(const std::vector<std::int32_t>& operation_ids);
    virtual ~OperationController();

    OperationController(const OperationController&) = delete;
    OperationController& operator=(const OperationController&) = delete;

    // A controller over the ids, or null for an empty list.
    static std::unique_ptr<OperationController> Create(const std::vector<std::int32_t>& operation_ids);

    // The id at the current position; the position then moves on, and a
    // return to the first entry counts as a wrap.
    std::int32_t GetNextOperationId();
    // Back to the first entry, which is returned (and passed).
    std::int32_t StartOver();
    std::int32_t GetWrapCount() const;
    void ClearWrapCount();

    bool HasRetryLimit() const;
    void IncrementRetryCount();
    bool IsRetryCountOver() const;
    void ClearRetryCount();

    // The flag of the entry at the current position, the one after the
    // operation returned last.
    void SetErrorFlagAtPosition(bool error);
    // The flag of every entry of that id, then of the entry at the position.
    void SetErrorFlag(bool error, std::int32_t operation_id);
    bool HasErrorFlag() const;
    void ClearErrorFlags();

    std::int32_t GetPosition() const;
    const std::vector<std::shared_ptr<OperationCondition>>& GetConditions() const;

private:
    std::vector<std::shared_ptr<OperationCondition>> conditions_;
    std::int32_t position_ = 0;
    std::int32_t wrap_count_ = 0;
    std::int32_t retry_count_ = 0;
    std::int32_t retry_limit_ = 0;
};

}  // namespace orvf
