/*
 * Turns the variables element of a device definition into indexed lists of fields and runs device
 * replies through them. CreateVariables builds the fields, merges bitfields that share an address
 * and passes the kept ones to the constructor, which adds companions before it fills the lookups
 * and numbers the branches. SetErrorCodeLists, SetByteOrder and AddToLayout change the variables
 * themselves, so they belong to loading, before several threads decode with them.
 * ReceiveMeasurementValues and CheckErrors walk the lists built at construction, inside a scope
 * for the given device's state.
 */
#include "devicedef/Variables.h"

#include <algorithm>
#include <utility>

#include "devicedef/DeviceDefinitionNames.h"
#include "devicedef/DeviceDefinitionState.h"
#include "devicedef/DeviceOperationInterface.h"
#include "devicedef/ErrorCodeList.h"
#include "devicedef/ResponseCondition.h"
#include "devicedef/VariableBit.h"
#include "devicedef/VariableInfoCreator.h"
#include "foundation/Constants.h"
#include "foundation/StringUtil.h"
#include "foundation/XmlNode.h"
#include "message/MeasurementDevice.h"
#include "message/MeasurementLayout.h"
#include "message/MeasurementValue.h"

namespace orvf {

namespace {

// Measurement ids whose value is also reported under a companion id: the
// integrated energy of the first PV input is the integrated energy, and the
// integrated purchased energy has its own companion.
const std::pair<const char*, const char*> kCompanions[] = {{"113202", "114202"}, {"603202", "604202"}};

// Fields of these types describe single bits of a shared register; CreateVariables merges them by
// address.
bool IsBitfieldType(const std::string& type) { return type == "bitfield8" || type == "bitfield16"; }

}  // namespace

Variables::Variables(VariableList variables) : variables_(std::move(variables)) {
    // Must come before the indexing below: companions are appended to variables_, and the loop
    // then gives them their place in the lists and their branch number like fields from the
    // document.
    for (const auto& pair : kCompanions) AddCompanions(pair.first, pair.second);

    std::map<std::string, VariableList> groups;
    for (const auto& variable : variables_) {
        // Assignment lets the last variable of a name win, while the error code index further down
        // uses emplace and keeps the first.
        variables_by_name_[variable->GetName()] = variable;
        const std::string measurement_id = variable->GetMeasurementId();
        if (!measurement_id.empty()) {
            groups[measurement_id].push_back(variable);
            measurement_variables_.push_back(variable);
        }
        if (variable->HasErrorInfo()) error_variables_.push_back(variable);
        // Several variables may share an address, so each entry is a list in the order of
        // variables_, created when its address first appears.
        auto& at_address = variables_by_address_[variable->GetAddress()];
        if (!at_address) at_address = std::make_shared<VariableList>();
        at_address->push_back(variable);
        if (!variable->GetStatusCode().empty()) has_status_code_ = true;
        const std::string err_code = variable->GetErrCode();
        if (!err_code.empty()) variables_by_err_code_.emplace(err_code, variable);
    }
    AssignBranchNumbers(groups);
}

Variables::~Variables() = default;

// Adds a companion for each source that the definition has not already paired itself. With sources
// at addresses 10 and 20 and a companion id already present at 10, just the source at 20 gets a
// new one.
void Variables::AddCompanions(const std::string& source_id, const std::string& companion_id) {
    VariableList sources;
    for (const auto& variable : variables_) {
        if (variable->GetMeasurementId() == source_id) sources.push_back(variable);
    }
    if (sources.empty()) return;
    for (const auto& variable : variables_) {
        if (variable->GetMeasurementId() != companion_id) continue;
        const auto same = std::find_if(sources.begin(), sources.end(), [&variable](const auto& source) {
            return source->GetAddress() == variable->GetAddress();
        });
        // Each existing companion cancels one source at its address, so two sources at one address
        // need two companions to count as paired.
        if (same != sources.end()) sources.erase(same);
    }
    // Walks the separate sources list because push_back on variables_ may reallocate it and would
    // invalidate iterators over it.
    for (const auto& source : sources) {
        std::shared_ptr<Variableinformation> companion = source->CloneShared();
        companion->SetMeasurementId(companion_id);
        // Every decoding attribute travels along (offset, mask, bounds,
        // length), so the companion decodes to the very value of its source;
        // a companion carries the same value but reports no error of its own.
        companion->CopyAttributesFrom(*source, true);
        // Offset, bit and byte order are members of their own, not attribute texts, so they are
        // carried over one by one.
        companion->SetVariableOffset(source->GetVariableOffset());
        companion->SetBit(source->GetBit());
        companion->SetByteOrder(source->GetByteOrder());
        variables_.push_back(companion);
    }
}

// Numbers variables sharing a measurement id by rising address. A lone variable gets "00"; three
// at addresses 30, 10 and 20 get "03", "01" and "02".
void Variables::AssignBranchNumbers(std::map<std::string, VariableList>& groups) {
    for (auto& group : groups) {
        VariableList& members = group.second;
        if (members.size() == 1) {
            members.front()->SetBranchNo(0);
            continue;
        }
        // Equal addresses keep their document order.
        std::stable_sort(members.begin(), members.end(),
                         [](const auto& a, const auto& b) { return a->GetAddress() < b->GetAddress(); });
        for (std::size_t i = 0; i < members.size(); ++i) members[i]->SetBranchNo(static_cast<std::int32_t>(i + 1));
    }
}

// Makes a merged bitfield reachable by name and error code. It stays out of the address index and
// the measurement and error lists, since the bitfield that took over its bit is processed for it.
void Variables::IndexMerged(const std::shared_ptr<Variableinformation>& variable) {
    variables_by_name_[variable->GetName()] = variable;
    const std::string err_code = variable->GetErrCode();
    if (!err_code.empty()) variables_by_err_code_.emplace(err_code, variable);
}

// Returns null for an element of another name. Empty children and those the creator makes no
// variable from are skipped; children_ itself must not be null.
std::shared_ptr<Variables> Variables::CreateVariables(const XmlNode& element) {
    if (element.name_ != kDevSectionVariables) return nullptr;
    VariableList kept;
    VariableList merged;
    std::unordered_map<std::int32_t, std::shared_ptr<Variableinformation>> bitfields;
    for (const auto& child : *element.children_) {
        if (!child) continue;
        std::shared_ptr<Variableinformation> variable = VariableInfoCreator::CreateVariableInfo(*child);
        if (!variable) continue;
        if (!IsBitfieldType(variable->GetType())) {
            kept.push_back(variable);
            continue;
        }
        // The bit carries the identity and attributes, error ones included, of its own element, so
        // it can be told apart after merging.
        auto bit = std::make_shared<VariableBit>(variable->GetName(), variable->GetUnit(), variable->GetScaleFactor(),
                                                 variable->GetMeasurementId(), variable->GetAddress());
        bit->CopyAttributesFrom(*variable, false);
        bit->SetBit(variable->GetBit());
        // The first bitfield at an address becomes the host and also holds its own bit. Three
        // bitfields at address 5 give one kept variable with three bits and two merged ones.
        const auto earlier = bitfields.find(variable->GetAddress());
        if (earlier == bitfields.end()) {
            bitfields.emplace(variable->GetAddress(), variable);
            variable->AddBit(bit);
            kept.push_back(variable);
        } else {
            earlier->second->AddBit(bit);
            merged.push_back(variable);
        }
    }
    auto variables = std::make_shared<Variables>(std::move(kept));
    // Runs after construction, so a merged name replaces an equal kept one, whereas an error code
    // already indexed stays with its kept variable.
    for (const auto& variable : merged) variables->IndexMerged(variable);
    return variables;
}

std::shared_ptr<Variableinformation> Variables::GetVariable(const std::string& name) const {
    const auto it = variables_by_name_.find(name);
    return it == variables_by_name_.end() ? nullptr : it->second;
}

// Hands out the index's own list rather than a copy, or null when nothing stands at the address.
std::shared_ptr<VariableList> Variables::GetVariablesByAddress(std::int32_t address) const {
    const auto it = variables_by_address_.find(address);
    return it == variables_by_address_.end() ? nullptr : it->second;
}

std::shared_ptr<Variableinformation> Variables::GetVariableByErrCode(const std::string& code) const {
    const auto it = variables_by_err_code_.find(code);
    return it == variables_by_err_code_.end() ? nullptr : it->second;
}

bool Variables::HasStatusCode() const { return has_status_code_; }

void Variables::ReceiveMeasurementValues(DeviceOperationInterface* device, const unsigned char* data,
                                         std::int32_t length, std::int32_t start_address) const {
    if (device == nullptr) return;
    // Texts received while decoding go to the current state, so the scope must stay open for the
    // whole loop.
    const DeviceDefinitionState::Scope scope(device);
    for (const auto& variable : measurement_variables_) {
        // A field before the start of the reply cannot be in it; one past the end is left to
        // ReceiveValue, which checks the length.
        if (variable->GetAddress() < start_address) continue;
        if (device->IsIgnoredMeasurement(variable->GetAddress())) continue;
        variable->ReceiveValue(device, data, length, start_address);
    }
}

// Sorts the error variables into present and absent ones and moves both lists to the condition,
// even when they are empty. Without a condition the result is discarded.
void Variables::CheckErrors(DeviceOperationInterface* device, const unsigned char* data, std::int32_t length,
                            std::int32_t start_address, ResponseCondition* condition) const {
    const DeviceDefinitionState::Scope scope(device);
    auto occurred = std::make_unique<VariableList>();
    auto cleared = std::make_unique<VariableList>();
    occurred->reserve(error_variables_.size());
    cleared->reserve(error_variables_.size());
    for (const auto& variable : error_variables_) {
        // The variable is passed again as a shared handle so that the lists can keep it alive.
        variable->CheckError(data, length, start_address, *occurred, *cleared, variable);
    }
    if (condition == nullptr) return;
    condition->SetMatchedVariables(std::move(occurred));
    condition->SetUnmatchedVariables(std::move(cleared));
}

// An unknown name compares as false, just like a value that differs.
bool Variables::CompareValue(const std::string& name, const std::string& value, const unsigned char* data,
                             std::int32_t length, std::int32_t start_address) const {
    const std::shared_ptr<Variableinformation> variable = GetVariable(name);
    return variable && variable->CompareValue(data, length, start_address, value);
}

// Takes no device and opens no scope, so it clears whichever state is current at the call.
void Variables::ClearReceivedTexts() const { DeviceDefinitionState::Current().ClearTexts(); }

void Variables::AddMeasurementValues(const std::shared_ptr<MeasurementDevice>& device) const {
    if (!device) return;
    device->ReserveMeasurementValues(measurement_variables_.size());
    for (const auto& variable : measurement_variables_) {
        device->AddMeasurementValue(std::make_shared<MeasurementValue>(
            device->GetName(), variable->GetBranchNo(), variable->GetMeasurementId(), variable->GetUnit()));
    }
}

// Stores in each measured variable the slot of its branch, measurement id and unit, the same three
// values AddMeasurementValues uses.
void Variables::AddToLayout(MeasurementLayout& layout) {
    for (const auto& variable : measurement_variables_) {
        const std::uint32_t slot =
            layout.AddEntry(variable->GetBranchNo(), variable->GetMeasurementId(), variable->GetUnit());
        variable->SetSeries(static_cast<std::int32_t>(slot));
        double min = 0.0;
        double max = 0.0;
        double ignored = 0.0;
        // A counter range needs a maxvalue, and the first variable to supply one settles it for
        // the slot: a later variable with the same slot finds a range and leaves it alone. The
        // lower bound is preset to 0 for a variable without minvalue.
        if (layout.GetSlotKind(slot) == MeasurementLayout::Kind::kCounterDifference && variable->GetMaxValue(&max) &&
            !layout.GetCounterRange(slot, &ignored, &ignored)) {
            variable->GetMinValue(&min);
            layout.SetCounterRange(slot, min, max);
        }
    }
}

// A variable that names no list, or one that lists does not hold, keeps the codes it had.
void Variables::SetErrorCodeLists(const ErrorCodeList* lists) {
    if (lists == nullptr) return;
    for (const auto& variable : error_variables_) {
        const std::string name = variable->GetErrorCodeListName();
        if (name.empty()) continue;
        const auto codes = lists->GetList(name);
        if (codes) variable->SetErrorCodes(*codes);
    }
}

// Companions stand in variables_ too, so they keep the same byte order as their sources.
void Variables::SetByteOrder(std::int32_t little_endian) {
    for (const auto& variable : variables_) variable->SetByteOrder(little_endian);
}

// This and the two getters below return references into this object, valid only while it lives.
const VariableList& Variables::GetVariableList() const { return variables_; }

const VariableList& Variables::GetErrorVariables() const { return error_variables_; }

const VariableList& Variables::GetMeasurementVariables() const { return measurement_variables_; }

}  // namespace orvf
