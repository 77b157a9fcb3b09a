#pragma once

#include <memory>
#include <vector>

#include "settings/XmlDataDeviceInfo.h"
#include "settings/XmlDataPcsAttributeList.h"

namespace orvf {

class XmlNode;

// The PCS of the plant (element "pcsList"), in document order.
class XmlDataPcsList {
public:
    using Entries = std::vector<std::shared_ptr<const XmlDataPcsAttributeList>>;

    virtual ~XmlDataPcsList();

    // Empty for a null node or one not named "pcsList".
    static std::unique_ptr<XmlDataPcsList> Parse(const XmlNode* node);

    const Entries& GetEntries() const { return entries_; }

    // Stores the line parameters of every PCS that has a "pcsGeneral" under
    // its key, replacing what the key held.
    void AddDeviceInfos(XmlDataDeviceInfo::Index& index) const;

private:
    XmlDataPcsList();

    Entries entries_;
};

}  // namespace orvf
