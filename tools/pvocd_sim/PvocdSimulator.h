#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pvocd_sim {

// A simulated output-control daemon (pvocd): listens on its local socket,
// answers every request type of the logger from its own SQLite schedule
// files, and announces new schedules on the logger's socket.
//
// It shares no code with the logger: its records are written and read here
// by byte offsets of their own, so that a mistake in the logger's layout
// cannot be hidden by the same mistake on this side.
//
// Target powers come from the schedule file (table output_control_schedule:
// time as epoch seconds, controlRate in percent): the current target is the
// last entry that has started, the next one the first that has not (the
// current one again when there is none); the power is the rate of the
// certified capacity the logger sent. Without entries both answers have
// status 11 (no limit needed). The plant id of a fixed-schedule reply is read
// from output_control_schedule_update_info.
//
// Faults change the answers at run time. Every operation may be called from
// any thread.
class PvocdSimulator {
public:
    enum class Fault {
        kNone,
        kCloseWithoutReply,  // read the request, close without writing
        kWrongType,          // answer with the record of another type
        kOversized,          // a correct reply followed by junk, 600 bytes in all
        kSplit,              // the reply in pieces of 7 bytes with pauses between
        kHoldOpen,           // the reply, then the connection stays open until Release
        kNoAnswerHold,       // read the request, write nothing, stay open until Release
    };

    struct Options {
        std::string socket_path;
        std::string schedule_db;  // empty: no schedule
        std::string info_db;      // empty: no update information
        std::string logger_socket;
    };

    struct Received {
        std::int32_t type = 0;
        std::vector<std::uint8_t> bytes;
    };

    explicit PvocdSimulator(Options options);
    ~PvocdSimulator();
    PvocdSimulator(const PvocdSimulator&) = delete;
    PvocdSimulator& operator=(const PvocdSimulator&) = delete;

    // Listens and serves on a thread of its own; false when the socket
    // cannot be made (a file at the path is replaced only when it is a
    // socket).
    bool Start();
    // Closes every connection, stops serving and removes the socket file.
    void Stop();

    void SetFault(Fault fault);
    // A status other than -1 replaces the status of every target answer.
    void SetStatusOverride(std::int32_t status);
    // The answer of the result replies (types 2, 3, 5, 8) and of type 4.
    void SetResult(std::int32_t result, std::int32_t code, const std::string& message);
    // "Now" for the schedule, epoch seconds; the system clock by default.
    void SetNow(std::function<std::int64_t()> now);
    // Lets held connections go (closes them).
    void Release();

    std::vector<Received> Requests() const;
    std::size_t RequestCount() const;
    void ClearRequests();
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

    // Sends a schedule announcement (type 1, or the given raw bytes) to the
    // logger's socket and answers the bytes of its reply; empty when the
    // exchange failed.
    std::vector<std::uint8_t> AnnounceRaw(const std::vector<std::uint8_t>& request,
                                          std::chrono::milliseconds timeout);
    // The result field of the reply to a type 1 announcement; -1 when no
    // 12-byte reply of type 1 came.
    std::int32_t Announce(std::chrono::milliseconds timeout);

    // Little-endian field access, for the tests of the records.
    static std::int32_t GetInt32(const std::vector<std::uint8_t>& bytes, std::size_t offset);
    static double GetDouble(const std::vector<std::uint8_t>& bytes, std::size_t offset);
    static std::string GetText(const std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t width);

    // The reply this simulator gives to a request (without faults).
    std::vector<std::uint8_t> Answer(const std::vector<std::uint8_t>& request);

private:
    void Serve();
    void Handle(int fd);
    void Hold(int fd);
    bool TargetOf(std::int32_t type, std::int64_t now, std::int64_t* time, std::int32_t* rate);
    std::string PlantId();

    const Options options_;
    int listen_fd_ = -1;
    int wake_pipe_[2] = {-1, -1};
    std::thread thread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Fault fault_ = Fault::kNone;
    std::int32_t status_override_ = -1;
    std::int32_t result_ = 0;
    std::int32_t code_ = 0;
    std::string message_ = "OK";
    std::function<std::int64_t()> now_;
    std::vector<Received> received_;
    std::vector<int> held_;
    bool stopping_ = false;
};

}  // namespace pvocd_sim
