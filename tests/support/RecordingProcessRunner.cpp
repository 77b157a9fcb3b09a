/*
 * Answers program runs from a script held in memory and keeps a list of the calls. Run records the
 * call first, then takes its result from the queue, the handler or the default, all read under the
 * mutex that the setters share. The scoped class puts such a runner in as ProcessRunner's instance
 * and takes it out again.
 */
#include "support/RecordingProcessRunner.h"

namespace orvf {

ProcessResult RecordingProcessRunner::Run(const std::vector<std::string>& argv, bool capture_output,
                                          std::size_t max_output, std::chrono::milliseconds timeout) {
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(Call{argv, capture_output, max_output, timeout});
        if (!queued_.empty()) {
            ProcessResult result = queued_.front();
            queued_.pop_front();
            return result;
        }
        if (!handler_) return default_result_;
        // Copied under the lock, because SetHandler may replace handler_ on another thread while
        // the copy runs.
        handler = handler_;
    }
    // The handler runs without the lock, so it may use the runner itself.
    return handler(argv);
}

void RecordingProcessRunner::QueueResult(const ProcessResult& result) {
    std::lock_guard<std::mutex> lock(mutex_);
    queued_.push_back(result);
}

void RecordingProcessRunner::SetHandler(Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

void RecordingProcessRunner::SetDefaultResult(const ProcessResult& result) {
    std::lock_guard<std::mutex> lock(mutex_);
    default_result_ = result;
}

std::vector<RecordingProcessRunner::Call> RecordingProcessRunner::Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::size_t RecordingProcessRunner::CallCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_.size();
}

// Keeps the handler and the default result, so later calls are still answered by them.
void RecordingProcessRunner::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
    queued_.clear();
}

ProcessResult RecordingProcessRunner::Exited(int exit_status, const std::string& output) {
    ProcessResult result;
    result.started = true;
    result.exit_status = exit_status;
    // Lays the status out as wait() does, with the exit code in the second byte: 3 becomes 768. A
    // negative status gives -1.
    result.wait_status = exit_status >= 0 ? (exit_status & 0xff) << 8 : -1;
    result.output = output;
    return result;
}

ProcessResult RecordingProcessRunner::Signalled(int signal_number) {
    ProcessResult result;
    result.started = true;
    // Follows the shell's convention: signal 9 gives 137, while the wait status holds the bare
    // signal number.
    result.exit_status = 128 + signal_number;
    result.wait_status = signal_number;
    return result;
}

ProcessResult RecordingProcessRunner::NotStarted() { return ProcessResult{}; }

ProcessResult RecordingProcessRunner::TimedOut() {
    ProcessResult result;
    result.started = true;
    result.timed_out = true;
    return result;
}

ScopedRecordingProcessRunner::ScopedRecordingProcessRunner() : runner_(std::make_shared<RecordingProcessRunner>()) {
    ProcessRunner::SetInstanceForTest(runner_);
}

ScopedRecordingProcessRunner::~ScopedRecordingProcessRunner() { ProcessRunner::SetInstanceForTest(nullptr); }

}  // namespace orvf
