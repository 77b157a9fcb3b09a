#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <Poco/AutoPtr.h>

#include "foundation/Request.h"
#include "platform/LocalSocketCutGroup.h"
#include "rs485/ComSocketPeerPolicy.h"

namespace orvf {

class LocalSocket;
class RS485AccessRequestCallback;

// One exchange with the communication daemon, run on a channel's worker: the
// request bytes go out over a fresh local connection to ComSocketPath, the
// fixed-size response comes back and is handed to the callback.
//
// Every request completes at most once and, unless cancelled, exactly once:
// the callback's OnResponse is called with the outcome when the request runs,
// or with kCodeDropped when the request is released without having run (a
// channel stopped with it queued, a poster that refused it), so that whoever
// waits for it is always released. A cancelled request reports no success and
// is not reported as dropped; a failed exchange is reported also when
// cancelled.
//
// The callback must outlive the request. Cancel may come from any thread; the
// setters belong to the poster, before posting.
class RS485AccessRequest : public Request {
public:
    using Ptr = Poco::AutoPtr<RS485AccessRequest>;

    static constexpr int kCodeSuccess = 0;
    static constexpr int kCodeSocketFailed = -1;
    static constexpr int kCodeConnectFailed = -2;
    static constexpr int kCodeWriteFailed = -3;
    static constexpr int kCodeReadFailed = -4;
    static constexpr int kCodeDropped = -5;

    // The daemon's send and receive time-outs, each for the whole request or
    // response however it is split.
    static constexpr std::chrono::milliseconds kDefaultWriteTimeout{10000};
    static constexpr std::chrono::milliseconds kDefaultReadTimeout{10000};
    // The time-outs every later request starts with, in place of the two
    // above; tests of stalled peers shorten them. Reset puts back the above.
    static void SetStartTimeouts(std::chrono::milliseconds write_timeout, std::chrono::milliseconds read_timeout);
    static void ResetStartTimeouts();

    // Text of a code for log lines.
    static std::string CodeText(int code);

    explicit RS485AccessRequest(RS485AccessRequestCallback* callback);

    // Copies the bytes to send: the channel's buffer may be rewritten for the
    // next cycle while this request waits or runs. The caller takes the copy
    // while it keeps others from writing the buffer.
    void SetBuffer(const std::uint8_t* bytes, int length);
    // Id handed to OnBeforeSend and OnRequestResponse; 0 for none.
    void SetRequestId(int id);
    int GetRequestId() const { return request_id_; }
    // A promise for whoever waits for this request: it receives, once and
    // after the callback, the daemon's status of the exchange or 1 when the
    // exchange failed before a response, was dropped or was cancelled
    // without its outcome being delivered (at the latest when the request
    // goes).
    void SetCompletion(std::shared_ptr<std::promise<int>> completion);
    // RS-485 address -> operation id of the query in its slot (log lines only).
    void SetOperationIdMap(const std::map<int, int>& operation_ids);
    // The peers this request accepts, in place of the ComSocketPeerUser
    // setting.
    void SetPeerPolicy(const ComSocketPeerPolicy& policy);
    // Total times for writing the request and for reading the response; the
    // connection gets the write time as well.
    void SetTimeouts(std::chrono::milliseconds write_timeout, std::chrono::milliseconds read_timeout);

    // The outcome is no longer wanted: a successful exchange reports nothing.
    // An exchange already running is cut, so that a worker stopped with it,
    // or a waiter that gave up, never waits for a daemon that hangs; a cut
    // exchange is a failed one. A request cancelled before it runs still
    // talks to the daemon when it runs.
    void Cancel();
    bool IsCancelled() const { return cancelled_.load(); }
    // A poster that refused the request: it completes now as dropped (unless
    // it has completed or was cancelled), whoever else still holds it.
    void Drop();

    void Execute() override;
    // Debug line per used command slot: "<C%d:%02d> PutOStream [op][hex]",
    // or PutOStreamForBc for a broadcast query.
    void LogCommandSlots() const;

protected:
    ~RS485AccessRequest() override;
    // Makes the socket of the exchange (a seam for tests).
    virtual bool CreateSocket(LocalSocket* socket);

private:
    void Exchange();
    void Deliver(int code, const std::uint8_t* response);
    void DeliverToCallback(int code, const std::uint8_t* response);
    void Complete(int outcome);
    bool IsPeerAllowed(LocalSocket* socket);
    int ChannelNumber() const;
    std::string Prefix() const;

    RS485AccessRequestCallback* callback_;
    std::atomic<bool> cancelled_{false};
    std::vector<std::uint8_t> buffer_;
    int request_id_ = 0;
    std::map<int, int> operation_ids_;
    std::unique_ptr<ComSocketPeerPolicy> peer_policy_;
    std::chrono::milliseconds write_timeout_;
    std::chrono::milliseconds read_timeout_;
    std::atomic<bool> delivered_{false};
    std::shared_ptr<std::promise<int>> completion_;
    std::atomic<bool> completed_{false};
    // The connection of the exchange, cut by a Cancel once Execute began.
    LocalSocketCutGroup connection_;
    std::mutex cancel_mutex_;
    bool executing_ = false;
};

}  // namespace orvf
