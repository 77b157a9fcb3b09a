#include "command/LoggerServer.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/ThreadPool.h>

#include <algorithm>
#include <chrono>

#include "command/CommandLifecycleLock.h"
#include "command/HttpClientCounts.h"
#include "command/HttpClientSocketImpl.h"
#include "command/HttpListenSocketImpl.h"
#include "command/HttpRequestGuard.h"
#include "command/HttpServerState.h"
#include "command/MyHttpRequestHandlerFactory.h"
#include "foundation/LoggerLog.h"
#include "foundation/ProcessRunner.h"
#include "settings/LoggerSettingXmlManager.h"

namespace orvf {

namespace {

const char kTag[] = "LSvr";
// Threads the pool starts with; it grows to Options::threads on demand.
constexpr int kMinThreads = 2;
// How long a stop waits for the commands still running to answer once their
// pauses and outside programs have been ended (the logger's stop has cut
// their waits for the cloud and the sibling daemons before).
constexpr std::chrono::seconds kStopWait{10};

// A server socket around the waiting room (the constructor that takes an
// implementation is protected).
class RoomSocket : public Poco::Net::ServerSocket {
public:
    explicit RoomSocket(HttpListenSocketImpl* impl) : Poco::Net::ServerSocket(impl, true) {}
};

// A complete request that finds the queue full is answered 503 at once
// instead of being dropped without a word.
class QueueFilter : public Poco::Net::TCPServerConnectionFilter {
public:
    explicit QueueFilter(int max_queued) : max_queued_(max_queued) {}
    void SetServer(const Poco::Net::TCPServer* server) { server_ = server; }
    bool accept(const Poco::Net::StreamSocket& socket) override {
        if (server_ == nullptr || server_->queuedConnections() < max_queued_) return true;
        HttpClientSocketImpl::Refuse(socket.impl()->sockfd(), 503, "Service Unavailable");
        return false;
    }

private:
    const int max_queued_;
    const Poco::Net::TCPServer* server_ = nullptr;
};

}  // namespace

LoggerServer::Options LoggerServer::Options::FromSettings() {
    LoggerSettingXmlManager* settings = LoggerSettingXmlManager::GetInstance();
    Options options;
    options.bind_address = settings->GetLocalHttpServerBindAddress();
    const std::int32_t test_port = settings->GetLocalHttpServerTestPort();
    if (test_port >= 0) options.port = static_cast<std::uint16_t>(test_port);
    options.allowed_networks = HttpRequestGuard::SplitList(settings->GetLocalHttpServerAllowedNetworks());
    options.server_names = HttpRequestGuard::SplitList(settings->GetLocalHttpServerNames());
    options.max_body_size = static_cast<std::size_t>(settings->GetLocalHttpServerMaxBodySize());
    return options;
}

LoggerServer::LoggerServer() : from_settings_(true) {}

LoggerServer::LoggerServer(const Options& options) : from_settings_(false), options_(options) {}

LoggerServer::~LoggerServer() { Stop(); }

bool LoggerServer::Start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (http_server_) return true;
    if (from_settings_) options_ = Options::FromSettings();
    if (Open(options_.retry_first)) return true;
    StartRetry();
    return false;
}

bool LoggerServer::Open(std::chrono::milliseconds next_try) {
    const std::string where = options_.bind_address + ":" + std::to_string(options_.port);
    try {
        auto counts = std::make_shared<HttpClientCounts>();
        auto* room = new HttpListenSocketImpl(options_.limits, counts);
        // From here the socket owns the room: it closes with the last copy.
        RoomSocket socket(room);
        room->Open(Poco::Net::SocketAddress(options_.bind_address, options_.port), kBacklog);
        const HttpRequestGuard guard(options_.allowed_networks, options_.server_names);
        auto state = std::make_shared<HttpServerState>(guard, options_.max_body_size, options_.limits);
        auto pool = std::make_unique<Poco::ThreadPool>(std::min(kMinThreads, options_.threads), options_.threads);
        Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
        // One request per connection: its deadlines are the connection's.
        params->setKeepAlive(false);
        params->setMaxQueued(options_.limits.max_queued);
        auto server = std::make_unique<Poco::Net::HTTPServer>(new MyHttpRequestHandlerFactory(state), *pool, socket,
                                                              params);
        Poco::AutoPtr<QueueFilter> filter = new QueueFilter(options_.limits.max_queued);
        filter->SetServer(server.get());
        server->setConnectionFilter(filter);
        CommandLifecycleLock::SetStopping(false);
        server->start();
        port_ = socket.address().port();
        room_ = room;
        state_ = std::move(state);
        pool_ = std::move(pool);
        http_server_ = std::move(server);
    } catch (const Poco::Exception& e) {
        std::string line = "HTTP server start failed [" + where + "] [" + e.displayText() + "]";
        if (next_try.count() > 0) line += " retry in " + std::to_string(next_try.count()) + " ms";
        LoggerLog::Error(kTag, line);
        return false;
    }
    LoggerLog::Info(kTag, "HTTP server listens on [" + options_.bind_address + "]:" + std::to_string(port_));
    return true;
}

void LoggerServer::StartRetry() {
    if (options_.retry_first.count() <= 0) return;
    std::lock_guard<std::mutex> lock(retry_mutex_);
    if (retrying_) return;
    // A retry that ended (it opened the port) is over: its thread only
    // waits to be joined.
    if (retry_thread_.joinable()) retry_thread_.join();
    retry_stop_ = false;
    retrying_ = true;
    const std::chrono::milliseconds first = options_.retry_first;
    const std::chrono::milliseconds longest = std::max(options_.retry_max, first);
    retry_thread_ = std::thread([this, first, longest] { RetryLoop(first, longest); });
}

void LoggerServer::RetryLoop(std::chrono::milliseconds first, std::chrono::milliseconds longest) {
    std::chrono::milliseconds delay = first;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(retry_mutex_);
            if (retry_cv_.wait_for(lock, delay, [this] { return retry_stop_; })) break;
        }
        const std::chrono::milliseconds next = std::min(delay * 2, longest);
        std::lock_guard<std::mutex> lock(mutex_);
        if (http_server_ || Open(next)) break;
        delay = next;
    }
    std::lock_guard<std::mutex> lock(retry_mutex_);
    retrying_ = false;
}

void LoggerServer::CancelRetry() {
    {
        std::lock_guard<std::mutex> lock(retry_mutex_);
        retry_stop_ = true;
    }
    retry_cv_.notify_all();
    if (retry_thread_.joinable()) retry_thread_.join();
}

bool LoggerServer::IsRetrying() const {
    std::lock_guard<std::mutex> lock(retry_mutex_);
    return retrying_;
}

void LoggerServer::Stop() {
    // A retry in progress ends first, so that it cannot open the port after
    // the stop; it takes mutex_ for its tries, so not while holding it.
    CancelRetry();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!http_server_) return;
    // No new connection is taken; the ones being served stay open.
    room_->Wake();
    http_server_->stop();
    // Commands still running give up their pauses and their outside programs
    // end, so that they answer soon; their replies go out before any
    // connection is closed.
    CommandLifecycleLock::SetStopping(true);
    const bool programs_ending = ProcessRunner::AreProgramsEnding();
    ProcessRunner::EndProgramsForStop();
    const bool idle = state_->WaitIdle(kStopWait);
    // The daemon's own stop keeps them ending.
    if (!programs_ending) ProcessRunner::ResumePrograms();
    // Idle connections kept alive, and a request that ran past the bound,
    // are closed now.
    http_server_->stopAll(true);
    if (idle) {
        http_server_.reset();
        pool_->joinAll();
        pool_.reset();
    } else {
        // A command that ignores every bound: its thread keeps what it uses,
        // and the daemon ends without waiting for it.
        LoggerLog::Error(kTag, "HTTP server stop: a request is still running.");
        (void)http_server_.release();
        (void)pool_.release();
        left_running_ = true;
    }
    state_.reset();
    room_ = nullptr;
    port_ = 0;
}

bool LoggerServer::LeftRequestRunning() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return left_running_;
}

bool LoggerServer::IsRunning() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return http_server_ != nullptr;
}

std::uint16_t LoggerServer::GetPort() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return port_;
}

}  // namespace orvf
