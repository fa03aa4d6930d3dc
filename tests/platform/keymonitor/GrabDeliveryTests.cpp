#include "platform/keymonitor/GrabDelivery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pelora::keymonitor;

namespace {

// Key codes as a PC keyboard has them; only their difference matters here.
constexpr int keyV = 55, keyP = 33, shiftL = 50, altL = 64, altR = 108, controlL = 37;
constexpr unsigned S = modifier::shift, A = modifier::mod1, C = modifier::control;
constexpr unsigned locks = modifier::lock | modifier::mod2;

struct Grab {
    std::uint64_t id;
    int keycode;
    unsigned modifiers;
};

// The combinations taken: Alt+Shift+V (1), Control+Shift+V (2), Alt+Shift+P (3).
const std::vector<Grab> grabs = {{1, keyV, A | S}, {2, keyV, C | S}, {3, keyP, A | S}};

GrabDelivery::KeyEvent press(int keycode, unsigned state, std::uint32_t time, bool repeat = false) {
    return {keycode, state, true, repeat, time};
}
GrabDelivery::KeyEvent release(int keycode, unsigned state, std::uint32_t time, bool repeat = false) {
    return {keycode, state, false, repeat, time};
}

struct Case {
    const char* name;
    // What reaches the grab connection: the events of an active grab. (A key event carries
    // the modifiers held just before it.)
    std::vector<GrabDelivery::KeyEvent> events;
    // Each delivery as <grab><v press|^ release>[r repeat]@<time>.
    std::string expected;
};

// A delivery holding the combinations above, CapsLock and NumLock ignored.
GrabDelivery withTheGrabs() {
    GrabDelivery delivery;
    delivery.setIgnoredModifiers(locks);
    for (const auto& g : grabs) delivery.add(g.id, g.keycode, g.modifiers);
    return delivery;
}

std::string describe(const std::vector<GrabDelivery::Delivery>& deliveries) {
    std::string out;
    for (const auto& d : deliveries) {
        if (!out.empty()) out += ' ';
        out += std::to_string(d.grab) + (d.event.pressed ? "v" : "^") + (d.event.repeat ? "r" : "") + "@" +
               std::to_string(d.event.serverTime);
    }
    return out;
}

TEST(GrabDelivery, AReleaseEndsItsKeysCombinationWhateverIsStillHeldAndNothingElseDoes) {
    const Case cases[] = {
        {"V let go first", {press(keyV, A | S, 10), release(keyV, A | S, 50)}, "1v@10 1^@50"},
        {"Shift, then Alt, then V let go",
         {press(keyV, A | S, 10), release(shiftL, A | S, 20), release(altL, A, 30), release(keyV, 0, 40)},
         "1v@10 1^@40"},
        {"Alt, then V, then Shift let go", {press(keyV, A | S, 10), release(altL, A | S, 20), release(keyV, S, 30)},
         "1v@10 1^@30"},
        {"all let go at once, modifiers first", {press(keyV, A | S, 10), release(altL, A | S, 11),
                                                 release(shiftL, S, 11), release(keyV, 0, 11)},
         "1v@10 1^@11"},
        {"CapsLock and NumLock on", {press(keyV, A | S | locks, 10), release(keyV, locks, 40)}, "1v@10 1^@40"},
        // The release of V must not wait for the next grabbed key (Right Alt taken for
        // push-to-talk) to go up.
        {"a push-to-talk tap after the shortcut",
         {press(keyV, A | S, 10), release(shiftL, A | S, 20), release(altL, A, 30), release(keyV, 0, 40),
          press(altR, 0, 5000), release(altR, A, 5500)},
         "1v@10 1^@40"},
        {"the other combination of the same key",
         {press(keyV, C | S, 10), release(controlL, C | S, 20), release(keyV, S, 30)}, "2v@10 2^@30"},
        {"an extra modifier (pressed during another key's grab)",
         {press(altR, 0, 5), press(keyV, A | S | C, 10), release(keyV, A | S | C, 20), release(altR, A | S | C, 30)},
         ""},
        {"held: the server's presses are repeats, one release",
         {press(keyV, A | S, 10), press(keyV, A | S, 500), press(keyV, A | S, 533), release(keyV, A | S, 600)},
         "1v@10 1vr@500 1vr@533 1^@600"},
        {"held where repeats come as release/press pairs",
         {press(keyV, A | S, 10), release(keyV, A | S, 500, true), press(keyV, A | S, 500, true),
          release(keyV, A | S, 600)},
         "1v@10 1^r@500 1vr@500 1^@600"},
        {"a repeat release after the modifiers went up does not end it",
         {press(keyV, A | S, 10), release(altL, A | S, 20), release(shiftL, S, 30), release(keyV, 0, 500, true),
          press(keyV, 0, 500, true), release(keyV, 0, 600), press(altR, 0, 5000), release(altR, A, 5500)},
         "1v@10 1^r@500 1^@600"},
        {"pressed while Right Alt is held, V let go first",
         {press(altR, 0, 5), press(shiftL, A, 6), press(keyV, A | S, 10), release(keyV, A | S, 20),
          release(shiftL, A | S, 25), release(altR, A, 30)},
         "1v@10 1^@20"},
        // V's release then goes to the focused window: V counts as released with Right Alt.
        {"pressed while Right Alt is held, Right Alt let go first",
         {press(altR, 0, 5), press(shiftL, A, 6), press(keyV, A | S, 10), release(altR, A | S, 20)}, "1v@10 1^@20"},
        {"another combination pressed during one's grab ends with it",
         {press(keyV, A | S, 10), press(keyP, A | S, 15), release(keyV, A | S, 20)}, "1v@10 3v@15 1^@20 3^@20"},
        {"a release without a press", {press(altR, 0, 5), release(keyV, A | S, 10), release(altR, A | S, 20)}, ""},
    };
    for (const auto& c : cases) {
        GrabDelivery delivery = withTheGrabs();
        std::vector<GrabDelivery::Delivery> seen;
        for (const auto& event : c.events) {
            const auto out = delivery.deliver(event);
            seen.insert(seen.end(), out.begin(), out.end());
        }
        EXPECT_EQ(describe(seen), c.expected) << c.name;
    }
}

// Keys this program posts while a combination is held (a paste's Control+V, the release of
// held modifiers) follow the server's grab but are never the user's: the combination goes
// up at the user's own release, which the raw stream tells once a posted event ended the grab.
TEST(GrabDelivery, PostedKeysNeverMoveACombinationTheUserHolds) {
    struct Step {
        bool rawRelease;  // the user let go, as only the raw stream tells; else a grab event
        GrabDelivery::KeyEvent event;
    };
    const auto posted = [](GrabDelivery::KeyEvent event) {
        event.posted = true;
        return Step{false, event};
    };
    const auto user = [](GrabDelivery::KeyEvent event) { return Step{false, event}; };
    const auto letGo = [](int keycode, std::uint32_t time) { return Step{true, release(keycode, 0, time)}; };
    struct PostedCase {
        const char* name;
        std::vector<Step> steps;
        std::string expected;
    };
    const PostedCase cases[] = {
        {"a paste while Alt+Shift+V is held: its V release ends the grab, the user's ends the shortcut",
         {user(press(keyV, A | S, 10)), posted(release(altL, A | S, 20)), posted(release(shiftL, S, 21)),
          posted(press(controlL, 0, 22)), posted(press(keyV, C, 23)), posted(release(keyV, C, 24)),
          letGo(keyV, 900)},
         "1v@10 1^@900"},
        {"the posted release of a held push-to-talk key ends the grab the shortcut was pressed in",
         {user(press(altR, 0, 5)), user(press(shiftL, A, 6)), user(press(keyV, A | S, 10)),
          posted(release(altR, A | S, 20)), letGo(keyV, 700)},
         "1v@10 1^@700"},
        {"posted presses of a combination reach nothing", {posted(press(keyV, A | S, 10)), posted(release(keyV, A | S, 20))},
         ""},
        {"the user's release on the grab connection is theirs; its raw copy adds nothing",
         {user(press(keyV, A | S, 10)), letGo(keyV, 30), user(release(keyV, A | S, 30)), letGo(keyV, 30)},
         "1v@10 1^@30"},
        {"a raw release of another key leaves the shortcut held",
         {user(press(keyV, A | S, 10)), posted(release(keyV, C, 24)), letGo(keyP, 300), letGo(keyV, 400)},
         "1v@10 1^@400"},
        {"pressed again before the late release: one release, then the new press as ever",
         {user(press(keyV, A | S, 10)), posted(release(keyV, C, 24)), letGo(keyV, 400), user(press(keyV, A | S, 500)),
          user(release(keyV, A | S, 600))},
         "1v@10 1^@400 1v@500 1^@600"},
    };
    for (const auto& c : cases) {
        GrabDelivery delivery = withTheGrabs();
        std::vector<GrabDelivery::Delivery> seen;
        for (const auto& step : c.steps) {
            const auto out = step.rawRelease ? delivery.userReleased(step.event.keycode, step.event.time)
                                             : delivery.deliver(step.event);
            seen.insert(seen.end(), out.begin(), out.end());
        }
        EXPECT_EQ(describe(seen), c.expected) << c.name;
    }
}

TEST(GrabDelivery, ARemovedCombinationGetsNothingMore) {
    GrabDelivery delivery;
    delivery.add(1, keyV, A | S);
    EXPECT_EQ(describe(delivery.deliver(press(keyV, A | S, 10))), "1v@10");
    delivery.remove(1);
    EXPECT_EQ(describe(delivery.deliver(release(keyV, 0, 20))), "");
}

}  // namespace
