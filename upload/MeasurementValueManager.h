#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/Singleton.h"
#include "message/MeasurementDevice.h"

namespace orvf {

// The catalogue of measured values: every polled device's MeasurementDevice
// by device id, the built-in display names per device type, the names read
// from MeasurementIdNameSetting.csv, and the quantities that ZelSetting.xml
// lists for the CSV interface. The three tables are read once, when the
// instance is built; the device registry is guarded by the manager's lock.
class MeasurementValueManager {
public:
    class ValueInfo {
    public:
        ValueInfo(const std::string& measurement_id, const std::string& name);
        virtual ~ValueInfo();
        const std::string measurement_id_;
        const std::string name_;
    };

    class ZelValueInfo {
    public:
        ZelValueInfo(const std::string& value_id, const std::string& branch_no);
        virtual ~ZelValueInfo();
        const std::string value_id_;
        const std::string branch_no_;
    };

    virtual ~MeasurementValueManager();

    static MeasurementValueManager* GetInstance();
    static void ResetInstanceForTest();

    // Stores the device under its name, replacing one of the same name; an
    // empty pointer is ignored.
    void AddMeasurementDevice(const std::shared_ptr<MeasurementDevice>& device);
    // The device's values of the built-in list of the type, named by it.
    void GetMeasurementValues(const std::string& device_id, const std::string& device_type,
                              MeasurementValueList& out) const;
    // All values of the device, named from the name file or by their id.
    void GetAllMeasurementValues(const std::string& device_id, const std::string& device_type,
                                 MeasurementValueList& out) const;
    // The device's values of the CSV interface item list.
    void GetZelMeasurementValues(const std::string& device_id, MeasurementValueList& out) const;
    void ClearMeasurementDevices();

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;
    MeasurementValueManager();

    void LoadBuiltInNames();
    void LoadNameFile();
    void LoadZelItems();
    std::shared_ptr<MeasurementDevice> FindDevice(const std::string& device_id) const;

    using ValueInfoList = std::vector<std::shared_ptr<ValueInfo>>;
    using ValueInfoById = std::unordered_map<std::string, std::shared_ptr<ValueInfo>>;

    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<MeasurementDevice>> devices_;
    std::unordered_map<std::string, std::shared_ptr<ValueInfoList>> built_in_lists_;
    std::unordered_map<std::string, std::shared_ptr<ValueInfoById>> names_from_file_;
    std::unordered_map<std::string, std::shared_ptr<std::vector<std::shared_ptr<ZelValueInfo>>>> zel_items_;
};

}  // namespace orvf
