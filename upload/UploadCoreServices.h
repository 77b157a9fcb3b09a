#pragma once

#include <memory>

namespace orvf {

class Request;
class TimeStamp;

// What the summary cycle, its upload and the history uploads need of the
// layers above them: the logger core's request channel (where the summary
// upload runs), its stop, the error-rate lines written after each summary,
// and whether the controls whose history is uploaded are on. The logger
// core registers its implementation; every answer without one is that of a
// daemon with no core running (a request is dropped, no stop, no error-rate
// line, neither control on).
class UploadCoreServices {
public:
    virtual ~UploadCoreServices();

    // Queues the request on the logger core's request channel, which takes
    // over the reference; without a channel the request is released.
    virtual void PushRequest(Request* request);
    // The daemon is stopping: waits before an upload end early.
    virtual bool IsStopRequested();
    // After a summary: every channel writes its error-rate line.
    virtual void WriteErrorRateLog(const std::shared_ptr<TimeStamp>& time);
    // Self-consumption or output control is enabled: the output-control
    // history is uploaded.
    virtual bool IsOutputControlHistoryUploaded();

    // The implementation the logger core registered, or the one of a
    // daemon without a core.
    static std::shared_ptr<UploadCoreServices> GetRegistered();
    // An empty pointer removes the registration.
    static void Register(std::shared_ptr<UploadCoreServices> services);
};

}  // namespace orvf
