#pragma once

#include <memory>
#include <string>

#include "rs485/RS485DeviceServices.h"

namespace orvf {

class MeasurementDevice;
class SummaryDevice;

// An RS-485 device's decoded values into its summary record: the device
// controller sees only RS485DeviceValueRecord; the channel's summary channel
// takes the SummaryDevice.
class SummaryDeviceRecord : public RS485DeviceValueRecord {
public:
    explicit SummaryDeviceRecord(std::shared_ptr<SummaryDevice> summary_device);
    ~SummaryDeviceRecord() override;

    // A record for the device, its catalogue entry registered with the
    // measurement catalogue (a null entry is not); the summary device is
    // bound to the entry's layout.
    static std::shared_ptr<SummaryDeviceRecord> Attach(const std::string& device_key,
                                                       const std::shared_ptr<MeasurementDevice>& catalogue_device);

    void AddValue(const std::shared_ptr<TimeStamp>& time, const std::string& branch_no,
                  const std::string& measurement_id, double value, std::int32_t scale_factor, const std::string& unit,
                  const std::shared_ptr<MeasurementDevice>& catalogue_device, std::int32_t device_number) override;
    void AddSeriesValue(const std::shared_ptr<TimeStamp>& time, std::int32_t series, const std::string& branch_no,
                        const std::string& measurement_id, double value, std::int32_t scale_factor,
                        const std::string& unit, const std::shared_ptr<MeasurementDevice>& catalogue_device,
                        std::int32_t device_number) override;

    std::shared_ptr<SummaryDevice> GetSummaryDevice() const { return summary_device_; }

private:
    const std::shared_ptr<SummaryDevice> summary_device_;
};

}  // namespace orvf
