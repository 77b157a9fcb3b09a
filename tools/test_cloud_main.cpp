// A cloud server for trying the daemon out on one machine: listens on
// 127.0.0.1, answers every command (by default "SUCCESS") and prints each
// request it receives. Stops on SIGINT or SIGTERM.
//
//   test_cloud [--port N] [--status SUCCESS|FAILURE] [--reply COMMAND=FILE]...
//              [--record DIR] [--port-file FILE]
//
// With --record each request's body is kept as DIR/NNNN_COMMAND.xml, NNNN
// counting on after the highest number already in the folder: a cloud
// restarted on the same folder adds to what it recorded before.

#include <dirent.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/TestCloudServer.h"

namespace {

int Usage() {
    std::cerr << "usage: test_cloud [--port N] [--status TEXT] [--reply COMMAND=FILE]... [--record DIR] "
                 "[--port-file FILE]\n";
    return 2;
}

bool ReadFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream out;
    out << in.rdbuf();
    text = out.str();
    return true;
}

bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// The highest NNNN of the NNNN_*.xml files in the folder; 0 without one.
std::size_t HighestRecordNumber(const std::string& dir) {
    std::size_t highest = 0;
    DIR* folder = ::opendir(dir.c_str());
    if (folder == nullptr) return 0;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        std::size_t digits = 0;
        while (digits < name.size() && std::isdigit(static_cast<unsigned char>(name[digits]))) ++digits;
        if (digits == 0 || digits > 18 || digits >= name.size() || name[digits] != '_') continue;
        highest = std::max<std::size_t>(highest, std::stoull(name.substr(0, digits)));
    }
    ::closedir(folder);
    return highest;
}

// Keeps one body as a new file of the folder; never replaces one (a number
// taken meanwhile moves it on). Answers the number used, 0 when it failed.
std::size_t RecordBody(const std::string& dir, std::size_t number, const std::string& command,
                       const std::string& body) {
    // The command comes from the network: keep it to a file name.
    std::string safe;
    for (char c : command.empty() ? std::string("unknown") : command) {
        safe += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    for (int attempt = 0; attempt < 1000; ++attempt, ++number) {
        char name[32];
        std::snprintf(name, sizeof(name), "%04zu_", number);
        const std::string path = dir + "/" + name + safe + ".xml";
        std::FILE* file = std::fopen(path.c_str(), "wbx");
        if (file == nullptr) {
            if (errno == EEXIST) continue;
            return 0;
        }
        const bool written = std::fwrite(body.data(), 1, body.size(), file) == body.size();
        const bool closed = std::fclose(file) == 0;
        return written && closed ? number : 0;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    std::string status = "SUCCESS";
    std::string record_dir;
    std::string port_file;
    std::vector<std::pair<std::string, std::string>> replies;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return Usage();
        const std::string value = argv[++i];
        if (arg == "--port") {
            char* end = nullptr;
            const long parsed = std::strtol(value.c_str(), &end, 10);
            if (*end != '\0' || parsed < 0 || parsed > 65535) return Usage();
            port = static_cast<int>(parsed);
        } else if (arg == "--status") {
            status = value;
        } else if (arg == "--reply") {
            const std::string::size_type eq = value.find('=');
            if (eq == std::string::npos || eq == 0) return Usage();
            std::string body;
            if (!ReadFile(value.substr(eq + 1), body)) {
                std::cerr << "test_cloud: cannot read " << value.substr(eq + 1) << "\n";
                return 1;
            }
            replies.emplace_back(value.substr(0, eq), body);
        } else if (arg == "--record") {
            record_dir = value;
        } else if (arg == "--port-file") {
            port_file = value;
        } else {
            return Usage();
        }
    }

    // The server threads inherit the blocked signals; only sigtimedwait
    // below takes them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    orvf::TestCloudServer server;
    server.SetDefaultStatus(status);
    for (const auto& reply : replies) {
        orvf::TestCloudServer::Reply scripted;
        scripted.body = reply.second;
        server.SetReply(reply.first, scripted);
    }
    try {
        server.Start(static_cast<std::uint16_t>(port));
    } catch (const std::exception& e) {
        std::cerr << "test_cloud: cannot listen: " << e.what() << "\n";
        return 1;
    }
    if (!port_file.empty() && !WriteFile(port_file, std::to_string(server.Port()) + "\n")) {
        std::cerr << "test_cloud: cannot write " << port_file << "\n";
        return 1;
    }
    std::cout << "test_cloud listening on " << server.Url("/") << std::endl;

    // Requests are numbered from 1 on in this run, after those recorded
    // before.
    std::size_t next_number = record_dir.empty() ? 1 : HighestRecordNumber(record_dir) + 1;
    std::size_t shown = 0;
    const struct timespec tick = {0, 100 * 1000 * 1000};
    for (;;) {
        const int signal = sigtimedwait(&signals, nullptr, &tick);
        const std::vector<orvf::TestCloudServer::Received> requests = server.Requests();
        for (; shown < requests.size(); ++shown) {
            const orvf::TestCloudServer::Received& r = requests[shown];
            std::size_t number = next_number;
            if (!record_dir.empty()) {
                const std::size_t recorded = RecordBody(record_dir, next_number, r.command, r.body);
                if (recorded == 0) {
                    std::cerr << "test_cloud: cannot record request " << next_number << " in " << record_dir << "\n";
                } else {
                    number = recorded;
                }
            }
            next_number = number + 1;
            std::cout << number << " " << r.method << " " << r.path << " command[" << r.command << "] id[" << r.id
                      << "] " << r.body.size() << " bytes" << std::endl;
        }
        if (signal == SIGINT || signal == SIGTERM) break;
        if (signal < 0 && errno != EAGAIN && errno != EINTR) break;
    }
    server.Stop();
    return 0;
}
