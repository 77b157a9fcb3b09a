/*
 * Converts relay history rows to texts first and builds the child elements from those afterwards.
 * Null rows are skipped without leaving a gap.
 */
#include "upload/ListORHistoryDataElement.h"

#include <string>

#include "upload/HistoryDateText.h"
#include "upload/ORHistoryDataElement.h"

namespace orvf {

namespace {

// Holds one row's converted texts between the two loops.
struct RowTexts {
    std::string type;
    std::string date;
    std::string recover_date;
};

}  // namespace

ListORHistoryDataElement::ListORHistoryDataElement(const std::vector<std::shared_ptr<OvgrRprHistoryData>>& rows) {
    std::vector<RowTexts> texts;
    for (const auto& row : rows) {
        if (!row) continue;
        // An empty recover_date is passed on as an empty text, because the parser would throw on
        // it; error_date has no such exception.
        texts.push_back({std::to_string(row->error_type), HistoryDateText::ToCompact(row->error_date),
                         row->recover_date.empty() ? std::string() : HistoryDateText::ToCompact(row->recover_date)});
    }
    for (const RowTexts& text : texts) {
        AddChild(std::make_shared<ORHistoryDataElement>(text.type, text.date, text.recover_date));
    }
}

ListORHistoryDataElement::~ListORHistoryDataElement() = default;

std::string ListORHistoryDataElement::TagName() const { return "li"; }

}  // namespace orvf
