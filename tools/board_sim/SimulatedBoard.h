#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/BoardInterface.h"

namespace orvf_board_sim {

// A logger board in the process: sixteen contact inputs whose changes the
// contact library queues as change records and announces on a callback
// thread of its own, an analog input whose fall below the analog library's
// trigger level is announced on the same thread, and per library and port
// five stored RS-485 stop frames with the library's trigger. Failures are injected per
// call. Shares nothing with the daemon but the interface it implements.
//
// Every operation may be called from any thread, except that the callback
// must not call RemoveContactCallback or RemoveAnalogCallback (they wait for
// the callback to return).
class SimulatedBoard : public orvf::BoardInterface {
public:
    enum class Call { kStart, kResetPort, kSetUnicast, kSetTrigger, kResetAll, kStartAnalog, kReadAnalog };

    static constexpr int kContactCount = 16;
    static constexpr int kSlotCount = 5;
    // Records beyond this are dropped oldest first, as a full queue does.
    static constexpr std::size_t kQueueLimit = 1024;
    // The error code of an injected failure unless another is given.
    static constexpr int kInjectedError = -5;

    SimulatedBoard();
    ~SimulatedBoard() override;
    SimulatedBoard(const SimulatedBoard&) = delete;
    SimulatedBoard& operator=(const SimulatedBoard&) = delete;

    // ---- The libraries' calls ----
    void SetContactCallback(ContactCallback callback) override;
    void RemoveContactCallback() override;
    int StartContacts(std::uint32_t event_mask) override;
    void StopContacts() override;
    int ContactRecordCount() override;
    std::uint32_t NextContactRecord() override;
    int StartAnalog() override;
    int StopAnalog() override;
    void SetAnalogCallback(AnalogCallback callback) override;
    void RemoveAnalogCallback() override;
    int ReadAnalogValue(std::int32_t* value) override;
    int ResetPortStopCommands(Library library, int port) override;
    int SetUnicast(Library library, int port, int slot, int length, const std::uint8_t* frame) override;
    int SetTrigger(Library library, std::int32_t trigger) override;
    int ResetAllStopCommands(Library library) override;

    // ---- The plant side ----
    // Contact 1 to 16; a change while the library runs and the event mask
    // has the edge queues a record and wakes the callback thread. False for
    // a number outside 1 to 16.
    bool SetContact(int number, bool on);
    bool IsContactOn(int number) const;
    // A fall from the analog trigger level or above to below it sends the
    // analog library's stored frames and, while that library runs, is
    // announced to its callback with the new value.
    void SetAnalogValue(std::int32_t value);
    std::int32_t GetAnalogValue() const;

    // ---- Failures ----
    // After `skip` calls that succeed, the next `times` calls fail with the
    // code (times 0 clears).
    void FailNext(Call call, int times, int code = kInjectedError, int skip = 0);

    // ---- What the board holds ----
    // The port's five slots (an empty frame: nothing stored).
    std::array<std::vector<std::uint8_t>, kSlotCount> StoredFrames(Library library, int port) const;
    std::optional<std::int32_t> Trigger(Library library) const;
    // The frames the board sent by itself when a trigger fired, in order.
    std::vector<std::vector<std::uint8_t>> SentFrames() const;
    int StartCalls() const;
    bool IsStarted() const;
    bool IsAnalogStarted() const;
    bool HasCallback() const;
    bool HasAnalogCallback() const;
    // Callbacks that have returned.
    int CallbacksDelivered() const;
    // A person's view of all of it, one fact a line.
    std::string Dump() const;

    static const char* CallName(Call call);
    static std::optional<Call> CallNamed(const std::string& name);

private:
    struct Stored {
        std::map<int, std::array<std::vector<std::uint8_t>, kSlotCount>> ports;
        std::optional<std::int32_t> trigger;
    };

    // The injected result of this call, or 0; with mutex_ held.
    int Injected(Call call);
    Stored& StoredOf(Library library) { return library == Library::kContact ? contact_ : analog_; }
    const Stored& StoredOf(Library library) const { return library == Library::kContact ? contact_ : analog_; }
    // The contact library's trigger code of a contact (1, 2, 4 for 1 to 3;
    // 8 for contact 4, the board's UPR input).
    static std::int32_t TriggerCodeOf(int contact);
    // Sends every stored frame of the library; with mutex_ held.
    void Fire(const Stored& stored);
    void CallbackLoop();
    bool HasWork() const;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    bool closing_ = false;
    bool started_ = false;
    std::uint32_t mask_ = 0;
    std::uint32_t contacts_ = 0;
    std::int32_t analog_value_ = 0;
    std::deque<std::uint32_t> records_;
    bool announce_ = false;
    ContactCallback callback_;
    bool analog_started_ = false;
    std::deque<std::int32_t> analog_events_;
    AnalogCallback analog_callback_;
    bool in_callback_ = false;
    int callbacks_delivered_ = 0;
    int start_calls_ = 0;
    struct Failure {
        int skip = 0;
        int times = 0;
        int code = 0;
    };
    std::map<Call, Failure> failures_;
    Stored contact_;
    Stored analog_;
    std::vector<std::vector<std::uint8_t>> sent_;
    std::thread callback_thread_;
};

}  // namespace orvf_board_sim
