#pragma once

#include <string>

namespace orvf {

// The one rule for texts that come from outside the daemon (device replies,
// server replies, settings values, command inputs) and for every text written
// into XML or stored in a database: afterwards the text is well-formed UTF-8
// made only of characters XML 1.0 can carry, so it can always be written,
// sent, stored and read back whole.
//
// Every character XML 1.0 cannot hold is replaced by U+FFFD (the replacement
// character, bytes EF BF BD): NUL and the other C0 controls except tab, line
// feed and carriage return, encoded surrogates, U+FFFE and U+FFFF. A byte
// that starts no well-formed UTF-8 sequence (a stray continuation byte, an
// overlong form, a sequence cut short or beyond U+10FFFF) is replaced by one
// U+FFFD as well, and reading goes on at the next byte. Everything else,
// multi-byte characters included, is kept as it is.
class TextCleaner {
public:
    virtual ~TextCleaner() = default;

    static constexpr const char* kReplacement = "\xEF\xBF\xBD";

    // The text with the rule applied; the same text when nothing is replaced.
    static std::string Clean(const std::string& text);
    // Whether Clean would keep the text as it is.
    static bool IsClean(const std::string& text);
    // Cleans in place; true when something was replaced.
    static bool CleanInPlace(std::string* text);
};

}  // namespace orvf
