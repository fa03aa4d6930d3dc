#pragma once
// The Qt main loop driven from a test or a bench (Qt programs only; header-only, so the
// support library itself needs no Qt): the application object made once, the loop run until
// something holds or for a while.
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <functional>
#include <future>
#include <string>

namespace pelora::testing {

// Makes the process's QApplication under `name` unless one exists; it lives until exit.
inline void ensureApplication(const char* name) {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static std::string programName;
    programName = name;
    static char* argv[] = {programName.data(), nullptr};
    new QApplication(argc, argv);
}

// How long a test waits for one of its windows to be exposed or activated (the milliseconds
// QTest's waits take): a window manager on a loaded two-core machine can take many seconds,
// more than QTest's own 5 s.
inline constexpr int windowWaitMs = 60'000;

// Runs the main loop until `done` holds or `limit` passes; returns `done()`. The default
// limit is generous: it only matters when the awaited thing never comes.
inline bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limit.count()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return done();
}

inline bool spinUntil(const std::function<bool()>& done, int limitMs) {
    return spinUntil(done, std::chrono::milliseconds(limitMs));
}

// Runs the main loop for `span`.
inline void spinFor(std::chrono::milliseconds span) {
    spinUntil([] { return false; }, span);
}

inline void spinFor(int ms) { spinFor(std::chrono::milliseconds(ms)); }

// Runs the main loop a little: what a reader of this program's accessibility tree pumps.
inline void pumpEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }

// Runs `work`, which talks to this program over the accessibility bus, on a thread of its
// own while the main loop answers the bus; returns what it returned. Each call on the bus
// has a time limit, so this ends.
template <class Work>
auto overTheBus(Work work) -> decltype(work()) {
    auto done = std::async(std::launch::async, std::move(work));
    while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) pumpEvents();
    return done.get();
}

}  // namespace pelora::testing
