#include "echonet/EchonetDeviceController.h"

#include "echonet/EchonetDeviceError.h"
#include "echonet/EchonetLoggingInfoDevice.h"
#include "foundation/ByteDataHolder.h"
#include "foundation/ErrorRateLog.h"
#include "foundation/TimeStamp.h"
#include "message/MeasurementDevice.h"
#include "rs485/CommunicationErrorRate.h"
#include "upload/SummaryDevice.h"

namespace orvf {

EchonetDeviceController::EchonetDeviceController(std::shared_ptr<EchonetLoggingInfoDevice> logging_device,
                                                 std::shared_ptr<EchonetLite::EchonetDeviceInfo> device_info)
    : logging_device_(std::move(logging_device)),
      device_info_(std::move(device_info)),
      device_error_(std::make_unique<EchonetDeviceError>()),
      log_once_epcs_(std::make_shared<std::list<std::int32_t>>()),
      log_always_epcs_(std::make_shared<std::list<std::int32_t>>()),
      error_rate_(std::make_unique<CommunicationErrorRate>()) {
    summary_device_ = std::make_shared<SummaryDevice>(GetPhysicalId());
    measurement_device_ = std::make_shared<MeasurementDevice>(GetPhysicalId());
}

EchonetDeviceController::~EchonetDeviceController() = default;

// Stand-in: reads nothing until the device side lands.
void EchonetDeviceController::Exec() {}

void EchonetDeviceController::StartCycle() { error_rate_->StartCycle(); }

bool EchonetDeviceController::HasResponded() const { return error_rate_->HasResponded(); }

void EchonetDeviceController::WriteErrorRateLog(const std::shared_ptr<TimeStamp>& time) {
    float error_rate = 0.0f;
    float system_error_rate = 0.0f;
    error_rate_->GetRatesAndReset(&error_rate, &system_error_rate);
    ErrorRateLog::Write(GetPhysicalId(), time, error_rate, system_error_rate);
}

std::string EchonetDeviceController::GetPhysicalId() {
    return logging_device_ ? logging_device_->GetPhysicalId() : std::string();
}

std::int32_t EchonetDeviceController::GetErrorWaitingTime() {
    return logging_device_ ? logging_device_->GetErrorWaitingTime() : 0;
}

bool EchonetDeviceController::IsErrorValidTime() { return true; }

double EchonetDeviceController::ConvertValue(const std::shared_ptr<ByteDataHolder>&, const std::string&) { return 0.0; }

void EchonetDeviceController::ChkErr(const std::shared_ptr<EchonetLite::EchonetPropertyInfo>&) {}

}  // namespace orvf
