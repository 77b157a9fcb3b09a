#include "command/MyHttpRequestHandler.h"

#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>

#include <algorithm>
#include <istream>
#include <ostream>
#include <utility>
#include <vector>

#include "command/HttpServerState.h"
#include "command/ReceiveRequestCommandExecutor.h"
#include "foundation/FoundationSettings.h"
#include "foundation/LogSafeText.h"
#include "foundation/LoggerLog.h"

namespace orvf {

namespace {

const char kTag[] = "LSvr";
const char kUnknownRequest[] = "Unknown Request";
// Enough of a request or reply to see what it was.
constexpr std::size_t kLogLimit = 4096;
constexpr std::size_t kReadChunk = 64 * 1024;

struct PageRow {
    const char* uri;
    bool exact;
};

// In the order they are tried. Pages not built yet answer "Unknown Request"
// through Page; the exact "/ChangeLogLevel" row is one on purpose.
const PageRow kPageRows[] = {
    {"/GetLog", true},
    {"/ChangeLogLevel", true},
    {"/ChangeLogLevel", false},
    {"/ResetLogger", true},
    {"/GetLoggerSettings", true},
    {"/ChangeLoggerSetting", false},
    {"/FlushLog", true},
    {"/ShowReceiveValue", true},
    {"/OutputScheduleInfo", true},
    {"/GetOutputScheduleLog", true},
    {"/GetOutputControlFileList", true},
};

class ActiveRequest {
public:
    explicit ActiveRequest(HttpServerState& state) : state_(state) { state_.BeginRequest(); }
    ~ActiveRequest() { state_.EndRequest(); }
    ActiveRequest(const ActiveRequest&) = delete;
    ActiveRequest& operator=(const ActiveRequest&) = delete;

private:
    HttpServerState& state_;
};

// A refusal with an empty body; the connection closes after it, so a body
// the client may still send is never read.
void Refuse(Poco::Net::HTTPServerResponse& response, Poco::Net::HTTPResponse::HTTPStatus status) {
    response.setStatusAndReason(status);
    response.setKeepAlive(false);
    response.setContentLength(0);
    response.send().flush();
}

}  // namespace

MyHttpRequestHandler::MyHttpRequestHandler(std::shared_ptr<HttpServerState> state) : state_(std::move(state)) {}

MyHttpRequestHandler::~MyHttpRequestHandler() = default;

std::string MyHttpRequestHandler::MatchPage(const std::string& uri) {
    for (const PageRow& row : kPageRows) {
        const std::string text(row.uri);
        if (row.exact ? uri == text : uri.compare(0, text.size(), text) == 0) {
            return row.exact && text == "/ChangeLogLevel" ? std::string() : text;
        }
    }
    return "";
}

std::string MyHttpRequestHandler::Page(const std::string&) {
    // No page of the table is served yet: every row answers as an unknown
    // URI does until its page is built.
    return kUnknownRequest;
}

std::string MyHttpRequestHandler::LogText(const std::string& text) {
    std::string masked = text;
    const std::string secret = FoundationSettings::Get().sftp_pass;
    // In a request the secret may stand as it is or written with character
    // references.
    std::string escaped;
    for (const char c : secret) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&apos;";
                break;
            default:
                escaped += c;
        }
    }
    for (const std::string& form : {secret, escaped}) {
        if (form.empty()) continue;
        for (std::size_t at = masked.find(form); at != std::string::npos; at = masked.find(form, at + 4)) {
            masked.replace(at, form.size(), "****");
        }
    }
    return LogSafeText::Escape(masked, kLogLimit);
}

void MyHttpRequestHandler::handleRequest(Poco::Net::HTTPServerRequest& request,
                                         Poco::Net::HTTPServerResponse& response) {
    const ActiveRequest active(*state_);
    using Status = Poco::Net::HTTPResponse;
    const HttpRequestGuard& guard = state_->Guard();
    if (!guard.IsClientAllowed(request.clientAddress().host())) {
        LoggerLog::Warning(kTag, "Refused client [" + request.clientAddress().host().toString() + "]");
        Refuse(response, Status::HTTP_FORBIDDEN);
        return;
    }
    const std::string& method = request.getMethod();
    if (method != Poco::Net::HTTPRequest::HTTP_GET && method != Poco::Net::HTTPRequest::HTTP_POST) {
        response.set("Allow", "GET, POST");
        Refuse(response, Status::HTTP_METHOD_NOT_ALLOWED);
        return;
    }
    if (!guard.IsSameSite(request)) {
        LoggerLog::Warning(kTag, "Refused cross-site request [" + LogText(request.getURI()) + "]");
        Refuse(response, Status::HTTP_FORBIDDEN);
        return;
    }
    if (method == Poco::Net::HTTPRequest::HTTP_GET) {
        HandleGet(request, response);
    } else {
        HandlePost(request, response);
    }
}

void MyHttpRequestHandler::HandleGet(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
    const std::string& uri = request.getURI();
    LoggerLog::Debug(kTag, "Get rq [" + LogText(uri) + "]");
    const std::string body = Page(uri);
    response.setStatus(Poco::Net::HTTPResponse::HTTP_OK);
    response.setContentType("text/html");
    std::ostream& out = response.send();
    out << body << "\n";
    out.flush();
}

void MyHttpRequestHandler::HandlePost(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
    // Without a Content-Length (or with a negative one) the body is empty.
    const std::streamsize declared = request.hasContentLength() ? request.getContentLength64() : 0;
    const std::size_t length = declared > 0 ? static_cast<std::size_t>(declared) : 0;
    if (declared > 0 && static_cast<std::uint64_t>(declared) > state_->MaxBodySize()) {
        LoggerLog::Warning(kTag, "Refused body of " + std::to_string(declared) + " bytes");
        Refuse(response, Poco::Net::HTTPResponse::HTTP_REQUEST_ENTITY_TOO_LARGE);
        return;
    }

    // Read as it arrives: memory follows what the client really sends.
    std::string text;
    std::vector<char> chunk(std::min(length, kReadChunk));
    std::istream& in = request.stream();
    while (text.size() < length) {
        in.read(chunk.data(), static_cast<std::streamsize>(std::min(chunk.size(), length - text.size())));
        const std::streamsize got = in.gcount();
        if (got <= 0) break;
        text.append(chunk.data(), static_cast<std::size_t>(got));
    }
    const auto zero = text.find('\0');
    if (zero != std::string::npos) text.resize(zero);

    LoggerLog::Debug(kTag, "RcvRq [" + LogText(text) + "]");
    ReceiveRequestCommandExecutor executor;
    const std::string reply = executor.Execute(text);

    response.setStatus(Poco::Net::HTTPResponse::HTTP_OK);
    response.setContentType("text/xml");
    std::ostream& out = response.send();
    out << reply;
    out.flush();
    LoggerLog::Debug(kTag, "Responce [" + LogText(reply) + "]");
}

}  // namespace orvf
