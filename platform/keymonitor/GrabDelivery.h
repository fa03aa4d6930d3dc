#pragma once
#include "platform/keymonitor/KeyMonitor.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace pelora::keymonitor {

// Which grabbed combinations the key events of the grab connection belong to, and which of
// them are down. A press reaches the combinations of its key whose modifiers are exactly
// those held (the ignored ones, CapsLock and NumLock, aside); a release reaches every
// combination of its key that is down, whatever is still held then, since a shortcut's
// modifiers are often let go before its key. Events this program posted itself follow the
// server's grab but reach no combination: a posted release of a held combination's key
// ends the grab without the user letting go, so that combination goes up at the user's own
// release, which only the raw stream then sees. Not thread-safe: the caller serialises.
class GrabDelivery {
public:
    // One key event as the grab connection received it.
    struct KeyEvent {
        int keycode = 0;
        unsigned state = 0;  // the core modifier bits held when it happened
        bool pressed = false;
        bool repeat = false;  // made up by the server for a held key
        std::uint32_t time = 0;
        bool posted = false;  // posted by this program, not typed by the user
    };
    // One event for one combination.
    struct Delivery {
        std::uint64_t grab = 0;
        HotKeyEvent event;
    };

    // Modifier bits that never decide a match (CapsLock, NumLock); known once connected.
    void setIgnoredModifiers(unsigned mask) { ignored_ = mask; }

    void add(std::uint64_t grab, int keycode, unsigned modifiers);
    void remove(std::uint64_t grab);

    // What `event` means for each combination, in the order of their ids.
    std::vector<Delivery> deliver(const KeyEvent& event);
    // The user let go of the key `keycode`, as the raw stream tells: it ends the
    // combinations of that key whose grab a posted event ended.
    std::vector<Delivery> userReleased(int keycode, std::uint32_t time);

private:
    struct Grab {
        int keycode = 0;
        unsigned modifiers = 0;
        bool down = false;
        // Down, but its release no longer comes to the grab connection: a posted event
        // ended the grab while the user still held the key.
        bool releasedOnRawStream = false;
    };

    std::map<std::uint64_t, Grab> grabs_;
    unsigned ignored_ = 0;
    // The key whose passive grab the server made active, as far as the events tell: key
    // events reach the grab connection only during such a grab, which begins with that
    // key's press and ends with its release.
    std::optional<int> activeKeycode_;
};

}  // namespace pelora::keymonitor
