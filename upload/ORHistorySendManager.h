#pragma once

#include <atomic>
#include <cstddef>

#include "foundation/Singleton.h"

namespace orvf {

// Uploads the OVGR/UPR/RPR relay history to the cloud server.
// Stand-in: the least its callers need until the real class replaces it.
// No upload thread is started; the asks are only counted.
class ORHistorySendManager {
public:
    virtual ~ORHistorySendManager();

    static ORHistorySendManager* GetInstance();
    static void ResetInstanceForTest();

    // Starts the upload thread (unsent_only: only rows not yet sent).
    void SendOvgrRprHistoryToCloud(bool unsent_only);
    // How often an upload was asked for since the instance was built.
    std::size_t GetRequestCount() const;

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    ORHistorySendManager() = default;

    std::atomic<std::size_t> request_count_{0};
};

}  // namespace orvf
