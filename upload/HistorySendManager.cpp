/*
 * Runs uploads on a send thread and delayed starts on a wait thread, and joins both in Shutdown. A
 * request passes the settings check and the subclass's own check, then starts SendDataProc, which
 * repeats SendHistory until a pass returns false. The subclass reads, sends and marks the rows,
 * while this code fixes the order of those steps and decides when to stop. mutex_ guards the
 * thread objects and their flags; closing_ is atomic, so a pass can test it between steps without
 * a lock.
 */
#include "upload/HistorySendManager.h"

#include <Poco/Exception.h>
#include <Poco/RunnableAdapter.h>
#include <Poco/Thread.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "foundation/LoggerLog.h"
#include "settings/LoggerSettingXmlManager.h"
#include "settings/SystemSettingXmlManager.h"
#include "upload/HistoryDateText.h"
#include "upload/SendRequestResult.h"

namespace orvf {

// Both runnables are built once and serve every later start. No thread starts here, because the
// threads call virtual methods of a subclass that is not built yet.
HistorySendManager::HistorySendManager(std::string tag, std::size_t chunk_rows, Texts texts)
    : tag_(std::move(tag)),
      chunk_rows_(chunk_rows),
      texts_(std::move(texts)),
      send_runnable_(new Poco::RunnableAdapter<HistorySendManager>(*this, &HistorySendManager::SendDataProc)),
      wait_runnable_(new Poco::RunnableAdapter<HistorySendManager>(*this, &HistorySendManager::SendDataProcWait)) {}

// After the subclass's own call this one finds both thread pointers empty and returns without
// waiting.
HistorySendManager::~HistorySendManager() { Shutdown(); }

void HistorySendManager::Shutdown() {
    {
        // The flag changes under the mutex of the wait. Otherwise it could change between the
        // waiter's check and its sleep, and the notification would be lost.
        std::lock_guard<std::mutex> lock(closing_mutex_);
        closing_ = true;
    }
    closing_wake_.notify_all();
    // The thread is moved out and joined without mutex_, since it needs that mutex itself in
    // ReleaseWaitThread before it can end.
    std::unique_ptr<Poco::Thread> wait_thread;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wait_thread = std::move(wait_thread_);
    }
    // The wait thread may start an upload on its way out: it goes first.
    if (wait_thread) wait_thread->join();
    // Looks again after each join and ends once no thread object is left. Starts test closing_
    // under the same mutex, so none can appear after that.
    for (;;) {
        std::unique_ptr<Poco::Thread> send_thread;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            send_thread = std::move(send_thread_);
        }
        if (!send_thread) break;
        send_thread->join();
    }
}

// Parses the text only to see whether it throws, with the same parser that ToCompact uses.
bool HistorySendManager::IsReadableDate(const std::string& text, bool empty_allowed) {
    if (text.empty()) return empty_allowed;
    try {
        HistoryDateText::Parse(text);
        return true;
    } catch (const Poco::Exception&) {
        return false;
    }
}

bool HistorySendManager::IsSending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return send_running_;
}

void HistorySendManager::LogStartFailure(const Poco::Exception& e) const {
    const std::string first = texts_.to_cloud;
    LoggerLog::Error(tag_, first + " fail. displayText:" + e.displayText());
    LoggerLog::Error(tag_, first + " fail. error code:" + std::to_string(e.code()));
    LoggerLog::Error(tag_, first + " fail. message:" + e.message());
    LoggerLog::Error(tag_, first + " fail. name:" + std::string(e.name()));
    LoggerLog::Error(tag_, first + " fail. what:" + std::string(e.what()));
}

// Counts each request, including those refused below. Framework and standard exceptions are logged
// here and not passed on, so the caller does not learn whether an upload began.
void HistorySendManager::SendHistoryToCloud(bool unsent_only) {
    ++request_count_;
    if (closing_) return;
    try {
        if (SystemSettingXmlManager::GetInstance()->GetSettingCompletionState() !=
            SystemSettingXmlManager::kStateComplete) {
            return;
        }
        if (!IsStartAllowed()) return;
        std::unique_ptr<Poco::Thread> finished;
        std::lock_guard<std::mutex> lock(mutex_);
        // Again under the lock: a shutdown that has taken the thread must
        // not find a new one after it.
        if (closing_) return;
        if (send_running_) {
            LoggerLog::Error(tag_, texts_.to_cloud + " not nullptr");
            // The running upload may already have read its last pass: it
            // looks once more before it ends, or this news would wait for
            // a start that may not come.
            again_ = true;
            return;
        }
        // A thread that has ended has nothing left to do but return.
        finished = std::move(send_thread_);
        // Joining under mutex_ cannot block for long: send_running_ is false, so the old thread
        // has been through ReleaseSendThread and does not need the mutex again.
        if (finished) finished->join();
        unsent_only_ = unsent_only;
        again_ = false;
        send_thread_ = std::make_unique<Poco::Thread>(tag_);
        send_running_ = true;
        try {
            send_thread_->start(*send_runnable_);
        } catch (...) {
            // Undone when the start fails, or every later request would be refused as if an upload
            // were still running.
            send_running_ = false;
            send_thread_.reset();
            throw;
        }
    } catch (const Poco::Exception& e) {
        LogStartFailure(e);
    } catch (const std::exception& e) {
        LoggerLog::Error(tag_, texts_.to_cloud + " fail. what:" + std::string(e.what()));
    }
}

void HistorySendManager::SendUnsentHistory(bool wait) {
    if (closing_) return;
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        // A request that comes while a delayed start is pending is dropped, and the pending one
        // keeps its own wait flag.
        if (closing_ || wait_running_) return;
        std::unique_ptr<Poco::Thread> finished = std::move(wait_thread_);
        if (finished) finished->join();
        wait_flag_ = wait;
        wait_thread_ = std::make_unique<Poco::Thread>(tag_ + "Wait");
        wait_running_ = true;
        try {
            wait_thread_->start(*wait_runnable_);
        } catch (...) {
            wait_running_ = false;
            wait_thread_.reset();
            throw;
        }
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(tag_, texts_.unsent_start + " fail." + e.displayText());
    } catch (const std::exception& e) {
        LoggerLog::Error(tag_, texts_.unsent_start + " fail." + std::string(e.what()));
    }
}

void HistorySendManager::SendDataProcWait() {
    bool wait = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wait = wait_flag_;
    }
    try {
        Wait(wait);
        if (!closing_ && HasLatest()) SendHistoryToCloud(true);
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(tag_, "SendDataProcWait fail." + e.displayText());
    } catch (const std::exception& e) {
        LoggerLog::Error(tag_, "SendDataProcWait fail." + std::string(e.what()));
    }
    // Reached after a caught failure as well; with wait_running_ left true, later delayed starts
    // would all be dropped.
    ReleaseWaitThread();
}

void HistorySendManager::Wait(bool wait) {
    if (!wait) return;
    const std::int32_t wait_ms = LoggerSettingXmlManager::GetInstance()->GetAfterSummaryCloudSendInterval();
    if (wait_ms == 0) return;
    // The division drops the rest: 90000 ms is logged as 1 minute, although the wait lasts the
    // full 90000 ms.
    LoggerLog::Debug(tag_, "Wait [" + std::to_string(wait_ms / 60000) + "] minutes.");
    std::unique_lock<std::mutex> lock(closing_mutex_);
    // The predicate ends the wait at once when closing_ is already set, and sends the thread back
    // to sleep after a spurious wake-up.
    closing_wake_.wait_for(lock, std::chrono::milliseconds(wait_ms), [this] { return closing_.load(); });
}

void HistorySendManager::SendDataProc() {
    bool unsent_only = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        unsent_only = unsent_only_;
    }
    do {
        // Reset for each round, so that the check for a repeated list compares only passes of the
        // same round, and drained_ tells how this round ended.
        last_keys_.clear();
        drained_ = false;
        try {
            while (!closing_ && SendHistory(unsent_only)) {
            }
        } catch (const Poco::Exception& e) {
            LoggerLog::Error(tag_, "SendDataProc fail." + e.displayText());
        } catch (const std::exception& e) {
            LoggerLog::Error(tag_, "SendDataProc fail." + std::string(e.what()));
        }
    } while (!ReleaseSendThread(drained_));
}

bool HistorySendManager::SendHistory(bool unsent_only) {
    try {
        LoggerLog::Debug(tag_, texts_.pass_start);
        const std::size_t count = LoadPass(unsent_only);
        if (count == 0) {
            if (!texts_.no_rows.empty()) LoggerLog::Debug(tag_, texts_.no_rows);
            drained_ = true;
            return false;
        }
        std::vector<std::string> keys;
        for (std::size_t row = 0; row < count; ++row) keys.push_back(KeyOf(row));
        // The first pass of a round compares with an empty list and cannot match, because count is
        // above zero here.
        if (keys == last_keys_) {
            LoggerLog::Error(tag_, "Snd his same list again. stop");
            return false;
        }
        last_keys_ = std::move(keys);

        std::vector<std::size_t> readable;
        std::vector<std::size_t> unreadable;
        for (std::size_t row = 0; row < count; ++row) {
            if (IsReadable(row)) {
                readable.push_back(row);
            } else {
                LoggerLog::Error(tag_, "Snd his date err. skip [" + DateOf(row) + "]");
                unreadable.push_back(row);
            }
        }
        // Unreadable rows are marked before anything is sent, so a send that fails later in the
        // pass does not bring them back. A pass with only such rows still returns true, and the
        // next pass can reach older rows.
        if (!unreadable.empty() && !MarkChunk(unreadable)) return false;

        // With chunk_rows_ 2 and five readable rows, the chunks take entries 0-1, 2-3 and 4 of
        // readable. chunk_rows_ must be above zero, or start would not advance.
        for (std::size_t start = 0; start < readable.size(); start += chunk_rows_) {
            if (closing_) return false;
            const std::vector<std::size_t> chunk(
                readable.begin() + static_cast<std::ptrdiff_t>(start),
                readable.begin() + static_cast<std::ptrdiff_t>(std::min(readable.size(), start + chunk_rows_)));
            ServerSendManager::ResultFuture future = SendRows(chunk);
            const ServerSendManager::ResultPtr result = ServerSendManager::WaitResult(future);
            if (result->GetCode() == SendRequestResult::kCodeWaitTimeout) {
                LoggerLog::Error(tag_, texts_.timeout);
                return false;
            }
            // Chunks that were sent and marked before this one keep their marks; only this chunk
            // and those after it stay unsent.
            if (!result->IsSuccess()) {
                LoggerLog::Error(tag_, texts_.failure + "[0]");
                return false;
            }
            // Rows come newest first, so the back of the chunk gives the older end of the logged
            // range.
            LoggerLog::Debug(tag_, texts_.range + DateOf(chunk.back()) + "-" + DateOf(chunk.front()));
            if (!MarkChunk(chunk)) return false;
        }
        if (!readable.empty()) LoggerLog::Debug(tag_, texts_.success);
        return true;
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(tag_, texts_.pass_exception + " fail." + e.displayText());
    } catch (const std::exception& e) {
        LoggerLog::Error(tag_, texts_.pass_exception + " fail." + std::string(e.what()));
    }
    return false;
}

bool HistorySendManager::MarkChunk(const std::vector<std::size_t>& chunk) {
    if (MarkSent(chunk)) return true;
    LoggerLog::Error(tag_, "DB update sent flag error.");
    return false;
}

// The decision and the clearing of send_running_ share one lock. A request therefore either comes
// earlier and sets again_, or comes later and starts a new thread. A refused request after a
// drained round gives false and another round; after a failed round the thread ends.
bool HistorySendManager::ReleaseSendThread(bool drained) {
    std::lock_guard<std::mutex> lock(mutex_);
    // After a failure the rows wait for the next start anyway; only an
    // upload that found nothing more may have missed what came meanwhile.
    const bool again = again_ && drained && !closing_;
    again_ = false;
    if (again) return false;
    send_running_ = false;
    return true;
}

void HistorySendManager::ReleaseWaitThread() {
    std::lock_guard<std::mutex> lock(mutex_);
    wait_running_ = false;
}

}  // namespace orvf
