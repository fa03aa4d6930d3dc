#include "platform/synthkeys/Keysyms.h"
#include "platform/synthkeys/SyntheticKeyboard.h"
#include "platform/synthkeys/TypingPlan.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_set>
#include <vector>

namespace pelora::synthkeys {

namespace {

// Clients look a key event's keysym up in the keymap as they hold it when they handle
// the event, and fetch the keymap afresh, as the server has it at that moment, after a
// change. A keycode lent a new character (or given back) while the focused application
// still has presses of it to handle therefore types the new character, or nothing, in
// place of the old one. So a keycode is lent again, and given back, only once the
// application has handled every event sent before:
// - it answered a _NET_WM_PING sent after them (clients handle their events in order);
// - else, for a process of this machine (older Xlib clients such as xterm answer no
//   pings): its threads all slept, and none of them ran, across several round trips to
//   the server with a pause after each. The server, free between our round trips to
//   serve the client, has then delivered everything sent before and answered every
//   request the client had waiting; so the client is idle in its event loop, not asleep
//   in the middle of an event waiting for a reply (as it is, between round trips, while
//   it fetches a changed keymap). Asleep alone proves nothing, and a fixed time is never
//   enough for a client starved of the processor.
// A client that does not run for handledTimeout without being idle (stopped, or stuck),
// or is still busy after handledLimit (printing without pause, say), fails the typing:
// nothing more is typed, the keycodes go back, and whatever it had not handled reads as
// nothing. A client that offers neither (a window of this process, or of another
// machine) gets a fixed wait after each keymap change and before a keycode is lent
// again: no proof, so a machine starving such a client can still swap its characters.
constexpr auto keymapSettle = std::chrono::milliseconds(50);
constexpr auto pingTimeout = std::chrono::seconds(3);
constexpr auto handledTimeout = std::chrono::seconds(5);
constexpr auto handledLimit = std::chrono::seconds(30);
// Round trips to the server the process must sleep across without running, and the
// pause after each.
constexpr int idleRoundTrips = 3;
constexpr auto idlePause = std::chrono::milliseconds(5);

// --- X error handling -------------------------------------------------------------
// Xlib's default handlers end the process. Errors and lost connections of our own
// displays are answered here instead; every other display goes to whichever handler
// was there before.

std::mutex& ourDisplaysMutex() {
    static std::mutex mutex;
    return mutex;
}
std::unordered_set<Display*>& ourDisplays() {
    static std::unordered_set<Display*> displays;
    return displays;
}
XErrorHandler previousErrorHandler = nullptr;
XIOErrorHandler previousIOErrorHandler = nullptr;

bool isOurs(Display* display) {
    std::lock_guard lock(ourDisplaysMutex());
    return ourDisplays().contains(display);
}

int onProtocolError(Display* display, XErrorEvent* error) {
    // A failed request of ours shows up as a failed step (the key is missing, the
    // mapping unchanged); there is nothing more to do with the error itself.
    if (isOurs(display)) return 0;
    return previousErrorHandler ? previousErrorHandler(display, error) : 0;
}

int onIOError(Display* display) {
    // Returning lets Xlib go on to the connection's exit handler, which marks it lost.
    if (isOurs(display)) return 0;
    return previousIOErrorHandler ? previousIOErrorHandler(display) : 0;
}

void installErrorHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        previousErrorHandler = XSetErrorHandler(onProtocolError);
        previousIOErrorHandler = XSetIOErrorHandler(onIOError);
    });
}

// One connection. A lost connection (the server went away) marks it lost instead of
// ending the process; every later call on it does nothing.
struct Connection {
    Display* display = nullptr;
    std::atomic<bool> lost = false;

    ~Connection() {
        if (!display) return;
        {
            std::lock_guard lock(ourDisplaysMutex());
            ourDisplays().erase(display);
        }
        XCloseDisplay(display);
    }
};

void onConnectionLost(Display*, void* connection) {
    static_cast<Connection*>(connection)->lost = true;
}

// A connection to a display that has the XTest extension, or nullptr.
std::unique_ptr<Connection> connect(const std::optional<std::string>& displayName) {
    installErrorHandlers();
    Display* display = XOpenDisplay(displayName ? displayName->c_str() : nullptr);
    if (!display) return nullptr;
    auto connection = std::make_unique<Connection>();
    connection->display = display;
    {
        std::lock_guard lock(ourDisplaysMutex());
        ourDisplays().insert(display);
    }
    XSetIOErrorExitHandler(display, onConnectionLost, connection.get());
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) return nullptr;
    return connection;
}

// Sessions of this process share the spare keycodes, so they run one at a time.
std::mutex& sessionMutex() {
    static std::mutex mutex;
    return mutex;
}

KeySym keysymOf(Key key) {
    switch (key) {
    case Key::control: return XK_Control_L;
    case Key::shift: return XK_Shift_L;
    case Key::v: return XK_v;
    case Key::returnKey: return XK_Return;
    case Key::left: return XK_Left;
    case Key::right: return XK_Right;
    case Key::backSpace: return XK_BackSpace;
    }
    return NoSymbol;
}

KeySym alternativeKeysymOf(Key key) {
    switch (key) {
    case Key::control: return XK_Control_R;
    case Key::shift: return XK_Shift_R;
    default: return NoSymbol;
    }
}

bool isModifier(Key key) { return key == Key::control || key == Key::shift; }

std::uint64_t nextSessionId() {
    static std::atomic<std::uint64_t> next{1};
    return next++;
}

class XTestSession final : public KeySession {
public:
    XTestSession(std::unique_ptr<Connection> connection, std::unique_lock<std::mutex> lock,
                 std::shared_ptr<PostedKeyListener> listener)
        : connection_(std::move(connection)), lock_(std::move(lock)), listener_(std::move(listener)) {
        XDisplayKeycodes(display(), &minKeycode_, &maxKeycode_);
    }

    ~XTestSession() override {
        if (!closed_) finish();
    }

    bool close() override {
        if (!closed_) {
            closed_ = true;
            closedWell_ = finish();
        }
        return closedWell_;
    }

    bool releaseHeldModifiers() override {
        if (lost()) return false;
        char keys[32] = {};
        XQueryKeymap(display(), keys);
        XModifierKeymap* modifiers = XGetModifierMapping(display());
        if (!modifiers) return false;
        std::set<KeyCode> released;
        for (int i = 0; i < 8 * modifiers->max_keypermod; ++i) {
            const KeyCode keycode = modifiers->modifiermap[i];
            if (keycode == 0 || released.contains(keycode)) continue;
            if (keys[keycode / 8] & (1 << (keycode % 8))) {
                send(keycode, false);
                released.insert(keycode);
                down_.erase(keycode);
            }
        }
        XFreeModifiermap(modifiers);
        XSync(display(), False);
        return !lost();
    }

    bool prepare(Key key) override { return !lost() && keycodeOf(key).has_value() && !lost(); }

    bool post(Key key, bool down) override {
        if (lost()) return false;
        const std::optional<KeyCode> keycode = keycodeOf(key);
        if (!keycode) return false;
        fake(*keycode, down);
        XSync(display(), False);
        return !lost();
    }

    bool type(std::u32string_view codePoints) override {
        if (lost() || unresponsive_) return false;
        if (codePoints.empty()) return true;
        if (!ensureSlots()) return false;
        for (const TypingBatch& batch : planTyping(codePoints, slotStates_)) {
            if (!batch.lends.empty()) {
                std::vector<std::pair<KeyCode, KeySym>> lends;
                for (const auto& lend : batch.lends) {
                    lends.emplace_back(slots_[lend.slot], keysymForCodePoint(lend.codePoint));
                }
                if (!lendKeycodes(lends)) return false;
            }
            for (std::size_t slot : batch.presses) {
                fake(slots_[slot], true);
                fake(slots_[slot], false);
            }
            XSync(display(), False);
            if (lost()) return false;
        }
        return true;
    }

private:
    Display* display() const { return connection_->display; }
    bool lost() const { return connection_->lost; }

    // Every event of the session goes out here, told to the listener first.
    void send(KeyCode keycode, bool down) {
        if (listener_) {
            listener_->keyPosted(id_, keycode, down);
            posted_ = true;
        }
        XTestFakeKeyEvent(display(), keycode, down ? True : False, CurrentTime);
    }

    void fake(KeyCode keycode, bool down) {
        send(keycode, down);
        if (down) {
            down_.insert(keycode);
            pressedSinceHandled_.insert(keycode);
        } else {
            down_.erase(keycode);
        }
    }

    bool pressedLentKeycodeSinceHandled() const {
        for (const auto& entry : originalRows_) {
            if (pressedSinceHandled_.contains(entry.first)) return true;
        }
        return false;
    }

    // Releases the keys left down and, once the focused application has handled the
    // presses of lent keycodes, gives those keycodes back. False when it did not handle
    // them in time, or the connection is gone.
    bool finish() {
        if (lost()) {
            tellEnded(std::nullopt);
            return false;
        }
        for (KeyCode keycode : std::set<KeyCode>(down_)) fake(keycode, false);
        bool handled = !unresponsive_;
        if (!originalRows_.empty()) {
            // After a timeout, waiting once more would only delay the failure.
            if (handled && pressedLentKeycodeSinceHandled()) handled = waitUntilEventsHandled();
            for (auto& [keycode, row] : originalRows_) {
                XChangeKeyboardMapping(display(), keycode, static_cast<int>(row.size()), row.data(), 1);
            }
        }
        XSync(display(), False);
        tellEnded(lost() ? std::nullopt : serverTime());
        return handled && !lost();
    }

    void tellEnded(std::optional<std::uint32_t> time) {
        if (listener_ && posted_) listener_->sessionEnded(id_, time);
        posted_ = false;
    }

    // The server's time now, read from a property change on a window of the session's
    // own: every event posted before has a time no later than this. None when the
    // connection is lost.
    std::optional<std::uint32_t> serverTime() {
        if (lost()) return std::nullopt;
        if (clockWindow_ == None) {
            XSetWindowAttributes attributes{};
            attributes.event_mask = PropertyChangeMask;
            clockWindow_ = XCreateWindow(display(), DefaultRootWindow(display()), -1, -1, 1, 1, 0, 0, InputOnly,
                                         CopyFromParent, CWEventMask, &attributes);
        }
        const Atom clock = atom("_PELORA_SERVER_CLOCK");
        XChangeProperty(display(), clockWindow_, clock, XA_INTEGER, 32, PropModeAppend, nullptr, 0);
        XSync(display(), False);
        XEvent event;
        while (!lost() && XCheckTypedWindowEvent(display(), clockWindow_, PropertyNotify, &event)) {
            if (event.xproperty.atom == clock) return static_cast<std::uint32_t>(event.xproperty.time);
        }
        return std::nullopt;
    }

    // Returns once the application holding the keyboard focus has handled every event
    // sent before: at its answer to a ping; else once its process has been idle across
    // round trips to the server; else, with nothing to ask, after the fixed wait. False
    // when its process neither idles nor runs in time (or the connection is gone); then
    // typing into it stops.
    bool waitUntilEventsHandled() {
        const FocusedApplication& application = focusedApplication();
        if (application.pingWindow != None && roundTripThroughFocusedApplication(application.pingWindow)) {
            pressedSinceHandled_.clear();
            return true;
        }
        if (application.localProcess) {
            if (!waitUntilProcessIdle(*application.localProcess)) {
                unresponsive_ = true;
                return false;
            }
        } else {
            std::this_thread::sleep_for(keymapSettle);
        }
        pressedSinceHandled_.clear();
        return !lost();
    }

    // Whether a wait can tell when the focused application has handled its events.
    bool handlingIsObservable() { return answersPings() || focusedApplication().localProcess.has_value(); }

    bool answersPings() { return !pingUnanswered_ && focusedApplication().pingWindow != None; }

    Atom atom(const char* name) { return XInternAtom(display(), name, False); }

    struct FocusedApplication {
        // The focus window or its nearest ancestor listing _NET_WM_PING, or None.
        Window pingWindow = None;
        // Its process, when it runs on this machine.
        std::optional<pid_t> localProcess;
    };

    // What the application holding the keyboard focus offers for a round trip; nothing
    // for a window of this process (whose event loop may be the one waiting for this
    // session). Looked up again when the focus moves.
    const FocusedApplication& focusedApplication() {
        Window focus = None;
        int revertTo = 0;
        XGetInputFocus(display(), &focus, &revertTo);
        if (focusLookedUp_ && focus == focus_) return focused_;
        focusLookedUp_ = true;
        focus_ = focus;
        focused_ = {};
        const Window root = DefaultRootWindow(display());
        const Atom ping = atom("_NET_WM_PING");
        bool processFound = false;
        // Notes what `window` offers; false when it belongs to this process.
        auto examine = [&](Window window) {
            if (focused_.pingWindow == None) {
                Atom* protocols = nullptr;
                int count = 0;
                if (XGetWMProtocols(display(), window, &protocols, &count)) {
                    if (std::find(protocols, protocols + count, ping) != protocols + count) focused_.pingWindow = window;
                    XFree(protocols);
                }
            }
            if (!processFound) {
                if (const std::optional<pid_t> process = processOf(window)) {
                    processFound = true;
                    if (*process == getpid()) return false;
                    if (onThisMachine(window)) focused_.localProcess = process;
                }
            }
            return true;
        };
        for (Window window = focus; window != None && window != PointerRoot && window != root;) {
            if (!examine(window)) {
                focused_ = {};
                return focused_;
            }
            Window rootReturn = None, parent = None;
            Window* children = nullptr;
            unsigned int childCount = 0;
            if (!XQueryTree(display(), window, &rootReturn, &parent, &children, &childCount)) break;
            if (children) XFree(children);
            window = parent;
        }
        // The focus on the root, on "pointer root" or on a window manager's frame: the
        // keys go to the window the window manager calls active.
        if (focused_.pingWindow == None && !processFound) {
            if (const Window active = activeWindow(); active != None && !examine(active)) focused_ = {};
        }
        return focused_;
    }

    Window activeWindow() {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        Window active = None;
        if (XGetWindowProperty(display(), DefaultRootWindow(display()), atom("_NET_ACTIVE_WINDOW"), 0, 1, False, XA_WINDOW, &type,
                               &format, &count, &remaining, &data) == Success &&
            data && format == 32 && count == 1) {
            active = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
        }
        if (data) XFree(data);
        return active;
    }

    std::optional<pid_t> processOf(Window window) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        std::optional<pid_t> process;
        if (XGetWindowProperty(display(), window, atom("_NET_WM_PID"), 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining,
                               &data) == Success &&
            data && format == 32 && count == 1) {
            process = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        }
        if (data) XFree(data);
        return process;
    }

    bool onThisMachine(Window window) {
        XTextProperty machine{};
        if (!XGetWMClientMachine(display(), window, &machine) || !machine.value) return false;
        const std::string name(reinterpret_cast<const char*>(machine.value), machine.nitems);
        XFree(machine.value);
        char host[256] = {};
        return gethostname(host, sizeof host - 1) == 0 && name == host;
    }

    // Waits until the process has slept, without running, across idleRoundTrips round
    // trips to the server. True also when the process is gone; false when it has not run
    // for handledTimeout without being idle (stopped, say), or is still busy after
    // handledLimit. A round trip lets the server deliver what it had for the client and
    // answer what the client had asked; either would wake it, and a woken thread counts
    // a context switch when it sleeps again.
    bool waitUntilProcessIdle(pid_t process) {
        const auto started = std::chrono::steady_clock::now();
        auto lastRun = started;
        std::optional<ProcessActivity> previous = activityOf(process);
        int quietRoundTrips = 0;
        while (!lost()) {
            if (!previous) return true;  // gone
            const auto now = std::chrono::steady_clock::now();
            if (now - lastRun >= handledTimeout || now - started >= handledLimit) return false;
            XSync(display(), False);
            const std::optional<ProcessActivity> current = activityOf(process);
            if (!current) return true;
            // A client starved of the processor works through what it has slowly, but
            // it does run.
            if (current->switches != previous->switches) lastRun = std::chrono::steady_clock::now();
            const bool quiet = previous->asleep && current->asleep && current->switches == previous->switches;
            quietRoundTrips = quiet ? quietRoundTrips + 1 : 0;
            if (quietRoundTrips == idleRoundTrips) return true;
            // The server serves one client at a time, the one it favours first: without a
            // pause, our next round trip could come before the client's waiting request.
            std::this_thread::sleep_for(idlePause);
            previous = current;
        }
        return false;
    }

    struct ProcessActivity {
        bool asleep = true;          // every thread sleeps
        std::uint64_t switches = 0;  // context switches of all threads so far
    };

    // What the threads of the process are doing; nothing when the process is gone.
    static std::optional<ProcessActivity> activityOf(pid_t process) {
        std::error_code error;
        std::filesystem::directory_iterator threads("/proc/" + std::to_string(process) + "/task", error);
        if (error) return std::nullopt;
        ProcessActivity activity;
        bool any = false;
        for (const auto& thread : threads) {
            std::ifstream status(thread.path() / "status");
            std::string line;
            bool read = false;
            while (std::getline(status, line)) {
                if (line.starts_with("State:")) {
                    // "State:\tS (sleeping)"; I is an idle kernel thread.
                    const std::size_t letter = line.find_first_not_of(" \t", 6);
                    const char state = letter == std::string::npos ? '?' : line[letter];
                    if (state != 'S' && state != 'I') activity.asleep = false;
                    read = true;
                } else if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:")) {
                    activity.switches += std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
                }
            }
            any = any || read;  // a thread that just ended has no status
        }
        return any ? std::optional<ProcessActivity>(activity) : std::nullopt;
    }

    // Sends the focused application a ping and waits for its answer, which it sends to
    // the root window once it has handled the ping and so every event before it. False
    // when no answer comes within pingTimeout; then it is not asked again in this
    // session.
    bool roundTripThroughFocusedApplication(Window window) {
        if (pingUnanswered_ || lost()) return false;
        const Window root = DefaultRootWindow(display());
        if (!watchingRoot_) {
            // Qt answers with StructureNotify, GTK with SubstructureNotify as the mask.
            XSelectInput(display(), root, StructureNotifyMask | SubstructureNotifyMask);
            watchingRoot_ = true;
        }
        const Atom protocols = atom("WM_PROTOCOLS"), ping = atom("_NET_WM_PING");
        const long stamp = ++pingStamp_;
        XEvent request{};
        request.xclient.type = ClientMessage;
        request.xclient.window = window;
        request.xclient.message_type = protocols;
        request.xclient.format = 32;
        request.xclient.data.l[0] = static_cast<long>(ping);
        request.xclient.data.l[1] = stamp;
        request.xclient.data.l[2] = static_cast<long>(window);
        XSendEvent(display(), window, False, NoEventMask, &request);
        XFlush(display());

        const auto deadline = std::chrono::steady_clock::now() + pingTimeout;
        while (!lost()) {
            while (XPending(display()) > 0) {
                XEvent event;
                XNextEvent(display(), &event);
                if (event.type == ClientMessage && event.xclient.message_type == protocols && event.xclient.format == 32 &&
                    static_cast<Atom>(event.xclient.data.l[0]) == ping && event.xclient.data.l[1] == stamp) {
                    return true;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd descriptor{ConnectionNumber(display()), POLLIN, 0};
            poll(&descriptor, 1, static_cast<int>(std::min<long long>(left.count(), 100)) + 1);
        }
        pingUnanswered_ = true;
        return false;
    }

    std::optional<KeyCode> keycodeOf(Key key) {
        if (auto lent = lentNamedKeys_.find(key); lent != lentNamedKeys_.end()) return lent->second;
        for (KeySym keysym : {keysymOf(key), alternativeKeysymOf(key)}) {
            if (keysym == NoSymbol) continue;
            if (KeyCode keycode = XKeysymToKeycode(display(), keysym); keycode != 0) return keycode;
        }
        // A modifier only acts through the modifier map; lending a keycode its keysym
        // would not make it one.
        if (isModifier(key)) return std::nullopt;
        // A keymap without this key: lend it a spare keycode, kept out of typing.
        if (!ensureSlots()) return std::nullopt;
        const KeyCode keycode = slots_.back();
        slots_.pop_back();
        slotStates_.pop_back();
        if (!lendKeycodes({{keycode, keysymOf(key)}})) return std::nullopt;
        lentNamedKeys_[key] = keycode;
        return keycode;
    }

    // Keycodes with no keysym that are neither modifiers nor down: typing lends these
    // the characters it needs. Found once per session, on first need.
    bool ensureSlots() {
        if (slotsFound_) return !slots_.empty();
        slotsFound_ = true;
        const int count = maxKeycode_ - minKeycode_ + 1;
        int width = 0;
        KeySym* map = XGetKeyboardMapping(display(), static_cast<KeyCode>(minKeycode_), count, &width);
        if (!map) return false;
        XModifierKeymap* modifiers = XGetModifierMapping(display());
        std::set<KeyCode> modifierKeycodes;
        if (modifiers) {
            for (int i = 0; i < 8 * modifiers->max_keypermod; ++i) modifierKeycodes.insert(modifiers->modifiermap[i]);
            XFreeModifiermap(modifiers);
        }
        char keys[32] = {};
        XQueryKeymap(display(), keys);
        for (int i = 0; i < count; ++i) {
            const auto keycode = static_cast<KeyCode>(minKeycode_ + i);
            bool empty = true;
            for (int j = 0; j < width && empty; ++j) empty = map[i * width + j] == NoSymbol;
            const bool down = keys[keycode / 8] & (1 << (keycode % 8));
            if (empty && !down && !modifierKeycodes.contains(keycode)) slots_.push_back(keycode);
        }
        XFree(map);
        symsPerKeycode_ = std::max(width, 2);
        slotStates_.assign(slots_.size(), TypingSlot{});
        return !slots_.empty();
    }

    // Points each keycode at its keysym on both shift levels (so a held Shift or Caps
    // Lock changes nothing). A keycode whose earlier presses the focused application may
    // not have handled yet is not changed before it has.
    bool lendKeycodes(const std::vector<std::pair<KeyCode, KeySym>>& lends) {
        if (unresponsive_) return false;
        for (const auto& lend : lends) {
            if (pressedSinceHandled_.contains(lend.first)) {
                if (!waitUntilEventsHandled()) return false;
                break;
            }
        }
        for (const auto& [keycode, keysym] : lends) {
            if (!originalRows_.contains(keycode)) {
                int width = 0;
                KeySym* row = XGetKeyboardMapping(display(), keycode, 1, &width);
                if (!row) return false;
                originalRows_[keycode].assign(row, row + width);
                XFree(row);
            }
            std::vector<KeySym> row(static_cast<std::size_t>(symsPerKeycode_), NoSymbol);
            row[0] = keysym;
            row[1] = keysym;
            XChangeKeyboardMapping(display(), keycode, symsPerKeycode_, row.data(), 1);
        }
        XSync(display(), False);
        if (lost()) return false;
        // The application handles the keymap change before the presses that follow it;
        // one whose handling cannot be watched gets time to pick it up.
        if (!handlingIsObservable()) std::this_thread::sleep_for(keymapSettle);
        return true;
    }

    std::unique_ptr<Connection> connection_;
    std::unique_lock<std::mutex> lock_;
    std::shared_ptr<PostedKeyListener> listener_;
    const std::uint64_t id_ = nextSessionId();
    bool posted_ = false;  // the listener heard of an event and not yet of the end
    Window clockWindow_ = None;
    int minKeycode_ = 8;
    int maxKeycode_ = 255;
    int symsPerKeycode_ = 2;
    bool slotsFound_ = false;
    std::vector<KeyCode> slots_;
    std::vector<TypingSlot> slotStates_;
    std::map<KeyCode, std::vector<KeySym>> originalRows_;
    std::map<Key, KeyCode> lentNamedKeys_;
    std::set<KeyCode> pressedSinceHandled_;
    std::set<KeyCode> down_;
    bool focusLookedUp_ = false;
    Window focus_ = None;
    FocusedApplication focused_;
    bool watchingRoot_ = false;
    bool pingUnanswered_ = false;
    // A wait for the focused application timed out: the session types nothing more.
    bool unresponsive_ = false;
    bool closed_ = false;
    bool closedWell_ = false;
    long pingStamp_ = 0;
};

class XTestKeyboard final : public SyntheticKeyboard {
public:
    explicit XTestKeyboard(std::optional<std::string> displayName) : displayName_(std::move(displayName)) {}

    bool mayPost() override { return connect(displayName_) != nullptr; }

    std::unique_ptr<KeySession> open(std::shared_ptr<PostedKeyListener> listener) override {
        std::unique_lock lock(sessionMutex());
        auto connection = connect(displayName_);
        if (!connection) return nullptr;
        return std::make_unique<XTestSession>(std::move(connection), std::move(lock), std::move(listener));
    }

private:
    std::optional<std::string> displayName_;
};

}  // namespace

std::shared_ptr<SyntheticKeyboard> xtestKeyboard(std::optional<std::string> displayName) {
    return std::make_shared<XTestKeyboard>(std::move(displayName));
}

}  // namespace pelora::synthkeys
