#include <signal.h>

#include <clocale>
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

}  // namespace

int main() {
    std::setlocale(LC_CTYPE, "");

    Install(SIGUSR1, OnKillSignal);
    Install(SIGTERM, OnKillSignal);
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
    return status;
}
