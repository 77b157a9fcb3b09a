/*
 * Prepares text for log lines without keeping any state: MaskUrl replaces the password in a URL's
 * authority, and Escape makes control characters visible and caps the length.
 */
#include "foundation/LogSafeText.h"

namespace orvf {

std::string LogSafeText::MaskUrl(const std::string& url) {
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string::npos) return url;
    const std::size_t authority = scheme_end + 3;
    const std::size_t authority_end = url.find_first_of("/?#", authority);
    // Searching back from the authority's end skips an '@' in the path and keeps one inside the
    // password masked.
    const std::size_t at = url.rfind('@', authority_end == std::string::npos ? url.size() - 1 : authority_end - 1);
    if (at == std::string::npos || at < authority) return url;
    const std::size_t colon = url.find(':', authority);
    if (colon == std::string::npos || colon > at) return url;
    return url.substr(0, colon + 1) + "****" + url.substr(at);
}

std::string LogSafeText::Escape(const std::string& text, std::size_t limit) {
    static const char kHex[] = "0123456789ABCDEF";
    const std::size_t shown = text.size() > limit ? limit : text.size();
    std::string out;
    out.reserve(shown + 16);
    for (std::size_t i = 0; i < shown; ++i) {
        // Unsigned, or bytes from 0x80 up could turn negative and be escaped as control
        // characters.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\\': out += "\\\\"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += "\\x";
                    out += kHex[c >> 4];
                    out += kHex[c & 0x0f];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    // The limit counts input bytes: "abcdef" with limit 4 gives "abcd... (6 bytes)".
    if (shown < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}

}  // namespace orvf
