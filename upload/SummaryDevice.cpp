#include "upload/SummaryDevice.h"

#include "message/MeasurementDevice.h"
#include "upload/SummaryData.h"

namespace orvf {

SummaryDevice::SummaryDevice(const std::string& device_id) : device_id_(device_id) {}

SummaryDevice::~SummaryDevice() = default;

void SummaryDevice::AddValue(const std::shared_ptr<TimeStamp>& time, const std::string& branch_no,
                             const std::string& measurement_id, double reading, std::int32_t scale,
                             const std::string& unit, const std::shared_ptr<MeasurementDevice>& catalogue_device,
                             std::int32_t device_number) {
    if (measurement_id.empty()) return;
    const std::string key = measurement_id + branch_no;
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<SummaryData>& data = data_[key];
    if (!data) {
        data = std::make_shared<SummaryData>(
            device_id_, branch_no, measurement_id, scale, unit,
            catalogue_device ? catalogue_device->GetMeasurementValue(branch_no, measurement_id) : nullptr,
            device_number);
    }
    data->AddValue(time, reading);
}

std::shared_ptr<SummaryDevice::DataMap> SummaryDevice::TakeSnapshot() {
    std::lock_guard<std::mutex> lock(mutex_);
    auto snapshot = std::make_shared<DataMap>(data_);
    for (auto it = data_.begin(); it != data_.end();) {
        it = it->second->IsDroppedAfterSummary() ? data_.erase(it) : std::next(it);
    }
    return snapshot;
}

void SummaryDevice::Summarize(const std::shared_ptr<TimeStamp>& time, bool closing) {
    const std::shared_ptr<DataMap> snapshot = TakeSnapshot();
    for (const auto& entry : *snapshot) entry.second->Summarize(time, closing);
}

}  // namespace orvf
