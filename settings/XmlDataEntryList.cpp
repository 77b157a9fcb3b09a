/*
 * Implements one list template for all the device kinds. A traits struct, specialised per entry
 * type, supplies the list's element name, the entry parser and the place where an entry keeps its
 * RS-485 line parameters. Parsing and index filling are written once and ask the traits for those
 * three answers. The template bodies are defined here, so the kinds that other sources can use are
 * the ones instantiated at the end.
 */
#include "settings/XmlDataEntryList.h"

#include <string>

#include "foundation/Constants.h"
#include "foundation/XmlNode.h"

namespace orvf {

namespace {

// What tells the kinds of device list apart.
template <class Entry>
struct Kind;

// The general template is only declared, so instantiating a list for an entry type without its own
// specialisation fails to compile.
template <>
struct Kind<XmlDataPcsAttributeList> {
    static const std::string& ListElement() { return kXmlPcsPcsList; }
    static std::unique_ptr<XmlDataPcsAttributeList> ParseEntry(const XmlNode* node) {
        return XmlDataPcsAttributeList::Parse(node);
    }
    // The parameters sit in a part of the PCS entry, and the pointer stays owned by that entry.
    static const XmlDataRs485Parameters* LineParameters(const XmlDataPcsAttributeList& entry) {
        return entry.GetPcsGeneral();
    }
};

template <>
struct Kind<XmlDataWeatherSensorAttributeList> {
    static const std::string& ListElement() { return kXmlWeatherSensorWeatherSensorList; }
    static std::unique_ptr<XmlDataWeatherSensorAttributeList> ParseEntry(const XmlNode* node) {
        return XmlDataWeatherSensorAttributeList::Parse(node);
    }
    static const XmlDataRs485Parameters* LineParameters(const XmlDataWeatherSensorAttributeList& entry) {
        // The sensor entry is itself an RS-485 parameter object, so this is never null and each
        // sensor gets indexed.
        return &entry;
    }
};

template <>
struct Kind<XmlDataElectricityMeterAttributeList> {
    static const std::string& ListElement() { return kXmlMeterElectricityMeterList; }
    static std::unique_ptr<XmlDataElectricityMeterAttributeList> ParseEntry(const XmlNode* node) {
        return XmlDataElectricityMeterAttributeList::Parse(node);
    }
    static const XmlDataRs485Parameters* LineParameters(const XmlDataElectricityMeterAttributeList& entry) {
        // Null for a meter without PCS replacement settings, which keeps it out of the index.
        return entry.GetAlternatePcsSettings();
    }
};

template <>
struct Kind<XmlDataPulseElectricityMeterAttributeList> {
    static const std::string& ListElement() { return kXmlPulseMeterPulseElectricityMeterList; }
    static std::unique_ptr<XmlDataPulseElectricityMeterAttributeList> ParseEntry(const XmlNode* node) {
        return XmlDataPulseElectricityMeterAttributeList::Parse(node);
    }
    static const XmlDataRs485Parameters* LineParameters(const XmlDataPulseElectricityMeterAttributeList& entry) {
        return &entry;
    }
};

template <>
struct Kind<XmlDataHouseHoldSolarPowerGenerationDeviceAttributeList> {
    static const std::string& ListElement() { return kXmlEchonetListHouseHoldSolarPowerGenerationDeviceList; }
    static std::unique_ptr<XmlDataHouseHoldSolarPowerGenerationDeviceAttributeList> ParseEntry(const XmlNode* node) {
        // This entry parser takes the element name as an argument, unlike the other kinds, so the
        // wrapper fixes it here.
        return XmlDataHouseHoldSolarPowerGenerationDeviceAttributeList::Parse(
            node, kXmlEchonetListHouseHoldSolarPowerGenerationDevice);
    }
    static const XmlDataRs485Parameters* LineParameters(
        const XmlDataHouseHoldSolarPowerGenerationDeviceAttributeList&) {
        // Null tells the index filling to skip the entry; these devices have no RS-485 line.
        return nullptr;
    }
};

}  // namespace

template <class Entry>
XmlDataEntryList<Entry>::XmlDataEntryList() = default;

template <class Entry>
XmlDataEntryList<Entry>::~XmlDataEntryList() = default;

template <class Entry>
std::unique_ptr<XmlDataEntryList<Entry>> XmlDataEntryList<Entry>::Parse(const XmlNode* node) {
    if (node == nullptr || node->name_ != Kind<Entry>::ListElement()) return nullptr;
    std::unique_ptr<XmlDataEntryList> list(new XmlDataEntryList());
    if (!node->children_) return list;
    // Each entry parser refuses children of another name.
    for (const auto& child : *node->children_) {
        auto entry = Kind<Entry>::ParseEntry(child.get());
        if (entry) list->entries_.push_back(std::move(entry));
    }
    return list;
}

template <class Entry>
void XmlDataEntryList<Entry>::AddDeviceInfos(XmlDataDeviceInfo::Index& index) const {
    for (const auto& entry : entries_) {
        const XmlDataRs485Parameters* parameters = Kind<Entry>::LineParameters(*entry);
        // A null here is a normal case, not an error: the entry remains in the list without a key.
        if (parameters == nullptr) continue;
        index.insert_or_assign(parameters->GetDeviceInfoKey(), parameters->MakeDeviceInfo());
    }
}

// The header declares these same instantiations extern, so other sources rely on the code
// generated here. A new kind needs a specialisation above, a line here and its extern line in the
// header.
template class XmlDataEntryList<XmlDataPcsAttributeList>;
template class XmlDataEntryList<XmlDataWeatherSensorAttributeList>;
template class XmlDataEntryList<XmlDataElectricityMeterAttributeList>;
template class XmlDataEntryList<XmlDataPulseElectricityMeterAttributeList>;
template class XmlDataEntryList<XmlDataHouseHoldSolarPowerGenerationDeviceAttributeList>;

}  // namespace orvf
