#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/BoardInterface.h"
#include "platform/BoardSocketProtocol.h"
#include "platform/LocalSocket.h"

namespace orvf {

// The board of a machine whose board libraries are stood in for by the board
// simulator program (tools/board_sim, orvf_board_sim --board-socket): every
// call goes over a local socket to it (wire: BoardSocketProtocol).
//
// Calls run one at a time on one call connection, each within the call
// deadline (connecting included). A call that fails closes the connection
// and answers with a negative errno value (-ENOENT, -ECONNREFUSED,
// -ETIMEDOUT, -ECONNRESET, -EPROTO, ...), so that a simulator that is gone
// or stalled never holds the daemon longer than the deadline; the next call
// connects again. Calls whose result has no room for a code answer as the
// libraries do without records: no record pending, record 0.
//
// The callbacks run on this object's own event thread, which sleeps on an
// event connection until the simulator announces something. The event
// connection is made when a callback is given and again whenever a call has
// had to connect anew (the simulator came back); a simulator that restarts
// has a fresh board, which the daemon's own retries start again.
class SocketBoard : public BoardInterface {
public:
    static constexpr std::chrono::milliseconds kDefaultCallDeadline{2000};

    // The path as given; the caller resolves it.
    explicit SocketBoard(std::string path, std::chrono::milliseconds call_deadline = kDefaultCallDeadline);
    // Stops the event thread (a callback that runs is waited for).
    ~SocketBoard() override;
    SocketBoard(const SocketBoard&) = delete;
    SocketBoard& operator=(const SocketBoard&) = delete;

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

    const std::string& Path() const { return path_; }
    // Whether the event connection is up (the simulator's announcements
    // reach the callbacks).
    bool IsListening() const;

private:
    using Message = BoardSocketProtocol::Message;

    // 0 with the reply, or a negative code.
    int Call(Message request, Message* reply);
    // A call whose reply's a is the result.
    int ResultOf(std::uint8_t op, std::uint8_t library = 0, std::int32_t a = 0, std::int32_t b = 0);
    void Lost(const char* what, int code);
    void Reached();

    void EventLoop();
    // Makes and subscribes the event connection; false when it cannot.
    bool Subscribe(LocalSocket& link);
    // Delivers announcements until the link fails or the object closes.
    void Listen(LocalSocket& link);
    void Deliver(const Message& event);
    void RemoveCallback(bool contact);

    const std::string path_;
    const std::chrono::milliseconds call_deadline_;

    std::timed_mutex call_mutex_;
    LocalSocket call_socket_;

    mutable std::mutex event_mutex_;
    std::condition_variable event_wake_;
    std::condition_variable idle_;
    ContactCallback contact_callback_;
    AnalogCallback analog_callback_;
    bool in_callback_ = false;
    bool want_link_ = true;
    bool listening_ = false;
    bool closing_ = false;
    // Says once that the simulator is gone, and once that it is back.
    bool lost_ = false;
    int stop_fd_ = -1;
    std::thread event_thread_;
};

}  // namespace orvf
