#pragma once

#include <memory>
#include <string>

namespace orvf {

class TimeStamp;

// The time texts of the two histories the logger uploads: "%Y-%m-%d
// %H:%M:%S" (19 characters) or the same with ".%i" milliseconds, both UTC;
// older files hold the first form where the second is expected.
class HistoryDateText {
public:
    HistoryDateText() = delete;

    // The time of the text; throws Poco::SyntaxException for any other text.
    static std::unique_ptr<TimeStamp> Parse(const std::string& text);
    // The text as the server messages write times ("%Y%m%d%H%M%S", UTC);
    // throws as Parse.
    static std::string ToCompact(const std::string& text);
};

}  // namespace orvf
