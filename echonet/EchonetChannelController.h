#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>

namespace orvf {

class TimeStamp;

// The ECHONET Lite channel: discovery, auto-registration and polling of the
// ECHONET Lite devices.
// Stand-in: the least its callers need until the real class replaces it.
// There is no stack and no device: reads answer "", writes 0.
class EchonetChannelController {
public:
    using ParameterMap = std::map<std::string, std::string>;

    EchonetChannelController();
    virtual ~EchonetChannelController();
    EchonetChannelController(const EchonetChannelController&) = delete;
    EchonetChannelController& operator=(const EchonetChannelController&) = delete;

    // Once: starts the auto-registration timer, the request channel and the
    // cycle thread.
    void Start();
    // Stops what Start started; nothing when never started.
    void Stop();
    bool IsStarted() const { return started_; }

    // The write result; 0 when no device matches.
    int WriteToEchonetDevice(const ParameterMap& parameters);
    // The value text; "" when no device matches.
    std::string ReadFromEchonetDevice(const ParameterMap& parameters);
    // Every ECHONET device controller writes its error-rate line.
    void WriteErrorRateLog(const std::shared_ptr<TimeStamp>& time);

private:
    std::atomic<bool> started_{false};
};

}  // namespace orvf
