/*
 * Turns history rows into child elements in two steps, first all texts, then the children. Null
 * rows are left out, so there can be fewer children than rows.
 */
#include "upload/ListOCHistoryDataElement.h"

#include <string>
#include <utility>

#include "upload/HistoryDateText.h"
#include "upload/OCHistoryDataElement.h"

namespace orvf {

ListOCHistoryDataElement::ListOCHistoryDataElement(const std::vector<std::shared_ptr<OutputControlHistoryData>>& rows) {
    std::vector<std::pair<std::string, std::string>> texts;
    for (const auto& row : rows) {
        if (row) texts.emplace_back(std::to_string(row->rate), HistoryDateText::ToCompact(row->date));
    }
    // No date is parsed from here on, so an unreadable one has already thrown.
    for (const auto& text : texts) AddChild(std::make_shared<OCHistoryDataElement>(text.first, text.second));
}

ListOCHistoryDataElement::~ListOCHistoryDataElement() = default;

std::string ListOCHistoryDataElement::TagName() const { return "li"; }

}  // namespace orvf
