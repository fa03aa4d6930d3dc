#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

// The threads that run blocking work off the main thread (recognition, decoding, downloads,
// key posting), one per job. They are counted so that the end of the process can wait for
// them before it destroys what they use.
class WorkerThreads {
public:
    // The process's one set. Never destroyed: a worker may outlive every other object.
    static WorkerThreads& shared();

    // Runs `job` on a thread of its own. Its captures are released on that thread before
    // it counts as ended.
    void spawn(std::function<void()> job);
    // Waits until no worker runs, at most `limit`, and joins the threads that ended. A worker
    // that calls it waits for the others only. True when none is left.
    bool waitUntilIdle(std::chrono::milliseconds limit);
    std::size_t running();

private:
    struct Worker {
        std::thread thread;
        bool ended = false;
    };
    void joinEnded(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::list<Worker> workers_;
    std::size_t running_ = 0;
};
