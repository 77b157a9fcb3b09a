#pragma once

#include <Poco/Net/IPAddress.h>

#include <string>
#include <vector>

namespace Poco {
namespace Net {
class HTTPServerRequest;
}  // namespace Net
}  // namespace Poco

namespace orvf {

// Who may use the local HTTP server: clients of the allowed networks only,
// and no request that a browser sends on behalf of another site (a page
// elsewhere must not drive the logger through its operator's browser).
class HttpRequestGuard {
public:
    // networks: "address/prefix" texts (an address alone is one host);
    // unreadable ones are left out. names: host names accepted in Host
    // besides IP literals and "localhost".
    HttpRequestGuard(const std::vector<std::string>& networks, const std::vector<std::string>& names);
    virtual ~HttpRequestGuard();

    // Whether the client's address lies in an allowed network (an IPv4
    // address written as IPv6 counts as the IPv4 one).
    bool IsClientAllowed(const Poco::Net::IPAddress& client) const;
    // Whether the request comes from this site: Sec-Fetch-Site is neither
    // "cross-site" nor "same-site", an Origin (when sent) names the host of
    // Host, and Host (when sent) is an IP literal, "localhost" or a
    // configured name.
    bool IsSameSite(const Poco::Net::HTTPServerRequest& request) const;

    // Whether the request comes from a browser (its User-Agent names a
    // browser engine): one that a page of any site may have made it send.
    static bool IsBrowser(const Poco::Net::HTTPServerRequest& request);
    // Whether a browser tells that this site made the request: its Origin,
    // or without one its Referer, names the host and port of Host, or its
    // Sec-Fetch-Site is "same-origin" or "none" (typed by the person).
    static bool IsFromThisSite(const Poco::Net::HTTPServerRequest& request);
    // An IPv4 address written as IPv6 (::ffff:a.b.c.d) as the IPv4 one.
    static Poco::Net::IPAddress PlainAddress(const Poco::Net::IPAddress& address);

    // Splits a comma-separated setting into trimmed, non-empty items.
    static std::vector<std::string> SplitList(const std::string& text);

private:
    struct Network {
        Poco::Net::IPAddress address;
        Poco::Net::IPAddress mask;
    };

    bool IsKnownHost(const std::string& host) const;

    std::vector<Network> networks_;
    std::vector<std::string> names_;
};

}  // namespace orvf
