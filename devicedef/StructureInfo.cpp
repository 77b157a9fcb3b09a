/*
 * Derives measurement values from the fields of a reply and hands them to the device. Create reads
 * operands and attributes once; ReceiveMeasurementValues then chooses the calculation by the
 * structure type. Sums and quotients pass through ReadOperand, ReadScale and Report and give at
 * most one value, plus a copy for a paired id. Arrays instead let the operand report its own
 * elements through an ElementDevice, which swaps in the branch number. Receiving changes no
 * member, so results do not carry over from one reply to the next.
 */
#include "devicedef/StructureInfo.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "devicedef/DecimalId.h"
#include "devicedef/DeviceDefinitionNames.h"
#include "devicedef/DeviceOperationInterface.h"
#include "foundation/UnitUtility.h"
#include "devicedef/VariableInfoCreator.h"
#include "foundation/Constants.h"
#include "foundation/XmlNode.h"

namespace orvf {

namespace {

const std::string kTypeAdd = "Add";
const std::string kTypeArray = "Array";
const std::string kTypeDivide = "Divide";
// Branch of a single value. Array elements count from "01", so the two do not collide.
const std::string kBranchSingle = "00";
// The register space of one device: no array has more elements.
constexpr std::int32_t kMaxArrayElements = 65536;

// Measurement ids whose value is reported a second time under its pair.
const char* PairedId(const std::string& measurement_id) {
    // The match is on the exact text; other ids give null and are reported once.
    if (measurement_id == "113202") return "114202";
    if (measurement_id == "603202") return "604202";
    return nullptr;
}

// Stands in for the device while the elements of an array are handed on:
// each value goes on under the element's branch number, everything else is
// the device's. The operand itself is shared and never changes.
class ElementDevice : public DeviceOperationInterface {
public:
    // Borrows the device, which must outlive this object. The branch text is empty until SetBranch
    // is called.
    explicit ElementDevice(DeviceOperationInterface* device) : device_(device) {}

    // Two digits are the minimum, not a limit: 1 gives "01", 12 gives "12" and 100 gives "100".
    // The buffer holds the longest 32-bit number with its sign and end mark.
    void SetBranch(std::int32_t n) {
        char text[16];
        std::snprintf(text, sizeof(text), "%02d", n);
        branch_no_ = text;
    }

    // The branch number the operand passes is dropped in favour of the one set for the current
    // element.
    void SetMeasurementValue(const std::string&, const std::string& measurement_id, std::int32_t scale_factor,
                             double value, const std::string& unit) override {
        device_->SetMeasurementValue(branch_no_, measurement_id, scale_factor, value, unit);
    }
    // From here on calls go straight through, so the operand works with the real device's
    // settings. A call added to the interface with a default body must be forwarded here too, or
    // the operand would get the default answer.
    bool IsIgnoredMeasurement(std::int32_t address) override { return device_->IsIgnoredMeasurement(address); }
    std::int32_t GetServerRate() override { return device_->GetServerRate(); }
    float GetSelfConsumptionRate() override { return device_->GetSelfConsumptionRate(); }
    float GetRatedOutput() override { return device_->GetRatedOutput(); }
    float GetSolarBatteryPower() override { return device_->GetSolarBatteryPower(); }
    void ChangeOutputRateToDevice(std::int32_t set_value, float rate) override {
        device_->ChangeOutputRateToDevice(set_value, rate);
    }
    DeviceOperation* GetDeviceOperation() override { return device_->GetDeviceOperation(); }
    DeviceDefinitionState* GetDefinitionState() override { return device_->GetDefinitionState(); }
    std::int32_t GetSlaveAddress() override { return device_->GetSlaveAddress(); }
    std::int32_t GetUnitId() override { return device_->GetUnitId(); }
    std::int32_t GetChannelNumber() override { return device_->GetChannelNumber(); }
    std::string GetDeviceId() override { return device_->GetDeviceId(); }

private:
    DeviceOperationInterface* device_;
    std::string branch_no_;
};

}  // namespace

StructureInfo::StructureInfo(const std::string& name, std::int32_t struct_id, VariableList variables,
                             std::map<std::string, std::string> attributes)
    : name_(name), struct_id_(struct_id), variables_(std::move(variables)), attributes_(std::move(attributes)) {}

StructureInfo::~StructureInfo() = default;

std::shared_ptr<StructureInfo> StructureInfo::Create(const XmlNode& element) {
    if (element.name_ != kDevStructureInfo) return nullptr;
    std::string name;
    std::int32_t struct_id = 0;
    if (!DecimalId::ReadRequired(element, kDevAttrName, kDevAttrStructId, &name, &struct_id)) return nullptr;
    const auto& attributes = *element.attributes_;
    VariableList variables;
    for (const auto& child : *element.children_) {
        if (!child) continue;
        // A child that gives no variable is left out of the list. This matters to "Divide", which
        // wants exactly two operands: if one of two children is dropped, no quotient is reported.
        std::shared_ptr<Variableinformation> variable = VariableInfoCreator::CreateVariableInfo(*child);
        if (variable) variables.push_back(variable);
    }
    // The attributes are copied, so they do not depend on the XML tree afterwards.
    return std::make_shared<StructureInfo>(name, struct_id, std::move(variables),
                                           std::map<std::string, std::string>(attributes.begin(), attributes.end()));
}

// An absent attribute and an empty one look the same to the callers.
std::string StructureInfo::GetAttribute(const std::string& name) const {
    const auto it = attributes_.find(name);
    return it == attributes_.end() ? std::string() : it->second;
}

const std::string& StructureInfo::GetName() const { return name_; }
std::int32_t StructureInfo::GetStructId() const { return struct_id_; }
const VariableList& StructureInfo::GetVariables() const { return variables_; }
std::string StructureInfo::GetStructureType() const { return GetAttribute(kVarStructureType); }
std::string StructureInfo::GetScaleFactor() const { return GetAttribute(kVarScaleFactor); }
std::string StructureInfo::GetMeasurementId() const { return GetAttribute(kVarMeasurementId); }
std::string StructureInfo::GetUnit() const { return GetAttribute(kVarUnit); }
// Fixed, and the same number that Report uses, so entries prepared from it match the single values
// sent later.
std::string StructureInfo::GetBranchNo() const { return kBranchSingle; }

// The raw integer is brought to its base unit and then divided by its own scale factor, so
// operands with different units or scales can be combined. The output is written on success alone.
bool StructureInfo::ReadOperand(const Variableinformation& operand, const unsigned char* data, std::int32_t length,
                                std::int32_t start_address, double* value) {
    // Checked before decoding, so an operand outside the data is refused without being read.
    if (!operand.HasRawBytes(data, length, start_address)) return false;
    std::int32_t error = 0;
    const std::int32_t raw = operand.GetIntValue(data, length, start_address, &error);
    if (error != 0) return false;
    *value = UnitUtility::DivideByPowerOfTen(operand.GetScaleFactor(),
                                             UnitUtility::ToBaseUnit(operand.GetUnit(), static_cast<double>(raw)));
    return true;
}

// An empty text succeeds with 1, but a text that does not parse fails, and the callers then report
// nothing instead of a wrongly scaled value.
bool StructureInfo::ReadScale(std::int32_t* scale) const {
    const std::string text = GetScaleFactor();
    if (text.empty()) {
        *scale = 1;
        return true;
    }
    return DecimalId::Parse(text, scale);
}

// Expects a value to which the scale has already been applied; the scale is passed along with it.
// With id 113202 the same value, scale and unit go out a second time as 114202.
void StructureInfo::Report(DeviceOperationInterface* device, std::int32_t scale, double value) const {
    if (!std::isfinite(value)) return;
    const std::string measurement_id = GetMeasurementId();
    const std::string unit = GetUnit();
    device->SetMeasurementValue(kBranchSingle, measurement_id, scale, value, unit);
    if (const char* paired = PairedId(measurement_id)) {
        device->SetMeasurementValue(kBranchSingle, paired, scale, value, unit);
    }
}

void StructureInfo::ReceiveMeasurementValues(DeviceOperationInterface* device, const unsigned char* data,
                                             std::int32_t length, std::int32_t start_address) const {
    const std::string type = GetStructureType();
    // The helpers below use the device without testing it again, so this check must stay ahead of
    // them.
    if (device == nullptr || type.empty() || variables_.empty()) return;
    // Handled before the structure's own id and scale are looked at, because array elements use
    // the id of their operand.
    if (type == kTypeArray) {
        ReceiveArray(device, data, length, start_address);
        return;
    }
    std::int32_t scale = 1;
    if (type == kTypeAdd) {
        if (GetMeasurementId().empty()) return;
        double sum = 0.0;
        for (const auto& operand : variables_) {
            double term = 0.0;
            // One unreadable operand cancels the whole sum. With terms 100 and 200 and a third
            // outside the data, reporting 300 would look like a genuine but smaller total.
            if (!operand || !ReadOperand(*operand, data, length, start_address, &term)) return;
            sum += term;
        }
        if (!ReadScale(&scale)) return;
        Report(device, scale, UnitUtility::MultiplyByPowerOfTen(scale, sum));
    } else if (type == kTypeDivide) {
        // File order gives the roles: operands of 50 and 200 make 0.25 before scaling, swapped
        // they would make 4.
        if (variables_.size() != 2 || !variables_[0] || !variables_[1]) return;
        double dividend = 0.0;
        double divisor = 0.0;
        if (!ReadOperand(*variables_[0], data, length, start_address, &dividend) ||
            !ReadOperand(*variables_[1], data, length, start_address, &divisor)) {
            return;
        }
        // A quotient by zero is no value.
        if (divisor == 0.0 || !ReadScale(&scale)) return;
        // A quotient that overflows to infinity here is stopped by the finite check in Report.
        Report(device, scale, UnitUtility::MultiplyByPowerOfTen(scale, dividend / divisor));
    }
}

void StructureInfo::ReceiveArray(DeviceOperationInterface* device, const unsigned char* data, std::int32_t length,
                                 std::int32_t start_address) const {
    // Each operand is an array of its own and starts again at branch "01"; one that cannot be used
    // is skipped without stopping the others.
    for (const auto& operand : variables_) {
        if (!operand || operand->GetMeasurementId().empty() || operand->GetNumber().empty()) continue;
        std::int32_t count = 0;
        if (!DecimalId::Parse(operand->GetNumber(), &count)) continue;
        // Limits the loop for an oversized count. A count of zero or less reports nothing, as the
        // loop does not run.
        if (count > kMaxArrayElements) count = kMaxArrayElements;
        const std::int32_t base = operand->GetAddress();
        // Addresses count 16-bit registers and sizes count bytes, hence the half. An operand of 4
        // bytes at address 100 is read at 100, 102 and 104 for branches "01", "02" and "03".
        const std::int64_t step = operand->GetSize() / 2;
        ElementDevice element(device);
        for (std::int32_t i = 0; i < count; ++i) {
            // Calculated in 64 bits, since a high index times the step could pass the 32-bit range
            // before the check below sees it.
            const std::int64_t address = base + static_cast<std::int64_t>(i) * step;
            // Later elements lie still further in the same direction, so the loop can end here.
            if (address > 0x7FFFFFFF || address < -0x7FFFFFFF) break;
            element.SetBranch(i + 1);
            // The address is passed as an argument because the operand is shared and must keep its
            // own.
            operand->ReceiveValueAt(&element, data, length, start_address, address);
        }
    }
}

}  // namespace orvf
