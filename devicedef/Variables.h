#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "devicedef/Variableinformation.h"

namespace orvf {

class DeviceOperationInterface;
class ErrorCodeList;
class MeasurementDevice;
class MeasurementLayout;
class ResponseCondition;
class XmlNode;

// The fields of a definition's lggrdev:Variables element: bitfield elements
// of one Address merged into one register, companion measurements added,
// branch numbers assigned, and indexes by name, address and error code. It
// decodes the measured values of a checked reply into the device, evaluates
// the error variables, and creates the device's catalogue entries.
//
// Built once when the definition is loaded; the lists, maps and variables do
// not change afterwards, so one object serves every device of the model at
// once. What a reply leaves behind goes to the device's own state
// (DeviceDefinitionState), which the calls taking a device make current.
class Variables {
public:
    // Takes the variables in order and builds everything else.
    explicit Variables(VariableList variables);
    virtual ~Variables();

    Variables(const Variables&) = delete;
    Variables& operator=(const Variables&) = delete;

    // Null when the element is not lggrdev:Variables.
    static std::shared_ptr<Variables> CreateVariables(const XmlNode& element);

    std::shared_ptr<Variableinformation> GetVariable(const std::string& name) const;
    std::shared_ptr<VariableList> GetVariablesByAddress(std::int32_t address) const;
    std::shared_ptr<Variableinformation> GetVariableByErrCode(const std::string& code) const;
    bool HasStatusCode() const;

    // Every measured variable at or after the start address whose address
    // the device does not ignore decodes itself into the device.
    void ReceiveMeasurementValues(DeviceOperationInterface* device, const unsigned char* data, std::int32_t length,
                                  std::int32_t start_address) const;
    // Evaluates every error variable and hands the present ones to the
    // outcome as its matched list, the absent ones as its unmatched list.
    void CheckErrors(DeviceOperationInterface* device, const unsigned char* data, std::int32_t length,
                     std::int32_t start_address, ResponseCondition* condition) const;
    // The named variable's CompareValue; false for an unknown name.
    bool CompareValue(const std::string& name, const std::string& value, const unsigned char* data, std::int32_t length,
                      std::int32_t start_address) const;
    // Forgets the texts of the current device's last reply.
    void ClearReceivedTexts() const;
    // One catalogue value per measured variable, added to the device.
    void AddMeasurementValues(const std::shared_ptr<MeasurementDevice>& device) const;
    // One layout entry per measured variable, in the same order; each
    // variable learns its summary slot, and a counter its wrap range.
    // Called once, while the definition is built.
    void AddToLayout(MeasurementLayout& layout);
    // Gives every error variable that names an error-code list the codes of
    // that list; null does nothing.
    void SetErrorCodeLists(const ErrorCodeList* lists);
    void SetByteOrder(std::int32_t little_endian);

    const VariableList& GetVariableList() const;
    const VariableList& GetErrorVariables() const;
    const VariableList& GetMeasurementVariables() const;

private:
    void AddCompanions(const std::string& source_id, const std::string& companion_id);
    void AssignBranchNumbers(std::map<std::string, VariableList>& groups);
    // The name and error-code indexes of a bitfield element merged into an
    // earlier one of its Address.
    void IndexMerged(const std::shared_ptr<Variableinformation>& variable);

    VariableList variables_;
    std::unordered_map<std::string, std::shared_ptr<Variableinformation>> variables_by_name_;
    VariableList error_variables_;
    VariableList measurement_variables_;
    std::unordered_map<std::int32_t, std::shared_ptr<VariableList>> variables_by_address_;
    std::unordered_map<std::string, std::shared_ptr<Variableinformation>> variables_by_err_code_;
    bool has_status_code_ = false;
};

}  // namespace orvf
