#pragma once

#include <memory>
#include <string>

namespace orvf {

class XmlNode;

// The attributes of the root element `logger` of SystemSetting.xml: who the
// logger and the plant are, and which software wrote the file last.
class XmlDataLoggerAttribute {
public:
    // Longest plant name kept, in bytes as stored.
    static constexpr std::size_t kPlaneNameMaxLength = 256;

    virtual ~XmlDataLoggerAttribute();

    // Empty for a null node or a node not named `logger`.
    static std::unique_ptr<XmlDataLoggerAttribute> Parse(const XmlNode* node);

    const std::string& GetTimestamp() const { return timestamp_; }
    const std::string& GetSerial() const { return serial_; }
    const std::string& GetVersion() const { return version_; }
    const std::string& GetAppversion() const { return appversion_; }
    const std::string& GetLoggerId() const { return logger_id_; }
    const std::string& GetPlantId() const { return plant_id_; }
    const std::string& GetPlaneName() const { return plane_name_; }

    bool HasLoggerIdAndPlantId() const { return !logger_id_.empty() && !plant_id_.empty(); }

private:
    XmlDataLoggerAttribute() = default;

    std::string timestamp_;
    std::string serial_;
    std::string version_;
    std::string appversion_;
    std::string logger_id_;
    std::string plant_id_;
    std::string plane_name_;
};

}  // namespace orvf
