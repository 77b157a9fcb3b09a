/*
 * Serves one connection from the output-control daemon: checks the peer, reads a fixed-size header
 * and, for a send-schedule request, uploads the unsent entries and writes back a result code.
 * Execute drives the exchange and closes the socket on its way out, while SendSchedule does the
 * database and cloud part. The two time-outs are atomics shared by all connections of the process.
 */
#include "control/OControlSocketWork.h"

#include <atomic>
#include <exception>
#include <future>
#include <utility>

#include "control/OutputControlAccessRequest.h"
#include "control/OutputControlManager.h"
#include "control/OutputControlMessage.h"
#include "database/OutputControlScheduleDatabase.h"
#include "database/OutputControlUpdateScheduleInfoDatabase.h"
#include "foundation/LogSafeText.h"
#include "foundation/LoggerLog.h"
#include "upload/SendRequestResult.h"
#include "upload/ServerSendManager.h"

namespace orvf {

namespace {

const std::string kTag = "OCSvr";

// In milliseconds, so 30 seconds; it applies once to reading the header and once more to writing
// the reply.
std::atomic<long long> g_io_timeout_ms{30000};
// The cloud exchange has its own time-outs and retries; this only keeps a
// lost answer from holding every later announcement for ever.
std::atomic<long long> g_upload_timeout_ms{600000};

}  // namespace

OControlSocketWork::OControlSocketWork(LocalSocket connection) : socket_(std::move(connection)) {}

OControlSocketWork::~OControlSocketWork() = default;

// A running Execute keeps the io value it loaded at its start, whereas the upload value is loaded
// when the wait for the cloud begins.
void OControlSocketWork::SetTimeoutsForTest(std::chrono::milliseconds io, std::chrono::milliseconds upload) {
    g_io_timeout_ms = io.count();
    g_upload_timeout_ms = upload.count();
}

// An exception thrown in here becomes no result code: Execute catches it, and the connection is
// closed without a reply.
std::int32_t OControlSocketWork::SendSchedule() {
    OutputControlUpdateScheduleInfoData info;
    OutputControlUpdateScheduleInfoDatabase::GetInstance()->GetUpdateScheduleInfo(info);
    if (info.plantId.empty()) {
        LoggerLog::Warning(kTag, "OCtlSUdInf not exist.");
        return OutputControlMessage::kSendScheduleNoInfo;
    }
    const std::string last_update = info.lastUpdateTime.ToString();
    OutputControlScheduleDatabase* schedule = OutputControlScheduleDatabase::GetInstance();
    const OutputControlScheduleDatabase::EntryList entries = schedule->GetUnsentOCtlSDB();
    LoggerLog::Debug(kTag, "send size:" + std::to_string(entries.size()));
    if (entries.empty()) return OutputControlMessage::kSendScheduleNothingUnsent;

    auto future = ServerSendManager::GetInstance()->SendUpdateOutputControlSchedule(last_update, entries);
    // valid() has to come first, because wait_for on a future without shared state is undefined.
    // After a time-out the entries are left unmarked here, so a later announcement can pick them
    // up again.
    if (!future.valid() ||
        future.wait_for(std::chrono::milliseconds(g_upload_timeout_ms.load())) != std::future_status::ready) {
        return OutputControlMessage::kSendScheduleFailed;
    }
    const auto result = future.get();
    if (!result || !result->IsSuccess()) return OutputControlMessage::kSendScheduleFailed;
    // Only what went up is marked: entries the daemon added meanwhile go
    // with the next announcement.
    schedule->UdSentFlag(entries, true);
    return OutputControlMessage::kSendScheduleSent;
}

void OControlSocketWork::Execute() {
    try {
        const auto io_timeout = std::chrono::milliseconds(g_io_timeout_ms.load());
        // The peer is checked before the first read, so nothing a refused process sent is looked
        // at.
        if (!OutputControlAccessRequest::IsPeerAllowed(&socket_, kTag)) {
            socket_.Close();
            return;
        }
        std::uint8_t header[OutputControlMessage::kHeaderSize] = {};
        if (!socket_.ReadFull(header, sizeof header, LocalSocket::Clock::now() + io_timeout)) {
            socket_.Close();
            return;
        }
        const std::int32_t type = OutputControlMessage::ReadType(header, sizeof header);
        if (type != OutputControlMessage::kRequestTypeSendSchedule) {
            socket_.Close();
            return;
        }
        LoggerLog::Debug(kTag, "rcv kRequestTypeSendSchedule.");
        // The manager is told before the upload, so it learns of the update even if the upload
        // fails or nothing is unsent.
        OutputControlManager::GetInstance()->SetScheduleUpdated();
        const std::int32_t result = SendSchedule();
        LoggerLog::Debug(kTag, "send rt:" + std::to_string(result));
        const OutputControlMessage::Bytes reply = OutputControlMessage::SendScheduleReply(type, result);
        // The reply gets a fresh deadline, because the upload may wait up to 600 seconds by
        // default, far beyond a 30-second deadline set at the start.
        socket_.WriteAll(reply.data(), reply.size(), LocalSocket::Clock::now() + io_timeout);
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, "Execute exception. message[" + LogSafeText::Escape(e.what()) + "]");
    } catch (...) {
        LoggerLog::Error(kTag, "Execute exception. message[unknown]");
    }
    socket_.Close();
}

}  // namespace orvf
