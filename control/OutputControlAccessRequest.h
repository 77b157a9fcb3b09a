#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "foundation/Request.h"
#include "rs485/ComSocketPeerPolicy.h"

namespace orvf {

class LocalSocket;
class OutputControlAccessRequestCallback;

// One request of the logger to the output-control daemon and its reply, on
// the output-control manager's worker: connect to OutputControlSocketPath,
// write the request, read until the daemon closes or 512 bytes came.
//
// The daemon's end must belong to root or to the user of the setting
// OutputControlSocketPeerUser (empty: our own user): whoever could put a
// socket at that path would otherwise feed the plant made-up target powers.
// The whole exchange has a deadline: the send time-out for connecting and
// writing, then the receive time-out for the reply.
//
// The callback is told exactly once: by Execute, or by the destructor when
// the request is dropped without having run (a channel stopped with the
// request still queued), so that no waiter is left behind.
class OutputControlAccessRequest : public Request {
public:
    static constexpr int kCodeSuccess = 0;
    static constexpr int kCodeSocketFailed = -1;
    static constexpr int kCodeConnectFailed = -2;
    static constexpr int kCodeWriteFailed = -3;
    static constexpr int kCodeReadFailed = -4;
    static constexpr int kCodeDropped = -5;

    static constexpr std::chrono::milliseconds kDefaultTimeout{30000};

    explicit OutputControlAccessRequest(OutputControlAccessRequestCallback* callback);

    // The bytes to send; the caller keeps them alive until the exchange
    // has ended.
    void SetData(const char* data, int length);
    void SetTimeouts(std::chrono::milliseconds send_timeout, std::chrono::milliseconds receive_timeout);

    void Execute() override;

    // The peers allowed at either end of an output-control socket, from the
    // setting OutputControlSocketPeerUser (resolved again only when it
    // changes; a name of nobody is warned about once and allows root alone).
    static ComSocketPeerPolicy PeerPolicy();
    // A policy in place of the setting's (null: the setting again).
    static void SetPeerPolicyForTest(const ComSocketPeerPolicy* policy);
    // Whether the process at the other end of the connection is allowed;
    // logs a refusal with the tag.
    static bool IsPeerAllowed(LocalSocket* socket, const std::string& tag);

    // The logger stops or mains power failed: every exchange with the
    // daemon in progress is cut and every later one fails at once (as a
    // failed connection), until ResumeExchanges, so that nobody waits for
    // a daemon that hangs.
    static void CutExchanges();
    static void ResumeExchanges();

protected:
    ~OutputControlAccessRequest() override;

private:
    int Exchange(unsigned char* buffer);
    void Deliver(int result, const void* data);

    OutputControlAccessRequestCallback* callback_;
    const char* data_ = nullptr;
    int length_ = 0;
    std::chrono::milliseconds send_timeout_ = kDefaultTimeout;
    std::chrono::milliseconds receive_timeout_ = kDefaultTimeout;
    std::atomic<bool> delivered_{false};
};

}  // namespace orvf
