/*
 * Escapes text for HTML in a single pass over the input, so the ampersand of a reference just
 * written is never escaped a second time.
 */
#include "command/HtmlText.h"

namespace orvf {

std::string HtmlText::Escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c; break;
        }
    }
    return out;
}

}  // namespace orvf
