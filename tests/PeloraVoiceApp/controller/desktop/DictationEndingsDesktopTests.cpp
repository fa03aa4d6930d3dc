// How dictations end, as the user meets them on the private desktop: the real overlay read
// over the accessibility bus and its window's mapped state after each ending, and a press
// refused while earlier work runs, told again when its key goes up.
#include "PeloraVoiceApp/controller/AppViewModel.h"
#include "PeloraVoiceApp/hud/HUDPanel.h"
#include "platform/audiofile/AudioFile.h"
#include "tests/PeloraVoiceApp/controller/desktop/DictationDesktopSupport.h"
#include "tests/support/AccessibleTree.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/QtEventLoop.h"
#include "tests/support/SessionAccessibility.h"
#include "tests/support/TargetApplication.h"
#include "tests/support/TempDir.h"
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

// A Japanese recogniser whose runs wait at a gate the test opens, then answer a text,
// nothing, or a failure.
class GatedRecognizer final : public JapaneseSpeechRecognizer {
public:
    enum class Answer { text, nothing, failure };

    ~GatedRecognizer() override { open(); }

    void answer(Answer answer, std::string text = {}) {
        std::lock_guard lock(mutex_);
        answer_ = answer;
        text_ = std::move(text);
    }
    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    int waiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }
    int runs() {
        std::lock_guard lock(mutex_);
        return runs_;
    }

    JapaneseSpeechTranscript transcribeWithSpeechAnalyzer(std::span<const float> samples,
                                                          std::string_view source) override {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.wait(lock, [&] { return open_; });
        --waiting_;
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
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    int waiting_ = 0;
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

class DictationEndingsDesktopTest : public ::testing::Test {
protected:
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
        if (controller.vm) controller.vm->setEngineMode(EngineMode::hybridJaEn);  // a saved setting
    }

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

    // The application object before any widget the members make.
    struct Application {
        Application() { ensureApplication("dictation-endings-desktop-tests"); }
    } application;
    TempDir dir;
    Keyboard keyboard;
    std::filesystem::path speech;
    TargetApplication target = TargetApplication::qt({{"--focus", "line", "--no-menu-bar"}});
    std::shared_ptr<GatedRecognizer> recognizer = std::make_shared<GatedRecognizer>();
    GateOpener opener{*recognizer};
    BootedController controller{recognizer};
    HUDPanel* panel = nullptr;
    OverlayReader overlay;
};

TEST_F(DictationEndingsDesktopTest, SixSecondsAfterEachEndingTheOverlayIsGoneOrTellsWhatStillRuns) {
    auto& vm = *controller.vm;
    const std::vector<float> roomNoise = pelora::testing::pinkNoise(1.5, -50, 7);
    const auto noise = soundFile(dir, "noise", roomNoise);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<::testing::AssertionResult()> press;
        std::vector<std::string> titles;  // the notice the ending shows (one of them)
        bool stillRunning;                // a recognition still runs: the overlay may show it
    };
    const Case cases[] = {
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
        {"a press refused while the recognition runs",
         [&] {
             vm.setDoubleTapToggleEnabled(true);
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vm.dismissStatusNotice();
        vm.dismissErrorMessage();
        const int runsBefore = recognizer->runs();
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

        EXPECT_TRUE(neverTranscribingWhileIdleFor(std::chrono::milliseconds(std::max<qint64>(0, 6000 - sinceNotice.elapsed()))));
        const OverlaySeen after = overlay.read(*panel);
        if (c.stillRunning) {
            ASSERT_TRUE(vm.isTranscribing());
            EXPECT_TRUE(after.mapped);
            EXPECT_TRUE(after.saysTranscribing()) << after.dump;
            // Its end replaces it: the text arrives once, and the overlay shows that result.
            recognizer->open();
            EXPECT_TRUE(spinUntil([&] { return target.field("line") == "今日は晴れです。"; }, 60'000))
                << "field: " << target.field("line");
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
        }
    }
}

TEST_F(DictationEndingsDesktopTest, APressRefusedWhileEarlierWorkRunsIsToldAgainAtItsRelease) {
    // The key held from during the earlier work until after its end: the earlier result
    // arrives as ever, the window keeps the refusal until the release, and the release says it.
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
        const std::string before = target.field("line");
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
            EXPECT_TRUE(spinUntil([&] { return target.field("line") == before + text + "。"; }, 30'000))
                << "field: " << target.field("line");
        }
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
        EXPECT_EQ(target.field("line"), c.file ? before : before + text + "。") << "the earlier text arrives once";

        // 6 s later, every timer run: the overlay is gone, the window and the tray still say it.
        EXPECT_TRUE(neverTranscribingWhileIdleFor(6s));
        const OverlaySeen later = overlay.read(*panel);
        EXPECT_FALSE(later.mapped) << later.spoken;
        EXPECT_FALSE(later.showing) << later.dump;
        EXPECT_EQ(vm.statusNoticeMessage(), std::string(AppViewModel::busyReleasedNotice));
        ASSERT_TRUE(vm.dictationNotice());
        EXPECT_EQ(vm.dictationNotice()->title, c.releaseTitle);
        EXPECT_FALSE(vm.isRecording());
        EXPECT_EQ(target.field("line"), c.file ? before : before + text + "。");
    }
}

}  // namespace
