#pragma once

#include <condition_variable>
#include <mutex>

namespace pelora::testing {

// Where threads wait until the test lets them on: pass() returns once the gate is open.
// Open when made. Before it goes it opens and waits until every thread has passed, so that
// none is left inside a gate that is gone.
class ThreadGate {
public:
    ThreadGate() = default;
    ~ThreadGate() {
        std::unique_lock lock(mutex_);
        open_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return waiting_ == 0; });
    }
    ThreadGate(const ThreadGate&) = delete;
    ThreadGate& operator=(const ThreadGate&) = delete;

    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // How many threads wait at it now.
    int waiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }
    void pass() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.wait(lock, [&] { return open_; });
        --waiting_;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    int waiting_ = 0;
};

}  // namespace pelora::testing
