#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pelora::keymonitor {

// One press or release of a watched key, stamped with the X server's time of it
// (milliseconds, wrapping at 2^32; only differences mean anything).
struct KeyTransition {
    bool pressed = false;
    std::uint32_t serverTime = 0;
};

// A grabbed combination went down or up. `repeat` marks presses the server made up
// while the key stays held.
struct HotKeyEvent {
    bool pressed = false;
    bool repeat = false;
    std::uint32_t serverTime = 0;
};

// The core keyboard's modifier bits, as X11 numbers them.
namespace modifier {
inline constexpr unsigned shift = 1u << 0;
inline constexpr unsigned lock = 1u << 1;
inline constexpr unsigned control = 1u << 2;
inline constexpr unsigned mod1 = 1u << 3;  // Alt
inline constexpr unsigned mod2 = 1u << 4;  // NumLock on common layouts
inline constexpr unsigned mod4 = 1u << 6;  // Super
}  // namespace modifier

// A live watch or grab; destroying it ends it, and no callback runs after that.
class Subscription {
public:
    virtual ~Subscription() = default;
};

struct GrabOutcome {
    std::unique_ptr<Subscription> grab;  // none when refused
    std::string error;                   // why it was refused
};

// Tells the key events this program posted itself from the user's. The monitor asks it
// about every key event it receives, on its own thread and in the order the server sent
// them; an event it claims reaches no watch or grabbed combination as the user's.
class PostedKeyEvents {
public:
    // Where an event came in: every event on the raw stream, and while one of our grabs
    // holds the keyboard also on the grab connection. Each stream claims its own copy.
    enum class Stream { raw, grabbed };

    virtual ~PostedKeyEvents() = default;
    // True when this event is one the program posted; it is then taken off for `stream`.
    virtual bool claim(Stream stream, int keycode, bool pressed, std::uint32_t serverTime) = 0;
};

// Global keys of the desktop session. Callbacks run on the monitor's own thread and must
// only hand the event on (post it to the main thread).
class KeyMonitor {
public:
    virtual ~KeyMonitor() = default;

    // Who tells the program's own key events (none: every event is the user's). Key
    // events the program posts may end a grab of ours early (releasing a held key or
    // modifier ends the keyboard grab it started); a grabbed combination whose grab ended
    // so goes up at the user's own release of its key.
    virtual void setPostedKeyEvents(std::shared_ptr<PostedKeyEvents> posted) = 0;

    // Presses and releases of the physical key with this XKB key name ("RALT"), seen
    // whichever window has the focus and while another client grabs the keyboard.
    // None when the key does not exist or the session cannot report raw keys.
    virtual std::unique_ptr<Subscription> watchKey(std::string_view keyName,
                                                   std::function<void(KeyTransition)> onTransition) = 0;
    // Takes the key with this keysym together with exactly these modifiers away from every
    // other window (CapsLock and NumLock do not matter). Refused when another client holds
    // the combination, the keysym is on no key, or no display answers. Its key's release
    // counts whatever modifiers are still held: they are often let go first.
    virtual GrabOutcome grabKey(std::uint32_t keysym, unsigned modifiers,
                                std::function<void(HotKeyEvent)> onEvent) = 0;
    // Takes the physical key with this XKB key name away from every other window, with
    // whatever modifiers are held, so that the program under the focus never sees it; a
    // watch of the key still reports it, and a grabbed combination pressed while it is held
    // still arrives. Refused when another client grabs that key with any modifiers, the
    // key does not exist, or no display answers.
    virtual GrabOutcome grabPhysicalKey(std::string_view keyName) = 0;
    // The keyboard's modifier bits now; none when no display answers.
    virtual std::optional<unsigned> modifierState() = 0;
};

}  // namespace pelora::keymonitor
