#include "foundation/LogSafeText.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvf {
namespace {

TEST(LogSafeTextTest, PasswordOfAUrlIsMasked) {
    struct Case {
        std::string url;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"https://user:secret@cloud.example/api", "https://user:****@cloud.example/api"},
        {"http://user:secret@127.0.0.1:8080/a?b=c", "http://user:****@127.0.0.1:8080/a?b=c"},
        {"http://user:p@ss@host/x", "http://user:****@host/x"},
        {"http://:secret@host", "http://:****@host"},
        {"http://user@host/x", "http://user@host/x"},
        {"http://host:8080/x@y", "http://host:8080/x@y"},
        {"http://host/path?mail=a:b@c", "http://host/path?mail=a:b@c"},
        {"https://cloud.example/api", "https://cloud.example/api"},
        {"not a url", "not a url"},
        {"", ""},
        {"http://", "http://"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(c.logged, LogSafeText::MaskUrl(c.url));
    }
}

TEST(LogSafeTextTest, ControlBytesAreEscapedAndLongTextCapped) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t limit;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"plain", "abc <x/>", 10, "abc <x/>"},
        {"line breaks", "a\r\nb\nc", 100, "a\\r\\nb\\nc"},
        {"tab, backslash, other control", std::string("t\tb\\n\x01\x7f", 7), 100, "t\\tb\\\\n\\x01\\x7F"},
        {"capped", "abcdef", 3, "abc... (6 bytes)"},
        {"exactly the cap", "abc", 3, "abc"},
        {"no cap", std::string(5000, 'q'), std::string::npos, std::string(5000, 'q')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.logged, LogSafeText::Escape(c.text, c.limit));
    }
}

}  // namespace
}  // namespace orvf
