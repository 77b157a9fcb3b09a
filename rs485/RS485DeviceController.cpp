/*
 * Drives one device on an RS485 channel: it puts the next query into the command slot, judges the
 * reply in the result slot and lets the current state object choose what follows. PutOStream
 * remembers the operation it sent and ReceiveResponse judges the reply against it, so the two have
 * to alternate. Measured values come back through SetMeasurementValue and SetSeriesValue and go on
 * to the value record and the rate control. Restart, recovery and backward flow requests are left
 * as flags and become state changes within the cycle. For a PCS it also decides when an output
 * rate must be written again.
 */
#include "rs485/RS485DeviceController.h"

#include <Poco/Exception.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

#include "devicedef/DeviceOperation.h"
#include "devicedef/OperationInfo.h"
#include "devicedef/ResponseCondition.h"
#include "devicedef/Structures.h"
#include "devicedef/Variables.h"
#include "foundation/ByteDataHolder.h"
#include "foundation/Clock.h"
#include "foundation/DeviceConnectionUtility.h"
#include "foundation/ErrorRateLog.h"
#include "foundation/LogLevels.h"
#include "foundation/LoggerLog.h"
#include "foundation/RawDataLog.h"
#include "foundation/StringUtil.h"
#include "foundation/TimeStamp.h"
#include "foundation/XmlUtil.h"
#include "message/MeasurementDevice.h"
#include "message/OperationController.h"
#include "rs485/CommunicationErrorRate.h"
#include "rs485/CurrentOperation.h"
#include "rs485/DeviceComProcessAccessData.h"
#include "rs485/DeviceErrorReport.h"
#include "rs485/LoggingInfoDevice.h"
#include "rs485/RS485DeviceConnectionResult.h"
#include "rs485/RS485DeviceError.h"
#include "rs485/RS485DeviceScanInfo.h"
#include "rs485/RS485DeviceSerialResult.h"
#include "rs485/RS485DeviceServices.h"
#include "rs485/RS485DeviceSetPortParamsUtility.h"
#include "rs485/RS485DeviceState.h"
#include "rs485/RS485DeviceStateAccessStop.h"
#include "rs485/RS485DeviceStateConnectionErrorCheck.h"
#include "rs485/RS485DeviceStateIGOControl.h"
#include "rs485/RS485DeviceStateLogging.h"
#include "rs485/RS485DeviceStateOControl.h"
#include "rs485/RS485DeviceStateRestart.h"
#include "rs485/RS485DeviceStateSendRecoveryCommand.h"
#include "rs485/RS485DeviceStateSendStopCommand.h"
#include "rs485/RS485DeviceStateWaitingForRecovery.h"
#include "rs485/RS485OutputControl.h"
#include "settings/LoggerSettingXmlManager.h"
#include "settings/SystemSettingXmlManager.h"
#include "settings/VaildTimeManager.h"
#include "settings/XmlDataDeviceList.h"
#include "settings/XmlDataGeneral.h"
#include "settings/XmlDataPcsAttributeList.h"

namespace orvf {

namespace {

using Access = DeviceComProcessAccessData;

// The text is cut at 63 characters, so a very large value printed with "%f" loses its end instead
// of overrunning the buffer.
std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

std::string FormatInt(std::int32_t value) { return std::to_string(value); }

// A reported length within what the slot can hold: the dump of a reply never
// reads past the bytes the slot has, whatever the daemon wrote there.
std::int32_t DumpLength(std::int32_t length) {
    // A negative length gives 0 and one above kResultDataSize gives kResultDataSize.
    return std::max<std::int32_t>(0,
                                  std::min<std::int32_t>(length, static_cast<std::int32_t>(Access::kResultDataSize)));
}

}  // namespace

// Missing services or output control are replaced by the registered ones. A null device is
// tolerated: the key is then empty, there is no definition, and the accessors answer with zero.
RS485DeviceController::RS485DeviceController(std::int32_t channel_number, std::shared_ptr<LoggingInfoDevice> device,
                                             std::shared_ptr<RS485DeviceServices> services,
                                             std::shared_ptr<RS485OutputControl> output_control)
    : logging_info_device_(std::move(device)),
      services_(services ? std::move(services) : RS485DeviceServices::GetRegistered()),
      output_control_(output_control ? std::move(output_control) : RS485OutputControl::GetRegistered()),
      device_key_(logging_info_device_ ? logging_info_device_->GetDeviceKey() : std::string()),
      logging_operation_(std::make_unique<CurrentOperation>()),
      device_error_(std::make_unique<RS485DeviceError>()),
      channel_number_(channel_number),
      error_rate_(std::make_unique<CommunicationErrorRate>()) {
    output_control_interval_count_ = LoggerSettingXmlManager::GetInstance()->GetOutputControlIntervalCount();
    const auto definition = GetDefinition();
    if (definition) {
        // An operation controller exists only if the definition provides that list, so its pointer
        // doubles as the test whether the device supports the sequence.
        logging_operation_controller_ = definition->CreateLoggingOperationController();
        if (logging_operation_controller_) {
            logging_operation_->Set(logging_operation_controller_->GetNextOperationId(), false);
        }
        ocontrol_operation_controller_ = definition->CreateOControlOperationController();
        // Unlike the other sequences this one gets no first operation here; ChangeOControlState
        // positions it when a run begins.
        if (ocontrol_operation_controller_) ocontrol_operation_ = std::make_unique<CurrentOperation>();
        initialize_operation_controller_ = definition->CreateInitializeOperationController();
        if (initialize_operation_controller_) {
            initialize_operation_ = std::make_unique<CurrentOperation>();
            initialize_operation_->Set(initialize_operation_controller_->GetNextOperationId(), false);
        }
        igocontrol_operation_controller_ = definition->CreateIGOControlOperationController();
        if (igocontrol_operation_controller_) {
            igocontrol_operation_ = std::make_unique<CurrentOperation>();
            igocontrol_operation_->Set(igocontrol_operation_controller_->GetNextOperationId(), false);
        }
        measurement_device_ = definition->CreateMeasurementDevice(device_key_);
    }
    if (!logging_operation_controller_) {
        // LoggingInfoDevice refuses such a device; one made by hand polls
        // nothing rather than walking a list that is not there.
        Log("Error", kTag, "no logging list, the device is not polled");
    }
    // Done after the definition block because the measurement device created there is passed
    // along; without a definition it is null.
    value_record_ = services_->AttachDevice(channel_number_, device_key_, measurement_device_);
    error_rate_->Reset();
    // Receives this controller itself, so it comes last, when the members it may ask for have been
    // set up.
    if (definition) device_error_->RegistUnrecoveredErrors(*this, definition.get(), services_->GetUnrecoveredErrors());
}

RS485DeviceController::~RS485DeviceController() = default;

// ---------------------------------------------------------------------------
// DeviceOperationInterface

void RS485DeviceController::SetMeasurementValue(const std::string& branch_no, const std::string& measurement_id,
                                                std::int32_t scale_factor, double value, const std::string& unit) {
    // The series number -1 marks a plain value; HandOnValue treats numbers from 0 upwards as
    // series.
    HandOnValue(-1, branch_no, measurement_id, scale_factor, value, unit);
}

void RS485DeviceController::SetSeriesValue(std::int32_t series, const std::string& branch_no,
                                           const std::string& measurement_id, std::int32_t scale_factor, double value,
                                           const std::string& unit) {
    HandOnValue(series, branch_no, measurement_id, scale_factor, value, unit);
}

void RS485DeviceController::HandOnValue(std::int32_t series, const std::string& branch_no,
                                        const std::string& measurement_id, std::int32_t scale_factor, double value,
                                        const std::string& unit) {
    static const std::string kBranchOne = "01";
    // Branch "00" is recorded as "01", and other branch numbers pass unchanged. The static string
    // lets the reference bind to an existing object in both cases, so no copy is made per value.
    const std::string& branch = branch_no == "00" ? kBranchOne : branch_no;
    // Made into text only when the line is written: every value of every
    // reply passes here.
    if (LoggerLog::IsEnabled(kLogLevelVerbose)) {
        char scale_text[16];
        std::snprintf(scale_text, sizeof(scale_text), "%d", static_cast<int>(scale_factor));
        Log("Verbose", kTag,
            "[" + branch + "][" + measurement_id + "][" + Format("%f", value) + "][" + scale_text + "][" + unit + "]");
    }
    if (value_record_) {
        if (series >= 0) {
            value_record_->AddSeriesValue(last_response_time_, series, branch, measurement_id, value, scale_factor,
                                          unit, measurement_device_, GetDeviceNumber());
        } else {
            value_record_->AddValue(last_response_time_, branch, measurement_id, value, scale_factor, unit,
                                    measurement_device_, GetDeviceNumber());
        }
    }
    // A value goes to one control at most, and self-consumption has precedence when both are
    // enabled. The branch number used here is the mapped one, the same as in the record.
    if (output_control_->IsSelfConsumptionEnabled()) {
        output_control_->SetSelfConsumptionValue(last_response_time_, device_key_, branch, measurement_id, value,
                                                 scale_factor, GetDeviceNumber(), unit);
    } else if (output_control_->IsOutputControlEnabled()) {
        output_control_->SetMeterValue(last_response_time_, device_key_, branch, measurement_id, value, scale_factor,
                                       GetDeviceNumber());
    }
}

bool RS485DeviceController::IsIgnoredMeasurement(std::int32_t address) {
    return logging_info_device_ && logging_info_device_->IsIgnoredMeasurement(address);
}

// The stored -1 means that no rate has been set yet, and callers then see 100. Code that must tell
// "not set" from a real 100 has to read server_rate_ itself, as IsNeedToChangeOControlState does.
std::int32_t RS485DeviceController::GetServerRate() {
    const std::int32_t rate = server_rate_.load();
    return rate == -1 ? 100 : rate;
}

// Works like GetServerRate, with -1.0 standing for not set and reported as 100.
float RS485DeviceController::GetSelfConsumptionRate() {
    const float rate = self_consumption_rate_.load();
    return rate == -1.0f ? 100.0f : rate;
}

void RS485DeviceController::ChangeOutputRateToDevice(std::int32_t set_value, float rate) {
    Log("Verbose", kTag, "ChangeOutputRateToDevice rate:" + Format("%f", rate) + " set_rate" + FormatInt(set_value));
}

// The returned pointer owns nothing. The shared pointer from GetDefinition is gone when this
// returns, so something else has to keep the definition alive while the pointer is used.
DeviceOperation* RS485DeviceController::GetDeviceOperation() { return GetDefinition().get(); }

std::shared_ptr<DeviceOperation> RS485DeviceController::GetDefinition() const {
    return logging_info_device_ ? logging_info_device_->GetDeviceOperation() : nullptr;
}

// Query building asks for the address through this method. CreateBroadcastQuery sets the flag to
// make it 0, the Modbus broadcast address, without touching the device's settings.
std::int32_t RS485DeviceController::GetSlaveAddress() {
    if (building_broadcast_) return 0;
    return logging_info_device_ ? logging_info_device_->GetModbusAddress() : 0;
}

std::int32_t RS485DeviceController::GetUnitId() { return logging_info_device_ ? logging_info_device_->GetUnitId() : 0; }

std::int32_t RS485DeviceController::GetChannelNumber() { return channel_number_; }

std::string RS485DeviceController::GetDeviceId() { return device_key_; }

// ---------------------------------------------------------------------------
// ErrorInformationInterface

std::string RS485DeviceController::GetPhysicalId() { return device_key_; }

// A device without the time check may report errors at any time. Otherwise the time of the last
// reply decides, not the time of the call.
bool RS485DeviceController::IsErrorValidTime() {
    if (!logging_info_device_ || !logging_info_device_->IsErrorTimeCheck()) return true;
    // Asked before the first result slot: the present time stands in.
    const TimeStamp at = last_response_time_ ? *last_response_time_ : TimeStamp(Clock::Now());
    return VaildTimeManager::GetInstance()->IsErrorValidTime(at);
}

std::int32_t RS485DeviceController::GetErrorWaitingTime() {
    return logging_info_device_ ? logging_info_device_->GetErrorWaitingTime() : 0;
}

bool RS485DeviceController::HasStatusCode() {
    const auto definition = GetDefinition();
    return definition && definition->HasStatusCode();
}

// Hands out a copy, so a caller cannot alter the stored time; null means no reply has been handled
// yet.
std::shared_ptr<TimeStamp> RS485DeviceController::GetLastResponseTime() {
    return last_response_time_ ? std::make_shared<TimeStamp>(*last_response_time_) : nullptr;
}

std::int32_t RS485DeviceController::GetDeviceNumber() {
    return logging_info_device_ ? logging_info_device_->GetDeviceNumber() : 0;
}

// ---------------------------------------------------------------------------
// Accessors

std::int32_t RS485DeviceController::GetAddress() const {
    return logging_info_device_ ? logging_info_device_->GetAddress() : 0;
}

std::int32_t RS485DeviceController::GetEmergencyStopMode() const {
    return logging_info_device_ ? logging_info_device_->GetEmergencyStopMode() : 0;
}

std::int32_t RS485DeviceController::GetCurrentOperationId() const {
    return current_operation_info_ ? current_operation_info_->GetOperationId() : 0;
}

// Changes no state itself. RunFollowUps takes the pending flag and calls SetupBackwardFlowState,
// so the action waits until a reply gets that far.
void RS485DeviceController::SetBackwardFlowAction(std::int32_t code) {
    // The code first: whoever sees the pending flag finds the code it
    // belongs to.
    backward_flow_state_.store(code);
    backward_flow_action_pending_.store(true);
}

void RS485DeviceController::SetConnectionResult(std::shared_ptr<RS485DeviceConnectionResult> result) {
    connection_result_ = std::move(result);
}

void RS485DeviceController::SetSerialResult(std::shared_ptr<RS485DeviceSerialResult> result) {
    serial_result_ = std::move(result);
}

void RS485DeviceController::SetScanInfo(std::shared_ptr<RS485DeviceScanInfo> info) { scan_info_ = std::move(info); }

// ---------------------------------------------------------------------------
// One cycle

void RS485DeviceController::StartCycle() { error_rate_->StartCycle(); }

// Without a state the device takes no part in the cycle.
bool RS485DeviceController::GetIsDeviceAccess() {
    if (state_ == nullptr) return false;
    return state_->IsAccessDevice(this);
}

// Address 0 marks the slot as holding no query. The bytes of the former query stay in the slot, so
// the address byte alone decides.
void RS485DeviceController::EmptySlot(std::uint8_t* command_slot) {
    if (command_slot != nullptr) command_slot[Access::kCommandSlotAddressOffset] = 0;
}

// HandleResponse needs both the operation and accessed_; clearing them makes it ignore whatever is
// in the result slot.
void RS485DeviceController::ClearCurrentOperation() {
    current_operation_info_.reset();
    accessed_ = false;
}

// Expects a slot that is not null, which the callers check. The address byte is written after the
// copy has succeeded, because it is what makes the slot count as filled. On false the callers
// empty the slot, as it may still hold the address of an earlier query.
bool RS485DeviceController::WriteQuery(std::uint8_t* command_slot, std::uint8_t address_byte,
                                       const ByteDataHolder& query) {
    if (query.data == nullptr || query.length <= 0 ||
        !query.CopyTo(command_slot + Access::kCommandOffset, static_cast<std::uint32_t>(Access::kCommandMaxSize))) {
        Log("Warn", kTag,
            "query of " + FormatInt(query.length) + " bytes does not fit the command slot (" +
                FormatInt(static_cast<std::int32_t>(Access::kCommandMaxSize)) + "), not sent");
        return false;
    }
    command_slot[Access::kCommandSlotAddressOffset] = address_byte;
    RawDataLog::WriteOut(device_key_, query.data, query.length);
    return true;
}

// True does not mean that a query was placed: it is also returned with an empty slot when the
// device has already answered or is held back outside its hours. False means that there was no
// operation, no usable query or no slot.
bool RS485DeviceController::PutOStream(std::uint8_t* command_slot) {
    if (command_slot == nullptr) return false;
    // Whatever this call decides, the slot must not keep last cycle's query,
    // and a reply to it must not be judged as the next operation's.
    if (error_rate_->HasResponded()) {
        EmptySlot(command_slot);
        ClearCurrentOperation();
        return true;
    }
    if (!GetIsEnableOControlPcs()) {
        EmptySlot(command_slot);
        ClearCurrentOperation();
        return true;
    }
    try {
        // Set before the state is asked for its operation. The failing paths below take it back
        // through ClearCurrentOperation.
        accessed_ = true;
        // The exchange consumes the request, so one RequestRestart leads into the restart state
        // once from here. It stands before GetNextOperationInfo so that the query of this very
        // cycle already belongs to the restart.
        if (restart_requested_.exchange(false)) state_ = RS485DeviceStateRestart::GetInstance();
        const auto op = state_ != nullptr ? state_->GetNextOperationInfo(this) : nullptr;
        if (!op) {
            EmptySlot(command_slot);
            ClearCurrentOperation();
            return false;
        }
        const auto query = op->CreateQueryData(this);
        if (!query) {
            Log("Warn", kTag, "Could not create query dat.");
            EmptySlot(command_slot);
            ClearCurrentOperation();
            return false;
        }
        if (!WriteQuery(command_slot, static_cast<std::uint8_t>(GetAddress()), *query)) {
            EmptySlot(command_slot);
            ClearCurrentOperation();
            return false;
        }
        // Stored after the query is in the slot, so a reply is judged against the operation whose
        // bytes were really written.
        current_operation_info_ = op;
        return true;
    } catch (const Poco::Exception& e) {
        // Poco::Exception derives from std::exception, so it has to be caught first for its fuller
        // displayText to be logged.
        Log("Fatal", kTag, "PutOStream Exception." + e.displayText());
    } catch (const std::exception& e) {
        Log("Fatal", kTag, std::string("PutOStream Exception.") + e.what());
    }
    // Reached only after an exception, since the paths inside the try block return. The slot may
    // be half prepared by then, so it is emptied like in the other failures.
    EmptySlot(command_slot);
    ClearCurrentOperation();
    return false;
}

bool RS485DeviceController::HasResponded() const { return error_rate_->HasResponded(); }

// After an exception the rest of the handling is dropped. The slot is not judged a second time,
// because HandleResponse clears accessed_ before it evaluates the reply.
void RS485DeviceController::ReceiveResponse(const std::uint8_t* result_slot, const std::shared_ptr<TimeStamp>& time) {
    // Runs on the channel's worker, which does not survive an exception:
    // one broken reply must not end the polling of the channel.
    try {
        HandleResponse(result_slot, time);
    } catch (const Poco::Exception& e) {
        Log("Fatal", kTag, "ReceiveResponse Exception." + e.displayText());
    } catch (const std::exception& e) {
        Log("Fatal", kTag, std::string("ReceiveResponse Exception.") + e.what());
    }
}

// Sorts a reply into four cases. A bad receive status or a broken frame counts as an error and
// goes to the state as a communication error; a valid reply counts as success and moves the state
// on; a reply without an outcome is logged and counted as neither. The follow-up requests run
// after the last three, but not after a bad receive status.
void RS485DeviceController::HandleResponse(const std::uint8_t* result_slot, const std::shared_ptr<TimeStamp>& time) {
    // A reply is ignored when no query of this device is open or when it has already answered in
    // this cycle.
    if (result_slot == nullptr || !current_operation_info_ || error_rate_->HasResponded() || !accessed_) return;
    // One result slot is handled once; a second delivery of the same
    // exchange is not judged again.
    accessed_ = false;
    // The time is copied, so later changes to the caller's object do not shift the values recorded
    // under it. It is set before the reply is judged because the valid-time checks and the
    // recorded values use it.
    last_response_time_ = time ? std::make_shared<TimeStamp>(*time) : std::make_shared<TimeStamp>(Clock::Now());
    const std::int32_t length = Access::ReadInt16(result_slot + Access::kResultLengthOffset);
    const std::int32_t status = result_slot[Access::kResultStatusOffset];
    const unsigned char* data = result_slot + Access::kResultDataOffset;
    // The raw bytes are logged before the checks, so refused replies appear in the raw log too.
    RawDataLog::WriteIn(device_key_, data, DumpLength(length));

    if (CheckReceiveStatus(status, length)) {
        Log("Debug", kTag, "RcvDat status[" + FormatInt(status) + "] len[" + FormatInt(length) + "]");
        Log("Debug", kTag, "ResCnd Rcv status err.");
        const std::int32_t code = RS485DeviceError::ReceptionFailureStatus(status, length);
        // The state hears of the failure before it is counted. Returning here leaves pending
        // restart, backward flow and recovery flags set for a later reply.
        if (state_ != nullptr) state_->CommunicationError(this, code);
        error_rate_->CountError();
        return;
    }

    const auto outcome = current_operation_info_->CheckResponse(this, data, length);
    if (outcome) {
        const std::int32_t frame_length = DumpLength(outcome->GetFrameLength());
        char head[64];
        std::snprintf(head, sizeof(head), "RcvDat status[%d] len[%u] [", static_cast<int>(status),
                      static_cast<unsigned>(outcome->GetFrameLength()));
        Log("Debug", kTag, head + StringUtil::ToHexDump(data, frame_length) + "]");
        Log("Debug", kTag, "ResCnd " + outcome->ToString());
        if (outcome->IsFrameError()) {
            if (state_ != nullptr) state_->CommunicationError(this, DeviceConnectionUtility::kStatusCrcError);
            error_rate_->CountError();
        } else {
            error_rate_->CountSuccess();
            has_response_.store(true);
            // Stored before the state is called, because ReceiveMeasurementValues takes its data
            // from response_condition_ and would otherwise decode the previous reply.
            response_condition_ = outcome;
            // Each call goes to the state current at that moment.
            if (state_ != nullptr) state_->OnValidResponse(this);
            // The pointer is tested again before each call since the preceding call gets this
            // controller and may have replaced the state.
            if (state_ != nullptr) state_->OnResponse(this);
            // Comes after OnValidResponse and OnResponse, so operation errors that the state has
            // registered by then suppress the plain status code.
            SetStatusCodeOf(*outcome);
            if (state_ != nullptr) state_->SetupNextOperation(this);
        }
    } else {
        Log("Debug", kTag,
            "RcvDat status[" + FormatInt(status) + "] len[" + FormatInt(length) + "] [" +
                StringUtil::ToHexDump(data, DumpLength(length)) + "]");
        Log("Debug", kTag, "AnalyzeRes return null. OpeId [" + FormatInt(GetCurrentOperationId()) + "]");
    }
    RunFollowUps();
}

// Reports the status code when the definition has one, the reply carries one and no operation
// error is present. Outside the valid error time it is still reported if level "S" is enabled.
void RS485DeviceController::SetStatusCodeOf(const ResponseCondition& outcome) {
    if (!HasStatusCode()) return;
    const std::string code = outcome.GetStatusCode();
    if (code.empty() || device_error_->HasOperationErrors()) return;
    if (DeviceErrorReport::IsEnableErrorLevel("S") || IsErrorValidTime()) {
        DeviceErrorReport::SetStatusCode(
            device_key_, code, last_response_time_ ? std::make_shared<TimeStamp>(*last_response_time_) : nullptr);
    }
}

// Applies the requests collected since the last reply. The order is a ranking, since a later step
// overwrites the state chosen by an earlier one: restart, backward flow, IG-O control, recovery
// command.
void RS485DeviceController::RunFollowUps() {
    // The flag is read but left set. PutOStream consumes it before the next query, so the restart
    // is entered there even if a step below has picked another state.
    if (restart_requested_.load()) state_ = RS485DeviceStateRestart::GetInstance();
    if (backward_flow_action_pending_.exchange(false)) SetupBackwardFlowState();
    if (output_control_->IsOutputControlEnabled()) {
        const bool ig_condition = output_control_->IsIGOControlCondition();
        // A device without an IG-O control list keeps its state although the condition holds.
        if (ig_condition && igocontrol_operation_controller_) {
            // Prevents the switch from being logged again after each reply while the condition
            // lasts.
            if (state_ != RS485DeviceStateIGOControl::GetInstance()) {
                state_ = RS485DeviceStateIGOControl::GetInstance();
                Log("Verbose", kTag, "SetDeviceState IG-O-Control");
            }
        } else if (state_ == RS485DeviceStateIGOControl::GetInstance() && !ig_condition) {
            // The return goes to logging, not to the state the device had before the IG-O control.
            Log("Verbose", kTag, "Recover IG-O-Control->Logging");
            state_ = RS485DeviceStateLogging::GetInstance();
        }
    }
    // The last step, so the recovery command wins over the states chosen above. The exchange makes
    // one request count once.
    if (recovery_command_pending_.exchange(false)) state_ = RS485DeviceStateSendRecoveryCommand::GetInstance();
}

// True means that the exchange failed and the data must not be analysed. It needs a current
// operation, which HandleResponse has checked. The order matters: a timeout is recognised first,
// before the length of a reply that did not arrive is looked at.
bool RS485DeviceController::CheckReceiveStatus(std::int32_t status, std::int32_t length) {
    if (DeviceConnectionUtility::IsTimeout(status)) {
        Log("Debug", kTag, "M/W timeout err.");
        // Some operations have an outcome for silence. The state is then moved on as after a
        // reply, but true is still returned, so the caller also reports a communication error and
        // counts it.
        const auto outcome = current_operation_info_->CheckTimeout(this);
        if (outcome) {
            response_condition_ = outcome;
            if (state_ != nullptr) state_->OnResponse(this);
            if (state_ != nullptr) state_->SetupNextOperation(this);
        }
        return true;
    }
    if (DeviceConnectionUtility::IsParityError(status)) {
        Log("Debug", kTag, "M/W parity err.");
        return true;
    }
    if (DeviceConnectionUtility::IsFramingError(status)) {
        Log("Debug", kTag, "M/W framing err.");
        return true;
    }
    // The length is judged as a signed 16-bit number: 0xFFFF becomes -1 and is refused as
    // negative, even if it was read as 65535. A length of 0 passes and is left to CheckResponse.
    const std::int16_t signed_length = static_cast<std::int16_t>(length);
    if (signed_length < 0 || signed_length > static_cast<std::int32_t>(Access::kResultDataSize)) {
        Log("Debug", kTag, "M/W dat len err.");
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Port entries

void RS485DeviceController::PutPortParams(std::uint8_t* port_entry) {
    // Without an entry or a device nothing is written, so the entry keeps its former content.
    if (port_entry == nullptr || !logging_info_device_) return;
    RS485DeviceSetPortParamsUtility::SetPortParams(port_entry, *logging_info_device_);
}

void RS485DeviceController::PutLanParams(std::uint8_t* lan_entry) {
    if (lan_entry == nullptr || !logging_info_device_) return;
    RS485DeviceSetPortParamsUtility::SetLanParams(lan_entry, *logging_info_device_);
}

// ---------------------------------------------------------------------------
// Further queries

bool RS485DeviceController::PutOStreamForBc(std::uint8_t* command_slot, std::int32_t* operation_id) {
    // Prepares a "limit on" broadcast outside the normal cycle. It leaves the state and the
    // current operation alone and returns the operation id through the parameter, which may be
    // null. On false the slot is empty, unless there was no slot at all.
    if (command_slot == nullptr) return false;
    if (!GetIsEnableOControlPcs()) {
        EmptySlot(command_slot);
        return false;
    }
    if (!IsPCSDevice()) {
        EmptySlot(command_slot);
        Log("Verbose", kTag, "Dev not PCS no PutOStreamForBc");
        return false;
    }
    const auto definition = GetDefinition();
    const auto op = definition ? definition->GetOperationInfoByMode("limit on") : nullptr;
    if (!op) {
        EmptySlot(command_slot);
        return false;
    }
    // Written before the query is built, so the caller may find an id here although the method
    // returns false later.
    if (operation_id != nullptr) *operation_id = op->GetOperationId();
    const float rate =
        output_control_->IsSelfConsumptionEnabled() ? output_control_->GetSelfConsumptionOutputRate() : 100.0f;
    // The query is built with this controller as its source of values, so the rate has to be
    // stored first. It stays stored afterwards, unlike in PutOStreamFpga. Without self-consumption
    // it is 100.
    self_consumption_rate_.store(rate);
    const auto query = CreateBroadcastQuery(*op);
    if (!query) {
        Log("Warn", kTag, "Could not limit on create query dat.");
        EmptySlot(command_slot);
        return false;
    }
    // Broadcasts go out under the fixed slot address 1, whatever the
    // device's own.
    if (!WriteQuery(command_slot, 1, *query)) {
        EmptySlot(command_slot);
        return false;
    }
    return true;
}

// Builds a broadcast that is returned to the caller instead of being put into a command slot.
// Behaviour 1 limits the output to 0, and other values use the stop operation. Null means that the
// operation is missing or the query could not be built.
std::shared_ptr<ByteDataHolder> RS485DeviceController::PutOStreamFpga() {
    std::string mode = "Stop";
    const float saved = self_consumption_rate_.load();
    if (output_control_->GetUprControlBehavior() == 1) {
        mode = "Limit On";
        // The rate is borrowed for this one query. With 60 stored, the query is built with 0 and
        // the 60 is put back afterwards, so the regular control does not take 0 for the rate last
        // written.
        self_consumption_rate_.store(0.0f);
    }
    const auto definition = GetDefinition();
    const auto op = definition ? definition->GetOperationInfoByMode(mode) : nullptr;
    if (!op) {
        Log("Warn", kTag, "set_operation_info " + mode + " null");
        // The borrowed rate has to be put back on this early exit too.
        self_consumption_rate_.store(saved);
        return nullptr;
    }
    const auto query = CreateBroadcastQuery(*op);
    self_consumption_rate_.store(saved);
    // The query must reach beyond the length field, because the byte right behind that field is
    // overwritten below.
    if (!query || query->data == nullptr ||
        query->length <= static_cast<std::int32_t>(Access::kCommandLengthFieldSize)) {
        Log("Warn", kTag, "Could not " + mode + " create query dat.");
        ClearCurrentOperation();
        return nullptr;
    }
    query->data[Access::kCommandLengthFieldSize] = 0;
    Log("Debug", kTag,
        "PutOStreamFpga [" + FormatInt(op->GetOperationId()) + "][" +
            StringUtil::ToHexDump(query->data, query->length) + "]");
    RawDataLog::WriteOut(device_key_, query->data, query->length);
    return query;
}

// Builds a query for the device's own address and returns it without sending it or making it the
// current operation. A missing operation and an exception both give null.
std::shared_ptr<ByteDataHolder> RS485DeviceController::GetModeQueryData(const std::string& mode) {
    const auto definition = GetDefinition();
    const auto op = definition ? definition->GetOperationInfoByMode(mode) : nullptr;
    if (!op) {
        Log("Warn", kTag, "GetModeQueryData end. nullptr");
        return nullptr;
    }
    try {
        return op->CreateQueryData(this);
    } catch (const Poco::Exception& e) {
        Log("Fatal", kTag, "GetModeQueryData Exception." + e.displayText());
    } catch (const std::exception& e) {
        Log("Fatal", kTag, std::string("GetModeQueryData Exception.") + e.what());
    }
    return nullptr;
}

// Exceptions end here and become a null result, which lets callers restore what they changed for
// the query, such as the borrowed rate in PutOStreamFpga.
std::shared_ptr<ByteDataHolder> RS485DeviceController::CreateBroadcastQuery(const OperationInfo& op) {
    // The slave address reads 0 only while this query is built.
    building_broadcast_ = true;
    std::shared_ptr<ByteDataHolder> query;
    try {
        query = op.CreateQueryData(this);
    } catch (const Poco::Exception& e) {
        Log("Fatal", kTag, "PutOStream Exception." + e.displayText());
    } catch (const std::exception& e) {
        Log("Fatal", kTag, std::string("PutOStream Exception.") + e.what());
    }
    // Runs after a caught exception as well; if the flag stayed set, the following normal queries
    // would be built for address 0.
    building_broadcast_ = false;
    return query;
}

// ---------------------------------------------------------------------------
// Definition questions

bool RS485DeviceController::HasOperationOfMode(const std::string& mode) const {
    // A device without a definition has no operations, so the answer is false rather than an
    // error.
    const auto definition = GetDefinition();
    return definition && definition->GetOperationInfoByMode(mode) != nullptr;
}

bool RS485DeviceController::HasStopOperation() const { return HasOperationOfMode("Stop"); }

// Returns no operation, only whether the definition has a "limit on" one, and logs a warning if
// not.
bool RS485DeviceController::GetOperationInfoWithName() {
    if (HasOperationOfMode("limit on")) return true;
    Log("Warn", kTag, "GetOperationInfoWithName limit on. nullptr");
    return false;
}

// RS485ChannelStateScan asks this to decide whether a second cycle for the serial number is
// worthwhile.
bool RS485DeviceController::HasSerialOperation() const { return HasOperationOfMode("serial"); }

// ---------------------------------------------------------------------------
// Requests from outside the cycle

std::int32_t RS485DeviceController::RequestRestart() {
    // Returns 1 if the request was accepted and 0 if the definition has no "Restart" operation.
    // Just the flag is set here; the state changes in PutOStream or RunFollowUps, so a running
    // exchange is not disturbed.
    if (!HasOperationOfMode("Restart")) return 0;
    restart_requested_.store(true);
    return 1;
}

// Accepts the request for a PCS with a "Reboot" operation and returns 1, otherwise 0. The flag is
// taken up in RunFollowUps, so it needs a reply that gets that far.
std::int32_t RS485DeviceController::SetNeedsRestartAllPcs() {
    if (!IsPCSDevice()) {
        Log("Verbose", kTag, "Dev not PCS SetNeedsRestartAllPcs");
        return 0;
    }
    if (!HasOperationOfMode("Reboot")) return 0;
    recovery_command_pending_.store(true);
    return 1;
}

void RS485DeviceController::WriteErrorRateLog(const std::shared_ptr<TimeStamp>& time) {
    float error_rate = 0.0f;
    float system_error_rate = 0.0f;
    // Reading also resets the counters, so a log line covers the time since the previous call, and
    // a second reader would take figures away from this one.
    error_rate_->GetRatesAndReset(&error_rate, &system_error_rate);
    ErrorRateLog::Write(device_key_, time, error_rate, system_error_rate);
}

// Finds the PCS entry whose interface and address match this device, then looks up the connected
// device by number. An empty string stands for a missing list, no matching entry or an unknown
// number.
std::string RS485DeviceController::GetConnectedDeviceName(const std::string& device_number) {
    const auto device_list = SystemSettingXmlManager::GetInstance()->GetDeviceList();
    if (!device_list) return "";
    const auto pcs_list = device_list->GetPcsList();
    if (!pcs_list) return "";
    const XmlDataPcsAttributeList::ConnectedDeviceList* connected = nullptr;
    for (const auto& pcs : pcs_list->GetEntries()) {
        if (!pcs) continue;
        const auto* general = pcs->GetPcsGeneral();
        // An entry that matches but has no connected device list is passed over, and the search
        // goes on.
        if (general == nullptr || general->GetRs485Interface() != channel_number_ ||
            general->GetCommunicationAddress() != GetAddress() || pcs->GetConnectedDeviceList() == nullptr) {
            continue;
        }
        connected = pcs->GetConnectedDeviceList();
        break;
    }
    if (connected == nullptr) return "";
    // Device numbers are compared as integers, not as text.
    const std::int32_t number = StringUtil::ToInt(device_number);
    for (const auto& device : *connected) {
        if (device && device->GetDeviceNumber() == number) return device->GetName();
    }
    return "";
}

// ---------------------------------------------------------------------------
// Valid time and measured values

bool RS485DeviceController::IsMeasurementValidTime() {
    // Judged by the time of the last reply, so a value belongs to the moment it was received even
    // if it is processed later.
    if (!logging_info_device_ || !logging_info_device_->IsMeasurementTimeCheck()) return true;
    const TimeStamp at = last_response_time_ ? *last_response_time_ : TimeStamp(Clock::Now());
    return VaildTimeManager::GetInstance()->IsMeasurementValidTime(at);
}

bool RS485DeviceController::IsMeasurementValidTimeNow() {
    // Uses the present time and ignores the device's own time-check setting. The rate control
    // needs this variant, because it decides about sending now and not about a value already
    // received.
    return VaildTimeManager::GetInstance()->IsMeasurementValidTime(TimeStamp(Clock::Now()));
}

// Decodes the last valid reply by the variables and structures of the definition. They get this
// controller as the receiver, and its Set methods pass the values to HandOnValue. Nothing happens
// while the summary is stopped or outside the measurement time.
void RS485DeviceController::ReceiveMeasurementValues() {
    if (!services_->IsSummaryRunning()) {
        LoggerLog::Debug(kTag, "[" + device_key_ + "] IsSummary stop");
        return;
    }
    if (!IsMeasurementValidTime()) return;
    const auto outcome = response_condition_;
    const auto definition = GetDefinition();
    // An outcome set by a timeout may carry no data, so the data pointer is tested as well.
    if (!outcome || outcome->GetData() == nullptr || !definition) return;
    if (const Variables* variables = definition->GetVariables()) {
        variables->ReceiveMeasurementValues(this, outcome->GetData(), outcome->GetDataLength(),
                                            outcome->GetStartAddress());
    }
    if (const Structures* structures = definition->GetStructures()) {
        structures->ReceiveMeasurementValues(this, outcome->GetData(), outcome->GetDataLength(),
                                             outcome->GetStartAddress());
    }
}

// ---------------------------------------------------------------------------
// PCS output-rate control

bool RS485DeviceController::IsPCSDevice() {
    // Answers whether this device's output is controlled, which is narrower than its type. Under
    // self-consumption a "PCS" definition with sub-devices does not count, and the device must
    // also be marked as a self-consumption PCS.
    const auto definition = GetDefinition();
    if (!definition) {
        Log("Error", kTag, "IsPCSDevice device_operation null return false");
        return false;
    }
    if (definition->GetType() != "PCS") return false;
    if (!output_control_->IsSelfConsumptionEnabled()) return true;
    const auto* sub_devices = definition->GetSubDeviceInfoList();
    if (sub_devices != nullptr && !sub_devices->empty()) return false;
    // The device is not tested for null here because a definition was found, and that comes from
    // the device.
    return logging_info_device_->IsSelfConsumptionPcs();
}

// False holds the device back completely: PutOStream then sends no query at all, not even a
// logging one. This takes self-consumption, a time outside the measurement hours and a PCS with an
// O-control list together.
bool RS485DeviceController::GetIsEnableOControlPcs() {
    if (!output_control_->IsSelfConsumptionEnabled()) return true;
    if (!IsMeasurementValidTimeNow() && IsPCSDevice() && ocontrol_operation_controller_) {
        Log("Warn", kTag, "IsEnableMeasurementTime false");
        return false;
    }
    return true;
}

// Decides whether the output rate has to be written: when it has changed, when none was written
// yet, or as a repeat after several unchanged calls. Asking has a side effect, as the calls
// advance the repeat counters, so an additional caller would bring the repeats forward. The force
// argument plays a part in the self-consumption branch alone.
bool RS485DeviceController::IsNeedToChangeOControlState(bool force) {
    if (!IsPCSDevice()) {
        Log("Verbose", kTag, "Dev not PCS IsNeedToChangeOControlState");
        return false;
    }
    if (!ocontrol_operation_controller_ || broadcast_mode_) return false;
    const bool in_run = state_ == RS485DeviceStateOControl::GetInstance();
    if (output_control_->IsSelfConsumptionEnabled()) {
        // Before the first write neither the hours nor the backward flow state can hold the write
        // back.
        if (self_consumption_rate_.load() == -1.0f) return true;
        // Force skips this permission but not the check of the hours below.
        if (!force && !services_->IsOutputControlAllowed(services_->GetBackwardFlowState())) return false;
        if (!IsMeasurementValidTimeNow()) {
            Log("Debug", kTag, "IsNeedToChangeOControlState Off hours");
            return false;
        }
        const float output_rate = output_control_->GetSelfConsumptionOutputRate();
        // Exact comparison works because the stored rate is normally an unchanged copy from the
        // same source. After a backward flow has stored 0 while the source says 50, the two differ
        // and a write is due once it is permitted.
        if (GetSelfConsumptionRate() != output_rate || force) {
            self_consumption_notify_count_ = 0;
            Log("Verbose", kTag, "Notif OCtl: [" + Format("%f", output_rate) + "]");
            return true;
        }
        // While a run is under way the rate is being written already, so the count starts again
        // from zero.
        if (in_run) {
            self_consumption_notify_count_ = 0;
            return false;
        }
        // With an unchanged rate the calls count 1, 2, 3, 4 and give false; the fifth makes 5,
        // gives true and resets the count.
        if (++self_consumption_notify_count_ > 4) {
            self_consumption_notify_count_ = 0;
            Log("Debug", kTag, "Notif OCtl: [" + Format("%f", output_rate) + "]");
            return true;
        }
        return false;
    }
    if (!output_control_->IsOutputControlEnabled()) return false;
    if (!output_control_->ProcOutputControl()) return false;
    if (!output_control_->IsOutputControllable() || output_control_->IsIGOControlCondition()) return false;
    const std::int32_t rate = output_control_->GetCurrentControlRate(device_key_);
    // Compares the raw value and not GetServerRate: before the first write -1 differs from a
    // wanted 100, while GetServerRate would report 100 and the first write would be missed.
    if (rate != server_rate_.load()) {
        output_control_notify_count_ = 0;
        return true;
    }
    if (in_run) {
        output_control_notify_count_ = 0;
        return false;
    }
    // The configured interval includes the call that triggers: with 3, two unchanged calls give
    // false and the third gives true. With 0 or 1 the first one already triggers.
    if (++output_control_notify_count_ >= output_control_interval_count_) {
        Log("Debug", kTag,
            "Notif OCtl: [" + FormatInt(rate) + "] com count[" + FormatInt(output_control_notify_count_) + "]");
        output_control_notify_count_ = 0;
        return true;
    }
    return false;
}

// Starts a run that writes the current rate: it remembers the state to return to, stores the rate,
// then begins the O-control list from its start. True means that the run was set up, not that the
// device has taken the rate. It checks its conditions itself, so it can be called without
// IsNeedToChangeOControlState.
bool RS485DeviceController::ChangeOControlState() {
    if (!IsPCSDevice()) {
        Log("Verbose", kTag, "Dev not PCS not ChangeOControlState");
        return false;
    }
    if (!ocontrol_operation_controller_ || !ocontrol_operation_) return false;
    const auto general = SystemSettingXmlManager::GetInstance()->GetGeneral();
    if (!general) return false;
    const bool self_consumption = output_control_->IsSelfConsumptionEnabled();
    // Output control needs a plant id in the settings; self-consumption works without one.
    if (general->GetOutputControlPlantId().empty() && !self_consumption) return false;
    if (!self_consumption && !output_control_->IsOutputControlEnabled()) {
        Log("Debug", kTag, "ChangeOControlState return not support OCtl");
        return false;
    }
    // If a run is already under way the saved state is kept. Otherwise the O-control state would
    // be saved as its own successor and the device would not get back to logging.
    if (state_ != RS485DeviceStateOControl::GetInstance()) {
        // After the run the device is polled again; one stopped for a
        // failed exchange goes back through the error check.
        saved_state_ = state_ == RS485DeviceStateAccessStop::GetInstance()
                           ? RS485DeviceStateConnectionErrorCheck::GetInstance()
                           : state_;
    }
    if (self_consumption) {
        const std::int32_t backward_flow = backward_flow_state_.load();
        // While a backward flow of the restart-after-stop kind is set, the PCS is held at 0
        // whatever the control asks for. For example, a wanted rate of 80 is written as 0 until
        // the code is 0 again.
        const float rate = backward_flow != 0 && services_->IsRestartAfterStop(backward_flow)
                               ? 0.0f
                               : output_control_->GetSelfConsumptionOutputRate();
        if (self_consumption_rate_.load() == -1.0f) {
            Log("Info", kTag, "Chg output rate [] -> " + Format("%f", rate));
        } else {
            Log("Info", kTag, "Chg output rate:" + Format("%f", rate));
        }
        // Stored before the run begins, so its queries carry the new rate and the next comparison
        // in IsNeedToChangeOControlState refers to it.
        self_consumption_rate_.store(rate);
    } else {
        const std::int32_t rate = output_control_->GetCurrentControlRate(device_key_);
        output_control_->UpdateOutputRate(rate);
        if (server_rate_.load() == -1) {
            Log("Info", kTag, "Chg output rate [] -> " + FormatInt(rate));
        } else {
            Log("Info", kTag, "Chg output rate:" + FormatInt(rate));
        }
        server_rate_.store(rate);
    }
    state_ = RS485DeviceStateOControl::GetInstance();
    // Counts left from an earlier run would otherwise be carried into this one, so they are
    // cleared before the list starts over.
    ocontrol_operation_controller_->ClearWrapCount();
    ocontrol_operation_controller_->ClearRetryCount();
    ocontrol_operation_->Set(ocontrol_operation_controller_->StartOver(), false);
    return true;
}

// Turns the stored backward flow code into the next state. A restart-after-stop code with a
// "Restart" operation leads to the stop command or the recovery command, depending on the
// emergency stop mode; in the other cases the device waits for recovery. Code 0 changes nothing.
void RS485DeviceController::SetupBackwardFlowState() {
    if (!IsPCSDevice()) {
        Log("Verbose", kTag, "Dev not PCS not SetupBackwardFlowState");
        return;
    }
    const std::int32_t backward_flow = backward_flow_state_.load();
    if (backward_flow == 0 || !GetDefinition()) return;
    if (services_->IsRestartAfterStop(backward_flow) && HasOperationOfMode("Restart")) {
        if (GetEmergencyStopMode() == LoggingInfoDevice::kEmergencyStopCpu) {
            state_ = RS485DeviceStateSendStopCommand::GetInstance();
            // Returns at once, so in this mode no rate is written before the stop command.
            return;
        }
        state_ = RS485DeviceStateSendRecoveryCommand::GetInstance();
    } else {
        state_ = RS485DeviceStateWaitingForRecovery::GetInstance();
    }
    // The rate is written first; the run then returns to the state chosen
    // here.
    if (IsNeedToChangeOControlState(true)) ChangeOControlState();
}

// ---------------------------------------------------------------------------

void RS485DeviceController::Log(const std::string& level, const std::string& tag, const std::string& message) const {
    // The prefix names channel and address: channel 2 with address 7 gives "<C2:07> ". Even two
    // full 32-bit numbers fit into the 32 characters.
    char prefix[32];
    std::snprintf(prefix, sizeof(prefix), "<C%d:%02d> ", static_cast<int>(channel_number_),
                  static_cast<int>(GetAddress()));
    const std::string line = prefix + message;
    if (level == "Verbose") {
        LoggerLog::Verbose(tag, line);
    } else if (level == "Info") {
        LoggerLog::Info(tag, line);
    } else if (level == "Warn") {
        LoggerLog::Warning(tag, line);
    } else if (level == "Error") {
        LoggerLog::Error(tag, line);
    } else if (level == "Fatal") {
        LoggerLog::Fatal(tag, line);
    } else {
        // Levels other than the five named above, "Debug" among them, are written as debug lines,
        // so a mistyped level does not lose its message.
        LoggerLog::Debug(tag, line);
    }
}

}  // namespace orvf
