#pragma once

#include <QObject>

#include <signal.h>

#include <array>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace pelora {

// The signals that ask a desktop program to end: SIGTERM (the session or the service
// manager ending the session), SIGHUP (the terminal it was started from went away) and
// SIGINT (Ctrl+C there). Each runs `quit` on the main thread, the way the quit command
// does; a second one of the same kind ends the process at once. A signal that was ignored
// when the program started stays ignored. One per process, made on the main thread; its
// end gives the signals back the handling they had.
class QuitSignals final : public QObject {
public:
    explicit QuitSignals(std::function<void()> quit);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    void drain();

    std::function<void()> quit_;
    int readEnd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::array<struct sigaction, 3> previous_{};
};

}  // namespace pelora
