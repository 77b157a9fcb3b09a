/*
 * Lets a person or a script drive the simulated board over a Unix stream socket. A single thread
 * runs Serve, which accepts a client and stays with it in ServeClient until it leaves, falls
 * silent or the server closes. ServeClient cuts the input into lines, and Execute turns each line
 * into a call on the board and an answer. The destructor sets closing_ and writes to the wake
 * pipe, which the thread polls next to its socket, so shutdown need not wait for a poll to time
 * out.
 */
#include "BoardControlServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "SimulatedBoard.h"

namespace orvf_board_sim {

namespace {

constexpr int kPollMs = 1000;
constexpr auto kIdleLimit = std::chrono::seconds(60);
constexpr std::size_t kLineLimit = 512;

// A stream send may take just part of the text, so it repeats from done until the whole is out.
// MSG_NOSIGNAL makes a vanished client a false result instead of a SIGPIPE, which by default ends
// the process.
bool SendAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Base 0 accepts prefixes: 0x10 is 16 and 010 is 8. The used check turns away words such as 5x,
// which stoll would read as 5. value may be changed even when the answer is false.
bool ReadInt(std::istringstream& in, long long low, long long high, long long& value) {
    std::string word;
    if (!(in >> word)) return false;
    try {
        std::size_t used = 0;
        value = std::stoll(word, &used, 0);
        return used == word.size() && value >= low && value <= high;
    } catch (...) {
        return false;
    }
}

}  // namespace

const char* BoardControlServer::HelpText() {
    return "contact <1-16> on|off      switch a contact input\n"
           "analog <value>             set the analog input (input counts)\n"
           "dump                       stored stop frames, triggers, contacts (ends with END)\n"
           "fail <call> <times> [code] [skip]\n"
           "                           after skip calls that succeed, the next times calls fail;\n"
           "                           call: start, reset, unicast, trigger, resetall,\n"
           "                           analogstart, analogread; times 0\n"
           "                           clears; code defaults to -5\n"
           "help                       this list\n";
}

BoardControlServer::BoardControlServer(SimulatedBoard& board, std::string path)
    : board_(board), path_(std::move(path)) {
    sockaddr_un address{};
    // The >= keeps room for the closing zero, which memcpy copies as well.
    if (path_.empty() || path_.size() >= sizeof address.sun_path) throw std::runtime_error("bad socket path");
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    ::unlink(path_.c_str());
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 4) != 0 ||
        ::pipe2(wake_pipe_, O_CLOEXEC) != 0) {
        // Kept before the closes, which may change errno. The destructor does not run after a
        // throwing constructor, so what was opened is released here; pipe ends still at -1 were
        // never made.
        const std::string why = std::strerror(errno);
        ::close(listener_);
        if (wake_pipe_[0] >= 0) ::close(wake_pipe_[0]);
        if (wake_pipe_[1] >= 0) ::close(wake_pipe_[1]);
        throw std::runtime_error("listen at " + path_ + ": " + why);
    }
    // Started last, because Serve uses the listener and the wake pipe at once.
    thread_ = std::thread(&BoardControlServer::Serve, this);
}

BoardControlServer::~BoardControlServer() {
    closing_ = true;
    const char byte = 0;
    (void)!::write(wake_pipe_[1], &byte, 1);
    // Joined before the descriptors are closed, so the thread cannot poll a number that has been
    // closed or reused.
    thread_.join();
    ::close(listener_);
    ::close(wake_pipe_[0]);
    ::close(wake_pipe_[1]);
    ::unlink(path_.c_str());
}

void BoardControlServer::Serve() {
    while (!closing_) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, kPollMs) <= 0) continue;
        // The wake byte is never read, so the pipe stays readable and one write ends both
        // ServeClient and this loop.
        if (fds[1].revents != 0) return;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        ServeClient(client);
        ::close(client);
    }
}

void BoardControlServer::ServeClient(int client) {
    std::string buffer;
    auto last = std::chrono::steady_clock::now();
    while (!closing_ && std::chrono::steady_clock::now() - last < kIdleLimit) {
        pollfd fds[2] = {{client, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, kPollMs) <= 0) continue;
        if (fds[1].revents != 0) return;
        char chunk[256];
        const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        last = std::chrono::steady_clock::now();
        buffer.append(chunk, static_cast<std::size_t>(n));
        for (std::size_t end; (end = buffer.find('\n')) != std::string::npos;) {
            std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!SendAll(client, Execute(board_, line))) return;
        }
        // Complete lines are gone by now, so the limit applies to the unfinished rest.
        if (buffer.size() > kLineLimit) {
            SendAll(client, "ERR line too long\n");
            return;
        }
    }
}

std::string BoardControlServer::Execute(SimulatedBoard& board, const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    long long number = 0;
    if (command == "contact") {
        std::string state;
        if (!ReadInt(in, 1, SimulatedBoard::kContactCount, number) || !(in >> state) ||
            (state != "on" && state != "off")) {
            return "ERR usage: contact <1-16> on|off\n";
        }
        board.SetContact(static_cast<int>(number), state == "on");
        return "OK\n";
    }
    if (command == "analog") {
        if (!ReadInt(in, INT32_MIN, INT32_MAX, number)) return "ERR usage: analog <value>\n";
        board.SetAnalogValue(static_cast<std::int32_t>(number));
        return "OK\n";
    }
    if (command == "dump") return board.Dump() + "END\n";
    if (command == "fail") {
        std::string name;
        in >> name;
        const auto call = SimulatedBoard::CallNamed(name);
        if (!call || !ReadInt(in, 0, 1000000, number)) return "ERR usage: fail <call> <times> [code] [skip]\n";
        long long code = SimulatedBoard::kInjectedError;
        long long skip = 0;
        // When no code was given the stream is at its end and the default stays. Both extras go by
        // position, so a skip needs a code before it: "fail start 2 -7 1" asks for one good start
        // and then two that fail with -7.
        if (!(in >> std::ws).eof() && (!ReadInt(in, INT32_MIN, INT32_MAX, code) || code == 0)) {
            return "ERR code must be a non-zero number\n";
        }
        if (!(in >> std::ws).eof() && !ReadInt(in, 0, 1000000, skip)) return "ERR skip must be a count\n";
        board.FailNext(*call, static_cast<int>(number), static_cast<int>(code), static_cast<int>(skip));
        return "OK\n";
    }
    if (command == "help") return std::string(HelpText()) + "END\n";
    return "ERR unknown command (help lists them)\n";
}

}  // namespace orvf_board_sim
