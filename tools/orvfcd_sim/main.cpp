// orvfcd_sim: a simulated communication daemon for running orvfd without the
// real bus. See --help.

#include "OrvfcdSimulator.h"

#include <signal.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace {

// Turns the command line into a running simulator and keeps the process alive until it is told to
// end. The options are read first, then the plant file is loaded, then the signals are blocked,
// and only after that is the simulator built and started, because threads take over the signal
// mask of the thread that creates them. From there the main thread sleeps in sigwait while the
// simulator does the serving. The usage text below is printed together with the simulator's own
// help for its control socket, so the two descriptions form one page.
const char kUsage[] =
    "Usage: orvfcd_sim --socket PATH --plant FILE [--control PATH] [--log FILE] [--io-timeout MS]\n"
    "\n"
    "Serves the logger's exchange with the communication daemon on the local\n"
    "stream socket PATH (the logger's ComSocketPath): one request per\n"
    "connection (4285 bytes for a serial channel, 4966 for a LAN channel), one\n"
    "13739-byte response, then the connection is closed. Every filled command\n"
    "slot is answered by the device of the plant at that channel and address:\n"
    "Modbus RTU and TCP devices are libmodbus register maps (libmodbus checks\n"
    "the CRC, ignores queries for other slaves and makes exception replies),\n"
    "ASCII devices a table of request to reply. A slot without a device, or\n"
    "whose port entry (serial: baud code, line byte; LAN: port, unitId, IP)\n"
    "does not fit the device, is answered with the time-out bit (4).\n"
    "\n"
    "Options:\n"
    "  --socket PATH     the exchange socket (required)\n"
    "  --plant FILE      the device file below (required)\n"
    "  --control PATH    a control socket for faults and registers (below)\n"
    "  --log FILE        append one JSON line per exchange: index, time, channel,\n"
    "                    type, size, status, fault and per filled slot address,\n"
    "                    query hex, reply hex, status bits and the registers a\n"
    "                    write set (\"writes\": register and value); '-' for\n"
    "                    stdout\n"
    "  --io-timeout MS   longest wait for a request and for each response write\n"
    "                    (default 10000)\n"
    "  --help            this text\n"
    "SIGINT and SIGTERM stop it; the socket files are removed.\n"
    "\n"
    "Device file (JSON):\n"
    "  {\n"
    "    \"utcOffsetMinutes\": 540,           local time of the power curve's hours\n"
    "    \"channels\": [\n"
    "      { \"number\": 1, \"type\": \"serial\" | \"lan\",\n"
    "        \"devices\": [\n"
    "          { \"address\": 1..31,               RS-485 address: entry, slot, result\n"
    "            \"backend\": \"rtu\" | \"tcp\" | \"ascii\",   (default rtu; tcp on lan)\n"
    "            \"slave\": N,                     RTU slave address (default: address)\n"
    "            \"unitId\": N,                    Modbus TCP unit id (frame byte 6 and\n"
    "                                            the LAN entry's unitId must hold it)\n"
    "            \"baudCode\": 3,                  serial: 0 1200 .. 3 9600, 4 19200, 5 38400\n"
    "            \"dataBitsCode\": 3, \"stopBitsCode\": 0, \"parityCode\": 255,\n"
    "                                            serial line codes as the plant settings\n"
    "                                            hold them (parity 0 even, 1 odd, 255 none;\n"
    "                                            stop 0 one, 1 one and a half, 2 two); the\n"
    "                                            port entry's line byte must be their OR\n"
    "                                            (data 1..3 -> 1..3, stop 1 -> 4, 2 -> 8,\n"
    "                                            parity 0 -> 16, 1 -> 48)\n"
    "            \"port\": 502, \"ip\": \"192.168.10.51\",   LAN entry's port and IP text (ip\n"
    "                                            optional: empty accepts any)\n"
    "            \"holding\": [ { \"start\": \"0x0100\", \"values\": [495, 0, 1234] } ],\n"
    "            \"input\":   [ { \"start\": 16, \"values\": [...] } ],\n"
    "                                            register blocks; the map spans all blocks\n"
    "                                            of a table, registers between are 0\n"
    "            \"curve\": { \"table\": \"holding\", \"register\": \"0x0100\", \"words\": 1,\n"
    "                       \"lowWordFirst\": 0, \"sunrise\": 6.0, \"sunset\": 18.0,\n"
    "                       \"peak\": 495 },     half-sine power between sunrise and sunset\n"
    "                                            (local hours), peak in register units\n"
    "            \"counter\": { \"table\": \"holding\", \"register\": \"0x0101\", \"words\": 2,\n"
    "                         \"lowWordFirst\": 0, \"start\": 123456, \"scale\": 0.1 },\n"
    "                                            energy: start + the curve's power\n"
    "                                            integrated over hours times scale\n"
    "            \"ascii\": { \"REQUEST HEX\": \"REPLY HEX\" }   ascii: the whole frame\n"
    "          } ] } ] }\n"
    "  Numbers may be JSON numbers or texts (\"0x0100\"). A pair of registers is high\n"
    "  word first unless lowWordFirst is 1. Writes (functions 6 and 16) change the\n"
    "  map for as long as the simulator runs.\n"
    "\n";

}  // namespace

// The exit status tells a calling script what happened: 0 after the help text or an orderly stop,
// 1 when the plant file cannot be loaded or the simulator cannot start, 2 when the command line is
// wrong.
int main(int argc, char** argv) {
    orvfsim::SimulatorOptions options;
    options.max_records = 100;  // only the control socket's count reads them here
    std::string plant_path;
    std::string log_path;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the word after the current option and moves i onto it, so the loop's own ++i then
        // lands on the next option. With "--socket /tmp/a --plant p.json", i is 1 at "--socket",
        // becomes 2 here, and the loop continues at 3 with "--plant". The word is taken as it is,
        // even when it looks like an option. A missing word ends the process with status 2, so
        // callers need no check of their own.
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "orvfcd_sim: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            into = argv[++i];
        };
        // Handled as soon as it is met, so help works without the required options, but an unknown
        // option earlier on the line still wins.
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage << orvfsim::OrvfcdSimulator::ControlHelp();
            return 0;
        } else if (arg == "--socket") {
            value(options.socket_path);
        } else if (arg == "--plant") {
            value(plant_path);
        } else if (arg == "--control") {
            value(options.control_path);
        } else if (arg == "--log") {
            value(log_path);
        } else if (arg == "--io-timeout") {
            // The number is parsed from a text of its own, since value() fills strings only.
            // std::stol throws both for a text such as "abc" and for a number too large for long;
            // both exceptions derive from std::exception and end with status 2. "250" gives 250
            // ms.
            std::string text;
            value(text);
            try {
                options.io_timeout = std::chrono::milliseconds(std::stol(text));
            } catch (const std::exception&) {
                std::fprintf(stderr, "orvfcd_sim: --io-timeout needs milliseconds\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "orvfcd_sim: unknown option %s (see --help)\n", arg.c_str());
            return 2;
        }
    }
    // Checked after the loop because the options may come in any order. An empty text given as a
    // value counts as missing too.
    if (options.socket_path.empty() || plant_path.empty()) {
        std::fprintf(stderr, "orvfcd_sim: --socket and --plant are required (see --help)\n");
        return 2;
    }
    // "-" selects the stream and leaves options.log_path unset. Without --log, log_path is empty
    // and is passed on as an empty path.
    if (log_path == "-") {
        options.log_stream = &std::cout;
    } else {
        options.log_path = log_path;
    }
    orvfsim::Plant plant;
    // The plant is loaded before the signals are blocked, so Ctrl-C still ends the process in the
    // usual way while a file is being read. The exception's text is the whole explanation the user
    // gets.
    try {
        plant = orvfsim::Plant::FromFile(plant_path);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "orvfcd_sim: %s\n", error.what());
        return 1;
    }
    // The signals are taken by sigwait below, not by handlers that would
    // interrupt the simulator's threads.
    sigset_t signals;
    // sigwait needs its signals blocked in every thread; otherwise the default action could end
    // the process in a thread that left them open. Blocking them here, ahead of the simulator,
    // lets its threads inherit the mask. A signal that arrives during start-up stays pending and
    // is picked up by sigwait below.
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Without this, a write to a connection whose peer has gone could kill the whole process;
    // ignored, the write fails with EPIPE instead.
    signal(SIGPIPE, SIG_IGN);

    // The plant is moved and must not be used afterwards. The options are not moved, because the
    // socket path is still printed below.
    orvfsim::OrvfcdSimulator simulator(std::move(plant), options);
    std::string error;
    if (!simulator.Start(&error)) {
        std::fprintf(stderr, "orvfcd_sim: %s\n", error.c_str());
        return 1;
    }
    // Goes to stderr like the other messages, so that with "--log -" the JSON lines on stdout are
    // not mixed with it.
    std::fprintf(stderr, "orvfcd_sim: serving %s\n", options.socket_path.c_str());
    int signal_number = 0;
    // Blocks until SIGINT or SIGTERM is delivered or already pending. Which of the two it was
    // makes no difference to the stop.
    sigwait(&signals, &signal_number);
    simulator.Stop();
    return 0;
}
