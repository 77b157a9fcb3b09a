/*
 * Watches the board's input contacts on a thread of its own. The board's callback stores a value
 * in the shared Events and wakes TimerLoop, whose pass fetches the change records, folds them into
 * one set of contact bits and gives these to the InputContactController. Contact and relay changes
 * go on to the outlets, relay changes also to the history database. events_->mutex guards the stop
 * and poke marks and the thread object; watch_mutex_ guards the contact controller. The
 * constructor starts the board, StartTimer the thread, and Stop is final: its mark is not taken
 * back.
 */
#include "rs485/DiDoController.h"

#include <Poco/Exception.h>
#include <pthread.h>

#include <algorithm>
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
#include "settings/SystemSettingXmlManager.h"

namespace orvf {

namespace {

const char kTag[] = "DiDoCtl";

std::string Hex8(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

}  // namespace

// A later value replaces an unread one. The watch only tests it for non-zero, and the records
// themselves are fetched from the board.
void DiDoController::Events::Raise(std::int32_t value) {
    flag.store(value);
    // Taken and let go so that the watch is either before its look at the
    // flag or already waiting: the wake-up is not lost.
    { std::lock_guard<std::mutex> lock(mutex); }
    raised.notify_all();
}

// Wakes the watch without claiming that records are waiting. The wait takes notice only while the
// board is running.
void DiDoController::Events::Poke() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        poke = true;
    }
    raised.notify_all();
}

// Doubles the wait up to kLongestRetry. A wait of 0 gives kFirstRetry, which TimerLoop uses to
// begin the back-off and to reset it.
std::chrono::milliseconds DiDoController::NextRetry(std::chrono::milliseconds waited) {
    if (waited < kFirstRetry) return kFirstRetry;
    return std::min(waited * 2, kLongestRetry);
}

DiDoController::DiDoController(std::shared_ptr<BoardInterface> board, std::shared_ptr<ContactWatchOutlets> outlets)
    : board_(std::move(board)), outlets_(std::move(outlets)), events_(std::make_shared<Events>()) {
    // The callback holds neither this object nor a share in Events, so one that comes after
    // destruction finds nothing to lock and does nothing.
    std::weak_ptr<Events> events = events_;
    // Set before StartContacts so that an event right after the start already finds its receiver.
    board_->SetContactCallback([events](int value) {
        if (const auto target = events.lock()) target->Raise(value);
        return value;
    });
    const int result = board_->StartContacts(kEventMask);
    start_result_ = result;
    // A refused start does not make the object useless: TimerLoop tries again, and TryStart then
    // creates the controller missing here.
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

// Does nothing while a thread exists or after Stop. A watch that ended by itself is not restarted
// either, because its thread object stays joinable. The new thread first waits for the mutex held
// here, so timer_ is assigned before the loop begins.
void DiDoController::StartTimer() {
    std::lock_guard<std::mutex> lock(events_->mutex);
    if (timer_.joinable() || events_->stop) return;
    timer_running_ = true;
    timer_ = std::thread(&DiDoController::TimerLoop, this);
}

void DiDoController::Stop() {
    // Before the lock: the release waits for a callback that may be taking it.
    ReleaseLibrary();
    std::thread timer;
    {
        std::lock_guard<std::mutex> lock(events_->mutex);
        events_->stop = true;
        // The watch's own thread ends by itself after its pass returns.
        if (timer_.joinable() && timer_.get_id() != std::this_thread::get_id()) timer = std::move(timer_);
    }
    events_->raised.notify_all();
    // Joined without the lock, since the loop must take the mutex to see the stop mark. As the
    // thread was moved out of timer_, a second Stop finds nothing to join.
    if (timer.joinable()) timer.join();
}

bool DiDoController::IsWatching() const {
    std::lock_guard<std::mutex> lock(watch_mutex_);
    return start_result_ == 0 && input_contact_controller_ && !library_released_;
}

void DiDoController::TimerLoop() {
    // Named, so that its wake-ups can be told apart in the process's threads.
    ::pthread_setname_np(::pthread_self(), kTag);
    std::chrono::milliseconds retry = NextRetry(std::chrono::milliseconds(0));
    // Held except during a pass. The wait releases it too, so callbacks and Stop can get in.
    std::unique_lock<std::mutex> lock(events_->mutex);
    while (!events_->stop) {
        // A running board wakes the watch with its events; one that refused
        // to start is asked again after the back-off.
        const bool running = start_result_ == 0;
        // With a running board, a timeout without an event still leads to a pass after
        // kQuietCheck. While the start is refused, only stop cuts the wait short.
        events_->raised.wait_for(lock, running ? kQuietCheck : retry, [&] {
            return events_->stop || (running && (events_->flag.load() != 0 || events_->poke));
        });
        if (events_->stop) break;
        events_->poke = false;
        // The pass runs unlocked: it calls the board, and a callback arriving meanwhile needs this
        // mutex in Raise.
        lock.unlock();
        bool keep_going = true;
        try {
            if (start_result_ != 0) {
                TryStart();
                retry = start_result_ == 0 ? NextRetry(std::chrono::milliseconds(0)) : NextRetry(retry);
            }
            // Also reached right after a successful retry, so that the same pass already looks at
            // the contacts.
            if (start_result_ == 0 && !CheckCurrentDIStatus()) keep_going = false;
        } catch (const std::exception& e) {
            // A failed pass does not end the watch; keep_going is still true and the loop waits
            // for the next event or timeout.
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
    // An existing controller is kept, and with it the previous contact bits.
    if (!input_contact_controller_) {
        LoggerLog::Info(kTag, "ctif_start ok after retry, contact watch begins");
        input_contact_controller_ = std::make_unique<InputContactController>();
    }
}

// The exchange lets just the first of several callers do the release: Stop, a signal and the watch
// may all come here. The callback is removed before the contacts are stopped.
void DiDoController::ReleaseLibrary() {
    if (library_released_.exchange(true)) return;
    board_->RemoveContactCallback();
    board_->StopContacts();
}

// Handles one batch of change records. False tells TimerLoop to end the watch for good; true
// covers a finished batch as well as a pass with nothing to do.
bool DiDoController::CheckCurrentDIStatus() {
    if (start_result_ != 0) {
        LoggerLog::Fatal(kTag, "ChkCurrentDISt ctif_st not start.");
        return false;
    }
    // Held for the whole batch, including the call that receives *this. The mutex is not
    // recursive, so whatever is called back from there must not lock it again.
    std::lock_guard<std::mutex> lock(watch_mutex_);
    if (!input_contact_controller_) {
        LoggerLog::Fatal(kTag, "ChkCurrentDISt ci_controller null");
        return false;
    }
    if (const std::int32_t stop = stop_flag_) {
        LoggerLog::Fatal(kTag, "ChkCurrentDISt return eflag:" + std::to_string(stop));
        // The release may wait for a running callback. That callback takes events_->mutex, not the
        // watch_mutex_ held here, so the two do not block each other.
        ReleaseLibrary();
        return false;
    }
    if (events_->flag.load() == 0) return true;
    // Cleared before the count is asked for: a callback that comes now finds
    // its records counted by this batch, or raises the flag for the next.
    events_->flag.store(0);
    const int count = board_->ContactRecordCount();
    std::int32_t bits = input_contact_controller_->GetPreviousContactBits();
    if (count <= 0) return true;
    for (int i = 0; i < count; ++i) {
        const std::uint32_t record = board_->NextContactRecord();
        LoggerLog::Info(kTag,
                        "IN CHG [" + Hex8(record) + "] [" + std::to_string(count) + "] [" + std::to_string(i) + "]");
        // Passed on record by record, because a contact that goes on and off again within one
        // batch leaves no trace in the final bits.
        input_contact_controller_->RecordContactEdges(record);
        // The low half of a record names contacts that went on, the high half those that went off;
        // in both halves, off wins. From bits 0x0005, record 0x00010002 gives (0x0005 | 0x0002) &
        // ~0x0001 = 0x0006.
        bits = static_cast<std::int32_t>((static_cast<std::uint32_t>(bits) | (record & 0xFFFFu)) & ~(record >> 16));
    }
    LoggerLog::Debug(kTag, "CheckCurrentDIStatusCHKLOG call CheckCurrentInputContact");
    input_contact_controller_->CheckCurrentInputContact(bits, *this);
    // Stored only after the check, which can thus still compare with the old bits. If the check
    // throws, the old bits remain.
    input_contact_controller_->SetPreviousContactBits(bits);
    return true;
}

// Exceptions from the outlet end here, so a failed notification does not break off the contact
// check that reported it.
void DiDoController::NotifyContactChanges(std::shared_ptr<ContactWatchOutlets::ContactList> list) {
    try {
        outlets_->NotifyContactChanges(std::move(list));
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, std::string("NotifyContactChanges failed. what:") + e.what());
    }
}

// Writes the history before asking for it to be sent. Types other than kTypeUpr are then done; for
// that type the outlets get the new state, and only its switching off goes on to
// DetectBackwardProc. One try block covers all steps, so an exception in the history skips the
// outlets too.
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
        // Poco::Exception derives from std::exception, so its handler must stay first for the
        // extra details to be logged.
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

// Switching on inserts a new row with the UTC time; switching off enters the recovery time for
// that type and passes false for the sent flag. A failed insert is only logged, and the caller
// still goes on to send.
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
    // Stored before the outlet is called, so the state is kept even if that call throws.
    backward_flow_state_ = state;
    outlets_->DetectBackwardFlow(state);
    LoggerLog::Error(kTag, "CHKLOG DetectBackwardProc end state:" + std::to_string(state));
}

void DiDoController::OnLibrarySignal(int signal_number) {
    LoggerLog::Error(kTag, " rcv signal:" + std::to_string(signal_number));
    // Set before the poke so that the woken watch finds it and ends. A value of 0 clears the mark
    // and releases nothing.
    stop_flag_ = signal_number;
    if (signal_number == 0) return;
    ReleaseLibrary();
    LoggerLog::Error(kTag, " ctif library stop");
    // Without this, the watch could sleep on until kQuietCheck runs out before noticing the stop.
    events_->Poke();
}

void DiDoController::UpdateInputContact() {
    if (start_result_ != 0) {
        LoggerLog::Fatal(kTag, "UdInCt ctif_st not start.");
        return;
    }
    if (!SystemSettingXmlManager::GetInstance()->GetContactList()) return;
    // Keeps the previous bits from changing between the moment a batch reads them and the moment
    // it writes them back.
    std::lock_guard<std::mutex> lock(watch_mutex_);
    if (input_contact_controller_) input_contact_controller_->SetPreviousContactBits(events_->flag.load());
}

}  // namespace orvf
