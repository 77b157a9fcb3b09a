#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "devicedef/Variableinformation.h"

namespace orvf {

class XmlNode;

// The field list of one request layout (lggrdev:QueryInfo) or reply layout
// (lggrdev:ResponseInfo): a name, an id and the frame's fields, first field
// first. Each definition has objects of its own, read-only once loaded and
// shared with the definition by every device of the model.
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
    // A layout of type T read from the element, or null.
    template <class T>
    static std::shared_ptr<T> CreateAs(const XmlNode& element, const std::string& element_name,
                                       const std::string& id_attribute) {
        std::string name;
        std::int32_t id = 0;
        VariableList variables;
        if (!Read(element, element_name, id_attribute, &name, &id, &variables)) return nullptr;
        return std::make_shared<T>(name, id, std::move(variables));
    }

private:
    std::string name_;
    std::int32_t id_;
    VariableList variables_;
};

}  // namespace orvf
