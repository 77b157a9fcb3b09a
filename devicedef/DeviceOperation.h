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
// device information.
//
// The parsed model is read-only once built and shared by every device of
// that model file (DeviceOperationFactory parses each file once): decoding a
// reply changes nothing in it, so devices on several channel threads use it
// at once without a lock. What one device's replies leave behind lives in
// that device's DeviceDefinitionState, its current operations in its own
// OperationControllers. The device key is the only per-device part: a
// handle for another key shares the same model (WithDeviceKey).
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
    // The same without building a key or copying the handle (reply path).
    const ResponseInfo* FindResponseInfo(std::int32_t response_id) const;

    // Not owned by the caller; null when the file has none. Read-only: the
    // model is shared.
    const Variables* GetVariables() const;
    const Structures* GetStructures() const;
    const ErrorCodeList* GetErrorCodeList() const;
    const DeviceInfo* GetDeviceInfo() const;
    const DefaultParams* GetDefaultParams() const;
    const std::vector<std::shared_ptr<SubDeviceInfo>>* GetSubDeviceInfoList() const;
    bool HasStatusCode() const;

    const std::string& GetDeviceKey() const;
    const std::string& GetRS485Mode() const;
    const std::string& GetErrorCheck() const;
    const std::string& GetExpressionNo() const;
    const std::string& GetType() const;

    // A handle for another device key on the very same model.
    std::shared_ptr<DeviceOperation> WithDeviceKey(const std::string& device_key) const;
    // True when both are handles of one parsed model.
    bool SharesModelWith(const DeviceOperation& other) const;

    // The device's catalogue entry: one value per measured variable and per
    // derived value, kept in the flat records of the model's layout.
    std::shared_ptr<MeasurementDevice> CreateMeasurementDevice(const std::string& name) const;

private:
    struct Model;

    DeviceOperation(const std::string& device_key, std::shared_ptr<const Model> model);

    std::unique_ptr<OperationController> CreateControllerByMode(const std::string& mode) const;

    std::string device_key_;
    std::shared_ptr<const Model> model_;
};

}  // namespace orvf
