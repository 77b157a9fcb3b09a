#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "foundation/Singleton.h"

namespace Poco {
class Thread;
}  // namespace Poco

namespace orvf {

class SyncDeviceXmlThread;

// Keeps the cloud server's copies of the device definition files that the
// plant settings use in step with the local files: after a wait, asks the
// server for the versions it holds ("GetDeviceConfigList") and uploads
// ("UpdateDeviceConfig") every used file that the server lacks or holds in
// another version. The work runs on a thread of its own, one exchange at a
// time, each answer waited for within the send manager's bound.
//
// Without force only the first request of the process starts a sync; with
// force any request does. A forced request that comes while a sync runs
// makes that thread run once more when it is done (the files may have
// changed after it read them). The thread sleeps on a condition while it
// waits, and Stop (shutdown) ends the wait and the work at its next step and
// joins it.
class DeviceSettingXmlSyncManager {
public:
    virtual ~DeviceSettingXmlSyncManager();

    static DeviceSettingXmlSyncManager* GetInstance();
    static void ResetInstanceForTest();
    // Stop of the instance when one was built; nothing otherwise.
    static void StopInstance();

    // Starts the sync thread (force: even when a sync ran in this run;
    // random_wait: wait a random number of minutes first, else one minute).
    void SyncDeviceSettingXmlWithCloud(bool force, bool random_wait);
    // Ends a wait at once and the work after its current exchange, joins the
    // thread; later requests start nothing.
    void Stop();
    // Whether a sync thread is at work (waiting included).
    bool IsSyncing() const;

    // The thread's work: the wait, then the comparison and uploads when the
    // plant settings are complete, again when a forced request came
    // meanwhile. Runs on the sync thread.
    void SendDataProc(bool random_wait);
    // The comparison with the server's list and the uploads.
    void SendCommandToCloud();

    // The minutes of a random wait for the setting (> 0): a draw from 1 to
    // setting - 1; 1 for a setting of 1, where that range is empty.
    static std::int64_t DrawWaitMinutes(std::int32_t setting);
    // Longest random wait: a larger setting waits this long.
    static constexpr std::int64_t kMaxWaitMinutes = 1000000;

    // Tests only: the length of one minute of the waits.
    static void SetMinuteForTest(std::chrono::milliseconds minute);

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    DeviceSettingXmlSyncManager();

    // Sleeps the wait unless Stop comes first.
    void Wait(bool random_wait);
    // The thread's end of a run: true when it is done; false (with the
    // random-wait flag of the request) when a forced request came meanwhile.
    bool ReleaseThread(bool& random_wait);
    bool IsStopping() const;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    // Present from the start of a sync until the next start or Stop joins it.
    std::unique_ptr<Poco::Thread> thread_;
    std::unique_ptr<SyncDeviceXmlThread> runnable_;
    bool running_ = false;
    bool synced_ = false;
    // A forced request came while a sync ran, and its random-wait flag.
    bool again_ = false;
    bool again_random_wait_ = false;
    bool stopping_ = false;
};

}  // namespace orvf
