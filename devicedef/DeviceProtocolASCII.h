#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "devicedef/FrameCheckResult.h"
#include "devicedef/Variableinformation.h"

namespace orvf {

class ByteDataHolder;
class DeviceOperationInterface;
class Query;
class Variables;

// The ASCII frame rule: character frames with a block check ("BCC-1" to
// "BCC-4") written by the rule itself. A reply is checked for its block
// check and slave address, its data text located and cut into per-field
// texts (comma-separated or fixed-width) that go to the device's variables
// by Address, counted up from the query's Address. A unit flag field can
// switch the Unit of other fields. Stateless: every operation is static.
class DeviceProtocolASCII {
public:
    DeviceProtocolASCII() = delete;

    static std::shared_ptr<ByteDataHolder> CreateQueryData(DeviceOperationInterface* device,
                                                           const std::string& protocol,
                                                           const std::string& error_check_kind, const Query& query,
                                                           const VariableList& fields);
    static std::shared_ptr<ByteDataHolder> CreateBroadcastQueryData(DeviceOperationInterface* device,
                                                                    const std::string& protocol,
                                                                    const std::string& error_check_kind,
                                                                    const Query& query, const VariableList& fields);
    static std::shared_ptr<ByteDataHolder> CreateBasicQueryData(DeviceOperationInterface* device,
                                                                const std::string& protocol,
                                                                const std::string& error_check_kind,
                                                                const Query& query, const VariableList& fields);
    // Never null. A reply too short for its check, its trailer or the data
    // it announces is a frame error; nothing outside the reply is read.
    static std::unique_ptr<FrameCheckResult> CheckResponseData(DeviceOperationInterface* device,
                                                               const std::string& protocol,
                                                               const std::string& error_check_kind,
                                                               const unsigned char* data, std::int32_t length,
                                                               const VariableList& fields,
                                                               std::int32_t start_address);

    // The block check of a whole reply by kind.
    static bool CheckBcc(const std::string& error_check_kind, const unsigned char* data, std::int32_t length,
                         std::int32_t trailer);
    // GetLength of the fields from the last one back to the ErrorCheck field,
    // that one included (all fields without one).
    static std::int32_t GetTrailerLength(const VariableList& fields);
    // Data items separated by ",", one per Address from the start address.
    static bool ParseCsvData(const Variables* variables, const std::string& text, std::int32_t start_address);
    // Data cut into fields of the width of the variables at each Address.
    static bool ParseFixedWidthData(const Variables* variables, const std::string& text, std::int32_t start_address);
    // A unit variable whose flag bit is set gives its DefaultValue as the
    // Unit of the variables at its "target" Address.
    static void ApplyUnit(const Variables* variables, const Variableinformation& variable);
};

}  // namespace orvf
