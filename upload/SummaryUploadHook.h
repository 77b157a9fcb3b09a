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
    // The sends stop for good (the logger stops): no upload or resend starts
    // any more, and nothing is kept for one. Must not wait for a running
    // upload, which ends on its own once its send is answered.
    virtual void StopUploads() {}
};

}  // namespace orvf
