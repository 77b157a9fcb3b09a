/*
 * Chooses the parser by length alone: 19 characters mean the form without milliseconds, and any
 * other length, even a wrong one, goes to the milliseconds parser.
 */
#include "upload/HistoryDateText.h"

#include "foundation/TimeStamp.h"

namespace orvf {

namespace {

// "%Y-%m-%d %H:%M:%S".
constexpr std::size_t kSecondsLength = 19;

}  // namespace

std::unique_ptr<TimeStamp> HistoryDateText::Parse(const std::string& text) {
    return text.size() == kSecondsLength ? TimeStamp::ParseDateTime(text) : TimeStamp::ParseDateTimeMillis(text);
}

std::string HistoryDateText::ToCompact(const std::string& text) { return Parse(text)->ToString(); }

}  // namespace orvf
