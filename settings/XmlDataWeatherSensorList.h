#pragma once

#include <memory>
#include <vector>

#include "settings/XmlDataDeviceInfo.h"
#include "settings/XmlDataWeatherSensorAttributeList.h"

namespace orvf {

class XmlNode;

// The weather sensors of the plant (element "weatherSensorList"), in document order.
class XmlDataWeatherSensorList {
public:
    using Entries = std::vector<std::shared_ptr<const XmlDataWeatherSensorAttributeList>>;

    virtual ~XmlDataWeatherSensorList();

    // Empty for a null node or one not named "weatherSensorList".
    static std::unique_ptr<XmlDataWeatherSensorList> Parse(const XmlNode* node);

    const Entries& GetEntries() const { return entries_; }

    // Stores the line parameters of every sensor under its key, replacing what
    // the key held.
    void AddDeviceInfos(XmlDataDeviceInfo::Index& index) const;

private:
    XmlDataWeatherSensorList();

    Entries entries_;
};

}  // namespace orvf
