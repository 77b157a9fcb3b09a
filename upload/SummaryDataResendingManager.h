#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/Singleton.h"

namespace Poco {
class Thread;
template <class C>
class RunnableAdapter;
}  // namespace Poco

namespace orvf {

class TimeStamp;

// Sends the summary rows of a past period again when the server asks for
// them ("GetMeasurementData"): day by day, in requests of at most
// kChunkRows rows ("ReceiveMeasurementData"), on a thread of its own. Sent
// or not, the rows are sent as they are, and their sent flags stay. A
// failed request ends the whole resend.
class SummaryDataResendingManager {
public:
    static constexpr std::size_t kChunkRows = 10000;

    virtual ~SummaryDataResendingManager();

    static SummaryDataResendingManager* GetInstance();
    static void ResetInstanceForTest();

    // Starts the resend of [from, to] for the common id (every row for
    // ""); false, changing nothing, while a resend runs.
    bool StartResending(const std::shared_ptr<TimeStamp>& from, const std::shared_ptr<TimeStamp>& to,
                        const std::string& id);
    // Whether a resend runs.
    bool IsResending() const;
    // The logger stops: a running resend ends at its next step and its
    // thread is joined; none starts any more. Nothing when the instance was
    // never made.
    static void StopInstance();
    // Rows per request instead of kChunkRows, so that a test sends several
    // chunks of a day without storing tens of thousands of rows.
    void SetChunkRowsForTest(std::size_t rows);

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    SummaryDataResendingManager();

    void ResendProc();
    // Ends the running resend and joins its thread; no resend starts after.
    void Close();
    // The thread is done; a later start may begin another.
    void ReleaseThread();

    mutable std::mutex mutex_;
    std::unique_ptr<Poco::RunnableAdapter<SummaryDataResendingManager>> runnable_;
    std::unique_ptr<Poco::Thread> thread_;
    bool running_ = false;
    std::shared_ptr<TimeStamp> from_;
    std::shared_ptr<TimeStamp> to_;
    std::string id_;
    std::atomic<std::size_t> chunk_rows_{kChunkRows};
    // Ends the resend at its next step when the instance goes.
    std::atomic<bool> closing_{false};
};

}  // namespace orvf
