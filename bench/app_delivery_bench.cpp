// Speed of delivering a dictation into another application, in a private desktop that
// the bench starts itself (or the one it was started in under pelora-desktop-run):
//   - from injectIntoFocusedField to the text in the Qt target already in front: the
//     accessibility route (goal 50 ms), the menu paste of a clipboard-first application up
//     to the target's fetch of the text (goal 250 ms, its 50 ms settle included), 240
//     UTF-16 units of Japanese typed into xterm (goal 1.5 s);
//   - a clipboard snapshot of a short text (goal 20 ms), of text with HTML, and of a
//     3840×2160 image offered by a Qt application in its twenty-odd formats (bounds held);
//   - from the target's fetch of the pasted text to the user's clipboard put back, for a
//     target that fetches at once and for one that fetches a second late.
//
//   build/bench/bench_app_delivery_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMimeData>
#include <QPainter>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "PeloraVoiceApp/QtMainThreadScheduler.h"
#include "PeloraVoiceApp/system/ActiveApplicationTracker.h"
#include "PeloraVoiceApp/system/ClipboardAccess.h"
#include "PeloraVoiceApp/system/InjectionBackend.h"
#include "PeloraVoiceApp/system/OwnTextView.h"
#include "PeloraVoiceApp/system/Paster.h"
#include "platform/clipboard/X11Clipboard.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DesktopTestBed.h"
#include "tests/support/TargetApplication.h"

namespace {

using namespace std::chrono_literals;
using pelora::testing::TargetApplication;
using Clock = std::chrono::steady_clock;
using Snapshot = pelora::ActiveApplicationSnapshot;

std::unique_ptr<pelora::testing::DesktopTestBed> bed;

// Turns the main loop until `done` holds; false after `limit`.
bool spin(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

void spinFor(std::chrono::milliseconds duration) {
    const auto until = Clock::now() + duration;
    spin([&] { return Clock::now() >= until; }, duration + 1s);
}

// The X11 clipboard, remembering which generation the last text written is.
struct WatchedClipboard final : ClipboardAccess {
    std::unique_ptr<ClipboardAccess> real = makeX11ClipboardAccess();
    std::uint64_t lastWrite = 0;
    std::uint64_t changeCount() override { return real->changeCount(); }
    Snapshot snapshot() override { return real->snapshot(); }
    std::uint64_t writeText(const std::string& text) override { return lastWrite = real->writeText(text); }
    std::uint64_t restore(const Snapshot& saved) override { return real->restore(saved); }
    std::uint64_t fetchCount(std::uint64_t generation) override { return real->fetchCount(generation); }
    bool holds(std::uint64_t generation, const std::string& text) override { return real->holds(generation, text); }
};

// The application's own wiring: tracker, orchestrator, engine injector, X11 clipboard.
struct Delivery {
    std::unique_ptr<ActiveApplicationTracker> tracker;
    std::unique_ptr<InjectionBackend> injector = makeEngineInjectionBackend();
    std::unique_ptr<WatchedClipboard> clipboard = std::make_unique<WatchedClipboard>();
    std::unique_ptr<Paster> paster;

    Delivery() {
        tracker = std::make_unique<ActiveApplicationTracker>(makeX11FrontApplicationSource(),
                                                             QtMainThreadScheduler::shared(),
                                                             hasFocusedInternalEditableTextView);
        ActiveApplicationTracker* t = tracker.get();
        paster = std::make_unique<Paster>(Paster::Dependencies{
            &QtMainThreadScheduler::shared(), injector.get(), clipboard.get(), &tracker->source(),
            [t] { return t->lastExternalApp(); }, hasFocusedInternalEditableTextView,
            injectIntoInternalTextViewIfFocused, replaceInInternalTextViewIfFocused});
    }

    std::optional<Snapshot> front(pid_t pid) {
        std::optional<Snapshot> seen;
        spin([&] {
            seen = tracker->source().frontmost();
            return seen && seen->processIdentifier == pid;
        });
        if (!seen || seen->processIdentifier != pid) return std::nullopt;
        return seen;
    }

    // Starts an insertion; `outcome` is set on the main thread when it ends.
    void start(const std::string& text, const Snapshot& target, bool restore,
               std::optional<pelora::TextInjectionOutcome>& outcome) {
        outcome.reset();
        paster->injectIntoFocusedField(text, target, restore, true,
                                       [&outcome](pelora::TextInjectionOutcome o) { outcome = o; });
    }
};

std::unique_ptr<Delivery> deliveryInstance;  // made on first use, gone before the QApplication

Delivery& delivery() {
    if (!deliveryInstance) deliveryInstance = std::make_unique<Delivery>();
    return *deliveryInstance;
}

// The bench program again, as a Qt application owning the clipboard with `what`
// ("text", "html" or "image") until it is stopped.
std::unique_ptr<pelora::testing::ChildProcess> qtClipboardOwner(const std::string& what) {
    char self[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return nullptr;
    return std::make_unique<pelora::testing::ChildProcess>(
        pelora::testing::ChildProcess::Options{{std::string(self, std::size_t(length)), "--own-clipboard", what}});
}

int ownClipboard(const std::string& what) {
    int argc = 1;
    char name[] = "pelora-clipboard-owner";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    auto* data = new QMimeData;
    if (what == "image") {
        QImage image(3840, 2160, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, 3840, 2160);
        gradient.setColorAt(0, Qt::darkBlue);
        gradient.setColorAt(1, Qt::yellow);
        painter.fillRect(image.rect(), gradient);
        painter.end();
        data->setImageData(image);
    } else if (what == "html") {
        data->setText("今日は晴れています。The build passed.");
        data->setHtml("<meta charset=\"utf-8\"><p><b>今日は</b>晴れています。The <i>build</i> passed.</p>");
    } else {
        data->setText("短いテキスト");
    }
    QApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    return app.exec();
}

// Waits until the clipboard has a new owner offering something.
bool ownerOffers(pelora::clipboard::X11Clipboard& clipboard, const std::string& target) {
    const auto deadline = Clock::now() + 30s;
    while (Clock::now() < deadline) {
        for (const auto& entry : clipboard.snapshot())
            if (entry.target == target) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

void BM_Snapshot(benchmark::State& state, const std::string& what, const std::string& mark) {
    auto owner = qtClipboardOwner(what);
    pelora::clipboard::X11Clipboard clipboard;
    if (!owner || !clipboard.connected() || !ownerOffers(clipboard, mark)) {
        state.SkipWithError("no Qt clipboard owner");
        return;
    }
    std::size_t bytes = 0, targets = 0;
    for (auto _ : state) {
        auto snapshot = clipboard.snapshot();
        bytes = 0;
        for (const auto& entry : snapshot) bytes += entry.bytes.size();
        targets = snapshot.size();
        benchmark::DoNotOptimize(snapshot);
    }
    state.counters["targets"] = double(targets);
    state.counters["MiB"] = double(bytes) / double(1 << 20);
    owner->stop();
}
BENCHMARK_CAPTURE(BM_Snapshot, short_text, std::string("text"), std::string("UTF8_STRING"))
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);
BENCHMARK_CAPTURE(BM_Snapshot, text_with_html, std::string("html"), std::string("text/html"))
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);
BENCHMARK_CAPTURE(BM_Snapshot, image_3840x2160, std::string("image"), std::string("image/png"))
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Accessibility route: the call returns once the target has taken the text.
void BM_AccessibilityRoute(benchmark::State& state) {
    auto app = TargetApplication::qt({.arguments = {"--no-state-updates"}});
    app.activate();
    auto target = delivery().front(app.pid());
    if (!target) {
        state.SkipWithError("the Qt target is not in front");
        return;
    }
    std::optional<pelora::TextInjectionOutcome> outcome;
    for (auto _ : state) {
        const auto begun = Clock::now();
        delivery().start("あいう", *target, true, outcome);
        if (!spin([&] { return outcome.has_value(); }) || *outcome != pelora::TextInjectionOutcome::injectedViaAX(
                                                                         target->displayLabel())) {
            state.SkipWithError("not inserted through the accessibility bus");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begun).count());
    }
    const std::string field = nlohmann::json::parse(app.close()).value("line", "");
    if (field.find("あいうあいう") == std::string::npos) state.SkipWithError("the text is not in the field");
}
BENCHMARK(BM_AccessibilityRoute)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// Menu paste into a clipboard-first application (its name says "slack"), the user's
// clipboard saved first: until the target has fetched the pasted text. The restore that
// follows is waited for between runs, and timed on its own: from the fetch to the user's
// clipboard back in place.
void BM_MenuPasteRoute(benchmark::State& state, int pasteDelayMs) {
    std::vector<std::string> arguments = {"--no-state-updates"};
    if (pasteDelayMs > 0) arguments.insert(arguments.end(), {"--paste-delay", std::to_string(pasteDelayMs)});
    auto app = TargetApplication::qt({.arguments = arguments, .programName = "slack"});
    auto owner = qtClipboardOwner("html");  // the user's clipboard: text with HTML
    pelora::clipboard::X11Clipboard probe;
    if (!owner || !ownerOffers(probe, "text/html")) {
        state.SkipWithError("no clipboard owner");
        return;
    }
    app.activate();
    auto target = delivery().front(app.pid());
    if (!target) {
        state.SkipWithError("the target is not in front");
        return;
    }
    // After the first run the clipboard put back is our own copy of the owner's.
    WatchedClipboard& clipboard = *delivery().clipboard;
    std::optional<pelora::TextInjectionOutcome> outcome;
    double fetchToRestore = 0;
    for (auto _ : state) {
        const auto begun = Clock::now();
        const auto changes = clipboard.changeCount();
        delivery().start("貼り付け", *target, true, outcome);
        // Our text is on the clipboard once the count moved; the target's fetch follows.
        std::optional<Clock::time_point> fetched;
        const bool ok = spin([&] {
            if (!fetched && clipboard.changeCount() > changes && clipboard.fetchCount(clipboard.lastWrite) > 0)
                fetched = Clock::now();
            return fetched && outcome.has_value();
        });
        if (!ok || !outcome->isDirectInsert()) {
            state.SkipWithError("the paste did not happen");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(*fetched - begun).count());
        // The restore takes the clipboard once more.
        const auto pasted = clipboard.changeCount();
        if (!spin([&] { return clipboard.changeCount() > pasted; }, 10s)) {
            state.SkipWithError("the clipboard was not put back");
            break;
        }
        fetchToRestore += std::chrono::duration<double, std::milli>(Clock::now() - *fetched).count();
    }
    state.counters["fetch_to_restore_ms"] = fetchToRestore / double(std::max<std::int64_t>(1, state.iterations()));
    owner->stop();
}
BENCHMARK_CAPTURE(BM_MenuPasteRoute, prompt_target, 0)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_MenuPasteRoute, target_fetching_1s_late, 1000)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Key typing into xterm: 240 UTF-16 units of Japanese, until the terminal has sent them all.
void BM_TypingIntoXterm(benchmark::State& state) {
    const std::string unit = "今日は晴れています。明日も晴れるでしょう。";  // 20 UTF-16 units
    std::string text;
    for (int i = 0; i < 12; ++i) text += unit;
    std::optional<pelora::TextInjectionOutcome> outcome;
    for (auto _ : state) {
        state.PauseTiming();
        auto app = TargetApplication::terminal();
        app.activate();
        auto target = delivery().front(app.pid());
        state.ResumeTiming();
        if (!target) {
            state.SkipWithError("xterm is not in front");
            break;
        }
        const auto begun = Clock::now();
        delivery().start(text, *target, true, outcome);
        const bool arrived = spin([&] { return app.received().size() >= text.size(); }, 30s);
        const auto done = Clock::now();
        spin([&] { return outcome.has_value(); }, 30s);
        if (!arrived || app.received() != text || !outcome || !outcome->isDirectInsert()) {
            state.SkipWithError("the text did not arrive whole");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(done - begun).count());
    }
}
BENCHMARK(BM_TypingIntoXterm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--own-clipboard") == 0) return ownClipboard(argv[2]);
    benchmark::Initialize(&argc, argv);
    if (!pelora::testing::insideDesktopTestBed()) {
        bed = std::make_unique<pelora::testing::DesktopTestBed>(
            pelora::testing::DesktopTestBed::Options{.windowManager = true, .accessibility = true, .audio = false});
        bed->exportEnvironment();
    }
    int qtArgc = 1;
    char name[] = "bench_app_delivery_bench";
    char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    deliveryInstance.reset();
    spinFor(100ms);
    return 0;
}
