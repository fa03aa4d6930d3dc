// A whole dictation on the private desktop: the controller over the desktop's own
// collaborators (sound server, X11 keys, recorder, overlay, tracker, orchestrator) and a
// scripted Japanese recogniser, Right Alt held through XTest while speech plays into the
// microphone, the text arriving in another application's Qt or GTK field.
#include "PeloraVoiceApp/controller/AppViewModel.h"
#include "PeloraVoiceApp/controller/DesktopDictationCollaborators.h"
#include "PeloraVoiceApp/hud/HUDPanel.h"
#include "engine/recognition/ModelManager.h"
#include "tests/PeloraVoiceApp/controller/desktop/DictationDesktopSupport.h"
#include "tests/PeloraVoiceApp/controller/desktop/ScriptedJapaneseEngine.h"
#include "engine/recognition/SpeechAnalyzerTranscription.h"
#include "engine/recognition/SpeechPresenceDetector.h"
#include "platform/audiofile/AudioFile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/QtEventLoop.h"
#include "tests/support/RunCommand.h"
#include "tests/support/StockPhraseRecognition.h"
#include "tests/support/TargetApplication.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSignals.h"

#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <vector>

using namespace pelora;
using namespace pelora::dictation_desktop;
using pelora::testing::ChildProcess;
using pelora::testing::TargetApplication;
using pelora::testing::TempDir;
using pelora::testing::runCommand;
using pelora::testing::ensureApplication;
using pelora::testing::spinFor;
using pelora::testing::spinUntil;

namespace {

// Two seconds of synthetic speech, made now: espeak-ng speaks more than that and ffmpeg
// cuts it to 2 s at 16 kHz mono. Also returns the samples, to check the cut.
std::filesystem::path twoSecondsOfSpeech(const TempDir& dir, std::vector<float>& samples) {
    const auto spoken = dir.path() / "spoken.wav";
    const auto clip = dir.path() / "clip.wav";
    const auto raw = dir.path() / "clip.f32";
    auto r = runCommand({"espeak-ng", "-v", "en", "-s", "150", "-w", spoken.string(),
                         "kyou wa hare desu, kyou wa totemo ii tenki desu, ashita mo hare desu"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    r = runCommand({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", spoken.string(), "-af",
                    "atrim=0:2", "-ar", "16000", "-ac", "1", clip.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    r = runCommand({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", clip.string(), "-f", "f32le",
                    raw.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::ifstream in(raw, std::ios::binary | std::ios::ate);
    const auto bytes = in ? static_cast<std::size_t>(in.tellg()) : 0;
    in.seekg(0);
    samples.assign(bytes / sizeof(float), 0.0f);
    in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
    return clip;
}

// A one-word answer of 0.35 s, made now: espeak-ng's "hai" from its first sound on, cut to
// 0.35 s at 16 kHz mono. Also returns the samples.
std::filesystem::path aShortWord(const TempDir& dir, std::vector<float>& samples) {
    const auto spoken = dir.path() / "word-spoken.wav";
    const auto clip = dir.path() / "word.wav";
    const auto raw = dir.path() / "word.f32";
    auto r = runCommand({"espeak-ng", "-v", "en", "-s", "150", "-w", spoken.string(), "hai"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    r = runCommand({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", spoken.string(), "-af",
                    "silenceremove=start_periods=1:start_threshold=0.01,atrim=0:0.35", "-ar", "16000", "-ac", "1",
                    clip.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    r = runCommand({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", clip.string(), "-f", "f32le",
                    raw.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::ifstream in(raw, std::ios::binary | std::ios::ate);
    const auto bytes = in ? static_cast<std::size_t>(in.tellg()) : 0;
    in.seekg(0);
    samples.assign(bytes / sizeof(float), 0.0f);
    in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
    return clip;
}

// A target program with a menu bar, and its text field that has the focus. In Qt's styles
// a lone Alt press and release moves the focus to the menu bar (keyboard navigation), and
// many programs react to a lone Alt so; the push-to-talk key must not reach them.
struct Target {
    const char* name;
    TargetApplication (*start)();
    const char* field;

    friend void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }
};

const Target targets[] = {
    {"QtWithMenuBar", [] { return TargetApplication::qt({{"--focus", "line", "--file-menu"}}); }, "line"},
    {"GtkWithMenuBar", [] { return TargetApplication::gtk({{"--focus", "entry", "--file-menu"}}); }, "entry"},
};

class DictationDesktopTest : public ::testing::TestWithParam<Target> {};

TEST_P(DictationDesktopTest, HeldRightAltPutsTheSpokenTextIntoTheFocusedField) {
    const Target& t = GetParam();
    ensureApplication("dictation-desktop-tests");
    Keyboard keyboard;
    ASSERT_TRUE(keyboard.ok()) << "runs in the private desktop";
    TempDir dir;
    std::vector<float> clipSamples;
    const auto clip = twoSecondsOfSpeech(dir, clipSamples);
    const double clipSound = ScriptedJapaneseRecognizer::soundSeconds(clipSamples);
    ASSERT_NEAR(clipSound, 2.0, 0.15) << "the clip itself is about 2 s of sound";
    const double clipLoud = ScriptedJapaneseRecognizer::loudSeconds(clipSamples);

    auto target = t.start();
    target.activate();

    auto recognizer = std::make_shared<ScriptedJapaneseRecognizer>(std::vector<std::string>{"えーと、今日は晴れですまる"}, clipLoud, 0.4);
    BootedController controller(recognizer);
    auto& vm = controller.vm;
    ASSERT_TRUE(controller.readyFor(target));

    ASSERT_EQ(target.state().value("focus", ""), t.field);
    keyboard.set(true);
    ASSERT_TRUE(spinUntil([&] { return vm->isRecording(); }, 60'000)) << vm->errorMessage().value_or("");
    ChildProcess player({.argv = {"paplay", "--latency-msec=10", "-d", "micfeed", clip.string()}});
    ASSERT_TRUE(spinUntil([&] { return !player.running(); }, 30'000)) << "paplay never ended";
    EXPECT_EQ(player.waitStatus(), 0);
    // The clip's end has reached the recorder once the microphone has stayed silent a while
    // after the player finished (longer than the pause inside the clip).
    QElapsedTimer silent;
    ASSERT_TRUE(spinUntil(
        [&] {
            if (vm->audioLevel() > 0.02f) {
                silent.invalidate();
                return false;
            }
            if (!silent.isValid()) silent.start();
            return silent.elapsed() >= 500;
        },
        30'000))
        << "the microphone never fell silent after the clip";
    keyboard.set(false);

    EXPECT_TRUE(spinUntil([&] { return target.field(t.field) == "今日は晴れです。"; }, 60'000))
        << "field: " << target.field(t.field) << "; sound heard: " << recognizer->lastSoundSeconds << " s (the clip's "
        << clipLoud << " s) of "
        << recognizer->lastInputSeconds << " s; error: " << vm->errorMessage().value_or("") << "; notice: "
        << vm->statusNoticeMessage().value_or("") << "; result: "
        << (vm->currentResult() ? vm->currentResult()->text : std::string("none")) << "; outcome: "
        << (vm->lastInjectionOutcome() ? vm->lastInjectionOutcome()->summaryBadge() : std::string("none"))
        << "; target state: " << target.state().dump();
    // The key never reached the target: its menu bar did not take the focus. (While the key
    // is held its grab holds the keyboard, and toolkits may count the window as inactive
    // until the release has reached them.)
    EXPECT_TRUE(target.waitForState([&](const nlohmann::json& s) { return s.value("focus", "") == t.field; },
                                    std::chrono::seconds(30)))
        << target.state().dump();
    EXPECT_EQ(recognizer->runs, 1);
    ASSERT_EQ(vm->history().size(), 1u);
    EXPECT_EQ(vm->history()[0].sourceName, "Push-to-Talk (右 Alt)");
    EXPECT_EQ(vm->history()[0].result.text, "今日は晴れです。");
    ASSERT_TRUE(vm->history()[0].targetAppName);
    EXPECT_FALSE(vm->isTranscribing());
    EXPECT_EQ(vm->errorMessage(), std::nullopt);

}

INSTANTIATE_TEST_SUITE_P(Targets, DictationDesktopTest, ::testing::ValuesIn(targets),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DictationDesktopTest, AShortWordSaidAsTheKeyGoesDownIsKeptAndTranscribed) {
    // Right Alt held for half a second over a word of 0.35 s that starts as the key goes
    // down, as a quick "はい" is said: the microphone, which delivers all the time as a real
    // one does, is asked for at the press, so the recording holds the whole word and is long
    // enough to be transcribed.
    ensureApplication("dictation-desktop-tests");
    Keyboard keyboard;
    ASSERT_TRUE(keyboard.ok()) << "runs in the private desktop";
    TempDir dir;
    std::vector<float> wordSamples;
    const auto word = aShortWord(dir, wordSamples);
    const double wordSound = ScriptedJapaneseRecognizer::soundSeconds(wordSamples);
    ASSERT_GT(wordSound, 0.25) << "the clip is a word of about 0.35 s";

    auto target = TargetApplication::qt({{"--focus", "line", "--no-menu-bar"}});
    target.activate();
    // It answers only when it hears the whole word (a recording that began late has less).
    auto recognizer = std::make_shared<ScriptedJapaneseRecognizer>(std::vector<std::string>{"はい"}, wordSound, 0.05);
    BootedController controller(recognizer);
    auto& vm = controller.vm;
    ASSERT_TRUE(controller.readyFor(target));
    QElapsedTimer held;
    keyboard.set(true);
    held.start();
    ChildProcess player({.argv = {"paplay", "--latency-msec=10", "-d", "micfeed", word.string()}});
    // Half a second, or longer when a busy machine was slow to play the word at all.
    ASSERT_TRUE(spinUntil([&] { return !player.running(); }, 30'000)) << "paplay never ended";
    EXPECT_EQ(player.waitStatus(), 0);
    spinFor(std::max<int>(60, 500 - static_cast<int>(held.elapsed())));
    keyboard.set(false);
    EXPECT_TRUE(spinUntil([&] { return !vm->history().empty(); }, 60'000))
        << "nothing transcribed; heard " << recognizer->lastSoundSeconds << " s of sound in "
        << recognizer->lastInputSeconds << " s of a " << held.elapsed() << " ms hold; runs " << recognizer->runs
        << "; notice: " << vm->statusNoticeMessage().value_or("") << "; error: " << vm->errorMessage().value_or("");
    EXPECT_EQ(recognizer->runs, 1);
    EXPECT_NEAR(recognizer->lastSoundSeconds, wordSound, 0.05) << "the whole word";
    EXPECT_TRUE(spinUntil([&] { return target.field("line").starts_with("はい"); }, 30'000))
        << "field: " << target.field("line");
}

TEST(DictationDesktopTest, RoomNoiseAndAQuickTapEndAsSilenceWhileQuietSpeechIsTyped) {
    // The engine's own Japanese recogniser layer over a recogniser that, like whisper, makes
    // a phrase of anything it is given. The microphone hears low room noise, not the digital
    // silence the peak rule catches at the stop.
    ensureApplication("dictation-desktop-tests");
    Keyboard keyboard;
    ASSERT_TRUE(keyboard.ok()) << "runs in the private desktop";
    TempDir dir;
    using pelora::testing::mixedIn;
    using pelora::testing::pinkNoise;
    const std::vector<float> spoken = pelora::testing::spokenWords(dir.path(), "kyou wa hare desu");
    struct Case {
        const char* name;
        std::vector<float> sound;
        bool speech;
    };
    const Case cases[] = {
        {"pink noise at -50 dBFS", pinkNoise(2, -50, 1), false},
        {"a quick tap over low room noise", pinkNoise(0.4, -60, 2), false},
        {"quiet speech at -30 dBFS", mixedIn(pinkNoise(2.5, -60, 3), pelora::testing::scaledToPeak(spoken, -30), 0.3),
         true},
    };

    auto target = TargetApplication::qt({{"--focus", "line", "--no-menu-bar"}});
    target.activate();
    auto recognition = std::make_shared<pelora::testing::StockPhraseRecognition>();
    BootedController controller(std::make_shared<SpeechAnalyzerTranscription>(recognition));
    auto& vm = controller.vm;
    ASSERT_TRUE(controller.readyFor(target));
    const std::string silenceNotice(AppViewModel::silenceNotice);
    // What the microphone delivered, for a failure message.
    std::shared_ptr<const std::vector<float>> heard;
    vm->setDictationJobObserverForTesting([&](const DictationJob& job) { heard = job.samples; });
    const auto describeHeard = [&] {
        if (!heard) return std::string("nothing recorded");
        const SpeechPresenceDetector::Decision d = SpeechPresenceDetector::detect(*heard);
        if (const char* keep = std::getenv("PELORA_KEEP_HEARD")) {
            std::ofstream out(keep, std::ios::binary);
            out.write(reinterpret_cast<const char*>(heard->data()), static_cast<std::streamsize>(heard->size() * 4));
        }
        return std::to_string(heard->size() / 16000.0) + " s heard, floor " + std::to_string(d.noiseFloorDb) +
               " dBFS, " + std::to_string(d.soundSeconds) + " s of sound";
    };

    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir.path() / ("sound-" + std::to_string(index++) + ".wav");
        audiofile::AudioFile::writeMonoFloatWAV(file, c.sound, 16000);
        vm->dismissStatusNotice();
        const int analysesBefore = recognition->analyses;
        const std::size_t historyBefore = vm->history().size();

        keyboard.set(true);
        ASSERT_TRUE(spinUntil([&] { return vm->isRecording(); }, 60'000)) << vm->errorMessage().value_or("");
        ChildProcess player({.argv = {"paplay", "--latency-msec=10", "-d", "micfeed", file.string()}});
        ASSERT_TRUE(spinUntil([&] { return !player.running(); }, 30'000)) << "paplay never ended";
        EXPECT_EQ(player.waitStatus(), 0);
        keyboard.set(false);

        ASSERT_TRUE(spinUntil(
            [&] { return !vm->isRecording() && !vm->isTranscribing() && (vm->statusNoticeMessage() ||
                                                                          vm->history().size() > historyBefore); },
            60'000))
            << "the dictation never ended; error: " << vm->errorMessage().value_or("");
        if (c.speech) {
            EXPECT_EQ(recognition->analyses, analysesBefore + 1);
            EXPECT_TRUE(spinUntil([&] { return target.field("line").find(pelora::testing::StockPhraseRecognition::phrase) !=
                                               std::string::npos; },
                                  30'000))
                << "field: " << target.field("line") << "; notice: " << vm->statusNoticeMessage().value_or("");
        } else {
            EXPECT_EQ(vm->statusNoticeMessage(), silenceNotice) << describeHeard();
            EXPECT_EQ(recognition->analyses, analysesBefore) << "the recogniser was asked about no speech";
            EXPECT_EQ(vm->history().size(), historyBefore);
            EXPECT_EQ(target.field("line"), "");
        }
        EXPECT_EQ(vm->errorMessage(), std::nullopt);
    }
}

TEST(DictationDesktopTest, TheReinsertShortcutInsertsOnceAtItsReleaseWhateverOrderItsKeysGoUpIn) {
    // Alt+Shift+V into window B, its keys let go in the orders people and tools use; then a
    // push-to-talk tap with nothing said in window A, which must not bring a late reinsertion.
    ensureApplication("dictation-desktop-tests");
    Keyboard keyboard;
    ASSERT_TRUE(keyboard.ok()) << "runs in the private desktop";
    struct Order {
        const char* name;
        std::vector<KeySym> releases;  // after Alt, Shift and V went down in that order
        bool atOnce;                   // all six in one go, as `xdotool key alt+shift+v` sends them
    };
    const Order orders[] = {
        {"V let go first", {XK_v, XK_Shift_L, XK_Alt_L}, false},
        {"Shift, then Alt, then V", {XK_Shift_L, XK_Alt_L, XK_v}, false},
        {"Alt, then V, then Shift", {XK_Alt_L, XK_v, XK_Shift_L}, false},
        {"all at once", {XK_Alt_L, XK_Shift_L, XK_v}, true},
    };

    auto a = TargetApplication::qt({{"--focus", "line", "--no-menu-bar"}});
    auto b = TargetApplication::qt({{"--focus", "line", "--no-menu-bar"}});
    a.activate();
    // Nothing is ever said: the recogniser is never asked.
    auto recognizer = std::make_shared<ScriptedJapaneseRecognizer>(std::vector<std::string>{"はい"}, 0.0, 10.0);
    BootedController controller(recognizer);
    auto& vm = controller.vm;
    ASSERT_TRUE(controller.readyFor(a));
    ASSERT_EQ(vm->reinsertShortcutPreset(), ReinsertShortcutPreset::optionShiftV);
    const std::string silenceNotice(AppViewModel::silenceNotice);

    int index = 0;
    for (const Order& order : orders) {
        SCOPED_TRACE(order.name);
        const std::string text = "再挿入の確認" + std::to_string(++index) + "。";
        vm->setLastInjectedText(text);
        b.activate();
        ASSERT_TRUE(controller.readyFor(b));
        const std::string inA = a.field("line"), inB = b.field("line");

        for (KeySym k : {XK_Alt_L, XK_Shift_L, XK_v}) keyboard.key(k, true, !order.atOnce);
        for (KeySym k : order.releases) keyboard.key(k, false, !order.atOnce || k == order.releases.back());
        QElapsedTimer sinceRelease;
        sinceRelease.start();
        // At once: the modifier wait and the insertion take well under 0.3 s, also on a busy
        // machine; a shortcut left held would come only with another key's release.
        EXPECT_TRUE(spinUntil([&] { return b.field("line") == inB + text; }, 1'500))
            << "B: " << b.field("line") << " after " << sinceRelease.elapsed() << " ms";
        EXPECT_EQ(a.field("line"), inA);

        // A push-to-talk tap in A: a shortcut still counted as held would be released by it.
        a.activate();
        ASSERT_TRUE(controller.readyFor(a));
        const std::string tapA = a.field("line"), tapB = b.field("line");
        vm->dismissStatusNotice();
        keyboard.set(true);
        ASSERT_TRUE(spinUntil([&] { return vm->isRecording(); }, 60'000)) << vm->errorMessage().value_or("");
        spinFor(500);
        keyboard.set(false);
        ASSERT_TRUE(spinUntil([&] { return !vm->isRecording() && vm->statusNoticeMessage() == silenceNotice; }, 60'000))
            << "the tap never ended as silence; error: " << vm->errorMessage().value_or("");
        // A late reinsertion would follow the tap's release within the reinsertion's time.
        EXPECT_FALSE(spinUntil([&] { return a.field("line") != tapA || b.field("line") != tapB; }, 1'500))
            << "A: " << a.field("line") << "; B: " << b.field("line");
    }
    EXPECT_EQ(recognizer->runs, 0);
}

TEST(DictationDesktopTest, WithoutTheEnglishModelsTheReleaseSaysSoInTheOverlayWithNoWindowOpen) {
    // No main window at all, as when it was closed to the tray: the overlay is all the user
    // sees, and it must say why no text comes.
    ensureApplication("dictation-desktop-tests");
    Keyboard keyboard;
    ASSERT_TRUE(keyboard.ok()) << "runs in the private desktop";
    TempDir dir;
    std::vector<float> wordSamples;
    const auto word = aShortWord(dir, wordSamples);

    auto target = TargetApplication::qt({{"--focus", "line", "--no-menu-bar"}});
    target.activate();
    auto recognizer = std::make_shared<ScriptedJapaneseRecognizer>(std::vector<std::string>{"はい"}, 0.0, 10.0);
    BootedController controller(recognizer);  // its transcriber has no English models
    auto& vm = controller.vm;
    vm->setEngineMode(EngineMode::pureEG2English);
    // The mode is a saved setting: the next test's controller must not start in it.
    struct ModeBack {
        AppViewModel& vm;
        ~ModeBack() { vm.setEngineMode(EngineMode::hybridJaEn); }
    } modeBack{*vm};
    ASSERT_TRUE(controller.readyFor(target));
    HUDPanel* panel = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<HUDPanel*>(widget)) panel = found;
    ASSERT_NE(panel, nullptr);

    keyboard.set(true);
    ASSERT_TRUE(spinUntil([&] { return vm->isRecording(); }, 60'000)) << vm->errorMessage().value_or("");
    ChildProcess player({.argv = {"paplay", "--latency-msec=10", "-d", "micfeed", word.string()}});
    ASSERT_TRUE(spinUntil([&] { return !player.running(); }, 30'000)) << "paplay never ended";
    spinFor(300);
    keyboard.set(false);

    const auto notice = [&]() -> const HUDMode::Notice* { return panel->stateModel().mode().as<HUDMode::Notice>(); };
    ASSERT_TRUE(spinUntil([&] { return notice() != nullptr && panel->isVisible(); }, 30'000))
        << "overlay: " << panel->stateModel().mode().caseName() << "; error: " << vm->errorMessage().value_or("");
    EXPECT_EQ(notice()->title, "⚠️ 英語モデル (EG2) が見つかりません");
    // It names the folders this program searched, under the data folder in force.
    EXPECT_NE(notice()->detail.find(ModelManager::sharedModelsDirectory().string()), std::string::npos)
        << notice()->detail;
    EXPECT_NE(notice()->detail.find(ModelManager::legacyModelsDirectory().string()), std::string::npos)
        << notice()->detail;
    ASSERT_TRUE(vm->dictationNotice());
    EXPECT_EQ(vm->dictationNotice()->title, notice()->title);
    EXPECT_EQ(vm->errorMessage(), "音声認識エラー: " + notice()->detail);
    EXPECT_EQ(target.field("line"), "");
}

}  // namespace
