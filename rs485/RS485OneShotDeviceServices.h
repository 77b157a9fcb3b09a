#pragma once

#include <memory>

#include "rs485/RS485DeviceServices.h"

namespace orvf {

// The services of a channel that does not log (a one-shot controller): its
// devices make no summary record and no catalogue entry, so that they never
// replace the entries of the logging devices with the same keys; everything
// else is answered by the services underneath.
class RS485OneShotDeviceServices : public RS485DeviceServices {
public:
    explicit RS485OneShotDeviceServices(std::shared_ptr<RS485DeviceServices> inner);
    ~RS485OneShotDeviceServices() override;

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

private:
    const std::shared_ptr<RS485DeviceServices> inner_;
};

}  // namespace orvf
