/*
 * Decides which clients may connect and whether a request comes from the logger's own pages.
 * Networks and names are normalised once in the constructor (mapped addresses made plain, host
 * bits cleared, names in lower case), and the checks rely on that form. IsFromThisSite wants
 * positive proof in the headers, whereas IsSameSite only refuses on contrary signs, so a client
 * that sends none of these headers passes the second and fails the first.
 */
#include "command/HttpRequestGuard.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>
#include <Poco/URI.h>

#include <utility>

#include "foundation/StringUtil.h"

namespace orvf {

namespace {

// Host and port of a Host header ("name", "name:port", "[v6]:port"); the
// port is "" when not given. False for a text that is no such form.
bool SplitHostPort(const std::string& text, std::string& host, std::string& port) {
    if (text.empty()) return false;
    if (text[0] == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos) return false;
        // "[::1]:8080" has its bracket at 4, which gives the host "::1" and the port "8080".
        host = text.substr(1, close - 1);
        const std::string rest = text.substr(close + 1);
        if (rest.empty()) {
            port.clear();
            return true;
        }
        if (rest[0] != ':') return false;
        port = rest.substr(1);
        return true;
    }
    const auto colon = text.find(':');
    if (colon == std::string::npos) {
        host = text;
        port.clear();
        return true;
    }
    // A second colon outside brackets is a bare IPv6 address, where host and port cannot be told
    // apart.
    if (text.find(':', colon + 1) != std::string::npos) return false;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    return !host.empty();
}

// A missing port is the HTTP default of 80, so "logger" and "logger:80" compare equal. Text that
// is no number gives 0.
unsigned PortNumber(const std::string& port) {
    unsigned value = 0;
    if (port.empty()) return 80;
    return Poco::NumberParser::tryParseUnsigned(port, value) ? value : 0;
}

// Whether the URL (an Origin or a Referer) names the host and port of Host.
bool NamesHost(const std::string& url, const std::string& host, const std::string& port) {
    try {
        const Poco::URI uri(url);
        return uri.getScheme() == "http" && Poco::icompare(uri.getHost(), host) == 0 &&
               uri.getPort() == PortNumber(port);
    } catch (const Poco::Exception&) {
        return false;  // "null" and other unreadable texts
    }
}

}  // namespace

Poco::Net::IPAddress HttpRequestGuard::PlainAddress(const Poco::Net::IPAddress& address) {
    if (address.family() == Poco::Net::IPAddress::IPv6 && address.isIPv4Mapped()) {
        const auto* bytes = static_cast<const unsigned char*>(address.addr());
        return Poco::Net::IPAddress(bytes + 12, 4);
    }
    return address;
}

bool HttpRequestGuard::IsBrowser(const Poco::Net::HTTPServerRequest& request) {
    // Every browser engine's User-Agent carries it, and no page can send
    // another one without the logger's consent (a request header of its own
    // needs a preflight that the server never answers).
    return request.get("User-Agent", "").find("Mozilla/") != std::string::npos;
}

bool HttpRequestGuard::IsFromThisSite(const Poco::Net::HTTPServerRequest& request) {
    // Sent only where the browser trusts the connection (127.0.0.1, https):
    // "none" is a typed address or a bookmark.
    const std::string fetch_site = Poco::toLower(request.get("Sec-Fetch-Site", ""));
    // Other values do not refuse here; the headers below are still compared.
    if (fetch_site == "same-origin" || fetch_site == "none") return true;
    std::string host;
    std::string port;
    if (!SplitHostPort(request.get("Host", ""), host, port)) return false;
    // Origin decides alone when it is present, and Referer is looked at only without it. With
    // neither the answer is false.
    if (request.has("Origin")) return NamesHost(request.get("Origin"), host, port);
    return request.has("Referer") && NamesHost(request.get("Referer"), host, port);
}

// An entry is an address, alone or with a prefix length after a slash; one that cannot be read is
// skipped and allows nobody.
HttpRequestGuard::HttpRequestGuard(const std::vector<std::string>& networks, const std::vector<std::string>& names) {
    for (const std::string& text : networks) {
        const auto slash = text.find('/');
        Poco::Net::IPAddress address;
        if (!Poco::Net::IPAddress::tryParse(text.substr(0, slash), address)) continue;
        address = PlainAddress(address);
        // Taken after the address was made plain, so a mapped address has its prefix checked
        // against 32 bits. Without a slash the prefix is the full length and matches one address.
        const unsigned full = address.family() == Poco::Net::IPAddress::IPv4 ? 32 : 128;
        unsigned prefix = full;
        if (slash != std::string::npos &&
            (!Poco::NumberParser::tryParseUnsigned(text.substr(slash + 1), prefix) || prefix > full)) {
            continue;
        }
        const Poco::Net::IPAddress mask(prefix, address.family());
        networks_.push_back({address & mask, mask});
    }
    for (const std::string& name : names) names_.push_back(Poco::toLower(name));
}

HttpRequestGuard::~HttpRequestGuard() = default;

bool HttpRequestGuard::IsClientAllowed(const Poco::Net::IPAddress& client) const {
    const Poco::Net::IPAddress address = PlainAddress(client);
    for (const Network& network : networks_) {
        // The family is compared first, because Poco throws when addresses of different families
        // are combined.
        if (network.address.family() == address.family() && (address & network.mask) == network.address) return true;
    }
    return false;
}

bool HttpRequestGuard::IsKnownHost(const std::string& host) const {
    Poco::Net::IPAddress literal;
    // An address literal involves no name lookup, so it needs no entry in the list.
    if (Poco::Net::IPAddress::tryParse(host, literal)) return true;
    const std::string lower = Poco::toLower(host);
    if (lower == "localhost") return true;
    for (const std::string& name : names_) {
        if (lower == name) return true;
    }
    return false;
}

bool HttpRequestGuard::IsSameSite(const Poco::Net::HTTPServerRequest& request) const {
    const std::string fetch_site = Poco::toLower(request.get("Sec-Fetch-Site", ""));
    // "same-site" is refused too, since it means another origin of the same site. A missing header
    // or another value goes on to the checks below.
    if (fetch_site == "cross-site" || fetch_site == "same-site") return false;

    std::string host;
    std::string port;
    const bool has_host = request.has("Host");
    // A request without Host skips this check, but is refused below if it has an Origin, as there
    // is nothing to compare that with.
    if (has_host) {
        if (!SplitHostPort(request.getHost(), host, port) || !IsKnownHost(host)) return false;
    }
    if (request.has("Origin") && (!has_host || !NamesHost(request.get("Origin"), host, port))) return false;
    return true;
}

std::vector<std::string> HttpRequestGuard::SplitList(const std::string& text) {
    std::vector<std::string> items;
    for (const std::string& part : StringUtil::Split(text, ',')) {
        std::string item = StringUtil::Trim(part);
        // Blank pieces are dropped, so a trailing or doubled comma adds no empty item.
        if (!item.empty()) items.push_back(std::move(item));
    }
    return items;
}

}  // namespace orvf
