#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "devicedef/Variableinformation.h"

namespace orvf {

class DeviceOperationInterface;
class XmlNode;

// One lggrdev:StructureInfo: a value derived from several fields (a sum, a
// ratio or an array), its operands in file order and every attribute of its
// element.
//
// "Add" sums its operands, "Divide" divides the first by the second, each
// in base units and by its scale factor; "Array" reports the elements of
// like registers one by one under branch numbers "01" upwards. Any other
// type, or none, is inert.
//
// Shared read-only by the devices of the model: an array's elements are
// read at their positions and handed on under their branch numbers without
// touching the operand.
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

    // Computes the value from the reply's data and hands it to the device.
    // An operand outside the data, a quotient by zero or a value that is not
    // finite reports nothing.
    void ReceiveMeasurementValues(DeviceOperationInterface* device, const unsigned char* data, std::int32_t length,
                                  std::int32_t start_address) const;

private:
    // The operand in base units and its own scale; false when it does not
    // lie in the data.
    static bool ReadOperand(const Variableinformation& operand, const unsigned char* data, std::int32_t length,
                            std::int32_t start_address, double* value);
    // The structure's ScaleFactor (decimal id form), 1 when empty; false for
    // a text that is no number.
    bool ReadScale(std::int32_t* scale) const;
    void Report(DeviceOperationInterface* device, std::int32_t scale, double value) const;
    void ReceiveArray(DeviceOperationInterface* device, const unsigned char* data, std::int32_t length,
                      std::int32_t start_address) const;

    std::string GetAttribute(const std::string& name) const;

    std::string name_;
    std::int32_t struct_id_;
    VariableList variables_;
    std::map<std::string, std::string> attributes_;
};

}  // namespace orvf
