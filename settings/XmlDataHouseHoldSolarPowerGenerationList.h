#pragma once

#include <memory>
#include <vector>

#include "settings/XmlDataHouseHoldSolarPowerGenerationDeviceAttributeList.h"

namespace orvf {

class XmlNode;

// The household solar power generation devices of the plant (element
// "houseHoldSolarPowerGenerationDeviceList"), in document order.
class XmlDataHouseHoldSolarPowerGenerationList {
public:
    using Entries = std::vector<std::shared_ptr<const XmlDataHouseHoldSolarPowerGenerationDeviceAttributeList>>;

    virtual ~XmlDataHouseHoldSolarPowerGenerationList();

    // Empty for a null node or one not named
    // "houseHoldSolarPowerGenerationDeviceList".
    static std::unique_ptr<XmlDataHouseHoldSolarPowerGenerationList> Parse(const XmlNode* node);

    const Entries& GetEntries() const { return entries_; }

private:
    XmlDataHouseHoldSolarPowerGenerationList();

    Entries entries_;
};

}  // namespace orvf
