#include "message/MeasurementDevice.h"

#include "message/MeasurementValue.h"

namespace orvf {

MeasurementDevice::MeasurementDevice(const std::string& name) : name_(name) {}

MeasurementDevice::~MeasurementDevice() = default;

std::string MeasurementDevice::GetName() const { return name_; }

void MeasurementDevice::AddMeasurementValue(const std::shared_ptr<MeasurementValue>& value) {
    if (!value) return;
    std::lock_guard<std::mutex> lock(mutex_);
    values_.push_back(value);
}

void MeasurementDevice::ReserveMeasurementValues(std::size_t more) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.reserve(values_.size() + more);
}

std::shared_ptr<MeasurementValue> MeasurementDevice::GetMeasurementValue(const std::string& branch_no,
                                                                         const std::string& measurement_id) const {
    const std::string key = branch_no + measurement_id;
    std::lock_guard<std::mutex> lock(mutex_);
    // The value added last under the key replaces the earlier ones.
    for (auto it = values_.rbegin(); it != values_.rend(); ++it) {
        if ((*it)->GetKey() == key) return *it;
    }
    return nullptr;
}

std::shared_ptr<MeasurementValueList> MeasurementDevice::GetMeasurementValuesWithName(const std::string& measurement_id,
                                                                                      const std::string& name) const {
    std::shared_ptr<MeasurementValueList> values;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& value : values_) {
            if (value->GetMeasurementId() != measurement_id) continue;
            if (!values) values = std::make_shared<MeasurementValueList>();
            values->push_back(value);
        }
    }
    if (!values) return nullptr;
    for (const auto& value : *values) value->SetDisplayName(name);
    return values;
}

std::unordered_map<std::string, std::shared_ptr<MeasurementValueList>> MeasurementDevice::GetMeasurementValueMap()
    const {
    std::unordered_map<std::string, std::shared_ptr<MeasurementValueList>> map;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& value : values_) {
        auto& list = map[value->GetMeasurementId()];
        if (!list) list = std::make_shared<MeasurementValueList>();
        list->push_back(value);
    }
    return map;
}

std::shared_ptr<MeasurementValueList> MeasurementDevice::GetMeasurementValuesByKey(
    const std::string& branch_no, const std::string& measurement_id) const {
    const std::string key = branch_no + measurement_id;
    std::shared_ptr<MeasurementValueList> values;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& value : values_) {
        if (value->GetKey() != key) continue;
        if (!values) values = std::make_shared<MeasurementValueList>();
        values->push_back(value);
    }
    return values;
}

}  // namespace orvf
