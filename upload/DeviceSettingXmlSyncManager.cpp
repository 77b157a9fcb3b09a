/*
 * Compares the versions of the local device setting files with those the cloud lists, and sends
 * the files that differ or that the cloud does not list. A request starts at most one thread at a
 * time; SendDataProc waits, does one round and goes round again if a forced request came
 * meanwhile. The mutex guards the flags and the thread pointer that callers and the thread share,
 * and wake_ cuts the wait short on a stop. Failures are logged and do not reach the caller.
 */
#include "upload/DeviceSettingXmlSyncManager.h"

#include <Poco/Exception.h>
#include <Poco/Random.h>
#include <Poco/Thread.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "devicedef/DeviceOperationFactory.h"
#include "foundation/FileUtil.h"
#include "foundation/LogSafeText.h"
#include "foundation/LoggerLog.h"
#include "foundation/XmlNode.h"
#include "settings/LoggerSettingXmlManager.h"
#include "settings/SystemSettingXmlManager.h"
#include "settings/XmlDataChannelList.h"
#include "upload/SendRequestResult.h"
#include "upload/ServerSendManager.h"
#include "upload/SyncDeviceXmlThread.h"

namespace orvf {

namespace {

const std::string kTag = "DevSettingXmlSyncMgr";
const std::string kAttrVersion = "version";
const std::string kRootVersion = "Version";

// Length of a "minute" in milliseconds; atomic because a test may change it while the sync thread
// reads it in Wait.
std::atomic<std::int64_t> g_minute_ms{60000};

}  // namespace

DeviceSettingXmlSyncManager::DeviceSettingXmlSyncManager() {
    // What the thread uses goes after this instance at exit.
    ServerSendManager::GetInstance();
    DeviceOperationFactory::GetInstance();
}

DeviceSettingXmlSyncManager::~DeviceSettingXmlSyncManager() { Stop(); }

DeviceSettingXmlSyncManager* DeviceSettingXmlSyncManager::GetInstance() {
    return Singleton<DeviceSettingXmlSyncManager>::Get();
}

void DeviceSettingXmlSyncManager::ResetInstanceForTest() { Singleton<DeviceSettingXmlSyncManager>::Reset(); }

void DeviceSettingXmlSyncManager::StopInstance() {
    // Null means there is no instance, so nothing has to be stopped.
    DeviceSettingXmlSyncManager* instance = Singleton<DeviceSettingXmlSyncManager>::Peek();
    if (instance != nullptr) instance->Stop();
}

void DeviceSettingXmlSyncManager::SetMinuteForTest(std::chrono::milliseconds minute) {
    g_minute_ms = minute.count();
}

// Without force only the first call starts a sync. synced_ is set before the outcome is known, so
// a failed round is not repeated by a later unforced call. Forced calls during a round are merged:
// three of them lead to one more round, with the random_wait of the last.
void DeviceSettingXmlSyncManager::SyncDeviceSettingXmlWithCloud(bool force, bool random_wait) {
    const std::string operation = "SyncDeviceSettingXmlWithCloud";
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        if (!force && synced_) return;
        // ReleaseThread clears running_ as the last step of SendDataProc. Past this check the old
        // thread therefore needs the mutex no more, and joining it with the lock held cannot block
        // for good.
        if (running_) {
            // The running sync may have read the list and the files before
            // this change: it runs once more.
            if (force) {
                again_ = true;
                again_random_wait_ = random_wait;
            }
            return;
        }
        // A thread that has ended has nothing left to do but return.
        if (thread_) thread_->join();
        thread_.reset();
        synced_ = true;
        // Replaces the old runnable only after the join above, as the old thread was using it.
        runnable_ = std::make_unique<SyncDeviceXmlThread>(*this, random_wait);
        thread_ = std::make_unique<Poco::Thread>("DevXmlSync");
        // The new thread cannot clear this too early: ReleaseThread needs the mutex, which is held
        // here until the start is done.
        running_ = true;
        try {
            thread_->start(*runnable_);
        } catch (...) {
            // Left true, this would make later calls believe a sync is under way, and none would
            // start again. The thread goes too, so that the next call does not join one that never
            // ran.
            running_ = false;
            thread_.reset();
            throw;
        }
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, operation + " fail." + e.displayText());
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, operation + " fail." + std::string(e.what()));
    }
}

// Final for this instance: stopping_ is not cleared again, so later sync requests return at once.
// A second call finds no thread and skips the join.
void DeviceSettingXmlSyncManager::Stop() {
    std::unique_ptr<Poco::Thread> thread;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        // Moved out so that the join happens without the lock; the thread takes the mutex in Wait,
        // IsStopping and ReleaseThread and could not end otherwise.
        thread = std::move(thread_);
    }
    wake_.notify_all();
    if (thread) thread->join();
    std::lock_guard<std::mutex> lock(mutex_);
    // Only after the join, because the thread runs on this object.
    runnable_.reset();
}

bool DeviceSettingXmlSyncManager::IsSyncing() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}

bool DeviceSettingXmlSyncManager::IsStopping() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
}

// ReleaseThread overwrites random_wait when it asks for another round, so each round waits in the
// way its own request wanted.
void DeviceSettingXmlSyncManager::SendDataProc(bool random_wait) {
    const std::string operation = "SendDataProc";
    do {
        // Whatever happens in a run, the thread gives its place back: one
        // failure must not end the syncs of the whole run of the daemon.
        try {
            Wait(random_wait);
            // Checked after the wait, which also returns early on a stop; settings that became
            // complete during the wait count.
            if (!IsStopping() && SystemSettingXmlManager::GetInstance()->GetSettingCompletionState() ==
                                     SystemSettingXmlManager::kStateComplete) {
                SendCommandToCloud();
            }
        } catch (const Poco::Exception& e) {
            LoggerLog::Error(kTag, operation + " fail." + e.displayText());
        } catch (const std::exception& e) {
            LoggerLog::Error(kTag, operation + " fail." + std::string(e.what()));
        }
    } while (!ReleaseThread(random_wait));
}

// Answers true when the thread is to end. Looking at again_ and clearing running_ happen under one
// lock: a forced call in between would still see a running sync, set again_ and be forgotten. A
// stop drops the pending round.
bool DeviceSettingXmlSyncManager::ReleaseThread(bool& random_wait) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (again_ && !stopping_) {
        again_ = false;
        random_wait = again_random_wait_;
        return false;
    }
    again_ = false;
    running_ = false;
    return true;
}

// With a setting of 10 the remainder is 0 to 9 and 0 is drawn again, leaving 1 to 9 minutes, cut
// to kMaxWaitMinutes where that is less.
std::int64_t DeviceSettingXmlSyncManager::DrawWaitMinutes(std::int32_t setting) {
    // Also keeps the loop below finite: a remainder by 1 is always 0, and one by 0 is undefined.
    if (setting <= 1) return 1;
    Poco::Random random(256);
    random.seed();
    std::int64_t minutes = 0;
    // At most half of the values give 0 (setting 2), so this ends after a
    // draw or two.
    while (minutes < 1) minutes = static_cast<std::int64_t>(random.next() % static_cast<Poco::UInt32>(setting));
    return std::min(minutes, kMaxWaitMinutes);
}

void DeviceSettingXmlSyncManager::Wait(bool random_wait) {
    std::int64_t minutes = 1;
    if (random_wait) {
        const std::int32_t setting = LoggerSettingXmlManager::GetInstance()->GetSyncDeviceSettingXmlWaitTime();
        // A setting of 0 means no wait at all; it has to be caught here, since DrawWaitMinutes
        // would turn it into 1.
        if (setting == 0) return;
        minutes = DrawWaitMinutes(setting);
        LoggerLog::Debug(kTag, "Wait [" + std::to_string(minutes) + "] minutes.");
    }
    // Three minutes give 180000 ms with the default minute.
    const std::chrono::milliseconds wait(minutes * g_minute_ms.load());
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition covers a stop that came before the wait began, whose notification would be
    // missed, and wake-ups without a cause.
    wake_.wait_for(lock, wait, [this] { return stopping_; });
}

// One round. Without a usable list nothing is sent; a file that is refused is only logged and the
// next one follows, while an exception ends the round.
void DeviceSettingXmlSyncManager::SendCommandToCloud() {
    const std::string operation = "SendCommandToCloud";
    try {
        ServerSendManager* sender = ServerSendManager::GetInstance();
        ServerSendManager::ResultFuture list_future = sender->SendGetDeviceConfigList();
        const ServerSendManager::ResultPtr list = ServerSendManager::WaitResult(list_future);
        if (!list || !list->IsSuccess()) {
            LoggerLog::Error(kTag, operation + " GetDevCfgList rq fail");
            return;
        }
        const std::unique_ptr<XmlNode> data = list->GetResponseData();
        if (!data) {
            LoggerLog::Error(kTag, operation + " GetDevCfgList res from cloud is Empty");
            return;
        }
        // The server's names are only compared with the local ones, never
        // used as paths.
        std::map<std::string, std::string> server_versions;
        // A name listed twice keeps the version of its last entry.
        for (const auto& child : *data->children_) {
            if (child) server_versions[child->value_] = child->GetAttribute(kAttrVersion);
        }

        // The shared pointer keeps this list alive for the whole loop, however long the server's
        // answers take.
        const std::shared_ptr<const XmlDataChannelList> channels =
            SystemSettingXmlManager::GetInstance()->GetChannelList();
        if (!channels) return;
        const DeviceOperationFactory* factory = DeviceOperationFactory::GetInstance();
        for (const std::string& name : channels->GetDeviceSettingFileNames()) {
            // Asked before each file because every send may wait for an answer; a stop then costs
            // at most the file in hand.
            if (IsStopping()) return;
            if (!FileUtil::IsPlainFileName(name)) {
                LoggerLog::Error(kTag, operation + " not a plain file name. [" + LogSafeText::Escape(name) + "]");
                continue;
            }
            const auto known = server_versions.find(name);
            // A file the cloud does not list is sent without comparing anything; a listed one that
            // cannot be loaded is skipped.
            if (known != server_versions.end()) {
                const std::shared_ptr<XmlNode> local = factory->LoadDeviceXmlFile(name);
                if (!local) continue;
                // Compares text, not order: with "1.2" on the server a local "1.1" is sent as
                // well, and so is "1.20".
                if (known->second == local->GetAttribute(kRootVersion)) continue;
            }
            ServerSendManager::ResultFuture future = sender->SendUpdateDeviceConfig(name);
            const ServerSendManager::ResultPtr result = ServerSendManager::WaitResult(future);
            if (!result || !result->IsSuccess()) LoggerLog::Error(kTag, operation + " UdDevCfg rq fail");
        }
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, operation + " fail." + e.displayText());
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, operation + " fail." + std::string(e.what()));
    }
}

}  // namespace orvf
