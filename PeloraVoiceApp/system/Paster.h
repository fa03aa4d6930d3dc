#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "PeloraVoiceApp/MainThreadAsync.h"
#include "PeloraVoiceApp/MainThreadScheduler.h"
#include "PeloraVoiceApp/system/ClipboardAccess.h"
#include "PeloraVoiceApp/system/FrontApplicationSource.h"
#include "PeloraVoiceApp/system/InjectionBackend.h"
#include "engine/injection/ActiveApplicationSnapshot.h"
#include "engine/injection/TextInjectionOutcome.h"
#include "engine/japanese/InsertedTextCorrection.h"

// Puts a finished dictation into the field the user was working in: this application's
// own text view, or another application brought to the front, by the route the policy
// picks (accessibility, clipboard paste, typing) with every fallback; and later corrects
// that text in place. It never throws: every failure is an outcome, and the text is left
// on the clipboard where the user can paste it by hand. Main thread only; its waits are
// timers, key posting runs on a worker.
class Paster {
public:
    using Snapshot = pelora::ActiveApplicationSnapshot;
    using Outcome = pelora::TextInjectionOutcome;

    struct Dependencies {
        MainThreadScheduler* scheduler = nullptr;
        InjectionBackend* injector = nullptr;
        ClipboardAccess* clipboard = nullptr;
        FrontApplicationSource* front = nullptr;
        std::function<std::optional<Snapshot>()> lastExternalApp;
        std::function<bool()> hasFocusedInternalEditableTextView;
        std::function<bool(const std::string&)> injectIntoInternalTextViewIfFocused;
        std::function<bool(const std::string&, const std::string&)> replaceInInternalTextViewIfFocused;
        mainthread::WorkerSpawner spawnWorker = mainthread::spawnThread;
    };

    // Pauses and bounds of the routes.
    static constexpr auto busyWait = std::chrono::milliseconds(40);
    static constexpr auto duplicateWindow = std::chrono::milliseconds(280);
    static constexpr auto restoreDelay = std::chrono::milliseconds(650);
    // A paste is a fetch of the clipboard by the target: the next line, and the restore,
    // wait for the fetch of the write before them, so a slow target never pastes the
    // wrong text. A line not fetched in time ends the paste with the whole text on the
    // clipboard; the restore goes ahead once its bound is out.
    static constexpr auto lineFetchLimit = std::chrono::milliseconds(3000);
    static constexpr auto restoreFetchLimit = std::chrono::milliseconds(3000);
    // A copy counts once the clipboard still holds the text this long after the write: a
    // client that takes the clipboard back whenever it loses it has done so by then.
    static constexpr auto copyKeptDelay = std::chrono::milliseconds(250);

    explicit Paster(Dependencies dependencies);
    ~Paster();

    // The process's one orchestrator over the X11 desktop, the engine's injector and the
    // Qt main loop.
    static Paster& shared();

    mainthread::Async<Outcome> injectIntoFocusedField(std::string text, std::optional<Snapshot> targetApp,
                                                      bool restoreClipboard, bool allowDuplicates);
    // The same, for callers that are not coroutines: `done` runs on the main thread.
    void injectIntoFocusedField(std::string text, std::optional<Snapshot> targetApp, bool restoreClipboard,
                                bool allowDuplicates, std::function<void(Outcome)> done);

    mainthread::Async<bool> applyInPlaceCorrection(pelora::InsertedTextCorrection correction,
                                                   std::string originalInsertedText, std::string correctedFullText,
                                                   std::optional<Snapshot> targetApp, bool restoreClipboard);
    void applyInPlaceCorrection(pelora::InsertedTextCorrection correction, std::string originalInsertedText,
                                std::string correctedFullText, std::optional<Snapshot> targetApp,
                                bool restoreClipboard, std::function<void(bool)> done);

    // Leaves a non-empty text on the clipboard for the user; cancels a pending restore.
    // `done` (on the main thread, after `copyKeptDelay`) learns whether the clipboard still
    // holds it; false for an empty text, which changes nothing.
    void copyOnly(const std::string& text, std::function<void(bool kept)> done = {});
    mainthread::Async<bool> copyKept(std::string text);

    bool hasFocusedInternalEditableTextView() const;
    bool isInjecting() const { return isInjecting_; }
    // A restore of the user's clipboard is scheduled. A paste that starts meanwhile takes it
    // over and schedules it again at its end.
    bool hasPendingClipboardRestore() const { return pendingRestore_.has_value(); }

private:
    struct Busy;
    // What a paste promised to put back: the user's clipboard as it was before the paste.
    struct PendingRestore {
        ClipboardAccess::Snapshot snapshot;
        std::uint64_t changeCount = 0;   // the clipboard's count once the paste had written
        std::uint64_t awaitedWrite = 0;  // the write the target must fetch first (0: none)
    };
    mainthread::Async<Outcome> pasteViaClipboard(std::string text, Snapshot target, bool restoreClipboard,
                                                 bool allowDuplicates);
    mainthread::Async<Outcome> pasteChunk(std::string chunk, Snapshot target, bool allowDuplicates);
    // The text on the clipboard (copied now, or already there as the write `written`), and
    // `outcome` when the clipboard keeps it; otherwise an outcome that says it was not kept,
    // never one that says it was copied.
    mainthread::Async<Outcome> leftOnClipboard(std::string text, Outcome outcome, std::uint64_t written = 0);
    mainthread::Async<bool> stillHeld(std::uint64_t written, std::string text);
    mainthread::Async<bool> waitForFetch(std::uint64_t write, std::chrono::milliseconds limit);
    mainthread::Async<int> restoreLater(std::uint64_t generation);
    // Awaiters: await them as named locals, never as temporaries.
    mainthread::onWorker<ClipboardAccess::Snapshot> takeSnapshot();
    mainthread::onWorker<bool> checkHolds(std::uint64_t generation, std::string text);
    mainthread::onWorker<std::optional<std::string>> postKeys(std::function<void(InjectionBackend&)> keys);
    void scheduleRestore(PendingRestore restore);
    void cancelPendingRestore();
    // For a paste about to save the clipboard: the pending restore, unless another program
    // has written the clipboard since its paste. Nothing is pending afterwards.
    std::optional<PendingRestore> takeOverPendingRestore();
    void recordDirectInsert(const std::string& text);
    bool isFrontmost(const Snapshot& target);
    std::optional<Snapshot> effectiveTarget(const std::optional<Snapshot>& given);
    mainthread::sleepFor sleep(std::chrono::milliseconds delay) { return {*d_.scheduler, delay}; }

    Dependencies d_;
    bool isInjecting_ = false;
    MainThreadScheduler::Duration lastInsertUptime_{};
    bool hasInserted_ = false;
    std::string lastInsertedText_;
    // The pending restore, and its generation, which cancelling moves on.
    std::optional<PendingRestore> pendingRestore_;
    std::uint64_t restoreGeneration_ = 0;
    // The last chunk: whether it reached the clipboard (as which generation), and the
    // generation its paste makes the target fetch (menu paste, Control+V; 0 when typed or
    // inserted).
    bool lastChunkWritten_ = false;
    std::uint64_t lastChunkGeneration_ = 0;
    std::uint64_t lastChunkAwaitsFetch_ = 0;
    // Last, so it goes first: an insertion or restore still waiting is destroyed with the
    // orchestrator, never resumed on it.
    mainthread::Owner frames_;
};
