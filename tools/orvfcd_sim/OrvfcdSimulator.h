// A stand-in for the communication daemon: it serves the daemon's binary
// exchange on a local socket and answers every filled command slot from a
// simulated device (libmodbus register maps for Modbus RTU and TCP, a table
// for ASCII). Faults can be switched on at run time, from a test through the
// methods below or from outside through the control socket.
#pragma once

#include "OrvfcdLayout.h"
#include "OrvfcdPlant.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orvfsim {

struct SimulatorOptions {
    std::string socket_path;             // the exchange socket (required)
    std::string control_path;            // the control socket; empty: none
    std::string log_path;                // JSON lines appended here; empty: none
    std::ostream* log_stream = nullptr;  // or here (not owned; outlives the simulator)
    // Longest wait for a client's request bytes and for each write of a reply.
    std::chrono::milliseconds io_timeout{10000};
    // Connections served at the same time; further ones wait in the backlog.
    std::size_t max_connections = 16;
    // Exchange records kept for Exchanges and WaitForExchange (about 20 kB
    // each); older ones are dropped. 0 keeps all.
    std::size_t max_records = 1000;
};

struct PortEntry {
    int address = 0;
    uint8_t line = 0;
    uint16_t timeout_ms = 0;
    uint8_t delimiter_type = 0;
    uint8_t delimiter_bytes = 0;
    uint8_t interval = 0;
};

struct LanEntry {
    int address = 0;
    std::string ip;
    int32_t port = 0;
    int32_t unit_id = 0;
    int16_t timeout_ms = 0;
};

struct SlotRecord {
    int address = 0;  // the slot's address byte (its position is address - 1)
    std::array<uint8_t, layout::kSlotBodySize> raw{};
    int16_t length = 0;
    std::vector<uint8_t> frame;  // the query, at most 126 bytes
    std::vector<uint8_t> reply;  // the received bytes put into the result slot
    int status_bits = 0;
    int16_t result_length = 0;  // the length written into the result slot
    // A Modbus RTU broadcast (slave byte 0): every device on the bus at the
    // slot's line settings takes it and none answers.
    bool broadcast = false;
    bool broadcast_crc_ok = false;  // the frame's CRC is right
    int broadcast_receivers = 0;    // devices it reached
    // The holding registers a write query (function 6 or 16) set, as
    // (register, value), once a device took it.
    std::vector<std::pair<uint16_t, uint16_t>> writes;
};

struct ExchangeRecord {
    std::size_t index = 0;  // 1 for the first exchange of this simulator
    // Order in which the requests arrived (1 for the first): the records
    // themselves come in the order the clients closed their exchanges.
    std::size_t arrival = 0;
    int32_t declared_size = 0;
    std::size_t received_size = 0;
    int channel_type = 0;
    int32_t header_channel = 0;
    int32_t body_channel = 0;             // serial offset 64
    int baud_code = 0;                    // serial offset 68
    std::vector<PortEntry> port_entries;  // 31 on a serial request
    std::vector<LanEntry> lan_entries;    // 31 on a LAN request
    std::vector<SlotRecord> slots;        // the filled ones, in address order
    std::vector<uint8_t> request;
    std::vector<uint8_t> response;  // what was written (fewer bytes on a fault)
    int32_t daemon_status = 0;
    std::string fault;  // the exchange fault that shaped it; empty: none
};

class OrvfcdSimulator {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    OrvfcdSimulator(Plant plant, SimulatorOptions options);
    ~OrvfcdSimulator();
    OrvfcdSimulator(const OrvfcdSimulator&) = delete;
    OrvfcdSimulator& operator=(const OrvfcdSimulator&) = delete;

    // Binds the sockets and starts serving; false with the reason in *error
    // when a socket or the log cannot be opened or the plant is unusable.
    bool Start(std::string* error = nullptr);
    // Ends every connection (stalled ones too), joins every thread and
    // removes the socket files. Called by the destructor.
    void Stop();

    // The time the power curve and the energy counter see; the system clock
    // unless a test fixes it.
    void SetClock(Clock clock);

    // Faults of one device's result slot.
    void SetStatusBits(int channel, int address, int bits);  // 4, 8, 16 or an OR of them; 0 clears
    void SetLength439(int channel, int address, bool on);
    void SetBadCrc(int channel, int address, bool on);      // the reply's last byte is flipped
    void SetWrongSlave(int channel, int address, bool on);  // slave byte / unit id + 1, CRC kept valid
    // Faults of the whole exchange.
    void SetReplyDelay(std::chrono::milliseconds delay);
    void SetDaemonStatus(int status);  // non-zero: nothing performed, this status answered (10 busy)
    void SetCloseWithoutReply(bool on);
    void SetPartialResponse(bool on);  // 100 response bytes, then close
    // Reads the request and answers nothing until `until`, ClearFaults or Stop.
    void SetStall(std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max());
    // Ends a stall: held exchanges are answered now, with the faults then set.
    void EndStall();
    // Stops listening and removes the socket file; false switches it back.
    // Returns once the socket is gone (or back); false when that failed.
    bool SetNoSocket(bool on);
    void ClearFaults();

    // Register access of a device's map; nullopt / false when the device or
    // the register does not exist.
    std::optional<uint16_t> GetRegister(int channel, int address, RegisterTable table, uint16_t reg);
    bool SetRegister(int channel, int address, RegisterTable table, uint16_t reg, uint16_t value);

    // Exchanges ended so far (dropped records included).
    std::size_t ExchangeCount() const;
    // The records still kept, oldest first.
    std::vector<ExchangeRecord> Exchanges() const;
    // The n-th exchange (1-based) once it has ended, or nullopt at the
    // deadline or when its record was dropped already.
    std::optional<ExchangeRecord> WaitForExchange(std::size_t n, std::chrono::milliseconds timeout) const;
    // Requests read so far, counted before they are answered (a stalled
    // exchange counts here but is recorded only when it ends).
    std::size_t RequestCount() const;
    bool WaitForRequests(std::size_t n, std::chrono::milliseconds timeout) const;

    // One control command line (without its newline) -> one reply line, as
    // the control socket answers it.
    std::string Control(const std::string& line);
    static std::string ControlHelp();

    const std::string& socket_path() const { return options_.socket_path; }

private:
    struct Device;
    struct DeviceFault {
        int status_bits = 0;
        bool length_439 = false;
        bool bad_crc = false;
        bool wrong_slave = false;
    };
    struct Connection {
        std::thread thread;
        bool done = false;
    };

    void AcceptLoop();
    void ServeExchange(int fd);
    void ServeControl(int fd);
    // Reads until `size` bytes are in, the I/O deadline passes, the peer
    // closes or (when `idle` is not zero) no byte came for that long.
    bool ReadExact(int fd, uint8_t* bytes, std::size_t size, std::size_t& got,
                   std::chrono::milliseconds idle = std::chrono::milliseconds(0));
    bool WriteAll(int fd, const uint8_t* bytes, std::size_t size);
    // Sleeps until `until`, Stop or (when `stall`) the stall is cleared.
    // False when stopping.
    bool WaitUntil(std::chrono::steady_clock::time_point until, bool stall);
    void Answer(const std::vector<uint8_t>& request, ExchangeRecord& record, std::vector<uint8_t>& response);
    void AnswerSlot(int channel_number, int channel_type, const std::vector<uint8_t>& request, int address,
                    SlotRecord& slot);
    void AnswerBroadcast(int channel_number, const std::vector<uint8_t>& request, int address, SlotRecord& slot);
    Device* FindDevice(int channel, int address);
    void UpdateCurves(Device& device);
    void Finish(ExchangeRecord record);
    void Log(const ExchangeRecord& record);  // log_mutex_ held
    bool OpenListener(const std::string& path, int& fd, std::string* error);
    void Wake();

    Plant plant_;
    SimulatorOptions options_;

    mutable std::mutex mutex_;  // faults, records, clock, listener state
    mutable std::condition_variable changed_;
    std::mutex devices_mutex_;  // the register maps (libmodbus is not thread-safe)
    std::vector<std::unique_ptr<Device>> devices_;
    Clock clock_;

    std::map<std::pair<int, int>, DeviceFault> device_faults_;
    std::chrono::milliseconds reply_delay_{0};
    int daemon_status_ = 0;
    bool close_without_reply_ = false;
    bool partial_response_ = false;
    std::chrono::steady_clock::time_point stall_until_{};
    bool stall_ = false;
    bool no_socket_wanted_ = false;
    bool no_socket_applied_ = false;
    bool listener_failed_ = false;

    std::deque<ExchangeRecord> records_;  // the latest max_records
    std::size_t recorded_ = 0;
    std::size_t requests_ = 0;
    std::size_t finished_ = 0;
    std::size_t arrived_ = 0;
    std::unique_ptr<std::ostream> log_file_;
    std::mutex log_mutex_;

    int listen_fd_ = -1;
    int control_fd_ = -1;
    int wake_fds_[2] = {-1, -1};  // the accept loop's wake-up pipe
    int stop_fd_ = -1;            // an eventfd, readable once Stop began
    std::atomic<bool> stopping_{false};
    bool started_ = false;
    std::thread acceptor_;
    std::list<Connection> connections_;  // guarded by mutex_
    std::size_t active_connections_ = 0;
};

}  // namespace orvfsim
