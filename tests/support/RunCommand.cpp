#include "tests/support/RunCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace pelora::testing {

CommandResult runCommand(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                         std::chrono::seconds timeout) {
    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        int devNull = open("/dev/null", O_RDONLY);
        if (devNull >= 0) dup2(devNull, STDIN_FILENO);
        for (const auto& [key, value] : environment) setenv(key.c_str(), value.c_str(), 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);

    CommandResult result;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    for (const pollfd& fd : fds) fcntl(fd.fd, F_SETFL, fcntl(fd.fd, F_GETFL) | O_NONBLOCK);
    const auto readAvailable = [&] {
        char buf[65536];
        for (int i = 0; i < 2; ++i) {
            while (fds[i].fd >= 0) {
                const ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n > 0) {
                    (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
                    continue;
                }
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
                close(fds[i].fd);
                fds[i].fd = -1;
            }
        }
    };
    // Output is read until the program has ended and its pipes are empty. A process it left
    // running in the background (xclip -i serving its selection) may hold the pipes open for
    // ever: that is not waited for.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    bool ended = false;
    while (!ended) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        if (fds[0].fd >= 0 || fds[1].fd >= 0) {
            poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 50)));
            readAvailable();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left.count(), 10)));
        }
        ended = waitpid(pid, &status, WNOHANG) == pid;
    }
    if (ended) {
        readAvailable();
    } else {
        waitpid(pid, &status, 0);
    }
    for (auto& fd : fds) {
        if (fd.fd >= 0) close(fd.fd);
    }
    result.exitCode = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::map<std::string, std::string> inCLocale(std::map<std::string, std::string> environment) {
    environment["LC_ALL"] = "C.UTF-8";
    // An empty LANGUAGE counts as unset: no list of languages for messages overrides LC_ALL.
    environment["LANGUAGE"] = "";
    return environment;
}

std::string runChecked(const std::vector<std::string>& argv) {
    CommandResult r = runCommand(argv);
    if (r.exitCode != 0) {
        std::string line;
        for (const std::string& a : argv) line += a + " ";
        throw std::runtime_error("command failed (" + std::to_string(r.exitCode) + "): " + line + "\n" + r.err);
    }
    return r.out;
}

}  // namespace pelora::testing
