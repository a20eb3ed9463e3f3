// One thread that does all of the window's work with the client libraries:
// runs, connection tests, creating and dropping the target.
//
// A client library is loaded into a link-map namespace of its own, and the
// C library of that namespace sets up its per-thread state (the character
// class tables among it) only on the thread that loaded it. Keeping every
// call on one long-lived thread keeps the window clear of that limit, and
// lets a run go on while the window repaints.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace orvik::console {

class TClientThread {
public:
    TClientThread() : FThread([this] { Loop(); }) {}
    // Runs what is queued, then ends the thread.
    ~TClientThread() {
        {
            std::lock_guard lock(FLock);
            FStopping = true;
        }
        FWake.notify_one();
        FThread.join();
    }
    TClientThread(const TClientThread&) = delete;
    TClientThread& operator=(const TClientThread&) = delete;

    // Queues ATASK; tasks run one after the other, in order.
    void Post(std::function<void()> ATask) {
        {
            std::lock_guard lock(FLock);
            FTasks.push_back(std::move(ATask));
        }
        FWake.notify_one();
    }

    // Runs AFUNCTION on the thread and waits for its result; an exception
    // it throws is thrown here.
    template <class F>
    auto Call(F&& AFunction) -> std::invoke_result_t<F> {
        std::packaged_task<std::invoke_result_t<F>()> task(std::forward<F>(AFunction));
        auto result = task.get_future();
        Post([&task] { task(); });
        return result.get();
    }

private:
    void Loop() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(FLock);
                FWake.wait(lock, [this] { return FStopping || !FTasks.empty(); });
                if (FTasks.empty()) return;
                task = std::move(FTasks.front());
                FTasks.pop_front();
            }
            task();
        }
    }

    std::mutex FLock;
    std::condition_variable FWake;
    std::deque<std::function<void()>> FTasks;
    bool FStopping = false;
    std::thread FThread;  // last: starts after the rest exists
};

}  // namespace orvik::console
