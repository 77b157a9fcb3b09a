#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvf {

class DeviceInfo;
class DeviceOperation;

// What a scan found at an address: the definition's DeviceInfo when the
// device answered as that model (code 0), none otherwise (1 an answer of
// another kind, 4 no answer).
class RS485DeviceScanInfo {
public:
    // The definition is kept so that its DeviceInfo lives as long as this.
    RS485DeviceScanInfo(std::shared_ptr<DeviceOperation> definition, std::int32_t result_code);
    virtual ~RS485DeviceScanInfo();

    // Null without one.
    const DeviceInfo* GetDeviceInfo() const;
    std::int32_t GetResultCode() const { return result_code_; }
    void SetSerial(const std::string& serial) { serial_ = serial; }
    const std::string& GetManufacturer() const { return manufacturer_; }
    const std::string& GetModel() const { return model_; }
    const std::string& GetModelVersion() const { return model_version_; }
    const std::string& GetSerial() const { return serial_; }
    const std::string& GetType() const { return type_; }
    const std::string& GetSubType() const { return sub_type_; }
    // The scan command's reply words: "SUCCESS" and the six texts, or
    // "FAILURE" and a code (5 when the definition names too little).
    void GetResultList(std::vector<std::string>& list) const;

private:
    std::shared_ptr<DeviceOperation> definition_;
    std::int32_t result_code_;
    std::string manufacturer_;
    std::string model_;
    std::string model_version_;
    std::string serial_;
    std::string type_;
    std::string sub_type_;
};

}  // namespace orvf
