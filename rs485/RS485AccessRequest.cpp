/*
 * Sends one prepared request buffer to the orvfcd daemon over a local socket and reports the
 * outcome. Execute notifies the callback, connects, checks the user behind the peer, writes the
 * buffer, reads the response and delivers it or a failure code. An outcome goes to the callback
 * first and then to the completion promise, and a flag for each lets it through only once, whether
 * the end comes from Execute, Drop or the destructor. Cancel cuts a running exchange and holds
 * back a response that has not passed the final check, yet the waiter is still released.
 */
#include "rs485/RS485AccessRequest.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include <Poco/Exception.h>

#include "foundation/FileUtil.h"
#include "foundation/LogSafeText.h"
#include "foundation/LoggerLog.h"
#include "foundation/StringUtil.h"
#include "platform/LocalSocket.h"
#include "rs485/DeviceComProcessAccessData.h"
#include "rs485/ComSocketPeerPolicyCache.h"
#include "rs485/RS485AccessRequestCallback.h"
#include "settings/LoggerSettingXmlManager.h"

namespace orvf {

namespace {

const std::string kTag = "485AcReq";

using Layout = DeviceComProcessAccessData;

// Never destroyed: a worker may still finish an exchange while the process
// exits.
ComSocketPeerPolicyCache& PolicyCache() {
    // C++ initialises a local static once even when several workers arrive here together.
    static auto* cache = new ComSocketPeerPolicyCache(
        kTag, "ComSocketPeerUser names no user, only root may serve the socket.");
    return *cache;
}

// The user name is asked from the settings on each call; only the policy belonging to it comes
// from the cache.
ComSocketPeerPolicy PolicyOfSetting() {
    return PolicyCache().Get(LoggerSettingXmlManager::GetInstance()->GetComSocketPeerUser());
}

}  // namespace

std::string RS485AccessRequest::CodeText(int code) {
    switch (code) {
        case kCodeSuccess:
            return "success";
        case kCodeSocketFailed:
            return "socket creation failed";
        case kCodeConnectFailed:
            return "connection failed";
        case kCodeWriteFailed:
            return "request write failed";
        case kCodeReadFailed:
            return "response read failed";
        case kCodeDropped:
            return "dropped";
        default:
            return "unknown";
    }
}

namespace {

// Starting values copied by the constructor: a change reaches only requests built afterwards, and
// SetTimeouts overrides them for a single request.
std::atomic<std::int64_t> start_write_timeout_ms{RS485AccessRequest::kDefaultWriteTimeout.count()};
std::atomic<std::int64_t> start_read_timeout_ms{RS485AccessRequest::kDefaultReadTimeout.count()};

}  // namespace

void RS485AccessRequest::SetStartTimeouts(std::chrono::milliseconds write_timeout,
                                          std::chrono::milliseconds read_timeout) {
    start_write_timeout_ms.store(write_timeout.count());
    start_read_timeout_ms.store(read_timeout.count());
}

void RS485AccessRequest::ResetStartTimeouts() { SetStartTimeouts(kDefaultWriteTimeout, kDefaultReadTimeout); }

// The callback is taken as a raw pointer and must outlive the request, since even the destructor
// may call it. Null is allowed; the outcome then reaches only the completion.
RS485AccessRequest::RS485AccessRequest(RS485AccessRequestCallback* callback)
    : callback_(callback),
      write_timeout_(std::chrono::milliseconds(start_write_timeout_ms.load())),
      read_timeout_(std::chrono::milliseconds(start_read_timeout_ms.load())) {}

RS485AccessRequest::~RS485AccessRequest() {
    // Released without having run: whoever waits for the outcome is told.
    // Nothing may leave a destructor, not even a failed log line.
    try {
        // Deliver also releases the waiter. The separate Complete below serves a cancelled
        // request, whose callback is not called here.
        if (!delivered_.load() && !cancelled_.load()) Deliver(kCodeDropped, nullptr);
        Complete(1);
    } catch (...) {
    }
}

void RS485AccessRequest::SetBuffer(const std::uint8_t* bytes, int length) {
    // The bytes are copied, so the caller's memory is not needed after the call. Null or a length
    // of 0 or less leaves an empty buffer, for which ChannelNumber gives 0.
    if (bytes == nullptr || length <= 0) {
        buffer_.clear();
        return;
    }
    buffer_.assign(bytes, bytes + length);
}

void RS485AccessRequest::SetRequestId(int id) { request_id_ = id; }

// To be called before the request goes to a worker, because Complete reads the pointer without a
// lock.
void RS485AccessRequest::SetCompletion(std::shared_ptr<std::promise<int>> completion) {
    completion_ = std::move(completion);
}

void RS485AccessRequest::Complete(int outcome) {
    // The pointer is tested first, so that a call without a promise does not use up the flag.
    // After that, the exchange lets only the first caller set the value.
    if (!completion_ || completed_.exchange(true)) return;
    try {
        completion_->set_value(outcome);
    } catch (const std::future_error&) {
        // Satisfied already: only the first outcome counts.
    }
}

// The ids label the log lines of LogCommandSlots; they do not change the bytes that are sent.
void RS485AccessRequest::SetOperationIdMap(const std::map<int, int>& operation_ids) { operation_ids_ = operation_ids; }

// A policy set here replaces the one from the settings, for this request alone.
void RS485AccessRequest::SetPeerPolicy(const ComSocketPeerPolicy& policy) {
    peer_policy_ = std::make_unique<ComSocketPeerPolicy>(policy);
}

void RS485AccessRequest::SetTimeouts(std::chrono::milliseconds write_timeout, std::chrono::milliseconds read_timeout) {
    write_timeout_ = write_timeout;
    read_timeout_ = read_timeout;
}

void RS485AccessRequest::Cancel() {
    std::lock_guard<std::mutex> lock(cancel_mutex_);
    cancelled_.store(true);
    // Before Execute has begun only the flag is set; an Execute that still follows runs its
    // exchange but holds back the response.
    if (executing_) connection_.Cut();
}

// Ends a request that will not run, without waiting for its destructor. After a finished Execute
// it has no effect, as the outcome has already been settled.
void RS485AccessRequest::Drop() {
    if (!delivered_.load() && !cancelled_.load()) Deliver(kCodeDropped, nullptr);
    Complete(1);
}

int RS485AccessRequest::ChannelNumber() const {
    // The channel number takes four bytes; a shorter buffer gives 0 instead of a read past its
    // end.
    if (buffer_.size() < Layout::kHeaderChannelNumberOffset + 4) return 0;
    return Layout::ReadInt32(&buffer_[Layout::kHeaderChannelNumberOffset]);
}

std::string RS485AccessRequest::Prefix() const { return "<C" + std::to_string(ChannelNumber()) + "> "; }

void RS485AccessRequest::Deliver(int code, const std::uint8_t* response) {
    // The exchange makes the first caller the only one to go on, so a later Drop or destructor
    // cannot report a second outcome.
    if (delivered_.exchange(true)) return;
    // The waiter hears of the outcome after the receiver has handled it.
    const int outcome =
        code == kCodeSuccess && response != nullptr ? Layout::ReadInt32(response + Layout::kResponseStatusOffset) : 1;
    DeliverToCallback(code, response);
    Complete(outcome);
}

void RS485AccessRequest::DeliverToCallback(int code, const std::uint8_t* response) {
    if (callback_ == nullptr) return;
    // What the receiver throws must not reach the worker: the requests behind
    // this one still have to run.
    try {
        // The response lies on the stack of Exchange and is valid only during this call, so a
        // receiver that needs it later has to copy it. It is null for a failure.
        callback_->OnRequestResponse(request_id_, code, response);
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag,
                         Prefix() + "OnResponse exception. message[" + LogSafeText::Escape(e.displayText()) + "]");
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, Prefix() + "OnResponse exception. message[" + LogSafeText::Escape(e.what()) + "]");
    } catch (...) {
        LoggerLog::Error(kTag, Prefix() + "OnResponse exception. message[unknown]");
    }
}

bool RS485AccessRequest::CreateSocket(LocalSocket* socket) { return socket->Create(); }

void RS485AccessRequest::Execute() {
    {
        // Cancel takes the same mutex, so it either sees executing_ set and cuts the connection,
        // or has finished before the exchange starts.
        std::lock_guard<std::mutex> lock(cancel_mutex_);
        executing_ = true;
    }
    try {
        Exchange();
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, Prefix() + "Exchange exception. message[" + LogSafeText::Escape(e.what()) + "]");
    } catch (...) {
        LoggerLog::Error(kTag, Prefix() + "Exchange exception. message[unknown]");
    }
    // An exchange cut short by an exception still releases its waiter, and
    // so does a cancelled one whose outcome is not delivered.
    if (!delivered_.load() && !cancelled_.load()) Deliver(kCodeDropped, nullptr);
    Complete(1);
}

bool RS485AccessRequest::IsPeerAllowed(LocalSocket* socket) {
    LocalSocket::PeerCredentials peer;
    // A peer whose credentials cannot be read is treated like one that is refused.
    if (!socket->GetPeerCredentials(&peer)) {
        LoggerLog::Warning(kTag, Prefix() + "orvfcd peer unknown. error:[" + LocalSocket::ErrorText(socket->Error()) +
                                     "]");
        return false;
    }
    const ComSocketPeerPolicy policy = peer_policy_ ? *peer_policy_ : PolicyOfSetting();
    if (policy.IsAllowed(peer.uid)) return true;
    LoggerLog::Warning(kTag, Prefix() + "orvfcd peer refused. uid:[" + std::to_string(peer.uid) + "] pid:[" +
                                 std::to_string(peer.pid) + "]");
    return false;
}

void RS485AccessRequest::Exchange() {
    // Request id 0 skips this notice only; OnRequestResponse is called for it as well. An
    // exception from the notice is logged and the exchange goes on.
    if (request_id_ != 0 && callback_ != nullptr) {
        try {
            callback_->OnBeforeSend(request_id_);
        } catch (const std::exception& e) {
            LoggerLog::Error(kTag,
                             Prefix() + "OnBeforeSend exception. message[" + LogSafeText::Escape(e.what()) + "]");
        } catch (...) {
            LoggerLog::Error(kTag, Prefix() + "OnBeforeSend exception. message[unknown]");
        }
    }

    LocalSocket socket;
    if (!CreateSocket(&socket)) {
        LoggerLog::Debug(kTag, Prefix() + "orvfcd socket fail. error:[" + LocalSocket::ErrorText(socket.Error()) + "]");
        Deliver(kCodeSocketFailed, nullptr);
        return;
    }
    // From here a Cancel cuts the connection (at once when it came while
    // Execute had begun).
    const LocalSocketCutGroup::Member cuttable(connection_, socket);

    LogCommandSlots();

    const std::string path = FileUtil::Rooted(LoggerSettingXmlManager::GetInstance()->GetComSocketPath());
    // A path that is too long is a settings mistake and gets an Error line, while a daemon that
    // does not answer is logged at Debug level only.
    if (!LocalSocket::FitsAddress(path)) {
        LoggerLog::Error(kTag, Prefix() + "ComSocketPath does not fit a socket address. length:[" +
                                   std::to_string(path.size()) + "] max:[" +
                                   std::to_string(LocalSocket::kMaxPathLength) + "]");
        Deliver(kCodeConnectFailed, nullptr);
        return;
    }
    // Each step has a deadline of its own, counted from its start. With a write time-out of 500 ms
    // and a read time-out of 2000 ms, connect, write and read together may take about 3000 ms.
    if (!socket.Connect(path, LocalSocket::Clock::now() + write_timeout_)) {
        LoggerLog::Debug(kTag,
                         Prefix() + "orvfcd connect fail. error:[" + LocalSocket::ErrorText(socket.Error()) + "]");
        Deliver(kCodeConnectFailed, nullptr);
        return;
    }
    // Stands between connect and write, so that a process of a user who is not admitted receives
    // no command. The receiver sees the refusal as a failed connection.
    if (!IsPeerAllowed(&socket)) {
        Deliver(kCodeConnectFailed, nullptr);
        return;
    }

    if (!socket.WriteAll(buffer_.data(), buffer_.size(), LocalSocket::Clock::now() + write_timeout_)) {
        LoggerLog::Debug(kTag, Prefix() + "orvfcd write fail. error:[" + LocalSocket::ErrorText(socket.Error()) + "]");
        Deliver(kCodeWriteFailed, nullptr);
        return;
    }

    // On the worker's stack: one exchange at a time per worker, and nothing
    // to allocate per exchange. A daemon that closes early leaves zeros.
    std::uint8_t response[Layout::kResponseSize] = {};
    std::size_t received = 0;
    // An early close by the daemon is not a failure at this point; received then tells how much
    // arrived, and the check below decides whether that is enough.
    if (!socket.ReadFull(response, sizeof(response), LocalSocket::Clock::now() + read_timeout_, &received)) {
        LoggerLog::Debug(kTag, Prefix() + "orvfcd read fail. error:[" + LocalSocket::ErrorText(socket.Error()) +
                                   "] received:[" + std::to_string(received) + "]");
        Deliver(kCodeReadFailed, nullptr);
        return;
    }
    // Without its status field a response says nothing of what the daemon
    // did; its zeros would read as success with every slot empty.
    if (received < Layout::kResponseStatusOffset + sizeof(std::int32_t)) {
        LoggerLog::Debug(kTag, Prefix() + "orvfcd response without status. received:[" + std::to_string(received) +
                                   "]");
        Deliver(kCodeReadFailed, nullptr);
        return;
    }
    // Read once, after the response: a cancel that comes later is too late.
    if (!cancelled_.load()) Deliver(kCodeSuccess, response);
}

void RS485AccessRequest::LogCommandSlots() const {
    // Serves the log alone: a buffer without a full header, or a channel type without a slot
    // table, is passed over silently and still sent.
    if (buffer_.size() < Layout::kHeaderSize) return;
    const int type = buffer_[Layout::kHeaderChannelTypeOffset];
    const std::size_t table = Layout::CommandSlotTableOffsetOf(type);
    if (table == 0) return;
    const int channel = ChannelNumber();
    // Serial and LAN frames keep the address byte at different places. The length field is added
    // because command starts with that field and not with the frame.
    const std::size_t frame_address_byte =
        Layout::kCommandLengthFieldSize +
        (type == Layout::kChannelTypeSerial ? Layout::kSerialFrameAddressByte : Layout::kLanFrameAddressByte);
    for (int i = 0; i < Layout::kAddressCount; ++i) {
        const std::size_t at = table + Layout::kCommandSlotSize * i;
        // A buffer cut short (a caller's wrong length) has no further slots.
        if (at + Layout::kCommandSlotSize > buffer_.size()) break;
        const std::uint8_t* slot = &buffer_[at];
        const int address = slot[Layout::kCommandSlotAddressOffset];
        // Address 0 marks an unused slot; used ones may follow, so the loop goes on.
        if (address == 0) continue;
        const std::uint8_t* command = slot + Layout::kCommandOffset;
        // command[0] counts the bytes behind the length field, so the field is added. The cap
        // keeps the dump inside the command area when the count is larger than the area.
        const std::size_t count =
            std::min<std::size_t>(static_cast<std::size_t>(command[0]) + Layout::kCommandLengthFieldSize,
                                  Layout::kCommandMaxSize);
        const auto found = operation_ids_.find(address);
        // An address with no id, or with id 0, is shown as "-".
        const std::string operation =
            found == operation_ids_.end() || found->second == 0 ? "-" : std::to_string(found->second);
        // The address inside the frame decides here, not the slot's address, which cannot be 0 at
        // this point.
        const char* kind = command[frame_address_byte] == 0 ? "PutOStreamForBc" : "PutOStream";
        char head[48];
        // The longest text has 35 characters: 11 for the lowest channel number, 3 for the address,
        // 15 for the longer kind and 6 fixed ones, so it fits the 48 bytes.
        std::snprintf(head, sizeof(head), "<C%d:%02d> %s ", channel, address, kind);
        LoggerLog::Debug(kTag, std::string(head) + "[" + operation + "][" +
                                   StringUtil::ToHexDump(command, static_cast<std::int32_t>(count)) + "]");
    }
}

}  // namespace orvf
