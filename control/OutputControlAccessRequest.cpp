/*
 * Performs one request and answer with the output-control daemon over a local socket and reports
 * the outcome to a callback. Execute runs Exchange, which connects, checks the peer, writes the
 * bytes given to SetData and reads an answer of fixed size; Deliver then passes on the code.
 * SetData therefore has to come before Execute. The peer policy cache and the group of sockets
 * that can be cut are shared by the whole process.
 */
#include "control/OutputControlAccessRequest.h"

#include <unistd.h>

#include <cstring>
#include <exception>
#include <mutex>

#include "control/OutputControlAccessRequestCallback.h"
#include "control/OutputControlMessage.h"
#include "foundation/FileUtil.h"
#include "foundation/LogSafeText.h"
#include "foundation/LoggerLog.h"
#include "platform/LocalSocket.h"
#include "platform/LocalSocketCutGroup.h"
#include "rs485/ComSocketPeerPolicyCache.h"
#include "settings/LoggerSettingXmlManager.h"

namespace orvf {

namespace {

const std::string kTag = "OCSndCmdRq";

// Never destroyed: a worker may still finish an exchange while the process
// exits.
ComSocketPeerPolicyCache& PolicyCache() {
    // A local static is initialised only once even when several threads make the first call
    // together.
    static auto* cache = new ComSocketPeerPolicyCache(
        kTag, "OutputControlSocketPeerUser names no user, only root may use the sockets.");
    return *cache;
}

// Every exchange with the daemon in progress. Never destroyed, like the
// cache above.
LocalSocketCutGroup& Exchanges() {
    static auto* group = new LocalSocketCutGroup();
    return *group;
}

}  // namespace

void OutputControlAccessRequest::CutExchanges() { Exchanges().Cut(); }

void OutputControlAccessRequest::ResumeExchanges() { Exchanges().Resume(); }

ComSocketPeerPolicy OutputControlAccessRequest::PeerPolicy() {
    // The user setting is read anew on each call, so a changed value reaches the cache at the next
    // peer check.
    return PolicyCache().Get(LoggerSettingXmlManager::GetInstance()->GetOutputControlSocketPeerUser());
}

void OutputControlAccessRequest::SetPeerPolicyForTest(const ComSocketPeerPolicy* policy) {
    PolicyCache().SetOverride(policy);
}

// Used for connections made here and for those OControlSocketWork serves; tag keeps their log
// lines apart. Credentials that cannot be read count as a refusal.
bool OutputControlAccessRequest::IsPeerAllowed(LocalSocket* socket, const std::string& tag) {
    LocalSocket::PeerCredentials peer;
    if (!socket->GetPeerCredentials(&peer)) {
        LoggerLog::Warning(tag, "pvocd peer unknown. error:[" + LocalSocket::ErrorText(socket->Error()) + "]");
        return false;
    }
    if (PeerPolicy().IsAllowed(peer.uid)) return true;
    LoggerLog::Warning(tag, "pvocd peer refused. uid:[" + std::to_string(peer.uid) + "] pid:[" +
                                std::to_string(peer.pid) + "]");
    return false;
}

OutputControlAccessRequest::OutputControlAccessRequest(OutputControlAccessRequestCallback* callback)
    : callback_(callback) {}

// A request destroyed before it ran still reports kCodeDropped, so whoever waits on the callback
// gets an answer. The callback must therefore stay alive until a delivery was made. The catch is
// needed because an exception leaving a destructor ends the process.
OutputControlAccessRequest::~OutputControlAccessRequest() {
    try {
        if (!delivered_.load()) Deliver(kCodeDropped, nullptr);
    } catch (...) {
    }
}

void OutputControlAccessRequest::SetData(const char* data, int length) {
    data_ = data;
    // Exchange casts the length to std::size_t, where -1 would turn into a huge count; a negative
    // length becomes 0 instead.
    length_ = length < 0 ? 0 : length;
}

void OutputControlAccessRequest::SetTimeouts(std::chrono::milliseconds send_timeout,
                                             std::chrono::milliseconds receive_timeout) {
    send_timeout_ = send_timeout;
    receive_timeout_ = receive_timeout;
}

void OutputControlAccessRequest::Deliver(int result, const void* data) {
    // exchange returns the former value, so of two competing calls only the first gets past this
    // line.
    if (delivered_.exchange(true) || callback_ == nullptr) return;
    try {
        callback_->OnResponse(result, data);
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, "OnResponse exception. message[" + LogSafeText::Escape(e.what()) + "]");
    } catch (...) {
        LoggerLog::Error(kTag, "OnResponse exception. message[unknown]");
    }
}

int OutputControlAccessRequest::Exchange(unsigned char* buffer) {
    LocalSocket socket;
    if (!socket.Create()) {
        LoggerLog::Debug(kTag, "socket fail. error:[" + LocalSocket::ErrorText(socket.Error()) + "]");
        return kCodeSocketFailed;
    }
    // Joining the group before Connect lets CutExchanges reach the socket during the connection,
    // the write and the read. The member is declared after socket, so it is destroyed while socket
    // still exists.
    const LocalSocketCutGroup::Member cuttable(Exchanges(), socket);
    const std::string path = FileUtil::Rooted(LoggerSettingXmlManager::GetInstance()->GetOutputControlSocketPath());
    const auto start = LocalSocket::Clock::now();
    // Connect and WriteAll share this deadline: time spent connecting is lost to the write.
    const auto send_deadline = start + send_timeout_;
    const auto total_deadline = send_deadline + receive_timeout_;
    if (!socket.Connect(path, send_deadline)) {
        LoggerLog::Debug(kTag, "connect fail. error:[" + LocalSocket::ErrorText(socket.Error()) + "]");
        return kCodeConnectFailed;
    }
    // Checked before the write, so a refused peer receives no data; the caller sees the same code
    // as for a failed connection.
    if (!IsPeerAllowed(&socket, kTag)) return kCodeConnectFailed;
    if (!socket.WriteAll(data_, static_cast<std::size_t>(length_), send_deadline)) {
        LoggerLog::Debug(kTag, "write fail. error:[" + LocalSocket::ErrorText(socket.Error()) + "]");
        return kCodeWriteFailed;
    }
    // With 5 s to send and 10 s to receive, a write done after 2 s gives a deadline of 12 s from
    // the start. A write that ended late, at 6 s, would be held to the total of 15 s instead of 16
    // s.
    const auto receive_deadline = std::min(total_deadline, LocalSocket::Clock::now() + receive_timeout_);
    // The whole buffer size has to arrive; a shorter answer is a read failure.
    if (!socket.ReadFull(buffer, OutputControlMessage::kReceiveBufferSize, receive_deadline)) {
        LoggerLog::Debug(kTag, "read fail. error:[" + LocalSocket::ErrorText(socket.Error()) + "]");
        return kCodeReadFailed;
    }
    return kCodeSuccess;
}

void OutputControlAccessRequest::Execute() {
    unsigned char buffer[OutputControlMessage::kReceiveBufferSize];
    std::memset(buffer, 0, sizeof buffer);
    // Stays in force when Exchange throws, so the callback then gets kCodeDropped.
    int result = kCodeDropped;
    try {
        result = Exchange(buffer);
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, "Exchange exception. message[" + LogSafeText::Escape(e.what()) + "]");
    } catch (...) {
        LoggerLog::Error(kTag, "Exchange exception. message[unknown]");
    }
    // Bytes of a partly read answer are withheld: data is null unless the exchange succeeded. The
    // buffer lives on this stack frame, so the callback must copy what it wants to keep.
    Deliver(result, result == kCodeSuccess ? buffer : nullptr);
}

}  // namespace orvf
