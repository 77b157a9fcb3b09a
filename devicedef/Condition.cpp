/*
 * Builds a condition block from its XML element and judges replies against it. Create gathers the
 * compares, mode and operation id once; the methods that judge are const and work from those
 * members. Evaluate picks a rule by mode, and Combine does the work of OR and AND by running the
 * compares on the reply and sorting their variables into matched and unmatched lists. CheckTimeout
 * is the separate entry for a missing reply. Outcomes are given a plain pointer to the block,
 * which does not by itself keep the block alive.
 */
#include "devicedef/Condition.h"

#include <utility>

#include "devicedef/CompareValue.h"
#include "devicedef/DecimalId.h"
#include "devicedef/ResponseCondition.h"
#include "devicedef/Variableinformation.h"
#include "devicedef/Variables.h"
#include "foundation/Constants.h"
#include "foundation/XmlNode.h"

namespace orvf {

namespace {

const std::string kModeOr = "OR";
const std::string kModeAnd = "AND";
const std::string kModeTrue = "TRUE";
const std::string kModeTimeout = "TIMEOUT";

}  // namespace

Condition::Condition(const std::string& kind, std::vector<std::shared_ptr<CompareValue>> compares,
                     const std::string& mode, std::int32_t operation_id)
    : kind_(kind), compares_(std::move(compares)), mode_(mode), operation_id_(operation_id) {}

Condition::~Condition() = default;

std::shared_ptr<Condition> Condition::Create(const XmlNode& element) {
    if (element.name_ != kDevNormal && element.name_ != kDevError) return nullptr;
    std::vector<std::shared_ptr<CompareValue>> compares;
    std::string mode;
    std::int32_t operation_id = -1;
    for (const auto& child : *element.children_) {
        if (!child) continue;
        if (child->name_ == kDevCondition) {
            mode = child->GetAttribute(kDevMode);
            for (const auto& compare_element : *child->children_) {
                if (!compare_element) continue;
                // Elements that yield no compare are dropped, so a list built here holds no null;
                // Combine still checks, because the constructor takes any list.
                std::shared_ptr<CompareValue> compare = CompareValue::Create(*compare_element);
                if (compare) compares.push_back(compare);
            }
        } else if (child->name_ == kDevAction) {
            for (const auto& part : *child->children_) {
                // The last OperationId counts even when its text is no number: "5" followed by "x"
                // leaves -1, not 5.
                if (part && part->name_ == kDevOperationId) operation_id = DecimalId::ParseOr(part->value_, -1);
            }
        }
    }
    return std::make_shared<Condition>(element.name_, std::move(compares), mode, operation_id);
}

std::shared_ptr<ResponseCondition> Condition::Evaluate(const Variables* variables, const unsigned char* data,
                                                       std::int32_t length, std::int32_t start_address) const {
    const bool normal = IsNormal();
    std::shared_ptr<ResponseCondition> outcome;
    // A mode that matches none of these branches leaves the outcome null, which is how a time-out
    // block stays out of the judging of replies.
    if (mode_.empty() || mode_ == kModeOr) {
        outcome = EvaluateOr(variables, data, length, start_address, normal);
    } else if (mode_ == kModeAnd) {
        outcome = EvaluateAnd(variables, data, length, start_address, normal);
    } else if (mode_ == kModeTrue) {
        // TRUE looks at neither the variables nor the data, so it decides even when variables is
        // null, where OR and AND give null. Its outcome has null lists.
        outcome = std::make_shared<ResponseCondition>(normal, nullptr, nullptr);
    }
    if (outcome) outcome->SetCondition(this);
    return outcome;
}

std::shared_ptr<ResponseCondition> Condition::EvaluateOr(const Variables* variables, const unsigned char* data,
                                                         std::int32_t length, std::int32_t start_address,
                                                         bool normal) const {
    return Combine(variables, data, length, start_address, normal, false);
}

std::shared_ptr<ResponseCondition> Condition::EvaluateAnd(const Variables* variables, const unsigned char* data,
                                                          std::int32_t length, std::int32_t start_address,
                                                          bool normal) const {
    return Combine(variables, data, length, start_address, normal, true);
}

// With compares on A, which holds, and B, which fails, OR gives an outcome with A matched and B
// unmatched, while AND returns null at B. If B did not exist as a variable, both would give an
// outcome with A matched and nothing unmatched.
std::shared_ptr<ResponseCondition> Condition::Combine(const Variables* variables, const unsigned char* data,
                                                      std::int32_t length, std::int32_t start_address, bool normal,
                                                      bool all) const {
    // Without variables no compare has a variable to test.
    if (variables == nullptr) return nullptr;
    std::string status_code;
    // Most blocks decide nothing on most replies: the lists go on the heap
    // only with an outcome.
    VariableList matched;
    VariableList unmatched;
    for (const auto& compare : compares_) {
        if (!compare) continue;
        // Looked up before comparing because the value compares also return false for a missing
        // variable; without this step such a compare would count as failed and end an AND.
        std::shared_ptr<Variableinformation> variable = variables->GetVariable(compare->GetVariableName());
        if (!variable) continue;
        if (compare->Compare(variables, data, length, start_address)) {
            matched.push_back(variable);
            // GetStatusCode gives at least "unknown", so the first status source that holds fills
            // the text and the empty test then shuts out later ones, even if they have a real
            // code.
            if (variables->HasStatusCode() && normal && status_code.empty() && compare->IsStatusSource()) {
                status_code = GetStatusCode(*variable);
            }
        } else {
            // One failure settles an AND, so the unmatched list of an AND outcome is empty.
            if (all) return nullptr;
            unmatched.push_back(variable);
        }
    }
    // This covers an OR where nothing held and also a block whose compares were absent or all
    // skipped: an AND over nothing does not count as true.
    if (matched.empty()) return nullptr;
    return std::make_shared<ResponseCondition>(normal, std::make_unique<VariableList>(std::move(matched)),
                                               std::make_unique<VariableList>(std::move(unmatched)), status_code);
}

std::shared_ptr<ResponseCondition> Condition::CheckTimeout() const {
    if (mode_ != kModeTimeout) return nullptr;
    auto outcome = std::make_shared<ResponseCondition>(IsNormal(), nullptr, nullptr);
    outcome->SetCondition(this);
    return outcome;
}

// Create admits two kinds only, so for its blocks "not normal" means an error block.
bool Condition::IsNormal() const { return kind_ == kDevNormal; }

std::string Condition::GetKind() const { return kind_; }

const std::string& Condition::GetMode() const { return mode_; }

std::int32_t Condition::GetOperationId() const { return operation_id_; }

const std::vector<std::shared_ptr<CompareValue>>& Condition::GetCompares() const { return compares_; }

std::string Condition::GetStatusCode(const Variableinformation& variable) {
    const std::string code = variable.GetStatusCode();
    return code.empty() ? "unknown" : code;
}

std::string Condition::ToString() const {
    return " ConditionType [" + kind_ + "] Action[" + std::to_string(operation_id_) + "]";
}

}  // namespace orvf
