/*
 * Looks up a protocol name in a fixed table of function pointers and forwards the call to the rule
 * found there. The request and reply operations follow the same path: FindRule picks the row, a
 * null device or an unknown name ends the call with null, and otherwise the row's function
 * receives the arguments unchanged. IsKnownProtocol uses the same lookup, so a name it accepts has
 * a row for the other operations. Nothing is kept between calls except the constant table.
 */
#include "devicedef/DeviceProtocolUtility.h"

#include "devicedef/DeviceOperationInterface.h"
#include "devicedef/DeviceProtocolASCII.h"
#include "devicedef/DeviceProtocolModbusRTU.h"
#include "devicedef/DeviceProtocolModbusTCP.h"
#include "devicedef/Query.h"
#include "foundation/ByteDataHolder.h"
#include "foundation/Constants.h"

namespace orvf {

namespace {

using CreateFunction = std::shared_ptr<ByteDataHolder> (*)(DeviceOperationInterface*, const std::string&,
                                                           const std::string&, const Query&, const VariableList&);
using CheckFunction = std::unique_ptr<FrameCheckResult> (*)(DeviceOperationInterface*, const std::string&,
                                                            const std::string&, const unsigned char*, std::int32_t,
                                                            const VariableList&, std::int32_t);

// One frame rule behind the same request and reply operations.
struct FrameRule {
    // Points at the shared name constant without owning it, so the constant has to outlive the
    // table.
    const std::string* name;
    CreateFunction create;
    CreateFunction create_broadcast;
    CreateFunction create_basic;
    // The signature is the same for each rule, so a rule with no use for a parameter still takes
    // it, as the Modbus rules do with start_address.
    CheckFunction check;
};

// Fills a row from a class that has all four operations as static functions with exactly these
// signatures. A class lacking one, such as DeviceProtocolModbusTCP, does not compile here and
// needs its row written out.
template <class Rule>
constexpr FrameRule RuleOf(const std::string* name) {
    return {name, &Rule::CreateQueryData, &Rule::CreateBroadcastQueryData, &Rule::CreateBasicQueryData,
            &Rule::CheckResponseData};
}

// The rule of the protocol name, compared exactly; null for another name.
const FrameRule* FindRule(const std::string& protocol) {
    // Built once, on the first call, and kept until the program ends, so the row addresses
    // returned below stay valid.
    static const FrameRule kRules[] = {
        RuleOf<DeviceProtocolModbusRTU>(&kFrameModbusRTU),
        // Modbus TCP writes its requests as RTU does; the header is a part
        // of the layout and there is no check.
        {&kFrameModbusTCP, &DeviceProtocolModbusRTU::CreateQueryData, &DeviceProtocolModbusRTU::CreateBroadcastQueryData,
         &DeviceProtocolModbusTCP::CreateBasicQueryData, &DeviceProtocolModbusTCP::CheckResponseData},
        RuleOf<DeviceProtocolASCII>(&kFrameASCII),
    };
    for (const FrameRule& rule : kRules) {
        // Case counts: ModbusRTU finds the first row, modbusrtu finds none.
        if (protocol == *rule.name) return &rule;
    }
    return nullptr;
}

}  // namespace

bool DeviceProtocolUtility::IsKnownProtocol(const std::string& protocol) { return FindRule(protocol) != nullptr; }

std::shared_ptr<ByteDataHolder> DeviceProtocolUtility::CreateQueryData(DeviceOperationInterface* device,
                                                                       const std::string& protocol,
                                                                       const std::string& error_check_kind,
                                                                       const Query& query,
                                                                       const VariableList& fields) {
    const FrameRule* rule = FindRule(protocol);
    if (device == nullptr || rule == nullptr) return nullptr;
    return rule->create(device, protocol, error_check_kind, query, fields);
}

std::shared_ptr<ByteDataHolder> DeviceProtocolUtility::CreateBroadcastQueryData(DeviceOperationInterface* device,
                                                                                const std::string& protocol,
                                                                                const std::string& error_check_kind,
                                                                                const Query& query,
                                                                                const VariableList& fields) {
    const FrameRule* rule = FindRule(protocol);
    if (device == nullptr || rule == nullptr) return nullptr;
    // For ModbusTCP the row leads to the RTU broadcast writer.
    return rule->create_broadcast(device, protocol, error_check_kind, query, fields);
}

std::shared_ptr<ByteDataHolder> DeviceProtocolUtility::CreateBasicQueryData(DeviceOperationInterface* device,
                                                                            const std::string& protocol,
                                                                            const std::string& error_check_kind,
                                                                            const Query& query,
                                                                            const VariableList& fields) {
    const FrameRule* rule = FindRule(protocol);
    // The Modbus TCP form calls a method on device straight away, so a null device has to be
    // stopped before the call.
    if (device == nullptr || rule == nullptr) return nullptr;
    return rule->create_basic(device, protocol, error_check_kind, query, fields);
}

std::unique_ptr<FrameCheckResult> DeviceProtocolUtility::CheckResponseData(DeviceOperationInterface* device,
                                                                           const std::string& protocol,
                                                                           const std::string& error_check_kind,
                                                                           const unsigned char* data,
                                                                           std::int32_t length,
                                                                           const VariableList& fields,
                                                                           std::int32_t start_address) {
    const FrameRule* rule = FindRule(protocol);
    // Null means that no rule ran, which differs from a result with frame_error_ set, so callers
    // have to test for it before reading the result. The Modbus walk itself uses device without a
    // null test.
    if (device == nullptr || rule == nullptr) return nullptr;
    return rule->check(device, protocol, error_check_kind, data, length, fields, start_address);
}

}  // namespace orvf
