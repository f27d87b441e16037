#include "common/platform/interrupt_cleanup_posix.h"
#include "common/platform/system.h"

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace sfxtools::platform {

namespace {

constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A copy of the path in static storage: the handler may use nothing else.
char TemporaryPath[4096];
volatile sig_atomic_t HaveTemporary = 0;

void OnStop(int signal) {
    if (HaveTemporary) unlink(TemporaryPath);
    // End as the signal would have, so the caller sees the usual status.
    struct sigaction fallback{};
    fallback.sa_handler = SIG_DFL;
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

void InstallHandlers() {
    for (int signal : StopSignals) {
        struct sigaction current{};
        sigaction(signal, nullptr, &current);
        // A shell starts background jobs with SIGINT ignored; keep it so.
        if (current.sa_handler == SIG_IGN) continue;
        struct sigaction action{};
        action.sa_handler = OnStop;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

}  // namespace

int CreateTemporaryFile(char* pattern) {
    InstallHandlers();
    // The signals wait while the file comes into being, so that none ends
    // the process between its creation and its registration here.
    sigset_t stops, before;
    sigemptyset(&stops);
    for (int signal : StopSignals) sigaddset(&stops, signal);
    sigprocmask(SIG_BLOCK, &stops, &before);
    int fd = mkstemp(pattern);
    HaveTemporary = 0;
    if (fd >= 0 && strlen(pattern) < sizeof TemporaryPath) {
        strcpy(TemporaryPath, pattern);
        HaveTemporary = 1;
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return fd;
}

void ForgetTemporary() { HaveTemporary = 0; }

}  // namespace sfxtools::platform
