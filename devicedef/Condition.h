#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvf {

class CompareValue;
class Variableinformation;
class XmlNode;

// One condition block of an operation's response (lggrdev:Normal or
// lggrdev:Error): its kind, its compares in file order, its Mode and the
// operation its Action names.
//
// Stand-in: this holds what the definition file gives and answers it; the
// evaluation of a reply against the block (OR, AND, TRUE, TIMEOUT) comes
// with the response rules.
class Condition {
public:
    Condition(const std::string& kind, std::vector<std::shared_ptr<CompareValue>> compares, const std::string& mode,
              std::int32_t operation_id);
    virtual ~Condition();

    // Null for an element that is not a block. The Mode of the last
    // lggrdev:Condition counts and the compares of all of them form one
    // list; the Action's OperationId is -1 when absent.
    static std::shared_ptr<Condition> Create(const XmlNode& element);

    bool IsNormal() const;
    std::string GetKind() const;
    const std::string& GetMode() const;
    std::int32_t GetOperationId() const;
    const std::vector<std::shared_ptr<CompareValue>>& GetCompares() const;
    // The variable's "StatusCode", or "unknown" when it has none.
    static std::string GetStatusCode(const Variableinformation& variable);
    // " ConditionType [kind] Action[id]".
    std::string ToString() const;

private:
    std::string kind_;
    std::vector<std::shared_ptr<CompareValue>> compares_;
    std::string mode_;
    std::int32_t operation_id_;
};

}  // namespace orvf
