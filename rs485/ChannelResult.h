#pragma once

#include <future>
#include <mutex>
#include <utility>

namespace orvf {

// A value that a channel's threads hand to one waiting caller: the first
// delivery counts, later ones change nothing (a state may complete more than
// once, a late failure must not overwrite a success). A record dropped
// without a delivery hands its waiter the failure value given at
// construction, so that no caller waits for ever.
template <class T>
class ChannelResult {
public:
    explicit ChannelResult(T failure_value) : failure_value_(std::move(failure_value)) {}
    virtual ~ChannelResult() { Abandon(); }

    ChannelResult(const ChannelResult&) = delete;
    ChannelResult& operator=(const ChannelResult&) = delete;

    // The future of the value; taken once. A value delivered before stays.
    std::future<T> GetFuture() {
        std::lock_guard<std::mutex> lock(mutex_);
        return promise_.get_future();
    }
    // True when this call delivered the value.
    bool SetValue(T value) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (delivered_) return false;
        delivered_ = true;
        promise_.set_value(std::move(value));
        return true;
    }
    // The waiter gets the failure value, unless a value came first.
    void Abandon() { SetValue(failure_value_); }
    bool IsDelivered() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return delivered_;
    }

private:
    mutable std::mutex mutex_;
    std::promise<T> promise_;
    bool delivered_ = false;
    const T failure_value_;
};

}  // namespace orvf
