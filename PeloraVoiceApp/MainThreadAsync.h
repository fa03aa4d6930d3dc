#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "PeloraVoiceApp/MainThreadScheduler.h"
#include "PeloraVoiceApp/WorkerThreads.h"

// Coroutines on the main thread: a wait is a scheduler timer, blocking work goes to a
// worker thread and the coroutine resumes on the main thread when it is done, so a
// sequence of steps with pauses never blocks the main loop. On a manual scheduler the
// same code runs in virtual time.
//
// A started coroutine and everything it awaits form one chain, owned by its detached root
// frame. A chain suspended on a timer or on a posted resumption is destroyed, never
// resumed, when that pending item is dropped unrun (its scheduler is destroyed), and a
// chain started under an Owner is destroyed with the Owner: no frame outlives what it works
// on, and none is left behind at exit.
namespace mainthread {

class Owner;

namespace detail {

// One started chain of coroutines.
struct Chain {
    std::coroutine_handle<> root;  // the detached frame; none once it has gone
    Owner* owner = nullptr;
    bool live = true;

    // The root frame is going (it ended, or it is being destroyed).
    void ended();
    // Destroys the whole chain from its root; nothing of it runs again. The caller holds a
    // reference to the chain.
    void destroy();
};
using ChainRef = std::shared_ptr<Chain>;

template <class P>
ChainRef chainOf(std::coroutine_handle<P> h) {
    if constexpr (requires { h.promise().chain; })
        return h.promise().chain;
    else
        return nullptr;
}

// The one resumption of a suspended frame, held by a scheduler's pending item. Run, it
// resumes the frame unless the chain has been destroyed meanwhile; dropped unrun, it takes
// the chain with it.
class Resumption {
public:
    Resumption(std::coroutine_handle<> handle, ChainRef chain) : handle_(handle), chain_(std::move(chain)) {}
    Resumption(const Resumption&) = delete;
    Resumption& operator=(const Resumption&) = delete;
    ~Resumption() {
        if (!ran_ && chain_) chain_->destroy();
    }
    void run() {
        if (std::exchange(ran_, true)) return;
        if (!chain_ || chain_->live) handle_.resume();
    }

private:
    std::coroutine_handle<> handle_;
    ChainRef chain_;
    bool ran_ = false;
};

// The scheduler's work item for a resumption (std::function copies what it holds).
struct Resume {
    std::shared_ptr<Resumption> resumption;
    void operator()() const { resumption->run(); }

    template <class P>
    static Resume of(std::coroutine_handle<P> h) {
        return {std::make_shared<Resumption>(h, chainOf(h))};
    }
};

}  // namespace detail

// A lazily started coroutine returning T, awaited by another coroutine.
template <class T>
class Async {
public:
    struct promise_type {
        std::optional<T> value;
        std::exception_ptr error;
        std::coroutine_handle<> continuation;
        detail::ChainRef chain;  // the awaiting coroutine's

        Async get_return_object() { return Async(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct Final {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
                auto next = h.promise().continuation;
                return next ? next : std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        Final final_suspend() noexcept { return {}; }
        void return_value(T v) { value = std::move(v); }
        void unhandled_exception() { error = std::current_exception(); }
    };

    explicit Async(std::coroutine_handle<promise_type> h) : handle_(h) {}
    Async(Async&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Async(const Async&) = delete;
    ~Async() {
        if (handle_) handle_.destroy();
    }

    bool await_ready() const noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> awaiting) noexcept {
        handle_.promise().continuation = awaiting;
        handle_.promise().chain = detail::chainOf(awaiting);
        return handle_;
    }
    T await_resume() {
        if (handle_.promise().error) std::rethrow_exception(handle_.promise().error);
        return std::move(*handle_.promise().value);
    }

private:
    std::coroutine_handle<promise_type> handle_;
};

namespace detail {
struct Detached {
    struct promise_type {
        ChainRef chain;

        Detached get_return_object() { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
        ~promise_type() {
            if (chain) chain->ended();
        }
    };
    std::coroutine_handle<promise_type> handle;
};

template <class T>
Detached runDetached(Async<T> task, std::function<void(T)> done) {
    T value = co_await task;
    if (done) done(std::move(value));
}

template <class T>
void startChain(Async<T> task, std::function<void(T)> done, Owner* owner);
}  // namespace detail

// Ties the coroutines started with it to the life of the object holding it (declared as
// that object's last member, it goes first): whatever of them is still suspended when it is
// destroyed is destroyed with it. Main thread only.
class Owner {
public:
    Owner() = default;
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    ~Owner() {
        while (!chains_.empty()) {
            detail::ChainRef chain = std::move(chains_.back());
            chains_.pop_back();
            chain->owner = nullptr;
            chain->destroy();
        }
    }
    // Chains started under it that have not ended yet.
    std::size_t runningCount() const { return chains_.size(); }

private:
    friend struct detail::Chain;
    template <class T>
    friend void detail::startChain(Async<T> task, std::function<void(T)> done, Owner* owner);

    void adopt(detail::ChainRef chain) {
        chain->owner = this;
        chains_.push_back(std::move(chain));
    }
    void forget(detail::Chain* chain) {
        for (auto it = chains_.begin(); it != chains_.end(); ++it) {
            if (it->get() == chain) {
                chains_.erase(it);
                return;
            }
        }
    }

    std::vector<detail::ChainRef> chains_;
};

namespace detail {
inline void Chain::ended() {
    live = false;
    root = nullptr;
    if (auto* o = std::exchange(owner, nullptr)) o->forget(this);
}

inline void Chain::destroy() {
    if (!live) return;
    live = false;
    if (auto* o = std::exchange(owner, nullptr)) o->forget(this);
    // Destroying the root destroys every frame it awaits, down to the suspended one.
    if (auto frame = std::exchange(root, nullptr)) frame.destroy();
}

template <class T>
void startChain(Async<T> task, std::function<void(T)> done, Owner* owner) {
    Detached detached = runDetached<T>(std::move(task), std::move(done));
    auto chain = std::make_shared<Chain>();
    chain->root = detached.handle;
    detached.handle.promise().chain = chain;
    if (owner) owner->adopt(std::move(chain));
    detached.handle.resume();
}
}  // namespace detail

// Starts `task` now; `done` receives its result on the main thread when it ends.
template <class T>
void start(Async<T> task, std::function<void(T)> done) {
    detail::startChain<T>(std::move(task), std::move(done), nullptr);
}

// The same, for work of `owner`'s object: destroyed with `owner` if still suspended then.
template <class T>
void start(Owner& owner, Async<T> task, std::function<void(T)> done) {
    detail::startChain<T>(std::move(task), std::move(done), &owner);
}

// `co_await sleepFor(scheduler, 40ms)`: resumes on the main thread after the delay.
struct sleepFor {
    MainThreadScheduler& scheduler;
    MainThreadScheduler::Duration delay;
    MainThreadScheduler::Task timer{};

    sleepFor(MainThreadScheduler& s, MainThreadScheduler::Duration d) : scheduler(s), delay(d) {}
    bool await_ready() const noexcept { return delay <= MainThreadScheduler::Duration::zero(); }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) {
        timer = scheduler.postAfter(delay, detail::Resume::of(h));
    }
    void await_resume() const noexcept {}
};

// Runs a job off the main thread. The default is a thread of its own per job, counted in
// WorkerThreads so that the end of the process can wait for it; tests on a manual clock run
// jobs inline.
using WorkerSpawner = std::function<void(std::function<void()>)>;
inline void spawnThread(std::function<void()> job) { WorkerThreads::shared().spawn(std::move(job)); }

// `co_await onWorker(scheduler, spawner, work)`: runs blocking `work` off the main thread
// and resumes on the main thread with its result; an exception it throws is rethrown
// there.
template <class R>
struct onWorker {
    MainThreadScheduler& scheduler;
    WorkerSpawner spawner;
    std::function<R()> work;
    std::shared_ptr<std::optional<R>> result = std::make_shared<std::optional<R>>();
    std::shared_ptr<std::exception_ptr> error = std::make_shared<std::exception_ptr>();

    onWorker(MainThreadScheduler& s, WorkerSpawner sp, std::function<R()> w)
        : scheduler(s), spawner(std::move(sp)), work(std::move(w)) {}
    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) {
        // The resumption moves to the scheduler, so the worker never holds the last of it.
        spawner([resume = detail::Resume::of(h), work = work, result = result, error = error,
                 scheduler = &scheduler]() mutable {
            try {
                result->emplace(work());
            } catch (...) {
                *error = std::current_exception();
            }
            scheduler->post(std::move(resume));
        });
    }
    R await_resume() {
        if (*error) std::rethrow_exception(*error);
        return std::move(**result);
    }
};

}  // namespace mainthread
