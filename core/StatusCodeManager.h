#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "foundation/Request.h"
#include "foundation/Singleton.h"

namespace orvf {

class TimeStamp;

// The last status code of every device (keyed by its physical id). Each
// change becomes a level "S" event: a log line, an unsent status-log row
// and, when the alert settings let level "S" go to the cloud, a send on the
// logger manager's request channel that marks exactly that row sent on
// "SUCCESS". An unchanged code produces nothing.
//
// Called from the cycle threads of several channels at once: the
// read-compare-store of a change is atomic, the row and the send are made
// outside the lock.
class StatusCodeManager {
public:
    // Sends one status row.
    class SendStatusLogRequest : public Request {
    public:
        SendStatusLogRequest(const std::string& physical_id, const std::string& level, const std::string& status_code,
                             std::shared_ptr<TimeStamp> time);
        void Execute() override;

    private:
        std::string physical_id_;
        std::string level_;
        std::string status_code_;
        std::shared_ptr<TimeStamp> time_;
    };

    virtual ~StatusCodeManager();

    static StatusCodeManager* GetInstance();
    static void ResetInstanceForTest();

    // Records the code of the key at the time; a change is logged, written
    // and sent. An empty key or code is refused with a warning.
    void SetStCd(const std::string& key, const std::string& code, std::shared_ptr<TimeStamp> time);
    // The current code of the key; empty when it has none.
    std::string GetStCd(const std::string& key) const;

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    StatusCodeManager();

    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::string> codes_;
};

}  // namespace orvf
