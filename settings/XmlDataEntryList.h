#pragma once

#include <memory>
#include <vector>

#include "settings/XmlDataDeviceInfo.h"
#include "settings/XmlDataElectricityMeterAttributeList.h"
#include "settings/XmlDataHouseHoldSolarPowerGenerationDeviceAttributeList.h"
#include "settings/XmlDataPcsAttributeList.h"
#include "settings/XmlDataPulseElectricityMeterAttributeList.h"
#include "settings/XmlDataWeatherSensorAttributeList.h"

namespace orvf {

class XmlNode;

// The plant's devices of one kind under their list element of "deviceList"
// (e.g. "pcsList" holding "pcs" entries), in document order. The kinds are
// the aliases below; what differs between them (the list and entry element
// names, where an entry keeps its RS-485 line parameters) is told by the
// entry type, in the source.
template <class Entry>
class XmlDataEntryList {
public:
    using Entries = std::vector<std::shared_ptr<const Entry>>;

    virtual ~XmlDataEntryList();

    // Empty for a null node or one not named after the kind's list element.
    // Children that are not the kind's entry element are skipped.
    static std::unique_ptr<XmlDataEntryList> Parse(const XmlNode* node);

    const Entries& GetEntries() const { return entries_; }

    // Stores the line parameters of every entry that has them under their
    // key, replacing what the key held. ECHONET Lite devices have none.
    void AddDeviceInfos(XmlDataDeviceInfo::Index& index) const;

private:
    XmlDataEntryList();

    Entries entries_;
};

// "pcsList": the PCS; indexed by their "pcsGeneral".
using XmlDataPcsList = XmlDataEntryList<XmlDataPcsAttributeList>;
// "weatherSensorList": the weather sensors.
using XmlDataWeatherSensorList = XmlDataEntryList<XmlDataWeatherSensorAttributeList>;
// "electricityMeterList": the meters; indexed by their "alternatePcsSettings".
using XmlDataElectricityMeterList = XmlDataEntryList<XmlDataElectricityMeterAttributeList>;
// "pulseElectricityMeterList": the pulse meters.
using XmlDataPulseElectricityMeterList = XmlDataEntryList<XmlDataPulseElectricityMeterAttributeList>;
// "houseHoldSolarPowerGenerationDeviceList": the household solar power
// generation devices.
using XmlDataHouseHoldSolarPowerGenerationList = XmlDataEntryList<XmlDataHouseHoldSolarPowerGenerationDeviceAttributeList>;

extern template class XmlDataEntryList<XmlDataPcsAttributeList>;
extern template class XmlDataEntryList<XmlDataWeatherSensorAttributeList>;
extern template class XmlDataEntryList<XmlDataElectricityMeterAttributeList>;
extern template class XmlDataEntryList<XmlDataPulseElectricityMeterAttributeList>;
extern template class XmlDataEntryList<XmlDataHouseHoldSolarPowerGenerationDeviceAttributeList>;

}  // namespace orvf
