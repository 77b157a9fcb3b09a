#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvf {

class MeasurementLayout;
class TimeStamp;

// The latest values of one device's catalogue: one flat record per value
// of its layout, by position, under one lock. The texts of the values are
// the layout's; the device id text is kept once. The catalogue's
// MeasurementValue objects are views of one record each, made when a reader
// asks, so that holding a plant's values costs a few numbers per value.
class MeasurementStore {
public:
    // What the catalogue keeps of one value.
    struct Latest {
        double value = 0.0;
        // Epoch microseconds of the latest value, when kHasTime is set.
        std::int64_t time = 0;
        // The latest value in the form of a summary row: a whole number.
        std::int32_t summary_value = 0;
        std::int16_t summary_scale = 0;
        std::uint8_t flags = 0;
    };
    static constexpr std::uint8_t kHasTime = 1;
    // The value has passed through the summary aggregation.
    static constexpr std::uint8_t kSummarised = 2;
    static constexpr std::uint8_t kCsvOutputDone = 4;

    MeasurementStore(const std::string& physical_id, std::shared_ptr<const MeasurementLayout> layout);
    virtual ~MeasurementStore();

    MeasurementStore(const MeasurementStore&) = delete;
    MeasurementStore& operator=(const MeasurementStore&) = delete;

    const std::string& GetPhysicalId() const { return physical_id_; }
    const MeasurementLayout& GetLayout() const { return *layout_; }
    const std::shared_ptr<const MeasurementLayout>& GetSharedLayout() const { return layout_; }

    // A null time leaves the value without one.
    void SetValue(std::uint32_t entry, const TimeStamp* time, double value);
    // The summary form is a whole number, cut to 32 bits; marks it not yet
    // written to the CSV log. The device id is the device's, one for all
    // its values.
    void SetSummaryInfo(std::uint32_t entry, std::int32_t device_id, std::int32_t scale, double summary_value);
    // Both in one step: what every decoded value does.
    void Update(std::uint32_t entry, const TimeStamp* time, double value, std::int32_t device_id, std::int32_t scale,
                std::int32_t summary_value);

    Latest Get(std::uint32_t entry) const;
    // 0 until the value has passed through the summary aggregation.
    std::int32_t GetDeviceId(std::uint32_t entry) const;
    void SetCsvOutputDone(std::uint32_t entry, bool done);
    // See MeasurementValue::TakeForCsvOutput.
    bool TakeForCsvOutput(std::uint32_t entry, std::int32_t* device_id, double* summary_value, std::int32_t* scale);

private:
    void StoreSummary(Latest& latest, std::int32_t device_id, std::int32_t scale, std::int32_t summary_value);

    mutable std::mutex mutex_;
    const std::string physical_id_;
    const std::shared_ptr<const MeasurementLayout> layout_;
    std::vector<Latest> latest_;
    std::int32_t device_id_ = 0;
};

}  // namespace orvf
