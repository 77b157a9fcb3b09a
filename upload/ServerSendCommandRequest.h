#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/Request.h"

namespace orvf {

class SendReplyCommand;
class SendRequestResult;

// One exchange with the cloud server, queued on the send manager's channel:
// the request document, the server URL and the promise of the result.
//
// The request is reference-counted like every Request: once handed to
// ServerSendManager::Send the channel owns it and releases it after Execute.
// A request that is built but never sent is released by its builder's caller
// (`request->release()`, or hold it in a `Request::Ptr` / Poco::AutoPtr).
//
// The future is always fulfilled, never broken: by Execute, or, when the
// request is destroyed without having run (a channel shut down with work
// still queued), with an unsuccessful result.
class ServerSendCommandRequest : public Request {
public:
    using ResultPtr = std::shared_ptr<SendRequestResult>;
    using ResultFuture = std::future<ResultPtr>;

    // Takes the command over (null allowed: the request then sends an empty
    // message). The URL starts as the plant's `serverUrl`, "" without one.
    explicit ServerSendCommandRequest(SendReplyCommand* command);
    explicit ServerSendCommandRequest(std::unique_ptr<SendReplyCommand> command);

    ServerSendCommandRequest(const ServerSendCommandRequest&) = delete;
    ServerSendCommandRequest& operator=(const ServerSendCommandRequest&) = delete;

    // Replaces the server URL (logged). A URL that is not http or https with
    // a host is refused: the request then fails at once, without connecting.
    void SetUrl(const std::string& url);
    std::string GetUrl() const;

    // The future of the result; take it once, before the request is queued.
    // A second call throws std::future_error.
    ResultFuture GetFuture();

    // The request document as text; "" without a command.
    std::string GetMessage() const;

    // Runs the exchange on the channel's worker and fulfils the promise.
    // Never throws. The exchange is bounded by the daemon setting
    // `CloudAccessTimeout`, read when it starts.
    void Execute() override;

    // When an Execute last started or ended on any thread (steady clock);
    // the clock's epoch before the first. Shows whether the worker is moving.
    static std::chrono::steady_clock::time_point LastActivity();
    // Whether the calling thread is inside an Execute (the send worker).
    static bool IsExecutingOnThisThread();
    // Whether an Execute is building its document, the exchange not yet
    // begun; LastActivity is when the build began.
    static bool IsBuildingDocument();
    // Tests only: runs in every Execute while the document is built (null:
    // nothing), to stand for a slow build.
    static void SetDocumentBuildHookForTest(std::function<void()> hook);

    // The logger stops: every request that exists and has no result yet is
    // answered now, unsuccessfully with kCodeNotRun, so that no caller waits
    // any longer; an Execute that comes later sends nothing. An exchange
    // that runs still ends on its own (its result is no longer taken).
    // Until ResumeSends (a new send manager).
    static void StopSends();
    static void ResumeSends();
    static bool AreSendsStopped();

protected:
    ~ServerSendCommandRequest() override;

private:
    // Sets the value of the promise unless it has one already.
    void Fulfil(ResultPtr result);

    std::unique_ptr<SendReplyCommand> command_;
    std::promise<ResultPtr> promise_;
    bool fulfilled_;
    mutable std::mutex mutex_;
    std::string url_;
};

}  // namespace orvf
