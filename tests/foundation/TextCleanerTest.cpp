/*
 * Checks a cleaner that replaces whatever XML text cannot hold, such as invalid UTF-8 and most
 * control characters, with a replacement character. One table feeds the copying, the testing and
 * the in-place forms, so the three must agree on every input, and cleaning a second time must
 * change nothing.
 */
#include "foundation/TextCleaner.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvf {
namespace {

const std::string kR = TextCleaner::kReplacement;

struct CleanCase {
    const char* label;
    std::string text;
    std::string cleaned;
};

// Builds a string from raw byte values, with its length taken from the list.
std::string Bytes(std::initializer_list<unsigned char> bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(TextCleanerTest, AppliesTheRuleToEveryKindOfCharacter) {
    // A well-formed but forbidden character gives one replacement, so the three bytes ED A0 80
    // become one. Malformed bytes are replaced one by one: F4 90 80 80 gives four. Some literals
    // are split because an escape would otherwise swallow the characters after it.
    const std::vector<CleanCase> cases = {
        {"empty", "", ""},
        {"plain ASCII", "PCS-01 E123", "PCS-01 E123"},
        {"tab, line feed, carriage return kept", "a\tb\nc\rd", "a\tb\nc\rd"},
        {"NUL inside", std::string("E1\0" "23", 5), "E1" + kR + "23"},
        {"NUL at the end", std::string("abc\0", 4), "abc" + kR},
        {"only NUL", std::string(1, '\0'), kR},
        {"C0 control", "dev\x01name", "dev" + kR + "name"},
        {"escape and unit separator", "\x1b[0m\x1f", kR + "[0m" + kR},
        {"DEL kept (XML allows it)", "a\x7f", "a\x7f"},
        {"two-byte character kept", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"three-byte character kept", "\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"four-byte character kept", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"replacement character kept", kR, kR},
        {"lone high surrogate", "a\xED\xA0\x80" "b", "a" + kR + "b"},
        {"lone low surrogate", "\xED\xBF\xBF", kR},
        {"U+FFFE", "\xEF\xBF\xBE", kR},
        {"U+FFFF", "\xEF\xBF\xBF", kR},
        {"stray continuation byte", "a\x80" "b", "a" + kR + "b"},
        {"Latin-1 byte", "caf\xE9", "caf" + kR},
        {"overlong slash", "\xC0\xAF", kR + kR},
        {"cut-short sequence at the end", "ab\xE6\x97", "ab" + kR + kR},
        {"cut-short sequence before ASCII", "\xE6\x97z", kR + kR + "z"},
        {"beyond U+10FFFF", Bytes({0xF4, 0x90, 0x80, 0x80}), kR + kR + kR + kR},
        {"invalid lead byte", Bytes({0xFF, 'x'}), kR + "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(TextCleaner::Clean(c.text), c.cleaned);
        EXPECT_EQ(TextCleaner::IsClean(c.text), c.text == c.cleaned);
        // Cleaning is final: a cleaned text stays as it is.
        EXPECT_TRUE(TextCleaner::IsClean(c.cleaned));
        EXPECT_EQ(TextCleaner::Clean(c.cleaned), c.cleaned);
        std::string in_place = c.text;
        // The return value tells whether the text was changed.
        EXPECT_EQ(TextCleaner::CleanInPlace(&in_place), c.text != c.cleaned);
        EXPECT_EQ(in_place, c.cleaned);
    }
}

// A null pointer is accepted and reported as no change.
TEST(TextCleanerTest, NullTextIsLeftAlone) {
    EXPECT_FALSE(TextCleaner::CleanInPlace(nullptr));
}

}  // namespace
}  // namespace orvf
