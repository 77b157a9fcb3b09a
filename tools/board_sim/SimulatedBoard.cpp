/*
 * Turns changes of simulated contacts and of an analog level into queued events, and passes them
 * to registered callbacks on one background thread. A change on the plant side may first send the
 * stored frames into the sent list, then queue an event if that library is started. The thread
 * sleeps until an event and its callback are both present, and calls back with the mutex released,
 * so a callback can fetch records from the same object. Helpers such as Injected, Fire and HasWork
 * expect the mutex held; it is not recursive.
 */
#include "SimulatedBoard.h"

#include <cstdio>
#include <sstream>

namespace orvf_board_sim {

// The thread is the last member declared, so the mutex, flags and queues that CallbackLoop uses
// exist before it starts.
SimulatedBoard::SimulatedBoard() : callback_thread_(&SimulatedBoard::CallbackLoop, this) {}

SimulatedBoard::~SimulatedBoard() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex so that CallbackLoop cannot miss it between testing its condition
        // and going to sleep.
        closing_ = true;
    }
    wake_.notify_all();
    callback_thread_.join();
}

void SimulatedBoard::CallbackLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return closing_ || HasWork(); });
        if (closing_) return;
        std::function<int(int)> callback;
        int value = 0;
        if (announce_ && callback_) {
            // Cleared before the call, so a change that arrives while the callback runs announces
            // again. Changes queued before the thread wakes share one call: three records give a
            // single callback with 3.
            announce_ = false;
            // The library passes a non-zero value; the count serves.
            value = static_cast<int>(records_.size());
            // The records may have been read, or cleared by StopContacts, since the announcement.
            if (value == 0) continue;
            callback = callback_;
        } else {
            // HasWork let the loop through and the contact case is ruled out, so an analog event
            // and its callback are present. One call takes one event.
            value = analog_events_.front();
            analog_events_.pop_front();
            callback = analog_callback_;
        }
        // Set before the lock is released, so a Remove method that gets the mutex meanwhile waits
        // for this call. The local copy keeps the function alive when the member is cleared.
        in_callback_ = true;
        lock.unlock();
        callback(value);
        lock.lock();
        in_callback_ = false;
        ++callbacks_delivered_;
        idle_.notify_all();
    }
}

// An event without its callback is not work: it stays pending until one is set, instead of keeping
// the loop spinning.
bool SimulatedBoard::HasWork() const {
    return (announce_ && callback_) || (!analog_events_.empty() && analog_callback_);
}

void SimulatedBoard::SetContactCallback(ContactCallback callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    callback_ = std::move(callback);
    if (!records_.empty()) announce_ = true;
    wake_.notify_all();
}

void SimulatedBoard::RemoveContactCallback() {
    std::unique_lock<std::mutex> lock(mutex_);
    callback_ = nullptr;
    // The wait releases the mutex so that the callback can finish. The flag covers both kinds, so
    // a running analog callback delays this too.
    idle_.wait(lock, [this] { return !in_callback_; });
}

int SimulatedBoard::StartContacts(std::uint32_t event_mask) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++start_calls_;
    if (const int code = Injected(Call::kStart)) return code;
    started_ = true;
    mask_ = event_mask;
    return 0;
}

void SimulatedBoard::StopContacts() {
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = false;
    records_.clear();
}

int SimulatedBoard::ContactRecordCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(records_.size());
}

std::uint32_t SimulatedBoard::NextContactRecord() {
    std::lock_guard<std::mutex> lock(mutex_);
    // 0 can stand for an empty queue because SetContact never queues a record of 0.
    if (records_.empty()) return 0;
    const std::uint32_t record = records_.front();
    records_.pop_front();
    return record;
}

int SimulatedBoard::StartAnalog() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (const int code = Injected(Call::kStartAnalog)) return code;
    analog_started_ = true;
    return 0;
}

int SimulatedBoard::StopAnalog() {
    std::lock_guard<std::mutex> lock(mutex_);
    analog_started_ = false;
    analog_events_.clear();
    return 0;
}

void SimulatedBoard::SetAnalogCallback(AnalogCallback callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    analog_callback_ = std::move(callback);
    wake_.notify_all();
}

void SimulatedBoard::RemoveAnalogCallback() {
    std::unique_lock<std::mutex> lock(mutex_);
    analog_callback_ = nullptr;
    idle_.wait(lock, [this] { return !in_callback_; });
}

int SimulatedBoard::ReadAnalogValue(std::int32_t* value) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (const int code = Injected(Call::kReadAnalog)) return code;
    if (value) *value = analog_value_;
    return 0;
}

int SimulatedBoard::ResetPortStopCommands(Library library, int port) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (const int code = Injected(Call::kResetPort)) return code;
    StoredOf(library).ports.erase(port);
    return 0;
}

int SimulatedBoard::SetUnicast(Library library, int port, int slot, int length, const std::uint8_t* frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (const int code = Injected(Call::kSetUnicast)) return code;
    // Checked after the injected failure, so a call with bad arguments still uses one up.
    if (slot < 1 || slot > kSlotCount || length <= 0 || length > 256 || !frame) return -22;
    // The first frame for a port creates its entry with five empty slots; slot 1 lands at index 0.
    StoredOf(library).ports[port][slot - 1].assign(frame, frame + length);
    return 0;
}

int SimulatedBoard::SetTrigger(Library library, std::int32_t trigger) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (const int code = Injected(Call::kSetTrigger)) return code;
    StoredOf(library).trigger = trigger;
    return 0;
}

int SimulatedBoard::ResetAllStopCommands(Library library) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (const int code = Injected(Call::kResetAll)) return code;
    StoredOf(library).ports.clear();
    return 0;
}

bool SimulatedBoard::SetContact(int number, bool on) {
    if (number < 1 || number > kContactCount) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    const std::uint32_t bit = 1u << (number - 1);
    // Setting a contact to the state it already has succeeds without an edge: nothing fires and
    // nothing is queued.
    if (((contacts_ & bit) != 0) == on) return true;
    contacts_ = on ? (contacts_ | bit) : (contacts_ & ~bit);
    // Comes before the started_ test, so the stored frames go out even while the contact library
    // is stopped. Only switching on fires.
    if (on && contact_.trigger && *contact_.trigger == TriggerCodeOf(number)) Fire(contact_);
    if (!started_) return true;
    // On edges use the low 16 bits, off edges the high 16: contact 3 gives 0x4 going on and
    // 0x40000 going off.
    const std::uint32_t record = (on ? bit : bit << 16) & mask_;
    if (record == 0) return true;
    if (records_.size() >= kQueueLimit) records_.pop_front();
    records_.push_back(record);
    announce_ = true;
    wake_.notify_all();
    return true;
}

bool SimulatedBoard::IsContactOn(int number) const {
    if (number < 1 || number > kContactCount) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    return (contacts_ >> (number - 1) & 1u) != 0;
}

void SimulatedBoard::SetAnalogValue(std::int32_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A reverse power pulls the input down: the board acts when the level
    // falls below the trigger, not again while it stays there.
    const bool falls = analog_.trigger && analog_value_ >= *analog_.trigger && value < *analog_.trigger;
    // Stored only after the comparison with the old level. With a trigger of -50, a step from -50
    // to -60 fires, a further step to -70 does not, and a return to -50 arms it again.
    analog_value_ = value;
    if (!falls) return;
    Fire(analog_);
    if (!analog_started_) return;
    if (analog_events_.size() >= kQueueLimit) analog_events_.pop_front();
    analog_events_.push_back(value);
    wake_.notify_all();
}

std::int32_t SimulatedBoard::GetAnalogValue() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return analog_value_;
}

void SimulatedBoard::FailNext(Call call, int times, int code, int skip) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (times <= 0 || code == 0) {
        failures_.erase(call);
        return;
    }
    failures_[call] = Failure{skip < 0 ? 0 : skip, times, code};
}

// With skip 1, times 2 and code -5, successive calls get 0, -5, -5 and then 0, as the entry is
// erased with its last failure.
int SimulatedBoard::Injected(Call call) {
    const auto found = failures_.find(call);
    if (found == failures_.end()) return 0;
    Failure& failure = found->second;
    if (failure.skip > 0) {
        --failure.skip;
        return 0;
    }
    const int code = failure.code;
    if (--failure.times <= 0) failures_.erase(found);
    return code;
}

std::int32_t SimulatedBoard::TriggerCodeOf(int contact) {
    switch (contact) {
        case 1:
            return 1;
        case 2:
            return 2;
        case 3:
            return 4;
        case 4:
            return 8;
        default:
            return -1;
    }
}

// Ports go in ascending number, since the map is ordered, and slots from first to last within
// each.
void SimulatedBoard::Fire(const Stored& stored) {
    for (const auto& port : stored.ports) {
        for (const auto& frame : port.second) {
            if (!frame.empty()) sent_.push_back(frame);
        }
    }
}

std::array<std::vector<std::uint8_t>, SimulatedBoard::kSlotCount> SimulatedBoard::StoredFrames(Library library,
                                                                                               int port) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Stored& stored = StoredOf(library);
    const auto found = stored.ports.find(port);
    if (found == stored.ports.end()) return {};
    return found->second;
}

std::optional<std::int32_t> SimulatedBoard::Trigger(Library library) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return StoredOf(library).trigger;
}

std::vector<std::vector<std::uint8_t>> SimulatedBoard::SentFrames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
}

int SimulatedBoard::StartCalls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return start_calls_;
}

bool SimulatedBoard::IsStarted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
}

bool SimulatedBoard::IsAnalogStarted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return analog_started_;
}

bool SimulatedBoard::HasAnalogCallback() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<bool>(analog_callback_);
}

bool SimulatedBoard::HasCallback() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<bool>(callback_);
}

int SimulatedBoard::CallbacksDelivered() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return callbacks_delivered_;
}

const char* SimulatedBoard::CallName(Call call) {
    switch (call) {
        case Call::kStart:
            return "start";
        case Call::kResetPort:
            return "reset";
        case Call::kSetUnicast:
            return "unicast";
        case Call::kSetTrigger:
            return "trigger";
        case Call::kResetAll:
            return "resetall";
        case Call::kStartAnalog:
            return "analogstart";
        case Call::kReadAnalog:
            return "analogread";
    }
    return "?";
}

// Compares against CallName, so a new Call must be added both there and to this list to be found.
std::optional<SimulatedBoard::Call> SimulatedBoard::CallNamed(const std::string& name) {
    for (Call call : {Call::kStart, Call::kResetPort, Call::kSetUnicast, Call::kSetTrigger, Call::kResetAll,
                      Call::kStartAnalog, Call::kReadAnalog}) {
        if (name == CallName(call)) return call;
    }
    return std::nullopt;
}

std::string SimulatedBoard::Dump() const {
    // Held for the whole text, so that it shows one moment. The fields are read directly because
    // the public getters would lock the same mutex again.
    std::lock_guard<std::mutex> lock(mutex_);
    std::ostringstream out;
    char word[16];
    std::snprintf(word, sizeof word, "0x%04x", contacts_);
    out << "contacts " << word << "\n";
    out << "started " << (started_ ? 1 : 0) << " starts " << start_calls_ << " pending " << records_.size() << "\n";
    out << "analog " << analog_value_ << " started " << (analog_started_ ? 1 : 0) << "\n";
    for (const auto library : {Library::kContact, Library::kAnalog}) {
        const char* name = library == Library::kContact ? "ctif" : "angif";
        const Stored& stored = StoredOf(library);
        out << name << " trigger ";
        if (stored.trigger) {
            out << *stored.trigger;
        } else {
            out << "none";
        }
        out << "\n";
        for (const auto& port : stored.ports) {
            for (int slot = 0; slot < kSlotCount; ++slot) {
                out << name << " port " << port.first << " slot " << slot + 1 << ":";
                for (const std::uint8_t byte : port.second[slot]) {
                    std::snprintf(word, sizeof word, " %02x", byte);
                    out << word;
                }
                out << "\n";
            }
        }
    }
    out << "sent " << sent_.size() << "\n";
    return out.str();
}

}  // namespace orvf_board_sim
