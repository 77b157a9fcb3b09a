/*
 * Keeps a definition's derived values as one list and runs it for three purposes: computing values
 * from reply data, adding value entries to a measurement device, and describing those entries in a
 * layout. The last two take branch, id and unit from the same getters in the same list order, so a
 * change to one of them has to be made in the other as well.
 */
#include "devicedef/Structures.h"

#include <utility>

#include "devicedef/DeviceDefinitionState.h"
#include "devicedef/StructureInfo.h"
#include "foundation/Constants.h"
#include "foundation/XmlNode.h"
#include "message/MeasurementDevice.h"
#include "message/MeasurementLayout.h"
#include "message/MeasurementValue.h"

namespace orvf {

Structures::Structures(std::vector<std::shared_ptr<StructureInfo>> structures) : structures_(std::move(structures)) {}

Structures::~Structures() = default;

std::shared_ptr<Structures> Structures::Create(const XmlNode& element) {
    if (element.name_ != kDevSectionStructures) return nullptr;
    std::vector<std::shared_ptr<StructureInfo>> structures;
    for (const auto& child : *element.children_) {
        if (!child) continue;
        // Elements that give no structure are dropped here, so a list built by Create holds no
        // null pointers.
        std::shared_ptr<StructureInfo> structure = StructureInfo::Create(*child);
        if (structure) structures.push_back(structure);
    }
    return std::make_shared<Structures>(std::move(structures));
}

const std::vector<std::shared_ptr<StructureInfo>>& Structures::GetStructures() const { return structures_; }

void Structures::ReceiveMeasurementValues(DeviceOperationInterface* device, const unsigned char* data,
                                          std::int32_t length, std::int32_t start_address) const {
    // Stays open for the whole loop, so the operands of every structure are read under this
    // device's definition state.
    const DeviceDefinitionState::Scope scope(device);
    for (const auto& structure : structures_) {
        if (structure) structure->ReceiveMeasurementValues(device, data, length, start_address);
    }
}

void Structures::AddMeasurementValues(const std::shared_ptr<MeasurementDevice>& device) const {
    if (!device) return;
    device->ReserveMeasurementValues(structures_.size());
    for (const auto& structure : structures_) {
        // Adds one entry per structure under the structure's own branch and id; the entry is given
        // no reading here.
        device->AddMeasurementValue(std::make_shared<MeasurementValue>(
            device->GetName(), structure->GetBranchNo(), structure->GetMeasurementId(), structure->GetUnit()));
    }
}

void Structures::AddToLayout(MeasurementLayout& layout) const {
    // Same order as AddMeasurementValues, which keeps entries and layout in step by position.
    for (const auto& structure : structures_) {
        layout.AddEntry(structure->GetBranchNo(), structure->GetMeasurementId(), structure->GetUnit());
    }
}

}  // namespace orvf
