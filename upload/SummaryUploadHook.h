#pragma once

namespace orvf {

// What the send manager forwards to the summary upload: the request of an
// upload and the question whether one is running. The summary upload
// controller implements it and registers itself with
// ServerSendManager::SetSummaryUploadHook; without one the requests do
// nothing and no upload is running.
class SummaryUploadHook {
public:
    virtual ~SummaryUploadHook() = default;

    virtual void RequestSendSummaryLog() = 0;
    virtual bool IsSendingSummaryLog() = 0;
};

}  // namespace orvf
