#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "devicedef/Variableinformation.h"

namespace orvf {

class Condition;

// The outcome of checking one device reply, or one reply time-out: normal or
// not, the condition block that decided it, the operation it belongs to, the
// variables whose compare held or failed (or whose error is present or
// absent), the status code to report, and where the reply's data lie.
//
// The outcome borrows the block from the definition and the data from the
// reply buffer; the device keeps both longer than it keeps the outcome.
class ResponseCondition {
public:
    // Takes both lists (either may be null).
    ResponseCondition(bool is_normal, std::unique_ptr<VariableList> matched, std::unique_ptr<VariableList> unmatched);
    ResponseCondition(bool is_normal, std::unique_ptr<VariableList> matched, std::unique_ptr<VariableList> unmatched,
                      const std::string& status_code);
    // No lists: the default outcome (true, true) and the echo checks.
    ResponseCondition(bool is_normal, bool is_default);
    // A reply that broke the frame rules: not normal, no lists.
    explicit ResponseCondition(std::int32_t frame_error);
    virtual ~ResponseCondition();

    ResponseCondition(const ResponseCondition&) = delete;
    ResponseCondition& operator=(const ResponseCondition&) = delete;

    bool IsError() const;
    bool IsFrameError() const;
    bool IsDefault() const;
    const Condition* GetCondition() const;
    const VariableList* GetMatchedVariables() const;
    const VariableList* GetUnmatchedVariables() const;
    std::string GetStatusCode() const;
    std::int32_t GetOperationId() const;
    const unsigned char* GetData() const;
    std::int32_t GetDataLength() const;
    std::int32_t GetStartAddress() const;
    std::int32_t GetFrameLength() const;

    void SetOperationId(std::int32_t operation_id);
    void SetCondition(const Condition* condition);
    void SetData(const unsigned char* data, std::int32_t data_length, std::int32_t start_address,
                 std::int32_t frame_length);
    // The list held before is freed; null leaves the outcome without a list.
    void SetMatchedVariables(std::unique_ptr<VariableList> variables);
    void SetUnmatchedVariables(std::unique_ptr<VariableList> variables);

    // "OperationId [3] IsNormal[1] " and, with a block, the block's text.
    std::string ToString() const;

private:
    bool is_normal_;
    const Condition* condition_ = nullptr;
    std::int32_t operation_id_ = -1;
    std::unique_ptr<VariableList> matched_variables_;
    std::unique_ptr<VariableList> unmatched_variables_;
    std::string status_code_;
    bool is_default_ = false;
    std::int32_t frame_error_ = 0;
    const unsigned char* data_ = nullptr;
    std::int32_t data_length_ = 0;
    std::int32_t start_address_ = 0;
    std::int32_t frame_length_ = 0;
};

}  // namespace orvf
