/*
 * Joins a device's summary accumulators to the catalogue and passes readings on to them. Attach
 * registers the catalogue device with the MeasurementValueManager and builds the SummaryDevice
 * bound to it; both add methods then forward their arguments unchanged. No lock is taken here, as
 * the SummaryDevice guards its own state.
 */
#include "upload/SummaryDeviceRecord.h"

#include <utility>

#include "message/MeasurementDevice.h"
#include "upload/MeasurementValueManager.h"
#include "upload/SummaryDevice.h"

namespace orvf {

SummaryDeviceRecord::SummaryDeviceRecord(std::shared_ptr<SummaryDevice> summary_device)
    : summary_device_(std::move(summary_device)) {}

SummaryDeviceRecord::~SummaryDeviceRecord() = default;

std::shared_ptr<SummaryDeviceRecord> SummaryDeviceRecord::Attach(
    const std::string& device_key, const std::shared_ptr<MeasurementDevice>& catalogue_device) {
    // Without a catalogue device nothing is registered and the SummaryDevice starts unbound; a
    // later value that brings a catalogue device can still bind it, as long as no slot has been
    // made.
    if (catalogue_device) MeasurementValueManager::GetInstance()->AddMeasurementDevice(catalogue_device);
    return std::make_shared<SummaryDeviceRecord>(std::make_shared<SummaryDevice>(device_key, catalogue_device));
}

void SummaryDeviceRecord::AddValue(const std::shared_ptr<TimeStamp>& time, const std::string& branch_no,
                                   const std::string& measurement_id, double value, std::int32_t scale_factor,
                                   const std::string& unit, const std::shared_ptr<MeasurementDevice>& catalogue_device,
                                   std::int32_t device_number) {
    // A record made with a null summary device drops its readings silently.
    if (!summary_device_) return;
    summary_device_->AddValue(time, branch_no, measurement_id, value, scale_factor, unit, catalogue_device,
                              device_number);
}

void SummaryDeviceRecord::AddSeriesValue(const std::shared_ptr<TimeStamp>& time, std::int32_t series,
                                         const std::string& branch_no, const std::string& measurement_id,
                                         double value, std::int32_t scale_factor, const std::string& unit,
                                         const std::shared_ptr<MeasurementDevice>& catalogue_device,
                                         std::int32_t device_number) {
    if (!summary_device_) return;
    // Both the position and the texts are handed on, because the SummaryDevice falls back to the
    // texts when the position does not belong to its layout.
    summary_device_->AddSeriesValue(time, series, branch_no, measurement_id, value, scale_factor, unit,
                                    catalogue_device, device_number);
}

}  // namespace orvf
