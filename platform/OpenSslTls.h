#pragma once

#include "platform/TlsInterface.h"

namespace orvf {

// TLS through the framework's secure sockets over OpenSSL. Built as the
// module liborvf_tls.so, which links the TLS libraries and nothing of the
// daemon's own; its one entry point hands out the single instance, which
// initialises the libraries when it is made and releases them at exit.
class OpenSslTls : public TlsInterface {
public:
    OpenSslTls();
    ~OpenSslTls() override;

    OpenSslTls(const OpenSslTls&) = delete;
    OpenSslTls& operator=(const OpenSslTls&) = delete;

    Poco::Net::StreamSocket Secure(const Poco::Net::StreamSocket& connection, const std::string& host,
                                   const std::string& ca_location) override;
    bool IsTlsFault(const Poco::Exception& e) const override;
    bool IsUncleanClose(const Poco::Exception& e) const override;
};

}  // namespace orvf

// The module's entry point (looked up by name, hence unmangled).
extern "C" orvf::TlsInterface* orvf_tls_interface();
