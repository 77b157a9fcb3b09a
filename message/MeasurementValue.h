#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace orvf {

class MeasurementStore;
class TimeStamp;

// One measured quantity of one device in the catalogue: the latest value
// with its time, and the latest value in the form of a summary row.
//
// A value is a view of one record of a MeasurementStore: of a device's
// store (the catalogue made from a definition hands out views when a reader
// asks), or of a store of its own (a value made with the texts, as a
// catalogue built value by value has them). Every member is read and
// written under the store's lock; the display name belongs to the view.
class MeasurementValue {
public:
    // A value of its own. A branch number "00" is stored as "01".
    MeasurementValue(const std::string& physical_id, const std::string& branch_no, const std::string& measurement_id,
                     const std::string& unit);
    // The view of the store's value at that position of its layout.
    MeasurementValue(std::shared_ptr<MeasurementStore> store, std::uint32_t entry);
    virtual ~MeasurementValue();

    MeasurementValue(const MeasurementValue&) = delete;
    MeasurementValue& operator=(const MeasurementValue&) = delete;

    // The time is kept, not the object: GetTime answers an equal one.
    void SetValue(const std::shared_ptr<TimeStamp>& time, double value);
    // Also marks the summary value as not yet written to the CSV log.
    void SetSummaryInfo(std::int32_t device_id, std::int32_t scale, double summary_value);

    std::string GetPhysicalId() const;
    std::string GetBranchNo() const;
    std::string GetMeasurementId() const;
    std::string GetUnit() const;
    // Empty before the first value.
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

    // The record this value shows.
    const std::shared_ptr<MeasurementStore>& GetStore() const { return store_; }
    std::uint32_t GetEntry() const { return entry_; }

private:
    const std::shared_ptr<MeasurementStore> store_;
    const std::uint32_t entry_;
    mutable std::mutex name_mutex_;
    std::string display_name_;
};

}  // namespace orvf
