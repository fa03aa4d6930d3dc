#pragma once

#include "platform/keymonitor/KeyMonitor.h"
#include "platform/synthkeys/SyntheticKeyboard.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace pelora {

// The key events this program posts (a paste's Control+V, typed text, and the releases of
// whatever modifiers the user still holds, the push-to-talk key among them), kept until
// the key monitor has seen them come back, so that no watcher takes them for the user's.
// The display cannot tell them apart: our events and a user's keys sent through XTest
// (remote desktops, key remappers) come from the same device. So each posted event is
// matched with the first event of its key and direction that the monitor sees while its
// session posts, or no later than the server time at which the session ended. A user's
// event of the same key in that very moment can be matched instead of ours; ours then
// counts as the user's, so each key still goes down and up once. Thread-safe: the
// posting worker writes, the monitor's thread claims.
class PostedKeyLedger final : public synthkeys::PostedKeyListener, public keymonitor::PostedKeyEvents {
public:
    // The process's ledger: every key the engine's injector posts is told to it.
    static std::shared_ptr<PostedKeyLedger> shared();

    void keyPosted(std::uint64_t session, int keycode, bool pressed) override;
    void sessionEnded(std::uint64_t session, std::optional<std::uint32_t> serverTime) override;
    bool claim(Stream stream, int keycode, bool pressed, std::uint32_t serverTime) override;

    // Posted events not yet claimed on `stream`, for tests.
    std::size_t waiting(Stream stream) const;

    // A posted event that no stream claims (a key no grab saw) is forgotten once the
    // server's clock has run this far past its session's end.
    static constexpr std::uint32_t forgetAfterMs = 60'000;

private:
    struct Session {
        bool ended = false;
        std::optional<std::uint32_t> endedAt;  // none after a lost connection
    };
    struct Posted {
        std::shared_ptr<Session> session;
        bool pressed = false;
    };
    // Per stream, per keycode, in posting order.
    using Queues = std::map<int, std::deque<Posted>>;

    void forgetOld();

    mutable std::mutex mutex_;
    std::map<std::uint64_t, std::shared_ptr<Session>> open_;
    Queues queues_[2];
    std::optional<std::uint32_t> latest_;  // the latest server time seen
};

}  // namespace pelora
