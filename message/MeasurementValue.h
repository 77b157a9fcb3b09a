#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace orvf {

class TimeStamp;

// One measured quantity of one device in the catalogue: the latest value
// with its time, and the latest value in the form of a summary row. Shared
// by the device, the summary aggregation and the readers; every member is
// read and written under the value's own lock.
class MeasurementValue {
public:
    // A branch number "00" is stored as "01".
    MeasurementValue(const std::string& physical_id, const std::string& branch_no, const std::string& measurement_id,
                     const std::string& unit);
    virtual ~MeasurementValue();

    MeasurementValue(const MeasurementValue&) = delete;
    MeasurementValue& operator=(const MeasurementValue&) = delete;

    // Takes the shared time as it is (no copy).
    void SetValue(const std::shared_ptr<TimeStamp>& time, double value);
    // Also marks the summary value as not yet written to the CSV log.
    void SetSummaryInfo(std::int32_t device_id, std::int32_t scale, double summary_value);

    std::string GetPhysicalId() const;
    std::string GetBranchNo() const;
    std::string GetMeasurementId() const;
    std::string GetUnit() const;
    std::shared_ptr<TimeStamp> GetTime() const;
    double GetValue() const;
    // The time and the value as one set, so that a reader never pairs a new
    // time with the previous value; the time is empty before the first value.
    std::shared_ptr<TimeStamp> GetTimeAndValue(double* value) const;
    std::int32_t GetDeviceId() const;
    double GetSummaryValue() const;
    std::int32_t GetSummaryScale() const;
    bool IsCsvOutputDone() const;
    void SetCsvOutputDone(bool done);
    // In one step: when the value has been summarised (device id above 0)
    // and its summary value is not written to the CSV log yet, copies the
    // device id, summary value and scale, marks it written and answers true;
    // otherwise false. A summary stored meanwhile is never marked unwritten.
    bool TakeForCsvOutput(std::int32_t* device_id, double* summary_value, std::int32_t* scale);
    std::string GetDisplayName() const;
    void SetDisplayName(const std::string& name);
    // Branch number followed by measurement id: the catalogue key.
    std::string GetKey() const;

private:
    mutable std::mutex mutex_;
    // physicalId, branch number, measurement id and unit one after the
    // other, cut at the lengths below: a plant holds thousands of values,
    // and their four short texts fit in the space of one.
    const std::string texts_;
    const std::uint32_t physical_length_;
    const std::uint32_t branch_length_;
    const std::uint32_t id_length_;
    std::shared_ptr<TimeStamp> time_;
    double value_ = 0.0;
    double summary_value_ = 0.0;
    std::int32_t device_id_ = 0;
    std::int32_t summary_scale_ = 0;
    bool csv_output_done_ = false;
    std::string display_name_;
};

}  // namespace orvf
