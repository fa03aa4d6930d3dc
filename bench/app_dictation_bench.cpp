// Speed of a dictation as the user feels it, in a private desktop (started here unless the
// bench already runs in one): the controller over the desktop's own collaborators and an
// instant scripted recogniser, Right Alt pressed and released through XTest while a tone
// plays into the microphone, the text arriving in the Qt target's field.
//   bench/bench_app_dictation_bench
// Figures to read (milliseconds):
//   BM_KeyReleaseToText      median_ms, p95_ms: release of the key to the text in the field
//   BM_KeyPressToMicrophone  median_ms, p95_ms: press of the key to the microphone running
//   BM_KeyPressToFirstSamples median_ms, p95_ms: press of the key to the recorder's first
//                            samples (the test desktop's microphone delivers like a real
//                            one, silence or sound, from the moment a recording asks)
//   BM_CompletionWork        median_ms, p95_ms: the controller's own work in one completion
//                            (result, history at its limit, delivery, overlay), over fakes
#include "PeloraVoiceApp/controller/AppViewModel.h"
#include "PeloraVoiceApp/controller/DesktopDictationCollaborators.h"
#include "tests/PeloraVoiceApp/controller/ControllerFakes.h"
#include "tests/PeloraVoiceApp/controller/desktop/ScriptedJapaneseEngine.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/QtEventLoop.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TargetApplication.h"
#include "tests/support/TempDir.h"
#include "DesktopBenchMain.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

using namespace pelora;
using Clock = std::chrono::steady_clock;
using pelora::testing::spinFor;
using pelora::testing::spinUntil;

namespace {

constexpr int dictations = 30;

void reportPercentiles(benchmark::State& state, std::vector<double> milliseconds) {
    std::sort(milliseconds.begin(), milliseconds.end());
    if (milliseconds.empty()) return;
    state.counters["median_ms"] = milliseconds[milliseconds.size() / 2];
    state.counters["p95_ms"] = milliseconds[std::min(milliseconds.size() - 1, milliseconds.size() * 95 / 100)];
    state.counters["max_ms"] = milliseconds.back();
    state.counters["samples"] = static_cast<double>(milliseconds.size());
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Thirty dictations into the Qt target, measured once for the figures of the real desktop.
struct DesktopRun {
    std::vector<double> releaseToText;
    std::vector<double> pressToMicrophone;
    std::vector<double> pressToFirstSamples;
    std::string failure;
};

// The desktop's recorder, noting when the first samples of each recording arrive (its level
// handler runs once per fragment, on the audio thread, before the samples are kept).
class TimedRecorder final : public DictationRecorder {
public:
    explicit TimedRecorder(DictationRecorder& recorder) : recorder_(recorder) {}
    MicrophoneAuthorizationStatus authorizationStatus() const override { return recorder_.authorizationStatus(); }
    void requestPermission(std::function<void(bool)> answer) override { recorder_.requestPermission(std::move(answer)); }
    void start() override {
        forget();
        recorder_.start();
    }
    void start(std::function<void(std::exception_ptr)> started) override {
        forget();
        recorder_.start(std::move(started));
    }
    std::vector<float> stop() override { return recorder_.stop(); }
    void setLevelHandler(std::function<void(float)> handler) override {
        recorder_.setLevelHandler([this, handler = std::move(handler)](float level) {
            {
                std::lock_guard lock(mutex_);
                if (!first_) first_ = Clock::now();
            }
            if (handler) handler(level);
        });
    }
    std::optional<Clock::time_point> firstSamples() {
        std::lock_guard lock(mutex_);
        return first_;
    }

private:
    void forget() {
        std::lock_guard lock(mutex_);
        first_.reset();
    }
    DictationRecorder& recorder_;
    std::mutex mutex_;
    std::optional<Clock::time_point> first_;
};

DesktopRun& desktopRun() {
    static DesktopRun run = [] {
        DesktopRun r;
        pelora::testing::TempDir dir;
        // A quiet tone for the whole run: every recording has sound in it.
        const auto tone = dir.path() / "tone.wav";
        const auto made = pelora::testing::runCommand({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi",
                                               "-i", "sine=frequency=440:sample_rate=16000:duration=300", "-af",
                                               "volume=0.3", tone.string()});
        if (made.exitCode != 0) {
            r.failure = "ffmpeg: " + made.err;
            return r;
        }
        pelora::testing::ChildProcess player({.argv = {"paplay", "--latency-msec=10", "-d", "micfeed", tone.string()}});

        auto target = pelora::testing::TargetApplication::qt({{"--focus", "line", "--file-menu"}});
        target.activate();
        auto recognizer =
            std::make_shared<dictation_desktop::ScriptedJapaneseRecognizer>(
            // Two sentences in turn: the orchestrator skips a text that already stands before the caret.
            std::vector<std::string>{"えーと、今日は晴れですまる", "明日は雨ですまる"}, 0, 0);
        auto collaborators = std::make_unique<DesktopDictationCollaborators>(
            std::make_shared<dictation_desktop::ScriptedJapaneseEngine>(recognizer));
        const AppViewModelCollaborators desktop = collaborators->collaborators();
        TimedRecorder recorder(desktop.recorder);
        auto vm = std::make_unique<AppViewModel>(AppViewModelCollaborators{
            .scheduler = desktop.scheduler,
            .wallClock = desktop.wallClock,
            .keyStore = desktop.keyStore,
            .recorder = recorder,
            .pushToTalk = desktop.pushToTalk,
            .overlay = desktop.overlay,
            .targetCapture = desktop.targetCapture,
            .permissions = desktop.permissions,
            .cues = desktop.cues,
            .paster = desktop.paster,
            .reinsertShortcut = desktop.reinsertShortcut,
            .lastExternalApp = desktop.lastExternalApp,
            .engine = desktop.engine,
            .spawnWorker = desktop.spawnWorker,
            .filePicker = desktop.filePicker,
            .speechSynthesizer = desktop.speechSynthesizer,
            .contextualAutoReplacer = desktop.contextualAutoReplacer,
            .onDeviceLanguageModelAvailable = desktop.onDeviceLanguageModelAvailable,
        });
        // Only the insertion: no contextual pass after it.
        vm->setEnableMirkContextCorrection(false);
        vm->bootEngine();
        spinUntil([&] { return !vm->isLoadingEngine(); }, 30'000);
        if (!spinUntil([&] { return vm->lastExternalApp() && vm->lastExternalApp()->processIdentifier == target.pid(); },
                       30'000)) {
            r.failure = "the target never came to the front";
            return r;
        }
        Display* display = XOpenDisplay(nullptr);
        const auto keycode = XKeysymToKeycode(display, XK_Alt_R);
        auto key = [&](bool down) {
            XTestFakeKeyEvent(display, keycode, down ? True : False, CurrentTime);
            XSync(display, False);
        };
        for (int i = 0; i < dictations && r.failure.empty(); ++i) {
            spinFor(600);  // apart from the last release: no double tap
            const auto pressed = Clock::now();
            key(true);
            if (!spinUntil([&] { return vm->isRecording(); }, 5000)) {
                r.failure = "no recording: " + vm->errorMessage().value_or("");
                break;
            }
            r.pressToMicrophone.push_back(millisecondsSince(pressed));
            if (!spinUntil([&] { return recorder.firstSamples().has_value(); }, 5000)) {
                r.failure = "no samples within 5 s of the press";
                break;
            }
            r.pressToFirstSamples.push_back(
                std::chrono::duration<double, std::milli>(*recorder.firstSamples() - pressed).count());
            spinFor(700);
            const std::string before = target.field("line");
            const auto released = Clock::now();
            key(false);
            const auto grown = [&] {
                const std::string now = target.field("line");
                return now.size() > before.size() && now.compare(0, before.size(), before) == 0;
            };
            if (!spinUntil(grown, 20'000)) {
                r.failure = "the field reads \"" + target.field("line") + "\"; result: " +
                            (vm->currentResult() ? vm->currentResult()->text : std::string("none")) + "; outcome: " +
                            (vm->lastInjectionOutcome() ? vm->lastInjectionOutcome()->summaryBadge() : "none") +
                            "; recording " + std::to_string(vm->isRecording()) + ", transcribing " +
                            std::to_string(vm->isTranscribing()) + ", runs " + std::to_string(recognizer->runs) +
                            "; " + vm->errorMessage().value_or("") + vm->statusNoticeMessage().value_or("");
                break;
            }
            r.releaseToText.push_back(millisecondsSince(released));
        }
        XCloseDisplay(display);
        vm.reset();
        collaborators.reset();
        spinFor(50);
        return r;
    }();
    return run;
}

void BM_KeyReleaseToText(benchmark::State& state) {
    for (auto _ : state) {
        DesktopRun& run = desktopRun();
        if (!run.failure.empty()) state.SkipWithError(run.failure.c_str());
        reportPercentiles(state, run.releaseToText);
    }
}
BENCHMARK(BM_KeyReleaseToText)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KeyPressToMicrophone(benchmark::State& state) {
    for (auto _ : state) {
        DesktopRun& run = desktopRun();
        if (!run.failure.empty()) state.SkipWithError(run.failure.c_str());
        reportPercentiles(state, run.pressToMicrophone);
    }
}
BENCHMARK(BM_KeyPressToMicrophone)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KeyPressToFirstSamples(benchmark::State& state) {
    for (auto _ : state) {
        DesktopRun& run = desktopRun();
        if (!run.failure.empty()) state.SkipWithError(run.failure.c_str());
        reportPercentiles(state, run.pressToFirstSamples);
    }
}
BENCHMARK(BM_KeyPressToFirstSamples)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The tests' controller fixture, used outside the test runner.
struct Controller : controller_testing::ControllerFixture {
    void TestBody() override {}
    using ControllerFixture::make;
    using ControllerFixture::model;
    using ControllerFixture::overlay;
    using ControllerFixture::paster;
    using ControllerFixture::targetCapture;
};

// A 200-character result with its timeline, as a dictation leaves it.
TranscriptionResult typicalResult() {
    std::string text;
    while (text.size() < 200 * 3) text += "今日は晴れです。明日も晴れるでしょう。";
    TranscriptionResult result;
    result.text = text;
    result.rawText = text;
    for (int i = 0; i < 12; ++i) {
        TranscribedWord word;
        word.text = "今日は晴れです。";
        word.rawText = word.text;
        word.start = i * 0.8;
        word.end = i * 0.8 + 0.7;
        word.confidence = 0.9f;
        word.source = "JA-ANE";
        result.words.push_back(word);
    }
    result.pauseTimestamps = {2.4, 4.8, 7.2};
    result.telemetry.audioDurationSeconds = 10;
    result.telemetry.totalProcessingMs = 300;
    return result;
}

// The completion itself: insertion answered at once, the history already at forty (so every
// completion also trims), a listener bound as the views are.
void BM_CompletionWork(benchmark::State& state) {
    Controller controller;
    AppViewModel& vm = controller.make();
    controller_testing::RecordingListener listener;
    listener.model = &vm;
    vm.addListener(&listener);
    const TranscriptionResult result = typicalResult();
    const auto target = controller.targetCapture.target;
    for (int i = 0; i < 40; ++i) vm.completeTranscription(result, "Push-to-Talk (右⌥)", target, std::nullopt, true);
    std::vector<double> milliseconds;
    for (auto _ : state) {
        controller.paster.insertions.clear();
        controller.overlay.calls.clear();
        listener.changes.clear();
        const auto start = Clock::now();
        vm.completeTranscription(result, "Push-to-Talk (右⌥)", target, std::nullopt, true);
        milliseconds.push_back(millisecondsSince(start));
    }
    reportPercentiles(state, milliseconds);
    vm.removeListener(&listener);
}
BENCHMARK(BM_CompletionWork)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return pelora::bench::runDesktopBenchmarks(argc, argv, "app-dictation-bench"); }
