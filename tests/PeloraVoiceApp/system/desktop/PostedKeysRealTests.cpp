// The keys this program posts (a paste, typing, the release of modifiers still held) while
// the user holds the push-to-talk key or a shortcut: real keys through XTest, the real key
// monitor and the engine's injector, told apart by the process's ledger of posted keys.
#include "PeloraVoiceApp/QtMainThreadScheduler.h"
#include "PeloraVoiceApp/system/PostedKeyLedger.h"
#include "PeloraVoiceApp/system/PushToTalkKey.h"
#include "engine/injection/AccessibilityTextInjector.h"
#include "platform/keymonitor/X11KeyMonitor.h"
#include "tests/PeloraVoiceApp/system/desktop/MainLoop.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using pelora::AccessibilityTextInjector;
using pelora::PostedKeyLedger;
using pelora::PTTShortcutKey;
using pelora::PushToTalkKey;
using pelora::keymonitor::HotKeyEvent;
using pelora::keymonitor::KeyTransition;

namespace {

using main_loop::application;
using main_loop::spinFor;
using main_loop::spinUntil;

// The window that has the focus, as an ordinary client: the key presses it gets, with the
// modifiers held at each, read on a thread of its own.
class FocusedWindow {
public:
    struct Press {
        KeySym keysym;
        unsigned state;
    };

    FocusedWindow() : display_(XOpenDisplay(nullptr)) {
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 40, 40, 240, 120, 0, 0, 0);
        XSelectInput(display_, window_, KeyPressMask | StructureNotifyMask);
        XStoreName(display_, window_, "posted-keys-target");
        XMapRaised(display_, window_);
        XSync(display_, False);
        for (;;) {  // until it is mapped
            XEvent event;
            XWindowEvent(display_, window_, StructureNotifyMask, &event);
            if (event.type == MapNotify) break;
        }
        reader_ = std::thread([this] { read(); });
    }
    ~FocusedWindow() {
        stop_ = true;
        reader_.join();
        XCloseDisplay(display_);
    }
    bool focus() {
        return spinUntil(
            [&] {
                std::lock_guard lock(mutex_);
                XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
                XSync(display_, False);
                Window focused = None;
                int revert = 0;
                XGetInputFocus(display_, &focused, &revert);
                return focused == window_;
            },
            60'000);
    }
    std::vector<Press> presses() {
        std::lock_guard lock(mutex_);
        return presses_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        presses_.clear();
    }

private:
    void read() {
        while (!stop_) {
            {
                std::lock_guard lock(mutex_);
                while (XPending(display_) > 0) {
                    XEvent event;
                    XNextEvent(display_, &event);
                    if (event.type == KeyPress) presses_.push_back({XLookupKeysym(&event.xkey, 0), event.xkey.state});
                }
            }
            std::this_thread::sleep_for(5ms);
        }
    }

    Display* display_;
    Window window_ = 0;
    std::mutex mutex_;
    std::vector<Press> presses_;
    std::atomic<bool> stop_ = false;
    std::thread reader_;
};

class PostedKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr) << "runs in the private desktop";
        monitor_.setPostedKeyEvents(PostedKeyLedger::shared());
        watcher_.onStartRecording = [this](bool handsFree) { log.push_back(handsFree ? "start(locked)" : "start"); };
        watcher_.onStopRecording = [this] { log.push_back("stop"); };
        watcher_.updateConfiguration(PTTShortcutKey::rightOption, true, true);
        ASSERT_TRUE(watcher_.isMonitoring()) << monitor_.connectionError();
        ASSERT_TRUE(watcher_.isGrabbed()) << watcher_.grabError();
        // A key no one else uses: once its press has come through, everything the monitor
        // had before it has reached the main thread.
        marker_ = monitor_.watchKey("ESC", [this](KeyTransition t) {
            scheduler_.post([this, t] { markers_ += t.pressed ? 1 : 0; });
        });
        ASSERT_NE(marker_, nullptr);
        ASSERT_TRUE(target_.focus());
    }
    void TearDown() override {
        for (KeySym k : {XK_Alt_L, XK_Alt_R, XK_Shift_L, XK_v}) key(k, false);
        if (display_) XCloseDisplay(display_);
    }
    void key(KeySym keysym, bool down) {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), down, CurrentTime);
        XSync(display_, False);
    }
    // Runs the injector's keys on a worker, as the orchestrator does, while the main loop turns.
    ::testing::AssertionResult post(const std::function<void()>& keys) {
        auto done = std::async(std::launch::async, [&] {
            try {
                keys();
                return std::string();
            } catch (const std::exception& error) {
                return std::string(error.what());
            }
        });
        if (!spinUntil([&] { return done.wait_for(0s) == std::future_status::ready; }, 60'000))
            return ::testing::AssertionFailure() << "the keys were never posted";
        const std::string error = done.get();
        if (!error.empty()) return ::testing::AssertionFailure() << error;
        return ::testing::AssertionSuccess();
    }
    // Everything the monitor saw before now has been handled on the main thread.
    ::testing::AssertionResult settled() {
        const int before = markers_;
        key(XK_Escape, true);
        key(XK_Escape, false);
        if (!spinUntil([&] { return markers_ > before; }, 60'000))
            return ::testing::AssertionFailure() << "the marker key never came through";
        return ::testing::AssertionSuccess();
    }

    Display* display_ = nullptr;
    pelora::keymonitor::X11KeyMonitor monitor_;
    QtMainThreadScheduler scheduler_;
    PushToTalkKey watcher_{PTTShortcutKey::rightOption, monitor_, scheduler_};
    std::unique_ptr<pelora::keymonitor::Subscription> marker_;
    int markers_ = 0;
    FocusedWindow target_;
    std::vector<std::string> log;
};

using Log = std::vector<std::string>;

// The paste's or the typing's release of the held push-to-talk key is the program's own: the
// press stays held until the user lets go, and that release ends it once. The keys reach the
// focused window without the user's Alt.
TEST_F(PostedKeysTest, APushToTalkKeyHeldThroughPostedKeysIsReleasedOnlyByTheUser) {
    struct Case {
        const char* name;
        std::function<void()> keys;
        KeySym arrives;  // the key the focused window must get
        unsigned state;  // with exactly these modifiers
        bool quick;      // posted within a quick tap's time of the press
        bool locked;     // the press is a tap that ends a hands-free lock
    };
    const Case cases[] = {
        {"paste", [] { AccessibilityTextInjector::simulateCommandVPaste(); }, XK_v, ControlMask, false, false},
        {"typing", [] { AccessibilityTextInjector::simulateUnicodeTyping("あ"); }, 0x1003042 /* あ */, 0, false, false},
        {"Shift+Return", [] { AccessibilityTextInjector::simulateShiftReturnKey(); }, XK_Return, ShiftMask, false, false},
        {"paste at once after the press", [] { AccessibilityTextInjector::simulateCommandVPaste(); }, XK_v, ControlMask,
         true, false},
        {"paste while the tap that unlocks is held", [] { AccessibilityTextInjector::simulateCommandVPaste(); }, XK_v,
         ControlMask, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spinFor(400);  // apart from the last case's presses: no double tap
        log.clear();
        target_.clear();
        Log expectedHeld = {"start"};
        if (c.locked) {
            key(XK_Alt_R, true);
            key(XK_Alt_R, false);
            key(XK_Alt_R, true);
            key(XK_Alt_R, false);
            ASSERT_TRUE(spinUntil([&] { return watcher_.isHandsFreeLocked(); }, 60'000)) << ::testing::PrintToString(log);
            expectedHeld = {"start", "start(locked)"};
            spinFor(300);  // past the ignored release of the locking tap
        }
        key(XK_Alt_R, true);
        ASSERT_TRUE(spinUntil([&] { return watcher_.isPressed(); }, 60'000));
        if (!c.quick) spinFor(300);
        ASSERT_TRUE(post(c.keys));
        ASSERT_TRUE(settled());
        spinFor(c.quick ? 400 : 0);  // past a quick tap's deferred stop
        EXPECT_EQ(log, expectedHeld) << "the program's own release ended the press";
        EXPECT_TRUE(watcher_.isPressed());
        EXPECT_EQ(watcher_.isHandsFreeLocked(), c.locked);

        key(XK_Alt_R, false);
        Log expected = expectedHeld;
        expected.push_back("stop");
        EXPECT_TRUE(spinUntil([&] { return log.size() >= expected.size(); }, 60'000));
        ASSERT_TRUE(settled());
        EXPECT_EQ(log, expected);
        EXPECT_FALSE(watcher_.isPressed());
        EXPECT_FALSE(watcher_.isHandsFreeLocked());

        const auto presses = target_.presses();
        bool arrived = false;
        for (const auto& press : presses) {
            if (press.keysym != c.arrives) continue;
            arrived = true;
            EXPECT_EQ(press.state & (ControlMask | ShiftMask | Mod1Mask | Mod4Mask | Mod5Mask), c.state)
                << "the key came with other modifiers";
        }
        EXPECT_TRUE(arrived) << presses.size() << " presses reached the focused window";
    }
}

// Alt+Shift+V held while the program pastes: the paste releases Alt and Shift, and its own V
// ends the shortcut's grab. The shortcut still goes up once, at the user's own release.
TEST_F(PostedKeysTest, AShortcutHeldThroughAPasteGoesUpAtTheUsersRelease) {
    std::mutex mutex;
    std::vector<HotKeyEvent> events;
    auto grab = monitor_.grabKey(XK_v, pelora::keymonitor::modifier::mod1 | pelora::keymonitor::modifier::shift,
                                 [&](HotKeyEvent event) {
                                     std::lock_guard lock(mutex);
                                     events.push_back(event);
                                 });
    ASSERT_NE(grab.grab, nullptr) << grab.error;
    const auto seen = [&] {
        std::lock_guard lock(mutex);
        return events;
    };
    key(XK_Alt_L, true);
    key(XK_Shift_L, true);
    key(XK_v, true);
    ASSERT_TRUE(spinUntil([&] { return seen().size() == 1; }, 60'000));
    ASSERT_TRUE(post([] { AccessibilityTextInjector::simulateCommandVPaste(); }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(seen().size(), 1u) << "the paste's own V let the shortcut go";

    key(XK_v, false);
    key(XK_Shift_L, false);
    key(XK_Alt_L, false);
    ASSERT_TRUE(spinUntil([&] { return seen().size() >= 2; }, 60'000));
    ASSERT_TRUE(settled());
    const auto all = seen();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_TRUE(all[0].pressed);
    EXPECT_FALSE(all[1].pressed);
    EXPECT_FALSE(all[1].repeat);
}

}  // namespace
