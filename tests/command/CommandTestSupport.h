// What the command and HTTP server tests share: a server on loopback, a
// client of Poco's, the reply document read back, and a logger core that
// records what the commands ask of it.
#pragma once

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>
#include <Poco/Timespan.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "command/LoggerLifecycleControl.h"
#include "command/LoggerServer.h"
#include "foundation/TimeStamp.h"
#include "foundation/XmlNode.h"
#include "upload/SendRequestResult.h"
#include "upload/ServerSendManager.h"

namespace orvf {
namespace command_test {

struct HttpReply {
    int status = 0;
    std::string body;
    std::string allow;
};

// One request; extra headers are set as given. With a content length and no
// body only the head is sent (a forged length).
inline HttpReply Send(std::uint16_t port, const std::string& method, const std::string& uri,
                      const std::string& body = "", const std::map<std::string, std::string>& headers = {},
                      std::int64_t forged_length = -1, const std::string& address = "127.0.0.1") {
    Poco::Net::HTTPClientSession session(address, port);
    session.setTimeout(Poco::Timespan(30, 0));
    Poco::Net::HTTPRequest request(method, uri, Poco::Net::HTTPMessage::HTTP_1_1);
    for (const auto& header : headers) request.set(header.first, header.second);
    if (forged_length >= 0) {
        request.setContentLength64(forged_length);
    } else if (method == Poco::Net::HTTPRequest::HTTP_POST) {
        request.setContentLength64(static_cast<std::int64_t>(body.size()));
    }
    std::ostream& out = session.sendRequest(request);
    if (forged_length < 0 && method == Poco::Net::HTTPRequest::HTTP_POST) out << body;
    Poco::Net::HTTPResponse response;
    std::istream& in = session.receiveResponse(response);
    HttpReply reply;
    reply.status = response.getStatus();
    reply.allow = response.get("Allow", "");
    if (method != Poco::Net::HTTPRequest::HTTP_HEAD) {
        std::ostringstream text;
        Poco::StreamCopier::copyStream(in, text);
        reply.body = text.str();
    }
    return reply;
}

// A connection made by hand, from the source address when one is given:
// for requests no HTTP client library sends, and for clients that stall.
inline Poco::Net::StreamSocket Connect(std::uint16_t port, const std::string& source = "") {
    Poco::Net::StreamSocket socket(Poco::Net::SocketAddress::IPv4);
    if (!source.empty()) socket.impl()->bind(Poco::Net::SocketAddress(source, 0), false);
    socket.connect(Poco::Net::SocketAddress("127.0.0.1", port));
    return socket;
}

// Everything the server sends until it closes (or the time-out ends the
// wait: a generous bound, never a pause).
inline std::string ReadAll(Poco::Net::StreamSocket& socket, int seconds = 30) {
    socket.setReceiveTimeout(Poco::Timespan(seconds, 0));
    std::string text;
    char buffer[4096];
    try {
        for (int got = socket.receiveBytes(buffer, sizeof buffer); got > 0;
             got = socket.receiveBytes(buffer, sizeof buffer)) {
            text.append(buffer, static_cast<std::size_t>(got));
        }
    } catch (const Poco::Exception&) {
        text += "<no end>";
    }
    return text;
}

// The bytes sent as they are, then the whole answer.
inline std::string Raw(std::uint16_t port, const std::string& bytes, const std::string& source = "") {
    Poco::Net::StreamSocket socket = Connect(port, source);
    socket.sendBytes(bytes.data(), static_cast<int>(bytes.size()));
    return ReadAll(socket);
}

inline HttpReply Post(std::uint16_t port, const std::string& body, const std::string& uri = "/") {
    return Send(port, Poco::Net::HTTPRequest::HTTP_POST, uri, body);
}

// The parts of a commandResponse a test looks at.
struct Response {
    bool parsed = false;
    std::string id;
    std::string status;
    std::string code;
    std::string message;
    bool has_message = false;
    std::string record;  // text of p x="1"
};

inline Response Read(const std::string& text) {
    Response response;
    const std::unique_ptr<XmlNode> root = XmlNode::ParseString(text);
    if (!root || root->name_ != "commandResponse") return response;
    response.parsed = true;
    response.id = root->GetAttribute("id");
    response.status = root->GetChildValue("status");
    if (const XmlNode* detail = root->Find("detail")) {
        response.code = detail->GetChildValue("code");
        response.message = detail->GetChildValue("message");
        for (const auto& child : *detail->children_) response.has_message |= child->name_ == "message";
    }
    if (const XmlNode* record = root->Find("responseData/p[x:1]")) response.record = record->value_;
    return response;
}

// One p element of a reply's responseData.
struct ReplyRecord {
    std::string x;
    std::string text;
    std::map<std::string, std::string> attributes;
    std::string Attribute(const std::string& name) const {
        const auto found = attributes.find(name);
        return found == attributes.end() ? "" : found->second;
    }
};

// The whole of a commandResponse: status, detail and every record in order.
struct Reply {
    std::string status;
    bool has_detail = false;
    std::string code;
    std::string message;
    bool has_data = false;
    std::vector<ReplyRecord> records;
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& record : records) texts.push_back(record.text);
        return texts;
    }
};

inline Reply ParseReply(const std::string& text) {
    Reply reply;
    const std::unique_ptr<XmlNode> root = XmlNode::ParseString(text);
    if (!root) return reply;
    reply.status = root->GetChildValue("status");
    if (const XmlNode* detail = root->Find("detail")) {
        reply.has_detail = true;
        reply.code = detail->GetChildValue("code");
        reply.message = detail->GetChildValue("message");
    }
    if (const XmlNode* data = root->Find("responseData")) {
        reply.has_data = true;
        for (const auto& child : *data->children_) {
            ReplyRecord record;
            record.x = child->GetAttribute("x");
            record.text = child->value_;
            if (child->attributes_) {
                for (const auto& attribute : *child->attributes_) record.attributes[attribute.first] = attribute.second;
            }
            reply.records.push_back(record);
        }
    }
    return reply;
}

// A request document.
inline std::string Request(const std::string& id, const std::string& command, const std::string& data = "") {
    return "<commandRequest id=\"" + id + "\"><command>" + command + "</command>" + data + "</commandRequest>";
}

// Records every call; GetEditState answers the state set (or throws it).
class RecordingLifecycle : public LoggerLifecycleControl {
public:
    void StartLogging() override { Record("StartLogging"); }
    void StopLogging() override { Record("StopLogging"); }
    void StartRebootSequence() override { Record("StartRebootSequence"); }
    void CancelRebootSequence() override { Record("CancelRebootSequence"); }
    void KillLoggerProcess() override { Record("KillLoggerProcess"); }
    std::uint8_t GetEditState() override {
        if (on_edit_state) on_edit_state();
        return edit_state;
    }
    void SetEditState(std::uint8_t state) override {
        Record("SetEditState " + std::to_string(state));
        edit_state = state;
    }
    void RunPostCloudCooperationScript() override { Record("RunPostCloudCooperationScript"); }
    bool SendAppVersion(const std::string&, const std::string&, const std::string&) override {
        Record("SendAppVersion");
        return true;
    }
    void StopProhibitedWatchdog() override { Record("StopProhibitedWatchdog"); }
    // Straight to the send manager, as the logger core's alert mail does.
    std::shared_ptr<SendRequestResult> SendLoggerAlertMailNow(const std::string& level, const std::string& error_code,
                                                              const std::string& description,
                                                              const std::string& pcs_name,
                                                              const std::string& device_name,
                                                              const std::string& contact_number,
                                                              const std::string& contact_name) override {
        Record("SendLoggerAlertMailNow " + level);
        ServerSendManager::ResultFuture future = ServerSendManager::GetInstance()->SendSendLoggerAlertMail(
            level, TimeStamp::Now(), error_code, description, pcs_name, device_name, contact_number, contact_name);
        return ServerSendManager::WaitResult(future);
    }

    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

    std::uint8_t edit_state = 0;
    std::function<void()> on_edit_state;

private:
    void Record(const std::string& call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
    }
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

// Registers a recording logger core for the scope.
class ScopedLifecycle {
public:
    ScopedLifecycle() : control_(std::make_shared<RecordingLifecycle>()) { LoggerLifecycleControl::Register(control_); }
    ~ScopedLifecycle() { LoggerLifecycleControl::Register(nullptr); }
    RecordingLifecycle* operator->() const { return control_.get(); }

private:
    std::shared_ptr<RecordingLifecycle> control_;
};

// A server on 127.0.0.1 and a free port, serving loopback clients only.
inline LoggerServer::Options LoopbackOptions() {
    LoggerServer::Options options;
    options.bind_address = "127.0.0.1";
    options.port = 0;
    options.allowed_networks = {"127.0.0.0/8"};
    options.max_body_size = 64 * 1024;
    return options;
}

}  // namespace command_test
}  // namespace orvf
