// Memory over a long day of dictation, in a private desktop (started here unless the bench
// already runs in one): the whole application in process (main window open, tray icon, the
// controller over the desktop's own collaborators: the real overlay, the shared orchestrator,
// the Qt main loop) with an instant scripted recogniser,
// Right Alt pressed and released through XTest while a tone plays into the microphone,
// every text arriving in the Qt target's field. The history reaches its limit of forty early,
// so what the process holds after that must stay flat.
//   bench/bench_app_soak_bench
//   PELORA_SOAK_DICTATIONS=150 heaptrack bench/bench_app_soak_bench   (a shorter run to profile)
// Figures to read (MiB of resident memory):
//   BM_RssOverDictations  rss_after_10_mib, rss_after_100_mib, rss_after_last_mib (after the
//                         500th dictation), growth_100_to_last_mib (expected within 5)
#include "PeloraVoiceApp/controller/AppViewModel.h"
#include "PeloraVoiceApp/controller/DesktopDictationCollaborators.h"
#include "PeloraVoiceApp/window/MainWorkspaceView.h"
#include "PeloraVoiceApp/window/PeloraVoiceApplication.h"
#include "tests/PeloraVoiceApp/controller/ControllerFakes.h"
#include "tests/PeloraVoiceApp/controller/desktop/ScriptedJapaneseEngine.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/QtEventLoop.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TargetApplication.h"
#include "tests/support/TempDir.h"
#include "DesktopBenchMain.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>

using namespace pelora;
using pelora::testing::spinFor;
using pelora::testing::spinUntil;

namespace {

int dictationCount() {
    if (const char* given = std::getenv("PELORA_SOAK_DICTATIONS")) {
        const int n = std::atoi(given);
        if (n > 0) return n;
    }
    return 500;
}

// Resident memory of this process, from /proc (VmRSS, in kB).
double residentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return 0;
}

struct SoakRun {
    std::map<int, double> rssAfter;  // by the number of dictations done
    int done = 0;
    std::string failure;
};

SoakRun soak(int dictations) {
    SoakRun r;
    controller_testing::PrivateConfigHome configHome;  // the history the run saves goes there
    pelora::testing::TempDir dir;
    const auto tone = dir.path() / "tone.wav";
    const auto made = pelora::testing::runCommand({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                                   "sine=frequency=440:sample_rate=16000:duration=3600", "-af",
                                                   "volume=0.3", tone.string()});
    if (made.exitCode != 0) {
        r.failure = "ffmpeg: " + made.err;
        return r;
    }
    pelora::testing::ChildProcess player({.argv = {"paplay", "--latency-msec=10", "-d", "micfeed", tone.string()}});

    auto target = pelora::testing::TargetApplication::qt({{"--focus", "line", "--file-menu"}});
    target.activate();
    auto recognizer = std::make_shared<dictation_desktop::ScriptedJapaneseRecognizer>(
        // Two sentences in turn: the orchestrator skips a text that already stands before the caret.
        std::vector<std::string>{"えーと、今日は晴れですまる", "明日は雨ですまる"}, 0, 0);
    auto collaborators = std::make_unique<DesktopDictationCollaborators>(
        std::make_shared<dictation_desktop::ScriptedJapaneseEngine>(recognizer));
    auto vm = std::make_unique<AppViewModel>(collaborators->collaborators());
    vm->setEnableMirkContextCorrection(false);
    auto shell = std::make_unique<PeloraVoiceApp>(*vm);
    shell->setQuitHandler([] {});
    shell->start();
    spinUntil([&] { return shell->mainWindow().isVisible(); }, 30'000);
    spinUntil([&] { return !vm->isLoadingEngine(); }, 30'000);
    target.activate();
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
        key(true);
        if (!spinUntil([&] { return vm->isRecording(); }, 5000)) {
            r.failure = "no recording at dictation " + std::to_string(i + 1) + ": " + vm->errorMessage().value_or("");
            key(false);
            break;
        }
        spinFor(500);
        const std::string before = target.field("line");
        key(false);
        const auto grown = [&] {
            const std::string now = target.field("line");
            return now.size() > before.size() && now.compare(0, before.size(), before) == 0;
        };
        if (!spinUntil(grown, 20'000)) {
            r.failure = "dictation " + std::to_string(i + 1) + ": the field reads \"" + target.field("line") +
                        "\"; " + vm->errorMessage().value_or("") + vm->statusNoticeMessage().value_or("");
            break;
        }
        r.done = i + 1;
        if (r.done == 10 || r.done == 100 || r.done == dictations) {
            spinFor(1500);  // the overlay's hide and the clipboard's restore
            r.rssAfter[r.done] = residentMiB();
        }
    }
    XCloseDisplay(display);
    shell.reset();
    vm.reset();
    collaborators.reset();
    spinFor(50);
    return r;
}

void BM_RssOverDictations(benchmark::State& state) {
    const int dictations = dictationCount();
    for (auto _ : state) {
        SoakRun run = soak(dictations);
        if (!run.failure.empty()) state.SkipWithError(run.failure.c_str());
        state.counters["dictations"] = run.done;
        for (int checkpoint : {10, 100}) {
            if (run.rssAfter.count(checkpoint))
                state.counters["rss_after_" + std::to_string(checkpoint) + "_mib"] = run.rssAfter[checkpoint];
        }
        if (run.rssAfter.count(dictations)) {
            state.counters["rss_after_last_mib"] = run.rssAfter[dictations];
            if (run.rssAfter.count(100))
                state.counters["growth_100_to_last_mib"] = run.rssAfter[dictations] - run.rssAfter[100];
        }
    }
}
BENCHMARK(BM_RssOverDictations)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return pelora::bench::runDesktopBenchmarks(argc, argv, "app-soak-bench"); }
