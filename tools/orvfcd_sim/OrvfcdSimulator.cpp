/*
 * Answers fixed-layout binary requests on a Unix stream socket, standing in for a daemon with
 * Modbus and ASCII devices behind it, and lets a test or a text control socket switch faults on
 * and off. One acceptor thread polls both listeners and hands a client its own thread. An exchange
 * thread reads and parses the request, has the used slots answered from register maps in memory,
 * writes the response and files a record that waiting tests are woken for. mutex_ guards faults,
 * counters, records and connections, devices_mutex_ the register maps, log_mutex_ the log; mutex_
 * is taken last when two are held. Start builds the maps before the thread exists, and Stop joins
 * the threads before it closes what they poll.
 */
#include "OrvfcdSimulator.h"

#include <fcntl.h>
#include <modbus/modbus.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

namespace orvfsim {

namespace L = layout;
using SteadyClock = std::chrono::steady_clock;

namespace {

// Little-endian, whatever the host's byte order: 10 27 00 00 reads as 10000. An offset too near
// the end gives 0, so a truncated request can be parsed without a check at each call; a 0 may
// therefore mean "not received".
int32_t GetInt32(const std::vector<uint8_t>& bytes, std::size_t offset) {
    if (offset + 4 > bytes.size()) return 0;
    const uint32_t value = static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8) |
                           (static_cast<uint32_t>(bytes[offset + 2]) << 16) |
                           (static_cast<uint32_t>(bytes[offset + 3]) << 24);
    return static_cast<int32_t>(value);
}

uint16_t GetUint16(const std::vector<uint8_t>& bytes, std::size_t offset) {
    if (offset + 2 > bytes.size()) return 0;
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

// Little-endian counterpart of GetInt32, but without a bounds check: the caller must pass a buffer
// with four bytes from offset on. The shift is done on the unsigned bits, so a negative value
// comes out as its two's complement.
void PutInt32(std::vector<uint8_t>& bytes, std::size_t offset, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(bits >> (8 * i));
}

void PutInt16(std::vector<uint8_t>& bytes, std::size_t offset, int16_t value) {
    const auto bits = static_cast<uint16_t>(value);
    bytes[offset] = static_cast<uint8_t>(bits & 0xFF);
    bytes[offset + 1] = static_cast<uint8_t>(bits >> 8);
}

// CRC-16/MODBUS, only to keep a wrong-slave reply's check valid: the fault
// is the slave byte, not the check.
uint16_t Crc16(const uint8_t* bytes, std::size_t size) {
    // Reflected form of the polynomial, shifting right. The result goes on the line low byte
    // first, which is how the callers store and compare it.
    uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

// Milliseconds left for a poll call; 0 means the deadline has passed, and a remainder below one
// millisecond also counts as passed. The cap of 60000 keeps the value within int; callers loop and
// ask again, so a longer deadline is still waited out in several polls.
int RemainingMs(SteadyClock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    if (left <= 0) return 0;
    return left > 60000 ? 60000 : static_cast<int>(left);
}

// UTC with second resolution, as the Z in the format says. gmtime_r is used because connection
// threads run side by side and gmtime shares one static buffer.
std::string TimeText(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

}  // namespace

// A configured device and its live state. It owns the libmodbus map and frees it with itself, so
// it is kept behind a unique_ptr and not copied. Once the simulator runs, the map and the energy
// fields are touched under devices_mutex_.
struct OrvfcdSimulator::Device {
    int channel = 0;
    int channel_type = 0;
    DeviceConfig config;
    modbus_mapping_t* map = nullptr;
    // Kept as a double apart from the register, so that rounding to whole counter units is done
    // afresh at each update and does not add up.
    double energy = 0.0;  // integrated since the start, in counter units
    // False until the first update: before that there is no earlier time and power to integrate
    // from.
    bool have_last = false;
    std::chrono::system_clock::time_point last_time;
    double last_power = 0.0;

    ~Device() {
        if (map != nullptr) modbus_mapping_free(map);
    }

    // Pointer to the live register, or nullptr when the address lies outside the table's span. The
    // sum of start and count is computed as int, so a table that ends at register 65535 has the
    // end 65536 and does not wrap to 0.
    uint16_t* Register(RegisterTable table, uint16_t reg) {
        if (map == nullptr) return nullptr;
        if (table == RegisterTable::kHolding) {
            if (reg < map->start_registers || reg >= map->start_registers + map->nb_registers) return nullptr;
            return &map->tab_registers[reg - map->start_registers];
        }
        if (reg < map->start_input_registers || reg >= map->start_input_registers + map->nb_input_registers) {
            return nullptr;
        }
        return &map->tab_input_registers[reg - map->start_input_registers];
    }

    // Writes a value into one register or a pair, as the device's layout says.
    void PutValue(RegisterTable table, uint16_t reg, int words, bool low_word_first, int64_t value) {
        // The low 32 bits of the value are kept, negative ones as two's complement. For 70000
        // (0x00011170) a single register gets 4464 (0x1170), while a pair gets 1 and 4464, high
        // word first unless low_word_first is set.
        const auto bits = static_cast<uint32_t>(value);
        if (words == 1) {
            if (uint16_t* r = Register(table, reg)) *r = static_cast<uint16_t>(bits & 0xFFFF);
            return;
        }
        const auto high = static_cast<uint16_t>(bits >> 16);
        const auto low = static_cast<uint16_t>(bits & 0xFFFF);
        uint16_t* first = Register(table, reg);
        uint16_t* second = Register(table, static_cast<uint16_t>(reg + 1));
        // A pair is written whole or not at all, so a reader does not meet half of a new value.
        if (first == nullptr || second == nullptr) return;
        *first = low_word_first ? low : high;
        *second = low_word_first ? high : low;
    }
};

namespace {

// The register range a table must span: every block, and the registers the
// curve and the counter write into.
void Span(const std::vector<RegisterBlock>& blocks, const DeviceConfig& config, RegisterTable table, int& start,
          int& count) {
    // Starts as an empty range, low above high, so the first block taken sets both ends. long is
    // used because the end of a range may be 0x10000, one more than a register address can hold.
    long low = 0x10000;
    long high = 0;
    auto take = [&](long from, long to) {
        // An empty block must not pull the range down to its start address.
        if (to <= from) return;
        low = std::min(low, from);
        high = std::max(high, to);
    };
    for (const RegisterBlock& block : blocks) take(block.start, block.start + static_cast<long>(block.values.size()));
    if (config.curve.enabled && config.curve.table == table)
        take(config.curve.address, config.curve.address + config.curve.words);
    if (config.counter.enabled && config.counter.table == table) {
        take(config.counter.address, config.counter.address + config.counter.words);
    }
    // Nothing was taken: a table of zero registers, to which the device answers with an exception.
    // Otherwise the gaps belong to the table: ten values from 100 and a two-word counter at 200
    // give start 100 and count 102, and the registers between them read as 0.
    if (high <= low) {
        start = 0;
        count = 0;
        return;
    }
    // A block may run past the last register address; the surplus is cut here, and Start skips the
    // values that find no register.
    high = std::min(high, 0x10000L);
    start = static_cast<int>(low);
    count = static_cast<int>(high - low);
}

}  // namespace

// Opens nothing yet: a caller can set the clock and the faults before Start. The default clock is
// the system's; SetClock replaces it.
OrvfcdSimulator::OrvfcdSimulator(Plant plant, SimulatorOptions options)
    : plant_(std::move(plant)), options_(std::move(options)), clock_([] { return std::chrono::system_clock::now(); }) {}

OrvfcdSimulator::~OrvfcdSimulator() { Stop(); }

// Makes a non-blocking listener at path and stores it in fd. It serves Start for both sockets and
// the acceptor when the exchange socket comes back. error may be null, as it is for the acceptor,
// which reports through listener_failed_ instead.
bool OrvfcdSimulator::OpenListener(const std::string& path, int& fd, std::string* error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating zero, so a path of exactly its size is already too
    // long. The copy below relies on this check.
    if (path.empty() || path.size() >= sizeof(address.sun_path)) {
        if (error) *error = "socket path empty or too long: " + path;
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        if (error) *error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    ::unlink(path.c_str());  // a file left by an earlier run that was killed
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        if (error) *error = "bind/listen " + path + ": " + std::strerror(errno);
        ::close(fd);
        // Back to -1, the mark for "no listener" that Stop and the acceptor test before closing or
        // polling.
        fd = -1;
        return false;
    }
    return true;
}

// Steps in order: register maps, log, stop event and wake pipe, sockets, thread. The thread comes
// last because it uses all the others without checking whether they are ready. A second call while
// running returns true and changes nothing. From the stop event on, a failure goes through Stop,
// which closes whatever was opened so far.
bool OrvfcdSimulator::Start(std::string* error) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (started_) return true;
    }
    // The register maps, built once: writes and the counter live in them for
    // the simulator's whole life.
    devices_.clear();
    for (const ChannelConfig& channel : plant_.channels) {
        for (const DeviceConfig& config : channel.devices) {
            auto device = std::make_unique<Device>();
            device->channel = channel.number;
            device->channel_type = channel.type;
            device->config = config;
            int holding_start = 0, holding_count = 0, input_start = 0, input_count = 0;
            Span(config.holding, config, RegisterTable::kHolding, holding_start, holding_count);
            Span(config.input, config, RegisterTable::kInput, input_start, input_count);
            // The four zeros are the coil and discrete-input ranges: the devices have registers
            // only. libmodbus fills the new tables with 0, so just the configured values need to
            // be copied in.
            device->map = modbus_mapping_new_start_address(
                0, 0, 0, 0, static_cast<unsigned>(holding_start), static_cast<unsigned>(holding_count),
                static_cast<unsigned>(input_start), static_cast<unsigned>(input_count));
            if (device->map == nullptr) {
                if (error) *error = "cannot make the register map of a device";
                devices_.clear();
                return false;
            }
            for (const RegisterBlock& block : config.holding) {
                for (std::size_t i = 0; i < block.values.size(); ++i) {
                    if (uint16_t* r =
                            device->Register(RegisterTable::kHolding, static_cast<uint16_t>(block.start + i))) {
                        *r = block.values[i];
                    }
                }
            }
            for (const RegisterBlock& block : config.input) {
                for (std::size_t i = 0; i < block.values.size(); ++i) {
                    if (uint16_t* r = device->Register(RegisterTable::kInput, static_cast<uint16_t>(block.start + i))) {
                        *r = block.values[i];
                    }
                }
            }
            devices_.push_back(std::move(device));
        }
    }
    if (!options_.log_path.empty()) {
        // Opened for appending, so the lines of an earlier run stay.
        auto file = std::make_unique<std::ofstream>(options_.log_path, std::ios::app);
        if (!*file) {
            if (error) *error = "cannot open the log " + options_.log_path;
            return false;
        }
        log_file_ = std::move(file);
    }
    stopping_ = false;
    // Stop writes this event once and nobody reads it back, so it stays readable and ends every
    // poll that includes it, however many threads are waiting.
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_fd_ < 0 || ::pipe2(wake_fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (error) *error = std::string("eventfd/pipe: ") + std::strerror(errno);
        Stop();
        return false;
    }
    bool no_socket = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A nosocket fault set before Start is honoured here. Marking it as applied tells the
        // acceptor there is nothing to switch on its first pass.
        no_socket = no_socket_wanted_;
        no_socket_applied_ = no_socket;
    }
    if (!no_socket && !OpenListener(options_.socket_path, listen_fd_, error)) {
        Stop();
        return false;
    }
    if (!options_.control_path.empty() && !OpenListener(options_.control_path, control_fd_, error)) {
        Stop();
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // From here SetNoSocket waits for the acceptor to carry out a change instead of leaving it
        // to Start.
        started_ = true;
    }
    acceptor_ = std::thread([this] { AcceptLoop(); });
    return true;
}

// Can be called repeatedly, from a failed Start and from the destructor: descriptors are tested
// and reset to -1, threads are tested for joinable. The order matters: signal first, join next,
// close last, because a descriptor closed while a thread still polls it could be reused for
// something else.
void OrvfcdSimulator::Stop() {
    stopping_ = true;
    if (stop_fd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(stop_fd_, &one, sizeof one);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Wakes the threads that wait on the condition variable and not in a poll: stalled or
        // delayed exchanges, and SetNoSocket. Taking the mutex first means that none of them can
        // miss the flag between its test and its sleep.
        changed_.notify_all();
    }
    Wake();
    if (acceptor_.joinable()) acceptor_.join();
    // The acceptor spawns no more; every connection polls the stop event.
    std::list<Connection> connections;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Moved out before joining, since a connection thread needs mutex_ to mark its end and a
        // join under the lock would wait for ever. Swapping a std::list keeps the iterators valid
        // that the threads hold to their own entries.
        connections.swap(connections_);
    }
    for (Connection& connection : connections) {
        if (connection.thread.joinable()) connection.thread.join();
    }
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        // The socket file is removed just when this simulator was listening on it; with nosocket
        // in force there is none to remove.
        listen_fd_ = -1;
        ::unlink(options_.socket_path.c_str());
    }
    if (control_fd_ >= 0) {
        ::close(control_fd_);
        control_fd_ = -1;
        ::unlink(options_.control_path.c_str());
    }
    for (int& fd : wake_fds_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    if (stop_fd_ >= 0) ::close(stop_fd_);
    stop_fd_ = -1;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        started_ = false;
    }
    // The log goes last, after the threads that write to it have been joined.
    std::lock_guard<std::mutex> lock(log_mutex_);
    log_file_.reset();
}

// Makes the acceptor go round its loop again. The write may fail when the pipe is full; that does
// no harm, because the bytes already in it wake the acceptor just as well.
void OrvfcdSimulator::Wake() {
    if (wake_fds_[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t written = ::write(wake_fds_[1], &byte, 1);
    }
}

// One pass switches the exchange socket if asked, joins finished connections, then sleeps in poll
// until a client, a wake byte or the stop event comes. While it runs, this thread alone opens and
// closes listen_fd_, so the descriptor it polls cannot vanish under it; other threads state a wish
// in no_socket_wanted_ and call Wake.
void OrvfcdSimulator::AcceptLoop() {
    while (!stopping_) {
        std::vector<Connection> finished;
        bool serve_more = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (no_socket_wanted_ != no_socket_applied_) {
                if (no_socket_wanted_) {
                    if (listen_fd_ >= 0) ::close(listen_fd_);
                    listen_fd_ = -1;
                    ::unlink(options_.socket_path.c_str());
                    listener_failed_ = false;
                } else {
                    // A failed reopening does not end the loop. It is noted for SetNoSocket to
                    // return, and the change still counts as applied so that the caller waiting
                    // for it wakes.
                    listener_failed_ = !OpenListener(options_.socket_path, listen_fd_, nullptr);
                }
                no_socket_applied_ = no_socket_wanted_;
                changed_.notify_all();
            }
            for (auto it = connections_.begin(); it != connections_.end();) {
                if (it->done) {
                    // Moved to a local list so the join happens after the lock is released. The
                    // thread sets done as one of its last steps and does not touch its entry
                    // afterwards, so the entry can be erased here and the join is short.
                    finished.push_back(std::move(*it));
                    it = connections_.erase(it);
                } else {
                    ++it;
                }
            }
            // At the limit both listeners are left out of the poll set and new clients wait in the
            // backlog. Polling them without accepting would return at once each time and spin. The
            // end of a connection calls Wake, which brings the loop back here.
            serve_more = active_connections_ < options_.max_connections;
        }
        for (Connection& connection : finished) connection.thread.join();

        pollfd fds[4];
        nfds_t count = 0;
        // The positions are fixed: 0 is the wake pipe, 1 the stop event, and listeners follow from
        // 2, which is where the accept loop below starts.
        fds[count++] = {wake_fds_[0], POLLIN, 0};
        fds[count++] = {stop_fd_, POLLIN, 0};
        const int listen_fd = listen_fd_;
        if (serve_more && listen_fd >= 0) fds[count++] = {listen_fd, POLLIN, 0};
        if (serve_more && control_fd_ >= 0) fds[count++] = {control_fd_, POLLIN, 0};
        // No time-out: a connection's end, a fault change and Stop all write
        // the wake pipe or the stop event.
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents != 0) {
            char drain[64];
            // The pipe is non-blocking, so this ends when it is empty. Many wakes collapse into
            // one pass, which looks at the whole state anyway.
            while (::read(wake_fds_[0], drain, sizeof drain) > 0) {
            }
        }
        if (stopping_) return;
        for (nfds_t i = 2; i < count; ++i) {
            if ((fds[i].revents & POLLIN) == 0) continue;
            const bool control = fds[i].fd == control_fd_;
            const int client = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            // The client may have gone between poll and accept; the listener is non-blocking, so
            // this fails instead of hanging.
            if (client < 0) continue;
            // Held until the thread object has been stored in its list entry. The new thread needs
            // the same lock to set done, so an entry marked done has a thread that can be joined.
            // A list is needed because self must stay valid while other entries come and go.
            std::lock_guard<std::mutex> lock(mutex_);
            ++active_connections_;
            connections_.emplace_back();
            auto self = std::prev(connections_.end());
            self->thread = std::thread([this, client, control, self] {
                if (control) {
                    ServeControl(client);
                } else {
                    ServeExchange(client);
                }
                ::close(client);
                // done, the count and the wake byte change under one lock, so the acceptor sees
                // the finished entry and the free place together.
                std::lock_guard<std::mutex> done_lock(mutex_);
                self->done = true;
                --active_connections_;
                Wake();
            });
        }
    }
}

// Fills bytes up to size, continuing from got, which a caller may carry over from an earlier call
// on the same buffer. False means end of stream, error, time-out or stop; got then still tells how
// much arrived. The I/O time-out covers the whole call and is not renewed by incoming bytes. An
// idle above 0 also ends the call after that much silence.
bool OrvfcdSimulator::ReadExact(int fd, uint8_t* bytes, std::size_t size, std::size_t& got,
                                std::chrono::milliseconds idle) {
    const auto deadline = SteadyClock::now() + options_.io_timeout;
    // The maximum stands for "no quiet period running"; with idle 0 it stays so and the deadline
    // alone counts.
    auto quiet = SteadyClock::time_point::max();
    while (got < size) {
        const ssize_t n = ::read(fd, bytes + got, size - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            if (idle.count() > 0) quiet = SteadyClock::now() + idle;
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        // The quiet period also starts when nothing has come at all in this call, so a sender that
        // is already done is not waited for up to the full time-out.
        if (idle.count() > 0 && quiet == SteadyClock::time_point::max()) quiet = SteadyClock::now() + idle;
        const int wait = RemainingMs(std::min(deadline, quiet));
        if (wait == 0 || stopping_) return false;
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        if (::poll(fds, 2, wait) < 0 && errno != EINTR) return false;
        if (fds[1].revents != 0) return false;
    }
    return true;
}

// Sends everything or returns false on error, time-out or stop; the time-out covers the whole
// call. The socket is non-blocking, so a full send buffer leads to the poll and not to a blocked
// thread.
bool OrvfcdSimulator::WriteAll(int fd, const uint8_t* bytes, std::size_t size) {
    const auto deadline = SteadyClock::now() + options_.io_timeout;
    std::size_t sent = 0;
    while (sent < size) {
        // Without MSG_NOSIGNAL a client that has already closed would raise SIGPIPE, which by
        // default ends the process.
        const ssize_t n = ::send(fd, bytes + sent, size - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        const int wait = RemainingMs(deadline);
        if (wait == 0 || stopping_) return false;
        pollfd fds[2] = {{fd, POLLOUT, 0}, {stop_fd_, POLLIN, 0}};
        if (::poll(fds, 2, wait) < 0 && errno != EINTR) return false;
        if (fds[1].revents != 0) return false;
    }
    return true;
}

// Sleeps until the given time, or until EndStall or ClearFaults when stall is set. False means
// that the simulator stops, and the caller gives up its exchange. changed_ is notified for many
// reasons, so the predicate decides whether the wait is over.
bool OrvfcdSimulator::WaitUntil(SteadyClock::time_point until, bool stall) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto over = [&] { return stopping_.load() || (stall && !stall_); };
    // An open-ended wait gets its own call, because the largest time point can overflow when the
    // library converts it to another clock.
    if (until == SteadyClock::time_point::max()) {
        changed_.wait(lock, over);
    } else {
        changed_.wait_until(lock, until, over);
    }
    return !stopping_;
}

namespace {

// Takes apart whatever arrived, well formed or not; Answer judges it later. Fields beyond the
// received bytes read as 0, and the entry tables and slots are parsed only when the request is at
// least as long as its type demands. That length test is what allows the direct indexing below.
void ParseRequest(const std::vector<uint8_t>& request, ExchangeRecord& record) {
    record.request = request;
    record.received_size = request.size();
    record.declared_size = GetInt32(request, L::kTotalSizeOffset);
    record.channel_type = request.size() > L::kChannelTypeOffset ? request[L::kChannelTypeOffset] : 0;
    record.header_channel = GetInt32(request, L::kHeaderChannelOffset);
    std::size_t slots = 0;
    if (record.channel_type == L::kTypeSerial && request.size() >= L::kSerialRequestSize) {
        record.body_channel = GetInt32(request, L::kSerialChannelOffset);
        record.baud_code = request[L::kSerialBaudOffset];
        for (int a = 1; a <= L::kMaxAddress; ++a) {
            const std::size_t at = L::SerialEntry(a);
            PortEntry entry;
            entry.address = request[at];
            entry.line = request[at + 1];
            entry.timeout_ms = GetUint16(request, at + 2);
            entry.delimiter_type = request[at + 4];
            entry.delimiter_bytes = request[at + 5];
            entry.interval = request[at + 6];
            record.port_entries.push_back(entry);
        }
        slots = L::kSerialSlotsOffset;
    } else if (record.channel_type == L::kTypeLan && request.size() >= L::kLanRequestSize) {
        for (int a = 1; a <= L::kMaxAddress; ++a) {
            const std::size_t at = L::LanEntry(a);
            LanEntry entry;
            entry.address = request[at];
            const char* ip = reinterpret_cast<const char*>(&request[at + L::kLanIpOffset]);
            // The text may fill its field without a terminating zero, so the length is limited to
            // the field.
            entry.ip.assign(ip, strnlen(ip, L::kLanIpSize));
            entry.port = GetInt32(request, at + L::kLanPortOffset);
            entry.unit_id = GetInt32(request, at + L::kLanUnitIdOffset);
            entry.timeout_ms = static_cast<int16_t>(GetUint16(request, at + L::kLanTimeoutOffset));
            record.lan_entries.push_back(entry);
        }
        slots = L::kLanSlotsOffset;
    }
    // Unknown type or too short a request: there is no slot area to look at, and the record keeps
    // just the header fields.
    if (slots == 0) return;
    for (int a = 1; a <= L::kMaxAddress; ++a) {
        const std::size_t at = slots + L::kSlotSize * (a - 1);
        // A zero address byte marks an unused slot, so record.slots is dense: with slots 3 and 7
        // in use it has two elements. Answer walks the request in the same way to match them up
        // again.
        if (request[at] == 0) continue;
        SlotRecord slot;
        slot.address = request[at];
        std::copy(request.begin() + static_cast<long>(at + 1),
                  request.begin() + static_cast<long>(at + 1 + L::kSlotBodySize), slot.raw.begin());
        slot.length = static_cast<int16_t>(GetUint16(request, at + 1));
        // raw starts with the two length bytes, so the frame begins at raw + 2. A length of 0 or
        // less leaves the frame empty, and one longer than the slot is cut to what the slot holds.
        // slot.length keeps the number as sent, which AnswerSlot tests.
        if (slot.length > 0) {
            const std::size_t length =
                std::min<std::size_t>(static_cast<std::size_t>(slot.length), L::kSlotBodySize - 2);
            slot.frame.assign(slot.raw.begin() + 2, slot.raw.begin() + 2 + static_cast<long>(length));
        }
        record.slots.push_back(std::move(slot));
    }
}

}  // namespace

// One connection carries one exchange: read, parse, apply the faults, answer, record. The order of
// the faults is stall, close, daemon status, delay, partial, and a later one replaces the earlier
// name in record.fault, except that delay just fills an empty one.
void OrvfcdSimulator::ServeExchange(int fd) {
    std::vector<uint8_t> request(4);
    std::size_t got = 0;
    // Fewer than four bytes are not counted as a request and leave no record.
    if (!ReadExact(fd, request.data(), 4, got)) return;
    // The size field and the type byte each tell how long the request is.
    request.resize(L::kChannelTypeOffset + 1);
    bool complete = ReadExact(fd, request.data(), request.size(), got);
    if (complete) {
        const int type = request[L::kChannelTypeOffset];
        const int32_t declared = GetInt32(request, L::kTotalSizeOffset);
        // Two independent opinions on the length: typed follows from the type byte, wanted from
        // the size field. Each is 0 when it makes no sense. A size field that is negative or above
        // the LAN size is dropped, so a client cannot make the buffer grow beyond the known
        // request sizes.
        const std::size_t typed = type == L::kTypeSerial ? L::kSerialRequestSize
                                  : type == L::kTypeLan  ? L::kLanRequestSize
                                                         : 0;
        const std::size_t wanted =
            declared > static_cast<int32_t>(request.size()) && declared <= static_cast<int32_t>(L::kLanRequestSize)
                ? static_cast<std::size_t>(declared)
                : 0;
        // A request whose size field and type agree is read to its end. One
        // that contradicts itself is answered as a failure; whichever of the
        // two sizes its sender meant, the bytes it sent are taken until the
        // line goes quiet, not waited for up to the I/O time-out.
        const std::size_t size = std::max(typed, wanted);
        if (size > request.size()) {
            request.resize(size);
            const bool agree = typed != 0 && typed == wanted;
            complete = ReadExact(fd, request.data(), request.size(), got,
                                 agree ? std::chrono::milliseconds(0) : std::chrono::milliseconds(200));
        }
    }
    // Cut to what really came, so that received_size is true and Answer can tell a short request
    // by its size.
    request.resize(got);
    if (!complete && got <= L::kChannelTypeOffset) return;  // the client gave up or we stop
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counted before any fault takes hold, so a test can wait for a request that is being
        // stalled and has no record yet.
        ++requests_;
        changed_.notify_all();
    }

    ExchangeRecord record;
    ParseRequest(request, record);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The order of arrival. The index given in Finish is the order of completion; the two
        // differ when a delayed or stalled exchange is overtaken.
        record.arrival = ++arrived_;
    }

    bool stall = false;
    SteadyClock::time_point stall_until;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The end time is copied, so a request that is already waiting keeps it even if a new
        // stall is set; EndStall and ClearFaults still release it. A stall whose time has run out
        // is ignored without being reset.
        stall = stall_ && SteadyClock::now() < stall_until_;
        stall_until = stall_until_;
    }
    if (stall) {
        record.fault = "stall";
        if (!WaitUntil(stall_until, true)) return;  // stopped: no answer, no record
    }
    // The other faults as they are now: a stall may have ended by a clear.
    bool close_without_reply = false, partial = false;
    // Taken together under one lock, so the exchange sees one consistent set of faults. A change
    // made during the delay below applies to the next exchange.
    int daemon_status = 0;
    std::chrono::milliseconds delay{0};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        close_without_reply = close_without_reply_;
        partial = partial_response_;
        daemon_status = daemon_status_;
        delay = reply_delay_;
    }
    // Returning makes the connection's thread close the socket. Answer has not run, so no device
    // saw the request and no register changed.
    if (close_without_reply) {
        record.fault = "close";
        Finish(std::move(record));
        return;
    }
    // Zeroed, so the result slots of addresses that were not asked stay 0.
    std::vector<uint8_t> response(L::kResponseSize, 0);
    if (daemon_status != 0) {
        record.fault = "daemonstatus";
        // The status alone is set and the devices are left out: a write in such a request does not
        // reach a register.
        PutInt32(response, L::kStatusOffset, daemon_status);
        record.daemon_status = daemon_status;
    } else {
        Answer(request, record, response);
    }
    // The delay comes after Answer, so a write has already taken effect while the client is still
    // waiting for its response.
    if (delay.count() > 0) {
        if (record.fault.empty()) record.fault = "delay";
        if (!WaitUntil(SteadyClock::now() + delay, false)) return;
    }
    if (partial) {
        record.fault = "partial";
        // The record keeps the shortened response as well, which shows what was meant to be sent.
        response.resize(100);
    }
    WriteAll(fd, response.data(), response.size());
    // Bytes of an oversized request still unread would make the close reset
    // the connection, and the client lose the response it has not read yet.
    // A client that keeps sending is not drained for ever.
    uint8_t rest[512];
    for (std::size_t drained = 0; drained < L::kLanRequestSize * 4;) {
        const ssize_t n = ::read(fd, rest, sizeof rest);
        if (n <= 0) break;
        drained += static_cast<std::size_t>(n);
    }
    record.response = std::move(response);
    Finish(std::move(record));
}

// Fills the response from the request's slots. The overall status is about the exchange alone: a
// silent device shows in its own result slot, while the status is still OK.
void OrvfcdSimulator::Answer(const std::vector<uint8_t>& request, ExchangeRecord& record,
                             std::vector<uint8_t>& response) {
    const int type = record.channel_type;
    const std::size_t expected = type == L::kTypeSerial ? L::kSerialRequestSize
                                 : type == L::kTypeLan  ? L::kLanRequestSize
                                                        : 0;
    // Type, size field and received size must agree. If one differs, the whole request is refused
    // and no slot reaches a device, even though ParseRequest may have listed some.
    if (expected == 0 || record.declared_size != static_cast<int32_t>(expected) || request.size() != expected) {
        record.daemon_status = L::kStatusFailure;
        PutInt32(response, L::kStatusOffset, L::kStatusFailure);
        return;
    }
    // Slots in address order, as ParseRequest took them.
    const std::size_t slots_offset = type == L::kTypeSerial ? L::kSerialSlotsOffset : L::kLanSlotsOffset;
    // next runs over the dense list, a over the fixed positions. With slots 3 and 7 in use,
    // slots[0] is answered at a = 3 and slots[1] at a = 7, and the results go to positions 3 and 7
    // of the response. The position decides the address, not the byte stored in the slot.
    std::size_t next = 0;
    for (int a = 1; a <= L::kMaxAddress && next < record.slots.size(); ++a) {
        if (request[slots_offset + L::kSlotSize * (a - 1)] == 0) continue;
        SlotRecord& slot = record.slots[next++];
        AnswerSlot(record.header_channel, type, request, a, slot);
        const std::size_t at = L::Result(a);
        PutInt16(response, at, slot.result_length);
        response[at + 2] = static_cast<uint8_t>(slot.status_bits);
        std::copy(slot.reply.begin(),
                  slot.reply.begin() + static_cast<long>(std::min(slot.reply.size(), L::kResultDataSize)),
                  response.begin() + static_cast<long>(at + L::kResultDataOffset));
    }
    record.daemon_status = L::kStatusOk;
    PutInt32(response, L::kStatusOffset, L::kStatusOk);
}

// The caller holds devices_mutex_ and keeps it while using the result. If two devices share
// channel and address, the one configured first is found. Before Start the list is empty and the
// answer is nullptr.
OrvfcdSimulator::Device* OrvfcdSimulator::FindDevice(int channel, int address) {
    for (auto& device : devices_) {
        if (device->channel == channel && device->config.address == address) return device.get();
    }
    return nullptr;
}

// Brings the curve and counter registers up to the clock's present time. No timer does this: it
// runs when a query or GetRegister is about to look at the device. The caller holds
// devices_mutex_. Whatever a client wrote into these registers is overwritten here.
void OrvfcdSimulator::UpdateCurves(Device& device) {
    const DeviceConfig& config = device.config;
    if (!config.curve.enabled && !config.counter.enabled) return;
    Clock clock;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Copied so that the caller's function runs without mutex_ held, and a SetClock at the
        // same moment does not replace it during the call.
        clock = clock_;
    }
    const auto now = clock();
    double power = 0.0;
    if (config.curve.enabled) {
        const double seconds =
            std::chrono::duration<double>(now.time_since_epoch()).count() + plant_.utc_offset_minutes * 60.0;
        // Hour of the local day as a fraction: 22:30 UTC with an offset of 120 minutes is 24.5 and
        // becomes 0.5. The remainder is negative just for times before 1970, which the next line
        // shifts into the day.
        double hour = std::fmod(seconds / 3600.0, 24.0);
        if (hour < 0) hour += 24.0;
        const PowerCurve& curve = config.curve;
        // Both comparisons are strict, so a day whose sunset is not after its sunrise has no hour
        // that passes, and the division below cannot be by zero.
        if (hour > curve.sunrise_hour && hour < curve.sunset_hour) {
            // With sunrise 6, sunset 18 and peak 1000, nine o'clock has phase 0.25 and gives 1000
            // * sin(pi / 4), written as 707; noon has phase 0.5 and gives 1000.
            const double phase = (hour - curve.sunrise_hour) / (curve.sunset_hour - curve.sunrise_hour);
            power = curve.peak * std::sin(M_PI * phase);
        }
        device.PutValue(curve.table, curve.address, curve.words, curve.low_word_first, std::llround(power));
    }
    if (config.counter.enabled) {
        // The trapezoid between the last look and this one; a clock that
        // went back adds nothing and counts on from where it is now.
        if (device.have_last && now > device.last_time) {
            const double hours = std::chrono::duration<double>(now - device.last_time).count() / 3600.0;
            // From power 1000 to 2000 within half an hour at scale 1, this adds 1500 * 0.5 = 750.
            // The sum follows the curve more closely the more often the device is looked at.
            device.energy += (device.last_power + power) / 2.0 * hours * config.counter.scale;
        }
        const EnergyCounter& counter = config.counter;
        device.PutValue(counter.table, counter.address, counter.words, counter.low_word_first,
                        std::llround(counter.start + device.energy));
    }
    {
        // Stored even when the clock went back, since otherwise the counter would stand still
        // until the clock passed the old time again.
        device.have_last = true;
        device.last_time = now;
        device.last_power = power;
    }
}

namespace {

// One query through libmodbus: the frame goes into one end of a socket pair,
// libmodbus receives it from the other end as from its line and replies
// there. CRC, the slave filter and the exception replies are its own.
std::vector<uint8_t> RunModbus(modbus_mapping_t* map, bool tcp, int slave, const std::vector<uint8_t>& frame) {
    std::vector<uint8_t> reply;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return reply;
    // The RTU context never opens its device path: modbus_connect is not
    // called, the socket is set instead. Its flush (tcflush) fails on a
    // socket and is harmless; the default error recovery never calls it.
    modbus_t* ctx = tcp ? modbus_new_tcp("127.0.0.1", 502) : modbus_new_rtu("/dev/null", 9600, 'N', 8, 1);
    if (ctx == nullptr) {
        ::close(pair[0]);
        ::close(pair[1]);
        return reply;
    }
    // Needed for RTU, where libmodbus drops queries for other slaves by this number. For TCP the
    // caller compares the unit id beforehand.
    if (!tcp) modbus_set_slave(ctx, slave);
    modbus_set_socket(ctx, pair[0]);
    // The whole frame is there before libmodbus reads; the end-of-stream
    // after it turns a frame shorter than its function needs into an error
    // at once instead of a wait for bytes that never come.
    modbus_set_indication_timeout(ctx, 1, 0);
    modbus_set_byte_timeout(ctx, 0, 200000);
    const ssize_t written = ::write(pair[1], frame.data(), frame.size());
    ::shutdown(pair[1], SHUT_WR);
    if (written == static_cast<ssize_t>(frame.size())) {
        // The TCP limit is the larger of the two protocols' frame sizes, so the buffer suits both.
        uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
        const int length = modbus_receive(ctx, query);
        // 0: a query for another slave, which a bus device ignores.
        if (length > 0) modbus_reply(ctx, query, length, map);
    }
    ::fcntl(pair[1], F_SETFL, O_NONBLOCK);
    // modbus_reply has run on this same thread, so its reply is already waiting in the socket.
    // Non-blocking reads collect it and stop; a blocking read would hang after the last byte,
    // because the other end is still open.
    uint8_t bytes[MODBUS_TCP_MAX_ADU_LENGTH];
    for (;;) {
        const ssize_t n = ::read(pair[1], bytes, sizeof bytes);
        if (n <= 0) break;
        reply.insert(reply.end(), bytes, bytes + n);
    }
    // Freeing the context does not close the socket it was given, so both ends are closed here.
    modbus_free(ctx);
    ::close(pair[0]);
    ::close(pair[1]);
    return reply;
}

// The registers a Modbus write sets: function 6 (one register) or 16 (a
// run); pdu is the offset of the function byte (1 for RTU, 7 for TCP).
std::vector<std::pair<uint16_t, uint16_t>> WritesOf(const std::vector<uint8_t>& frame, std::size_t pdu) {
    std::vector<std::pair<uint16_t, uint16_t>> writes;
    const auto word = [&](std::size_t at) { return static_cast<uint16_t>((frame[at] << 8) | frame[at + 1]); };
    // Five bytes from the function byte on: the function itself, a register address, and a value
    // or count.
    if (frame.size() < pdu + 5) return writes;
    const uint16_t first = word(pdu + 1);
    if (frame[pdu] == 6) {
        writes.emplace_back(first, word(pdu + 3));
    } else if (frame[pdu] == 16 && frame.size() >= pdu + 6) {
        // For the RTU frame 01 10 00 64 00 02 04 00 01 00 02 plus CRC, pdu is 1, the count at
        // offset 4 is 2 and the data start at 7, after the byte count; the result is (100, 1) and
        // (101, 2). The loop also stops at the end of the frame, so a count that is too high reads
        // nothing beyond it.
        const std::size_t count = word(pdu + 3);
        for (std::size_t i = 0; i < count && pdu + 6 + 2 * i + 1 < frame.size(); ++i) {
            writes.emplace_back(static_cast<uint16_t>(first + i), word(pdu + 6 + 2 * i));
        }
    }
    return writes;
}

}  // namespace

// Plays one slot against the device at that address and fills in its reply, status bits and
// length. A missing device, wrong line settings, a bad length or a query the device ignores leave
// the reply empty, and that becomes the time-out bit. Faults are applied to the finished reply, so
// the device has acted on the query whatever the client gets to see.
void OrvfcdSimulator::AnswerSlot(int channel_number, int channel_type, const std::vector<uint8_t>& request, int address,
                                 SlotRecord& slot) {
    DeviceFault fault;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = device_faults_.find({channel_number, address});
        // A copy, so mutex_ is released before devices_mutex_ is taken. A device without an entry
        // keeps the default, which is no fault.
        if (it != device_faults_.end()) fault = it->second;
    }
    // Slave byte 0 on a serial line addresses the whole bus, so neither this address's device nor
    // its faults matter.
    if (channel_type == L::kTypeSerial && !slot.frame.empty() && slot.frame[0] == 0 &&
        static_cast<std::size_t>(slot.length) <= L::kMaxFrameSize) {
        AnswerBroadcast(channel_number, request, address, slot);
        return;
    }
    std::vector<uint8_t> reply;
    {
        std::lock_guard<std::mutex> lock(devices_mutex_);
        Device* device = FindDevice(channel_number, address);
        bool reachable = device != nullptr && device->channel_type == channel_type;
        if (reachable && channel_type == L::kTypeSerial) {
            // The bus runs at the request's settings; a device set otherwise
            // hears noise and stays silent.
            const std::size_t at = L::SerialEntry(address);
            const DeviceConfig& config = device->config;
            reachable =
                request[at] == address &&
                request[at + 1] == L::LineByte(config.data_bits_code, config.stop_bits_code, config.parity_code) &&
                request[L::kSerialBaudOffset] == config.baud_code;
        } else if (reachable) {
            const std::size_t at = L::LanEntry(address);
            const DeviceConfig& config = device->config;
            const char* ip = reinterpret_cast<const char*>(&request[at + L::kLanIpOffset]);
            const std::string ip_text(ip, strnlen(ip, L::kLanIpSize));
            // The port entry must match the device in address, port and unit id. The IP text is
            // compared only if the device has one configured.
            reachable = request[at] == address && GetInt32(request, at + L::kLanPortOffset) == config.port &&
                        GetInt32(request, at + L::kLanUnitIdOffset) == config.slave_id &&
                        (config.ip.empty() || config.ip == ip_text);
        }
        // The length as sent is tested, not the size of the frame, which ParseRequest may have
        // cut. Too long a frame is not passed on in shortened form; it meets silence.
        if (reachable && slot.length > 0 && static_cast<std::size_t>(slot.length) <= L::kMaxFrameSize) {
            // Before the query, so that a read returns the power and energy of this moment.
            UpdateCurves(*device);
            const DeviceConfig& config = device->config;
            switch (config.backend) {
                case Backend::kRtu:
                    reply = RunModbus(device->map, false, config.slave_id, slot.frame);
                    break;
                case Backend::kTcp:
                    // libmodbus answers any unit id over TCP; a gateway would not.
                    if (slot.frame.size() > 6 && slot.frame[6] == config.slave_id) {
                        reply = RunModbus(device->map, true, config.slave_id, slot.frame);
                    }
                    break;
                case Backend::kAscii: {
                    // The whole frame is the key, so a request must match the table byte for byte.
                    // An unknown one leaves the reply empty and ends as a time-out.
                    auto it = config.ascii_table.find(ToHex(slot.frame.data(), slot.frame.size()));
                    if (it != config.ascii_table.end()) FromHex(it->second, reply);
                    break;
                }
            }
            // A write the device took is echoed with its own function code
            // (an exception reply sets the code's high bit).
            const std::size_t pdu = config.backend == Backend::kTcp ? 7 : 1;
            if (config.backend != Backend::kAscii && reply.size() > pdu && slot.frame.size() > pdu &&
                reply[pdu] == slot.frame[pdu]) {
                slot.writes = WritesOf(slot.frame, pdu);
            }
            // Applied after the writes were noted, since that comparison belongs to the reply as
            // the device gave it.
            if (fault.wrong_slave && !reply.empty()) {
                if (config.backend == Backend::kRtu && reply.size() >= 3) {
                    reply[0] = static_cast<uint8_t>(reply[0] + 1);
                    const uint16_t crc = Crc16(reply.data(), reply.size() - 2);
                    reply[reply.size() - 2] = static_cast<uint8_t>(crc & 0xFF);
                    reply[reply.size() - 1] = static_cast<uint8_t>(crc >> 8);
                } else if (config.backend == Backend::kTcp && reply.size() > 6) {
                    reply[6] = static_cast<uint8_t>(reply[6] + 1);
                }
            }
        }
    }
    // Silence is reported as a time-out. A reply starts with no bits and gets just those set by
    // SetStatusBits.
    int bits = reply.empty() ? L::kBitTimeout : 0;
    // Comes after the wrong-slave change, which computes a fresh CRC and would otherwise undo this
    // one.
    if (fault.bad_crc && !reply.empty()) reply.back() = static_cast<uint8_t>(reply.back() ^ 0xFF);
    bits |= fault.status_bits;
    // Covers the time-out set as a fault too: the bytes are dropped though the device replied, and
    // a write it took stays in its registers.
    if ((bits & L::kBitTimeout) != 0) reply.clear();
    if (reply.size() > L::kResultDataSize) reply.resize(L::kResultDataSize);
    slot.reply = std::move(reply);
    slot.status_bits = bits;
    // With this fault the length is at odds with the bytes in the slot on purpose; the bytes
    // themselves are still delivered.
    slot.result_length = fault.length_439 ? 439 : static_cast<int16_t>(slot.reply.size());
}

// Offers the frame to every RTU device on the channel whose line settings fit, whatever its RS-485
// address. The slot's address serves just to find the port entry with the line byte.
void OrvfcdSimulator::AnswerBroadcast(int channel_number, const std::vector<uint8_t>& request, int address,
                                      SlotRecord& slot) {
    slot.broadcast = true;
    const std::vector<uint8_t>& frame = slot.frame;
    // Four bytes is the least that can hold a slave byte, a function byte and the CRC, which is
    // stored low byte first.
    slot.broadcast_crc_ok = frame.size() >= 4 && Crc16(frame.data(), frame.size() - 2) ==
                                                     static_cast<uint16_t>(frame[frame.size() - 2] |
                                                                           (frame[frame.size() - 1] << 8));
    // The line the slot's port entry asks for; a device set otherwise hears
    // noise. A frame with a wrong CRC reaches nobody.
    const uint8_t line = request[L::SerialEntry(address) + 1];
    if (slot.broadcast_crc_ok) {
        std::lock_guard<std::mutex> lock(devices_mutex_);
        for (auto& device : devices_) {
            const DeviceConfig& config = device->config;
            if (device->channel != channel_number || device->channel_type != L::kTypeSerial ||
                config.backend != Backend::kRtu || request[L::kSerialBaudOffset] != config.baud_code ||
                line != L::LineByte(config.data_bits_code, config.stop_bits_code, config.parity_code)) {
                continue;
            }
            // libmodbus takes slave 0 as a broadcast: it applies a write
            // and sends no reply.
            RunModbus(device->map, false, config.slave_id, frame);
            ++slot.broadcast_receivers;
        }
        // Listed once however many devices took the frame, and not at all when nobody heard it.
        if (slot.broadcast_receivers > 0) slot.writes = WritesOf(frame, 1);
    }
    // Nobody answers a broadcast, and nobody is expected to: no reception
    // error either.
    slot.reply.clear();
    slot.status_bits = 0;
    slot.result_length = 0;
}

// Numbers, logs and stores an exchange. log_mutex_ is held from start to end, so the numbers, the
// log lines and the stored records have the same order. mutex_ is released in between because Log
// takes it itself.
void OrvfcdSimulator::Finish(ExchangeRecord record) {
    // The line is written before the record is visible, so that a test that
    // waited for the record finds its line; the log lock keeps both in order.
    std::lock_guard<std::mutex> log_lock(log_mutex_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        record.index = ++finished_;
    }
    Log(record);
    std::lock_guard<std::mutex> lock(mutex_);
    records_.push_back(std::move(record));
    // Counts all records so far, also those dropped below; WaitForExchange derives the number of
    // the oldest kept record from it.
    ++recorded_;
    // A simulator that serves a daemon for days keeps only the latest.
    if (options_.max_records > 0 && records_.size() > options_.max_records) records_.pop_front();
    changed_.notify_all();
}

// Writes one JSON object as one line; the caller holds log_mutex_. The file wins over the stream
// when both are set. The time comes from the simulator's clock, so with a test clock the log shows
// simulated time.
void OrvfcdSimulator::Log(const ExchangeRecord& record) {
    std::ostream* out = log_file_ ? log_file_.get() : options_.log_stream;
    if (out == nullptr) return;
    Clock clock;
    {
        std::lock_guard<std::mutex> clock_lock(mutex_);
        clock = clock_;
    }
    std::ostringstream line;
    // No escaping is needed: the texts put between quotes are fixed fault names, hex digits and a
    // formatted time.
    line << "{\"index\":" << record.index << ",\"time\":\"" << TimeText(clock())
         << "\",\"channel\":" << record.header_channel << ",\"type\":" << record.channel_type
         << ",\"size\":" << record.received_size << ",\"status\":" << record.daemon_status << ",\"fault\":\""
         << record.fault << "\",\"slots\":[";
    for (std::size_t i = 0; i < record.slots.size(); ++i) {
        const SlotRecord& slot = record.slots[i];
        line << (i ? "," : "") << "{\"address\":" << slot.address << ",\"query\":\""
             << ToHex(slot.frame.data(), slot.frame.size()) << "\",\"reply\":\""
             << ToHex(slot.reply.data(), slot.reply.size()) << "\",\"bits\":" << slot.status_bits;
        // Register writes decoded, so that a rate or a stop reaching a
        // device reads at a glance.
        if (!slot.writes.empty()) {
            line << ",\"writes\":[";
            for (std::size_t w = 0; w < slot.writes.size(); ++w) {
                // The longest entry, a comma with register 0xFFFF and value 65535, takes 36
                // characters and fits.
                char text[64];
                std::snprintf(text, sizeof text, "%s{\"register\":\"0x%04X\",\"value\":%u}", w ? "," : "",
                              static_cast<unsigned>(slot.writes[w].first), static_cast<unsigned>(slot.writes[w].second));
                line << text;
            }
            line << "]";
        }
        line << "}";
    }
    line << "]}\n";
    *out << line.str();
    out->flush();
}

// An empty function brings the system clock back, so that clock_ can be called without a test. The
// counter goes on from its last time: a clock set further back adds nothing at the next look.
void OrvfcdSimulator::SetClock(Clock clock) {
    std::lock_guard<std::mutex> lock(mutex_);
    clock_ = clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); });
}

void OrvfcdSimulator::SetStatusBits(int channel, int address, int bits) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Bits outside the three known ones are dropped: 5 is stored as 4, and 0 switches the fault
    // off. The device need not exist; an entry for an unknown address changes nothing but that
    // address's result.
    device_faults_[{channel, address}].status_bits = bits & (L::kBitTimeout | L::kBitParity | L::kBitFraming);
}

void OrvfcdSimulator::SetLength439(int channel, int address, bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    device_faults_[{channel, address}].length_439 = on;
}

void OrvfcdSimulator::SetBadCrc(int channel, int address, bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    device_faults_[{channel, address}].bad_crc = on;
}

void OrvfcdSimulator::SetWrongSlave(int channel, int address, bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    device_faults_[{channel, address}].wrong_slave = on;
}

void OrvfcdSimulator::SetReplyDelay(std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A negative delay counts as none.
    reply_delay_ = delay.count() > 0 ? delay : std::chrono::milliseconds(0);
}

// 0 means normal service; any other value is sent as the status, and the devices are not asked.
void OrvfcdSimulator::SetDaemonStatus(int status) {
    std::lock_guard<std::mutex> lock(mutex_);
    daemon_status_ = status;
}

void OrvfcdSimulator::SetCloseWithoutReply(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    close_without_reply_ = on;
}

void OrvfcdSimulator::SetPartialResponse(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    partial_response_ = on;
}

// Holds requests that come from now on until the given time or until EndStall. Requests already
// waiting keep the end they started with.
void OrvfcdSimulator::SetStall(SteadyClock::time_point until) {
    std::lock_guard<std::mutex> lock(mutex_);
    stall_ = true;
    stall_until_ = until;
    changed_.notify_all();
}

void OrvfcdSimulator::EndStall() {
    std::lock_guard<std::mutex> lock(mutex_);
    stall_ = false;
    // Wakes the stalled threads, which then read the remaining faults afresh and answer
    // accordingly.
    changed_.notify_all();
}

// Asks the acceptor to close or reopen the exchange socket and waits up to ten seconds until it
// has done so; the wait releases mutex_, which the acceptor needs. It must not be called on the
// acceptor's own thread, which would wait for itself. False means time-out, a stop, or a socket
// that could not be opened again. The control socket stays open, so the fault can be taken back
// through it.
bool OrvfcdSimulator::SetNoSocket(bool on) {
    std::unique_lock<std::mutex> lock(mutex_);
    no_socket_wanted_ = on;
    if (!started_) return true;  // Start honours it
    Wake();
    const bool applied = changed_.wait_for(lock, std::chrono::seconds(10),
                                           [&] { return no_socket_applied_ == no_socket_wanted_ || stopping_.load(); });
    return applied && !stopping_ && (on || !listener_failed_);
}

void OrvfcdSimulator::ClearFaults() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        device_faults_.clear();
        reply_delay_ = std::chrono::milliseconds(0);
        daemon_status_ = 0;
        close_without_reply_ = false;
        partial_response_ = false;
        stall_ = false;
        changed_.notify_all();
    }
    // Outside the block above, because SetNoSocket locks mutex_ itself and the mutex is not
    // recursive.
    SetNoSocket(false);
}

// Reads as a query would, with curve and counter brought up to date first, but without line
// settings or faults. Empty when there is no such device, when the register is outside its table,
// and before Start.
std::optional<uint16_t> OrvfcdSimulator::GetRegister(int channel, int address, RegisterTable table, uint16_t reg) {
    std::lock_guard<std::mutex> lock(devices_mutex_);
    Device* device = FindDevice(channel, address);
    if (device == nullptr) return std::nullopt;
    UpdateCurves(*device);
    const uint16_t* value = device->Register(table, reg);
    if (value == nullptr) return std::nullopt;
    return *value;
}

// Can also set input registers, which a Modbus client cannot write. A value put into a curve or
// counter register lasts until the next update.
bool OrvfcdSimulator::SetRegister(int channel, int address, RegisterTable table, uint16_t reg, uint16_t value) {
    std::lock_guard<std::mutex> lock(devices_mutex_);
    Device* device = FindDevice(channel, address);
    if (device == nullptr) return false;
    uint16_t* target = device->Register(table, reg);
    if (target == nullptr) return false;
    *target = value;
    return true;
}

// Counts finished exchanges, including those no longer kept in records_. Requests that are still
// stalled or delayed are missing here and show in RequestCount.
std::size_t OrvfcdSimulator::ExchangeCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return recorded_;
}

std::vector<ExchangeRecord> OrvfcdSimulator::Exchanges() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::vector<ExchangeRecord>(records_.begin(), records_.end());
}

// n counts from 1 and equals the record's index. Waits until that many exchanges have finished and
// returns a copy. Empty for n = 0, on time-out, or when the record has already been dropped.
std::optional<ExchangeRecord> OrvfcdSimulator::WaitForExchange(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    if (n == 0) return std::nullopt;
    if (!changed_.wait_for(lock, timeout, [&] { return recorded_ >= n; })) return std::nullopt;
    // With 12 recorded and 10 kept, the oldest is number 3: n = 2 is gone, n = 3 is records_[0]
    // and n = 12 is records_[9].
    const std::size_t first = recorded_ - records_.size() + 1;  // index of the oldest one kept
    if (n < first) return std::nullopt;
    return records_[n - first];
}

std::size_t OrvfcdSimulator::RequestCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

// Becomes true as soon as the n-th request has been read, before it is answered. A test can use
// this to act while a stall holds the request.
bool OrvfcdSimulator::WaitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return requests_ >= n; });
}

// The text has to be kept in step with Control, which sends it as the reply to "help".
std::string OrvfcdSimulator::ControlHelp() {
    return "Control socket: one command per line, one reply line (\"ok\", \"ok VALUE\" or \"error REASON\").\n"
           "  status CH ADDR BITS          result status bits of a device: 4 time-out, 8 parity, 16 framing\n"
           "                               (an OR of them; 0 off); a time-out drops the reply bytes\n"
           "  length439 CH ADDR on|off     the device's result slot says 439 received bytes\n"
           "  badcrc CH ADDR on|off        the reply's last byte is flipped (its CRC no longer fits)\n"
           "  wrongslave CH ADDR on|off    the reply's slave byte (RTU, CRC made anew) or unit id (TCP) + 1;\n"
           "                               ASCII replies are left as they are\n"
           "  delay MS                     every response is written MS ms late (0 off)\n"
           "  daemonstatus N               every exchange answers status N and performs nothing (0 off)\n"
           "  busy on|off                  daemonstatus 10 / 0: the command thread is busy\n"
           "  close on|off                 read the request, close without a response\n"
           "  partial on|off               write the first 100 response bytes, then close\n"
           "  stall MS|forever|off         read the request and answer nothing for MS ms / until cleared\n"
           "  nosocket on|off              stop listening and remove the socket file / listen again\n"
           "  clear                        every fault off (the socket back too)\n"
           "  get CH ADDR holding|input REG         ok VALUE (decimal)\n"
           "  set CH ADDR holding|input REG VALUE   write a register\n"
           "  count                        ok N: exchanges ended so far\n"
           "  help                         this list on one line\n"
           "Numbers may be decimal or 0x hexadecimal.\n";
}

// Runs one command line and returns the reply without its newline, which ServeControl adds. Words
// are split at white space. Arguments and their count are checked before anything is changed, so a
// usage error leaves the state as it was.
std::string OrvfcdSimulator::Control(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words{std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
    if (words.empty()) return "error empty command";
    const std::string& command = words[0];
    auto number = [&](std::size_t i, long& value) {
        if (i >= words.size()) return false;
        try {
            std::size_t used = 0;
            // Base 0 takes the base from the prefix: 0x10 is 16, and a leading zero means octal,
            // so 010 is 8. The whole word must be used up, so "12x" is refused. stol throws on
            // text without digits and on overflow; both end as a usage error.
            value = std::stol(words[i], &used, 0);
            return used == words[i].size();
        } catch (const std::exception&) {
            return false;
        }
    };
    auto flag = [&](std::size_t i, bool& value) {
        if (i >= words.size()) return false;
        if (words[i] == "on") {
            value = true;
            return true;
        }
        if (words[i] == "off") {
            value = false;
            return true;
        }
        return false;
    };
    auto table = [&](std::size_t i, RegisterTable& value) {
        if (i >= words.size()) return false;
        if (words[i] == "holding") {
            value = RegisterTable::kHolding;
            return true;
        }
        if (words[i] == "input") {
            value = RegisterTable::kInput;
            return true;
        }
        return false;
    };
    long channel = 0, address = 0, value = 0;
    bool on = false;
    const std::string usage = "error usage: see help";
    if (command == "help") {
        std::string text = ControlHelp();
        for (char& c : text) {
            // The protocol promises one reply line per command, so the line breaks must go.
            if (c == '\n') c = ' ';
        }
        return "ok " + text;
    }
    if (command == "count") return "ok " + std::to_string(ExchangeCount());
    if (command == "clear") {
        ClearFaults();
        return "ok";
    }
    if (command == "status" || command == "length439" || command == "badcrc" || command == "wrongslave") {
        if (!number(1, channel) || !number(2, address) || words.size() != 4) return usage;
        const int ch = static_cast<int>(channel), ad = static_cast<int>(address);
        if (command == "status") {
            if (!number(3, value)) return usage;
            SetStatusBits(ch, ad, static_cast<int>(value));
        } else {
            if (!flag(3, on)) return usage;
            if (command == "length439") SetLength439(ch, ad, on);
            if (command == "badcrc") SetBadCrc(ch, ad, on);
            if (command == "wrongslave") SetWrongSlave(ch, ad, on);
        }
        return "ok";
    }
    if (command == "delay") {
        if (!number(1, value) || value < 0 || words.size() != 2) return usage;
        SetReplyDelay(std::chrono::milliseconds(value));
        return "ok";
    }
    if (command == "daemonstatus") {
        if (!number(1, value) || words.size() != 2) return usage;
        SetDaemonStatus(static_cast<int>(value));
        return "ok";
    }
    if (command == "busy" || command == "close" || command == "partial" || command == "nosocket") {
        if (!flag(1, on) || words.size() != 2) return usage;
        if (command == "busy") SetDaemonStatus(on ? L::kStatusBusy : 0);
        if (command == "close") SetCloseWithoutReply(on);
        if (command == "partial") SetPartialResponse(on);
        // This one can fail and may take up to ten seconds, as it waits for the acceptor.
        if (command == "nosocket" && !SetNoSocket(on)) return "error the socket could not be switched";
        return "ok";
    }
    if (command == "stall") {
        if (words.size() != 2) return usage;
        if (words[1] == "off") {
            EndStall();
        } else if (words[1] == "forever") {
            SetStall();
        } else if (number(1, value) && value > 0) {
            SetStall(SteadyClock::now() + std::chrono::milliseconds(value));
        } else {
            return usage;
        }
        return "ok";
    }
    if (command == "get" || command == "set") {
        RegisterTable which = RegisterTable::kHolding;
        long reg = 0;
        // The range is checked before the cast to 16 bits, which would otherwise turn register
        // 65536 into 0.
        if (!number(1, channel) || !number(2, address) || !table(3, which) || !number(4, reg) || reg < 0 ||
            reg > 0xFFFF) {
            return usage;
        }
        if (command == "get") {
            if (words.size() != 5) return usage;
            auto read =
                GetRegister(static_cast<int>(channel), static_cast<int>(address), which, static_cast<uint16_t>(reg));
            return read ? "ok " + std::to_string(*read) : "error no such device or register";
        }
        // Signed and unsigned notation are both accepted: -1 and 65535 store the same bits,
        // 0xFFFF.
        if (words.size() != 6 || !number(5, value) || value < -32768 || value > 0xFFFF) return usage;
        return SetRegister(static_cast<int>(channel), static_cast<int>(address), which, static_cast<uint16_t>(reg),
                           static_cast<uint16_t>(value))
                   ? "ok"
                   : "error no such device or register";
    }
    return "error unknown command: " + command;
}

// Collects bytes until a line is complete, runs it and writes the reply before looking at the
// next. Several commands sent at once are thus answered in order, and a last line without its
// newline is not run.
void OrvfcdSimulator::ServeControl(int fd) {
    std::string pending;
    char bytes[256];
    // A control client may keep its connection for several commands; one
    // that stays silent longer than the I/O time-out is dropped.
    auto deadline = SteadyClock::now() + options_.io_timeout;
    while (!stopping_) {
        // Lines already received come before the next read; otherwise a second command in the same
        // packet would wait for more bytes.
        const std::size_t end = pending.find('\n');
        if (end != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            // Accepts clients that end their lines with CR LF.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::string reply = Control(line) + "\n";
            if (!WriteAll(fd, reinterpret_cast<const uint8_t*>(reply.data()), reply.size())) return;
            // Renewed after a finished command, not by single bytes: a line has to be completed
            // within the time-out.
            deadline = SteadyClock::now() + options_.io_timeout;
            continue;
        }
        if (pending.size() > 4096) return;  // no line in sight: not a control client
        const ssize_t n = ::read(fd, bytes, sizeof bytes);
        if (n > 0) {
            pending.append(bytes, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) return;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return;
        const int wait = RemainingMs(deadline);
        if (wait == 0) return;
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        if (::poll(fds, 2, wait) < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) return;
    }
}

}  // namespace orvfsim
