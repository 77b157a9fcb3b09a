#pragma once

#include <memory>
#include <vector>

namespace orvf {

class XmlDataItemNo;
class XmlNode;

// The logItem of ZelSetting.xml: the quantities of the CSV interface log in
// the order of their itemNo elements.
class XmlDataLogItem {
public:
    XmlDataLogItem();
    virtual ~XmlDataLogItem();

    // Null for another element; otherwise the item with every itemNo that
    // could be read (possibly none).
    static std::unique_ptr<XmlDataLogItem> Create(const XmlNode& element);

    const std::vector<std::shared_ptr<XmlDataItemNo>>& GetItems() const;

private:
    std::vector<std::shared_ptr<XmlDataItemNo>> items_;
};

}  // namespace orvf
