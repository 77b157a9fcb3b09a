#pragma once

#include <memory>
#include <vector>

#include "settings/XmlDataDeviceInfo.h"
#include "settings/XmlDataPulseElectricityMeterAttributeList.h"

namespace orvf {

class XmlNode;

// The pulse electricity meters of the plant (element
// "pulseElectricityMeterList"), in document order.
class XmlDataPulseElectricityMeterList {
public:
    using Entries = std::vector<std::shared_ptr<const XmlDataPulseElectricityMeterAttributeList>>;

    virtual ~XmlDataPulseElectricityMeterList();

    // Empty for a null node or one not named "pulseElectricityMeterList".
    static std::unique_ptr<XmlDataPulseElectricityMeterList> Parse(const XmlNode* node);

    const Entries& GetEntries() const { return entries_; }

    // Stores the line parameters of every pulse meter under its key, replacing
    // what the key held.
    void AddDeviceInfos(XmlDataDeviceInfo::Index& index) const;

private:
    XmlDataPulseElectricityMeterList();

    Entries entries_;
};

}  // namespace orvf
