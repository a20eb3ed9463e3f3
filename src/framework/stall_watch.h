// A watch over the servers of a run, for a server that stops answering.
//
// The client library waits for a remote server's answer without a time
// limit: a server that stops (a frozen process, a machine that is gone
// without closing the connection) blocks the call for ever, and the kernel
// still acknowledges the packets, so the connection looks alive. The watch
// asks each server a question of its own (a probe, on an attachment the
// run's work does not use) about once a second from a thread of its own; a
// second thread times the probes. A probe that has waited longer than the
// time limit makes the server stalled: the watch closes the client's side
// of the attachments given for it (Attachment::Abort), so the calls that
// wait return with a network error and the run ends.
//
// A stop asked by the user shortens the limit (Hurry): a server that does
// not answer within a short grace is stalled at once, so the stop is not
// held up by the wait.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/fb_client.h"

namespace fb {

class StallWatch {
public:
    using Clock = std::chrono::steady_clock;

    // ATIMEOUT: how long a probe may wait for its answer. AINTERVAL: the
    // pause between two rounds of probes.
    explicit StallWatch(std::chrono::milliseconds ATimeout,
                        std::chrono::milliseconds AInterval = std::chrono::milliseconds(1000));
    ~StallWatch();  // stops the threads
    StallWatch(const StallWatch&) = delete;
    StallWatch& operator=(const StallWatch&) = delete;

    // Before Start: a server by the name its messages give it, the probe (a
    // round trip to it; a probe that throws takes the server out of the
    // watch) and the attachments to close when it stalls. They must outlive
    // Stop.
    void Watch(std::string AName, std::function<void()> AProbe, std::vector<Attachment*> AAttachments);
    void Start();
    // While the watch runs, from any thread: AEXTRA is closed with the
    // attachments of every server that has AOF among its own (an attachment
    // a run opens later to the same database). When that server has stalled
    // already, AEXTRA is closed at once. Leave takes it out again; call it
    // before AEXTRA goes.
    void Join(const Attachment* AOf, Attachment* AExtra);
    void Leave(const Attachment* AExtra);
    // Ends the threads; a probe that still waits is given a short grace,
    // then its server is taken as stalled.
    void Stop();
    // A stop was asked: a probe unanswered for AGRACE stalls its server.
    void Hurry(std::chrono::milliseconds AGrace = std::chrono::milliseconds(5000));

    struct TStall {
        std::string Server;   // the name given to Watch
        double Seconds = 0;   // how long its probe had waited
        bool Hurried = false; // a stop had been asked (Hurry)
    };
    // The first server that stalled, if one did.
    std::optional<TStall> Stalled() const;

private:
    struct TServer {
        std::string Name;
        std::function<void()> Probe;
        std::vector<Attachment*> Attachments;
        bool Pending = false;
        bool Done = false;  // out of the watch: stalled, or its probe failed
        bool Stalled = false;
        Clock::time_point Since;
    };

    void ProbeLoop();
    void TimeLoop();

    const std::chrono::milliseconds FTimeout;
    const std::chrono::milliseconds FInterval;
    mutable std::mutex FLock;
    std::condition_variable FWake;
    std::vector<std::unique_ptr<TServer>> FServers;
    std::optional<TStall> FStall;
    std::optional<std::chrono::milliseconds> FGrace;
    bool FStop = false;
    bool FProberDone = false;
    bool FProbeNow = false;
    bool FHurried = false;
    std::thread FProber;
    std::thread FTimer;
};

}  // namespace fb
