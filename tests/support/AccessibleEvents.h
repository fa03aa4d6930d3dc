#pragma once

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelora::testing {

// One event a screen reader hears: its AT-SPI type ("object:state-changed:showing"), first
// detail, and the role and name of the object it came from, read when it arrived.
struct AccessibleEvent {
    std::string type;
    int detail1 = 0;
    std::string role;
    std::string name;
};

// Listens, in another process (pelora-accessible-events), to the events the application of
// process `pid` sends on the accessibility bus: shown and hidden objects, changed names and
// announcements. The application answers the listener's questions from its own main loop,
// so every wait runs `pump`.
class AccessibleEventListener {
public:
    explicit AccessibleEventListener(pid_t pid);

    // Runs `pump` until the listener is registered with the bus; false after `timeout`.
    bool waitUntilListening(const std::function<void()>& pump, std::chrono::milliseconds timeout);
    // Every event heard so far, in order.
    std::vector<AccessibleEvent> events() const;
    // Runs `pump` until an event heard after the first `skip` ones matches, and returns it;
    // nothing after `timeout`.
    std::optional<AccessibleEvent> waitFor(const std::function<bool(const AccessibleEvent&)>& match, std::size_t skip,
                                           const std::function<void()>& pump, std::chrono::milliseconds timeout) const;
    // The events, one per line, for a failure message; and the listener's own log.
    std::string describe() const;

private:
    std::vector<std::string> lines() const;

    TempDir dir_;
    ChildProcess listener_;
};

}  // namespace pelora::testing
