#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "upload/ServerSendManager.h"

namespace Poco {
class Exception;
class Thread;
template <class C>
class RunnableAdapter;
}  // namespace Poco

namespace orvf {

// What the two history uploads share (output-control history, relay
// history): an upload runs on a thread of its own in passes; each pass reads
// the newest unsent rows (at most one chunk), sends them and marks exactly
// those rows sent once the server answered "SUCCESS", until a pass finds no
// row or fails. A start while an upload runs is refused; when the upload
// then ends for want of rows it reads once more, so that news that came
// after its last read (a relay released while its trip was with the server)
// still goes out without waiting for a start that may not come. After a
// failure the rows wait for the next start.
//
// A row whose time does not read could never be sent and, being among the
// newest unsent rows, would stop every later upload: it is logged and marked
// sent without being sent. A pass that reads exactly the rows of the pass
// before (their marks did not take) ends the upload instead of sending
// them for ever. Every wait for the server is bounded
// (ServerSendManager::WaitResult); a wait that gives up leaves the rows
// unsent for the next start.
//
// The subclass holds the rows of the running pass (only the send thread
// touches them) and must call Shutdown in its destructor, before its
// members go.
class HistorySendManager {
public:
    // The texts that tell the twins apart in the log.
    struct Texts {
        std::string to_cloud;        // first word of the start messages
        std::string unsent_start;    // first word of the delayed start's failure
        std::string pass_start;      // D at each pass
        std::string no_rows;         // D when a pass finds none ("" for none)
        std::string timeout;         // E when the answer did not come
        std::string failure;         // E before "[0]" when it was no SUCCESS
        std::string range;           // D before the chunk's times
        std::string success;         // D when every chunk went out
        std::string pass_exception;  // E before " fail." at a pass's exception
    };

    virtual ~HistorySendManager();

    HistorySendManager(const HistorySendManager&) = delete;
    HistorySendManager& operator=(const HistorySendManager&) = delete;

    // Starts the upload thread when the settings are complete and the
    // subclass allows it, unless one runs (unsent_only: rows not yet sent).
    void SendHistoryToCloud(bool unsent_only);
    // Starts the delayed start: after the wait, an upload when there is any
    // row.
    void SendUnsentHistory(bool wait);
    // How often an upload was asked for since the instance was built.
    std::size_t GetRequestCount() const { return request_count_; }
    // Whether the upload thread runs.
    bool IsSending() const;
    // The logger stops: the threads end (a running pass at its next chunk)
    // and are joined; no upload starts any more.
    void Stop() { Shutdown(); }

protected:
    HistorySendManager(std::string tag, std::size_t chunk_rows, Texts texts);

    // Ends the threads (a running pass stops at its next chunk); the
    // subclass's destructor calls it first.
    void Shutdown();

    const std::string& Tag() const { return tag_; }

    // Whether a history time text reads (HistoryDateText); "" counts as
    // readable only when empty is allowed.
    static bool IsReadableDate(const std::string& text, bool empty_allowed = false);
    // The rows of the list at these positions, in this order.
    template <class Row>
    static std::vector<std::shared_ptr<Row>> Pick(const std::vector<std::shared_ptr<Row>>& all,
                                                  const std::vector<std::size_t>& rows) {
        std::vector<std::shared_ptr<Row>> picked;
        picked.reserve(rows.size());
        for (const std::size_t row : rows) picked.push_back(all[row]);
        return picked;
    }

    // Whether an upload may start (after the completion check); logs why not.
    virtual bool IsStartAllowed() { return true; }
    // Reads the rows of a pass (newest first, at most one chunk): their count.
    virtual std::size_t LoadPass(bool unsent_only) = 0;
    // Whether any row exists (the delayed start's check).
    virtual bool HasLatest() = 0;
    // Of a row of the pass: its time text, whether every time it carries
    // reads, and a text that tells it from another state of itself.
    virtual std::string DateOf(std::size_t row) const = 0;
    virtual bool IsReadable(std::size_t row) const = 0;
    virtual std::string KeyOf(std::size_t row) const = 0;
    // Sends these rows of the pass (in this order); builder exceptions pass.
    virtual ServerSendManager::ResultFuture SendRows(const std::vector<std::size_t>& rows) = 0;
    // Marks these rows of the pass sent, in one transaction.
    virtual bool MarkSent(const std::vector<std::size_t>& rows) = 0;

private:
    void SendDataProc();
    void SendDataProcWait();
    void Wait(bool wait);
    // One pass; true when it sent or marked rows and another pass may follow.
    bool SendHistory(bool unsent_only);
    // Marks the chunk's rows after their SUCCESS; false on a database error.
    bool MarkChunk(const std::vector<std::size_t>& chunk);
    // The thread objects are done with (called by the thread itself); false
    // when the upload found no more rows but a start was refused meanwhile:
    // the upload then goes on instead.
    bool ReleaseSendThread(bool drained);
    void ReleaseWaitThread();
    // The five lines of a framework exception at a start.
    void LogStartFailure(const Poco::Exception& e) const;

    const std::string tag_;
    const std::size_t chunk_rows_;
    const Texts texts_;

    mutable std::mutex mutex_;
    std::unique_ptr<Poco::Thread> send_thread_;
    std::unique_ptr<Poco::Thread> wait_thread_;
    bool send_running_ = false;
    // A start was refused while the upload ran.
    bool again_ = false;
    bool wait_running_ = false;
    bool unsent_only_ = true;
    bool wait_flag_ = false;
    std::unique_ptr<Poco::RunnableAdapter<HistorySendManager>> send_runnable_;
    std::unique_ptr<Poco::RunnableAdapter<HistorySendManager>> wait_runnable_;
    std::atomic<std::size_t> request_count_{0};

    // Ends waits and passes when the instance goes.
    std::mutex closing_mutex_;
    std::condition_variable closing_wake_;
    std::atomic<bool> closing_{false};

    // The last pass found no row (send thread only).
    bool drained_ = false;
    // The keys of the last pass (send thread only).
    std::vector<std::string> last_keys_;
};

}  // namespace orvf
