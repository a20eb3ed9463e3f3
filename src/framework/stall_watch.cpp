#include "framework/stall_watch.h"

#include <algorithm>

namespace fb {

namespace {
// How often the timing thread looks at the probes.
constexpr std::chrono::milliseconds kTick(100);
// How long a probe may wait once the run is ending (a server stalled, or the
// watch is stopped).
constexpr std::chrono::milliseconds kEndingGrace(2000);
}  // namespace

StallWatch::StallWatch(std::chrono::milliseconds ATimeout, std::chrono::milliseconds AInterval)
    : FTimeout(ATimeout), FInterval(AInterval) {}

StallWatch::~StallWatch() { Stop(); }

void StallWatch::Watch(std::string AName, std::function<void()> AProbe, std::vector<Attachment*> AAttachments) {
    auto server = std::make_unique<TServer>();
    server->Name = std::move(AName);
    server->Probe = std::move(AProbe);
    server->Attachments = std::move(AAttachments);
    std::lock_guard lock(FLock);
    FServers.push_back(std::move(server));
}

void StallWatch::Join(const Attachment* AOf, Attachment* AExtra) {
    std::lock_guard lock(FLock);
    for (auto& server : FServers) {
        const auto& own = server->Attachments;
        if (std::find(own.begin(), own.end(), AOf) == own.end()) continue;
        server->Attachments.push_back(AExtra);
        if (server->Stalled) AExtra->Abort();
    }
}

void StallWatch::Leave(const Attachment* AExtra) {
    std::lock_guard lock(FLock);
    for (auto& server : FServers) std::erase(server->Attachments, AExtra);
}

void StallWatch::Start() {
    if (FProber.joinable()) return;
    FProber = std::thread([this] { ProbeLoop(); });
    FTimer = std::thread([this] { TimeLoop(); });
}

void StallWatch::Stop() {
    {
        std::lock_guard lock(FLock);
        if (FStop && !FProber.joinable()) return;
        FStop = true;
        // A probe still waiting is not waited for long: the run is over.
        FGrace = FGrace ? std::min(*FGrace, kEndingGrace) : kEndingGrace;
    }
    FWake.notify_all();
    // The timing thread goes on until the prober is back, so that a probe
    // of a server that does not answer is ended too.
    if (FProber.joinable()) FProber.join();
    {
        std::lock_guard lock(FLock);
        FProberDone = true;
    }
    FWake.notify_all();
    if (FTimer.joinable()) FTimer.join();
}

void StallWatch::Hurry(std::chrono::milliseconds AGrace) {
    {
        std::lock_guard lock(FLock);
        FGrace = FGrace ? std::min(*FGrace, AGrace) : AGrace;
        FHurried = true;
        FProbeNow = true;
    }
    FWake.notify_all();
}

std::optional<StallWatch::TStall> StallWatch::Stalled() const {
    std::lock_guard lock(FLock);
    return FStall;
}

void StallWatch::ProbeLoop() {
    std::unique_lock lock(FLock);
    while (!FStop) {
        FProbeNow = false;
        for (auto& server : FServers) {
            if (FStop) break;
            if (server->Done) continue;
            server->Pending = true;
            server->Since = Clock::now();
            lock.unlock();
            bool failed = false;
            try {
                server->Probe();
            } catch (...) {
                // A server that refuses the probe is not one that stalls:
                // the run meets the same failure on its own calls.
                failed = true;
            }
            lock.lock();
            server->Pending = false;
            if (failed) server->Done = true;
        }
        FWake.wait_for(lock, FInterval, [this] { return FStop || FProbeNow; });
    }
}

void StallWatch::TimeLoop() {
    std::unique_lock lock(FLock);
    while (!FProberDone) {
        FWake.wait_for(lock, kTick, [this] { return FProberDone; });
        if (FProberDone) break;
        const auto now = Clock::now();
        const auto limit = FGrace ? std::min(*FGrace, FTimeout) : FTimeout;
        for (auto& server : FServers) {
            if (!server->Pending || server->Done || now - server->Since < limit) continue;
            server->Done = true;
            server->Stalled = true;
            if (!FStall) {
                FStall = TStall{server->Name, std::chrono::duration<double>(now - server->Since).count(),
                                FHurried};
                // The run ends now: the other servers get a short grace.
                FGrace = FGrace ? std::min(*FGrace, kEndingGrace) : kEndingGrace;
            }
            for (Attachment* attachment : server->Attachments)
                if (attachment != nullptr) attachment->Abort();
        }
    }
}

}  // namespace fb
