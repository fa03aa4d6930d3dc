#include "PeloraVoiceApp/window/QuitSignals.h"

#include <QSocketNotifier>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <utility>

namespace pelora {

namespace {

constexpr std::array<int, 3> quitSignals{SIGTERM, SIGHUP, SIGINT};

// The handler may only write to a descriptor; the main loop reads the other end.
std::atomic<int> writeEnd{-1};

void onQuitSignal(int) {
    const int saved = errno;
    const char byte = 'q';
    const int fd = writeEnd.load();
    if (fd >= 0) {
        // A full pipe already holds a request: nothing is lost.
        const ssize_t written = ::write(fd, &byte, 1);
        (void)written;
    }
    errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(std::function<void()> quit) : quit_(std::move(quit)) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        // Without it the signals keep their default: they end the program at once.
        std::fprintf(stderr, "PeloraVoice2: quit signals keep their default handling (no pipe)\n");
        return;
    }
    readEnd_ = ends[0];
    writeEnd = ends[1];
    notifier_ = std::make_unique<QSocketNotifier>(readEnd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { drain(); });
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND: the default comes back at once, so that a second signal ends a program
    // whose quitting got stuck.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (std::size_t i = 0; i < quitSignals.size(); ++i) {
        ::sigaction(quitSignals[i], nullptr, &previous_[i]);
        // A signal ignored by whoever started us (nohup ignores SIGHUP) stays ignored.
        if (previous_[i].sa_handler != SIG_IGN) ::sigaction(quitSignals[i], &action, nullptr);
    }
}

QuitSignals::~QuitSignals() {
    if (readEnd_ < 0) return;
    for (std::size_t i = 0; i < quitSignals.size(); ++i) ::sigaction(quitSignals[i], &previous_[i], nullptr);
    notifier_.reset();
    const int fd = writeEnd.exchange(-1);
    if (fd >= 0) ::close(fd);
    ::close(readEnd_);
}

void QuitSignals::drain() {
    char bytes[16];
    bool asked = false;
    while (::read(readEnd_, bytes, sizeof bytes) > 0) asked = true;
    if (asked && quit_) quit_();
}

}  // namespace pelora
