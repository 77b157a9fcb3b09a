#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devicedef/Variableinformation.h"

namespace orvf {

class XmlNode;

// The field list of one request layout (lggrdev:QueryInfo) or reply layout
// (lggrdev:ResponseInfo): a name, an id and the frame's fields, first field
// first. Each definition has objects of its own.
class FrameLayout {
public:
    FrameLayout(const std::string& name, std::int32_t id, VariableList variables);
    virtual ~FrameLayout();

    const std::string& GetName() const;
    std::int32_t GetId() const;
    const VariableList& GetVariables() const;
    std::vector<std::string> GetVariableNames() const;
    // The first field of that Name, or null.
    std::shared_ptr<Variableinformation> GetVariable(const std::string& name) const;
    void SetByteOrder(std::int32_t little_endian);

protected:
    // Reads the element when it has that name, a "Name" and an id attribute
    // that is a decimal id; false otherwise.
    static bool Read(const XmlNode& element, const std::string& element_name, const std::string& id_attribute,
                     std::string* name, std::int32_t* id, VariableList* variables);

private:
    std::string name_;
    std::int32_t id_;
    VariableList variables_;
};

}  // namespace orvf
