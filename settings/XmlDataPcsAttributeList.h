#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "settings/XmlDataRs485Parameters.h"

namespace orvf {

class XmlNode;

// One PCS of the device list (element "pcs").
class XmlDataPcsAttributeList {
public:
    // RS-485 line parameters and ratings of the PCS (element "pcsGeneral").
    class PcsGeneral : public XmlDataRs485Parameters {
    public:
        static constexpr std::int32_t kMinNumberOfMpptIC = 1;
        static constexpr std::int32_t kMaxNumberOfMpptIC = 255;

        explicit PcsGeneral(const XmlNode& node);
        ~PcsGeneral() override;

        // Decimal text, at most three decimals.
        const std::string& GetRatedOutput() const { return rated_output_; }
        std::int32_t GetConversionEfficiency() const { return conversion_efficiency_; }
        std::int32_t GetNumberOfMpptIC() const { return number_of_mppt_ic_; }
        // Decimal text, at most three decimals.
        const std::string& GetSolarBatteryPower() const { return solar_battery_power_; }

    private:
        std::string rated_output_;
        std::int32_t conversion_efficiency_ = 0;
        std::int32_t number_of_mppt_ic_ = 0;
        std::string solar_battery_power_;
    };

    // A device behind the PCS (any child element of "connectedDeviceList").
    class ConnectedDevice {
    public:
        static constexpr std::size_t kMaxTextLength = 64;
        static constexpr std::uint32_t kMaxDeviceNumber = 30;

        explicit ConnectedDevice(const XmlNode& node);
        virtual ~ConnectedDevice();

        const std::string& GetKind() const { return kind_; }
        bool IsEnabled() const { return enabled_; }
        const std::string& GetName() const { return name_; }
        const std::string& GetSerial() const { return serial_; }
        std::int32_t GetDeviceNumber() const { return device_number_; }

    private:
        std::string kind_;
        bool enabled_ = false;
        std::string name_;
        std::string serial_;
        std::int32_t device_number_ = 0;
    };

    using ConnectedDeviceList = std::vector<std::shared_ptr<const ConnectedDevice>>;
    static constexpr std::size_t kMaxConnectedDevices = 30;

    virtual ~XmlDataPcsAttributeList();

    // Empty for a null node or one not named "pcs".
    static std::unique_ptr<XmlDataPcsAttributeList> Parse(const XmlNode* node);

    const std::string& GetPcsName() const { return pcs_name_; }
    const std::string& GetManufacturer() const { return manufacturer_; }
    const std::string& GetModel() const { return model_; }
    const std::string& GetSerial() const { return serial_; }
    bool IsPcsType() const { return pcs_type_; }
    // Null when the PCS has no "pcsGeneral"; valid as long as this entry.
    const PcsGeneral* GetPcsGeneral() const { return pcs_general_.get(); }
    // Null when the PCS has no "connectedDeviceList"; valid as long as this entry.
    const ConnectedDeviceList* GetConnectedDeviceList() const { return connected_device_list_.get(); }

private:
    XmlDataPcsAttributeList();

    void ReadConnectedDeviceList(const XmlNode& node);

    std::string pcs_name_;
    std::string manufacturer_;
    std::string model_;
    std::string serial_;
    bool pcs_type_ = false;
    std::unique_ptr<const PcsGeneral> pcs_general_;
    std::unique_ptr<const ConnectedDeviceList> connected_device_list_;
};

}  // namespace orvf
