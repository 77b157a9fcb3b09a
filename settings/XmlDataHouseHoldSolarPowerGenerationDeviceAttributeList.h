#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "settings/XmlDataEchonetDeviceAttributeList.h"

namespace orvf {

class XmlNode;

// One household solar power generation device (element
// "houseHoldSolarPowerGenerationDevice"): an ECHONET Lite device that an
// address of the ECHONET Lite channel stands for as a virtual PCS.
class XmlDataHouseHoldSolarPowerGenerationDeviceAttributeList : public XmlDataEchonetDeviceAttributeList {
public:
    ~XmlDataHouseHoldSolarPowerGenerationDeviceAttributeList() override;

    // Empty for a null node or one not named device_element_name.
    static std::unique_ptr<XmlDataHouseHoldSolarPowerGenerationDeviceAttributeList> Parse(
        const XmlNode* node, const std::string& device_element_name);

    std::int32_t GetVirtualPcsInterface() const { return virtual_pcs_interface_; }
    // The address number of the virtual PCS on the ECHONET Lite channel.
    std::int32_t GetVirtualPcsCommunicationAddress() const { return virtual_pcs_communication_address_; }

private:
    XmlDataHouseHoldSolarPowerGenerationDeviceAttributeList();

    std::int32_t virtual_pcs_interface_ = 0;
    std::int32_t virtual_pcs_communication_address_ = 0;
};

}  // namespace orvf
