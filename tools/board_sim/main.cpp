// The simulated logger board as a program: a board in the process, its
// control socket for people and tests, and its board socket for the daemon
// (LoggerSetting.xml BoardSocketPath), for trying the daemon's contact
// watch, analog input and stop commands by hand or from the sample plant.

#include <signal.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "BoardControlServer.h"
#include "BoardSocketServer.h"
#include "SimulatedBoard.h"

namespace {

void Usage(FILE* out) {
    std::fprintf(out,
                 "usage: orvf_board_sim --socket PATH [--board-socket BOARD_PATH]\n"
                 "\n"
                 "Runs a simulated logger board (sixteen contact inputs, an analog input, five\n"
                 "stored RS-485 stop frames per port and library with their trigger). With\n"
                 "--board-socket it serves the board's library calls at BOARD_PATH for the\n"
                 "daemon (its LoggerSetting.xml BoardSocketPath). It serves its control socket\n"
                 "at PATH, one command a line:\n\n%s\n"
                 "Example: printf 'contact 2 on\\ndump\\n' | socat - UNIX-CONNECT:PATH\n"
                 "SIGTERM or SIGINT ends it and removes the socket.\n",
                 orvf_board_sim::BoardControlServer::HelpText());
}

}  // namespace

int main(int argc, char** argv) {
    std::string path;
    std::string board_path;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return 0;
        }
        if (arg == "--socket" && i + 1 < argc) {
            path = argv[++i];
        } else if (arg == "--board-socket" && i + 1 < argc) {
            board_path = argv[++i];
        } else {
            Usage(stderr);
            return 2;
        }
    }
    if (path.empty()) {
        Usage(stderr);
        return 2;
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // Blocked before any thread starts, so that only sigwait takes them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    try {
        orvf_board_sim::SimulatedBoard board;
        orvf_board_sim::BoardControlServer server(board, path);
        std::unique_ptr<orvf_board_sim::BoardSocketServer> board_server;
        if (!board_path.empty()) {
            board_server = std::make_unique<orvf_board_sim::BoardSocketServer>(board, board_path);
            std::printf("orvf_board_sim: board socket %s\n", board_path.c_str());
        }
        std::printf("orvf_board_sim: control socket %s\n", path.c_str());
        std::fflush(stdout);
        int received = 0;
        sigwait(&signals, &received);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvf_board_sim: %s\n", e.what());
        return 1;
    }
    return 0;
}
