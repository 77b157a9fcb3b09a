// The daemon's summary file work in processes of their own, for the tests
// that kill them with SIGKILL on the way: the ORVF_ROOT of the test, the
// clock fixed at 2024-05-01 10:00:00 UTC.
//
// It serves commands on stdin, each in a worker forked for it: a command
// line, then "kill" once the worker is to end (killed, or reaped when it
// has ended by itself); it ends at the end of its input. Forked from a
// process that has touched no database and runs no thread, a worker starts
// as a fresh daemon would, without the start-up of a program of its own
// (most of a sanitizer build's time per kill). Lines on stdout: "pid N" once
// worker N runs; the worker's progress, one line at a time, each written
// once the step is done; then "end N killed" or "end N exit CODE".
//   write FIRST  batches FIRST, FIRST+1, ... of kRowsPerBatch rows, each
//                written to the card in one cache write; "N" once batch N
//                is committed. Runs until killed.
//   backup       the power-off copy card -> flash again and again; "c"
//                after each. Runs until killed.
//   recover      "s", then the recovery flash -> card at start-up, then "d".

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "database/SummaryDatabase.h"
#include "foundation/Clock.h"
#include "foundation/FileUtil.h"
#include "foundation/TimeStamp.h"

namespace {

constexpr int kRowsPerBatch = 40;

void Say(const std::string& line) {
    const std::string text = line + "\n";
    if (::write(STDOUT_FILENO, text.data(), text.size()) < 0) std::_Exit(3);
}

// One command, in the worker: its exit code.
int Work(const std::string& mode, const std::string& argument) {
    using namespace orvf;
    Clock::Set(TimeStamp::ParseDateTime("2024-05-01 10:00:00")->GetTimestamp());
    SummaryDatabase* db = SummaryDatabase::GetInstance();
    if (mode == "write" && !argument.empty()) {
        for (long batch = std::atol(argument.c_str());; ++batch) {
            // One summary time per batch, a second apart.
            const auto time = std::make_unique<TimeStamp>(Clock::Now() + batch * 1000000);
            for (int i = 0; i < kRowsPerBatch; ++i) {
                db->AddCacheLogDat(*time, "0101", "01", static_cast<double>(batch * 1000 + i),
                                   "v" + std::to_string(i), 2, 0, 1);
            }
            if (!db->WriteCacheLogDat(std::make_unique<TimeStamp>(*time))) return 4;
            Say(std::to_string(batch));
        }
    }
    if (mode == "backup") {
        FileUtil::GetInstance()->SetDbWriteEnable(false);
        for (;;) {
            if (!db->BackupSummaryDatabase()) return 4;
            Say("c");
        }
    }
    if (mode == "recover") {
        Say("s");
        db->RecoverSummaryDatabase();
        Say("d");
        return 0;
    }
    return 2;
}

}  // namespace

int main() {
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream words(line);
        std::string mode;
        std::string argument;
        words >> mode >> argument;
        // The worker starts once its number is out, so that it comes first.
        int go[2];
        if (::pipe(go) != 0) return 5;
        const pid_t pid = ::fork();
        if (pid < 0) return 5;
        if (pid == 0) {
            ::close(go[1]);
            char byte = 0;
            if (::read(go[0], &byte, 1) != 1) std::_Exit(5);
            ::close(go[0]);
            std::exit(Work(mode, argument));
        }
        ::close(go[0]);
        Say("pid " + std::to_string(pid));
        if (::write(go[1], "g", 1) != 1) return 5;
        ::close(go[1]);
        // "kill" (or the end of the input): a worker not yet reaped cannot
        // have passed its number on, so the signal reaches no other process.
        std::string kill;
        std::getline(std::cin, kill);
        ::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) return 5;
        }
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
            Say("end " + std::to_string(pid) + " killed");
        } else {
            Say("end " + std::to_string(pid) + " exit " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
        }
    }
    return 0;
}
