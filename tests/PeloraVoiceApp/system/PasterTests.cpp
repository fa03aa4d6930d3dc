#include "PeloraVoiceApp/system/Paster.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <unistd.h>

#include "engine/injection/TextInjectionError.h"
#include "tests/support/ManualMainThreadScheduler.h"

using namespace std::chrono_literals;
using pelora::ActiveApplicationSnapshot;
using pelora::InsertedTextCorrection;
using pelora::TextInjectionError;
using Outcome = pelora::TextInjectionOutcome;

namespace pelora::clipboard {
// A failing comparison of clipboard contents shows each representation readably.
void PrintTo(const ClipboardEntry& entry, std::ostream* out) {
    *out << entry.target << " " << ::testing::PrintToString(entry.bytes);
}
}  // namespace pelora::clipboard

namespace {

// Everything the orchestrator does to the desktop, in order, with the virtual time.
struct Desktop {
    ManualMainThreadScheduler scheduler;
    std::vector<std::string> log;
    void note(const std::string& what) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(scheduler.now()).count();
        log.push_back(std::to_string(ms) + " " + what);
    }
    std::vector<std::string> actions() const {  // the log without times
        std::vector<std::string> out;
        for (const auto& entry : log) out.push_back(entry.substr(entry.find(' ') + 1));
        return out;
    }
};

struct FakeInjector final : InjectionBackend {
    Desktop& desktop;
    bool trusted = true;
    bool mayPost = true;
    std::deque<std::optional<TextInjectionError>> axResults;  // popped per call; empty: success
    bool menuPaste = true;
    std::optional<TextInjectionError> commandVError, typingError, shiftReturnError, shiftLeftError, deleteError;
    bool replaceAX = false;
    bool safeForKeyboard = true;
    std::function<void()> onPaste;  // the target fetching the clipboard
    explicit FakeInjector(Desktop& d) : desktop(d) {}

    bool accessibilityTrusted() override { return trusted; }
    bool mayPostEvents() override { return mayPost; }
    void requestAccessibility() override { desktop.note("prompt"); }
    void injectDirectAX(const std::string& text, std::optional<std::int32_t>, bool) override {
        desktop.note("ax " + text);
        if (axResults.empty()) return;
        auto result = axResults.front();
        axResults.pop_front();
        if (result) throw *result;
    }
    bool triggerMenuBarPaste(std::optional<std::int32_t>, const std::optional<std::string>&) override {
        desktop.note(menuPaste ? "menu paste" : "menu paste refused");
        if (menuPaste && onPaste) onPaste();
        return menuPaste;
    }
    bool canSafelyReplaceViaKeyboard(const std::string&, std::int32_t) override { return safeForKeyboard; }
    bool replaceRecentlyInsertedAX(const std::string&, const std::string& corrected, std::optional<std::int32_t>) override {
        desktop.note(std::string("ax replace ") + (replaceAX ? corrected : "refused"));
        return replaceAX;
    }
    void simulateCommandVPaste(bool terminalLike) override {
        desktop.note(terminalLike ? "control+shift+v" : "control+v");
        if (commandVError) throw *commandVError;
        if (onPaste) onPaste();
    }
    void simulateShiftReturnKey() override {
        desktop.note("shift+return");
        if (shiftReturnError) throw *shiftReturnError;
    }
    void simulateUnicodeTyping(const std::string& text) override {
        desktop.note("type " + text);
        if (typingError) throw *typingError;
    }
    void simulateShiftLeftSelection(int count) override {
        desktop.note("shift+left x" + std::to_string(count));
        if (shiftLeftError) throw *shiftLeftError;
    }
    void simulateDeleteKey() override {
        desktop.note("delete");
        if (deleteError) throw *deleteError;
    }
    void simulateRightKey() override { desktop.note("right"); }
};

// The clipboard holding just a text, as our writes and a plain copy leave it.
ClipboardAccess::Snapshot textOnClipboard(const std::string& text) {
    return {{"UTF8_STRING", "UTF8_STRING", 8, text}};
}

struct FakeClipboard final : ClipboardAccess {
    Desktop& desktop;
    std::string text = "user's earlier clipboard";
    // What a snapshot reads now: the user's earlier contents until something replaces them.
    static inline const Snapshot earlier = {{"text/html", "text/html", 8, "<b>earlier</b>"},
                                            {"image/png", "image/png", 8, std::string("\x89PNG\r\n\x1a\n\0\x01", 10)}};
    Snapshot contents = earlier;
    std::uint64_t changes = 0;
    std::uint64_t generation = 0;
    std::map<std::uint64_t, std::uint64_t> fetches;  // by the generation they carried
    int snapshots = 0;
    // Another client that takes the clipboard back this long after each of our writes.
    std::optional<std::chrono::milliseconds> fighterAfter;
    std::vector<MainThreadScheduler::Task> fights;
    explicit FakeClipboard(Desktop& d) : desktop(d) {}

    std::uint64_t changeCount() override { return changes; }
    Snapshot snapshot() override {
        ++snapshots;
        return contents;
    }
    std::uint64_t writeText(const std::string& t) override {
        desktop.note("clipboard " + t);
        text = t;
        contents = textOnClipboard(t);
        ++changes;
        if (fighterAfter) {
            fights.push_back(desktop.scheduler.postAfter(*fighterAfter, [this] { copiedElsewhere("FIGHTER"); }));
        }
        return ++generation;
    }
    std::uint64_t restore(const Snapshot& s) override {
        desktop.note("restore");
        text = "(restored) " + s.front().bytes;
        contents = s;
        ++changes;
        return ++generation;
    }
    std::uint64_t fetchCount(std::uint64_t g) override { return fetches[g]; }
    bool holds(std::uint64_t g, const std::string& t) override {
        return g != 0 && text == t;
    }
    // The target fetches what the clipboard holds now.
    void fetch() { ++fetches[generation]; }
    // Another application copies something.
    void copiedElsewhere(const std::string& t) {
        text = t;
        contents = textOnClipboard(t);
        ++changes;
    }
};

struct FakeFront final : FrontApplicationSource {
    Desktop& desktop;
    std::optional<ActiveApplicationSnapshot> front;
    bool activationWorks = true;
    std::vector<std::int32_t> terminated;
    explicit FakeFront(Desktop& d) : desktop(d) {}

    // Counted down by each read of the front; at 0 the user has switched to `other`.
    std::optional<int> readsBeforeLeaving;
    std::optional<ActiveApplicationSnapshot> frontmost() override;
    void watchActivations(Activation) override {}
    bool activate(std::int32_t pid) override {
        desktop.note("activate " + std::to_string(pid));
        if (activationWorks) pendingFront = pid;
        return true;
    }
    bool isTerminated(std::int32_t pid) override {
        return std::find(terminated.begin(), terminated.end(), pid) != terminated.end();
    }
    std::optional<std::int32_t> pendingFront;
};

const ActiveApplicationSnapshot editor{101, "org.gnome.TextEditor", "Text Editor"};
const ActiveApplicationSnapshot slack{102, "com.tinyspeck.slackmacgap", "Slack"};
const ActiveApplicationSnapshot terminal{103, "com.apple.terminal", "xterm"};
const ActiveApplicationSnapshot other{104, "org.example.Other", "Other"};
const ActiveApplicationSnapshot self{static_cast<std::int32_t>(getpid()), "ai.pelora.PeloraVoice2", "PeloraVoice 2"};

std::optional<ActiveApplicationSnapshot> FakeFront::frontmost() {
    if (readsBeforeLeaving && (*readsBeforeLeaving)-- == 0) {
        front = other;
        readsBeforeLeaving.reset();
    }
    return front;
}

struct Bench {
    Desktop desktop;
    FakeInjector injector{desktop};
    FakeClipboard clipboard{desktop};
    FakeFront front{desktop};
    std::optional<ActiveApplicationSnapshot> lastExternal;
    bool ownViewFocused = false;
    bool ownViewAccepts = true;
    std::unique_ptr<Paster> paster;

    Bench() {
        injector.onPaste = [this] { clipboard.fetch(); };  // a target that reads its paste at once
        paster = std::make_unique<Paster>(Paster::Dependencies{
            &desktop.scheduler, &injector, &clipboard, &front, [this] { return lastExternal; },
            [this] { return ownViewFocused; },
            [this](const std::string& text) {
                if (!ownViewFocused || !ownViewAccepts) return false;
                desktop.note("own view " + text);
                return true;
            },
            [this](const std::string&, const std::string& corrected) {
                if (!ownViewFocused || !ownViewAccepts) return false;
                desktop.note("own view replace " + corrected);
                return true;
            },
            [](std::function<void()> job) { job(); },  // workers run inline on the manual clock
        });
    }

    // Lets virtual time pass in small steps; an activation takes effect one step later.
    void advance(std::chrono::milliseconds total) {
        for (auto t = 0ms; t < total; t += 5ms) {
            desktop.scheduler.advance(5ms);
            if (front.pendingFront) {
                for (const auto* app : {&editor, &slack, &terminal, &other}) {
                    if (app->processIdentifier == *front.pendingFront) front.front = *app;
                }
                front.pendingFront.reset();
            }
        }
    }

    Outcome insert(const std::string& text, std::optional<ActiveApplicationSnapshot> target, bool restore = true,
                   bool allowDuplicates = false) {
        std::optional<Outcome> result;
        paster->injectIntoFocusedField(text, target, restore, allowDuplicates, [&](Outcome o) { result = o; });
        for (int i = 0; i < 2000 && !result; ++i) advance(5ms);
        EXPECT_TRUE(result.has_value()) << "the insertion never ended";
        return result.value_or(Outcome::skipped("never ended"));
    }

    bool correct(const std::string& original, const std::string& corrected,
                 std::optional<ActiveApplicationSnapshot> target, bool restore = true) {
        auto correction = InsertedTextCorrection::compute(original, corrected).value_or(InsertedTextCorrection{});
        std::optional<bool> result;
        paster->applyInPlaceCorrection(correction, original, corrected, target, restore, [&](bool r) { result = r; });
        for (int i = 0; i < 2000 && !result; ++i) advance(5ms);
        EXPECT_TRUE(result.has_value()) << "the correction never ended";
        return result.value_or(false);
    }
};

}  // namespace

TEST(PasterTest, InsertionExits) {
    struct Case {
        const char* name;
        std::function<void(Bench&)> setUp;
        std::string text;
        std::optional<ActiveApplicationSnapshot> target;
        bool restore;
        Outcome expected;
        std::string clipboardAfter;  // right after the call returns
        bool recorded;
    };
    const std::string earlier = "user's earlier clipboard";
    const Case cases[] = {
        {"empty text", [](Bench&) {}, "", editor, false, Outcome::copiedToClipboardFallback("空のテキスト"), earlier, false},
        {"own text view", [](Bench& b) { b.ownViewFocused = true; }, "自分へ", self, false,
         Outcome::injectedViaAX("PeloraVoice 2"), "自分へ", true},
        {"own view by default when no target", [](Bench& b) { b.ownViewFocused = true; }, "自分へ", std::nullopt, true,
         Outcome::injectedViaAX("PeloraVoice 2"), earlier, true},
        {"no effective target", [](Bench& b) { b.front.front = self; }, "宛先なし", std::nullopt, true,
         Outcome::copiedToClipboardFallback("入力先アプリが選択されていません"), "宛先なし", false},
        {"self target without own view goes to the last external application",
         [](Bench& b) { b.front.front = self; b.lastExternal = editor; }, "外へ", self, true,
         Outcome::injectedViaAX("Text Editor"), earlier, true},
        {"neither accessibility nor key posting",
         [](Bench& b) { b.injector.trusted = false; b.injector.mayPost = false; }, "権限なし", editor, true,
         Outcome::copiedToClipboardFallback("アクセシビリティ権限を許可してください"), "権限なし", false},
        {"accessibility insert", [](Bench&) {}, "直接", editor, false, Outcome::injectedViaAX("Text Editor"), "直接", true},
        {"accessibility insert, restore asked: clipboard untouched", [](Bench&) {}, "直接", editor, true,
         Outcome::injectedViaAX("Text Editor"), earlier, true},
        {"accessibility insert succeeds on the retry",
         [](Bench& b) { b.injector.axResults = {TextInjectionError::noActiveTextField(), std::nullopt}; }, "再試行",
         editor, true, Outcome::injectedViaAX("Text Editor"), earlier, true},
        {"duplicate at the caret",
         [](Bench& b) { b.injector.axResults = {TextInjectionError::duplicateSuppressed()}; }, "重複", editor, false,
         Outcome::skipped("カーソル位置に同一テキストが既に存在します"), "重複", false},
        {"accessibility fails twice: menu paste",
         [](Bench& b) {
             b.injector.axResults = {TextInjectionError::noActiveTextField(), TextInjectionError::noActiveTextField()};
         },
         "貼り付け", editor, false, Outcome::injectedViaMenuPaste("Text Editor"), "貼り付け", true},
        {"only key posting allowed: clipboard route", [](Bench& b) { b.injector.trusted = false; }, "キーだけ", editor,
         false, Outcome::injectedViaMenuPaste("Text Editor"), "キーだけ", true},
        {"clipboard-first application", [](Bench&) {}, "スラック", slack, false, Outcome::injectedViaMenuPaste("Slack"),
         "スラック", true},
        {"typing route", [](Bench&) {}, "端末", terminal, false, Outcome::injectedViaUnicodeTyping("xterm"), "端末", true},
        {"typing route, target never comes to the front", [](Bench& b) { b.front.activationWorks = false; }, "端末",
         terminal, true, Outcome::copiedToClipboardFallback("xterm を前面に切り替えられませんでした"), "端末", false},
        {"typing fails: Control+Shift+V into the terminal",
         [](Bench& b) { b.injector.typingError = TextInjectionError::injectionFailed("x"); }, "端末", terminal, false,
         Outcome::injectedViaCommandV("xterm"), "端末", true},
        {"a quit target with nothing else", [](Bench& b) { b.front.terminated = {other.processIdentifier}; }, "終了",
         other, true, Outcome::copiedToClipboardFallback("入力先アプリが選択されていません"), "終了", false},
        {"a quit target that is also the last external application, this application in front",
         [](Bench& b) {
             b.front.terminated = {other.processIdentifier};
             b.front.front = self;
             b.lastExternal = other;
         },
         "終了", other, true, Outcome::copiedToClipboardFallback("入力先アプリが選択されていません"), "終了", false},
        {"a quit target with another application in front",
         [](Bench& b) { b.front.terminated = {other.processIdentifier}; b.front.front = editor; }, "終了", other, true,
         Outcome::injectedViaAX("Text Editor"), "user's earlier clipboard", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        c.setUp(bench);
        Outcome outcome = bench.insert(c.text, c.target, c.restore);
        EXPECT_EQ(outcome, c.expected) << outcome.summaryBadge();
        EXPECT_EQ(bench.clipboard.text, c.clipboardAfter);
        EXPECT_FALSE(bench.paster->isInjecting());
        // The duplicate window shows whether the insertion was recorded.
        if (!c.text.empty()) {
            Outcome again = bench.insert(c.text, c.target, c.restore);
            EXPECT_EQ(again == Outcome::skipped("重複挿入をスキップしました"), c.recorded) << again.summaryBadge();
        }
    }
}

TEST(PasterTest, PermissionPromptOncePerCallAndTheTargetIsActivatedFirst) {
    Bench bench;
    bench.injector.trusted = bench.injector.mayPost = false;
    bench.front.front = other;
    bench.insert("a", editor);
    bench.insert("b", editor);
    auto actions = bench.desktop.actions();
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "prompt"), 2);
    EXPECT_EQ(actions.front(), "activate 101");
}

TEST(PasterTest, DuplicateWindowAndBusyGate) {
    Bench bench;
    bench.front.front = editor;
    EXPECT_EQ(bench.insert("同じ", editor), Outcome::injectedViaAX("Text Editor"));
    EXPECT_EQ(bench.insert("同じ", editor), Outcome::skipped("重複挿入をスキップしました"));
    EXPECT_EQ(bench.insert("同じ", editor, true, /*allowDuplicates*/ true), Outcome::injectedViaAX("Text Editor"));
    bench.advance(300ms);
    EXPECT_EQ(bench.insert("同じ", editor), Outcome::injectedViaAX("Text Editor"));

    // A second insertion while the first waits for its target to come forward (160 ms)
    // waits three times 40 ms and gives up.
    bench.front.front = other;
    bench.front.activationWorks = false;
    std::optional<Outcome> first, second;
    bench.paster->injectIntoFocusedField("一つ目", editor, true, false, [&](Outcome o) { first = o; });
    bench.paster->injectIntoFocusedField("二つ目", editor, true, false, [&](Outcome o) { second = o; });
    bench.advance(130ms);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, Outcome::skipped("前のテキスト挿入が処理中です"));
    EXPECT_FALSE(first.has_value());
    bench.advance(2s);
    EXPECT_TRUE(first.has_value());
}

TEST(PasterTest, MultiLinePasteSequences) {
    struct Case {
        std::string text;
        std::vector<std::string> keys;  // pastes and Shift+Return, in order
        Outcome expected;
    };
    const Case cases[] = {
        {"A\nB", {"clipboard A", "menu paste", "shift+return", "clipboard B", "menu paste"},
         Outcome::injectedViaMenuPaste("Slack")},
        {"A\n\nB", {"clipboard A", "menu paste", "shift+return", "shift+return", "clipboard B", "menu paste"},
         Outcome::injectedViaMenuPaste("Slack")},
        {"A\n", {"clipboard A", "menu paste", "shift+return"}, Outcome::injectedViaMenuPaste("Slack")},
        {"\n\n", {"shift+return", "shift+return"}, Outcome::injectedViaCommandV("Slack")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Bench bench;
        bench.front.front = slack;
        bench.injector.onPaste = [&] { bench.clipboard.fetch(); };
        EXPECT_EQ(bench.insert(c.text, slack), c.expected);
        auto actions = bench.desktop.actions();
        std::vector<std::string> keys;
        for (const auto& a : actions) {
            if (a.starts_with("clipboard ") || a == "menu paste" || a == "shift+return") keys.push_back(a);
        }
        ASSERT_FALSE(keys.empty());
        EXPECT_EQ(keys.back(), "clipboard " + c.text) << "the whole text is left on the clipboard until the restore";
        keys.pop_back();
        EXPECT_EQ(keys, c.keys);
        bench.advance(700ms);
        EXPECT_EQ(bench.clipboard.text, "(restored) <b>earlier</b>");
    }
}

TEST(PasterTest, TerminalsPasteWithControlShiftVThenTheMenuBeforeTyping) {
    Bench bench;
    bench.front.front = terminal;
    bench.injector.typingError = TextInjectionError::injectionFailed("typing");
    bench.injector.commandVError = TextInjectionError::postEventNotPermitted();
    EXPECT_EQ(bench.insert("ls", terminal, false), Outcome::injectedViaMenuPaste("xterm"));
    auto actions = bench.desktop.actions();
    std::vector<std::string> expected = {"type ls", "clipboard ls", "control+shift+v", "menu paste"};
    std::vector<std::string> got;
    for (const auto& a : actions) {
        if (a != "clipboard ls" || got.size() == 1) got.push_back(a);
    }
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 4), expected);
}

TEST(PasterTest, FocusLeavingMidPasteStopsWithTheWholeTextOnTheClipboard) {
    Bench bench;
    bench.front.front = slack;
    int pastes = 0;
    bench.injector.onPaste = [&] {
        bench.clipboard.fetch();
        if (++pastes == 1) bench.front.front = other;  // the user switches away after line one
    };
    EXPECT_EQ(bench.insert("一行目\n二行目", slack, true),
              Outcome::copiedToClipboardFallback("Slack からフォーカスが移動しました"));
    EXPECT_EQ(bench.clipboard.text, "一行目\n二行目");
    bench.advance(4s);
    EXPECT_EQ(bench.clipboard.text, "一行目\n二行目") << "no restore after a fallback";
}

TEST(PasterTest, RestoreTable) {
    struct Case {
        const char* name;
        std::function<void(Bench&)> atPaste;       // right after the menu paste
        std::function<void(Bench&)> afterOutcome;  // once the outcome is in
        std::chrono::milliseconds fetchAfter;      // when the target fetches the pasted text, after the paste
        std::chrono::milliseconds wait;            // after the paste
        std::string clipboard;
    };
    const auto nothing = [](Bench&) {};
    const Case cases[] = {
        {"restored 0.65 s after a prompt fetch", nothing, nothing, 0ms, 700ms, "(restored) <b>earlier</b>"},
        {"not before 0.65 s", nothing, nothing, 0ms, 600ms, "スラック"},
        {"a slow target: not restored before its fetch and 0.65 s", nothing, nothing, 1500ms, 2000ms, "スラック"},
        {"a slow target: then restored", nothing, nothing, 1500ms, 2250ms, "(restored) <b>earlier</b>"},
        {"a target that never fetches: the text stays, never restored", nothing, nothing, 10s, 4s, "スラック"},
        // Only a fetch of the pasted write itself counts.
        {"a fetch of an earlier write is not the paste's",
         [](Bench& b) { ++b.clipboard.fetches[b.clipboard.generation - 1]; }, nothing, 1500ms, 2000ms, "スラック"},
        {"another application copied meanwhile", nothing,
         [](Bench& b) { b.clipboard.copiedElsewhere("他のコピー"); }, 0ms, 1s, "他のコピー"},
        {"another application copied while the paste waited for its fetch",
         [](Bench& b) { b.clipboard.copiedElsewhere("他のコピー"); }, nothing, 500ms, 2s, "他のコピー"},
        {"copyOnly cancels", nothing, [](Bench& b) { b.paster->copyOnly("コピーだけ"); }, 0ms, 1s, "コピーだけ"},
        {"copyOnly of an empty text cancels nothing", nothing, [](Bench& b) { b.paster->copyOnly(""); }, 0ms, 1s,
         "(restored) <b>earlier</b>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        bench.front.front = slack;
        std::optional<std::chrono::nanoseconds> pastedAt;
        bool atPasteDone = false, fetched = false, afterOutcomeDone = false;
        bench.injector.onPaste = [&] { pastedAt = bench.desktop.scheduler.now(); };
        std::optional<Outcome> outcome;
        bench.paster->injectIntoFocusedField("スラック", slack, true, false, [&](Outcome o) { outcome = o; });
        for (int step = 0; step < 4000 && !(pastedAt && bench.desktop.scheduler.now() - *pastedAt >= c.wait); ++step) {
            if (pastedAt && !atPasteDone) {
                atPasteDone = true;
                c.atPaste(bench);
            }
            if (pastedAt && !fetched && bench.desktop.scheduler.now() - *pastedAt >= c.fetchAfter) {
                fetched = true;
                bench.clipboard.fetch();
            }
            if (outcome && !afterOutcomeDone) {
                afterOutcomeDone = true;
                c.afterOutcome(bench);
            }
            bench.advance(5ms);
        }
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(bench.clipboard.text, c.clipboard);
    }
}

// A menu paste or Control+V is only a request: the target inserts when it fetches the text
// from the clipboard. One that never does (its focus on a button, say) inserted nothing: the
// outcome says so after the bound, and the text stays on the clipboard for a paste by hand.
TEST(PasterTest, APasteTheTargetNeverReadsIsNotAnInsertion) {
    struct Case {
        const char* name;
        bool menuPaste;  // false: Control+V
        std::optional<std::chrono::milliseconds> fetchAfter;
        Outcome expected;
        std::chrono::milliseconds reportedAfter;  // at least, after the call
        std::string clipboardLater;                // 4 s after the outcome
    };
    const std::string notRead = "Slack が貼り付けを読み取りませんでした";
    const Case cases[] = {
        {"menu paste read at once", true, 0ms, Outcome::injectedViaMenuPaste("Slack"), 0ms,
         "(restored) <b>earlier</b>"},
        {"menu paste read 1.5 s late", true, 1500ms, Outcome::injectedViaMenuPaste("Slack"), 1500ms,
         "(restored) <b>earlier</b>"},
        {"Control+V read at once", false, 0ms, Outcome::injectedViaCommandV("Slack"), 0ms, "(restored) <b>earlier</b>"},
        {"menu paste never read", true, std::nullopt, Outcome::copiedToClipboardFallback(notRead),
         Paster::lineFetchLimit, "スラック"},
        {"Control+V never read", false, std::nullopt, Outcome::copiedToClipboardFallback(notRead),
         Paster::lineFetchLimit, "スラック"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        bench.front.front = slack;
        bench.injector.menuPaste = c.menuPaste;
        std::optional<std::chrono::nanoseconds> pastedAt;
        bench.injector.onPaste = [&] { pastedAt = bench.desktop.scheduler.now(); };
        std::optional<Outcome> outcome;
        const auto start = bench.desktop.scheduler.now();
        bench.paster->injectIntoFocusedField("スラック", slack, true, false, [&](Outcome o) { outcome = o; });
        for (int step = 0; step < 2000 && !outcome; ++step) {
            if (pastedAt && c.fetchAfter && bench.desktop.scheduler.now() - *pastedAt >= *c.fetchAfter) {
                bench.clipboard.fetch();
                pastedAt.reset();
            }
            bench.advance(5ms);
        }
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(*outcome, c.expected) << outcome->summaryBadge();
        const auto took = bench.desktop.scheduler.now() - start;
        EXPECT_GE(took, c.reportedAfter);
        EXPECT_LT(took, c.reportedAfter + 500ms) << "reported promptly once the fetch came or the bound ran out";
        EXPECT_EQ(bench.clipboard.text, "スラック");
        bench.advance(4s);
        EXPECT_EQ(bench.clipboard.text, c.clipboardLater);
        EXPECT_FALSE(bench.paster->isInjecting());
    }
}

// Every outcome that says the text was left on the clipboard holds only while it is there:
// with another client taking the clipboard back after each write, each such exit says the
// clipboard did not keep it, and a copy that the clipboard keeps is still reported.
TEST(PasterTest, ACopyTheClipboardDoesNotKeepIsNeverReportedAsCopied) {
    struct Case {
        const char* name;
        std::function<void(Bench&)> setUp;
        std::string text;
        std::optional<ActiveApplicationSnapshot> target;
    };
    const Case cases[] = {
        {"no effective target", [](Bench& b) { b.front.front = self; }, "宛先なし", std::nullopt},
        {"neither accessibility nor key posting",
         [](Bench& b) { b.injector.trusted = false; b.injector.mayPost = false; }, "権限なし", editor},
        {"typing route, target never comes to the front", [](Bench& b) { b.front.activationWorks = false; }, "端末",
         terminal},
        {"a menu paste never read",
         [](Bench& b) {
             b.front.front = slack;
             b.injector.onPaste = nullptr;
         },
         "読まれない", slack},
        {"every paste route failed",
         [](Bench& b) {
             b.front.front = slack;
             b.injector.menuPaste = false;
             b.injector.commandVError = TextInjectionError::postEventNotPermitted();
             b.injector.typingError = TextInjectionError::injectionFailed("typing");
             b.injector.axResults = {TextInjectionError::noActiveTextField()};
         },
         "全滅", slack},
        {"focus moved in a multi-line paste",
         [](Bench& b) {
             b.front.front = slack;
             b.injector.onPaste = [&b] {
                 b.clipboard.fetch();
                 b.front.front = other;
             };
         },
         "一行目\n二行目", slack},
    };
    for (const auto& fighterAfter : {0ms, 200ms}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", taken back after " + std::to_string(fighterAfter.count()) + " ms");
            Bench bench;
            c.setUp(bench);
            bench.clipboard.fighterAfter = fighterAfter;
            Outcome outcome = bench.insert(c.text, c.target, true);
            EXPECT_EQ(outcome, Outcome::clipboardNotKept()) << outcome.summaryBadge();
            EXPECT_EQ(bench.clipboard.text, "FIGHTER");
            EXPECT_FALSE(bench.paster->isInjecting());
        }
    }

    struct CopyCase {
        const char* name;
        std::string text;
        std::optional<std::chrono::milliseconds> fighterAfter;
        bool kept;
    };
    const CopyCase copies[] = {
        {"kept", "コピー", std::nullopt, true},
        {"taken back at once", "コピー", 0ms, false},
        {"taken back 200 ms later", "コピー", 200ms, false},
    };
    for (const auto& c : copies) {
        SCOPED_TRACE(c.name);
        Bench bench;
        bench.clipboard.fighterAfter = c.fighterAfter;
        std::optional<bool> kept;
        bench.paster->copyOnly(c.text, [&](bool k) { kept = k; });
        bench.advance(Paster::copyKeptDelay - 10ms);
        EXPECT_FALSE(kept.has_value()) << "answered only once another client had its moment";
        bench.advance(20ms);
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(*kept, c.kept);
    }
    Bench bench;
    std::optional<bool> kept;
    bench.paster->copyOnly("", [&](bool k) { kept = k; });
    EXPECT_EQ(kept, false) << "an empty text is never copied, and says so at once";
}

TEST(PasterTest, MultiLinePasteWaitsForEachLineToBeFetched) {
    Bench bench;
    bench.front.front = slack;
    int pastes = 0;
    bench.injector.onPaste = [&] { ++pastes; };
    std::optional<Outcome> outcome;
    bench.paster->injectIntoFocusedField("A\nB", slack, true, false, [&](Outcome o) { outcome = o; });
    bench.advance(2500ms);
    EXPECT_EQ(pastes, 1);
    EXPECT_EQ(bench.clipboard.text, "A") << "line B waits while the target has not fetched line A";
    bench.clipboard.fetch();
    bench.advance(200ms);
    EXPECT_EQ(pastes, 2);
    EXPECT_EQ(bench.clipboard.text, "B");
    // B is never fetched: its paste may still come, and gets the whole text, never the old
    // clipboard; the outcome says it was left there.
    bench.advance(3s + Paster::copyKeptDelay);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, Outcome::copiedToClipboardFallback("Slack が貼り付けを読み取りませんでした"));
    EXPECT_EQ(bench.clipboard.text, "A\nB");
    bench.advance(4s);
    EXPECT_EQ(bench.clipboard.text, "A\nB") << "no restore after a fallback";
}

// The front is checked after the snapshot, which a slow clipboard owner can make long: a
// target left meanwhile gets the text copied. Refused before anything was written, the
// paste leaves the clipboard as it was and says the text was not inserted, never copied.
TEST(PasterTest, ATargetLeftBeforeTheTextIsWrittenIsNeverReportedAsCopied) {
    struct Case {
        const char* name;
        int readsAfterSnapshot;  // reads of the front that still see the target once the snapshot is taken
        Outcome expected;
        std::string clipboard;
    };
    const Case cases[] = {
        {"during the snapshot", 0, Outcome::copiedToClipboardFallback("Slack を前面に切り替えられませんでした"),
         "テキスト"},
        {"between the route's check and the chunk's", 1, Outcome::skipped("Slack を前面に切り替えられませんでした"),
         "user's earlier clipboard"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        bench.front.front = slack;
        struct LeavingFront final : FrontApplicationSource {
            FakeFront& real;
            FakeClipboard& clipboard;
            int reads;
            LeavingFront(FakeFront& f, FakeClipboard& cb, int r) : real(f), clipboard(cb), reads(r) {}
            std::optional<ActiveApplicationSnapshot> frontmost() override {
                if (clipboard.snapshots == 0 || reads-- > 0) return real.frontmost();
                return other;
            }
            void watchActivations(Activation) override {}
            bool activate(std::int32_t pid) override { return real.activate(pid); }
            bool isTerminated(std::int32_t pid) override { return real.isTerminated(pid); }
        } leaving(bench.front, bench.clipboard, c.readsAfterSnapshot);
        bench.paster = std::make_unique<Paster>(Paster::Dependencies{
            &bench.desktop.scheduler, &bench.injector, &bench.clipboard, &leaving, [] { return std::nullopt; },
            [] { return false; }, [](const std::string&) { return false; },
            [](const std::string&, const std::string&) { return false; }, [](std::function<void()> job) { job(); }});
        EXPECT_EQ(bench.insert("テキスト", slack, true), c.expected);
        EXPECT_EQ(bench.clipboard.text, c.clipboard);
        EXPECT_EQ(bench.clipboard.snapshots, 1);
        bench.paster.reset();  // before the front it reads
    }
}

TEST(PasterTest, AnInsertionWithoutARestoreCancelsThePendingRestore) {
    Bench bench;
    bench.front.front = slack;
    bench.injector.onPaste = [&] { bench.clipboard.fetch(); };
    bench.insert("一つ目", slack, true);
    EXPECT_TRUE(bench.paster->hasPendingClipboardRestore());
    bench.insert("二つ目", slack, false);
    bench.advance(4s);
    EXPECT_EQ(bench.clipboard.text, "二つ目");
}

// With "copy to clipboard" off every paste promises the user's clipboard back. A paste that
// starts while an earlier paste's restore still waits finds that paste's text on the
// clipboard: what it puts back at its end is still what the user had, every type and byte.
// A copy made between the two is the user's now, and is what comes back.
TEST(PasterTest, BackToBackPastesPutBackWhatTheUserHad) {
    struct Case {
        const char* name;
        std::function<void(Bench&)> first;  // a paste that leaves a restore pending
        std::chrono::milliseconds gap;      // after the first's outcome
        std::function<void(Bench&)> between;
        std::function<bool(Bench&)> second;  // true: it inserted
        bool secondInserts;
        std::vector<std::string> pasted;  // what the target read, in order
        ClipboardAccess::Snapshot clipboard;
    };
    const auto dictation = [](Bench& b) { EXPECT_TRUE(b.insert("一つ目", slack, true).isDirectInsert()); };
    const auto reinsertion = [](Bench& b) { return b.insert("一つ目", slack, true, true).isDirectInsert(); };
    const auto nothing = [](Bench&) {};
    const ClipboardAccess::Snapshot earlier = FakeClipboard::earlier;
    const Case cases[] = {
        {"a reinsertion 0.3 s after the dictation", dictation, 300ms, nothing, reinsertion, true, {"一つ目", "一つ目"},
         earlier},
        {"two reinsertions 0.45 s apart", [&](Bench& b) { EXPECT_TRUE(reinsertion(b)); }, 450ms, nothing, reinsertion,
         true, {"一つ目", "一つ目"}, earlier},
        {"a multi-line dictation, then a reinsertion 0.3 s later",
         [](Bench& b) { EXPECT_TRUE(b.insert("一行目\n二行目", slack, true).isDirectInsert()); }, 300ms, nothing,
         [](Bench& b) { return b.insert("一行目\n二行目", slack, true, true).isDirectInsert(); }, true,
         {"一行目", "二行目", "一行目", "二行目"}, earlier},
        {"an in-place correction right after its paste",
         [](Bench& b) { EXPECT_TRUE(b.insert("思考錯誤です", slack, true).isDirectInsert()); }, 0ms, nothing,
         [](Bench& b) { return b.correct("思考錯誤です", "試行錯誤です", slack, true); }, true,
         {"思考錯誤です", "試行錯誤です"}, earlier},
        // The restore runs between the correction's selection and its paste, which then
        // saves the user's contents afresh.
        {"an in-place correction as the restore comes due",
         [](Bench& b) { EXPECT_TRUE(b.insert("思考錯誤です", slack, true).isDirectInsert()); },
         Paster::restoreDelay - 10ms, nothing,
         [](Bench& b) { return b.correct("思考錯誤です", "試行錯誤です", slack, true); }, true,
         {"思考錯誤です", "試行錯誤です"}, earlier},
        // Inserted without the clipboard: the pending restore runs as it would have.
        {"an accessibility insert while the restore waits", dictation, 100ms, nothing,
         [](Bench& b) { return b.insert("直接", editor, true) == Outcome::injectedViaAX("Text Editor"); }, true,
         {"一つ目"}, earlier},
        // The user switches away as the second paste's chunk is about to be written (the
        // insertion's and the clipboard route's checks still see the target). Nothing is
        // written: the restore taken over still puts back what the user had.
        {"the second paste refused before its write", dictation, 300ms,
         [](Bench& b) { b.front.readsBeforeLeaving = 2; }, reinsertion, false, {"一つ目"}, earlier},
        {"the second paste 2 s later", dictation, 2s, nothing, reinsertion, true, {"一つ目", "一つ目"}, earlier},
        {"another application copies between the pastes", dictation, 300ms,
         [](Bench& b) { b.clipboard.copiedElsewhere("他のコピー"); }, reinsertion, true, {"一つ目", "一つ目"},
         textOnClipboard("他のコピー")},
        {"copyOnly between the pastes", dictation, 300ms, [](Bench& b) { b.paster->copyOnly("コピーだけ"); },
         reinsertion, true, {"一つ目", "一つ目"}, textOnClipboard("コピーだけ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        bench.front.front = slack;
        std::vector<std::string> pasted;
        bench.injector.onPaste = [&] {
            bench.clipboard.fetch();
            pasted.push_back(bench.clipboard.text);
        };
        c.first(bench);
        bench.advance(c.gap);
        c.between(bench);
        EXPECT_EQ(c.second(bench), c.secondInserts);
        EXPECT_EQ(pasted, c.pasted);
        // Past every bound: 0.65 s after the last paste, 3 s for a fetch.
        bench.advance(5s);
        EXPECT_EQ(bench.clipboard.contents, c.clipboard) << "holds " << bench.clipboard.text;
        EXPECT_FALSE(bench.paster->hasPendingClipboardRestore());
        EXPECT_FALSE(bench.paster->isInjecting());
    }
}

TEST(PasterTest, InPlaceCorrectionTable) {
    struct Case {
        const char* name;
        std::function<void(Bench&)> setUp;
        std::string original, corrected;
        std::optional<ActiveApplicationSnapshot> target;
        bool restore;
        bool replaced;
        std::vector<std::string> keys;  // key and replace actions, in order
        std::string clipboard;
    };
    const std::string earlier = "user's earlier clipboard";
    const Case cases[] = {
        {"equal texts", [](Bench&) {}, "同じ", "同じ", editor, false, false, {}, earlier},
        {"accessibility replace", [](Bench& b) { b.injector.replaceAX = true; }, "思考錯誤", "試行錯誤", editor, false,
         true, {"ax replace 試行錯誤"}, "試行錯誤"},
        {"keyboard replace with a suffix", [](Bench&) {}, "思考錯誤です", "試行錯誤です", editor, true, true,
         {"ax replace refused", "shift+left x6", "clipboard 試行錯誤です", "menu paste"}, "試行錯誤です"},
        {"keyboard replace deleting a tail", [](Bench&) {}, "はいはい", "はい", editor, false, true,
         {"ax replace refused", "shift+left x2", "delete"}, "はい"},
        {"typing-route application", [](Bench&) {}, "思考", "試行", terminal, false, false, {}, "試行"},
        {"not frontmost any more", [](Bench& b) { b.front.front = other; }, "思考", "試行", editor, false, false, {},
         "試行"},
        {"not safe for keys", [](Bench& b) { b.injector.safeForKeyboard = false; }, "思考", "試行", editor, true, false,
         {"ax replace refused"}, earlier},
        {"own text view", [](Bench& b) { b.ownViewFocused = true; }, "思考", "試行", self, false, true,
         {"own view replace 試行"}, "試行"},
        {"own text view refusing", [](Bench& b) { b.ownViewFocused = true; b.ownViewAccepts = false; }, "思考", "試行",
         self, true, false, {}, earlier},
        // A failure after the selection collapses it, so the next keystroke can't delete the text.
        {"delete fails after the selection",
         [](Bench& b) { b.injector.deleteError = TextInjectionError::injectionFailed("x"); }, "はいはい", "はい", editor,
         true, false, {"ax replace refused", "shift+left x2", "delete", "right"}, earlier},
        {"paste fails after the selection",
         [](Bench& b) {
             b.injector.menuPaste = false;
             b.injector.commandVError = TextInjectionError::postEventNotPermitted();
             b.injector.typingError = TextInjectionError::postEventNotPermitted();
             b.injector.axResults = {TextInjectionError::noActiveTextField()};
         },
         "思考錯誤です", "試行錯誤です", editor, false, false,
         {"ax replace refused", "shift+left x6", "clipboard 試行錯誤です", "menu paste refused", "control+v",
          "type 試行錯誤です", "ax 試行錯誤です", "right"},
         "試行錯誤です"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        bench.front.front = c.target && c.target != self ? c.target : std::optional(editor);
        c.setUp(bench);
        EXPECT_EQ(bench.correct(c.original, c.corrected, c.target, c.restore), c.replaced);
        std::vector<std::string> keys = bench.desktop.actions();
        // Without a restore the corrected text is left on the clipboard at the end.
        if (!c.restore && !keys.empty() && keys.back() == "clipboard " + c.corrected) keys.pop_back();
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(bench.clipboard.text.starts_with("(restored)") ? earlier : bench.clipboard.text, c.clipboard);
        EXPECT_FALSE(bench.paster->isInjecting());
    }
}

TEST(PasterTest, CorrectionWaitsOnceForARunningInsertion) {
    Bench bench;
    bench.front.front = other;
    bench.front.activationWorks = false;
    bench.paster->injectIntoFocusedField("挿入中", editor, true, false, [](Outcome) {});
    std::optional<bool> corrected;
    bench.paster->applyInPlaceCorrection(*InsertedTextCorrection::compute("思考", "試行"), "思考", "試行", editor, true,
                                         [&](bool r) { corrected = r; });
    bench.advance(85ms);
    ASSERT_TRUE(corrected.has_value());
    EXPECT_FALSE(*corrected);
}
