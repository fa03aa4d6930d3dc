#include "platform/process/ExitGuard.h"

#include <stdlib.h>

#include <atomic>
#include <mutex>
#include <utility>

namespace pelora::process {

namespace {

struct Guard {
    std::mutex mutex;
    std::function<void(int)> work;
    std::atomic<bool> ran{false};
};

// Read during exit, after static objects may have gone: never destroyed.
Guard& guard() {
    static Guard* const instance = new Guard;
    return *instance;
}

void runGuard(int status, void*) {
    Guard& g = guard();
    // Only the latest registration runs the work; the earlier ones find it done.
    if (g.ran.exchange(true)) return;
    std::function<void(int)> work;
    {
        std::lock_guard lock(g.mutex);
        work = g.work;
    }
    if (work) work(status);
}

}  // namespace

void ExitGuard::setWork(std::function<void(int status)> work) {
    Guard& g = guard();
    std::lock_guard lock(g.mutex);
    g.work = std::move(work);
}

void ExitGuard::rearm() {
    guard();  // made before the registration, so that it is there when the guard runs
    ::on_exit(runGuard, nullptr);
}

}  // namespace pelora::process
