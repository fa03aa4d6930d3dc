#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace pelora::testing {

// One process as /proc/PID/stat shows it.
struct ProcessEntry {
    pid_t pid = 0;
    std::string name;  // the command name, without its brackets
    char state = 0;    // 'R', 'S', 'T', 'Z'...
    pid_t parent = 0;
    pid_t group = 0;
    pid_t session = 0;
};

// Every process now in /proc; those that end while the folder is read are left out.
std::vector<ProcessEntry> listProcesses();

// Its arguments (/proc/PID/cmdline); none once it is gone.
std::vector<std::string> commandLine(pid_t pid);

}  // namespace pelora::testing
