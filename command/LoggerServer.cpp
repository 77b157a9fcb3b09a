/*
 * Opens the listening socket, serves requests on a thread pool and takes the server down within a
 * bound. Start makes one try through Open; when that fails, a background thread calls Open again
 * with growing waits until it succeeds or Stop ends it. mutex_ covers the server, its pool, state,
 * port and options, while retry_mutex_ covers the retry thread and its stop flag. The handlers
 * share one HttpServerState, whose request count tells Stop whether the pool can be torn down.
 */
#include "command/LoggerServer.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/ThreadPool.h>

#include <algorithm>
#include <chrono>

#include "command/CommandLifecycleLock.h"
#include "command/HttpRequestGuard.h"
#include "command/HttpServerState.h"
#include "command/MyHttpRequestHandlerFactory.h"
#include "foundation/LoggerLog.h"
#include "foundation/ProcessRunner.h"
#include "settings/LoggerSettingXmlManager.h"

namespace orvf {

namespace {

const char kTag[] = "LSvr";
// Requests served at once; the pool grows to it on demand.
constexpr int kMinThreads = 2;
constexpr int kMaxThreads = 16;
// How long a stop waits for the commands still running once their
// connections and outside programs have been ended.
constexpr std::chrono::seconds kStopWait{10};

}  // namespace

LoggerServer::Options LoggerServer::Options::FromSettings() {
    LoggerSettingXmlManager* settings = LoggerSettingXmlManager::GetInstance();
    Options options;
    options.bind_address = settings->GetLocalHttpServerBindAddress();
    const std::int32_t test_port = settings->GetLocalHttpServerTestPort();
    // A negative setting keeps the default port 8082, while 0 is passed on and lets the system
    // choose a free port.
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
    if (Open(0)) return true;
    std::lock_guard<std::mutex> lock(retry_mutex_);
    // A thread that is still joinable is already retrying, so a repeated Start does not add a
    // second one.
    if (!retry_thread_.joinable()) retry_thread_ = std::thread([this] { RetryUntilOpen(); });
    return false;
}

void LoggerServer::RetryUntilOpen() {
    std::chrono::milliseconds wait;
    std::chrono::milliseconds longest;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wait = options_.retry_wait;
        // A longest wait set below the first one is raised to it, so the waits never shrink.
        longest = std::max(options_.longest_retry_wait, wait);
    }
    for (int tries = 1;; ++tries) {
        {
            std::unique_lock<std::mutex> lock(retry_mutex_);
            // Waiting on the condition instead of sleeping lets StopRetrying end a wait of minutes
            // at once.
            if (retry_wake_.wait_for(lock, wait, [this] { return retry_stop_; })) return;
        }
        // With the default options the tries follow waits of 5, 10, 20, 40, 80, 160 and then 300
        // seconds each.
        wait = std::min(wait * 2, longest);
        if (Open(tries)) return;
    }
}

void LoggerServer::StopRetrying() {
    std::thread retry;
    {
        std::lock_guard<std::mutex> lock(retry_mutex_);
        if (!retry_thread_.joinable()) return;
        retry_stop_ = true;
        // The thread is moved out and joined without retry_mutex_, because it needs that mutex to
        // wake and see the flag. The flag is cleared after the join so that a later Start can
        // retry again.
        retry = std::move(retry_thread_);
    }
    retry_wake_.notify_all();
    retry.join();
    std::lock_guard<std::mutex> lock(retry_mutex_);
    retry_stop_ = false;
}

bool LoggerServer::Open(int retries) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (http_server_) return true;
    if (from_settings_) options_ = Options::FromSettings();
    const std::string where = options_.bind_address + ":" + std::to_string(options_.port);
    try {
        Poco::Net::ServerSocket socket;
        // Address reuse lets a restarted daemon bind at once; port reuse
        // would let another program share the port, so it stays off.
        socket.bind(Poco::Net::SocketAddress(options_.bind_address, options_.port), true, false);
        socket.listen(kBacklog);
        const HttpRequestGuard guard(options_.allowed_networks, options_.server_names);
        auto state = std::make_shared<HttpServerState>(guard, options_.max_body_size);
        auto pool = std::make_unique<Poco::ThreadPool>(kMinThreads, kMaxThreads);
        auto server = std::make_unique<Poco::Net::HTTPServer>(new MyHttpRequestHandlerFactory(state), *pool, socket,
                                                              new Poco::Net::HTTPServerParams);
        // Undoes the mark a previous Stop left, and does so before the first request can arrive.
        CommandLifecycleLock::SetStopping(false);
        server->start();
        port_ = socket.address().port();
        // The members are set once the server has started; after an earlier exception they stay
        // empty and the next try begins afresh.
        state_ = std::move(state);
        pool_ = std::move(pool);
        http_server_ = std::move(server);
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, "HTTP server start failed [" + where + "] [" + e.displayText() + "]" +
                                   (retries > 0 ? " retry " + std::to_string(retries) : std::string()));
        return false;
    }
    LoggerLog::Info(kTag, "HTTP server listens on [" + options_.bind_address + "]:" + std::to_string(port_));
    return true;
}

void LoggerServer::Stop() {
    // Comes before mutex_ is taken: the retry thread locks mutex_ in Open, so joining it under
    // that lock could deadlock. It also keeps a late retry from reopening the port after the stop.
    StopRetrying();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!http_server_) return;
    // Commands still running give up their waits, their outside programs
    // end, and their connections are closed, so that they return soon.
    CommandLifecycleLock::SetStopping(true);
    ProcessRunner::EndProgramsForStop();
    http_server_->stopAll(true);
    const bool idle = state_->WaitIdle(kStopWait);
    ProcessRunner::ResumePrograms();
    if (idle) {
        // The server goes first because it uses the pool by reference; the pool is destroyed once
        // its threads are done.
        http_server_.reset();
        pool_->joinAll();
        pool_.reset();
    } else {
        // A command that ignores every bound: its thread keeps what it uses,
        // and the daemon ends without waiting for it.
        LoggerLog::Error(kTag, "HTTP server stop: a request is still running.");
        (void)http_server_.release();
        (void)pool_.release();
    }
    state_.reset();
    port_ = 0;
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
