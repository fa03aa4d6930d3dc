// Permission monitoring, its notices and repairs, and the earlier editions beside this one:
// on a manual clock over fakes, and once against real stand-in processes.
#include "tests/PeloraVoiceApp/controller/ControllerFakes.h"

#include "PeloraVoiceApp/controller/DesktopPermissionAccess.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

using namespace pelora;
using namespace pelora::controller_testing;
using namespace std::chrono_literals;
using pelora::testing::TempDir;

namespace {

const std::string axNotice = "✓ アクセシビリティ権限が有効になりました！すべてのアプリへの直接テキスト挿入が利用可能です。";
const std::string micNotice = "✓ マイクが使えるようになりました！音声入力が利用可能です。";
const std::string legacyNotice =
    "⚠️ 旧バージョンの PeloraVoice が同時起動しています。ショートカット競合を防ぐため、必要に応じてバナーから終了できます。";
const std::string axResetNotice =
    "アクセシビリティとマイクの接続をやり直しました。反映されない場合は「状態を再確認」を押してください。";
const std::string micRegrantNotice =
    "✓ サウンドサーバーに再接続し、マイクが使えるようになりました！音声入力が利用可能です。";
const std::string micReregisteredNotice = "✓ サウンドサーバーに再接続し、音声取得が有効になりました！";
const std::string micResetPendingNotice =
    "マイクへの接続をやり直しました。サウンドサーバーと入力デバイスを確認してください。";
const std::string micError = "使用できるマイクがありません。マイクをつなぐかサウンド設定で入力を選び直し、直らない場合は権限設定の「サウンドサーバーに再接続して再確認」を押してください。";
const std::string otherError = "音声認識エラー: 何か";

PermissionHealthStatus health(bool ax, bool post, bool listen, bool mic) { return {ax, post, listen, mic}; }

LegacyPeloraAppInfo legacy(int pid, std::string name = "PeloraVoice") {
    return {pid, std::move(name), std::nullopt, std::string("/opt/PeloraVoice/PeloraVoice")};
}

class PermissionMonitor : public ControllerFixture {
protected:
    // Counts the shortcut settings applied from the moment it is called.
    int& followShortcutApplications(AppViewModel& vm) {
        applied_ = 0;
        vm.setSettingsEffectObserverForTesting([this](std::string_view effect) {
            if (effect == "applyShortcutSettings") ++applied_;
        });
        return applied_;
    }
    // Puts an error into the banner the way the controller does (a refused microphone).
    void refuseMicrophone(AppViewModel& vm) {
        recorder.status = MicrophoneAuthorizationStatus::denied;
        vm.toggleManualRecording();
        scheduler.runPosted();
        ASSERT_FALSE(permissions.resetAnswers.empty());
        auto answer = std::move(permissions.resetAnswers.back());
        permissions.resetAnswers.clear();
        answer(false);
        ASSERT_EQ(vm.errorMessage(), micError);
    }
    int applied_ = 0;
};

TEST_F(PermissionMonitor, FlagTransitionsGiveTheirNoticeOnceWithinOneTick) {
    // Two banners about the microphone (a refusal, a start that failed) and one that is not.
    enum class Banner { refused, startFailed, nothingToReinsert };
    struct Case {
        const char* name;
        PermissionHealthStatus before, after;
        Banner banner;
        std::optional<std::string> notice;
        bool shortcutsApplied;
        bool errorCleared;
    };
    const Case cases[] = {
        {"accessibility granted", health(false, false, true, true), health(true, false, true, true), Banner::refused,
         axNotice, true, false},
        {"event posting granted", health(false, false, true, true), health(false, true, true, true),
         Banner::startFailed, axNotice, true, false},
        {"posting added to accessibility", health(true, false, true, true), health(true, true, true, true),
         Banner::refused, std::nullopt, false, false},
        {"microphone granted clears a refusal", health(true, true, true, false), health(true, true, true, true),
         Banner::refused, micNotice, false, true},
        {"microphone granted clears a failed start", health(true, true, true, false), health(true, true, true, true),
         Banner::startFailed, micNotice, false, true},
        {"microphone granted keeps an error about something else", health(true, true, true, false),
         health(true, true, true, true), Banner::nothingToReinsert, micNotice, false, false},
        {"both at once: the accessibility notice only", health(false, false, true, false),
         health(true, true, true, true), Banner::refused, axNotice, true, false},
        {"accessibility revoked", health(true, true, true, true), health(false, false, true, true), Banner::refused,
         std::nullopt, false, false},
        {"microphone revoked", health(true, true, true, true), health(true, true, true, false), Banner::refused,
         std::nullopt, false, false},
        {"listening changed alone", health(true, true, false, true), health(true, true, true, true),
         Banner::startFailed, std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        permissions.health = c.before;
        recorder.status = MicrophoneAuthorizationStatus::authorized;
        AppViewModel& vm = make();
        if (c.banner == Banner::refused) {
            refuseMicrophone(vm);
            permissions.health = c.before;  // the refusal re-read what the fake says
            vm.refreshPermissions();
        } else if (c.banner == Banner::startFailed) {
            recorder.startFailure = "デバイスがありません";
            vm.toggleManualRecording();
            recorder.startFailure.reset();
        } else {
            vm.reinsertLastTranscription(false);
            scheduler.runPosted();
            ASSERT_EQ(vm.errorMessage(), "再挿入できる文字起こし履歴がまだありません");
        }
        const std::optional<std::string> errorBefore = vm.errorMessage();
        ASSERT_TRUE(errorBefore.has_value());
        ASSERT_EQ(vm.statusNoticeMessage(), std::nullopt);
        int& applied = followShortcutApplications(vm);
        RecordingListener listener;
        listener.model = &vm;
        vm.addListener(&listener);

        permissions.health = c.after;
        scheduler.advance(1199ms);
        EXPECT_EQ(vm.permissionHealth(), c.before) << "no tick yet";
        scheduler.advance(1ms);
        EXPECT_EQ(vm.permissionHealth(), c.after);
        EXPECT_EQ(vm.statusNoticeMessage(), c.notice);
        EXPECT_EQ(applied, c.shortcutsApplied ? 1 : 0);
        EXPECT_EQ(vm.errorMessage(), c.errorCleared ? std::nullopt : errorBefore);

        // Later ticks without a change post nothing.
        scheduler.advance(1200ms * 3);
        EXPECT_EQ(listener.count(AppViewModelProperty::permissionHealth), 1);
        EXPECT_EQ(listener.count(AppViewModelProperty::statusNoticeMessage), c.notice ? 1 : 0);
        EXPECT_EQ(applied, c.shortcutsApplied ? 1 : 0);
        vm.removeListener(&listener);
    }
}

// A notice that says the microphone or accessibility works is withdrawn by the tick that
// reads it gone again; any other notice, and a notice about what is still there, stays.
TEST_F(PermissionMonitor, ANoticeThatSomethingWorksGoesWhenItIsGoneAgain) {
    // Brings the notice: the tick after `health` is in, or a repair that ends with `health`.
    using Announce = std::function<void(AppViewModel&)>;
    const auto tickTo = [this](PermissionHealthStatus now) -> Announce {
        return [this, now](AppViewModel&) {
            permissions.health = now;
            scheduler.advance(AppViewModel::permissionMonitorPeriod);
        };
    };
    const auto microphoneRepair = [this](std::function<void(AppViewModel&)> press) -> Announce {
        return [this, press](AppViewModel& vm) {
            recorder.status = MicrophoneAuthorizationStatus::denied;
            press(vm);
            scheduler.runPosted();
            ASSERT_EQ(permissions.resetAnswers.size(), 1u);
            permissions.health.microphoneAuthorized = true;
            auto answer = std::move(permissions.resetAnswers.front());
            permissions.resetAnswers.clear();
            answer(true);
        };
    };
    struct Case {
        const char* name;
        PermissionHealthStatus start;
        Announce announce;
        std::string notice;
        PermissionHealthStatus later;
        std::optional<std::string> noticeLater;
    };
    const Case cases[] = {
        {"microphone back, then gone", health(true, true, true, false), tickTo(health(true, true, true, true)),
         micNotice, health(true, true, true, false), std::nullopt},
        {"microphone back, then gone with accessibility", health(true, true, true, false),
         tickTo(health(true, true, true, true)), micNotice, health(false, false, true, false), std::nullopt},
        {"microphone back, then accessibility gone", health(true, true, true, false),
         tickTo(health(true, true, true, true)), micNotice, health(false, false, true, true), micNotice},
        {"microphone back by the sheet's button, then gone", health(true, true, true, false),
         microphoneRepair([](AppViewModel& vm) { vm.openMicrophoneSettings(); }), micRegrantNotice,
         health(true, true, true, false), std::nullopt},
        {"microphone back by the reconnect, then gone", health(true, true, true, false),
         microphoneRepair([](AppViewModel& vm) { vm.resetAndRePromptMicrophone(); }), micReregisteredNotice,
         health(true, true, true, false), std::nullopt},
        {"accessibility reset and reconnect in one press, then the microphone gone", health(true, true, true, false),
         microphoneRepair([](AppViewModel& vm) {
             vm.resetAndRePromptMicrophone();
             vm.resetAndRePromptAccessibility();
         }),
         axResetNotice + "\n" + micReregisteredNotice, health(true, true, true, false), axResetNotice},
        {"accessibility on, then off", health(false, false, true, true), tickTo(health(true, false, true, true)),
         axNotice, health(false, false, true, true), std::nullopt},
        {"accessibility on, then off while keys can still be sent", health(false, false, true, true),
         tickTo(health(true, true, true, true)), axNotice, health(false, true, true, true), std::nullopt},
        {"event posting on, then off", health(false, false, true, true), tickTo(health(false, true, true, true)),
         axNotice, health(false, false, true, true), std::nullopt},
        {"accessibility on, then the microphone gone", health(false, false, true, true),
         tickTo(health(true, true, true, true)), axNotice, health(true, true, true, false), axNotice},
        {"accessibility reset, then the microphone gone", health(true, true, true, true),
         [](AppViewModel& vm) { vm.resetAndRePromptAccessibility(); }, axResetNotice,
         health(true, true, true, false), axResetNotice},
        {"earlier edition warning, then the microphone gone", health(true, true, true, true),
         [this](AppViewModel&) {
             permissions.legacyApps = {legacy(300)};
             make();  // the warning belongs to the start
         },
         legacyNotice, health(true, true, true, false), legacyNotice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        permissions.health = c.start;
        permissions.legacyApps.clear();
        recorder.status = MicrophoneAuthorizationStatus::authorized;
        make();
        c.announce(*model);
        AppViewModel& vm = *model;
        ASSERT_EQ(vm.statusNoticeMessage(), c.notice);
        RecordingListener listener;
        listener.model = &vm;
        vm.addListener(&listener);

        permissions.health = c.later;
        scheduler.advance(AppViewModel::permissionMonitorPeriod);
        EXPECT_EQ(vm.permissionHealth(), c.later);
        EXPECT_EQ(vm.statusNoticeMessage(), c.noticeLater);
        EXPECT_EQ(listener.count(AppViewModelProperty::statusNoticeMessage), c.noticeLater == c.notice ? 0 : 1);
        vm.removeListener(&listener);
    }
    permissions.legacyApps.clear();
}

// The desktop's first reading arrives after the controller is made: it is the state the
// program starts in, announced by nothing, and only a later change gives a notice.
TEST_F(PermissionMonitor, TheFirstReadingIsTheStartNotAGrant) {
    struct Case {
        const char* name;
        PermissionHealthStatus start, later;
        std::optional<std::string> laterNotice;
    };
    const Case cases[] = {
        {"everything on, then nothing changes", health(true, true, true, true), health(true, true, true, true),
         std::nullopt},
        {"accessibility on, microphone off, then the microphone", health(true, true, true, false),
         health(true, true, true, true), micNotice},
        {"no way to insert, then accessibility", health(false, false, true, true), health(true, false, true, true),
         axNotice},
        {"nothing at all, then everything", health(false, false, false, false), health(true, true, true, true),
         axNotice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        permissions.read = false;
        permissions.health = c.start;
        AppViewModel& vm = make();
        EXPECT_EQ(vm.permissionHealth(), PermissionHealthStatus{}) << "nothing known yet";
        int& applied = followShortcutApplications(vm);
        RecordingListener listener;
        listener.model = &vm;
        vm.addListener(&listener);

        // In soon after the start: taken within a few tens of milliseconds, not at the first tick.
        scheduler.advance(AppViewModel::firstPermissionReadPeriod * 2);
        permissions.read = true;
        scheduler.advance(AppViewModel::firstPermissionReadPeriod);
        EXPECT_EQ(vm.permissionHealth(), c.start);
        EXPECT_EQ(scheduler.pendingTimerCount(), monitorTimers) << "the quick look ends with the first reading";
        scheduler.advance(AppViewModel::permissionMonitorPeriod * 3);
        EXPECT_EQ(vm.statusNoticeMessage(), std::nullopt);
        EXPECT_EQ(listener.count(AppViewModelProperty::statusNoticeMessage), 0);
        EXPECT_EQ(applied, 0) << "no shortcut is applied again for a state that did not change";

        permissions.health = c.later;
        scheduler.advance(AppViewModel::permissionMonitorPeriod);
        EXPECT_EQ(vm.permissionHealth(), c.later);
        EXPECT_EQ(vm.statusNoticeMessage(), c.laterNotice);
        vm.removeListener(&listener);
    }
    permissions.read = true;
}

// "No microphone" is told only from a reading of the desktop and never over a boot's progress.
// A first reading equal to the initial (all false) state is still published, so that a program
// started without a microphone says so.
TEST_F(PermissionMonitor, AMissingMicrophoneIsToldFromAReadingOutsideABoot) {
    struct Case {
        const char* name;
        bool read;
        PermissionHealthStatus health;
        bool booting;
        bool unavailable;
        int healthNotifications;
    };
    const Case cases[] = {
        {"not read yet", false, health(false, false, false, false), false, false, 0},
        {"read: nothing at all", true, health(false, false, false, false), false, true, 1},
        {"read: no microphone", true, health(true, true, true, false), false, true, 1},
        {"read: a microphone", true, health(true, true, true, true), false, false, 1},
        {"read: no microphone while booting", true, health(true, true, true, false), true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        permissions.read = false;
        permissions.health = c.health;
        AppViewModel& vm = make();
        if (c.booting) vm.bootEngine();
        ASSERT_EQ(vm.isLoadingEngine(), c.booting);
        EXPECT_FALSE(vm.isMicrophoneUnavailable()) << "nothing known yet";
        RecordingListener listener;
        listener.model = &vm;
        vm.addListener(&listener);
        permissions.read = c.read;
        scheduler.advance(AppViewModel::firstPermissionReadPeriod);
        EXPECT_EQ(vm.isMicrophoneUnavailable(), c.unavailable);
        EXPECT_EQ(listener.count(AppViewModelProperty::permissionHealth), c.healthNotifications);
        vm.removeListener(&listener);
    }
    permissions.read = true;
}

// The same over the desktop's own permission reads, whose first read of a slow
// accessibility bus comes well after the controller has looked.
TEST_F(PermissionMonitor, ASlowFirstReadOfTheDesktopGivesNoNotice) {
    std::atomic<bool> slow{true};
    PasterPermissions::Sources sources;
    sources.accessibilityTrusted = [&slow] {
        for (int i = 0; i < 300 && slow; ++i) std::this_thread::sleep_for(1ms);
        return true;
    };
    sources.syntheticEventsReach = [] { return true; };
    sources.rawKeyEventsReach = [] { return true; };
    sources.microphoneAuthorized = [] { return true; };
    PasterPermissions desktop(std::move(sources), 20ms);
    DesktopPermissionAccess access(desktop, scheduler, LegacyPeloraApps::Scope::current(), workers.spawner());
    realPermissions = &access;
    AppViewModel& vm = make();
    EXPECT_FALSE(vm.permissionHealth().accessibilityTrusted) << "made before the first read was in";
    slow = false;
    ASSERT_TRUE(pelora::testing::waitUntil(10s, [&] { return desktop.hasRead(); }));
    for (int tick = 0; tick < 3; ++tick) scheduler.advance(AppViewModel::permissionMonitorPeriod);
    EXPECT_EQ(vm.permissionHealth(), health(true, true, true, true));
    EXPECT_EQ(vm.statusNoticeMessage(), std::nullopt);
    model.reset();
    realPermissions = nullptr;
}

TEST_F(PermissionMonitor, AShortcutApplicationAfterAGrantTakesTheHotKeyAgain) {
    permissions.health = health(false, false, true, true);
    make();
    const int starts = reinsertShortcut.starts;
    permissions.health = health(true, true, true, true);
    scheduler.advance(1200ms);
    EXPECT_EQ(reinsertShortcut.starts, starts + 1);
}

TEST_F(PermissionMonitor, EarlierEditionsListFollowsEveryTickButWarnsOnlyAtStart) {
    AppViewModel& vm = make();
    EXPECT_TRUE(vm.conflictingLegacyApps().empty());
    EXPECT_EQ(vm.statusNoticeMessage(), std::nullopt);
    RecordingListener listener;
    listener.model = &vm;
    vm.addListener(&listener);

    struct Step {
        const char* name;
        std::vector<LegacyPeloraAppInfo> running;
        int notifications;  // of the list, in total so far
    };
    const Step steps[] = {
        {"one appears", {legacy(300)}, 1},
        {"unchanged", {legacy(300)}, 1},
        {"a second one", {legacy(300), legacy(301)}, 2},
        {"a field changes", {legacy(300), legacy(301, "PeloraVoice (旧バージョン)")}, 3},
        {"all gone", {}, 4},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        permissions.legacyApps = step.running;
        scheduler.advance(1200ms);
        EXPECT_EQ(vm.conflictingLegacyApps(), step.running);
        EXPECT_EQ(listener.count(AppViewModelProperty::conflictingLegacyApps), step.notifications);
    }
    EXPECT_EQ(vm.statusNoticeMessage(), std::nullopt) << "the warning belongs to the start";
    vm.removeListener(&listener);

    permissions.legacyApps = {legacy(300)};
    AppViewModel& again = make();
    EXPECT_EQ(again.conflictingLegacyApps(), permissions.legacyApps);
    EXPECT_EQ(again.statusNoticeMessage(), legacyNotice);
}

TEST_F(PermissionMonitor, TerminationRefreshesTheListAndTakesTheHotKeyBackWhenSomeExited) {
    struct Case {
        const char* name;
        int exited;
        std::vector<LegacyPeloraAppInfo> left;
        ReinsertShortcutPreset preset;
        std::optional<std::string> notice;
    };
    const Case cases[] = {
        {"two exited", 2, {}, ReinsertShortcutPreset::optionShiftV,
         "✓ 旧バージョンの PeloraVoice (2件) を終了しました。再挿入キー (Alt+Shift+V) の二重ペースト競合が解消されました。"},
        {"one of two exited", 1, {legacy(301)}, ReinsertShortcutPreset::commandShiftU,
         "✓ 旧バージョンの PeloraVoice (1件) を終了しました。再挿入キー (Super+Shift+U) の二重ペースト競合が解消されました。"},
        {"none exited", 0, {legacy(300), legacy(301)}, ReinsertShortcutPreset::optionShiftV, legacyNotice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        permissions.legacyApps = {legacy(300), legacy(301)};
        permissions.terminationAnswers.clear();
        AppViewModel& vm = make();
        vm.setReinsertShortcutPreset(c.preset);
        int& applied = followShortcutApplications(vm);

        vm.terminateConflictingLegacyApps();
        ASSERT_EQ(permissions.terminationAnswers.size(), 1u);
        EXPECT_EQ(vm.conflictingLegacyApps().size(), 2u) << "nothing changes before the exits are counted";
        permissions.legacyApps = c.left;
        permissions.terminationAnswers.front()(c.exited);
        EXPECT_EQ(vm.conflictingLegacyApps(), c.left);
        EXPECT_EQ(vm.statusNoticeMessage(), c.notice);
        EXPECT_EQ(applied, c.exited > 0 ? 1 : 0);
    }

    // An answer after the controller is gone does nothing.
    permissions.terminationAnswers.clear();
    make().terminateConflictingLegacyApps();
    model.reset();
    permissions.terminationAnswers.front()(1);
}

TEST_F(PermissionMonitor, RepairActionsReachTheDesktopAndSayWhatHappened) {
    struct Case {
        const char* name;
        std::function<void(AppViewModel&)> run;
        std::vector<std::string> actions;
        std::optional<std::string> notice;
    };
    const Case cases[] = {
        {"request all", [](AppViewModel& vm) { vm.requestAllPermissions(); }, {"requestAll"}, std::nullopt},
        {"accessibility prompt", [](AppViewModel& vm) { vm.requestAndOpenAccessibility(); },
         {"requestAccessibilityAndOpenSettings"}, axNotice},
        {"accessibility reset", [](AppViewModel& vm) { vm.resetAndRePromptAccessibility(); }, {"resetAccessibility"},
         axResetNotice},
        {"reveal", [](AppViewModel& vm) { vm.revealAppInFinder(); }, {"revealAppInFinder"}, std::nullopt},
        {"input monitoring", [](AppViewModel& vm) { vm.openInputMonitoringSettings(); },
         {"openInputMonitoringSettings"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        permissions.health = health(false, false, true, true);
        permissions.actions.clear();
        // Each repair that switches accessibility on does so at once.
        permissions.onAction = [this](const std::string& action) {
            if (action != "revealAppInFinder" && action != "openInputMonitoringSettings")
                permissions.health.accessibilityTrusted = true;
        };
        AppViewModel& vm = make();
        c.run(vm);
        EXPECT_EQ(permissions.actions, c.actions);
        EXPECT_EQ(vm.statusNoticeMessage(), c.notice);
        const bool switchedOn = !permissions.actions.empty() && permissions.health.accessibilityTrusted;
        EXPECT_EQ(vm.permissionHealth().accessibilityTrusted, switchedOn) << "the state is read again at once";
    }
    permissions.onAction = nullptr;
}

TEST_F(PermissionMonitor, MicrophoneSettingsAskAgainWhereThatCanHelp) {
    struct Case {
        const char* name;
        MicrophoneAuthorizationStatus status;
        bool granted;
        std::vector<std::string> actions;
        std::optional<std::string> notice;
        bool errorCleared;
    };
    const Case cases[] = {
        {"usable: the settings open at once", MicrophoneAuthorizationStatus::authorized, true,
         {"openMicrophoneSettings"}, std::nullopt, false},
        {"undecided, granted", MicrophoneAuthorizationStatus::notDetermined, true, {}, micNotice, true},
        {"undecided, refused: the settings open", MicrophoneAuthorizationStatus::notDetermined, false,
         {"openMicrophoneSettings"}, std::nullopt, false},
        {"refused, the reset helps", MicrophoneAuthorizationStatus::denied, true, {}, micRegrantNotice, true},
        {"refused, the reset does not help", MicrophoneAuthorizationStatus::denied, false, {}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        permissions.health = health(true, true, true, false);
        AppViewModel& vm = make();
        refuseMicrophone(vm);
        permissions.actions.clear();
        recorder.status = c.status;
        recorder.permissionAnswers.clear();

        vm.openMicrophoneSettings();
        scheduler.runPosted();
        if (c.status == MicrophoneAuthorizationStatus::notDetermined) {
            ASSERT_EQ(recorder.permissionAnswers.size(), 1u);
            permissions.health.microphoneAuthorized = c.granted;
            recorder.permissionAnswers.front()(c.granted);
        } else if (c.status == MicrophoneAuthorizationStatus::denied) {
            ASSERT_EQ(permissions.resetAnswers.size(), 1u);
            permissions.health.microphoneAuthorized = c.granted;
            permissions.resetAnswers.front()(c.granted);
            permissions.resetAnswers.clear();
        }
        EXPECT_EQ(permissions.actions, c.actions);
        EXPECT_EQ(vm.permissionHealth().microphoneAuthorized, c.granted && c.status != MicrophoneAuthorizationStatus::authorized);
        EXPECT_EQ(vm.statusNoticeMessage(), c.notice);
        EXPECT_EQ(vm.errorMessage(), c.errorCleared ? std::nullopt : std::optional<std::string>(micError));
    }
}

TEST_F(PermissionMonitor, ExplicitMicrophoneResetReportsEitherWay) {
    for (bool granted : {true, false}) {
        SCOPED_TRACE(granted ? "granted" : "not granted");
        permissions.health = health(true, true, true, false);
        AppViewModel& vm = make();
        refuseMicrophone(vm);
        vm.resetAndRePromptMicrophone();
        EXPECT_TRUE(permissions.resetAnswers.empty()) << "the reset starts from the main loop";
        scheduler.runPosted();
        ASSERT_EQ(permissions.resetAnswers.size(), 1u);
        permissions.health.microphoneAuthorized = granted;
        permissions.resetAnswers.front()(granted);
        permissions.resetAnswers.clear();
        // When granted, the tick's notice is replaced by the reset's own.
        EXPECT_EQ(vm.statusNoticeMessage(), granted ? micReregisteredNotice : micResetPendingNotice);
        EXPECT_EQ(vm.errorMessage(), granted ? std::nullopt : std::optional<std::string>(micError));
    }
    // A reset whose controller is gone before it starts asks nothing.
    make().resetAndRePromptMicrophone();
    model.reset();
    scheduler.runPosted();
    EXPECT_TRUE(permissions.resetAnswers.empty());
}

// ---- against real processes ----

// Copies of sleep(1) named PeloraVoice in a display name of their own, seen by the real
// /proc search through the desktop's permission access.
class RealEarlierEditions : public PermissionMonitor {
protected:
    void SetUp() override {
        executable_ = dir_ / "PeloraVoice";
        std::filesystem::copy_file("/bin/sleep", executable_);
    }
    void TearDown() override {
        for (pid_t pid : children_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    pid_t spawnStandIn() {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const std::string displayVariable = "DISPLAY=" + display_;
            char* const argv[] = {const_cast<char*>("PeloraVoice"), const_cast<char*>("600"), nullptr};
            char* const envp[] = {const_cast<char*>(displayVariable.c_str()), nullptr};
            ::execve(executable_.c_str(), argv, envp);
            ::_exit(127);
        }
        children_.push_back(pid);
        return pid;
    }
    // The stand-in has replaced the forked copy of this program. The new executable shows
    // in /proc a moment before the new environment does, so both are waited for.
    void waitForExec(pid_t pid) {
        const auto entry = std::filesystem::path("/proc") / std::to_string(pid);
        for (int i = 0; i < 500; ++i) {
            std::error_code error;
            if (std::filesystem::read_symlink(entry / "exe", error) == executable_) {
                std::ifstream environ(entry / "environ", std::ios::binary);
                const std::string variables{std::istreambuf_iterator<char>(environ), std::istreambuf_iterator<char>()};
                if (variables.find("DISPLAY=" + display_) != std::string::npos) return;
            }
            std::this_thread::sleep_for(10ms);
        }
        FAIL() << "the stand-in did not start";
    }
    LegacyPeloraApps::Scope scope() const {
        return {"/proc", static_cast<int>(::getpid()), static_cast<unsigned>(::getuid()), display_};
    }

    TempDir dir_;
    std::filesystem::path executable_;
    std::string display_ = ":pelora-after-" + std::to_string(::getpid());
    std::vector<pid_t> children_;
};

TEST_F(RealEarlierEditions, AStandInAppearsWithinOneTickAndIsGoneAfterTermination) {
    PasterPermissions::Sources sources;
    sources.accessibilityTrusted = [] { return true; };
    sources.syntheticEventsReach = [] { return true; };
    sources.rawKeyEventsReach = [] { return true; };
    sources.microphoneAuthorized = [] { return true; };
    PasterPermissions desktop(std::move(sources));
    DesktopPermissionAccess access(desktop, scheduler, scope(), workers.spawner());
    realPermissions = &access;
    AppViewModel& vm = make();
    EXPECT_TRUE(vm.conflictingLegacyApps().empty());

    const pid_t pid = spawnStandIn();
    waitForExec(pid);
    scheduler.advance(1200ms);
    ASSERT_EQ(vm.conflictingLegacyApps().size(), 1u);
    EXPECT_EQ(vm.conflictingLegacyApps()[0].pid, pid);
    EXPECT_EQ(vm.conflictingLegacyApps()[0].appName, "PeloraVoice");
    EXPECT_EQ(vm.conflictingLegacyApps()[0].bundlePath, executable_.string());

    vm.terminateConflictingLegacyApps();
    ASSERT_EQ(workers.jobs.size(), 1u) << "the exits are awaited on a worker";
    workers.runAll();
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    std::erase(children_, pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    scheduler.runPosted();
    EXPECT_TRUE(vm.conflictingLegacyApps().empty());
    EXPECT_EQ(vm.statusNoticeMessage(),
              "✓ 旧バージョンの PeloraVoice (1件) を終了しました。再挿入キー (Alt+Shift+V) の二重ペースト競合が解消されました。");
    model.reset();
}

}  // namespace
