#include "platform/keymonitor/GrabDelivery.h"

namespace pelora::keymonitor {

void GrabDelivery::add(std::uint64_t grab, int keycode, unsigned modifiers) {
    grabs_[grab] = {keycode, modifiers, false, false};
}

void GrabDelivery::remove(std::uint64_t grab) { grabs_.erase(grab); }

std::vector<GrabDelivery::Delivery> GrabDelivery::deliver(const KeyEvent& event) {
    std::vector<Delivery> out;
    if (event.pressed) {
        if (!activeKeycode_) activeKeycode_ = event.keycode;
        if (event.posted) return out;
        // Only the core modifier bits count (the state also carries buttons and the group).
        const unsigned held = event.state & ~ignored_ & 0xFF;
        for (auto& [id, g] : grabs_) {
            if (g.keycode != event.keycode || g.modifiers != held) continue;
            const bool repeat = event.repeat || g.down;  // a detectable repeat: another press while held
            g.down = true;
            g.releasedOnRawStream = false;
            out.push_back({id, {true, repeat, event.time}});
        }
        return out;
    }
    for (auto& [id, g] : grabs_) {
        if (g.keycode != event.keycode || !g.down) continue;
        if (event.posted) {
            // Not the user's release: theirs comes later, past the grab this one ended.
            if (!event.repeat) g.releasedOnRawStream = true;
            continue;
        }
        if (!event.repeat) {
            g.down = false;
            g.releasedOnRawStream = false;
        }
        out.push_back({id, {false, event.repeat, event.time}});
    }
    if (!event.repeat && activeKeycode_ == event.keycode) {
        activeKeycode_.reset();
        // A combination pressed during another key's grab (a taken key held while it is
        // pressed) has its release sent to the focused window once that grab ends: it
        // counts as released now, unless a posted event ended the grab under the user's
        // fingers.
        for (auto& [id, g] : grabs_) {
            if (!g.down) continue;
            if (event.posted) {
                g.releasedOnRawStream = true;
                continue;
            }
            g.down = false;
            g.releasedOnRawStream = false;
            out.push_back({id, {false, false, event.time}});
        }
    }
    return out;
}

std::vector<GrabDelivery::Delivery> GrabDelivery::userReleased(int keycode, std::uint32_t time) {
    std::vector<Delivery> out;
    for (auto& [id, g] : grabs_) {
        if (g.keycode != keycode || !g.down || !g.releasedOnRawStream) continue;
        g.down = false;
        g.releasedOnRawStream = false;
        out.push_back({id, {false, false, time}});
    }
    return out;
}

}  // namespace pelora::keymonitor
