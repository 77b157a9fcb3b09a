#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace orvf {

class MeasurementDevice;
class SummaryData;
class TimeStamp;

// The summary accumulators of one device, one per measurement id and branch
// number, made at the first value of each. The device's channel thread adds
// values; the summary thread closes the period. Only the snapshot of the
// accumulators is taken under the lock: the ones a summary drops can no
// longer be reached by a new value, which starts a fresh one.
class SummaryDevice {
public:
    using DataMap = std::unordered_map<std::string, std::shared_ptr<SummaryData>>;

    // device_id: the text naming the device in the catalogue and the rows.
    explicit SummaryDevice(const std::string& device_id);
    virtual ~SummaryDevice();

    SummaryDevice(const SummaryDevice&) = delete;
    SummaryDevice& operator=(const SummaryDevice&) = delete;

    // One raw reading of a quantity. An empty measurement id is ignored; the
    // scale, unit, catalogue device and device number count only when the
    // quantity's accumulator is made.
    void AddValue(const std::shared_ptr<TimeStamp>& time, const std::string& branch_no,
                  const std::string& measurement_id, double reading, std::int32_t scale, const std::string& unit,
                  const std::shared_ptr<MeasurementDevice>& catalogue_device, std::int32_t device_number);
    // Closes the period of every accumulator at the time.
    // closing: the last summary before logging stops.
    void Summarize(const std::shared_ptr<TimeStamp>& time, bool closing = false);
    // A copy of the accumulators; those closed for good leave the device.
    std::shared_ptr<DataMap> TakeSnapshot();

    const std::string& GetDeviceId() const { return device_id_; }

private:
    const std::string device_id_;
    std::mutex mutex_;
    DataMap data_;
};

}  // namespace orvf
