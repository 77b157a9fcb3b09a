#pragma once

#include <cstdint>

namespace orvf {

// The operation a device runs next from one of its lists, and whether a
// condition's Action chose it instead of the list.
class CurrentOperation {
public:
    CurrentOperation();
    virtual ~CurrentOperation();

    void Set(std::int32_t operation_id, bool by_action);
    std::int32_t GetOperationId() const;
    bool IsByAction() const;
    bool IsFromList() const;

private:
    std::int32_t operation_id_ = -1;
    bool by_action_ = false;
};

}  // namespace orvf
