#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvf {

class DefaultParams;
class DeviceInfo;
class ErrorCodeList;
class MeasurementDevice;
class OperationController;
class OperationInfo;
class OperationSequence;
class QueryInfo;
class ResponseInfo;
class Structures;
class SubDeviceInfo;
class Variables;

// One loaded device definition, indexed for the device side: operations,
// sequences, request and reply layouts (each table keyed by the decimal text
// of its id), the variables, the derived values, the error-code lists and the
// device information. Every device loads its own: replies change the
// variables, so a definition is never shared between devices.
//
// Stand-in: this holds the loaded definition and answers look-ups; the
// operation controllers and the look-ups by mode come with the device model.
class DeviceOperation {
public:
    using OperationTable = std::unordered_map<std::string, std::shared_ptr<OperationInfo>>;
    using SequenceTable = std::unordered_map<std::string, std::shared_ptr<OperationSequence>>;
    using QueryTable = std::unordered_map<std::string, std::shared_ptr<QueryInfo>>;
    using ResponseTable = std::unordered_map<std::string, std::shared_ptr<ResponseInfo>>;

    DeviceOperation(const std::string& device_key, const std::string& error_check, const std::string& rs485_mode,
                    const std::string& type, const std::string& expression_no, OperationTable operations,
                    SequenceTable sequences, QueryTable queries, ResponseTable responses,
                    std::shared_ptr<Variables> variables, std::shared_ptr<Structures> structures,
                    std::unique_ptr<ErrorCodeList> error_code_list, std::unique_ptr<DeviceInfo> device_info);
    virtual ~DeviceOperation();

    DeviceOperation(const DeviceOperation&) = delete;
    DeviceOperation& operator=(const DeviceOperation&) = delete;

    std::shared_ptr<OperationInfo> GetOperationInfo(std::int32_t id) const;
    // The operation whose Mode equals the text once every blank (0x20) is
    // removed from both; case counts.
    std::shared_ptr<OperationInfo> GetOperationInfoByMode(const std::string& mode) const;
    // Ascending.
    std::vector<std::int32_t> GetOperationIdList() const;
    // Where the device starts over after a restart or a recovery.
    std::int32_t GetFirstOperationId() const;
    std::shared_ptr<OperationSequence> GetOperationSequence(const std::string& sequence_id) const;
    // Mode compared exactly.
    std::shared_ptr<OperationSequence> GetOperationSequenceByMode(const std::string& mode) const;

    // The logging list: the sequence of SequenceId 1, else operation 1 alone;
    // null without either.
    std::unique_ptr<OperationController> CreateLoggingOperationController() const;
    // The lists of the sequences of Mode "O-control", "Initialize" and
    // "IG-O-control"; null without one.
    std::unique_ptr<OperationController> CreateOControlOperationController() const;
    std::unique_ptr<OperationController> CreateInitializeOperationController() const;
    std::unique_ptr<OperationController> CreateIGOControlOperationController() const;
    // Compared with the table key as written: "03" does not find "3".
    std::shared_ptr<QueryInfo> GetQueryInfo(const std::string& query_id) const;
    std::shared_ptr<ResponseInfo> GetResponseInfo(std::int32_t response_id) const;

    // Not owned by the caller; null when the file has none.
    Variables* GetVariables() const;
    Structures* GetStructures() const;
    const ErrorCodeList* GetErrorCodeList() const;
    const DeviceInfo* GetDeviceInfo() const;
    const DefaultParams* GetDefaultParams() const;
    const std::vector<std::shared_ptr<SubDeviceInfo>>* GetSubDeviceInfoList() const;
    bool HasStatusCode() const;

    const std::string& GetDeviceKey() const;
    std::string GetRS485Mode() const;
    std::string GetErrorCheck() const;
    std::string GetExpressionNo() const;
    std::string GetType() const;

    // The device's catalogue entry: one value per measured variable and per
    // derived value.
    std::shared_ptr<MeasurementDevice> CreateMeasurementDevice(const std::string& name) const;

private:
    std::unique_ptr<OperationController> CreateControllerByMode(const std::string& mode) const;

    std::string device_key_;
    std::string error_check_;
    std::string rs485_mode_;
    std::string type_;
    std::string expression_no_;
    OperationTable operation_infos_;
    SequenceTable operation_sequences_;
    QueryTable query_infos_;
    ResponseTable response_infos_;
    std::shared_ptr<Variables> variables_;
    std::shared_ptr<Structures> structures_;
    std::unique_ptr<ErrorCodeList> error_code_list_;
    std::unique_ptr<DeviceInfo> device_info_;
};

}  // namespace orvf
