#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvf {

class CompareValue;
class ResponseCondition;
class Variableinformation;
class Variables;
class XmlNode;

// One condition block of an operation's response (lggrdev:Normal or
// lggrdev:Error): its kind, its compares in file order, its Mode and the
// operation its Action names. It judges a reply by its Mode, compared
// exactly: "OR" (or none) when any compare holds, "AND" when all hold,
// "TRUE" always; "TIMEOUT" decides only a reply time-out, "FALSE" and any
// other Mode never.
class Condition {
public:
    Condition(const std::string& kind, std::vector<std::shared_ptr<CompareValue>> compares, const std::string& mode,
              std::int32_t operation_id);
    virtual ~Condition();

    // Null for an element that is not a block. The Mode of the last
    // lggrdev:Condition counts and the compares of all of them form one
    // list; the Action's OperationId is -1 when absent.
    static std::shared_ptr<Condition> Create(const XmlNode& element);

    // The block's outcome for a reply, or null when the block does not
    // decide it; an outcome names this block.
    std::shared_ptr<ResponseCondition> Evaluate(const Variables* variables, const unsigned char* data,
                                                std::int32_t length, std::int32_t start_address) const;
    // Any compare of an existing variable holds: the held ones are matched,
    // the failed ones unmatched; a Normal block takes its status code from
    // the first held compare when the definition uses status codes.
    std::shared_ptr<ResponseCondition> EvaluateOr(const Variables* variables, const unsigned char* data,
                                                  std::int32_t length, std::int32_t start_address,
                                                  bool normal) const;
    // Every compare of an existing variable holds, and at least one exists.
    std::shared_ptr<ResponseCondition> EvaluateAnd(const Variables* variables, const unsigned char* data,
                                                   std::int32_t length, std::int32_t start_address,
                                                   bool normal) const;
    // The outcome of a reply time-out: only a "TIMEOUT" block gives one.
    std::shared_ptr<ResponseCondition> CheckTimeout() const;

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
    // OR (all false) or AND (all true) over the compares.
    std::shared_ptr<ResponseCondition> Combine(const Variables* variables, const unsigned char* data,
                                               std::int32_t length, std::int32_t start_address, bool normal,
                                               bool all) const;

    std::string kind_;
    std::vector<std::shared_ptr<CompareValue>> compares_;
    std::string mode_;
    std::int32_t operation_id_;
};

}  // namespace orvf
