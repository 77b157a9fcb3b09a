/*
 * Answers the logger's requests over a local stream socket and can play the other side as well,
 * connecting to the logger to announce a schedule. One thread runs Serve, which accepts a
 * connection and lets Handle read the request, record it, build the reply with Answer and send it
 * as the current fault demands. Answer is separate from the socket work, so it can also be called
 * directly with the bytes of a request. The settings, recorded requests and held connections are
 * shared with the callers' threads under mutex_, while the descriptors and the thread belong to
 * Start and Stop. Start must come before Stop for anything to be served, and a stopped simulator
 * can be started again.
 */
#include "PvocdSimulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

namespace pvocd_sim {

namespace {

// The longest silence accepted within one transfer. The wait begins anew after each piece that
// arrives, so a slow but steady peer can take longer in total.
constexpr int kIoWaitMs = 5000;

// Stores the lowest byte first, whatever the byte order of the host: 600 is 0x258 and becomes 58
// 02 00 00. The conversion to unsigned keeps the shifts well defined for negative values. The four
// bytes must already exist; nothing is grown or checked here.
void PutInt32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::int32_t value) {
    std::uint32_t v = static_cast<std::uint32_t>(value);
    bytes[offset] = static_cast<std::uint8_t>(v & 0xff);
    bytes[offset + 1] = static_cast<std::uint8_t>((v >> 8) & 0xff);
    bytes[offset + 2] = static_cast<std::uint8_t>((v >> 16) & 0xff);
    bytes[offset + 3] = static_cast<std::uint8_t>((v >> 24) & 0xff);
}

// Copies the bit pattern into an integer first, as a pointer cast would break the aliasing rules.
// 1.0 is 0x3FF0000000000000 and ends up as six zero bytes, then F0 3F.
void PutDouble(std::vector<std::uint8_t>& bytes, std::size_t offset, double value) {
    std::uint64_t v = 0;
    std::memcpy(&v, &value, 8);
    for (int i = 0; i < 8; ++i) bytes[offset + i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xff);
}

// Copies at most width - 1 characters and writes no terminator itself: the field ends in a zero
// because Record filled the bytes with zeros. Longer text is cut.
void PutText(std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t width, const std::string& text) {
    for (std::size_t i = 0; i + 1 < width && i < text.size(); ++i) bytes[offset + i] = static_cast<std::uint8_t>(text[i]);
}

// Starts a record with its two header fields, the total size at offset 0 and the type at offset 4.
// The other bytes are zero, so fields a caller leaves out read as 0 or as empty text.
std::vector<std::uint8_t> Record(std::size_t size, std::int32_t type) {
    std::vector<std::uint8_t> bytes(size, 0);
    PutInt32(bytes, 0, static_cast<std::int32_t>(size));
    PutInt32(bytes, 4, type);
    return bytes;
}

// UTC, not local time, in 14 digits: 1700000000 gives "20231114221320".
std::string Compact(std::int64_t epoch) {
    const std::time_t t = static_cast<std::time_t>(epoch);
    std::tm parts{};
    gmtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &parts);
    return text;
}

// A true result also covers a closed or failed connection, for which poll reports an event too;
// the recv or send that follows then tells which it is. An interrupted wait starts again with the
// full time.
bool WaitFd(int fd, short events, int ms) {
    pollfd entry{fd, events, 0};
    for (;;) {
        const int ready = ::poll(&entry, 1, ms);
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0;
    }
}

bool WriteBytes(int fd, const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // send may accept only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished
        // peer into an error return rather than a SIGPIPE that could end the process using the
        // simulator.
        const ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFd(fd, POLLOUT, kIoWaitMs)) continue;
        return false;
    }
    return true;
}

// Reads exactly size bytes unless the peer closes or stays silent.
std::size_t ReadBytes(int fd, std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        if (!WaitFd(fd, POLLIN, kIoWaitMs)) break;
        const ssize_t n = ::recv(fd, data + done, size - done, 0);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        break;
    }
    return done;
}

// A path that fills sun_path completely is refused, so that a terminating zero from the memset
// remains after it.
bool FillAddress(const std::string& path, sockaddr_un* address) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address->sun_path)) return false;
    std::memcpy(address->sun_path, path.data(), path.size());
    return true;
}

}  // namespace

PvocdSimulator::PvocdSimulator(Options options) : options_(std::move(options)) {}

// A std::thread that is still joinable when destroyed ends the program, so the stop belongs here
// as well. It does no harm after an explicit Stop, because the descriptors are then -1 and the
// thread is joined.
PvocdSimulator::~PvocdSimulator() { Stop(); }

// Bytes beyond the end count as 0, so a request cut short can be read without a length check: from
// 90 00 alone the result is 144.
std::int32_t PvocdSimulator::GetInt32(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint32_t b = offset + i < bytes.size() ? bytes[offset + i] : 0;
        v |= b << (8 * i);
    }
    return static_cast<std::int32_t>(v);
}

double PvocdSimulator::GetDouble(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const std::uint64_t b = offset + i < bytes.size() ? bytes[offset + i] : 0;
        v |= b << (8 * i);
    }
    double value = 0;
    std::memcpy(&value, &v, 8);
    return value;
}

// Ends at the first zero byte, at width, or at the end of the data, whichever comes first.
std::string PvocdSimulator::GetText(const std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t width) {
    std::string text;
    for (std::size_t i = offset; i < offset + width && i < bytes.size() && bytes[i] != 0; ++i) {
        text.push_back(static_cast<char>(bytes[i]));
    }
    return text;
}

bool PvocdSimulator::Start() {
    sockaddr_un address;
    if (!FillAddress(options_.socket_path, &address)) return false;
    struct stat info {};
    // bind fails when the path exists, so a socket left by an earlier run has to go first. lstat
    // looks at the entry itself, which means a symbolic link is refused even when it points to a
    // socket.
    if (::lstat(options_.socket_path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) return false;
        ::unlink(options_.socket_path.c_str());
    }
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) return false;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 16) != 0 || ::pipe2(wake_pipe_, O_CLOEXEC) != 0) {
        ::close(listen_fd_);
        listen_fd_ = -1;
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set back before the thread exists; after an earlier Stop the flag is still true and
        // Serve would return at its first wake-up.
        stopping_ = false;
    }
    thread_ = std::thread([this] { Serve(); });
    return true;
}

// The order matters. The flag is set before the byte is written, so that Serve finds it once poll
// wakes. The join comes before Release, as a request still being handled may add a held
// connection, and before the descriptors are closed, as Serve is polling them. A request in
// progress is finished first, which can take up to the silence limit of a read.
void PvocdSimulator::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (wake_pipe_[1] >= 0) {
        const char byte = 1;
        (void)!::write(wake_pipe_[1], &byte, 1);
    }
    if (thread_.joinable()) thread_.join();
    Release();
    // The file is removed only when this object was listening, so a Start refused because of
    // another kind of file leaves that file in place.
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        listen_fd_ = -1;
        ::unlink(options_.socket_path.c_str());
    }
    for (int& fd : wake_pipe_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

// Handle copies the fault once, when it records a request, so a change takes effect for requests
// recorded after it and not for a reply under way.
void PvocdSimulator::SetFault(Fault fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    fault_ = fault;
}

void PvocdSimulator::SetStatusOverride(std::int32_t status) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_override_ = status;
}

void PvocdSimulator::SetResult(std::int32_t result, std::int32_t code, const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    result_ = result;
    code_ = code;
    message_ = message;
}

// The function is called from Answer, usually on the serving thread and without mutex_ held, so it
// may use the other operations but must itself cope with being called from another thread.
void PvocdSimulator::SetNow(std::function<std::int64_t()> now) {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ = std::move(now);
}

void PvocdSimulator::Release() {
    std::vector<int> held;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Swapping the list out under the lock gives each descriptor to one caller alone, so two
        // simultaneous calls cannot close the same one twice.
        held.swap(held_);
    }
    for (const int fd : held) ::close(fd);
}

std::vector<PvocdSimulator::Received> PvocdSimulator::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

std::size_t PvocdSimulator::RequestCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_.size();
}

void PvocdSimulator::ClearRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
}

bool PvocdSimulator::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The count runs from the last ClearRequests, not from this call: with three requests already
    // recorded, waiting for 2 returns true at once. False means the time ran out first.
    return changed_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

// Connections are handled one after another on this thread. While a request is slow to arrive or a
// split reply is being sent, further clients wait in the listen backlog.
void PvocdSimulator::Serve() {
    for (;;) {
        pollfd entries[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
        const int ready = ::poll(entries, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return;
        {
            // Tested before accept, so a client that connects at the same moment as the stop is
            // not served. The byte in the wake pipe is not read, as the thread ends here anyway.
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) return;
        }
        if ((entries[0].revents & POLLIN) == 0) continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        Handle(fd);
    }
}

// Ownership of the descriptor passes to the list; Handle must then return without closing it, and
// Release closes it later.
void PvocdSimulator::Hold(int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_.push_back(fd);
}

void PvocdSimulator::Handle(int fd) {
    std::vector<std::uint8_t> request(8, 0);
    // Both header fields are needed to know how much follows. A connection that brings fewer than
    // 8 bytes is closed and does not appear among the recorded requests.
    if (ReadBytes(fd, request.data(), 8) != 8) {
        ::close(fd);
        return;
    }
    const std::int32_t size = GetInt32(request, 0);
    // Limits what a wrong size field can make this side allocate and wait for; outside the range
    // only the header is kept. The second resize cuts the buffer to what came: with a size of 16
    // and 3 body bytes received, 11 bytes are recorded.
    if (size > 8 && size <= 1024) {
        request.resize(static_cast<std::size_t>(size), 0);
        request.resize(8 + ReadBytes(fd, request.data() + 8, static_cast<std::size_t>(size) - 8));
    }
    Fault fault;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before the reply is written, so a caller woken by WaitForRequests may look at
        // the request while its answer is still on the way.
        received_.push_back({GetInt32(request, 4), request});
        fault = fault_;
    }
    changed_.notify_all();

    std::vector<std::uint8_t> reply = Answer(request);
    switch (fault) {
        case Fault::kNone:
            WriteBytes(fd, reply.data(), reply.size());
            break;
        case Fault::kCloseWithoutReply:
            break;
        case Fault::kWrongType: {
            // A type whose record the logger did not ask for: a result record
            // for a target question, a target record for anything else.
            const std::int32_t type = GetInt32(request, 4);
            std::vector<std::uint8_t> other = (type == 6 || type == 7) ? Record(144, 2) : Record(167, 6);
            WriteBytes(fd, other.data(), other.size());
            break;
        }
        case Fault::kOversized:
            // The size field keeps the true length while junk follows: a 144-byte reply gains 456
            // bytes of 0x5a.
            reply.resize(600, 0x5a);
            WriteBytes(fd, reply.data(), reply.size());
            break;
        case Fault::kSplit:
            // A 144-byte reply goes out as 20 pieces of 7 and one of 4. The pause makes it likely
            // that the reader gets them in separate reads.
            for (std::size_t at = 0; at < reply.size(); at += 7) {
                WriteBytes(fd, reply.data() + at, std::min<std::size_t>(7, reply.size() - at));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            break;
        case Fault::kHoldOpen:
            // Returning here skips the close at the end, so the client gets a complete reply but
            // no end of stream until Release or Stop.
            WriteBytes(fd, reply.data(), reply.size());
            Hold(fd);
            return;
        case Fault::kNoAnswerHold:
            Hold(fd);
            return;
    }
    ::close(fd);
}

// Leaves time and rate untouched when no entry is found, so the caller's defaults stand. With
// entries at 1000 (50 %) and 2000 (80 %), type 6 at 1500 finds 1000 and type 7 finds 2000. At 2500
// both find 2000, and at 500 only type 7 finds an entry.
bool PvocdSimulator::TargetOf(std::int32_t type, std::int64_t now, std::int64_t* time, std::int32_t* rate) {
    if (options_.schedule_db.empty()) return false;
    sqlite3* db = nullptr;
    // Opened anew for each question, so changes to the schedule show in the next answer. Read-only
    // mode also keeps a missing file from being created. SQLite usually hands out a handle even
    // when opening fails, which is why it is closed on that path too.
    if (sqlite3_open_v2(options_.schedule_db.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    bool found = false;
    const auto query = [&](const char* sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) return false;
        sqlite3_bind_int64(statement, 1, now);
        bool row = false;
        if (sqlite3_step(statement) == SQLITE_ROW) {
            *time = sqlite3_column_int64(statement, 0);
            *rate = sqlite3_column_int(statement, 1);
            row = true;
        }
        // Must run before the database is closed: sqlite3_close refuses with SQLITE_BUSY while a
        // statement is still open.
        sqlite3_finalize(statement);
        return row;
    };
    const char* current_sql =
        "SELECT time, controlRate FROM output_control_schedule WHERE time <= ?1 ORDER BY time DESC LIMIT 1";
    if (type == 7) {
        found = query("SELECT time, controlRate FROM output_control_schedule WHERE time > ?1 ORDER BY time LIMIT 1") ||
                query(current_sql);
    } else {
        found = query(current_sql);
    }
    sqlite3_close(db);
    return found;
}

// A missing file, table or row and a NULL id all give an empty text, which leaves the field in the
// reply zero.
std::string PvocdSimulator::PlantId() {
    if (options_.info_db.empty()) return "";
    sqlite3* db = nullptr;
    std::string id;
    if (sqlite3_open_v2(options_.info_db.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT plantId FROM output_control_schedule_update_info LIMIT 1", -1, &statement,
                               nullptr) == SQLITE_OK) {
            if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0) != nullptr) {
                // Copied right away, since SQLite's pointer is valid only until the statement is
                // stepped again or finalized.
                id = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            }
            sqlite3_finalize(statement);
        }
    }
    sqlite3_close(db);
    return id;
}

std::vector<std::uint8_t> PvocdSimulator::Answer(const std::vector<std::uint8_t>& request) {
    const std::int32_t type = GetInt32(request, 4);
    std::int32_t result, code, status_override;
    std::string message;
    std::function<std::int64_t()> now_source;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        result = result_;
        code = code_;
        message = message_;
        status_override = status_override_;
        now_source = now_;
    }
    switch (type) {
        case 2:
        case 3:
        case 5:
        case 8: {
            // Header 8, result 4, code 4 and text 128 bytes make 144.
            std::vector<std::uint8_t> reply = Record(144, type);
            PutInt32(reply, 8, result);
            PutInt32(reply, 12, code);
            PutText(reply, 16, 128, message);
            return reply;
        }
        case 4: {
            // The fields are packed without padding: the 27-byte id from offset 8 ends at 35, so
            // the two integers lie at 35 and 39 and the text runs from 43 to 171.
            std::vector<std::uint8_t> reply = Record(171, type);
            PutText(reply, 8, 27, PlantId());
            PutInt32(reply, 35, result);
            PutInt32(reply, 39, code);
            PutText(reply, 43, 128, message);
            return reply;
        }
        case 6:
        case 7: {
            const double capacity = GetDouble(request, 8);
            const std::int64_t now = now_source ? now_source() : static_cast<std::int64_t>(std::time(nullptr));
            std::vector<std::uint8_t> reply = Record(167, type);
            std::int64_t start = 0;
            // Without a schedule entry the full capacity is reported, along with status 11 and an
            // empty start time.
            std::int32_t rate = 100;
            std::int32_t status = 11;
            std::string detail = "no schedule";
            if (TargetOf(type, now, &start, &rate)) {
                status = 0;
                detail.clear();
                // The 14 digits and a closing zero fill the 15 bytes up to the status at 31
                // exactly.
                PutText(reply, 16, 15, Compact(start));
            }
            // A capacity of 50 at a rate of 40 gives 20. A request too short to hold the capacity
            // gives 0.
            PutDouble(reply, 8, capacity * rate / 100.0);
            // Replaces only the status and, when not 0, the detail text; the power and start time
            // still come from the schedule.
            if (status_override != -1) {
                status = status_override;
                if (status != 0) detail = "status " + std::to_string(status);
            }
            PutInt32(reply, 31, status);
            PutText(reply, 39, 128, detail);
            return reply;
        }
        default:
            // An empty reply makes Handle send nothing and close, so the logger sees the end of
            // the stream for an unknown type.
            return {};
    }
}

// Collects bytes until the logger closes, an error occurs or the time is up, and hands back what
// came by then. Reading on to the end lets a caller notice surplus bytes, but a logger that keeps
// the connection open costs the full timeout even after a complete reply.
std::vector<std::uint8_t> PvocdSimulator::AnnounceRaw(const std::vector<std::uint8_t>& request,
                                                      std::chrono::milliseconds timeout) {
    sockaddr_un address;
    if (!FillAddress(options_.logger_socket, &address)) return {};
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    std::vector<std::uint8_t> reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        WriteBytes(fd, request.data(), request.size())) {
        // Nothing to send: the logger sees the end at once.
        if (request.empty()) ::shutdown(fd, SHUT_WR);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::uint8_t buffer[64];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            // The limit covers the whole reply, not each read. The test for 0 or less also keeps a
            // negative number from poll, which would take it as a wait without end.
            if (left.count() <= 0 || !WaitFd(fd, POLLIN, static_cast<int>(left.count()))) break;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            reply.insert(reply.end(), buffer, buffer + n);
        }
    }
    ::close(fd);
    return reply;
}

std::int32_t PvocdSimulator::Announce(std::chrono::milliseconds timeout) {
    // The announcement is a bare header, 08 00 00 00 01 00 00 00. The reply must have exactly 12
    // bytes and repeat both its size and type 1 before the result at offset 8 is used.
    const std::vector<std::uint8_t> reply = AnnounceRaw(Record(8, 1), timeout);
    if (reply.size() != 12 || GetInt32(reply, 0) != 12 || GetInt32(reply, 4) != 1) return -1;
    return GetInt32(reply, 8);
}

}  // namespace pvocd_sim
