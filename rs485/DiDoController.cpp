#include "rs485/DiDoController.h"

#include <Poco/Exception.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <vector>

#include "database/ORHistoryDatabase.h"
#include "foundation/LoggerLog.h"
#include "foundation/TimeStamp.h"
#include "platform/BoardInterface.h"
#include "rs485/InputContactController.h"

namespace orvf {

namespace {

const char kTag[] = "DiDoCtl";
constexpr std::chrono::milliseconds kTick{100};

std::string Hex8(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

}  // namespace

DiDoController::DiDoController(std::shared_ptr<BoardInterface> board, std::shared_ptr<ContactWatchOutlets> outlets)
    : board_(std::move(board)),
      outlets_(std::move(outlets)),
      event_flag_(std::make_shared<std::atomic<std::int32_t>>(0)) {
    std::weak_ptr<std::atomic<std::int32_t>> flag = event_flag_;
    board_->SetContactCallback([flag](int value) {
        if (const auto target = flag.lock()) target->store(value);
        return value;
    });
    const int result = board_->StartContacts(kEventMask);
    start_result_ = result;
    if (result != 0) {
        LoggerLog::Fatal(kTag, "DiDoController ctif_start fail[" + std::to_string(result) + "]");
        return;
    }
    input_contact_controller_ = std::make_unique<InputContactController>();
}

DiDoController::~DiDoController() {
    Stop();
    std::lock_guard<std::mutex> lock(watch_mutex_);
    input_contact_controller_.reset();
}

void DiDoController::StartTimer() {
    std::lock_guard<std::mutex> lock(timer_mutex_);
    if (timer_.joinable() || timer_stop_) return;
    timer_running_ = true;
    timer_ = std::thread(&DiDoController::TimerLoop, this);
}

void DiDoController::Stop() {
    ReleaseLibrary();
    std::thread timer;
    {
        std::lock_guard<std::mutex> lock(timer_mutex_);
        timer_stop_ = true;
        // The timer's own thread ends by itself after its tick returns.
        if (timer_.joinable() && timer_.get_id() != std::this_thread::get_id()) timer = std::move(timer_);
    }
    timer_wake_.notify_all();
    if (timer.joinable()) timer.join();
}

bool DiDoController::IsWatching() const {
    std::lock_guard<std::mutex> lock(watch_mutex_);
    return start_result_ == 0 && input_contact_controller_ && !library_released_;
}

void DiDoController::TimerLoop() {
    std::unique_lock<std::mutex> lock(timer_mutex_);
    auto next = std::chrono::steady_clock::now() + kTick;
    while (!timer_stop_) {
        if (timer_wake_.wait_until(lock, next, [this] { return timer_stop_; })) break;
        next += kTick;
        // A tick that overran is not made up for with a burst.
        const auto now = std::chrono::steady_clock::now();
        if (next < now) next = now + kTick;
        lock.unlock();
        bool keep_going = true;
        try {
            if (start_result_ != 0) TryStart();
            if (start_result_ == 0 && !CheckCurrentDIStatus()) keep_going = false;
        } catch (const std::exception& e) {
            LoggerLog::Error(kTag, std::string("OnTimer failed. what:") + e.what());
        }
        if (!keep_going) ReleaseLibrary();
        lock.lock();
        if (!keep_going) break;
    }
    timer_running_ = false;
}

void DiDoController::TryStart() {
    const int result = board_->StartContacts(kEventMask);
    start_result_ = result;
    if (result != 0) return;
    std::lock_guard<std::mutex> lock(watch_mutex_);
    if (!input_contact_controller_) {
        LoggerLog::Info(kTag, "ctif_start ok after retry, contact watch begins");
        input_contact_controller_ = std::make_unique<InputContactController>();
    }
}

void DiDoController::ReleaseLibrary() {
    if (library_released_.exchange(true)) return;
    board_->RemoveContactCallback();
    board_->StopContacts();
}

bool DiDoController::CheckCurrentDIStatus() {
    if (start_result_ != 0) {
        LoggerLog::Fatal(kTag, "ChkCurrentDISt ctif_st not start.");
        return false;
    }
    std::lock_guard<std::mutex> lock(watch_mutex_);
    if (!input_contact_controller_) {
        LoggerLog::Fatal(kTag, "ChkCurrentDISt ci_controller null");
        return false;
    }
    if (const std::int32_t stop = stop_flag_) {
        LoggerLog::Fatal(kTag, "ChkCurrentDISt return eflag:" + std::to_string(stop));
        ReleaseLibrary();
        return false;
    }
    if (event_flag_->load() == 0) return true;
    // Cleared before the count is asked for: a callback that comes now finds
    // its records counted by this batch, or raises the flag for the next.
    event_flag_->store(0);
    const int count = board_->ContactRecordCount();
    std::int32_t bits = input_contact_controller_->GetPreviousContactBits();
    if (count <= 0) return true;
    for (int i = 0; i < count; ++i) {
        const std::uint32_t record = board_->NextContactRecord();
        LoggerLog::Info(kTag,
                        "IN CHG [" + Hex8(record) + "] [" + std::to_string(count) + "] [" + std::to_string(i) + "]");
        input_contact_controller_->RecordContactEdges(record);
        bits = static_cast<std::int32_t>((static_cast<std::uint32_t>(bits) | (record & 0xFFFFu)) & ~(record >> 16));
    }
    LoggerLog::Debug(kTag, "CheckCurrentDIStatusCHKLOG call CheckCurrentInputContact");
    input_contact_controller_->CheckCurrentInputContact(bits, *this);
    input_contact_controller_->SetPreviousContactBits(bits);
    return true;
}

void DiDoController::NotifyContactChanges(std::shared_ptr<ContactWatchOutlets::ContactList> list) {
    try {
        outlets_->NotifyContactChanges(std::move(list));
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, std::string("NotifyContactChanges failed. what:") + e.what());
    }
}

void DiDoController::OvgrUprRprContactChanged(bool on, std::int32_t type) {
    const std::string name = "OvgrUprRprContactChanged";
    try {
        LoggerLog::Error(kTag, "CHKLOG flag:" + std::to_string(on ? 1 : 0) + "state:" + std::to_string(type));
        RecordRelayHistory(type, on);
        SendRelayHistory();
        if (type != ORHistoryDatabase::kTypeUpr) return;
        outlets_->SetUprContactState(on);
        outlets_->SetOutputZeroRate();
        if (on) {
            LoggerLog::Error(kTag, "CHKLOG Changed return flag true");
            return;
        }
        DetectBackwardProc(ORHistoryDatabase::kTypeUpr);
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, name + " failed. displayText:" + e.displayText());
        LoggerLog::Error(kTag, name + " failed. error code:" + std::to_string(e.code()));
        LoggerLog::Error(kTag, name + " failed. message:" + e.message());
        LoggerLog::Error(kTag, name + " failed. name:" + e.name());
        LoggerLog::Error(kTag, name + " failed. what:" + e.what());
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, name + " failed. what:" + e.what());
    }
}

void DiDoController::RecordRelayHistory(std::int32_t type, bool on) {
    const std::shared_ptr<TimeStamp> now = TimeStamp::Now();
    ORHistoryDatabase* history = ORHistoryDatabase::GetInstance();
    if (on) {
        LoggerLog::Debug(kTag, "In Ct Detect DB insert st:" + std::to_string(type));
        auto row = std::make_shared<OvgrRprHistoryData>();
        row->error_date = now->FormatUtc("%Y-%m-%d %H:%M:%S");
        row->error_type = type;
        if (!history->InsertOvgrRprHistory({row})) {
            LoggerLog::Error(kTag,
                             "In Ct Detect DB insert fail. date:" + row->error_date + " st:" + std::to_string(type));
        }
        return;
    }
    LoggerLog::Debug(kTag, "In Ct Recover DB insert");
    history->UpdateRecoverDateAndSentFlag(type, now, false);
}

void DiDoController::SendRelayHistory() {
    LoggerLog::Debug(kTag, "In Ct Detect Cloud snd");
    outlets_->SendRelayHistory();
}

void DiDoController::DetectBackwardProc(std::int32_t state) {
    backward_flow_state_ = state;
    outlets_->DetectBackwardFlow(state);
    LoggerLog::Error(kTag, "CHKLOG DetectBackwardProc end state:" + std::to_string(state));
}

void DiDoController::OnLibrarySignal(int signal_number) {
    LoggerLog::Error(kTag, " rcv signal:" + std::to_string(signal_number));
    stop_flag_ = signal_number;
    if (signal_number == 0) return;
    ReleaseLibrary();
    LoggerLog::Error(kTag, " ctif library stop");
}

}  // namespace orvf
