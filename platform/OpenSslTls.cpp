/*
 * Secures an already connected socket for https and tells TLS exceptions apart, all through Poco's
 * SSL classes. The single instance is made by the first call of the entry point, which sets up the
 * SSL library; its destructor releases it at process exit. Each Secure() call builds a context of
 * its own.
 */
#include "platform/OpenSslTls.h"

#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/RejectCertificateHandler.h>
#include <Poco/Net/SSLException.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/SecureStreamSocket.h>

namespace orvf {

OpenSslTls::OpenSslTls() { Poco::Net::initializeSSL(); }

OpenSslTls::~OpenSslTls() {
    try {
        Poco::Net::uninitializeSSL();
    } catch (...) {
    }
}

Poco::Net::StreamSocket OpenSslTls::Secure(const Poco::Net::StreamSocket& connection, const std::string& host,
                                           const std::string& ca_location) {
    Poco::Net::Context::Ptr context(new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, ca_location,
                                                           Poco::Net::Context::VERIFY_STRICT, 9, true));
    context->requireMinimumProtocol(Poco::Net::Context::PROTO_TLSV1_2);
    context->enableExtendedCertificateVerification(true);
    context->setInvalidCertificateHandler(new Poco::Net::RejectCertificateHandler(false));
    // The client handshake runs inside attach(), so a refused certificate throws from here.
    return Poco::Net::SecureStreamSocket::attach(connection, host, context);
}

// An unexpected close is a subclass of SSLException, so it counts here too: a caller that treats
// it differently has to ask IsUncleanClose() as well.
bool OpenSslTls::IsTlsFault(const Poco::Exception& e) const {
    return dynamic_cast<const Poco::Net::SSLException*>(&e) != nullptr;
}

bool OpenSslTls::IsUncleanClose(const Poco::Exception& e) const {
    return dynamic_cast<const Poco::Net::SSLConnectionUnexpectedlyClosedException*>(&e) != nullptr;
}

}  // namespace orvf

extern "C" orvf::TlsInterface* orvf_tls_interface() {
    // Made at the first call (the first https exchange), not when the module
    // is loaded; an initialisation that throws is tried again next time.
    static orvf::OpenSslTls tls;
    return &tls;
}
