#pragma once

#include <memory>
#include <vector>

#include "database/OutputControlHistoryData.h"
#include "message/PVXMLElement.h"

namespace orvf {

// The list `li` of an output-control history upload: one `p` per row, in
// the rows' order, holding the rate with its time as `date`. Every row's
// time is read before any child is made: a time that does not read
// (HistoryDateText) throws Poco::SyntaxException and makes no list.
class ListOCHistoryDataElement : public PVXMLElement {
public:
    explicit ListOCHistoryDataElement(const std::vector<std::shared_ptr<OutputControlHistoryData>>& rows);
    ~ListOCHistoryDataElement() override;

    std::string TagName() const override;
};

}  // namespace orvf
