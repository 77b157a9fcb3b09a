#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace orvf {

class XmlNode;

// One contact input of the logger board (element "inputContact").
class XmlDataInputContact {
public:
    virtual ~XmlDataInputContact();

    // Empty for a null node or one not named "inputContact".
    static std::unique_ptr<XmlDataInputContact> Parse(const XmlNode* node);

    std::int32_t GetNo() const { return no_; }
    std::string GetGroupName() const { return group_name_; }
    bool IsContactType() const { return contact_type_; }
    std::string GetContactName() const { return contact_name_; }
    bool IsEffective() const { return effective_; }
    std::int32_t GetPriority() const { return priority_; }

private:
    XmlDataInputContact();

    std::int32_t no_ = 0;
    std::string group_name_;
    bool contact_type_ = false;
    std::string contact_name_;
    bool effective_ = false;
    std::int32_t priority_ = 0;
};

}  // namespace orvf
