#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "database/StatusLogData.h"

namespace orvf {

class MeasurementDevice;
class TimeStamp;

// Where one device's decoded values are summarised: the device's record in
// the summary aggregation, which lives above the pollers.
class RS485DeviceValueRecord {
public:
    virtual ~RS485DeviceValueRecord();

    virtual void AddValue(const std::shared_ptr<TimeStamp>& time, const std::string& branch_no,
                          const std::string& measurement_id, double value, std::int32_t scale_factor,
                          const std::string& unit, const std::shared_ptr<MeasurementDevice>& catalogue_device,
                          std::int32_t device_number) = 0;
    // The same value of the quantity whose summary slot in the device's
    // catalogue layout is `series` (DeviceOperationInterface::SetSeriesValue),
    // so that the record finds it by position; by default it goes on as
    // AddValue.
    virtual void AddSeriesValue(const std::shared_ptr<TimeStamp>& time, std::int32_t series,
                                const std::string& branch_no, const std::string& measurement_id, double value,
                                std::int32_t scale_factor, const std::string& unit,
                                const std::shared_ptr<MeasurementDevice>& catalogue_device,
                                std::int32_t device_number);
};

// What an RS-485 device controller needs of the layers above it: the
// summary records and the catalogue, the unrecovered errors and the plant's
// backward-flow state. The logger core registers its implementation; a
// test hands its own to the controller. Every answer without a registered
// implementation is the harmless one (no summary, no backward flow).
class RS485DeviceServices {
public:
    virtual ~RS485DeviceServices();

    // The device's summary record, made when the device is set up; the
    // catalogue entry is registered with it. Null: values are not summarised.
    virtual std::shared_ptr<RS485DeviceValueRecord> AttachDevice(
        std::int32_t channel_number, const std::string& device_key,
        const std::shared_ptr<MeasurementDevice>& catalogue_device);
    // The summary cycle runs, so decoded values are taken.
    virtual bool IsSummaryRunning();
    // The unrecovered value errors the status log held at logging start.
    virtual std::vector<StatusLogData> GetUnrecoveredErrors();
    // The plant's current backward-flow state code; 0 for none.
    virtual std::int32_t GetBackwardFlowState();
    // A PCS stopped for this state is brought back by its recovery command.
    virtual bool IsRestartAfterStop(std::int32_t backward_flow_state);
    // Rates may be written while the plant is in this state.
    virtual bool IsOutputControlAllowed(std::int32_t backward_flow_state);
    // A device has recovered from a backward flow: the plant's state ends.
    virtual void ReleaseBackwardFlow();

    // ---- What a channel needs ----
    // This start of logging is the first since the daemon started.
    virtual bool IsFirstLogging();
    // The channel's summary devices, one record per device in order, become
    // one channel of the summary cycle; records of another kind are skipped.
    virtual void RegisterChannelSummary(std::int32_t channel_number,
                                        const std::vector<std::shared_ptr<RS485DeviceValueRecord>>& records);
    // After a channel's response: one line of the CSV interface log when that
    // interface is enabled.
    virtual void WriteInterfaceLog();

    // The implementation the logger core registered, or the harmless one.
    static std::shared_ptr<RS485DeviceServices> GetRegistered();
    // An empty pointer removes the registration.
    static void Register(std::shared_ptr<RS485DeviceServices> services);
};

}  // namespace orvf
