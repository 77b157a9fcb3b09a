#pragma once

#include <memory>
#include <string>

namespace orvf {

class XmlNode;

// The outcome of one exchange with the cloud server: the result code of the
// messaging layer, the reply text, and whether the reply is a
// `commandResponse` whose first `status` child is exactly "SUCCESS".
//
// A result is filled once on the send manager's worker (constructor, then
// Parse) and only read afterwards; the readers may be on any thread.
class SendRequestResult {
public:
    // Result codes: which call of the messaging layer failed.
    static constexpr int kCodeOk = 0;
    static constexpr int kCodeInitializeFailed = 1;
    static constexpr int kCodeSetupFailed = 3;
    static constexpr int kCodeDataSendFailed = 4;
    // The request never ran (dropped from a stopped queue) or its exchange
    // broke off with an unexpected error.
    static constexpr int kCodeNotRun = -1;
    // The caller gave up waiting for the result (ServerSendManager::
    // WaitResult); the request itself may still run later.
    static constexpr int kCodeWaitTimeout = -2;

    // Empty reply, not successful, no response tree.
    explicit SendRequestResult(int code);
    virtual ~SendRequestResult();

    SendRequestResult(const SendRequestResult&) = delete;
    SendRequestResult& operator=(const SendRequestResult&) = delete;

    // Stores the reply and judges it. Never throws; a reply that does not
    // parse (an empty one included) logs a warning and is unsuccessful.
    void Parse(const std::string& reply);

    bool IsSuccess() const;
    int GetCode() const;
    const std::string& GetReply() const;
    // The parsed `commandResponse` element; null unless the reply had one.
    const XmlNode* GetResponse() const;

    // A new tree of the reply's `responseData` element; null when absent.
    std::unique_ptr<XmlNode> GetResponseData() const;
    // A new tree of the node at "commandResponse/responseData" followed by
    // `path` (for example "/logger"); null when there is no such node or the
    // reply does not parse.
    std::unique_ptr<XmlNode> GetResponseDataByPath(const std::string& path) const;

private:
    int code_;
    std::string reply_;
    bool success_;
    std::unique_ptr<XmlNode> response_;
};

}  // namespace orvf
