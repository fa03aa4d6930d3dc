#include "tests/PeloraVoiceApp/controller/ControllerFakes.h"

#include "PeloraVoiceApp/QtMainThreadScheduler.h"
#include "engine/recognition/SpeechAnalyzerTranscription.h"
#include "tests/support/StockPhraseRecognition.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSignals.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <condition_variable>
#include <future>
#include <fstream>

using namespace pelora;
using namespace pelora::controller_testing;
using namespace std::chrono_literals;

namespace {

const std::string pushToTalkLabel = "Push-to-Talk (右 Alt)";
const std::string copied = "📋 クリップボードにコピー完了";
const std::string completed = "✓ 文字起こし完了";

TranscriptionResult resultWithText(std::string text, EngineMode mode = EngineMode::hybridJaEn) {
    TranscriptionResult result;
    result.text = std::move(text);
    result.rawText = result.text;
    result.engineMode = mode;
    result.telemetry.audioDurationSeconds = 2;
    result.telemetry.totalProcessingMs = 250;
    return result;
}

class TranscriptionFixture : public ControllerFixture {
protected:
    std::vector<AppViewModel::ContextualPassRequest> passes;

    AppViewModel& makeWatched() {
        AppViewModel& vm = make();
        passes.clear();
        vm.setContextualPassObserverForTesting(
            [this](const AppViewModel::ContextualPassRequest& request) { passes.push_back(request); });
        return vm;
    }
    // A held key's whole dictation up to the running transcription.
    void dictate() {
        pushToTalk.press();
        pushToTalk.release();
    }
    // Every worker, and everything they posted, until nothing is left.
    void finishWork() {
        while (!workers.jobs.empty()) {
            workers.runAll();
            scheduler.runPosted();
        }
        scheduler.runPosted();
    }
    const FakeOverlay::Shown* completedOverlay() const {
        for (auto it = overlay.calls.rbegin(); it != overlay.calls.rend(); ++it)
            if (it->mode == "completed") return &*it;
        return nullptr;
    }
};

// ---- a dictation from release to delivery ----

TEST_F(TranscriptionFixture, AReleasedKeyEndsWithTheTextInsertedIntoTheTarget) {
    engine->speech->text = "えーと、今日は晴れですまる";
    AppViewModel& vm = makeWatched();
    RecordingListener listener;
    listener.model = &vm;
    dictate();
    ASSERT_TRUE(vm.isTranscribing());
    const std::string sessionAtStop = vm.activeTranscriptionSessionID();
    vm.addListener(&listener);
    finishWork();

    EXPECT_FALSE(vm.isTranscribing());
    ASSERT_TRUE(vm.currentResult());
    EXPECT_EQ(vm.currentResult()->text, "今日は晴れです。");
    EXPECT_EQ(vm.currentSourceName(), pushToTalkLabel);
    EXPECT_EQ(vm.lastTranscribedText(), "今日は晴れです。");
    EXPECT_NE(vm.activeTranscriptionSessionID(), sessionAtStop);
    ASSERT_EQ(vm.history().size(), 1u);
    EXPECT_EQ(vm.history()[0].sourceName, pushToTalkLabel);
    EXPECT_EQ(vm.history()[0].targetAppName, targetCapture.target->displayLabel());
    EXPECT_EQ(vm.history()[0].createdAt, wallClock.now());
    EXPECT_EQ(vm.history()[0].result, *vm.currentResult());
    ASSERT_EQ(engine->speech->sampleCounts, std::vector<std::size_t>{recorder.samples.size()});

    ASSERT_EQ(paster.insertions.size(), 1u);
    EXPECT_EQ(paster.insertions[0].text, "今日は晴れです。");
    EXPECT_EQ(paster.insertions[0].target, targetCapture.target);
    EXPECT_FALSE(paster.insertions[0].restoreClipboard);  // the text is to stay on the clipboard
    EXPECT_FALSE(paster.insertions[0].allowDuplicates);
    EXPECT_TRUE(paster.copied.empty());
    EXPECT_EQ(vm.lastInjectionOutcome(), paster.outcome);
    EXPECT_EQ(cues.played, (std::vector<std::string>{"Tink", "Pop"}));
    const auto* shown = completedOverlay();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text, "今日は晴れです。");
    EXPECT_EQ(shown->summary, paster.outcome->summaryBadge());
    EXPECT_TRUE(shown->directInsert);
    EXPECT_EQ(shown->badge, "Alt+Shift+V");
    EXPECT_EQ(overlay.lastMode(), "completed");
    // Transcribing ends first; the result is published before its history entry.
    ASSERT_FALSE(listener.changes.empty());
    EXPECT_EQ(listener.changes.front(), AppViewModelProperty::isTranscribing);
    const auto at = [&](AppViewModelProperty p) {
        return std::find(listener.changes.begin(), listener.changes.end(), p) - listener.changes.begin();
    };
    EXPECT_LT(at(AppViewModelProperty::currentResult), at(AppViewModelProperty::history));
    EXPECT_LT(at(AppViewModelProperty::history), at(AppViewModelProperty::lastInjectionOutcome));
    // The default settings run the contextual pass on the delivered text.
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].result.text, "今日は晴れです。");
    EXPECT_EQ(passes[0].historyEntryID, vm.history()[0].id);
    EXPECT_EQ(passes[0].sessionID, vm.activeTranscriptionSessionID());
    EXPECT_TRUE(passes[0].insertedDirectly);
    vm.removeListener(&listener);
}

// ---- a dictation in which nothing was heard ----

const std::string silenceNotice =
    "マイクから音声信号が検出されませんでした（無音）。マイクのミュート設定または入力デバイスをご確認ください。";

TEST_F(TranscriptionFixture, ADictationTheRecogniserHearsNothingInEndsAsSilence) {
    struct Row {
        const char* name;
        std::string recognised;
        bool silence;
    };
    const Row rows[] = {
        {"no text at all", "", true},
        {"white space alone", " \n\u3000", true},
        {"fillers alone: heard, then cleaned away", "えーと", false},
        {"words", "今日は晴れです", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        engine->speech->text = row.recognised;
        paster = {};
        cues.played.clear();
        overlay.calls.clear();
        AppViewModel& vm = makeWatched();
        dictate();
        finishWork();

        EXPECT_FALSE(vm.isTranscribing());
        EXPECT_EQ(engine->speech->sampleCounts.size(), 1u);
        engine->speech->sampleCounts.clear();
        if (row.silence) {
            EXPECT_EQ(vm.statusNoticeMessage(), silenceNotice);
            EXPECT_EQ(cues.played, (std::vector<std::string>{"Tink", "Basso"}));
            EXPECT_EQ(overlay.lastMode(), "notice");
            EXPECT_EQ(completedOverlay(), nullptr);
            EXPECT_FALSE(vm.currentResult());
            EXPECT_TRUE(vm.history().empty());
            EXPECT_TRUE(paster.insertions.empty());
            EXPECT_TRUE(paster.copied.empty());
            EXPECT_TRUE(passes.empty());
        } else {
            EXPECT_EQ(vm.statusNoticeMessage(), std::nullopt);
            EXPECT_EQ(cues.played, (std::vector<std::string>{"Tink", "Pop"}));
            EXPECT_NE(completedOverlay(), nullptr);
            EXPECT_EQ(vm.history().size(), 1u);
        }
    }
}

// The engine's own Japanese recogniser layer over a recogniser that, like whisper, answers
// noise with a phrase.
using pelora::testing::StockPhraseRecognition;

struct StockPhraseEngine : FakeEngine {
    std::shared_ptr<StockPhraseRecognition> recognition = std::make_shared<StockPhraseRecognition>();
    std::shared_ptr<const PeloraHybridTranscriber> makeTranscriber() override {
        TranscriptionStages stages;
        stages.speech = std::make_shared<SpeechAnalyzerTranscription>(recognition);
        stages.reranker = std::make_shared<JapaneseEmbeddingReranker>();
        stages.inputProcessor = std::make_shared<JapaneseInputProcessor>();
        stages.segmenter = std::make_shared<JapaneseTimelineSegmentationStage>();
        return std::make_shared<const PeloraHybridTranscriber>(std::move(stages));
    }
};

TEST_F(TranscriptionFixture, RoomNoiseAndAQuickTapEndAsSilenceWhileQuietSpeechIsTranscribed) {
    pelora::testing::TempDir words;
    const std::vector<float> spoken = pelora::testing::spokenWords(words.path(), "kyou wa hare desu");
    using pelora::testing::mixedIn;
    using pelora::testing::pinkNoise;
    struct Row {
        const char* name;
        std::vector<float> microphone;
        bool speech;
    };
    const Row rows[] = {
        {"pink noise at -50 dBFS", pinkNoise(2, -50, 1), false},
        {"a quick tap: 0.4 s of low noise", pinkNoise(0.4, -60, 2), false},
        {"quiet speech at -30 dBFS", mixedIn(pinkNoise(2.5, -60, 3), pelora::testing::scaledToPeak(spoken, -30), 0.3),
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto listening = std::make_shared<StockPhraseEngine>();
        engine = listening;
        recorder.samples = row.microphone;
        paster = {};
        cues.played.clear();
        AppViewModel& vm = makeWatched();
        dictate();
        ASSERT_TRUE(vm.isTranscribing()) << "the stop let the recording through to recognition";
        finishWork();

        EXPECT_FALSE(vm.isTranscribing());
        EXPECT_EQ(listening->recognition->analyses, row.speech ? 1 : 0);
        if (row.speech) {
            ASSERT_EQ(paster.insertions.size(), 1u);
            EXPECT_EQ(paster.insertions[0].text, StockPhraseRecognition::phrase);
            EXPECT_EQ(vm.statusNoticeMessage(), std::nullopt);
        } else {
            EXPECT_TRUE(paster.insertions.empty());
            EXPECT_TRUE(vm.history().empty());
            EXPECT_EQ(vm.statusNoticeMessage(), silenceNotice);
            EXPECT_EQ(cues.played, (std::vector<std::string>{"Tink", "Basso"}));
        }
    }
}

TEST_F(TranscriptionFixture, CompletionDeliversByTheSettings) {
    const auto ax = TextInjectionOutcome::injectedViaAX("Editor");
    const auto fallback = TextInjectionOutcome::copiedToClipboardFallback("フォーカスが見つかりません");
    const auto duplicate = TextInjectionOutcome::skipped("重複入力を防止しました");
    struct Row {
        const char* name;
        std::string text;
        bool trigger;
        bool autoPaste;
        bool copy;
        std::optional<TextInjectionOutcome> outcome;
        bool inserts;
        bool copies;
        std::string summary;  // empty: the outcome's badge
        bool direct;
    };
    const Row rows[] = {
        {"inserted, kept on the clipboard", "晴れ", true, true, true, ax, true, false, "", true},
        {"inserted, clipboard restored", "晴れ", true, true, false, ax, true, false, "", true},
        {"insertion fell back to the clipboard", "晴れ", true, true, true, fallback, true, false, "", false},
        {"insertion skipped as a duplicate", "晴れ", true, true, true, duplicate, true, false, "", false},
        {"auto-insert off, copy on", "晴れ", true, false, true, {}, false, true, copied, false},
        {"auto-insert off, copy off", "晴れ", true, false, false, {}, false, false, completed, false},
        {"file or benchmark never inserts", "晴れ", false, true, true, {}, false, true, copied, false},
        {"file or benchmark, copy off", "晴れ", false, true, false, {}, false, false, completed, false},
        // Nothing was copied, so the overlay must not say so.
        {"empty text, copy on", "", true, true, true, {}, false, false, completed, false},
        {"empty text, copy off", "", true, true, false, {}, false, false, completed, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        paster = {};
        paster.outcome = row.outcome.value_or(ax);
        cues.played.clear();
        overlay.calls.clear();
        AppViewModel& vm = makeWatched();
        vm.setAutoPasteEnabled(row.autoPaste);
        vm.setCopyToClipboardOnComplete(row.copy);
        int doneCalls = 0;
        vm.completeTranscription(resultWithText(row.text), "sample.wav", targetCapture.target, std::nullopt,
                                 row.trigger, [&] { ++doneCalls; });
        // The contextual pass (when it runs) answers on its worker.
        workers.runAll();
        scheduler.runPosted();
        EXPECT_EQ(doneCalls, 1);
        EXPECT_EQ(paster.insertions.size(), row.inserts ? 1u : 0u);
        if (row.inserts) {
            EXPECT_EQ(paster.insertions[0].restoreClipboard, !row.copy);
        }
        EXPECT_EQ(paster.copied, row.copies ? std::vector<std::string>{row.text} : std::vector<std::string>{});
        EXPECT_EQ(cues.played, std::vector<std::string>{"Pop"});
        const auto* shown = completedOverlay();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->summary, row.summary.empty() ? row.outcome->summaryBadge() : row.summary);
        EXPECT_EQ(shown->directInsert, row.direct);
        EXPECT_EQ(shown->text, row.text);
        EXPECT_EQ(vm.lastInjectionOutcome(), row.inserts ? row.outcome : std::nullopt);
        EXPECT_EQ(vm.currentSourceName(), "sample.wav");
        EXPECT_EQ(vm.history().size(), 1u);  // an empty result is kept too
        EXPECT_EQ(passes.size(), row.text.empty() ? 0u : 1u);
    }
}

// The output card shows `lastInjectionOutcome` under the current result: after a result that
// went into no field, no earlier insertion may stand there as if it were this one's.
TEST_F(TranscriptionFixture, TheOutcomeShownIsTheLatestResults) {
    struct Row {
        const char* name;
        std::function<void(AppViewModel&)> next;
        bool keepsTheShownResult = false;
    };
    const Row rows[] = {
        {"a file",
         [](AppViewModel& vm) {
             vm.completeTranscription(resultWithText("ファイル"), "memo.wav", std::nullopt, std::nullopt, false);
         }},
        {"a dictation with automatic insertion off",
         [this](AppViewModel& vm) {
             vm.setAutoPasteEnabled(false);
             dictate();
             finishWork();
         }},
        // Heard nothing: it ends as silence and the card keeps showing the earlier result,
        // whose outcome is still the true one.
        {"a dictation that found nothing",
         [this](AppViewModel&) {
             engine->speech->text = "";
             dictate();
             finishWork();
         },
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        engine = std::make_shared<FakeEngine>();
        paster = {};
        AppViewModel& vm = makeWatched();
        vm.setAutoPasteEnabled(true);  // the settings document outlives each controller
        dictate();
        finishWork();
        ASSERT_EQ(vm.lastInjectionOutcome(), paster.outcome);
        const std::optional<TranscriptionResult> shown = vm.currentResult();
        row.next(vm);
        if (row.keepsTheShownResult) {
            EXPECT_EQ(vm.currentResult()->text, shown->text);
            EXPECT_EQ(vm.lastInjectionOutcome(), paster.outcome);
        } else {
            EXPECT_EQ(vm.lastInjectionOutcome(), std::nullopt);
        }
    }
}

// "Copied" only while the clipboard keeps the text: when another client takes it back, the
// overlay says so, and the text stays in the history and behind the reinsert key.
TEST_F(TranscriptionFixture, ACopyIsReportedOnlyWhileTheClipboardKeepsIt) {
    const std::string notKept = "⚠️ クリップボードにテキストを保持できませんでした";
    struct Row {
        const char* name;
        bool trigger;
        bool autoPaste;
        bool kept;
        std::string summary;
    };
    const Row rows[] = {
        {"auto-insert off, kept", true, false, true, copied},
        {"auto-insert off, taken back", true, false, false, notKept},
        {"file or benchmark, taken back", false, true, false, notKept},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        paster = {};
        paster.copyKept = row.kept;
        overlay.calls.clear();
        AppViewModel& vm = makeWatched();
        vm.setAutoPasteEnabled(row.autoPaste);
        vm.setCopyToClipboardOnComplete(true);
        int doneCalls = 0;
        vm.completeTranscription(resultWithText("晴れ"), "sample.wav", targetCapture.target, std::nullopt,
                                 row.trigger, [&] { ++doneCalls; });
        workers.runAll();
        scheduler.runPosted();
        EXPECT_EQ(doneCalls, 1);
        EXPECT_EQ(paster.copied, std::vector<std::string>{"晴れ"});
        const auto* shown = completedOverlay();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->summary, row.summary);
        EXPECT_FALSE(shown->directInsert);
        EXPECT_EQ(vm.history().front().result.text, "晴れ");
        EXPECT_EQ(vm.availableReinsertText(), "晴れ");
    }
}

TEST_F(TranscriptionFixture, AnEmptyResultKeepsTheEarlierTextForReinsertion) {
    AppViewModel& vm = makeWatched();
    vm.completeTranscription(resultWithText("一回目"), "a", std::nullopt, std::nullopt, true);
    vm.completeTranscription(resultWithText(""), "b", std::nullopt, std::nullopt, true);
    EXPECT_EQ(vm.lastTranscribedText(), "一回目");
    EXPECT_EQ(vm.currentResult()->text, "");
    EXPECT_EQ(vm.currentSourceName(), "b");
    EXPECT_EQ(vm.history().size(), 2u);
    EXPECT_EQ(vm.history()[1].targetAppName, std::nullopt);
}

TEST_F(TranscriptionFixture, TheOverlayShowsLatencyAndRealTimeFactor) {
    struct Row {
        double audioSeconds;
        double processingMs;
        double rtfx;
    };
    for (const Row& row : {Row{2, 250, 8}, Row{3, 0, 0}, Row{0, 100, 0}}) {
        overlay.calls.clear();
        AppViewModel& vm = makeWatched();
        TranscriptionResult result = resultWithText("晴れ");
        result.telemetry.audioDurationSeconds = row.audioSeconds;
        result.telemetry.totalProcessingMs = row.processingMs;
        vm.completeTranscription(result, "a", std::nullopt, std::nullopt, false);
        const auto* shown = completedOverlay();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->latencyMs, row.processingMs);
        EXPECT_DOUBLE_EQ(shown->rtfx, row.rtfx);
    }
}

TEST_F(TranscriptionFixture, TheCompletionWaitsForTheInsertionAndReadsTheSettingsAfterIt) {
    paster.outcome.reset();  // answered by the test
    AppViewModel& vm = makeWatched();
    bool done = false;
    vm.completeTranscription(resultWithText("晴れ"), "a", targetCapture.target, std::nullopt, true, [&] { done = true; });
    ASSERT_EQ(paster.insertions.size(), 1u);
    EXPECT_EQ(completedOverlay(), nullptr);
    EXPECT_TRUE(cues.played.empty());
    EXPECT_FALSE(done);
    // The published state is already the new result.
    EXPECT_EQ(vm.currentResult()->text, "晴れ");
    // Changed while the insertion ran: the pass is decided by the setting as it is now.
    vm.setEnableMirkContextCorrection(false);
    const int checks = permissions.checks;
    paster.insertions[0].done(TextInjectionOutcome::injectedViaUnicodeTyping("Editor"));
    EXPECT_TRUE(done);
    EXPECT_EQ(permissions.checks, checks + 1);
    EXPECT_EQ(cues.played, std::vector<std::string>{"Pop"});
    ASSERT_NE(completedOverlay(), nullptr);
    EXPECT_TRUE(completedOverlay()->directInsert);
    EXPECT_TRUE(passes.empty());
}

TEST_F(TranscriptionFixture, TheContextualPassRunsOnlyWhenItsConditionsHold) {
    struct Row {
        const char* name;
        EngineMode resultMode;
        bool correction;
        bool reranking;
        bool allowNetwork;
        bool keyConfigured;
        bool sendContext;
        std::string text;
        bool runs;
        bool network;
        bool getsContext;
    };
    const Row rows[] = {
        {"defaults", EngineMode::hybridJaEn, true, true, false, false, false, "晴れ", true, false, true},
        {"Japanese only", EngineMode::appleSpeechJa, true, true, false, false, false, "晴れ", true, false, true},
        {"English-only result", EngineMode::pureEG2English, true, true, false, false, false, "fine", false, false,
         false},
        {"correction off", EngineMode::hybridJaEn, false, true, false, false, false, "晴れ", false, false, false},
        {"reranking off", EngineMode::hybridJaEn, true, false, false, false, false, "晴れ", false, false, false},
        {"empty text", EngineMode::hybridJaEn, true, true, false, false, false, "", false, false, false},
        {"network allowed without a key", EngineMode::hybridJaEn, true, true, true, false, false, "晴れ", true, false,
         true},
        {"network, context kept on the device", EngineMode::hybridJaEn, true, true, true, true, false, "晴れ", true,
         true, false},
        {"network, context sent", EngineMode::hybridJaEn, true, true, true, true, true, "晴れ", true, true, true},
    };
    FocusedTextContext context;
    context.preText = std::string("前の文");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        keyStore.key = row.keyConfigured ? std::optional<std::string>("k-123") : std::nullopt;
        AppViewModel& vm = makeWatched();
        vm.setEnableMirkContextCorrection(row.correction);
        vm.setEnableHomophoneReranking(row.reranking);
        vm.setAllowExternalMirkTransmission(row.allowNetwork);
        vm.setSendFocusedContextToMirk(row.sendContext);
        // The current mode setting does not decide; the result's mode does.
        vm.setEngineMode(EngineMode::pureEG2English == row.resultMode ? EngineMode::hybridJaEn
                                                                       : EngineMode::pureEG2English);
        vm.completeTranscription(resultWithText(row.text, row.resultMode), "a", targetCapture.target, context, true);
        ASSERT_EQ(passes.size(), row.runs ? 1u : 0u);
        if (!row.runs) continue;
        EXPECT_EQ(passes[0].enableMirkNetwork, row.network);
        EXPECT_EQ(passes[0].focusedContext, row.getsContext ? std::optional(context) : std::nullopt);
        EXPECT_EQ(passes[0].customVocabulary, vm.customVocabulary());
        EXPECT_EQ(passes[0].target, targetCapture.target);
        EXPECT_TRUE(passes[0].triggerAutoPaste);
        EXPECT_EQ(passes[0].insertionOutcome, paster.outcome);
    }
    keyStore.key.reset();
}

// ---- errors ----

TEST_F(TranscriptionFixture, AnEngineErrorEndsTheDictationWithTheBanner) {
    struct Row {
        const char* name;
        std::function<void(FakeEngine&)> script;
        EngineMode mode;
        std::string message;
    };
    const Row rows[] = {
        {"recogniser error", [](FakeEngine& e) { e.speech->failure = "認識に失敗しました"; },
         EngineMode::hybridJaEn, "音声認識エラー: 認識に失敗しました"},
        {"an exception of no standard type", [](FakeEngine& e) { e.speech->failWithNonStandardException = true; },
         EngineMode::appleSpeechJa, "音声認識エラー: 不明なエラーが発生しました"},
        {"English-only mode without models", [](FakeEngine& e) { e.transcriberHasEG2 = false; },
         EngineMode::pureEG2English, "音声認識エラー: "},  // the engine's own text follows
        {"the transcriber cannot be built", [](FakeEngine& e) { e.buildFailure = "モデルを読み込めません"; },
         EngineMode::hybridJaEn, "音声認識エラー: モデルを読み込めません"},
    };
    for (bool sound : {true, false}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            engine = std::make_shared<FakeEngine>();
            row.script(*engine);
            paster = {};
            cues.played.clear();
            AppViewModel& vm = makeWatched();
            vm.setSoundFeedbackEnabled(sound);
            vm.setEngineMode(row.mode);
            vm.completeTranscription(resultWithText("前の結果"), "前", std::nullopt, std::nullopt, false);
            cues.played.clear();
            const auto historyBefore = vm.history();
            dictate();
            finishWork();
            EXPECT_FALSE(vm.isTranscribing());
            EXPECT_EQ(overlay.lastMode(), "notice");
            ASSERT_TRUE(vm.errorMessage());
            EXPECT_EQ(vm.errorMessage()->rfind(row.message, 0), 0u) << *vm.errorMessage();
            EXPECT_GT(vm.errorMessage()->size(), std::string("音声認識エラー: ").size());
            const std::vector<std::string> expectedCues =
                sound ? std::vector<std::string>{"Tink", "Basso"} : std::vector<std::string>{};
            EXPECT_EQ(cues.played, expectedCues);
            EXPECT_EQ(vm.history(), historyBefore);
            EXPECT_EQ(vm.currentResult()->text, "前の結果");
            EXPECT_EQ(vm.currentSourceName(), pushToTalkLabel);  // the recording's own label
            EXPECT_TRUE(paster.insertions.empty());
            // The next dictation works again.
            engine->speech->failure.reset();
            engine->speech->failWithNonStandardException = false;
            engine->buildFailure.reset();
            engine->transcriberHasEG2 = true;
            vm.setEngineMode(EngineMode::hybridJaEn);
            dictate();
            finishWork();
            EXPECT_EQ(vm.history().size(), historyBefore.size() + 1);
        }
    }
}

// ---- every way a press ends ----

// What the user can see after one press of the key: the overlay at once, the window's text,
// and the tray's status line. No press ends in nothing.
TEST_F(TranscriptionFixture, EveryPressEndsInAVisibleTrueText) {
    enum class Window { none, error, notice };
    struct Row {
        const char* name;
        std::function<void(AppViewModel&)> arrange;  // before the press
        std::function<void(AppViewModel&)> press;    // the press, the release and the work after them
        std::string overlayMode;
        std::string headline;  // the completed pill's summary or the notice's title
        std::string detailStart;  // the start of the notice's second line
        Window window;
        std::string windowTextStart;
        bool trayTitle;  // the tray's status line says the headline
    };
    const auto pressAndFinish = [this](AppViewModel&) {
        dictate();
        finishWork();
    };
    const std::string searchedFolders = "EG2モデルが見つかりません: ";
    const Row rows[] = {
        {"inserted", [](AppViewModel&) {}, pressAndFinish, "completed", "✅ Editor に直接挿入 (AX)", "",
         Window::none, "", false},
        {"copied, automatic insertion off", [](AppViewModel& vm) { vm.setAutoPasteEnabled(false); }, pressAndFinish,
         "completed", copied, "", Window::none, "", false},
        {"target gone",
         [this](AppViewModel&) {
             paster.outcome = TextInjectionOutcome::copiedToClipboardFallback("Editor を前面に切り替えられませんでした");
         },
         pressAndFinish, "completed", "📋 コピー済み (Editor を前面に切り替えられませんでした)", "", Window::none, "", false},
        {"silence", [this](AppViewModel&) { recorder.samples.assign(8000, 0.0f); }, pressAndFinish, "notice",
         "🔇 音声が検出されませんでした", "マイクのミュート設定", Window::notice,
         "マイクから音声信号が検出されませんでした（無音）。", true},
        {"too short", [this](AppViewModel&) { recorder.samples.assign(1000, 0.3f); }, pressAndFinish, "notice",
         "⏱ 短すぎて聞き取れませんでした", "キーを押したまま話し", Window::notice, "録音が短すぎたため", true},
        {"no model for the English-only mode",
         [this](AppViewModel& vm) {
             engine->transcriberHasEG2 = false;
             vm.setEngineMode(EngineMode::pureEG2English);
         },
         pressAndFinish, "notice", "⚠️ 英語モデル (EG2) が見つかりません", searchedFolders, Window::error,
         "音声認識エラー: " + searchedFolders, true},
        {"no microphone", [this](AppViewModel&) { recorder.startFailure = "使用できるマイクがありません"; },
         pressAndFinish, "notice", "🎙 マイクを開始できませんでした", "使用できるマイクがありません", Window::error,
         "マイクの開始に失敗しました: 使用できるマイクがありません", true},
        {"busy with the previous dictation, the key held", [this](AppViewModel&) { dictate(); },
         [this](AppViewModel&) { pushToTalk.press(); }, "notice", "⏳ 前の音声を認識中です", "終わってから",
         Window::notice, "前の文字起こしが終わっていないため", true},
        {"busy, the key released while it runs", [this](AppViewModel&) { dictate(); },
         [this](AppViewModel&) { dictate(); }, "notice", "⏳ 前の音声を認識中だったため、録音しませんでした",
         "終わってから", Window::notice, "前の文字起こしが終わっていないため", true},
        {"busy, the key released after its result", [this](AppViewModel&) { dictate(); },
         [this](AppViewModel&) {
             pushToTalk.press();
             finishWork();
             pushToTalk.release();
         },
         "notice", "⏳ 前の音声を認識中だったため、録音しませんでした", "もう一度キーを押して話してください",
         Window::notice, "前の文字起こしが終わっていなかったため", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        engine = std::make_shared<FakeEngine>();
        paster = {};
        recorder.samples = std::vector<float>(16000, 0.25f);
        recorder.startFailure.reset();
        overlay.calls.clear();
        AppViewModel& vm = makeWatched();
        // The settings document outlives each controller: back to the defaults.
        vm.setAutoPasteEnabled(true);
        vm.setEngineMode(EngineMode::hybridJaEn);
        row.arrange(vm);
        const std::size_t shownBefore = overlay.calls.size();
        row.press(vm);

        ASSERT_GT(overlay.calls.size(), shownBefore) << "the overlay said nothing";
        const FakeOverlay::Shown& shown = overlay.calls.back();
        EXPECT_EQ(shown.mode, row.overlayMode);
        EXPECT_EQ(shown.summary, row.headline);
        if (row.overlayMode == "notice") {
            EXPECT_EQ(shown.text.rfind(row.detailStart, 0), 0u) << shown.text;
        }
        const auto& windowText = row.window == Window::error    ? vm.errorMessage()
                                 : row.window == Window::notice ? vm.statusNoticeMessage()
                                                                : std::optional<std::string>();
        if (row.window == Window::none) {
            EXPECT_EQ(vm.errorMessage(), std::nullopt);
            EXPECT_EQ(vm.statusNoticeMessage(), std::nullopt);
        } else {
            ASSERT_TRUE(windowText);
            EXPECT_EQ(windowText->rfind(row.windowTextStart, 0), 0u) << *windowText;
        }
        if (row.trayTitle) {
            ASSERT_TRUE(vm.dictationNotice());
            EXPECT_EQ(vm.dictationNotice()->title, row.headline);
            EXPECT_EQ(vm.dictationNotice()->windowText, *windowText);
        } else {
            EXPECT_EQ(vm.dictationNotice(), std::nullopt);
        }
    }
}

TEST_F(TranscriptionFixture, ANoticeLastsWhileItsReasonDoes) {
    AppViewModel& vm = makeWatched();
    // A press refused while the previous dictation is recognised: its notice ends with that
    // recognition, in the overlay, the window and the tray.
    dictate();
    dictate();
    ASSERT_TRUE(vm.dictationNotice());
    EXPECT_EQ(vm.statusNoticeMessage(), std::string(AppViewModel::busyNotice));
    finishWork();
    EXPECT_EQ(overlay.lastMode(), "completed");
    EXPECT_EQ(vm.dictationNotice(), std::nullopt);
    EXPECT_EQ(vm.statusNoticeMessage(), std::nullopt);

    // A silent one: until the next recording starts, or the window's notice is closed.
    recorder.samples.assign(8000, 0.0f);
    dictate();
    ASSERT_TRUE(vm.dictationNotice());
    recorder.samples.assign(16000, 0.25f);
    pushToTalk.press();
    EXPECT_EQ(vm.dictationNotice(), std::nullopt) << "a recording runs: nothing is wrong now";
    pushToTalk.release();
    finishWork();
    recorder.samples.assign(8000, 0.0f);
    dictate();
    ASSERT_TRUE(vm.dictationNotice());
    vm.dismissStatusNotice();
    EXPECT_EQ(vm.dictationNotice(), std::nullopt);

    // A failed start: until the window's banner goes.
    recorder.startFailure = "使用できるマイクがありません";
    pushToTalk.press();
    ASSERT_TRUE(vm.dictationNotice());
    vm.dismissErrorMessage();
    EXPECT_EQ(vm.dictationNotice(), std::nullopt);

    // The same while a file is transcribed, also when that ends in an error.
    pelora::testing::TempDir folder;
    const std::filesystem::path file = folder / "memo.wav";
    std::ofstream(file) << "not really sound";
    engine->buildFailure = "モデルを読み込めません";
    AppViewModel& filing = makeWatched();
    filing.transcribeAudioFile(file);
    ASSERT_TRUE(filing.isTranscribing());
    dictate();
    ASSERT_TRUE(filing.dictationNotice());
    EXPECT_EQ(filing.dictationNotice()->title, std::string(AppViewModel::busyFileReleasedNoticeTitle));
    finishWork();
    EXPECT_FALSE(filing.isTranscribing());
    EXPECT_EQ(filing.dictationNotice(), std::nullopt);
    EXPECT_EQ(filing.statusNoticeMessage(), std::nullopt);
}

TEST_F(TranscriptionFixture, ARefusedPressIsToldAgainAtItsRelease) {
    // A person speaking does not watch the overlay at the press: the refusal is that press's
    // outcome, and its release says it again. The earlier work's result is delivered as ever.
    pelora::testing::TempDir folder;
    const std::filesystem::path file = folder / "memo.wav";
    std::ofstream(file) << "not really sound";
    struct Row {
        const char* name;
        bool file;         // the earlier work is a file's transcription (it fails), else a dictation
        bool handsFree;    // the refused press is a double tap's second press
        bool heldPastEnd;  // the earlier work ends while the key is still held
        std::string pressTitle;
        std::string releaseTitle;
        std::string releaseDetail;
        std::string windowAtRelease;
        bool resumesTranscribing;  // the overlay goes back to the running recognition afterwards
    };
    const std::string dictationPress(AppViewModel::busyNoticeTitle), filePress(AppViewModel::busyFileNoticeTitle);
    const std::string dictationRelease(AppViewModel::busyReleasedNoticeTitle);
    const std::string fileRelease(AppViewModel::busyFileReleasedNoticeTitle);
    const std::string again(AppViewModel::busyReleasedNoticeDetail), later(AppViewModel::busyNoticeDetail);
    const std::string busy(AppViewModel::busyNotice), wasBusy(AppViewModel::busyReleasedNotice);
    const Row rows[] = {
        {"released while the dictation runs", false, false, false, dictationPress, dictationRelease, later, busy, true},
        {"held past the dictation's result", false, false, true, dictationPress, dictationRelease, again, wasBusy,
         false},
        {"a double tap held past the result", false, true, true, dictationPress, dictationRelease, again, wasBusy,
         false},
        {"released while the file runs", true, false, false, filePress, fileRelease, later, busy, true},
        {"held past the file's end", true, false, true, filePress, fileRelease, again, wasBusy, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        engine = std::make_shared<FakeEngine>();
        paster = {};
        recorder.starts = 0;
        AppViewModel& vm = makeWatched();
        if (row.file) {
            engine->buildFailure = "モデルを読み込めません";
            vm.transcribeAudioFile(file);
        } else {
            dictate();
        }
        ASSERT_TRUE(vm.isTranscribing());
        const int startsBefore = recorder.starts;
        const int lockEndsBefore = pushToTalk.lockEnds;

        if (row.handsFree) {
            pushToTalk.press();
            pushToTalk.release();  // a quick tap: the watcher's stop would wait, the second press comes first
            pushToTalk.pressed = true;
            pushToTalk.onStart(true);
            EXPECT_EQ(pushToTalk.lockEnds, lockEndsBefore + 1) << "the refused double tap locks nothing";
            EXPECT_FALSE(vm.isHandsFreeLocked());
        } else {
            pushToTalk.press();
        }
        ASSERT_EQ(overlay.lastMode(), "notice");
        EXPECT_EQ(overlay.calls.back().summary, row.pressTitle);
        EXPECT_TRUE(overlay.calls.back().resumesTranscribing);
        EXPECT_EQ(vm.statusNoticeMessage(), busy);

        if (row.heldPastEnd) {
            finishWork();
            EXPECT_FALSE(vm.isTranscribing());
            if (!row.file) {
                EXPECT_EQ(overlay.lastMode(), "completed") << "the earlier result is shown as ever";
                ASSERT_EQ(paster.insertions.size(), 1u);
                EXPECT_EQ(vm.history().size(), 1u);
            }
            EXPECT_EQ(vm.statusNoticeMessage(), busy) << "the window keeps the refusal until the release";
            ASSERT_TRUE(vm.dictationNotice());
        }
        pushToTalk.release();

        ASSERT_EQ(overlay.lastMode(), "notice");
        EXPECT_EQ(overlay.calls.back().summary, row.releaseTitle);
        EXPECT_EQ(overlay.calls.back().text, row.releaseDetail);
        EXPECT_EQ(overlay.calls.back().resumesTranscribing, row.resumesTranscribing);
        EXPECT_EQ(vm.statusNoticeMessage(), row.windowAtRelease);
        ASSERT_TRUE(vm.dictationNotice());
        EXPECT_EQ(vm.dictationNotice()->title, row.releaseTitle);
        EXPECT_EQ(recorder.starts, startsBefore) << "the refused press stays refused";
        EXPECT_FALSE(vm.isRecording());

        finishWork();
        EXPECT_FALSE(vm.isTranscribing());
        EXPECT_EQ(recorder.starts, startsBefore);
        if (!row.file) {
            EXPECT_EQ(paster.insertions.size(), 1u) << "the earlier text arrives once";
        }
        if (!row.heldPastEnd) {
            EXPECT_EQ(vm.statusNoticeMessage(), std::nullopt) << "the work ended after the release: its end answers";
        }
        // The next press records.
        pushToTalk.press();
        EXPECT_TRUE(vm.isRecording());
        EXPECT_EQ(vm.dictationNotice(), std::nullopt);
        pushToTalk.release();
        finishWork();
    }
}

TEST_F(TranscriptionFixture, ARefusedPressTheWatcherForgetsLeavesNoNoticeBehind) {
    // A key configuration that drops the held press: its release never comes, so the
    // refusal's notice goes with the work it waited on.
    AppViewModel& vm = makeWatched();
    dictate();
    pushToTalk.press();
    EXPECT_EQ(vm.statusNoticeMessage(), std::string(AppViewModel::busyNotice));
    pushToTalk.dropOnNextConfiguration = true;
    vm.setPushToTalkKey(PTTShortcutKey::rightControl);
    EXPECT_EQ(vm.statusNoticeMessage(), std::string(AppViewModel::busyNotice)) << "the work still runs";
    finishWork();
    EXPECT_EQ(overlay.lastMode(), "completed");
    EXPECT_EQ(vm.statusNoticeMessage(), std::nullopt);
    EXPECT_EQ(vm.dictationNotice(), std::nullopt);
}

namespace {

// The overlay's window as far as a presenter drives it.
struct OffscreenHUDWindow final : HUDWindow {
    bool onScreen = false;
    bool isOnScreen() const override { return onScreen; }
    void setIgnoresMouseEvents(bool) override {}
    void placeAt(HUDPoint) override {}
    void orderFront() override { onScreen = true; }
    void orderOut() override { onScreen = false; }
};

}  // namespace

TEST_F(TranscriptionFixture, NoOverlayStateSaysTranscribingWhileNothingIs) {
    // The real overlay over the controller's endings, followed for seconds afterwards: it
    // hides, or shows a recognition that still runs, or its resul
    enum class After { hidden, transcribing };
    struct Row {
        const char* name;
        std::function<void(AppViewModel&)> arrange;
        std::function<void()> press;
        After after;  // 6 s after the last notice appeared
    };
    const auto pressAndFinish = [this] {
        dictate();
        finishWork();
    };
    const Row rows[] = {
        {"nothing heard in the sound", [this](AppViewModel&) { engine->speech->text = ""; },
         pressAndFinish, After::hidden},
        {"too short", [this](AppViewModel&) { recorder.samples.assign(1000, 0.3f); },
         pressAndFinish, After::hidden},
        {"recognition error",
         [this](AppViewModel&) { engine->speech->failure = "認識できませんでした"; },
         pressAndFinish, After::hidden},
        {"no model for the English-only mode",
         [this](AppViewModel& vm) {
             engine->transcriberHasEG2 = false;
             vm.setEngineMode(EngineMode::pureEG2English);
         },
         pressAndFinish, After::hidden},
        {"no microphone",
         [this](AppViewModel&) { recorder.startFailure = "使用できるマイクがありません"; },
         pressAndFinish, After::hidden},
        {"a press refused while the recognition runs", [this](AppViewModel&) { dictate(); },
         [this] { dictate(); }, After::transcribing},
        {"a press refused, its recognition ending meanwhile",
         [this](AppViewModel&) { dictate(); },
         [this] {
             pushToTalk.press();
             scheduler.advance(1s);
             finishWork();
             pushToTalk.release();
         },
         After::hidden},
        {"a refused press released, then the recognition fails",
         [this](AppViewModel&) {
             engine->speech->failure = "認識できませんでした";
             dictate();
         },
         [this] {
             dictate();
             scheduler.advance(1s);
             finishWork();
         },
         After::hidden},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        engine = std::make_shared<FakeEngine>();
        recorder.samples = std::vector<float>(16000, 0.25f);
        recorder.startFailure.reset();
        OffscreenHUDWindow window;
        HUDPresenter presenter(window, scheduler, {});
        overlay.mirror = &presenter;
        AppViewModel& vm = makeWatched();
        vm.setEngineMode(EngineMode::hybridJaEn);
        row.arrange(vm);
        row.press();

        const auto shows = [&] { return std::string(presenter.stateModel().mode().caseName()); };
        ASSERT_TRUE(window.onScreen) << "the ending is shown";
        for (int step = 0; step < 60; ++step) {
            scheduler.advance(100ms);
            if (shows() == "transcribing") {
                ASSERT_TRUE(vm.isTranscribing()) << "at " << (step + 1) * 100 << " ms";
            }
        }
        EXPECT_EQ(shows(), row.after == After::hidden ? "hidden" : "transcribing");
        EXPECT_EQ(window.onScreen, row.after != After::hidden);
        if (row.after == After::transcribing) {
            // The recognition's end replaces it, and that ends too.
            finishWork();
            EXPECT_EQ(shows(), "completed");
            scheduler.advance(HUDPresenter::otherHideDelay);
            EXPECT_EQ(shows(), "hidden");
        }
        vm.setEngineMode(EngineMode::hybridJaEn);  // the settings outlive the controller
        model.reset();
        overlay.mirror = nullptr;
    }
}

// ---- races ----

TEST_F(TranscriptionFixture, APressWhileTranscribingIsRefusedAndTheNextOneAfterItWorks) {
    AppViewModel& vm = makeWatched();
    dictate();
    ASSERT_TRUE(vm.isTranscribing());
    pushToTalk.press();
    EXPECT_FALSE(vm.isRecording());
    EXPECT_EQ(recorder.starts, 1);
    pushToTalk.release();
    vm.toggleManualRecording();
    EXPECT_FALSE(vm.isRecording());
    EXPECT_EQ(transcription.jobs.size(), 1u);
    finishWork();
    EXPECT_FALSE(vm.isTranscribing());
    ASSERT_EQ(vm.history().size(), 1u);

    dictate();
    EXPECT_EQ(recorder.starts, 2);
    EXPECT_EQ(transcription.jobs.size(), 2u);
    finishWork();
    EXPECT_EQ(vm.history().size(), 2u);
    EXPECT_EQ(engine->builds, 1) << "the second dictation reuses the transcriber";
}

TEST_F(TranscriptionFixture, TheFirstDictationRacingTheBootBuildsItsOwnTranscriber) {
    engine->modelsPresent = true;
    AppViewModel& vm = makeWatched();
    vm.bootEngine();  // worker 1: the boot
    dictate();        // worker 2: the dictation's own transcriber
    ASSERT_EQ(workers.jobs.size(), 2u);
    auto bootJob = std::move(workers.jobs.front());
    workers.jobs.pop_front();
    workers.runNext();  // the dictation's build
    scheduler.runPosted();
    ASSERT_EQ(engine->built.size(), 1u);
    const auto dictations = engine->built[0];
    EXPECT_EQ(vm.transcriber(), dictations.lock());
    EXPECT_FALSE(vm.isEngineLoaded()) << "a dictation's build is not the boot's";
    EXPECT_EQ(vm.engineStatusText(), "音声認識エンジンを準備中...");
    ASSERT_EQ(workers.jobs.size(), 1u);  // its recognition, holding its transcriber

    bootJob();
    scheduler.runPosted();
    ASSERT_EQ(engine->built.size(), 2u);
    EXPECT_EQ(vm.transcriber(), engine->built[1].lock()) << "the boot's transcriber replaces it";
    EXPECT_TRUE(vm.isEngineLoaded());
    EXPECT_FALSE(dictations.expired()) << "the run still holds the one it started on";

    workers.runNext();
    scheduler.runPosted();
    EXPECT_TRUE(dictations.expired());
    EXPECT_FALSE(vm.isTranscribing());
    ASSERT_EQ(vm.history().size(), 1u);
    EXPECT_EQ(vm.currentResult()->text, "今日は晴れです。");
    EXPECT_EQ(vm.engineStatusText(), "準備完了");
}

TEST_F(TranscriptionFixture, ABootThatEndsFirstKeepsItsTranscriberForTheWaitingDictation) {
    engine->modelsPresent = true;
    AppViewModel& vm = makeWatched();
    dictate();  // worker 1: the dictation's build
    vm.bootEngine();  // worker 2
    auto dictationBuild = std::move(workers.jobs.front());
    workers.jobs.pop_front();
    workers.runNext();  // the boot
    scheduler.runPosted();
    const auto boots = vm.transcriber();
    ASSERT_TRUE(boots);
    dictationBuild();
    scheduler.runPosted();
    EXPECT_EQ(vm.transcriber(), boots);
    EXPECT_TRUE(vm.isEngineLoaded());
    finishWork();
    EXPECT_EQ(vm.history().size(), 1u);
}

// ---- lifetime ----

TEST_F(TranscriptionFixture, WorkInFlightWhenTheControllerGoesDoesNothing) {
    struct Row {
        const char* name;
        int workersToRunBefore;  // 0: the build is queued; 1: recognition is queued
        bool insertionPending;
    };
    const Row rows[] = {
        {"transcriber being built", 0, false},
        {"recognition running", 1, false},
        {"result posted, not yet delivered", 2, false},
        {"insertion under way", 99, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        paster = {};
        if (row.insertionPending) paster.outcome.reset();
        overlay.calls.clear();
        cues.played.clear();
        workers.jobs.clear();
        make();
        dictate();
        for (int i = 0; i < row.workersToRunBefore && !workers.jobs.empty(); ++i) {
            workers.runNext();
            if (i + 1 < row.workersToRunBefore) scheduler.runPosted();
        }
        if (row.insertionPending) {
            finishWork();
            ASSERT_EQ(paster.insertions.size(), 1u);
        }
        const auto overlayCalls = overlay.calls.size();
        model.reset();
        workers.runAll();
        scheduler.runPosted();
        workers.runAll();
        scheduler.runPosted();
        if (row.insertionPending) paster.insertions[0].done(TextInjectionOutcome::injectedViaAX("Editor"));
        EXPECT_EQ(overlay.calls.size(), overlayCalls);
        EXPECT_EQ(cues.played, std::vector<std::string>{"Tink"});
        EXPECT_EQ(paster.insertions.size(), row.insertionPending ? 1u : 0u);
        for (const auto& built : engine->built) EXPECT_TRUE(built.expired());
    }
}

// Real worker threads and the Qt main loop: the controller is destroyed while a recognition
// blocks on its worker; the worker then finishes and posts into a queue whose controller is
// gone. Meaningful above all in the sanitizer build (PELORA_SANITIZE), where a touch of the
// destroyed controller is a reported error.
TEST(TranscriptionLifetimeTest, DestructionWithARecognitionRunningOnARealWorker) {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "transcription-tests";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
    ControllerFakes fakes;
    QtMainThreadScheduler scheduler;
    auto engine = std::make_shared<FakeEngine>();
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> answered{false};
    engine->speech->beforeAnswer = [&entered, released, &answered] {
        entered.set_value();
        released.wait();
        answered = true;
    };
    auto vm = std::make_unique<AppViewModel>(fakes.over(scheduler, engine));
    fakes.pushToTalk.press();
    fakes.pushToTalk.release();
    ASSERT_TRUE(vm->isTranscribing());
    // The build posts back; the recognition then starts on a second worker and blocks.
    auto enteredFuture = entered.get_future();
    QElapsedTimer clock;
    clock.start();
    while (enteredFuture.wait_for(0ms) != std::future_status::ready && clock.elapsed() < 60'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(enteredFuture.wait_for(0ms), std::future_status::ready);
    const std::weak_ptr<const PeloraHybridTranscriber> transcriber = vm->transcriber();
    const auto overlayCalls = fakes.overlay.calls.size();

    vm.reset();
    EXPECT_FALSE(transcriber.expired()) << "the running recognition holds its transcriber";
    release.set_value();
    clock.restart();
    while ((!answered || !transcriber.expired()) && clock.elapsed() < 60'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(answered);
    EXPECT_TRUE(transcriber.expired());
    EXPECT_EQ(fakes.overlay.calls.size(), overlayCalls);
    EXPECT_TRUE(fakes.paster.insertions.empty());
    EXPECT_EQ(fakes.cues.played, std::vector<std::string>{"Tink"});
}

}  // namespace
