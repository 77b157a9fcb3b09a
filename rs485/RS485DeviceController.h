#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "devicedef/DeviceOperationInterface.h"
#include "rs485/RS485DeviceErrorOwner.h"

namespace orvf {

class ByteDataHolder;
class CommunicationErrorRate;
class CurrentOperation;
class LoggingInfoDevice;
class MeasurementDevice;
class OperationController;
class OperationInfo;
class RS485DeviceConnectionResult;
class RS485DeviceError;
class RS485DeviceScanInfo;
class RS485DeviceSerialResult;
class RS485DeviceServices;
class RS485DeviceState;
class RS485DeviceValueRecord;
class RS485OutputControl;
class ResponseCondition;
class TimeStamp;

// The logger's view of one configured RS-485 or LAN device. Every cycle its
// channel asks whether it may be accessed, lets it write the query of its
// current operation into the request buffer and hands it its result slot;
// the current RS485DeviceState chooses the operation and reacts to the
// outcome, the controller runs the exchange steps around it in a fixed order.
//
// No lock: one device is used by its channel's cycle thread and worker in
// turn. What other threads set (restart, recovery command, backward-flow
// action, the rates the command side reads) is atomic and taken once.
class RS485DeviceController : public DeviceOperationInterface, public RS485DeviceErrorOwner {
public:
    // Log tag of the controller and its output-rate decisions.
    static constexpr const char* kTag = "485DevCtl";

    // Services and output control default to the registered ones; a test
    // passes its own. The device must hold a definition with a logging list
    // (LoggingInfoDevice refuses any other); the state is set by the channel.
    RS485DeviceController(std::int32_t channel_number, std::shared_ptr<LoggingInfoDevice> device,
                          std::shared_ptr<RS485DeviceServices> services = nullptr,
                          std::shared_ptr<RS485OutputControl> output_control = nullptr);
    ~RS485DeviceController() override;
    RS485DeviceController(const RS485DeviceController&) = delete;
    RS485DeviceController& operator=(const RS485DeviceController&) = delete;

    // ---- DeviceOperationInterface ----
    void SetMeasurementValue(const std::string& branch_no, const std::string& measurement_id, std::int32_t scale_factor,
                             double value, const std::string& unit) override;
    void SetSeriesValue(std::int32_t series, const std::string& branch_no, const std::string& measurement_id,
                        std::int32_t scale_factor, double value, const std::string& unit) override;
    bool IsIgnoredMeasurement(std::int32_t address) override;
    std::int32_t GetServerRate() override;
    float GetSelfConsumptionRate() override;
    void ChangeOutputRateToDevice(std::int32_t set_value, float rate) override;
    DeviceOperation* GetDeviceOperation() override;
    std::int32_t GetSlaveAddress() override;
    std::int32_t GetUnitId() override;
    std::int32_t GetChannelNumber() override;
    std::string GetDeviceId() override;

    // ---- ErrorInformationInterface ----
    std::string GetPhysicalId() override;
    bool IsErrorValidTime() override;
    std::int32_t GetErrorWaitingTime() override;
    bool HasStatusCode() override;
    std::shared_ptr<TimeStamp> GetLastResponseTime() override;

    virtual std::int32_t GetDeviceNumber();

    // ---- Accessors ----
    std::int32_t GetAddress() const;
    std::int32_t GetEmergencyStopMode() const;
    const std::string& GetDeviceKey() const { return device_key_; }
    std::shared_ptr<LoggingInfoDevice> GetLoggingInfoDevice() const { return logging_info_device_; }
    std::shared_ptr<DeviceOperation> GetDefinition() const;
    RS485DeviceError* GetDeviceError() const { return device_error_.get(); }
    CommunicationErrorRate* GetErrorRate() const { return error_rate_.get(); }
    std::shared_ptr<RS485DeviceValueRecord> GetValueRecord() const { return value_record_; }
    std::shared_ptr<MeasurementDevice> GetMeasurementDevice() const { return measurement_device_; }
    RS485DeviceServices& GetServices() const { return *services_; }
    RS485OutputControl& GetOutputControl() const { return *output_control_; }

    RS485DeviceState* GetState() const { return state_; }
    void SetState(RS485DeviceState* state) { state_ = state; }
    RS485DeviceState* GetSavedState() const { return saved_state_; }

    CurrentOperation* GetLoggingOperation() const { return logging_operation_.get(); }
    OperationController* GetLoggingOperationController() override { return logging_operation_controller_.get(); }
    CurrentOperation* GetOControlOperation() const { return ocontrol_operation_.get(); }
    OperationController* GetOControlOperationController() const { return ocontrol_operation_controller_.get(); }
    CurrentOperation* GetInitializeOperation() const { return initialize_operation_.get(); }
    OperationController* GetInitializeOperationController() const { return initialize_operation_controller_.get(); }
    CurrentOperation* GetIGOControlOperation() const { return igocontrol_operation_.get(); }
    OperationController* GetIGOControlOperationController() const { return igocontrol_operation_controller_.get(); }

    std::shared_ptr<ResponseCondition> GetResponseCondition() const { return response_condition_; }
    // 0 when no query is in flight.
    std::int32_t GetCurrentOperationId() const;
    bool HasReceivedResponse() const { return has_response_.load(); }
    void SetBroadcastMode(bool on) { broadcast_mode_ = on; }

    // A backward-flow action, set from outside the cycle; set up after the
    // next handled reply.
    void SetBackwardFlowAction(std::int32_t code);
    std::int32_t GetBackwardFlowState() const { return backward_flow_state_.load(); }
    void ClearBackwardFlowState() { backward_flow_state_.store(0); }
    bool IsBackwardFlowActionPending() const { return backward_flow_action_pending_.load(); }

    void SetConnectionResult(std::shared_ptr<RS485DeviceConnectionResult> result);
    void SetSerialResult(std::shared_ptr<RS485DeviceSerialResult> result);
    void SetScanInfo(std::shared_ptr<RS485DeviceScanInfo> info);
    std::shared_ptr<RS485DeviceConnectionResult> GetConnectionResult() const { return connection_result_; }
    std::shared_ptr<RS485DeviceSerialResult> GetSerialResult() const { return serial_result_; }
    std::shared_ptr<RS485DeviceScanInfo> GetScanInfo() const { return scan_info_; }

    // ---- One cycle, in this order ----
    void StartCycle();
    bool GetIsDeviceAccess();
    // The query of the current operation into the device's 129-byte command
    // slot. A device that is not to send this time gets an empty slot.
    bool PutOStream(std::uint8_t* command_slot);
    // The device's 441-byte result slot and the time of the response.
    void ReceiveResponse(const std::uint8_t* result_slot, const std::shared_ptr<TimeStamp>& time);
    bool HasResponded() const;

    // Port entries of the request buffer.
    void PutPortParams(std::uint8_t* port_entry);
    void PutLanParams(std::uint8_t* lan_entry);

    // ---- Further queries ----
    bool PutOStreamForBc(std::uint8_t* command_slot, std::int32_t* operation_id);
    std::shared_ptr<ByteDataHolder> PutOStreamFpga();
    std::shared_ptr<ByteDataHolder> GetModeQueryData(const std::string& mode);

    // ---- Definition questions ----
    bool HasStopOperation() const;
    bool GetOperationInfoWithName();
    bool HasSerialOperation() const;
    bool HasOperationOfMode(const std::string& mode) const;

    // ---- Requests from outside the cycle ----
    std::int32_t RequestRestart();
    std::int32_t SetNeedsRestartAllPcs();
    void WriteErrorRateLog(const std::shared_ptr<TimeStamp>& time);
    std::string GetConnectedDeviceName(const std::string& device_number) override;

    // ---- Valid time ----
    bool IsMeasurementValidTime();
    bool IsMeasurementValidTimeNow();

    // ---- Measured values of the latest reply ----
    void ReceiveMeasurementValues();

    // ---- PCS output-rate control ----
    bool IsPCSDevice();
    bool GetIsEnableOControlPcs();
    bool IsNeedToChangeOControlState(bool force);
    bool ChangeOControlState();
    void SetupBackwardFlowState();

    // "<C%d:%02d> " before the message, at the named level ("Verbose",
    // "Debug", "Info", "Warn", "Error", "Fatal"; any other: Debug).
    void Log(const std::string& level, const std::string& tag, const std::string& message) const;

private:
    // A decoded value to the summary record (by its series when it has one,
    // -1 for none) and to the output or self-consumption control.
    void HandOnValue(std::int32_t series, const std::string& branch_no, const std::string& measurement_id,
                     std::int32_t scale_factor, double value, const std::string& unit);

    void HandleResponse(const std::uint8_t* result_slot, const std::shared_ptr<TimeStamp>& time);
    // True for a reception error; the outcome of a TIMEOUT block is judged.
    bool CheckReceiveStatus(std::int32_t status, std::int32_t length);
    // Forgets the query in flight; a reply that comes for it is not judged.
    void ClearCurrentOperation();
    // Byte 0 of a slot that carries no query this time: the slot holds
    // nothing the daemon could send.
    static void EmptySlot(std::uint8_t* command_slot);
    // Writes the query into bytes 1.. of the slot; false (Warn) when it does
    // not fit.
    bool WriteQuery(std::uint8_t* command_slot, std::uint8_t address_byte, const ByteDataHolder& query);
    void SetStatusCodeOf(const ResponseCondition& outcome);
    // The query of the operation with slave address 0; null when it cannot
    // be built (an exception is logged, never passed on).
    std::shared_ptr<ByteDataHolder> CreateBroadcastQuery(const OperationInfo& op);
    void RunFollowUps();

    const std::shared_ptr<LoggingInfoDevice> logging_info_device_;
    const std::shared_ptr<RS485DeviceServices> services_;
    const std::shared_ptr<RS485OutputControl> output_control_;
    const std::string device_key_;
    std::shared_ptr<ResponseCondition> response_condition_;
    std::shared_ptr<RS485DeviceValueRecord> value_record_;
    std::shared_ptr<MeasurementDevice> measurement_device_;
    std::shared_ptr<OperationInfo> current_operation_info_;
    std::shared_ptr<TimeStamp> last_response_time_;
    std::unique_ptr<CurrentOperation> logging_operation_;
    std::unique_ptr<OperationController> logging_operation_controller_;
    RS485DeviceState* state_ = nullptr;
    std::unique_ptr<CurrentOperation> ocontrol_operation_;
    std::unique_ptr<OperationController> ocontrol_operation_controller_;
    std::unique_ptr<CurrentOperation> initialize_operation_;
    std::unique_ptr<OperationController> initialize_operation_controller_;
    std::unique_ptr<CurrentOperation> igocontrol_operation_;
    std::unique_ptr<OperationController> igocontrol_operation_controller_;
    RS485DeviceState* saved_state_ = nullptr;
    std::unique_ptr<RS485DeviceError> device_error_;
    std::shared_ptr<RS485DeviceConnectionResult> connection_result_;
    std::shared_ptr<RS485DeviceSerialResult> serial_result_;
    std::shared_ptr<RS485DeviceScanInfo> scan_info_;
    bool accessed_ = false;
    const std::int32_t channel_number_;
    std::atomic<bool> has_response_{false};
    std::atomic<bool> restart_requested_{false};
    std::atomic<bool> backward_flow_action_pending_{false};
    std::atomic<std::int32_t> backward_flow_state_{0};
    std::atomic<bool> recovery_command_pending_{false};
    std::atomic<std::int32_t> server_rate_{-1};
    std::atomic<float> self_consumption_rate_{-1.0f};
    std::int32_t self_consumption_notify_count_ = 0;
    std::int32_t output_control_notify_count_ = 0;
    std::int32_t output_control_interval_count_ = 5;
    bool broadcast_mode_ = false;
    bool building_broadcast_ = false;
    std::unique_ptr<CommunicationErrorRate> error_rate_;
};

}  // namespace orvf
