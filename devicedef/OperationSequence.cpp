/*
 * Turns a sequence element into a mode, an id and a list of operation ids, which stays unchanged
 * after construction. The ids are plain numbers here; nothing checks that an operation of that id
 * exists.
 */
#include "devicedef/OperationSequence.h"

#include <utility>

#include "devicedef/DecimalId.h"
#include "devicedef/DeviceDefinitionNames.h"
#include "foundation/Constants.h"
#include "foundation/XmlNode.h"

namespace orvf {

OperationSequence::OperationSequence(const std::string& mode, std::int32_t sequence_id,
                                     std::vector<std::int32_t> operation_ids)
    : mode_(mode), sequence_id_(sequence_id), operation_ids_(std::move(operation_ids)) {}

OperationSequence::~OperationSequence() = default;

std::shared_ptr<OperationSequence> OperationSequence::Create(const XmlNode& element) {
    if (element.name_ != kDevSectionOperationSequence) return nullptr;
    std::string mode;
    std::int32_t sequence_id = 0;
    if (!DecimalId::ReadRequired(element, kDevMode, kDevAttrSequenceId, &mode, &sequence_id)) return nullptr;
    std::vector<std::int32_t> operation_ids;
    for (const auto& child : *element.children_) {
        std::int32_t id = 0;
        // Document order is kept, and so are duplicates: children 3, 5, 3 give the list 3, 5, 3. A
        // sequence with no usable child still loads, with an empty list.
        if (child && child->name_ == kDevOperationId && DecimalId::Parse(child->value_, &id))
            operation_ids.push_back(id);
    }
    return std::make_shared<OperationSequence>(mode, sequence_id, std::move(operation_ids));
}

const std::string& OperationSequence::GetMode() const { return mode_; }

std::int32_t OperationSequence::GetSequenceId() const { return sequence_id_; }

const std::vector<std::int32_t>& OperationSequence::GetOperationIds() const { return operation_ids_; }

}  // namespace orvf
