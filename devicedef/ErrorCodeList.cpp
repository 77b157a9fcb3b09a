/*
 * Collects error codes from definition elements and hands a list out by its id. AddElement builds
 * the whole list first and stores it through AddList, so the rule against empty lists holds for
 * both ways in.
 */
#include "devicedef/ErrorCodeList.h"

#include "devicedef/DeviceDefinitionNames.h"
#include "devicedef/ErrorCode.h"
#include "foundation/Constants.h"
#include "foundation/XmlNode.h"

namespace orvf {

ErrorCodeList::ErrorCodeList() = default;

ErrorCodeList::~ErrorCodeList() = default;

void ErrorCodeList::AddList(const std::string& id, const std::shared_ptr<ErrorCodeVector>& list) {
    if (!list || list->empty()) return;
    // Only the map entry changes: a list handed out earlier for this id stays alive with its
    // holder.
    lists_[id] = list;
}

std::shared_ptr<ErrorCodeVector> ErrorCodeList::GetList(const std::string& id) const {
    const auto it = lists_.find(id);
    return it == lists_.end() ? nullptr : it->second;
}

void ErrorCodeList::AddElement(const XmlNode& element) {
    if (element.name_ != kDevSectionErrCodeList) return;
    auto list = std::make_shared<ErrorCodeVector>();
    for (const auto& child : *element.children_) {
        // Children of another name are skipped, and when no code is left the element stores
        // nothing.
        if (!child || child->name_ != kDevCode) continue;
        list->push_back(std::make_shared<ErrorCode>(child->GetAttribute(kDevAttrValue), child->GetAttribute(kVarDesc),
                                                    child->GetAttribute(kVarErrCode),
                                                    child->GetAttribute(kVarErrLevel)));
    }
    AddList(element.GetAttribute(kDevAttrId), list);
}

}  // namespace orvf
