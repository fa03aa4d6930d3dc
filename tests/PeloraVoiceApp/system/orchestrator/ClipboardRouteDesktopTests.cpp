#include <gtest/gtest.h>

#include <random>
#include <utility>

#include "PeloraVoiceApp/QtMainThreadScheduler.h"
#include "PeloraVoiceApp/system/OwnTextView.h"

#include "tests/PeloraVoiceApp/system/orchestrator/OrchestratorDesktop.h"
#include "tests/support/TargetApplication.h"

using namespace orchestrator;
using pelora::testing::TargetApplication;
using pelora::testing::TempDir;

namespace {

std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(random() & 0xFF);
    return bytes;
}

// An application the policy pastes into (its name contains "slack"), typing into a rich
// text field; `arguments` add to that.
TargetApplication pasteTarget(std::vector<std::string> arguments = {}) {
    std::vector<std::string> all = {"--focus", "rich", "--rich-html", ""};
    all.insert(all.end(), arguments.begin(), arguments.end());
    auto app = TargetApplication::qt({all, {}, "slack"});
    app.activate();
    return app;
}

bool richEndsWith(const TargetApplication& app, const std::string& text) {
    return app.waitForState([&](const nlohmann::json& state) {
        return state.value("rich", std::string()).ends_with(text);
    });
}

}  // namespace

// What the user had on the clipboard, as another application (xclip) offered it, is what
// any application reads again after the paste.
TEST(ClipboardRouteDesktopTest, ThePastedOverClipboardComesBackByteForByte) {
    struct Case {
        const char* name;
        std::string target;
        std::string bytes;
    };
    const Case cases[] = {
        {"text", "UTF8_STRING", "以前のクリップボード\n二行目"},
        {"HTML", "text/html", "<meta charset=\"utf-8\"><b>以前の</b>クリップボード"},
        {"PNG", "image/png", pngImage()},
        {"file list", "text/uri-list", "file:///tmp/a%20b.wav\r\nfile:///tmp/%E9%9F%B3.mp3\r\n"},
        {"20 MiB in chunks", "application/x-pelora-payload", randomBytes(20u << 20, 7)},
    };
    TempDir dir;
    Delivery delivery;
    auto app = pasteTarget();
    auto target = delivery.frontSnapshot(app.pid());
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto owner = xclipOwn(dir, c.target, c.bytes);
        ASSERT_TRUE(clipboardHolds(c.target, c.bytes)) << "xclip offers the earlier contents";
        const std::string text = "貼り付け" + std::to_string(++n);
        Outcome outcome = delivery.insert(text, target, true);
        EXPECT_EQ(outcome, Outcome::injectedViaMenuPaste(target.displayLabel())) << outcome.summaryBadge();
        EXPECT_TRUE(richEndsWith(app, text));
        owner->stop();
        EXPECT_TRUE(clipboardHolds(c.target, c.bytes)) << "restored byte for byte";
    }
}

// Whatever replaces the clipboard after the paste stays there: the restore never
// overwrites it.
TEST(ClipboardRouteDesktopTest, ALaterCopyOrInsertionIsNeverOverwrittenByTheRestore) {
    struct Case {
        const char* name;
        std::function<void(Delivery&, const Snapshot&, const TempDir&, std::vector<std::unique_ptr<pelora::testing::ChildProcess>>&)>
            afterPaste;
        std::string clipboard;
    };
    const Case cases[] = {
        // The slow target has not fetched yet when the user copies something else.
        {"the user copies in another application",
         [](Delivery&, const Snapshot&, const TempDir& dir, auto& owners) {
             owners.push_back(xclipOwn(dir, "UTF8_STRING", "ユーザーのコピー"));
         },
         "ユーザーのコピー"},
        {"copyOnly", [](Delivery& d, const Snapshot&, const TempDir&, auto&) { d.paster->copyOnly("コピーだけ"); },
         "コピーだけ"},
        {"a new insertion without a restore",
         [](Delivery& d, const Snapshot& target, const TempDir&, auto&) {
             EXPECT_TRUE(d.insert("二つ目", target, false).isDirectInsert());
         },
         "二つ目"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Delivery delivery;
        auto app = pasteTarget({"--paste-delay", "1500"});
        auto target = delivery.frontSnapshot(app.pid());
        std::vector<std::unique_ptr<pelora::testing::ChildProcess>> owners;
        owners.push_back(xclipOwn(dir, "UTF8_STRING", "以前のテキスト"));
        ASSERT_TRUE(clipboardHolds("UTF8_STRING", "以前のテキスト"));
        EXPECT_TRUE(delivery.insert("一つ目", target, true).isDirectInsert());
        c.afterPaste(delivery, target, dir, owners);
        ASSERT_TRUE(clipboardHolds("UTF8_STRING", c.clipboard));
        // Past every bound of the restore (0.65 s after the paste, 3 s for the fetch).
        spinFor(4s);
        EXPECT_TRUE(clipboardHolds("UTF8_STRING", c.clipboard, 0ms));
        EXPECT_FALSE(delivery.paster->hasPendingClipboardRestore());
    }
}

TEST(ClipboardRouteDesktopTest, SeveralLinesArriveWithTheirEmptyAndTrailingLines) {
    const std::string texts[] = {"一行目\n\n三行目", "末尾に改行\n", "\n先頭が空"};
    TempDir dir;
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        Delivery delivery;
        auto app = pasteTarget();
        auto target = delivery.frontSnapshot(app.pid());
        auto owner = xclipOwn(dir, "text/html", "<i>以前</i>");
        ASSERT_TRUE(clipboardHolds("text/html", "<i>以前</i>"));
        EXPECT_TRUE(delivery.insert(text, target, true).isDirectInsert());
        EXPECT_TRUE(app.waitForField("rich", text)) << app.field("rich");
        owner->stop();
        EXPECT_TRUE(clipboardHolds("text/html", "<i>以前</i>"));
    }
}

// A slow or busy target gets the dictated text once, every line once and in order, and the
// user's clipboard never: each line is fetched before the next is written, and the
// clipboard is put back only after the last fetch, when no paste is left to take it. A
// target whose paste keeps it busy answers the press of its Paste item only after the
// press's time limit: the press is not taken for a failure and pasted again by keys.
TEST(ClipboardRouteDesktopTest, ASlowOrBusyTargetPastesTheTextOnceAndNeverTheOldClipboard) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string text;
        // The busy target's later lines may go by Control+V: an application that left a press
        // unanswered is not asked through the bus again for a moment.
        bool eitherPasteRoute = false;
    };
    const Case cases[] = {
        {"one line into a target that reads the clipboard 1.5 s late", {"--paste-delay", "1500"}, "遅れて読む"},
        {"one line into a target busy 1.5 s in its paste", {"--paste-busy", "1500"}, "遅れて読む"},
        {"a target that reads the clipboard 1.5 s late", {"--paste-delay", "1500"}, "一行目\n二行目"},
        {"three lines into a target that reads at once", {}, "一行目\n二行目\n三行目"},
        {"three lines with an empty one, the target 0.7 s late", {"--paste-delay", "700"}, "一行目\n\n三行目"},
        {"two lines into a target busy 1.2 s in each paste", {"--paste-busy", "1200"}, "一行目\n二行目", true},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Delivery delivery;
        auto app = pasteTarget(c.arguments);
        auto target = delivery.frontSnapshot(app.pid());
        auto owner = xclipOwn(dir, "UTF8_STRING", "既存");
        ASSERT_TRUE(clipboardHolds("UTF8_STRING", "既存"));
        Outcome outcome = delivery.insert(c.text, target, true);
        EXPECT_TRUE(outcome == Outcome::injectedViaMenuPaste(target.displayLabel()) ||
                    (c.eitherPasteRoute && outcome == Outcome::injectedViaCommandV(target.displayLabel())))
            << outcome.summaryBadge();
        EXPECT_TRUE(app.waitForField("rich", c.text)) << app.field("rich");
        owner->stop();
        EXPECT_TRUE(clipboardHolds("UTF8_STRING", "既存")) << "restored byte for byte";
        EXPECT_EQ(app.field("rich"), c.text);
    }
}

// A window whose focus is on a button takes the menu paste and reads nothing. That is no
// insertion: the outcome says the target did not read the paste, once the bound for its
// fetch is out, and the text stays on the clipboard for a paste by hand (no restore).
TEST(ClipboardRouteDesktopTest, APasteIntoAWindowWithoutAFocusedFieldIsNotAnInsertion) {
    struct Case {
        const char* name;
        std::string programName;
    };
    const Case cases[] = {
        {"the accessibility insert fails first", ""},
        {"an application pasted into at once", "slack"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Delivery delivery;
        auto app = TargetApplication::qt({{"--focus", "button"}, {}, c.programName});
        app.activate();
        auto target = delivery.frontSnapshot(app.pid());
        auto owner = xclipOwn(dir, "UTF8_STRING", "既存");
        ASSERT_TRUE(clipboardHolds("UTF8_STRING", "既存"));
        Outcome outcome = delivery.insert("読まれない", target, true);
        EXPECT_EQ(outcome, Outcome::copiedToClipboardFallback(target.displayLabel() + " が貼り付けを読み取りませんでした"))
            << outcome.summaryBadge();
        const auto state = app.state();
        EXPECT_NE(state.value("triggered", nlohmann::json::array()).dump().find("\"paste\""), std::string::npos)
            << "the Paste item was pressed: " << state.dump();
        EXPECT_EQ(state.value("focus", std::string()), "button");
        EXPECT_EQ(app.field("line"), "");
        EXPECT_TRUE(clipboardHolds("UTF8_STRING", "読まれない"));
        EXPECT_FALSE(delivery.paster->hasPendingClipboardRestore());
        // Past every bound of a restore: the text is still there to paste by hand.
        spinFor(4s);
        EXPECT_TRUE(clipboardHolds("UTF8_STRING", "読まれない", 0ms));
        owner->stop();
    }
}

namespace {

// Another client that takes the clipboard back whenever it loses it.
std::unique_ptr<pelora::testing::ChildProcess> clipboardFighter() {
    return std::make_unique<pelora::testing::ChildProcess>(pelora::testing::ChildProcess::Options{
        {"bash", "-c", "while :; do echo FIGHTER | xclip -selection clipboard -i -quiet; done"}, {}, "/dev/null"});
}

}  // namespace

// With a client that takes the clipboard back, nothing says "copied": neither a copy of its
// own nor an insertion that ends with the text left on the clipboard. Once that client is
// gone, a copy is kept and said to be.
TEST(ClipboardRouteDesktopTest, ACopyAnotherClientTakesBackIsNeverReportedAsCopied) {
    Delivery delivery;
    auto fighter = clipboardFighter();
    ASSERT_TRUE(clipboardHolds("UTF8_STRING", "FIGHTER\n"));

    std::optional<bool> kept;
    delivery.paster->copyOnly("コピーしたい", [&](bool k) { kept = k; });
    ASSERT_TRUE(spin([&] { return kept.has_value(); }));
    EXPECT_FALSE(*kept);

    auto app = TargetApplication::qt({{"--focus", "button"}, {}, "slack"});
    app.activate();
    auto target = delivery.frontSnapshot(app.pid());
    Outcome outcome = delivery.insert("取り返される", target, false);
    EXPECT_EQ(outcome, Outcome::clipboardNotKept()) << outcome.summaryBadge();
    EXPECT_EQ(outcome.summaryBadge(), "⏭ スキップ (クリップボードにテキストを保持できませんでした)");

    fighter->stop();
    kept.reset();
    delivery.paster->copyOnly("コピーしたい", [&](bool k) { kept = k; });
    ASSERT_TRUE(spin([&] { return kept.has_value(); }));
    EXPECT_TRUE(*kept);
    EXPECT_TRUE(clipboardHolds("UTF8_STRING", "コピーしたい"));
}

namespace {

// The real clipboard, whose snapshot first brings another window to the front: the user
// switching windows while a large clipboard is being read.
struct SwitchingDuringSnapshot final : ClipboardAccess {
    ClipboardAccess& real;
    std::function<void()> switchAway;
    SwitchingDuringSnapshot(ClipboardAccess& r, std::function<void()> s) : real(r), switchAway(std::move(s)) {}
    std::uint64_t changeCount() override { return real.changeCount(); }
    Snapshot snapshot() override {
        if (switchAway) std::exchange(switchAway, nullptr)();
        return real.snapshot();
    }
    std::uint64_t writeText(const std::string& text) override { return real.writeText(text); }
    std::uint64_t restore(const Snapshot& saved) override { return real.restore(saved); }
    std::uint64_t fetchCount(std::uint64_t generation) override { return real.fetchCount(generation); }
    bool holds(std::uint64_t generation, const std::string& text) override { return real.holds(generation, text); }
};

}  // namespace

// The front is read again once the user's clipboard (here a 20 MiB image, slow to read)
// has been saved: a target left meanwhile gets nothing pasted, and the text is on the
// clipboard, as the outcome says.
TEST(ClipboardRouteDesktopTest, LosingTheFocusDuringTheSnapshotNeverLosesTheText) {
    TempDir dir;
    Delivery delivery;
    auto elsewhere = TargetApplication::qt();
    auto app = pasteTarget();
    auto target = delivery.frontSnapshot(app.pid());
    const std::string image = randomBytes(20u << 20, 11);
    auto owner = xclipOwn(dir, "image/png", image);
    ASSERT_TRUE(clipboardHolds("image/png", image));
    SwitchingDuringSnapshot clipboard(*delivery.clipboard, [&] {
        elsewhere.activate();  // on the snapshot's worker: everything here has its own connection
        auto front = makeX11FrontApplicationSource();
        pelora::testing::waitUntil(std::chrono::seconds(30), [&] {
            auto now = front->frontmost();
            return now && now->processIdentifier == elsewhere.pid();
        });
    });
    ActiveApplicationTracker* tracker = delivery.tracker.get();
    delivery.paster = std::make_unique<Paster>(Paster::Dependencies{
        &QtMainThreadScheduler::shared(), delivery.injector.get(), &clipboard, &tracker->source(),
        [tracker] { return tracker->lastExternalApp(); }, hasFocusedInternalEditableTextView,
        injectIntoInternalTextViewIfFocused, replaceInInternalTextViewIfFocused});

    Outcome outcome = delivery.insert("失われない", target, true);
    EXPECT_EQ(outcome, Outcome::copiedToClipboardFallback(target.displayLabel() + " を前面に切り替えられませんでした"))
        << outcome.summaryBadge();
    EXPECT_TRUE(clipboardHolds("UTF8_STRING", "失われない")) << "the outcome says copied: the text is there";
    EXPECT_EQ(app.field("rich"), "");
    EXPECT_EQ(elsewhere.field("line"), "") << "nothing is pasted into the window that came forward";
    delivery.paster.reset();  // before the clipboard it uses
    owner->stop();
}
