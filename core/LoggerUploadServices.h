#pragma once

#include "upload/UploadCoreServices.h"

namespace orvf {

// The logger core's answers to the summary cycle and the uploads: its
// request channel and stop, the channels' error-rate lines and the state of
// the controls. Holds no state; the managers are reached anew on every call,
// so a test reset of them needs no new registration.
class LoggerUploadServices : public UploadCoreServices {
public:
    // Registers an instance for the whole process.
    static void Install();

    void PushRequest(Request* request) override;
    bool IsStopRequested() override;
    void WriteErrorRateLog(const std::shared_ptr<TimeStamp>& time) override;
    bool IsOutputControlHistoryUploaded() override;
};

}  // namespace orvf
