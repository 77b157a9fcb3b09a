#pragma once

#include <memory>
#include <vector>

#include "settings/XmlDataDeviceInfo.h"
#include "settings/XmlDataElectricityMeterAttributeList.h"

namespace orvf {

class XmlNode;

// The electricity meters of the plant (element "electricityMeterList"), in document order.
class XmlDataElectricityMeterList {
public:
    using Entries = std::vector<std::shared_ptr<const XmlDataElectricityMeterAttributeList>>;

    virtual ~XmlDataElectricityMeterList();

    // Empty for a null node or one not named "electricityMeterList".
    static std::unique_ptr<XmlDataElectricityMeterList> Parse(const XmlNode* node);

    const Entries& GetEntries() const { return entries_; }

    // Stores the line parameters of every meter that has "alternatePcsSettings"
    // under its key, replacing what the key held.
    void AddDeviceInfos(XmlDataDeviceInfo::Index& index) const;

private:
    XmlDataElectricityMeterList();

    Entries entries_;
};

}  // namespace orvf
