#pragma once

#include <memory>
#include <string>
#include <vector>

#include "settings/XmlDataEchonetDeviceAttributeList.h"

namespace orvf {

class XmlNode;

// One list of ECHONET Lite devices of one kind ("ecoCuteDeviceList",
// "storageBatteryDeviceList" or "smartMeterDeviceList"), in document order.
class XmlDataEchonetDeviceList {
public:
    using Entries = std::vector<std::shared_ptr<const XmlDataEchonetDeviceAttributeList>>;

    virtual ~XmlDataEchonetDeviceList();

    // Empty for a null node, a node not named list_name, or a list_name that
    // is none of the three ECHONET list names. The list takes only the
    // children named after its device element (e.g. "ecoCuteDevice").
    static std::unique_ptr<XmlDataEchonetDeviceList> Parse(const XmlNode* node, const std::string& list_name);

    const Entries& GetEntries() const { return entries_; }

private:
    XmlDataEchonetDeviceList();

    Entries entries_;
};

}  // namespace orvf
