#pragma once

#include <memory>
#include <vector>

#include "database/OvgrRprHistoryData.h"
#include "message/PVXMLElement.h"

namespace orvf {

// The list `li` of a relay history upload: one `p` per row, in the rows'
// order, holding the relay type with its detection time as `date` and its
// release time as `recover_date` ("" while open). Every time is read before
// any child is made: one that does not read (HistoryDateText) throws
// Poco::SyntaxException and makes no list.
class ListORHistoryDataElement : public PVXMLElement {
public:
    explicit ListORHistoryDataElement(const std::vector<std::shared_ptr<OvgrRprHistoryData>>& rows);
    ~ListORHistoryDataElement() override;

    std::string TagName() const override;
};

}  // namespace orvf
