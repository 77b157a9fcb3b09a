#pragma once

#include "rs485/RS485DeviceServices.h"

namespace orvf {

// The logger core's answers to the RS-485 device controllers: summary
// records and the catalogue, the unrecovered errors of the status log and
// the plant's backward-flow state. Holds no state; the managers are reached
// anew on every call, so a test reset of them needs no new registration.
class LoggerDeviceServices : public RS485DeviceServices {
public:
    // Registers an instance for the whole process.
    static void Install();

    std::shared_ptr<RS485DeviceValueRecord> AttachDevice(
        std::int32_t channel_number, const std::string& device_key,
        const std::shared_ptr<MeasurementDevice>& catalogue_device) override;
    bool IsSummaryRunning() override;
    std::vector<StatusLogData> GetUnrecoveredErrors() override;
    std::int32_t GetBackwardFlowState() override;
    bool IsRestartAfterStop(std::int32_t backward_flow_state) override;
    bool IsOutputControlAllowed(std::int32_t backward_flow_state) override;
    void ReleaseBackwardFlow() override;
    bool IsFirstLogging() override;
    void RegisterChannelSummary(std::int32_t channel_number,
                                const std::vector<std::shared_ptr<RS485DeviceValueRecord>>& records) override;
    void WriteInterfaceLog() override;
};

}  // namespace orvf
