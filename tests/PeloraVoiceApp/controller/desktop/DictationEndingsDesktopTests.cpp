// How dictations end, as the user meets them on the private desktop: the real overlay read
// over the accessibility bus and its window's mapped state after each ending, and a press
// refused while earlier work runs, told again when its key goes up.
#include "PeloraVoiceApp/controller/AppViewModel.h"
#include "PeloraVoiceApp/hud/HUDPanel.h"
#include "engine/injection/AccessibilityTextInjector.h"
#include "platform/synthkeys/SyntheticKeyboard.h"
#include "platform/audiofile/AudioFile.h"
#include "tests/PeloraVoiceApp/controller/desktop/DictationDesktopSupport.h"
#include "tests/support/AccessibleTree.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/QtEventLoop.h"
#include "tests/support/SessionAccessibility.h"
#include "tests/support/TargetApplication.h"
#include "tests/support/TempDir.h"
#include "tests/support/ThreadGate.h"
#include "tests/support/TestSignals.h"

#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using namespace pelora;
using namespace pelora::dictation_desktop;
using namespace std::chrono_literals;
using pelora::testing::AccessibleTreeNode;
using pelora::testing::ChildProcess;
using pelora::testing::TargetApplication;
using pelora::testing::TempDir;
using pelora::testing::ensureApplication;
using pelora::testing::spinFor;
using pelora::testing::spinUntil;

namespace {

using Gate = pelora::testing::ThreadGate;

// A Japanese recogniser whose runs wait at a gate the test opens, then answer a text,
// nothing, or a failure.
class GatedRecognizer final : public JapaneseSpeechRecognizer {
public:
    enum class Answer { text, nothing, failure };

    void answer(Answer answer, std::string text = {}) {
        std::lock_guard lock(mutex_);
        answer_ = answer;
        text_ = std::move(text);
    }
    void close() { gate_.close(); }
    void open() { gate_.open(); }
    int waiting() { return gate_.waiting(); }
    int runs() {
        std::lock_guard lock(mutex_);
        return runs_;
    }

    JapaneseSpeechTranscript transcribeWithSpeechAnalyzer(std::span<const float> samples,
                                                          std::string_view source) override {
        gate_.pass();
        std::lock_guard lock(mutex_);
        ++runs_;
        if (answer_ == Answer::failure) throw std::runtime_error("認識できませんでした");
        if (answer_ == Answer::nothing) return {};
        TranscribedWord run;
        run.text = text_;
        run.rawText = text_;
        run.start = 0;
        run.end = static_cast<double>(samples.size()) / 16000;
        run.confidence = 0.95f;
        run.source = std::string(source);
        return {text_, {run}};
    }

private:
    Gate gate_;
    std::mutex mutex_;
    int runs_ = 0;
    Answer answer_ = Answer::text;
    std::string text_ = "今日は晴れです";
};

// Opens the gate when the test leaves, so that no worker stays blocked behind it.
struct GateOpener {
    GatedRecognizer& recognizer;
    ~GateOpener() { recognizer.open(); }
};

using pelora::testing::overTheBus;
constexpr auto pump = pelora::testing::pumpEvents;

// The overlay as the user meets it: what a screen reader reads of it, and whether its window
// is mapped.
struct OverlaySeen {
    bool mapped = false;
    bool showing = false;  // on the bus
    std::string spoken;    // the notification's name on the bus
    std::string dump;

    bool saysTranscribing() const { return spoken.find("文字起こし中") != std::string::npos; }
};

class OverlayReader {
public:
    OverlayReader() : display_(XOpenDisplay(nullptr)) {}
    ~OverlayReader() {
        if (display_) XCloseDisplay(display_);
    }
    OverlayReader(const OverlayReader&) = delete;
    OverlayReader& operator=(const OverlayReader&) = delete;

    OverlaySeen read(const HUDPanel& panel) {
        OverlaySeen seen;
        XWindowAttributes attributes{};
        if (display_ && XGetWindowAttributes(display_, static_cast<::Window>(panel.winId()), &attributes))
            seen.mapped = attributes.map_state == IsViewable;
        // Qt joins the bus once a window has been shown; the overlay's first show does that.
        // This process answers the bus from its main loop, so it asks from another thread.
        spinUntil([] { return overTheBus([] { return !pelora::testing::accessibleObjects(::getpid()).empty(); }); },
                  60'000);
        const AccessibleTreeNode root = pelora::testing::readAccessibleTree(::getpid(), pump);
        if (const AccessibleTreeNode* overlay =
                root.find([](const AccessibleTreeNode& o) { return o.role == "notification"; })) {
            seen.showing = overlay->has("showing");
            seen.spoken = overlay->name;
            seen.dump = overlay->dump();
        }
        return seen;
    }

private:
    Display* display_;
};

HUDPanel* theOverlay() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* panel = qobject_cast<HUDPanel*>(widget)) return panel;
    return nullptr;
}

const HUDMode::Notice* noticeOf(const HUDPanel& panel) { return panel.stateModel().mode().as<HUDMode::Notice>(); }

// Sound for the virtual microphone, written now.
std::filesystem::path soundFile(const TempDir& dir, const std::string& name, const std::vector<float>& samples) {
    const auto file = dir.path() / (name + ".wav");
    audiofile::AudioFile::writeMonoFloatWAV(file, samples, 16000);
    return file;
}

// Holds the key while `file` plays into the microphone.
::testing::AssertionResult speakWithKeyHeld(Keyboard& keyboard, AppViewModel& vm, const std::filesystem::path& file) {
    keyboard.set(true);
    if (!spinUntil([&] { return vm.isRecording(); }, 60'000))
        return ::testing::AssertionFailure() << "no recording started: " << vm.errorMessage().value_or("");
    ChildProcess player({.argv = {"paplay", "--latency-msec=10", "-d", "micfeed", file.string()}});
    if (!spinUntil([&] { return !player.running(); }, 30'000)) return ::testing::AssertionFailure() << "paplay never ended";
    keyboard.set(false);
    return ::testing::AssertionSuccess();
}

// The ways a text goes into the application that had the focus, each with a target that
// takes it so: the accessibility bus (a Qt field), a paste with Control+V (a Qt field in an
// application the policy pastes into, its menu bar with a File menu first and no Paste item
// to press, so a lone Alt reaching it would move its focus to the menu bar) and typing (a
// terminal, which would send an escape before every key that came with Alt).
struct Route {
    const char* name;
    TargetApplication (*start)();
    // Everything the target has been given so far.
    std::string (*text)(const TargetApplication&);
    // Whether the target reports its focused field (the terminal has none).
    bool reportsFocus;

    friend void PrintTo(const Route& route, std::ostream* out) { *out << route.name; }
};

const Route direct{"Direct", [] { return TargetApplication::qt({{"--focus", "line", "--no-menu-bar"}}); },
                   [](const TargetApplication& t) { return t.field("line"); }, true};
const Route routes[] = {
    direct,
    {"Paste",
     [] {
         return TargetApplication::qt({{"--focus", "line", "--file-menu", "--no-enabled-paste"}, {}, "firefox"});
     },
     [](const TargetApplication& t) { return t.field("line"); }, true},
    {"Typing", [] { return TargetApplication::terminal(); },
     [](const TargetApplication& t) { return t.received(); }, false},
};

// The engine's key posting held at a gate the test opens: the real keyboard behind it.
class GatedKeyboard final : public synthkeys::SyntheticKeyboard {
public:
    using synthkeys::SyntheticKeyboard::open;
    bool mayPost() override { return real_->mayPost(); }
    std::unique_ptr<synthkeys::KeySession> open(std::shared_ptr<synthkeys::PostedKeyListener> listener) override {
        gate.pass();
        return real_->open(std::move(listener));
    }
    Gate gate;

private:
    std::shared_ptr<synthkeys::SyntheticKeyboard> real_ = synthkeys::xtestKeyboard();
};

// One ending of a dictation and what the overlay must show of it.
struct Ending {
    const char* name;
    std::function<void()> arrange;
    std::function<::testing::AssertionResult()> press;
    std::vector<std::string> titles;  // the notice the ending shows (one of them)
    bool stillRunning;                // a recognition still runs: the overlay may show it
};

class EndingsDesktop : public ::testing::Test {
protected:
    explicit EndingsDesktop(const Route& route) : route(route), target(route.start()) {}

    void SetUp() override {
        ASSERT_TRUE(keyboard.ok()) << "runs in the private desktop";
        speech = soundFile(dir, "speech", pelora::testing::scaledToPeak(
                                              pelora::testing::spokenWords(dir.path(), "kyou wa hare desu"), -10));
        target.activate();
        ASSERT_TRUE(controller.readyFor(target));
        panel = theOverlay();
        ASSERT_NE(panel, nullptr);
    }
    void TearDown() override {
        if (controller.vm) {  // saved settings
            controller.vm->setEngineMode(EngineMode::hybridJaEn);
            controller.vm->setDoubleTapToggleEnabled(true);
        }
        // What a Qt target was given came as text: no lone Alt moved its focus to the menu bar.
        if (route.reportsFocus) {
            EXPECT_EQ(target.state().value("focus", ""), "line") << target.state().dump();
        }
    }

    std::string received() const { return route.text(target); }

    // The press ended once the dictation is over and the overlay tells its ending.
    ::testing::AssertionResult endedWithNotice() {
        auto& vm = *controller.vm;
        if (!spinUntil([&] { return !vm.isRecording() && !vm.isTranscribing() && noticeOf(*panel); }, 60'000))
            return ::testing::AssertionFailure()
                   << "no notice; overlay: " << panel->stateModel().mode().caseName()
                   << "; error: " << vm.errorMessage().value_or("") << "; notice: " << vm.statusNoticeMessage().value_or("");
        return ::testing::AssertionSuccess();
    }

    // Follows the overlay for `span`: it never shows the transcribing state while nothing
    // is transcribed.
    ::testing::AssertionResult neverTranscribingWhileIdleFor(std::chrono::milliseconds span) {
        auto& vm = *controller.vm;
        bool wrong = false;
        spinUntil(
            [&] {
                if (panel->stateModel().mode().as<HUDMode::Transcribing>() && !vm.isTranscribing()) wrong = true;
                return wrong;
            },
            span);
        if (wrong) return ::testing::AssertionFailure() << "the overlay said it transcribes while nothing ran";
        return ::testing::AssertionSuccess();
    }

    // Each ending in turn, its notice and the overlay 6 s after it; a recognition still
    // running is let go at the end and its text must arrive once.
    void expectEndings(const std::vector<Ending>& endings) {
        auto& vm = *controller.vm;
        for (const Ending& c : endings) {
            SCOPED_TRACE(c.name);
            vm.dismissStatusNotice();
            vm.dismissErrorMessage();
            const int runsBefore = recognizer->runs();
            const std::string before = received();
            c.arrange();
            ASSERT_TRUE(c.press());
            if (c.stillRunning) {
                // The last notice: the one its release shows.
                ASSERT_TRUE(spinUntil([&] { return noticeOf(*panel) && noticeOf(*panel)->title == c.titles[0]; }, 60'000));
            } else {
                ASSERT_TRUE(endedWithNotice());
            }
            QElapsedTimer sinceNotice;
            sinceNotice.start();
            const std::string title = noticeOf(*panel)->title;
            EXPECT_NE(std::find(c.titles.begin(), c.titles.end(), title), c.titles.end()) << title;
            const OverlaySeen shown = overlay.read(*panel);
            EXPECT_TRUE(shown.mapped);
            EXPECT_EQ(shown.spoken.rfind(title, 0), 0u) << shown.dump;

            EXPECT_TRUE(
                neverTranscribingWhileIdleFor(std::chrono::milliseconds(std::max<qint64>(0, 6000 - sinceNotice.elapsed()))));
            const OverlaySeen after = overlay.read(*panel);
            if (c.stillRunning) {
                ASSERT_TRUE(vm.isTranscribing());
                EXPECT_TRUE(after.mapped);
                EXPECT_TRUE(after.saysTranscribing()) << after.dump;
                // Its end replaces it: the text arrives once, and the overlay shows that result.
                recognizer->open();
                EXPECT_TRUE(spinUntil([&] { return received() == before + "今日は晴れです。"; }, 60'000))
                    << "received: " << received();
                ASSERT_TRUE(spinUntil([&] { return panel->stateModel().mode().as<HUDMode::Completed>() != nullptr; }, 60'000));
                EXPECT_FALSE(overlay.read(*panel).saysTranscribing());
                EXPECT_EQ(recognizer->runs(), runsBefore + 1) << "the refused press recorded nothing";
            } else {
                EXPECT_FALSE(after.mapped) << after.spoken;
                EXPECT_FALSE(after.showing) << after.dump;
                EXPECT_FALSE(after.saysTranscribing()) << after.dump;
                // The window and the tray still say why, with the overlay gone.
                ASSERT_TRUE(vm.dictationNotice());
                EXPECT_EQ(vm.dictationNotice()->title, title);
                EXPECT_EQ(received(), before) << "an ending without text inserted something";
            }
        }
    }

    // The application object before any widget the members make.
    struct Application {
        Application() { ensureApplication("dictation-endings-desktop-tests"); }
    } application;
    const Route& route;
    TempDir dir;
    Keyboard keyboard;
    std::filesystem::path speech;
    TargetApplication target;
    std::shared_ptr<GatedRecognizer> recognizer = std::make_shared<GatedRecognizer>();
    GateOpener opener{*recognizer};
    BootedController controller{recognizer};
    HUDPanel* panel = nullptr;
    OverlayReader overlay;
};

// The endings that insert nothing, into a field the accessibility bus serves.
class DictationEndingsDesktopTest : public EndingsDesktop {
protected:
    DictationEndingsDesktopTest() : EndingsDesktop(direct) {}
};

// The endings that insert text, through each way a text goes in.
class DictationEndingsThroughEachRoute : public ::testing::WithParamInterface<Route>, public EndingsDesktop {
protected:
    DictationEndingsThroughEachRoute() : EndingsDesktop(GetParam()) {}
};

TEST_F(DictationEndingsDesktopTest, SixSecondsAfterEachEndingTheOverlayIsGoneOrTellsWhatStillRuns) {
    auto& vm = *controller.vm;
    const std::vector<float> roomNoise = pelora::testing::pinkNoise(1.5, -50, 7);
    const auto noise = soundFile(dir, "noise", roomNoise);
    expectEndings({
        {"room noise, nothing heard in it", [&] { recognizer->answer(GatedRecognizer::Answer::nothing); },
         [&] { return speakWithKeyHeld(keyboard, vm, noise); }, {"🔇 音声が検出されませんでした"}, false},
        {"a recognition error", [&] { recognizer->answer(GatedRecognizer::Answer::failure); },
         [&] { return speakWithKeyHeld(keyboard, vm, speech); }, {"⚠️ 音声認識エラー"}, false},
        {"the English models missing", [&] { vm.setEngineMode(EngineMode::pureEG2English); },
         [&] { return speakWithKeyHeld(keyboard, vm, speech); }, {"⚠️ 英語モデル (EG2) が見つかりません"}, false},
        {"a tap with nothing said",
         [&] {
             vm.setEngineMode(EngineMode::hybridJaEn);
             vm.setDoubleTapToggleEnabled(false);
         },
         [&] {
             keyboard.set(true);
             const bool started = spinUntil([&] { return vm.isRecording(); }, 60'000);
             keyboard.set(false);
             return started ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "no recording started";
         },
         {"⏱ 短すぎて聞き取れませんでした", "🔇 音声が検出されませんでした"}, false},
    });
}

TEST_P(DictationEndingsThroughEachRoute, SixSecondsAfterAPressRefusedWhileTheRecognitionRunsItsResultHasArrivedOnce) {
    auto& vm = *controller.vm;
    expectEndings({
        {"a press refused while the recognition runs",
         [&] {
             recognizer->answer(GatedRecognizer::Answer::text, "今日は晴れです");
             recognizer->close();
         },
         [&] {
             auto first = speakWithKeyHeld(keyboard, vm, speech);
             if (!first) return first;
             if (!spinUntil([&] { return recognizer->waiting() == 1; }, 60'000))
                 return ::testing::AssertionFailure() << "the recognition never began";
             keyboard.set(true);
             const bool refused = spinUntil([&] { return noticeOf(*panel) != nullptr; }, 30'000);
             keyboard.set(false);
             return refused ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "no refusal shown";
         },
         {"⏳ 前の音声を認識中だったため、録音しませんでした"}, true},
    });
}

TEST_P(DictationEndingsThroughEachRoute, AResultArrivesOnceAndTheOverlayGoesAfterIt) {
    auto& vm = *controller.vm;
    recognizer->answer(GatedRecognizer::Answer::text, "今日は晴れです");
    const std::string before = received();
    ASSERT_TRUE(speakWithKeyHeld(keyboard, vm, speech));
    ASSERT_TRUE(spinUntil([&] { return received() == before + "今日は晴れです。"; }, 60'000)) << "received: " << received();
    ASSERT_TRUE(spinUntil([&] { return panel->stateModel().mode().as<HUDMode::Completed>() != nullptr; }, 60'000))
        << panel->stateModel().mode().caseName();
    ASSERT_TRUE(vm.lastInjectionOutcome());
    EXPECT_TRUE(vm.lastInjectionOutcome()->isDirectInsert()) << vm.lastInjectionOutcome()->summaryBadge();
    EXPECT_TRUE(overlay.read(*panel).mapped);

    // 6 s later, every timer run: the overlay is gone, and the text stands once.
    EXPECT_TRUE(neverTranscribingWhileIdleFor(6s));
    const OverlaySeen later = overlay.read(*panel);
    EXPECT_FALSE(later.mapped) << later.spoken;
    EXPECT_FALSE(later.showing) << later.dump;
    EXPECT_EQ(received(), before + "今日は晴れです。");
    EXPECT_EQ(vm.history().size(), 1u);
    EXPECT_FALSE(vm.isRecording());
}

TEST_P(DictationEndingsThroughEachRoute, APressRefusedWhileEarlierWorkRunsIsToldAgainAtItsRelease) {
    // The key held from during the earlier work until after its end: the earlier result
    // arrives as ever (pasted or typed with the key still held), the window keeps the refusal
    // until the release, and only the real release says it.
    auto& vm = *controller.vm;
    struct Case {
        const char* name;
        bool file;
        std::string pressTitle;
        std::string releaseTitle;
    };
    const Case cases[] = {
        {"during a dictation's recognition", false, "⏳ 前の音声を認識中です", "⏳ 前の音声を認識中だったため、録音しませんでした"},
        {"during a file's transcription", true, "⏳ ファイルを文字起こし中です",
         "⏳ ファイルを文字起こし中だったため、録音しませんでした"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = "晴れです" + std::to_string(++index);
        recognizer->answer(GatedRecognizer::Answer::text, text);
        recognizer->close();
        const std::string before = received();
        const std::size_t historyBefore = vm.history().size();
        if (c.file) {
            vm.transcribeAudioFile(speech);
        } else {
            ASSERT_TRUE(speakWithKeyHeld(keyboard, vm, speech));
        }
        ASSERT_TRUE(spinUntil([&] { return recognizer->waiting() == 1; }, 60'000)) << "the recognition never began";

        keyboard.set(true);
        ASSERT_TRUE(spinUntil([&] { return noticeOf(*panel) && noticeOf(*panel)->title == c.pressTitle; }, 30'000))
            << panel->stateModel().mode().caseName();
        EXPECT_FALSE(vm.isRecording());
        recognizer->open();
        ASSERT_TRUE(spinUntil([&] { return vm.history().size() == historyBefore + 1 && !vm.isTranscribing(); }, 60'000));
        if (!c.file) {
            EXPECT_TRUE(spinUntil([&] { return received() == before + text + "。"; }, 30'000)) << "received: " << received();
            ASSERT_TRUE(spinUntil([&] { return vm.lastInjectionOutcome().has_value(); }, 30'000));
        }
        // Held a while longer, as the user does: the keys the program posted meanwhile (its
        // release of the held key among them) never count as the user letting go.
        bool toldEarly = false;
        spinUntil(
            [&] {
                toldEarly = toldEarly || (noticeOf(*panel) && noticeOf(*panel)->title == c.releaseTitle) ||
                            vm.statusNoticeMessage() == std::string(AppViewModel::busyReleasedNotice);
                return toldEarly;
            },
            1500);
        EXPECT_FALSE(toldEarly) << "the release was told while the key was still held";
        EXPECT_EQ(vm.statusNoticeMessage(), std::string(AppViewModel::busyNotice))
            << "the window keeps the refusal while the key is held";

        keyboard.set(false);
        ASSERT_TRUE(spinUntil([&] { return noticeOf(*panel) && noticeOf(*panel)->title == c.releaseTitle; }, 30'000))
            << panel->stateModel().mode().caseName();
        const OverlaySeen seen = overlay.read(*panel);
        EXPECT_TRUE(seen.mapped);
        EXPECT_EQ(seen.spoken, c.releaseTitle + " · もう一度キーを押して話してください") << seen.dump;
        EXPECT_EQ(vm.statusNoticeMessage(), std::string(AppViewModel::busyReleasedNotice));
        EXPECT_FALSE(vm.isRecording()) << "the refused press stays refused";
        EXPECT_EQ(recognizer->runs(), index);
        EXPECT_EQ(received(), c.file ? before : before + text + "。") << "the earlier text arrives once";

        // 6 s later, every timer run: the overlay is gone, the window and the tray still say it.
        EXPECT_TRUE(neverTranscribingWhileIdleFor(6s));
        const OverlaySeen later = overlay.read(*panel);
        EXPECT_FALSE(later.mapped) << later.spoken;
        EXPECT_FALSE(later.showing) << later.dump;
        EXPECT_EQ(vm.statusNoticeMessage(), std::string(AppViewModel::busyReleasedNotice));
        ASSERT_TRUE(vm.dictationNotice());
        EXPECT_EQ(vm.dictationNotice()->title, c.releaseTitle);
        EXPECT_FALSE(vm.isRecording());
        EXPECT_EQ(received(), c.file ? before : before + text + "。");
    }
}

TEST_P(DictationEndingsThroughEachRoute, ARecordingStartedBeforeTheEarlierTextsKeysRecordsUntilTheRealRelease) {
    // The earlier text's insertion is held before it posts any key; the key goes down again
    // and a recording starts; then the insertion posts its keys (releasing the held key
    // first). The recording goes on until the user lets go, and its words arrive.
    auto& vm = *controller.vm;
    auto gate = std::make_shared<GatedKeyboard>();
    AccessibilityTextInjector::useKeyboardForTesting(gate);
    struct KeyboardBack {
        ~KeyboardBack() { AccessibilityTextInjector::useKeyboardForTesting(nullptr); }
    } keyboardBack;
    gate->gate.close();
    struct GateBack {
        Gate& gate;
        ~GateBack() { gate.open(); }
    } gateBack{gate->gate};

    recognizer->answer(GatedRecognizer::Answer::text, "今日は晴れです");
    const std::string before = received();
    ASSERT_TRUE(speakWithKeyHeld(keyboard, vm, speech));
    // Recognised; its text is at the gate, or (a field the accessibility bus serves) already in.
    ASSERT_TRUE(spinUntil([&] { return recognizer->runs() == 1 && !vm.isTranscribing(); }, 60'000));
    ASSERT_TRUE(spinUntil([&] { return gate->gate.waiting() == 1 || received() == before + "今日は晴れです。"; }, 60'000))
        << "the insertion never came";
    recognizer->answer(GatedRecognizer::Answer::text, "明日も晴れです");

    keyboard.set(true);
    ASSERT_TRUE(spinUntil([&] { return vm.isRecording(); }, 60'000)) << vm.errorMessage().value_or("");
    gate->gate.open();
    EXPECT_TRUE(spinUntil([&] { return received() == before + "今日は晴れです。"; }, 60'000)) << "received: " << received();
    // The user speaks on with the key held.
    ChildProcess player({.argv = {"paplay", "--latency-msec=10", "-d", "micfeed", speech.string()}});
    ASSERT_TRUE(spinUntil([&] { return !player.running(); }, 30'000)) << "paplay never ended";
    EXPECT_TRUE(vm.isRecording()) << "the earlier text's keys ended the recording; notice: "
                                  << vm.statusNoticeMessage().value_or("");
    keyboard.set(false);

    EXPECT_TRUE(spinUntil([&] { return received() == before + "今日は晴れです。明日も晴れです。"; }, 60'000))
        << "received: " << received() << "; notice: " << vm.statusNoticeMessage().value_or("");
    EXPECT_EQ(recognizer->runs(), 2);
    EXPECT_EQ(vm.history().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Routes, DictationEndingsThroughEachRoute, ::testing::ValuesIn(routes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
