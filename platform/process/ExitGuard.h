#pragma once

#include <functional>

namespace pelora::process {

// Work that must run before this process's static objects are destroyed when something
// ends the process with exit() from under the program's feet (a toolkit whose display
// connection broke does). The C++ runtime destroys static objects in the reverse order of
// their construction, interleaved with exit handlers in the reverse order of their
// registration: a handler registered before a static object was made runs after that
// object is gone. So the guard is registered again (rearm()) wherever new static objects
// may have been made that other threads go on using, and its work runs once, from the
// latest registration, on the thread that called exit().
class ExitGuard {
public:
    // The work to run, given exit()'s status; none: the guard does nothing and the exit
    // goes on as usual. Work that must not let the exit go on ends the process itself
    // (_exit).
    static void setWork(std::function<void(int status)> work);
    // Registers the guard once more, ahead of every static object made so far. Each call
    // keeps one small entry in the C library's exit list for the life of the process.
    static void rearm();

    ExitGuard() = delete;
};

}  // namespace pelora::process
