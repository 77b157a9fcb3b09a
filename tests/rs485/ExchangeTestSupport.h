#pragma once

// The two ends the exchange tests share: a callback that records every
// outcome, and a request with the seams of socket creation and buffer size.

#include <chrono>
#include <functional>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "foundation/Channel.h"
#include "platform/LocalSocket.h"
#include "rs485/DeviceComProcessAccessData.h"
#include "rs485/RS485AccessRequest.h"
#include "rs485/RS485AccessRequestCallback.h"

namespace orvf {
namespace exchange_test {

// Records every outcome; may throw from OnResponse as told.
class RecordingCallback : public RS485AccessRequestCallback {
public:
    struct Call {
        int code;
        bool has_response;
        std::vector<std::uint8_t> response;
    };

    void OnResponse(int code, const std::uint8_t* response) override {
        bool throw_now = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            Call call{code, response != nullptr, {}};
            if (response != nullptr) {
                call.response.assign(response, response + DeviceComProcessAccessData::kResponseSize);
            }
            calls_.push_back(std::move(call));
            throw_now = throws_left_ > 0;
            if (throw_now) --throws_left_;
        }
        changed_.notify_all();
        if (throw_now) throw std::runtime_error("callback broke");
    }

    void OnBeforeSend(int id) override {
        std::lock_guard<std::mutex> lock(mutex_);
        before_send_ids_.push_back(id);
        before_send_had_response_ = !calls_.empty();
    }

    void ThrowOnNext(int count) {
        std::lock_guard<std::mutex> lock(mutex_);
        throws_left_ = count;
    }

    bool WaitForCalls(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return calls_.size() >= count; });
    }

    std::vector<Call> Calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    std::vector<int> BeforeSendIds() {
        std::lock_guard<std::mutex> lock(mutex_);
        return before_send_ids_;
    }
    bool BeforeSendHadResponse() {
        std::lock_guard<std::mutex> lock(mutex_);
        return before_send_had_response_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Call> calls_;
    std::vector<int> before_send_ids_;
    bool before_send_had_response_ = false;
    int throws_left_ = 0;
};

// The exchange with the seams the tests need: a socket that cannot be made,
// and small kernel buffers so that a request goes out in many pieces.
class TestRequest : public RS485AccessRequest {
public:
    explicit TestRequest(RS485AccessRequestCallback* callback) : RS485AccessRequest(callback) {}

    bool fail_socket = false;
    int send_buffer = 0;

protected:
    ~TestRequest() override = default;

    bool CreateSocket(LocalSocket* socket) override {
        if (fail_socket) return false;
        if (!RS485AccessRequest::CreateSocket(socket)) return false;
        if (send_buffer > 0) socket->SetSendBufferSize(send_buffer);
        return true;
    }
};

// One exchange of the buffer on a worker channel, as the channel controller
// posts it; the request may be adjusted before it goes. The outcome, or code
// 1 and no response when none came.
inline RecordingCallback::Call ExchangeOnWorker(const DeviceComProcessAccessData& data,
                                                const std::function<void(TestRequest*)>& adjust = {}) {
    RecordingCallback callback;
    Channel worker(1);
    worker.Start();
    auto* request = new TestRequest(&callback);
    request->SetBuffer(data.GetBuffer(), data.GetSize());
    if (adjust) adjust(request);
    worker.Post(request);
    const bool called = callback.WaitForCalls(1);
    worker.Stop();
    const auto calls = callback.Calls();
    if (!called || calls.empty()) return RecordingCallback::Call{1, false, {}};
    return calls.front();
}

}  // namespace exchange_test
}  // namespace orvf
