/*
 * Turns the stop signals into a flag and a callback without any signal handler. The constructor
 * blocks them, together with a private quit signal, in the calling thread. A thread of the watch
 * then takes them one at a time with sigwait. The first stop signal sets the flag and runs the
 * callback under the lock that SetOnStop takes; a second one exits at once.
 */
#include "cli/interrupt.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace orvik::cli {

namespace {
// Ends the watch's thread.
constexpr int kQuit = SIGUSR2;

void Say(std::string_view AText) {
    [[maybe_unused]] const ssize_t n = ::write(2, AText.data(), AText.size());
}
}  // namespace

TInterruptWatch::TInterruptWatch() {
    sigemptyset(&FSignals);
    sigaddset(&FSignals, SIGINT);
    sigaddset(&FSignals, SIGTERM);
    sigaddset(&FSignals, SIGHUP);
    sigaddset(&FSignals, kQuit);
    pthread_sigmask(SIG_BLOCK, &FSignals, &FSavedMask);
    FThread = std::thread([this] { Wait(); });
}

TInterruptWatch::~TInterruptWatch() {
    // Set before the quit signal is sent, so that Wait returns on it instead of going on waiting.
    FClosing = true;
    pthread_kill(FThread.native_handle(), kQuit);
    FThread.join();
    pthread_sigmask(SIG_SETMASK, &FSavedMask, nullptr);
}

void TInterruptWatch::SetOnStop(std::function<void()> AOnStop) {
    std::lock_guard lock(FLock);
    FOnStop = std::move(AOnStop);
}

void TInterruptWatch::Wait() {
    for (;;) {
        int signal = 0;
        if (sigwait(&FSignals, &signal) != 0) continue;
        if (signal == kQuit) {
            if (FClosing) return;
            continue;
        }
        if (FRequested.exchange(true)) {
            Say("\norvik-convert: second interrupt, ending now. What the run switched off on the target stays "
                "recorded there: the next run switches it on again (and --resume continues the copy).\n");
            std::_Exit(128 + signal);
        }
        Say("\norvik-convert: stopping the run at its next step; interrupt again to end at once.\n");
        std::lock_guard lock(FLock);
        if (FOnStop) FOnStop();
    }
}

}  // namespace orvik::cli
