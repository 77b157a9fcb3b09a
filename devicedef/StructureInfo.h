#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "devicedef/Variableinformation.h"

namespace orvf {

class XmlNode;

// One lggrdev:StructureInfo: a value derived from several fields (a sum, a
// ratio or an array), its operands in file order and every attribute of its
// element.
//
// Stand-in: this holds what the definition file gives; computing the value
// from a reply comes with the derived values.
class StructureInfo {
public:
    StructureInfo(const std::string& name, std::int32_t struct_id, VariableList variables,
                  std::map<std::string, std::string> attributes);
    virtual ~StructureInfo();

    // Null for another element or without "Name" or a decimal "StructId".
    static std::shared_ptr<StructureInfo> Create(const XmlNode& element);

    const std::string& GetName() const;
    std::int32_t GetStructId() const;
    const VariableList& GetVariables() const;
    // The attribute texts, empty when absent.
    std::string GetStructureType() const;
    std::string GetScaleFactor() const;
    std::string GetMeasurementId() const;
    std::string GetUnit() const;
    std::string GetBranchNo() const;

private:
    std::string GetAttribute(const std::string& name) const;

    std::string name_;
    std::int32_t struct_id_;
    VariableList variables_;
    std::map<std::string, std::string> attributes_;
};

}  // namespace orvf
