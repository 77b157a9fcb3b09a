#pragma once

#include <deque>
#include <mutex>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "database/StatusLogData.h"
#include "foundation/Request.h"
#include "foundation/Singleton.h"
#include "foundation/TimeStamp.h"

namespace orvf {

class InputContactResult;

// The one entry through which every event of the plant and of the logger
// becomes a record: a device error or its recovery, a communication error or
// its recovery, the recovery of an output-control device error, a system
// error, a contact-input change (the power-outage pseudo contact 0
// included). Each event is logged and written to the status log as unsent on
// the caller's thread; the cloud send and the alert mail are queued on the
// logger manager's request channel, whose one worker runs them in queuing
// order. A row is marked sent only once the server answered "SUCCESS" for
// it, and only that row.
//
// The manager has no state and takes no lock: callers on any thread.
class ErrorManager {
public:
    using ContactList = std::vector<std::shared_ptr<InputContactResult>>;

    // Sends one error or status row and marks exactly that row sent on
    // success.
    class SendErrorLogRequest : public Request {
    public:
        // The row as written; its time is copied.
        SendErrorLogRequest(const TimeStamp& time, const StatusLogData& row);
        void Execute() override;

    private:
        TimeStamp time_;
        StatusLogData row_;
    };

    // Asks the server for the alert mail of one event.
    class SendSendLoggerAlertMailRequest : public Request {
    public:
        SendSendLoggerAlertMailRequest(const std::string& level, const std::string& error_code,
                                       const std::string& description, const std::string& pcs_name,
                                       const std::string& device_name, const std::string& contact_number,
                                       const std::string& contact_name, int force);
        void Execute() override;

    private:
        std::string level_;
        std::string error_code_;
        std::string description_;
        std::string pcs_name_;
        std::string device_name_;
        std::string contact_number_;
        std::string contact_name_;
        // 1: the mail goes also outside the error valid-time window.
        int force_;
    };

    // Sends the contact changes of one list and marks exactly their rows
    // sent on success; shares the list with the caller.
    class SendInputContactChangeRequest : public Request {
    public:
        explicit SendInputContactChangeRequest(std::shared_ptr<ContactList> list);
        void Execute() override;

    private:
        std::shared_ptr<ContactList> list_;
    };

    virtual ~ErrorManager();

    static ErrorManager* GetInstance();
    static void ResetInstanceForTest();

    // Row level: the given one.
    void DetectError(const TimeStamp& time, const std::string& level, const std::string& physical_id,
                     const std::string& error_code, const std::string& error_detail, const std::string& description,
                     std::int32_t kind, const std::string& device_name, const std::string& device_number);
    // Row level "R"; the given level (that of the error that ended) is only
    // logged.
    void RecoverError(const TimeStamp& time, const std::string& level, const std::string& physical_id,
                      const std::string& error_code, const std::string& error_detail, const std::string& description,
                      std::int32_t kind, const std::string& device_name, const std::string& device_number);
    // Row level: the given one ("7"); no device name or number.
    void DetectComError(const TimeStamp& time, const std::string& level, const std::string& physical_id,
                        const std::string& error_code, const std::string& error_detail,
                        const std::string& description);
    // Row level "R7"; no device name or number.
    void RecoverComError(const TimeStamp& time, const std::string& level, const std::string& physical_id,
                         const std::string& error_code, const std::string& error_detail,
                         const std::string& description);
    // Row level "R9".
    void RecoverInternalError(const TimeStamp& time, const std::string& level, const std::string& physical_id,
                              const std::string& error_code, const std::string& error_detail,
                              const std::string& description, std::int32_t kind, const std::string& device_name,
                              const std::string& device_number);
    // One level "3" row per record; one contact request for the list and one
    // alert mail per record. The caller gives the list up.
    void InputContactChange(std::shared_ptr<ContactList> list);

    // Whether events of the level may be notified: the alert settings' answer
    // for "1", "2", "3", "R", "S", "8", "R8", "9" and "R9"; false for "7",
    // "R7" and anything else.
    bool IsEnableErrorLevel(const std::string& level) const;

    // Writes the rows kept while the status log could not be written, oldest
    // first, as long as writes succeed. Every new row tries this first.
    void WritePendingRows();
    // Rows kept and not yet written.
    std::size_t PendingRowCount() const;
    // The most rows kept; beyond it the oldest goes (logged).
    static constexpr std::size_t kPendingRowLimit = 1000;

    // The alert-mail contact name of a record: "停電" for a power outage,
    // "停電復帰" for the power's return, empty for an ordinary contact.
    static std::string ContactName(const InputContactResult& record);

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    ErrorManager() = default;

    // Steps shared by the error events: the log line (with the caller's
    // level), the row (with the row level), and, when the level may go to
    // the cloud, the error-log send and the alert mail.
    void RecordError(const std::string& operation_text, const TimeStamp& time, const std::string& given_level,
                     const StatusLogData& row, const std::string& description);

    // Writes the row after the kept ones, or keeps it when the status log
    // cannot be written (a full card, writes switched off).
    void WriteRow(const TimeStamp& time, const StatusLogData& row);
    // Under pending_mutex_: writes kept rows until one fails.
    void WritePendingRowsLocked();

    struct PendingRow {
        TimeStamp time;
        StatusLogData row;
    };
    // Recursive: a failed write reports a system error, whose own row comes
    // back here on the same thread.
    mutable std::recursive_mutex pending_mutex_;
    std::deque<PendingRow> pending_;
};

}  // namespace orvf
