#include "PeloraVoiceApp/system/PostedKeyLedger.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

using pelora::PostedKeyLedger;
using Stream = pelora::keymonitor::PostedKeyEvents::Stream;

namespace {

// Key codes as a PC keyboard has them; only their difference matters here.
constexpr int rightAlt = 108, leftAlt = 64, control = 37, keyV = 55;

struct Post {
    std::uint64_t session;
    int keycode;
    bool pressed;
};
struct End {
    std::uint64_t session;
    std::optional<std::uint32_t> serverTime;  // none: the connection was lost
};
// An event the monitor saw, and whether it must count as posted.
struct Seen {
    Stream stream;
    int keycode;
    bool pressed;
    std::uint32_t serverTime;
    bool posted;
};
using Step = std::variant<Post, End, Seen>;

constexpr bool down = true, up = false;
constexpr Stream raw = Stream::raw, grabbed = Stream::grabbed;

// How the monitor tells the keys this program posted from the user's, event by event.
TEST(PostedKeyLedgerTest, TellsThePostedEventsFromTheUsers) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"a paste releases the push-to-talk key the user holds; the user's own release comes later",
         {Post{1, rightAlt, up}, Post{1, control, down}, Post{1, keyV, down}, Post{1, keyV, up}, Post{1, control, up},
          Seen{raw, rightAlt, up, 320, true}, Seen{raw, control, down, 321, true}, End{1, 330},
          Seen{raw, keyV, down, 322, true}, Seen{raw, keyV, up, 323, true}, Seen{raw, control, up, 324, true},
          Seen{raw, rightAlt, up, 4700, false}}},
        {"read only after the session ended, no later than its end: posted",
         {Post{1, rightAlt, up}, End{1, 105}, Seen{raw, rightAlt, up, 105, true}}},
        {"after the session's end: the user's, even when the posted copy never came",
         {Post{1, rightAlt, up}, End{1, 105}, Seen{raw, rightAlt, up, 106, false}, Seen{raw, rightAlt, up, 107, false}}},
        {"another key or the other direction is the user's",
         {Post{1, rightAlt, up}, Seen{raw, rightAlt, down, 50, false}, Seen{raw, leftAlt, up, 51, false},
          Seen{raw, rightAlt, up, 52, true}, Seen{raw, rightAlt, up, 53, false}}},
        {"each stream takes its own copy, once",
         {Post{1, keyV, up}, Seen{raw, keyV, up, 10, true}, Seen{raw, keyV, up, 10, false},
          Seen{grabbed, keyV, up, 10, true}, Seen{grabbed, keyV, up, 10, false}}},
        {"several events of one key, in the order posted",
         {Post{1, keyV, down}, Post{1, keyV, up}, Post{1, keyV, down}, Post{1, keyV, up}, End{1, 40},
          Seen{raw, keyV, down, 10, true}, Seen{raw, keyV, up, 12, true}, Seen{raw, keyV, down, 14, true},
          Seen{raw, keyV, up, 16, true}, Seen{raw, keyV, down, 18, false}}},
        {"a user's key in the very moment ours went out is taken for ours, and ours counts as theirs",
         {Post{1, rightAlt, up}, Seen{raw, rightAlt, up, 99, true}, End{1, 105}, Seen{raw, rightAlt, up, 101, false}}},
        {"a lost connection: nothing of its session can be told by time",
         {Post{1, rightAlt, up}, End{1, std::nullopt}, Seen{raw, rightAlt, up, 10, false}}},
        {"the server's clock wraps",
         {Post{1, rightAlt, up}, End{1, 0xFFFF'FFF0u}, Seen{raw, rightAlt, up, 0xFFFF'FFE0u, true},
          Post{2, rightAlt, up}, End{2, 0xFFFF'FFF8u}, Seen{raw, rightAlt, up, 0x0000'0010u, false}}},
        {"an earlier session's unseen event gives way to the next session's",
         {Post{1, keyV, up}, End{1, 100}, Post{2, keyV, up}, Seen{raw, keyV, up, 150, true},
          Seen{raw, keyV, up, 151, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PostedKeyLedger ledger;
        int index = 0;
        for (const Step& step : c.steps) {
            ++index;
            if (const auto* post = std::get_if<Post>(&step)) {
                ledger.keyPosted(post->session, post->keycode, post->pressed);
            } else if (const auto* end = std::get_if<End>(&step)) {
                ledger.sessionEnded(end->session, end->serverTime);
            } else {
                const Seen& seen = std::get<Seen>(step);
                EXPECT_EQ(ledger.claim(seen.stream, seen.keycode, seen.pressed, seen.serverTime), seen.posted)
                    << "step " << index << ": keycode " << seen.keycode << (seen.pressed ? " down" : " up") << " at "
                    << seen.serverTime;
            }
        }
    }
}

// The grab connection sees a posted event only while one of our grabs holds the keyboard;
// the rest are forgotten a minute of server time after their session ended.
TEST(PostedKeyLedgerTest, EventsNoStreamSawAreForgottenAMinuteLater) {
    PostedKeyLedger ledger;
    ledger.keyPosted(1, control, down);
    ledger.keyPosted(1, control, up);
    ledger.sessionEnded(1, 1'000);
    EXPECT_TRUE(ledger.claim(raw, control, down, 990));
    EXPECT_TRUE(ledger.claim(raw, control, up, 991));
    EXPECT_EQ(ledger.waiting(raw), 0u);
    EXPECT_EQ(ledger.waiting(grabbed), 2u);

    ledger.keyPosted(2, keyV, down);
    ledger.sessionEnded(2, 1'000 + PostedKeyLedger::forgetAfterMs);
    EXPECT_EQ(ledger.waiting(grabbed), 3u) << "not yet a minute";
    ledger.keyPosted(3, keyV, up);
    ledger.sessionEnded(3, 1'001 + PostedKeyLedger::forgetAfterMs);
    EXPECT_EQ(ledger.waiting(grabbed), 2u) << "the first session's events are gone";
    EXPECT_EQ(ledger.waiting(raw), 2u);
}

}  // namespace
