#include "PeloraVoiceApp/WorkerThreads.h"

#include "platform/process/ExitGuard.h"

#include <utility>
#include <vector>

namespace {
thread_local bool onWorker = false;
}  // namespace

WorkerThreads& WorkerThreads::shared() {
    static WorkerThreads* const instance = new WorkerThreads;
    return *instance;
}

void WorkerThreads::spawn(std::function<void()> job) {
    // Whatever static objects the jobs before this one made are now behind the exit guard.
    pelora::process::ExitGuard::rearm();
    std::unique_lock lock(mutex_);
    joinEnded(lock);
    Worker& worker = workers_.emplace_back();
    ++running_;
    try {
        worker.thread = std::thread([this, &worker, job = std::move(job)]() mutable {
            onWorker = true;
            job();
            job = nullptr;
            std::lock_guard done(mutex_);
            worker.ended = true;
            --running_;
            changed_.notify_all();
        });
    } catch (...) {
        workers_.pop_back();
        --running_;
        throw;
    }
}

void WorkerThreads::joinEnded(std::unique_lock<std::mutex>& lock) {
    std::vector<std::thread> ended;
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (it->ended) {
            ended.push_back(std::move(it->thread));
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
    if (ended.empty()) return;
    // Joining waits only for the threads' last steps, but never under the lock they take.
    lock.unlock();
    for (auto& thread : ended) thread.join();
    lock.lock();
}

bool WorkerThreads::waitUntilIdle(std::chrono::milliseconds limit) {
    const std::size_t self = onWorker ? 1 : 0;
    std::unique_lock lock(mutex_);
    const bool idle = changed_.wait_for(lock, limit, [&] { return running_ <= self; });
    joinEnded(lock);
    return idle;
}

std::size_t WorkerThreads::running() {
    std::lock_guard lock(mutex_);
    return running_;
}
