#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace orvf_board_sim {

class SimulatedBoard;

// The simulated board's control socket: a local stream socket that takes
// one command a line and answers each with "OK", "ERR <why>" or, for dump,
// the board's lines followed by "END". One client at a time; a client that
// stays silent is dropped after a minute so that the next can come.
//
// Commands:
//   contact <1-16> on|off      switch a contact input
//   analog <value>             set the analog input (input counts)
//   dump                       stored stop frames, triggers, contacts
//   fail <call> <times> [code] [skip]
//                              after skip good calls the next calls fail
//                              (call: start, reset, unicast, trigger,
//                              resetall, analogstart, analogread; times 0
//                              clears)
//   help                       this list
class BoardControlServer {
public:
    static const char* HelpText();

    // Listens at the path (an old socket file there is replaced). Throws
    // std::runtime_error when it cannot.
    BoardControlServer(SimulatedBoard& board, std::string path);
    // Stops serving and removes the socket file.
    ~BoardControlServer();
    BoardControlServer(const BoardControlServer&) = delete;
    BoardControlServer& operator=(const BoardControlServer&) = delete;

    const std::string& Path() const { return path_; }
    // The answer to one command line (without its newline).
    static std::string Execute(SimulatedBoard& board, const std::string& line);

private:
    void Serve();
    void ServeClient(int client);

    SimulatedBoard& board_;
    const std::string path_;
    int listener_ = -1;
    int wake_pipe_[2] = {-1, -1};
    std::atomic<bool> closing_{false};
    std::thread thread_;
};

}  // namespace orvf_board_sim
