#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Key events posted to the display as if typed on a keyboard.
namespace pelora::synthkeys {

// The keys the text injector presses, found by keysym in the display's current keymap.
enum class Key { control, shift, v, returnKey, left, right, backSpace };

// One connection to the display, for one operation. While a session is open no other
// session of this process runs (they would share spare keycodes). Closing it releases
// every key it left down and, once the application with the keyboard focus has handled
// the keys, puts every keycode it lent back as it was; destroying a session that was
// not closed does the same.
class KeySession {
public:
    virtual ~KeySession() = default;

    // Releases every modifier key that is down, whoever pressed it, so that the events
    // that follow carry only the modifiers the caller presses itself.
    virtual bool releaseHeldModifiers() = 0;
    // Finds the key's keycode (lending it one when the keymap has none) without
    // pressing it, so that a sequence can fail before any of it is posted. False when
    // the key has no keycode and none can be lent to it, or the connection is gone.
    virtual bool prepare(Key key) = 0;
    // Presses or releases one key; false as for prepare().
    virtual bool post(Key key, bool down) = 0;
    // Types each code point once, in order, whatever modifiers or lock keys are active.
    // False when no keycode can be lent, the focused application does not handle the
    // keys typed so far in time for their keycodes to be lent again, or the connection
    // is gone; what was typed before stays typed.
    virtual bool type(std::u32string_view codePoints) = 0;
    // Ends the session as described above. False when the focused application did not
    // handle the keys in time (those it had not handled read as nothing once the
    // keycodes are back) or the connection is gone. Later calls give the same answer.
    virtual bool close() = 0;
};

// Hears of every key event a session posts, so that whoever watches the keyboard in this
// process can tell those events from the user's: a watcher sees them come from the same
// device as the user's own keys when those come through XTest too (remote desktops, key
// remappers, test drivers). Called on the posting thread.
class PostedKeyListener {
public:
    virtual ~PostedKeyListener() = default;
    // Before the event is sent. `session` is unique in the process.
    virtual void keyPosted(std::uint64_t session, int keycode, bool pressed) = 0;
    // Once, as a session that posted anything ends: the display's time (X server
    // milliseconds) once it had handled every event of the session, or none when the
    // connection was lost.
    virtual void sessionEnded(std::uint64_t session, std::optional<std::uint32_t> serverTime) = 0;
};

class SyntheticKeyboard {
public:
    virtual ~SyntheticKeyboard() = default;

    // True when a display answers and offers synthetic events.
    virtual bool mayPost() = 0;
    // A session, or nullptr when no display answers or it offers no synthetic events.
    // `listener` (may be none) hears of every event the session posts.
    virtual std::unique_ptr<KeySession> open(std::shared_ptr<PostedKeyListener> listener) = 0;
    std::unique_ptr<KeySession> open() { return open(nullptr); }
};

// Events through the XTest extension of the display named `displayName`, or of $DISPLAY
// when it is absent. Each session opens its own connection.
std::shared_ptr<SyntheticKeyboard> xtestKeyboard(std::optional<std::string> displayName = std::nullopt);

}  // namespace pelora::synthkeys
