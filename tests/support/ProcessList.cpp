#include "tests/support/ProcessList.h"

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "tests/support/TempDir.h"

namespace pelora::testing {

std::vector<ProcessEntry> listProcesses() {
    std::vector<ProcessEntry> processes;
    std::error_code error;  // processes come and go while the folder is read
    for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string id = entry->path().filename().string();
        if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = readFile(entry->path() / "stat");
        // The command name may hold blanks and brackets: the fields start after the last ')'.
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        ProcessEntry process;
        process.pid = static_cast<pid_t>(std::stol(id));
        process.name = stat.substr(open + 1, close - open - 1);
        int parent = 0, group = 0, session = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d %d %d", &process.state, &parent, &group, &session) != 4)
            continue;
        process.parent = parent;
        process.group = group;
        process.session = session;
        processes.push_back(std::move(process));
    }
    return processes;
}

std::vector<std::string> commandLine(pid_t pid) {
    std::vector<std::string> arguments;
    std::istringstream text(readFile("/proc/" + std::to_string(pid) + "/cmdline"));
    for (std::string word; std::getline(text, word, '\0');) arguments.push_back(word);
    return arguments;
}

}  // namespace pelora::testing
