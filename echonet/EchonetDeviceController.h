#pragma once
// Logs one discovered ECHONET Lite device: in every access pass of a cycle
// it reads the device's properties once (unless the device has answered in
// this cycle), feeds the values to the summary and the measurement
// catalogue, writes selected properties to the device log, turns the error
// bits into error entries and tracks the communication time-out error and
// the error rate. The entries report through it.

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "echonet/EchonetDeviceOperationFactory.h"
#include "echonet/EchonetLite.h"
#include "rs485/ErrorInformationInterface.h"

namespace orvf {

class ByteDataHolder;
class CommunicationErrorRate;
class EchonetDeviceError;
class EchonetLoggingInfoDevice;
class MeasurementDevice;
class SummaryDevice;
class TimeStamp;
class Variableinformation;

class EchonetDeviceController : public ErrorInformationInterface {
public:
    using PropertyList = EchonetLite::PropertyList;
    using DefinitionList = EchonetDeviceOperationFactory::EchonetDevice::PropertyList;

    // Loads the definition (and, for "unit" properties, asks the device for
    // its scale), so it runs on the registration thread.
    EchonetDeviceController(std::shared_ptr<EchonetLoggingInfoDevice> logging_device,
                            std::shared_ptr<EchonetLite::EchonetDeviceInfo> device_info);
    ~EchonetDeviceController() override;
    EchonetDeviceController(const EchonetDeviceController&) = delete;
    EchonetDeviceController& operator=(const EchonetDeviceController&) = delete;

    // One read of the device (request worker).
    void Exec();
    // A new cycle: the device has not answered yet.
    void StartCycle();
    // The device answered in the current cycle.
    bool HasResponded() const;
    // The device has answered at least once since this controller was made.
    bool HasReceivedResponse() const { return has_received_response_; }
    // "PhId:[..] ErrRate:[..] SystemErrRate:[..]" for that time, then a new
    // period.
    void WriteErrorRateLog(const std::shared_ptr<TimeStamp>& time);

    std::shared_ptr<EchonetLite::EchonetDeviceInfo> GetDeviceInfo() const { return device_info_; }
    std::shared_ptr<EchonetLoggingInfoDevice> GetLoggingDevice() const { return logging_device_; }
    std::shared_ptr<TimeStamp> GetLastAccessTime() const { return last_access_time_; }
    EchonetDeviceError* GetDeviceError() const { return device_error_.get(); }
    std::shared_ptr<SummaryDevice> GetSummaryDevice() const { return summary_device_; }
    std::shared_ptr<MeasurementDevice> GetMeasurementDevice() const { return measurement_device_; }
    std::shared_ptr<EchonetDeviceOperationFactory::EchonetDevice> GetDefinition() const { return definition_; }

    // ---- ErrorInformationInterface ----
    std::string GetPhysicalId() override;
    std::int32_t GetErrorWaitingTime() override;
    bool HasStatusCode() override { return false; }
    bool IsErrorValidTime() override;

    // The number a property value of that data type gives; 0.0 for a missing
    // value or another type.
    static double ConvertValue(const std::shared_ptr<ByteDataHolder>& data, const std::string& type_name);
    // Evaluates the error bits of the 0xF3 property: byte 0 is skipped, bit
    // i of byte p is error bit (p - 1) * 8 + i + 1.
    void ChkErr(const std::shared_ptr<EchonetLite::EchonetPropertyInfo>& error_property);

private:
    // Exec's work; Exec keeps what it throws inside the pass.
    void ReadDevice();
    void LoadDefinition();
    void CreateLogEpcLists();
    void SetSummDat(const std::shared_ptr<PropertyList>& properties);
    std::string RcvMmId(std::int32_t epc, const std::shared_ptr<DefinitionList>& definitions) const;
    std::shared_ptr<PropertyList> SelectLogProperties(const std::shared_ptr<PropertyList>& properties);
    void WriteDeviceLog(const std::shared_ptr<PropertyList>& properties);
    std::shared_ptr<EchonetLite::EchonetPropertyInfo> RcvErrPropInf(
        const std::shared_ptr<PropertyList>& properties) const;
    std::shared_ptr<Variableinformation> RcvErrInf(std::int32_t bit, const std::shared_ptr<DefinitionList>& definitions) const;

    std::shared_ptr<EchonetLoggingInfoDevice> logging_device_;
    std::shared_ptr<EchonetLite::EchonetDeviceInfo> device_info_;
    std::unique_ptr<EchonetDeviceError> device_error_;
    std::shared_ptr<EchonetDeviceOperationFactory::EchonetDevice> definition_;
    std::shared_ptr<TimeStamp> last_access_time_;
    std::shared_ptr<SummaryDevice> summary_device_;
    std::shared_ptr<MeasurementDevice> measurement_device_;
    std::shared_ptr<std::list<std::int32_t>> log_once_epcs_;
    std::shared_ptr<std::list<std::int32_t>> log_always_epcs_;
    std::unique_ptr<CommunicationErrorRate> error_rate_;
    // Read by command threads.
    std::atomic<bool> has_received_response_{false};
};

}  // namespace orvf
