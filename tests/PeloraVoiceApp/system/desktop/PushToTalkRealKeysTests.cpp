#include "PeloraVoiceApp/QtMainThreadScheduler.h"
#include "PeloraVoiceApp/system/PushToTalkKey.h"
#include "tests/PeloraVoiceApp/system/desktop/MainLoop.h"
#include "platform/keymonitor/X11KeyMonitor.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using pelora::PTTShortcutKey;
using pelora::PushToTalkKey;

namespace {

using main_loop::application;
using main_loop::spinFor;
using main_loop::spinUntil;

class RealKeys : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr) << "runs in the private desktop";
        XGetInputFocus(display_, &focusBefore_, &revertBefore_);
        watcher_.onStartRecording = [this](bool handsFree) { log.push_back(handsFree ? "start(locked)" : "start"); };
        watcher_.onStopRecording = [this] { log.push_back("stop"); };
    }
    void TearDown() override {
        for (KeySym k : {XK_Alt_L, XK_Alt_R, XK_Control_R, XK_Super_R}) key(k, false);
        // Under this window manager a window that took the focus itself while the key's
        // grab was active leaves the focus on no window when it goes, and then no later key
        // reaches anyone: the focus the test began with is put back.
        if (display_ && (focusBefore_ == PointerRoot || focusBefore_ == DefaultRootWindow(display_)))
            XSetInputFocus(display_, focusBefore_, revertBefore_, CurrentTime);
        if (display_) XCloseDisplay(display_);
    }
    void key(KeySym keysym, bool down) {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), down, CurrentTime);
        XSync(display_, False);
    }

    Display* display_ = nullptr;
    Window focusBefore_ = None;
    int revertBefore_ = RevertToPointerRoot;
    pelora::keymonitor::X11KeyMonitor monitor_;
    QtMainThreadScheduler scheduler_;
    PushToTalkKey watcher_{PTTShortcutKey::rightOption, monitor_, scheduler_};
    std::vector<std::string> log;
};

TEST_F(RealKeys, EachKeyHoldsAndReleases) {
    struct Case {
        PTTShortcutKey key;
        KeySym keysym;
    };
    for (auto c : {Case{PTTShortcutKey::rightOption, XK_Alt_R}, Case{PTTShortcutKey::leftOption, XK_Alt_L},
                   Case{PTTShortcutKey::rightCommand, XK_Super_R}, Case{PTTShortcutKey::rightControl, XK_Control_R}}) {
        spinFor(400);  // apart from the last key's press: no double tap
        log.clear();
        watcher_.updateConfiguration(c.key, true, true);
        ASSERT_TRUE(watcher_.isMonitoring()) << pelora::ptt_shortcut_key::rawValue(c.key) << ": " << monitor_.connectionError();
        EXPECT_TRUE(watcher_.isGrabbed()) << pelora::ptt_shortcut_key::rawValue(c.key) << ": " << watcher_.grabError();
        key(c.keysym, true);
        spinFor(300);
        key(c.keysym, false);
        EXPECT_TRUE(spinUntil([&] { return log.size() >= 2; })) << pelora::ptt_shortcut_key::rawValue(c.key);
        EXPECT_EQ(log, (std::vector<std::string>{"start", "stop"})) << pelora::ptt_shortcut_key::rawValue(c.key);
    }
}

TEST_F(RealKeys, ReleasingTheKeyWhileItsSiblingIsHeldStops) {
    watcher_.updateConfiguration(PTTShortcutKey::rightOption, true, true);
    key(XK_Alt_L, true);
    key(XK_Alt_R, true);
    spinFor(300);
    key(XK_Alt_R, false);
    EXPECT_TRUE(spinUntil([&] { return log.size() >= 2; }));
    key(XK_Alt_L, false);
    spinFor(200);
    EXPECT_EQ(log, (std::vector<std::string>{"start", "stop"}));
    EXPECT_FALSE(watcher_.isPressed());
}

// Another X client that grabs the keyboard (as an open menu does) or takes the focus.
class OtherClient {
public:
    OtherClient() : display_(XOpenDisplay(nullptr)) {
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 20, 20, 160, 80, 0, 0, 0);
        XMapRaised(display_, window_);
        XSync(display_, False);
        for (int i = 0; i < 200; ++i) {  // until it is viewable
            XWindowAttributes attributes;
            XGetWindowAttributes(display_, window_, &attributes);
            if (attributes.map_state == IsViewable) break;
            std::this_thread::sleep_for(10ms);
        }
    }
    ~OtherClient() { XCloseDisplay(display_); }
    bool grabKeyboard() {
        const bool grabbed =
            XGrabKeyboard(display_, window_, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
        XSync(display_, False);
        return grabbed;
    }
    void takeFocus() {
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XSync(display_, False);
    }

private:
    Display* display_;
    Window window_;
};

TEST_F(RealKeys, TheReleaseEndsTheRecordingWhateverHappensWhileTheKeyIsHeld) {
    // While the key is held it is grabbed (taken from the other programs), so no other
    // client can grab the keyboard then; one that holds the keyboard already (an open menu)
    // gets the key instead, and the watch still sees it.
    struct Case {
        const char* name;
        std::function<void(OtherClient&)> beforePress;
        std::function<void(OtherClient&)> whileHeld;
    };
    const auto nothing = [](OtherClient&) {};
    const Case cases[] = {
        {"another client holds the keyboard", [](OtherClient& other) { ASSERT_TRUE(other.grabKeyboard()); }, nothing},
        {"another client would grab the keyboard while it is held", nothing,
         [](OtherClient& other) { EXPECT_FALSE(other.grabKeyboard()) << "the held key's grab keeps the keyboard"; }},
        {"the focus moves to another window", nothing, [](OtherClient& other) { other.takeFocus(); }},
    };
    watcher_.updateConfiguration(PTTShortcutKey::rightOption, true, true);
    ASSERT_TRUE(watcher_.isGrabbed()) << watcher_.grabError();
    for (const auto& c : cases) {
        spinFor(400);  // apart from the last case: no double tap
        log.clear();
        OtherClient other;
        c.beforePress(other);
        key(XK_Alt_R, true);
        ASSERT_TRUE(spinUntil([&] { return log.size() == 1; })) << c.name;
        c.whileHeld(other);
        spinFor(300);
        key(XK_Alt_R, false);
        EXPECT_TRUE(spinUntil([&] { return log.size() >= 2; })) << c.name;
        EXPECT_EQ(log, (std::vector<std::string>{"start", "stop"})) << c.name;
        EXPECT_FALSE(watcher_.isPressed()) << c.name;
    }
}

TEST_F(RealKeys, ADoubleTapWhileTheMainThreadIsBusyStillLocks) {
    watcher_.updateConfiguration(PTTShortcutKey::rightControl, true, true);
    // The whole gesture is queued at once and spaced by the server (XTest's delay), so its
    // event times are those of a quick double tap however late a loaded machine runs this
    // thread: press, release 60 ms later, press again 120 ms after that, release 60 ms later.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const int keycode = XKeysymToKeycode(other, XK_Control_R);
    XTestFakeKeyEvent(other, keycode, True, 0);
    XTestFakeKeyEvent(other, keycode, False, 60);
    XTestFakeKeyEvent(other, keycode, True, 120);
    XTestFakeKeyEvent(other, keycode, False, 60);
    XFlush(other);
    // The first tap is handled and the deferred stop armed; then the main thread is stuck for
    // 0.4 s, so the second tap and the deferred stop's due time both pass before it looks again.
    spinUntil([&] { return !log.empty() && !watcher_.isPressed(); }, 5000);
    std::this_thread::sleep_for(400ms);
    XSync(other, False);  // every event of the gesture has been processed
    XCloseDisplay(other);
    spinUntil([&] { return log.size() >= 2; }, 5000);
    spinFor(800);
    EXPECT_EQ(log, (std::vector<std::string>{"start", "start(locked)"}));
    EXPECT_TRUE(watcher_.isHandsFreeLocked());
}

TEST_F(RealKeys, TheFnKeyIsRefusedAndRetriedByTheNextConfiguration) {
    EXPECT_TRUE(watcher_.updateConfiguration(PTTShortcutKey::fnKey, true, true) == false);
    EXPECT_FALSE(watcher_.isMonitoring());
    watcher_.updateConfiguration(PTTShortcutKey::rightOption, true, true);
    EXPECT_TRUE(watcher_.isMonitoring());
}

}  // namespace
