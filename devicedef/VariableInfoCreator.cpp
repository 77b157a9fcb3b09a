/*
 * Turns one variable element of the definition into the variable object for its type. The type
 * text is looked up in a table that pairs type names with maker functions; the maker builds the
 * object from five values, and the remaining settings are applied afterwards. A null result means
 * that the element is a different one, has no type, or has a type that the table does not hold.
 * The last case alone logs a warning.
 */
#include "devicedef/VariableInfoCreator.h"

#include <functional>
#include <utility>
#include <vector>

#include "devicedef/DeviceDefinitionNames.h"
#include "devicedef/VariableBitfield16.h"
#include "devicedef/VariableBitfield8.h"
#include "devicedef/VariableChar.h"
#include "devicedef/VariableFloat.h"
#include "devicedef/VariableHexbinary.h"
#include "devicedef/VariableHexbinary2.h"
#include "devicedef/VariableHexbinary3.h"
#include "devicedef/VariableHexbinary4.h"
#include "devicedef/VariableInt16.h"
#include "devicedef/VariableInt32.h"
#include "devicedef/VariableInt32S.h"
#include "devicedef/VariableInt64.h"
#include "devicedef/VariableString.h"
#include "devicedef/VariableUInt16.h"
#include "devicedef/VariableUInt24.h"
#include "devicedef/VariableUInt32.h"
#include "devicedef/VariableUInt32S.h"
#include "devicedef/VariableUInt64.h"
#include "devicedef/VariableUnit.h"
#include "devicedef/VariableUnknown.h"
#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "foundation/StringUtil.h"
#include "foundation/XmlNode.h"

namespace orvf {

namespace {

const std::string kTag = "VarInfC";

using Maker = std::function<std::shared_ptr<Variableinformation>(const std::string&, const std::string&, std::int32_t,
                                                                 const std::string&, std::int32_t)>;

// Gives each variable class the same callable signature so that the table can hold them together.
// T needs a constructor with these five arguments in this order and must convert to
// Variableinformation.
template <class T>
Maker Make() {
    return [](const std::string& name, const std::string& unit, std::int32_t scale, const std::string& id,
              std::int32_t address) { return std::make_shared<T>(name, unit, scale, id, address); };
}

struct TypeEntry {
    std::string type;
    // When set, the type name matches in any letter case; "CSV" finds the csv entry, while "INT16"
    // finds nothing.
    bool ignore_case;
    Maker make;
};

// In the order the type names are compared.
const std::vector<TypeEntry>& TypeTable() {
    // Built on the first call and then shared. A new type needs its class header above and one
    // entry here; without the entry its elements are refused as unknown. Several names may share
    // one class, as csv, unknownbinary and unknown do.
    static const std::vector<TypeEntry> table = {
        {"char", false, Make<VariableChar>()},
        {"int16", false, Make<VariableInt16>()},
        {"int32", false, Make<VariableInt32>()},
        {"int32S", false, Make<VariableInt32S>()},
        {"int64", false, Make<VariableInt64>()},
        {"uint16", false, Make<VariableUInt16>()},
        {"uint24", false, Make<VariableUInt24>()},
        {"uint32", false, Make<VariableUInt32>()},
        {"uint32S", false, Make<VariableUInt32S>()},
        {"uint64", false, Make<VariableUInt64>()},
        {"bitfield8", false, Make<VariableBitfield8>()},
        {"bitfield16", false, Make<VariableBitfield16>()},
        {"hexBinary", false, Make<VariableHexbinary>()},
        {"hexBinary2", false, Make<VariableHexbinary2>()},
        {"hexBinary3", false, Make<VariableHexbinary3>()},
        {"hexBinary4", false, Make<VariableHexbinary4>()},
        {"float", false, Make<VariableFloat>()},
        {"string", false, Make<VariableString>()},
        {"csv", true, Make<VariableUnknown>()},
        {"unknownbinary", false, Make<VariableUnknown>()},
        {"unknown", false, Make<VariableUnknown>()},
        {"unit", false, Make<VariableUnit>()},
    };
    return table;
}

// An attribute's text, or the default when the element does not have it.
std::string AttributeOr(const XmlNode& element, const std::string& name, const std::string& fallback) {
    // An attribute that is present but empty yields its empty text, not the default.
    const auto it = element.attributes_->find(name);
    return it == element.attributes_->end() ? fallback : it->second;
}

}  // namespace

std::shared_ptr<Variableinformation> VariableInfoCreator::CreateVariableInfo(const XmlNode& element) {
    // These two early returns are silent, so a caller can offer elements of other kinds without
    // filling the log.
    if (element.name_ != kDevVariableInfo) return nullptr;
    const auto type_it = element.attributes_->find(kVarType);
    if (type_it == element.attributes_->end()) return nullptr;
    // A reference into the element's attributes, valid while the element keeps them; it is used
    // down to the end of the method.
    const std::string& type = type_it->second;

    const std::string name = AttributeOr(element, kVarName, "");
    const std::string unit = AttributeOr(element, kVarUnit, "");
    // The numeric defaults are texts because they take the same conversion as a real attribute: a
    // missing ScaleFactor becomes "0" and then 0.
    const std::int32_t scale_factor = StringUtil::ToInt(AttributeOr(element, kVarScaleFactor, "0"));
    const std::string measurement_id = AttributeOr(element, kVarMeasurementId, "");
    const std::int32_t address = StringUtil::ToInt(AttributeOr(element, kVarAddress, "0"));
    const std::int32_t bit = StringUtil::ToInt(AttributeOr(element, kVarBit, "0"));
    const double offset = StringUtil::ToDouble(AttributeOr(element, kVarVariableOffset, "0.0"));

    std::shared_ptr<Variableinformation> variable;
    for (const TypeEntry& entry : TypeTable()) {
        // Whole names are compared, so "int32" does not catch "int32S", and their order in the
        // table does not matter.
        const bool same = entry.ignore_case ? StringUtil::CompareIgnoreCase(type, entry.type) == 0 : type == entry.type;
        if (same) {
            variable = entry.make(name, unit, scale_factor, measurement_id, address);
            break;
        }
    }
    // Still null when no entry matched. Returning here keeps the setters below from being called
    // on null.
    if (!variable) {
        LoggerLog::Warning(kTag, "unknown type. [" + type + "]");
        return nullptr;
    }

    // The variable gets its own copy of all the attributes, including those not read here, so it
    // does not depend on the element afterwards.
    variable->SetAttributes(
        std::make_unique<Variableinformation::AttributeMap>(element.attributes_->begin(), element.attributes_->end()));
    // Bit and offset are not among the maker's five arguments, so they have to be set before the
    // variable is handed out. An element without them gets Bit 0 and offset 0.0.
    variable->SetBit(bit);
    variable->SetVariableOffset(offset);
    // This check only warns; the variable is returned all the same, unlike one of unknown type.
    if (type == "string" && StringUtil::ToInt(variable->GetNumber()) < 0) {
        // A negative length would make a negative field; the field is empty.
        LoggerLog::Warning(
            kTag, "string Number is negative, size 0. Name[" + name + "] Number[" + variable->GetNumber() + "]");
    }
    return variable;
}

}  // namespace orvf
