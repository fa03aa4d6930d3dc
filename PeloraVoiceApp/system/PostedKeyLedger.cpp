#include "PeloraVoiceApp/system/PostedKeyLedger.h"

#include "engine/injection/AccessibilityTextInjector.h"

namespace pelora {

namespace {

// Whether `a` comes after `b` on the server's wrapping 32-bit millisecond clock.
bool later(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) > 0; }

std::size_t index(keymonitor::PostedKeyEvents::Stream stream) {
    return stream == keymonitor::PostedKeyEvents::Stream::raw ? 0 : 1;
}

}  // namespace

std::shared_ptr<PostedKeyLedger> PostedKeyLedger::shared() {
    static const std::shared_ptr<PostedKeyLedger> ledger = [] {
        auto made = std::make_shared<PostedKeyLedger>();
        AccessibilityTextInjector::setPostedKeyListener(made);
        return made;
    }();
    return ledger;
}

void PostedKeyLedger::keyPosted(std::uint64_t session, int keycode, bool pressed) {
    std::lock_guard lock(mutex_);
    auto& state = open_[session];
    if (!state) state = std::make_shared<Session>();
    for (Queues& queues : queues_) queues[keycode].push_back({state, pressed});
}

void PostedKeyLedger::sessionEnded(std::uint64_t session, std::optional<std::uint32_t> serverTime) {
    std::lock_guard lock(mutex_);
    if (auto it = open_.find(session); it != open_.end()) {
        it->second->ended = true;
        it->second->endedAt = serverTime;
        open_.erase(it);
    }
    if (serverTime && (!latest_ || later(*serverTime, *latest_))) latest_ = serverTime;
    forgetOld();
}

bool PostedKeyLedger::claim(Stream stream, int keycode, bool pressed, std::uint32_t serverTime) {
    std::lock_guard lock(mutex_);
    if (!latest_ || later(serverTime, *latest_)) latest_ = serverTime;
    Queues& queues = queues_[index(stream)];
    auto found = queues.find(keycode);
    if (found == queues.end()) return false;
    std::deque<Posted>& posted = found->second;
    bool claimed = false;
    for (auto it = posted.begin(); it != posted.end();) {
        const Session& session = *it->session;
        // A stream sees its events in the server's order, so one that ended before this
        // event can match nothing later on this stream either.
        const bool over = session.ended && (!session.endedAt || later(serverTime, *session.endedAt));
        if (over) {
            it = posted.erase(it);
            continue;
        }
        if (it->pressed == pressed) {
            posted.erase(it);
            claimed = true;
            break;
        }
        ++it;
    }
    if (posted.empty()) queues.erase(found);
    return claimed;
}

std::size_t PostedKeyLedger::waiting(Stream stream) const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& [keycode, posted] : queues_[index(stream)]) count += posted.size();
    return count;
}

void PostedKeyLedger::forgetOld() {
    for (Queues& queues : queues_) {
        for (auto it = queues.begin(); it != queues.end();) {
            std::deque<Posted>& posted = it->second;
            while (!posted.empty()) {
                const Session& session = *posted.front().session;
                if (!session.ended) break;
                const bool lost = !session.endedAt;
                const bool old = session.endedAt && latest_ && later(*latest_, *session.endedAt + forgetAfterMs);
                if (!lost && !old) break;
                posted.pop_front();
            }
            it = posted.empty() ? queues.erase(it) : std::next(it);
        }
    }
}

}  // namespace pelora
