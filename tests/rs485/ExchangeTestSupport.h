#pragma once

// The two ends the exchange tests share: a callback that records every
// outcome, and a request with the seams of socket creation and buffer size.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <vector>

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

}  // namespace exchange_test
}  // namespace orvf
