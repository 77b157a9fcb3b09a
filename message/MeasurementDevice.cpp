#include "message/MeasurementDevice.h"

#include "message/MeasurementValue.h"

namespace orvf {

namespace {

template <class Map>
typename Map::mapped_type FindOrNull(const Map& map, const std::string& key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : it->second;
}

}  // namespace

MeasurementDevice::MeasurementDevice(const std::string& name) : name_(name) {}

MeasurementDevice::~MeasurementDevice() = default;

std::string MeasurementDevice::GetName() const { return name_; }

void MeasurementDevice::AddMeasurementValue(const std::shared_ptr<MeasurementValue>& value) {
    if (!value) return;
    const std::string key = value->GetKey();
    std::lock_guard<std::mutex> lock(mutex_);
    value_by_key_[key] = value;
    auto& by_id = values_by_id_[value->GetMeasurementId()];
    if (!by_id) by_id = std::make_shared<MeasurementValueList>();
    by_id->push_back(value);
    auto& by_key = values_by_key_list_[key];
    if (!by_key) by_key = std::make_shared<MeasurementValueList>();
    by_key->push_back(value);
}

std::shared_ptr<MeasurementValue> MeasurementDevice::GetMeasurementValue(const std::string& branch_no,
                                                                         const std::string& measurement_id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return FindOrNull(value_by_key_, branch_no + measurement_id);
}

std::shared_ptr<MeasurementValueList> MeasurementDevice::GetMeasurementValuesWithName(const std::string& measurement_id,
                                                                                      const std::string& name) const {
    std::shared_ptr<MeasurementValueList> values;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        values = FindOrNull(values_by_id_, measurement_id);
    }
    if (!values) return nullptr;
    for (const auto& value : *values) value->SetDisplayName(name);
    return values;
}

std::unordered_map<std::string, std::shared_ptr<MeasurementValueList>> MeasurementDevice::GetMeasurementValueMap()
    const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_by_id_;
}

std::shared_ptr<MeasurementValueList> MeasurementDevice::GetMeasurementValuesByKey(
    const std::string& branch_no, const std::string& measurement_id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return FindOrNull(values_by_key_list_, branch_no + measurement_id);
}

}  // namespace orvf
