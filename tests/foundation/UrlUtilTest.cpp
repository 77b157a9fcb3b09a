#include "foundation/UrlUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvf {
namespace {

TEST(ServerUrlTest, OnlyHttpAndHttpsWithAHostAreAccepted) {
    struct Case {
        std::string url;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"http://example.com", true},
        {"https://example.com:8443/api/x?y=1", true},
        {"HTTPS://Example.COM/path", true},
        {"http://127.0.0.1:1/api", true},
        {"http://user:pw@host.example/", true},
        {"http://[::1]:8080/", true},
        {"", false},
        {"ftp://example.com/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"http://", false},
        {"http:///path", false},
        {"http:example.com", false},
        {"example.com", false},
        {"//example.com/path", false},
        {"https://exa mple.com/", false},
        {" http://example.com", false},
        {"http://example.com/\n", false},
        {"http://example.com/\x7f", false},
        {"http://\xc3\xa9xample.com/", false},
        {"http://example.com:99999/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.url + "]");
        EXPECT_EQ(c.valid, UrlUtil::IsValidServerUrl(c.url));
    }
}

}  // namespace
}  // namespace orvf
