#include "platform/MqttIf.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <istream>
#include <mutex>
#include <ostream>

#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/DNS.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/RejectCertificateHandler.h>
#include <Poco/Net/SSLException.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/String.h>
#include <Poco/Timespan.h>
#include <Poco/URI.h>

#include "foundation/LoggerLog.h"
#include "settings/LoggerSettingXmlManager.h"

namespace orvf {

namespace {

const std::string kTag = "MqttIf";

std::mutex& ConfigMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<MqttIf::Backend>& BackendSlot() {
    static std::shared_ptr<MqttIf::Backend> backend;
    return backend;
}

std::string& ExtraCaLocation() {
    static std::string location;
    return location;
}

// Whether the URL's scheme is http or https; throws nothing.
bool ParseServerUrl(const std::string& url, Poco::URI& uri, bool& secure) {
    try {
        uri = Poco::URI(url);
    } catch (const Poco::Exception&) {
        return false;
    }
    const std::string scheme = Poco::toLower(uri.getScheme());
    if (scheme != "http" && scheme != "https") return false;
    if (uri.getHost().empty()) return false;
    secure = scheme == "https";
    return true;
}

// Client context of one HTTPS exchange: TLS 1.2 or newer, the server's
// certificate chain and host name verified, a refused certificate never
// accepted.
Poco::Net::Context::Ptr MakeClientContext() {
    std::string ca_location;
    {
        std::lock_guard<std::mutex> lock(ConfigMutex());
        ca_location = ExtraCaLocation();
    }
    Poco::Net::Context::Ptr context(new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, ca_location,
                                                           Poco::Net::Context::VERIFY_STRICT, 9, true));
    context->requireMinimumProtocol(Poco::Net::Context::PROTO_TLSV1_2);
    context->enableExtendedCertificateVerification(true);
    context->setInvalidCertificateHandler(new Poco::Net::RejectCertificateHandler(false));
    return context;
}

// Reads the reply body into reply[0 .. capacity) with its NUL. Each read may
// wait only for what is left of the deadline.
int ReadBody(Poco::Net::HTTPClientSession& session, std::istream& in, std::chrono::steady_clock::time_point deadline,
             char* reply, std::size_t capacity) {
    const std::size_t limit = capacity - 1;
    std::size_t used = 0;
    in.exceptions(std::ios::badbit);
    for (;;) {
        const auto remaining = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        if (remaining.count() <= 0) return MqttIf::kErrorTimeout;
        session.socket().setReceiveTimeout(Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(remaining.count())));
        if (used == limit) {
            // Full: the reply fits only when nothing follows.
            char extra;
            in.read(&extra, 1);
            if (in.gcount() > 0) return MqttIf::kErrorReplyTooLarge;
            break;
        }
        const std::size_t chunk = std::min<std::size_t>(limit - used, 16384);
        in.read(reply + used, static_cast<std::streamsize>(chunk));
        used += static_cast<std::size_t>(in.gcount());
        if (in.eof()) break;
        if (in.fail()) return MqttIf::kErrorTransport;
    }
    reply[used] = '\0';
    return MqttIf::kOk;
}

int Exchange(const std::string& url, const char* message, char* reply, std::size_t capacity) {
    Poco::URI uri;
    bool secure = false;
    if (!ParseServerUrl(url, uri, secure)) return MqttIf::kErrorUrl;

    const Poco::Timespan timeout(LoggerSettingXmlManager::GetInstance()->GetCloudAccessTimeout(), 0);
    const auto timeout_duration = std::chrono::microseconds(timeout.totalMicroseconds());
    try {
        std::unique_ptr<Poco::Net::HTTPClientSession> session;
        if (secure) {
            session.reset(new Poco::Net::HTTPSClientSession(uri.getHost(), uri.getPort(), MakeClientContext()));
        } else {
            session.reset(new Poco::Net::HTTPClientSession(uri.getHost(), uri.getPort()));
        }
        session->setTimeout(timeout, timeout, timeout);
        session->setKeepAlive(false);

        std::string path = uri.getPathEtc();
        if (path.empty()) path = "/";
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, path, Poco::Net::HTTPMessage::HTTP_1_1);
        const std::size_t length = std::strlen(message);
        request.setContentType("text/xml; charset=UTF-8");
        request.setContentLength64(static_cast<Poco::Int64>(length));
        request.setKeepAlive(false);

        std::ostream& out = session->sendRequest(request);
        out.exceptions(std::ios::badbit);
        out.write(message, static_cast<std::streamsize>(length));
        out.flush();

        const auto deadline = std::chrono::steady_clock::now() + timeout_duration;
        Poco::Net::HTTPResponse response;
        std::istream& in = session->receiveResponse(response);
        const int status = static_cast<int>(response.getStatus());
        if (status < 200 || status > 299) {
            LoggerLog::Debug(kTag, "Http status [" + std::to_string(status) + "]");
            return MqttIf::kErrorHttpStatus;
        }
        if (response.hasContentLength() &&
            response.getContentLength64() > static_cast<Poco::Int64>(capacity - 1)) {
            return MqttIf::kErrorReplyTooLarge;
        }
        return ReadBody(*session, in, deadline, reply, capacity);
    } catch (const Poco::TimeoutException& e) {
        LoggerLog::Debug(kTag, "Exchange timeout. [" + e.displayText() + "]");
        return MqttIf::kErrorTimeout;
    } catch (const Poco::Net::SSLException& e) {
        LoggerLog::Debug(kTag, "Exchange tls fail. [" + e.displayText() + "]");
        return MqttIf::kErrorTls;
    } catch (const Poco::Net::ConnectionRefusedException& e) {
        LoggerLog::Debug(kTag, "Exchange connect fail. [" + e.displayText() + "]");
        return MqttIf::kErrorConnect;
    } catch (const Poco::Net::DNSException& e) {
        LoggerLog::Debug(kTag, "Exchange connect fail. [" + e.displayText() + "]");
        return MqttIf::kErrorConnect;
    } catch (const Poco::Net::NetException& e) {
        LoggerLog::Debug(kTag, "Exchange fail. [" + e.displayText() + "]");
        return MqttIf::kErrorTransport;
    } catch (const Poco::Exception& e) {
        LoggerLog::Debug(kTag, "Exchange fail. [" + e.displayText() + "]");
        return MqttIf::kErrorTransport;
    } catch (const std::exception& e) {
        LoggerLog::Debug(kTag, "Exchange fail. [" + std::string(e.what()) + "]");
        return MqttIf::kErrorTransport;
    }
}

// The real transport. Its per-thread stage keeps the four calls in order.
class HttpBackend : public MqttIf::Backend {
public:
    int Initialize() override {
        if (stage_ != kNone) return MqttIf::kErrorState;
        try {
            Poco::Net::initializeSSL();
        } catch (const Poco::Exception& e) {
            LoggerLog::Debug(kTag, "Ssl init fail. [" + e.displayText() + "]");
            return MqttIf::kErrorTls;
        }
        stage_ = kInitialized;
        return MqttIf::kOk;
    }

    int Setup(int mode) override {
        if (stage_ != kInitialized) return MqttIf::kErrorState;
        if (mode != MqttIf::kSetupMode) return MqttIf::kErrorArgument;
        stage_ = kReady;
        return MqttIf::kOk;
    }

    int DataSend(int kind, const char* url, const char* message, char* reply, std::size_t capacity) override {
        if (stage_ != kReady) return MqttIf::kErrorState;
        if (kind != MqttIf::kSendKind || url == nullptr || message == nullptr || reply == nullptr || capacity == 0) {
            return MqttIf::kErrorArgument;
        }
        return Exchange(url, message, reply, capacity);
    }

    int Destroy() override {
        if (stage_ == kNone) return MqttIf::kErrorState;
        stage_ = kNone;
        try {
            Poco::Net::uninitializeSSL();
        } catch (const Poco::Exception&) {
        }
        return MqttIf::kOk;
    }

private:
    enum Stage { kNone, kInitialized, kReady };
    static thread_local Stage stage_;
};

thread_local HttpBackend::Stage HttpBackend::stage_ = HttpBackend::kNone;

}  // namespace

std::shared_ptr<MqttIf::Backend> MqttIf::CurrentBackend() {
    std::lock_guard<std::mutex> lock(ConfigMutex());
    std::shared_ptr<Backend>& slot = BackendSlot();
    if (!slot) slot = std::make_shared<HttpBackend>();
    return slot;
}

int MqttIf::initialize() { return CurrentBackend()->Initialize(); }

int MqttIf::setup(int mode) { return CurrentBackend()->Setup(mode); }

int MqttIf::dataSend(int kind, const char* url, const char* message, char* reply, std::size_t capacity) {
    return CurrentBackend()->DataSend(kind, url, message, reply, capacity);
}

int MqttIf::destroy() { return CurrentBackend()->Destroy(); }

bool MqttIf::IsValidServerUrl(const std::string& url) {
    Poco::URI uri;
    bool secure = false;
    return ParseServerUrl(url, uri, secure);
}

void MqttIf::SetBackendForTest(std::shared_ptr<Backend> backend) {
    std::lock_guard<std::mutex> lock(ConfigMutex());
    BackendSlot() = std::move(backend);
}

void MqttIf::SetExtraCaLocationForTest(const std::string& location) {
    std::lock_guard<std::mutex> lock(ConfigMutex());
    ExtraCaLocation() = location;
}

}  // namespace orvf
