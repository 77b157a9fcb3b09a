#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace orvf {

class XmlNode;

// One itemNo of ZelSetting.xml: a quantity (measurement id and branch
// number) that the CSV interface log lists, with its number 1 to 100.
class XmlDataItemNo {
public:
    XmlDataItemNo(std::int32_t no, const std::string& value_id, const std::string& branch_no);
    virtual ~XmlDataItemNo();

    // Null for another element, a missing, unreadable or out-of-range "no",
    // or a missing valueId or branchNo.
    static std::shared_ptr<XmlDataItemNo> Create(const XmlNode& element);

    std::int32_t GetNo() const;
    const std::string& GetValueId() const;
    const std::string& GetBranchNo() const;

private:
    std::int32_t no_;
    std::string value_id_;
    std::string branch_no_;
};

}  // namespace orvf
