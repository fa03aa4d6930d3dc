#include "PeloraVoiceApp/MainThreadAsync.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ManualMainThreadScheduler.h"

using namespace std::chrono_literals;
using mainthread::Async;

namespace {

// What the coroutines under test did: their locals note when they go, their steps when they run.
struct Trace {
    std::vector<std::string> events;
    bool has(const std::string& event) const {
        return std::find(events.begin(), events.end(), event) != events.end();
    }
};

struct Local {
    Trace& trace;
    std::string name;
    ~Local() { trace.events.push_back(name + " gone"); }
};

// A job held back until the test lets it run, as a slow worker thread would be.
struct HeldWorker {
    std::vector<std::function<void()>> jobs;
    mainthread::WorkerSpawner spawner() {
        return [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
    }
    void runAll() {
        auto pending = std::move(jobs);
        for (auto& job : pending) job();
    }
};

Async<int> sleeper(MainThreadScheduler& scheduler, Trace& trace) {
    Local local{trace, "inner"};
    auto nap = mainthread::sleepFor(scheduler, 650ms);
    co_await nap;
    trace.events.push_back("inner woke");
    co_return 1;
}

Async<int> outer(MainThreadScheduler& scheduler, Trace& trace) {
    Local local{trace, "outer"};
    const int inner = co_await sleeper(scheduler, trace);
    trace.events.push_back("outer resumed");
    co_return inner + 1;
}

Async<int> onWorker(MainThreadScheduler& scheduler, mainthread::WorkerSpawner spawner, Trace& trace) {
    Local local{trace, "worker frame"};
    auto job = mainthread::onWorker<int>(scheduler, std::move(spawner), [] { return 41; });
    const int value = co_await job;
    trace.events.push_back("worker resumed");
    co_return value + 1;
}

struct Case {
    const char* name;
    bool onWorker;              // suspended on a worker's result rather than on a timer
    bool workerDoneBeforeEnd;   // the worker's result is already posted when the end comes
    bool ownerGoesFirst;        // the owner is destroyed while the scheduler lives on
};

}  // namespace

// A coroutine suspended on a timer or a posted result is destroyed, every frame of it, when
// its scheduler or its owner goes; it never runs again, and its completion is never called.
TEST(MainThreadAsyncTest, SuspendedCoroutinesGoWithTheirSchedulerOrOwner) {
    const Case cases[] = {
        {"asleep, the scheduler goes", false, false, false},
        {"asleep, the owner goes", false, false, true},
        {"result posted, the scheduler goes", true, true, false},
        {"result posted, the owner goes", true, true, true},
        {"worker still busy, the owner goes", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Trace trace;
        HeldWorker worker;
        std::optional<int> result;
        auto scheduler = std::make_unique<ManualMainThreadScheduler>();
        auto owner = std::make_unique<mainthread::Owner>();
        if (c.onWorker) {
            mainthread::start<int>(*owner, onWorker(*scheduler, worker.spawner(), trace),
                                   [&](int v) { result = v; });
        } else {
            mainthread::start<int>(*owner, outer(*scheduler, trace), [&](int v) { result = v; });
        }
        scheduler->advance(100ms);
        ASSERT_EQ(owner->runningCount(), 1u);
        if (c.workerDoneBeforeEnd) worker.runAll();

        if (c.ownerGoesFirst) {
            owner.reset();
            // What was still pending finds nothing to resume.
            worker.runAll();
            scheduler->advance(5s);
        } else {
            scheduler.reset();
        }

        if (c.onWorker) {
            EXPECT_TRUE(trace.has("worker frame gone"));
            EXPECT_FALSE(trace.has("worker resumed"));
        } else {
            EXPECT_TRUE(trace.has("inner gone"));
            EXPECT_TRUE(trace.has("outer gone"));
            EXPECT_FALSE(trace.has("inner woke"));
            EXPECT_FALSE(trace.has("outer resumed"));
        }
        EXPECT_FALSE(result.has_value());
        if (owner) {
            EXPECT_EQ(owner->runningCount(), 0u);
        }
    }
}

// The ordinary path is untouched: a chain that ends leaves its owner, and the owner going
// afterwards destroys nothing twice.
TEST(MainThreadAsyncTest, EndedCoroutinesLeaveTheirOwner) {
    Trace trace;
    HeldWorker worker;
    ManualMainThreadScheduler scheduler;
    std::vector<int> results;
    {
        mainthread::Owner owner;
        mainthread::start<int>(owner, outer(scheduler, trace), [&](int v) { results.push_back(v); });
        mainthread::start<int>(owner, onWorker(scheduler, worker.spawner(), trace),
                               [&](int v) { results.push_back(v); });
        EXPECT_EQ(owner.runningCount(), 2u);
        worker.runAll();
        scheduler.advance(1s);
        EXPECT_EQ(owner.runningCount(), 0u);
    }
    EXPECT_EQ(results, (std::vector<int>{42, 2}));
    EXPECT_EQ(trace.events, (std::vector<std::string>{"worker resumed", "worker frame gone", "inner woke",
                                                      "inner gone", "outer resumed", "outer gone"}));
}

// Started without an owner, a chain still goes with the scheduler it sleeps on.
TEST(MainThreadAsyncTest, UnownedSleepGoesWithTheScheduler) {
    Trace trace;
    std::optional<int> result;
    {
        ManualMainThreadScheduler scheduler;
        mainthread::start<int>(outer(scheduler, trace), [&](int v) { result = v; });
        scheduler.advance(100ms);
    }
    EXPECT_TRUE(trace.has("inner gone"));
    EXPECT_TRUE(trace.has("outer gone"));
    EXPECT_FALSE(result.has_value());
}
