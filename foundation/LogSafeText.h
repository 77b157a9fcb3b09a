#pragma once

#include <cstddef>
#include <string>

namespace orvf {

// Text from outside (server replies, URLs from settings) made fit for a log
// line. A log line is one line: whatever a peer sends must not be able to
// start a line of its own that reads like the daemon's, nor fill the card.
class LogSafeText {
public:
    // About 1 KB of a reply is enough to see what the server meant.
    static constexpr std::size_t kReplyLimit = 1024;

    // The URL with the password of its user part (scheme://user:password@host)
    // replaced by "****"; anything else unchanged.
    static std::string MaskUrl(const std::string& url);

    // Line breaks and other control bytes written as escapes (\r, \n, \t,
    // \xNN), a backslash doubled. Longer text keeps its first `limit` bytes
    // and tells its length: "... (N bytes)".
    static std::string Escape(const std::string& text, std::size_t limit = std::string::npos);
};

}  // namespace orvf
