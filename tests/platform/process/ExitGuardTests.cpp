// exit() called from under the program, as a toolkit does when its display connection
// breaks: the guard's work runs before the static objects made before the guard's last
// registration are destroyed, and ends the process with exit()'s status.
#include "platform/process/ExitGuard.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

using pelora::process::ExitGuard;

namespace {

// Where a child process writes down what happened at its exit.
int recordTo = -1;
void record(const std::string& what) {
    if (::write(recordTo, what.data(), what.size()) < 0) std::abort();
}

struct RecordedStatic {
    ~RecordedStatic() { record("static destroyed;"); }
};
void makeStatic() {
    static RecordedStatic instance;
}

struct Ending {
    std::string record;
    int status = -1;
};

// Runs `body` in a child process, which then calls exit(3).
Ending inChild(const std::function<void()>& body) {
    int ends[2];
    if (::pipe(ends) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        recordTo = ends[1];
        body();
        std::exit(3);
    }
    ::close(ends[1]);
    Ending ending;
    char bytes[256];
    ssize_t n = 0;
    while ((n = ::read(ends[0], bytes, sizeof bytes)) > 0) ending.record.append(bytes, static_cast<std::size_t>(n));
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ending.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ending;
}

TEST(ExitGuard, ItsWorkRunsBeforeTheStaticObjectsMadeBeforeItsLastRegistration) {
    struct Case {
        const char* name;
        bool work;
        bool registeredAfterTheStatic;
        std::string record;
    };
    const Case cases[] = {
        {"registered again after the static was made", true, true, "work 3;"},
        {"registered only before: the static goes first", true, false, "static destroyed;work 3;"},
        {"no work: the exit goes on as usual", false, true, "static destroyed;"},
    };
    for (const Case& c : cases) {
        const Ending ending = inChild([&] {
            ExitGuard::rearm();
            makeStatic();
            if (c.registeredAfterTheStatic) ExitGuard::rearm();
            if (c.work) {
                ExitGuard::setWork([](int status) {
                    record("work " + std::to_string(status) + ";");
                    ::_exit(status);
                });
            }
        });
        EXPECT_EQ(ending.record, c.record) << c.name;
        EXPECT_EQ(ending.status, 3) << c.name;
    }
}

}  // namespace
