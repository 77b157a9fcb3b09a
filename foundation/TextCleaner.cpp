/*
 * Scans byte strings as UTF-8 and swaps whatever XML 1.0 cannot hold for a replacement mark. Two
 * local helpers share the decision: one measures a sequence, the other turns down three-byte code
 * points that are well encoded yet forbidden. Checking and rewriting walk the text with the same
 * pair and the same steps, so a change to one walk has to be made in the other too.
 */
#include "foundation/TextCleaner.h"

#include <cstddef>

namespace orvf {

namespace {

// Length of the XML character at `p`, or 0 when the bytes there are no
// character XML 1.0 allows in content (see the header).
std::size_t XmlCharLength(const unsigned char* p, const unsigned char* end) {
    const unsigned lead = *p;
    if (lead < 0x80) {
        return (lead >= 0x20 || lead == 0x9 || lead == 0xA || lead == 0xD) ? 1 : 0;
    }
    std::size_t extra = 0;
    unsigned code = 0;
    unsigned least = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, code = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, code = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, code = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    // The sequence takes extra + 1 bytes with its lead, so this test must come before the loop
    // reads p[extra]. A lead E3 followed by one last byte gives 2 <= 2 and is refused.
    if (static_cast<std::size_t>(end - p) <= extra) return 0;
    for (std::size_t i = 1; i <= extra; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    // Refuses overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must reach.
    if (code < least || code > 0x10FFFF) return 0;
    return extra + 1;
}

// Expects bytes that XmlCharLength has accepted. The surrogates, U+FFFE and U+FFFF all take three
// bytes, so other lengths pass at once.
bool IsXmlCodePoint(const unsigned char* p, std::size_t length) {
    if (length != 3) return true;
    const unsigned code = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    return !(code >= 0xD800 && code <= 0xDFFF) && code != 0xFFFE && code != 0xFFFF;
}

}  // namespace

std::string TextCleaner::Clean(const std::string& text) {
    std::string cleaned = text;
    CleanInPlace(&cleaned);
    return cleaned;
}

bool TextCleaner::IsClean(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        const std::size_t length = XmlCharLength(p, end);
        if (length == 0 || !IsXmlCodePoint(p, length)) return false;
        p += length;
    }
    return true;
}

bool TextCleaner::CleanInPlace(std::string* text) {
    // Texts are nearly always clean: look first, copy only when needed.
    if (text == nullptr || IsClean(*text)) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(text->data());
    const auto* const end = p + text->size();
    std::string cleaned;
    cleaned.reserve(text->size() + 8);
    while (p < end) {
        const std::size_t length = XmlCharLength(p, end);
        if (length == 0) {
            cleaned += kReplacement;
            // Steps over one byte only, because the next may start a good character: E3 41 becomes
            // one mark and then "A".
            ++p;
            continue;
        }
        if (IsXmlCodePoint(p, length)) {
            cleaned.append(reinterpret_cast<const char*>(p), length);
        } else {
            // A surrogate or noncharacter is one encoded character: one mark.
            cleaned += kReplacement;
        }
        p += length;
    }
    text->swap(cleaned);
    return true;
}

}  // namespace orvf
