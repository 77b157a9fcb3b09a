#include "message/MeasurementDevice.h"

#include "message/MeasurementValue.h"

namespace orvf {

MeasurementDevice::MeasurementDevice(const std::string& name) : name_(name) {}

MeasurementDevice::~MeasurementDevice() = default;

std::string MeasurementDevice::GetName() const { return name_; }

void MeasurementDevice::AddMeasurementValue(const std::shared_ptr<MeasurementValue>& value) {
    if (!value) return;
    Entry entry{value->GetKey(), value};
    std::lock_guard<std::mutex> lock(mutex_);
    values_.push_back(std::move(entry));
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
        if (it->key == key) return it->value;
    }
    return nullptr;
}

std::shared_ptr<MeasurementValueList> MeasurementDevice::GetMeasurementValuesWithName(const std::string& measurement_id,
                                                                                      const std::string& name) const {
    std::shared_ptr<MeasurementValueList> values;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Entry& entry : values_) {
            if (entry.value->GetMeasurementId() != measurement_id) continue;
            if (!values) values = std::make_shared<MeasurementValueList>();
            values->push_back(entry.value);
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
    for (const Entry& entry : values_) {
        auto& list = map[entry.value->GetMeasurementId()];
        if (!list) list = std::make_shared<MeasurementValueList>();
        list->push_back(entry.value);
    }
    return map;
}

std::shared_ptr<MeasurementValueList> MeasurementDevice::GetMeasurementValuesByKey(
    const std::string& branch_no, const std::string& measurement_id) const {
    const std::string key = branch_no + measurement_id;
    std::shared_ptr<MeasurementValueList> values;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& entry : values_) {
        if (entry.key != key) continue;
        if (!values) values = std::make_shared<MeasurementValueList>();
        values->push_back(entry.value);
    }
    return values;
}

}  // namespace orvf
