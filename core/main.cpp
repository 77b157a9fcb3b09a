#include <malloc.h>
#include <signal.h>

#include <clocale>
#include <cstdlib>
#include <exception>
#include <string>

#include "core/LoggerManager.h"
#include "foundation/LoggerLog.h"

namespace {

// Real-time signal that no thread of the daemon takes.
const int kBlockedSignal = 35;

void OnKillSignal(int) { orvf::LoggerManager::NotifyKillRequest(); }
void OnPowerFailure(int) { orvf::LoggerManager::NotifyOutage(); }
void OnPowerReturn(int) { orvf::LoggerManager::NotifyOutageRecovery(); }

void Install(int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
}

// Ctrl-C and a closed terminal stop the daemon in order too, unless it was
// started with them ignored (nohup, background jobs): that choice stays.
void InstallUnlessIgnored(int signal_number, void (*handler)(int)) {
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
    Install(signal_number, handler);
}

}  // namespace

int main() {
    // One heap for every thread: the daemon's threads allocate little and
    // seldom, and a heap per thread keeps pages of its own resident for
    // years (measured: some 100-150 KB less on a plant of 124 devices).
    // Before any thread exists.
    ::mallopt(M_ARENA_MAX, 1);

    std::setlocale(LC_CTYPE, "");

    // A peer that goes away mid-write (a standard output nobody reads, a
    // closed socket) must give the write an error, not end the daemon. Set
    // before any thread; programs the daemon starts get the default back.
    signal(SIGPIPE, SIG_IGN);

    Install(SIGUSR1, OnKillSignal);
    Install(SIGTERM, OnKillSignal);
    InstallUnlessIgnored(SIGINT, OnKillSignal);
    InstallUnlessIgnored(SIGHUP, OnKillSignal);
    Install(SIGPWR, OnPowerFailure);
    Install(SIGUSR2, OnPowerReturn);

    // Before any thread exists, so that every thread inherits the mask.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, kBlockedSignal);
    sigprocmask(SIG_SETMASK, &mask, nullptr);

    orvf::LoggerManager* manager = orvf::LoggerManager::GetInstance();
    int status = 0;
    try {
        manager->Start();
    } catch (const std::exception& e) {
        // Whatever escaped, the daemon still shuts down in order.
        orvf::LoggerLog::Fatal("LMgr", std::string("Start err [") + e.what() + "]");
        status = 1;
    }
    manager->Stop();
    // Every thread of the daemon has been joined, unless a command outran
    // the stop's bound: its thread must not meet the destruction of the
    // statics it may still use, so the process ends without it.
    if (manager->LeftThreadsRunning()) std::_Exit(status);
    return status;
}
