/*
 * Rejects an address on its raw bytes first, then has Poco parse it and checks the resulting
 * scheme and host.
 */
#include "foundation/UrlUtil.h"

#include <Poco/Exception.h>
#include <Poco/URI.h>

namespace orvf {

bool UrlUtil::IsValidServerUrl(const std::string& url) {
    if (url.empty()) return false;
    for (const char c : url) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) return false;
    }
    try {
        const Poco::URI uri(url);
        // Poco keeps the scheme in lower case.
        const std::string& scheme = uri.getScheme();
        if (scheme != "http" && scheme != "https") return false;
        return !uri.getHost().empty();
    } catch (const Poco::Exception&) {
        return false;
    }
}

}  // namespace orvf
