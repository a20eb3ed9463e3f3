// Stopping a run from the keyboard (or with TERM or HUP) the way closing the
// window stops it: the engine's cancel flag is raised and the run ends at
// its next report, leaving the target's triggers switched on again. A second
// signal ends the program at once; what the run had switched off on the
// target is recorded there, and the next run switches it on again.
//
// The signals are blocked in the thread that creates the watch (before any
// other thread exists, so every later thread inherits the mask) and a
// thread of the watch waits for them; no handler and no shared variable is
// involved.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace orvik::cli {

class TInterruptWatch {
public:
    // Create it before any other thread of the program exists.
    TInterruptWatch();
    ~TInterruptWatch();
    TInterruptWatch(const TInterruptWatch&) = delete;
    TInterruptWatch& operator=(const TInterruptWatch&) = delete;

    bool Requested() const { return FRequested; }
    // AONSTOP runs on the watch's thread at the first signal; set an empty
    // function before what it refers to goes.
    void SetOnStop(std::function<void()> AOnStop);

private:
    void Wait();

    std::mutex FLock;
    std::function<void()> FOnStop;
    sigset_t FSignals{};
    sigset_t FSavedMask{};
    std::atomic<bool> FRequested{false};
    std::atomic<bool> FClosing{false};
    std::thread FThread;  // last: starts after the rest exists
};

}  // namespace orvik::cli
