#pragma once

#include <memory>
#include <string>

namespace orvf {

class XmlNode;

// The `echonetDeviceInfo` block of the general section: serial numbers of the
// PCS, the storage battery and the connection unit, and the battery revision.
class XmlDataGeneralEchonetDeviceInfo {
public:
    // Reads the element whatever its name; the general section calls it for
    // its `echonetDeviceInfo` child.
    explicit XmlDataGeneralEchonetDeviceInfo(const XmlNode& node);
    virtual ~XmlDataGeneralEchonetDeviceInfo();

    // Empty for a null node or a node not named `echonetDeviceInfo`.
    static std::unique_ptr<XmlDataGeneralEchonetDeviceInfo> Parse(const XmlNode* node);

    const std::string& GetPcsSerial() const { return pcs_serial_; }
    const std::string& GetStorageBatterySerial() const { return storage_battery_serial_; }
    const std::string& GetTAConnectSerial() const { return t_a_connect_serial_; }
    const std::string& GetStorageBatteryRevision() const { return storage_battery_revision_; }

private:
    std::string pcs_serial_;
    std::string storage_battery_serial_;
    std::string t_a_connect_serial_;
    std::string storage_battery_revision_;
};

}  // namespace orvf
