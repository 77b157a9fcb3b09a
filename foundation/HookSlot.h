#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace orvf {

// One handler a lower layer calls and a higher one installs. A call in
// flight keeps the handler it took (held by shared pointer) while another
// thread replaces it, and no lock is held while the handler runs, so a
// handler may log or call back into the layer that asked.
template <class Handler>
class HookSlot {
public:
    // An empty handler removes the one installed.
    void Set(Handler handler) {
        std::shared_ptr<const Handler> next;
        if (handler) next = std::make_shared<const Handler>(std::move(handler));
        std::lock_guard<std::mutex> lock(mutex_);
        handler_ = std::move(next);
    }

    // The installed handler, or null.
    std::shared_ptr<const Handler> Get() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return handler_;
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const Handler> handler_;
};

}  // namespace orvf
