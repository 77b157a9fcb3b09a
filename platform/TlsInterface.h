#pragma once

#include <Poco/Net/StreamSocket.h>

#include <string>

namespace Poco {
class Exception;
}  // namespace Poco

namespace orvf {

// What an https exchange needs of TLS. It is implemented by a module of its
// own (OpenSslTls, in liborvf_tls.so) that TlsLibrary loads at the first
// https exchange: OpenSSL and the framework's crypto and secure-socket
// libraries take more resident memory than the rest of the network code
// together, and a logger that talks plain http, or has not talked to the
// server yet, does without them.
//
// Exceptions of the secure-socket library are only known by type inside the
// module, so the exchange asks the module what an exception it caught is.
class TlsInterface {
public:
    virtual ~TlsInterface() = default;

    // The connection secured for the host: TLS 1.2 or newer, the server's
    // certificate chain and host name verified against the system's
    // authorities and those at ca_location (empty: none more), a refused
    // certificate never accepted. Throws what the framework throws.
    virtual Poco::Net::StreamSocket Secure(const Poco::Net::StreamSocket& connection, const std::string& host,
                                           const std::string& ca_location) = 0;
    // Whether the exception is a TLS failure (a handshake, certificate or
    // record error).
    virtual bool IsTlsFault(const Poco::Exception& e) const = 0;
    // Whether it is the peer closing the connection without the TLS goodbye.
    virtual bool IsUncleanClose(const Poco::Exception& e) const = 0;
};

}  // namespace orvf
