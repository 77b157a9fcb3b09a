#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/ProcessRunner.h"

namespace orvf {

// A ProcessRunner that starts nothing: it records every call and answers
// scripted results. Safe to call from several threads.
// Answer order: the queued results first (one per call), then the handler
// when one is set, then the default result (started, exit status 0, no output).
class RecordingProcessRunner : public ProcessRunner {
public:
    struct Call {
        std::vector<std::string> argv;
        bool capture_output = false;
        std::size_t max_output = 0;
        std::chrono::milliseconds timeout{0};
    };
    using Handler = std::function<ProcessResult(const std::vector<std::string>& argv)>;

    ProcessResult Run(const std::vector<std::string>& argv, bool capture_output = false,
                      std::size_t max_output = kDefaultMaxOutput,
                      std::chrono::milliseconds timeout = kDefaultTimeout) override;

    void QueueResult(const ProcessResult& result);
    void SetHandler(Handler handler);
    void SetDefaultResult(const ProcessResult& result);

    std::vector<Call> Calls() const;
    std::size_t CallCount() const;
    void Clear();

    // A result of a program that ran and exited with that status and output.
    static ProcessResult Exited(int exit_status, const std::string& output = "");
    // A result of a program that a signal ended.
    static ProcessResult Signalled(int signal_number);
    // A result of a program that could not be started.
    static ProcessResult NotStarted();
    // A result of a program that was killed at its time-out.
    static ProcessResult TimedOut();

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::deque<ProcessResult> queued_;
    Handler handler_;
    ProcessResult default_result_ = Exited(0);
};

// Installs a RecordingProcessRunner for the scope and puts the real runner
// back at its end. Destroy whatever runs programs (a Watchdog, say) first.
class ScopedRecordingProcessRunner {
public:
    ScopedRecordingProcessRunner();
    ~ScopedRecordingProcessRunner();
    ScopedRecordingProcessRunner(const ScopedRecordingProcessRunner&) = delete;
    ScopedRecordingProcessRunner& operator=(const ScopedRecordingProcessRunner&) = delete;

    RecordingProcessRunner& operator*() const { return *runner_; }
    RecordingProcessRunner* operator->() const { return runner_.get(); }
    const std::shared_ptr<RecordingProcessRunner>& Get() const { return runner_; }

private:
    std::shared_ptr<RecordingProcessRunner> runner_;
};

}  // namespace orvf
