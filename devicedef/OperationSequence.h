#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvf {

class XmlNode;

// One lggrdev:OperationSequence: a Mode, a SequenceId and the operations it
// runs, in document order.
class OperationSequence {
public:
    OperationSequence(const std::string& mode, std::int32_t sequence_id, std::vector<std::int32_t> operation_ids);
    virtual ~OperationSequence();

    // Null for another element or without "Mode" or a decimal "SequenceId";
    // an OperationId child that is not a decimal id is left out.
    static std::shared_ptr<OperationSequence> Create(const XmlNode& element);

    const std::string& GetMode() const;
    std::int32_t GetSequenceId() const;
    const std::vector<std::int32_t>& GetOperationIds() const;

private:
    std::string mode_;
    std::int32_t sequence_id_;
    std::vector<std::int32_t> operation_ids_;
};

}  // namespace orvf
