#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace orvf {

class DeviceOperationInterface;
class MeasurementDevice;
class MeasurementLayout;
class StructureInfo;
class XmlNode;

// The derived values of a definition (lggrdev:Structures), in file order.
//
// After each reply with measured values every structure computes its value
// and hands it to the device.
class Structures {
public:
    explicit Structures(std::vector<std::shared_ptr<StructureInfo>> structures);
    virtual ~Structures();

    // Null for another element.
    static std::shared_ptr<Structures> Create(const XmlNode& element);

    const std::vector<std::shared_ptr<StructureInfo>>& GetStructures() const;
    // Each structure, in order, computes and reports its value.
    void ReceiveMeasurementValues(DeviceOperationInterface* device, const unsigned char* data, std::int32_t length,
                                  std::int32_t start_address) const;
    // One catalogue value per structure: branch "00", its MeasurementId and
    // its Unit.
    void AddMeasurementValues(const std::shared_ptr<MeasurementDevice>& device) const;
    // The same values as layout entries, in the same order.
    void AddToLayout(MeasurementLayout& layout) const;

private:
    std::vector<std::shared_ptr<StructureInfo>> structures_;
};

}  // namespace orvf
