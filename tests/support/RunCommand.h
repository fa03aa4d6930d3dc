#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace pelora::testing {

struct CommandResult {
    int exitCode = -1;  // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs a program directly (no shell) and collects its exit code and both output streams.
// `environment` entries are added to (or override) the test's own environment. A process the
// program leaves behind in the background is not waited for, even while it holds the output.
// After `timeout` the program is killed and exitCode is -1.
CommandResult runCommand(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& environment = {},
                         std::chrono::seconds timeout = std::chrono::seconds(120));

// `environment` plus what gives a program the C locale's messages and formats whatever the
// user's language: for a tool whose output a test reads, so that its wording never follows
// the locale of the machine the tests run on.
std::map<std::string, std::string> inCLocale(std::map<std::string, std::string> environment = {});

// Runs a program and fails the calling test (via exception) unless it exits with 0.
std::string runChecked(const std::vector<std::string>& argv);

}  // namespace pelora::testing
