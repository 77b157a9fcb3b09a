#pragma once

#include <memory>
#include <vector>

namespace orvf {

class MeasurementDevice;
class StructureInfo;
class XmlNode;

// The derived values of a definition (lggrdev:Structures), in file order.
//
// Stand-in: this holds the structures and creates their catalogue values;
// computing them from a reply comes with the derived values.
class Structures {
public:
    explicit Structures(std::vector<std::shared_ptr<StructureInfo>> structures);
    virtual ~Structures();

    // Null for another element.
    static std::shared_ptr<Structures> Create(const XmlNode& element);

    const std::vector<std::shared_ptr<StructureInfo>>& GetStructures() const;
    // One catalogue value per structure: branch "00", its MeasurementId and
    // its Unit.
    void AddMeasurementValues(const std::shared_ptr<MeasurementDevice>& device) const;

private:
    std::vector<std::shared_ptr<StructureInfo>> structures_;
};

}  // namespace orvf
