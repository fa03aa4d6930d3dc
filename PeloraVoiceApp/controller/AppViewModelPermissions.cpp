// The permission state kept current (at start, every 1.2 s, on activation, after each
// insertion), its notices, the repairs the permission card and sheet offer, and the
// earlier editions running beside this one.
#include "PeloraVoiceApp/controller/AppViewModel.h"

#include <utility>

namespace pelora {

using P = AppViewModelProperty;

void AppViewModel::setStatusNotice(std::string_view text) {
    assign(statusNoticeMessage_, std::optional<std::string>(std::string(text)), P::statusNoticeMessage);
}

std::string AppViewModel::folderNotOpenedNotice(const std::filesystem::path& folder) {
    return "フォルダを開けませんでした。次のフォルダをファイルマネージャーなどで開いてください: " + folder.string();
}

void AppViewModel::folderCouldNotBeOpened(const std::filesystem::path& folder) {
    setStatusNotice(folderNotOpenedNotice(folder));
}

void AppViewModel::clearMicrophoneError() {
    if (errorMessage_ && errorMessage_->find("マイク") != std::string::npos)
        assign(errorMessage_, std::optional<std::string>(), P::errorMessage);
}

void AppViewModel::refreshPermissions() {
    if (const auto read = c_.permissions.checkPermissionHealth()) {
        const PermissionHealthStatus old = permissionHealth_;
        // The desktop's first reading is the state the program starts in: nothing was granted.
        const bool firstReading = !std::exchange(permissionsRead_, true);
        firstPermissionReadTimer_.cancel();
        if (*read != old) {
            assign(permissionHealth_, *read, P::permissionHealth);
            if (!firstReading) {
                withdrawNoticesOfLostPermissions(old, *read);
                announceGrantedPermissions(old, *read);
            }
        } else if (firstReading) {
            // Equal to the initial values, but now a reading: a missing microphone is shown.
            notify(P::permissionHealth);
        }
    }
    // Every tick, so that the earlier-edition banner comes and goes within one period.
    assign(conflictingLegacyApps_, c_.permissions.detectRunningLegacyPeloraApps(), P::conflictingLegacyApps);
}

void AppViewModel::announceGrantedPermissions(const PermissionHealthStatus& old, const PermissionHealthStatus& now) {
    const bool couldInject = old.accessibilityTrusted || old.postEventPermitted;
    const bool canInject = now.accessibilityTrusted || now.postEventPermitted;
    if (!couldInject && canInject) {
        setStatusNotice(accessibilityGrantedNotice);
        // Keys that could not be posted or grabbed before are configured again now.
        applyShortcutSettings();
    } else if (!old.microphoneAuthorized && now.microphoneAuthorized) {
        setStatusNotice(microphoneGrantedNotice);
        clearMicrophoneError();
    }
}

void AppViewModel::withdrawNoticesOfLostPermissions(const PermissionHealthStatus& old, const PermissionHealthStatus& now) {
    if (!statusNoticeMessage_) return;
    const std::string& notice = *statusNoticeMessage_;
    if (old.microphoneAuthorized && !now.microphoneAuthorized) {
        for (std::string_view working : {microphoneGrantedNotice, microphoneRegrantedAfterResetNotice,
                                         microphoneReregisteredNotice}) {
            if (notice == working) {
                dismissStatusNotice();
                return;
            }
            // The settings page's reset puts the reconnect's line under its own, which stays true.
            const std::string line = "\n" + std::string(working);
            if (notice.size() > line.size() && notice.ends_with(line)) {
                setStatusNotice(std::string_view(notice).substr(0, notice.size() - line.size()));
                return;
            }
        }
    }
    const bool accessibilityLost = old.accessibilityTrusted && !now.accessibilityTrusted;
    const bool insertionLost = old.canInjectReliably() && !now.canInjectReliably();
    if ((accessibilityLost || insertionLost) && notice == accessibilityGrantedNotice) dismissStatusNotice();
}

void AppViewModel::checkConflictingLegacyApps() {
    assign(conflictingLegacyApps_, c_.permissions.detectRunningLegacyPeloraApps(), P::conflictingLegacyApps);
    if (!conflictingLegacyApps_.empty()) setStatusNotice(legacyEditionRunningNotice);
}

void AppViewModel::startPermissionMonitor() {
    const Liveness weak = liveness();
    permissionMonitorTimer_ = c_.scheduler.repeatEvery(permissionMonitorPeriod, [weak] {
        if (auto self = weak.lock()) (*self)->refreshPermissions();
    });
    // The desktop's first reading usually comes within milliseconds of the start; the
    // window should not show the permissions as missing until the first tick.
    if (!permissionsRead_) {
        firstPermissionReadTimer_ = c_.scheduler.repeatEvery(firstPermissionReadPeriod, [weak] {
            if (auto self = weak.lock()) (*self)->refreshPermissions();
        });
    }
}

void AppViewModel::requestPermissions() {
    assign(permissionHealth_, c_.permissions.requestAllInjectionPermissions(), P::permissionHealth);
    permissionsRead_ = true;
    firstPermissionReadTimer_.cancel();
}

void AppViewModel::requestAndOpenAccessibility() {
    c_.permissions.requestAccessibilityAndOpenSettings();
    refreshPermissions();
}

void AppViewModel::resetAndRePromptAccessibility() {
    ++accessibilityResets_;
    c_.permissions.resetAccessibilityPermissionAndPrompt();
    refreshPermissions();
    setStatusNotice(accessibilityResetNotice);
}

void AppViewModel::revealAppInFinder() { c_.permissions.revealAppInFinder(); }

void AppViewModel::openInputMonitoringSettings() { c_.permissions.openInputMonitoringSettings(); }

void AppViewModel::openMicrophoneSettings() {
    const MicrophoneAuthorizationStatus status = c_.recorder.authorizationStatus();
    if (status == MicrophoneAuthorizationStatus::authorized) {
        c_.permissions.openMicrophoneSettings();
        return;
    }
    const Liveness weak = liveness();
    c_.scheduler.post([weak, status] {
        auto self = weak.lock();
        if (!self) return;
        if (status == MicrophoneAuthorizationStatus::notDetermined) {
            (*self)->c_.recorder.requestPermission([weak](bool granted) {
                auto again = weak.lock();
                if (!again) return;
                (*again)->refreshPermissions();
                if (!granted) (*again)->c_.permissions.openMicrophoneSettings();
            });
            return;
        }
        (*self)->c_.permissions.resetMicrophonePermissionAndPrompt([weak](bool granted) {
            auto again = weak.lock();
            if (!again) return;
            (*again)->refreshPermissions();
            if (granted) {
                (*again)->setStatusNotice(microphoneRegrantedAfterResetNotice);
                (*again)->clearMicrophoneError();
            }
        });
    });
}

void AppViewModel::resetAndRePromptMicrophone() {
    const Liveness weak = liveness();
    const std::uint64_t accessibilityResets = accessibilityResets_;
    c_.scheduler.post([weak, accessibilityResets] {
        auto self = weak.lock();
        if (!self) return;
        (*self)->c_.permissions.resetMicrophonePermissionAndPrompt([weak, accessibilityResets](bool granted) {
            auto again = weak.lock();
            if (!again) return;
            AppViewModel& model = **again;
            model.refreshPermissions();
            std::string notice(granted ? microphoneReregisteredNotice : microphoneResetPendingNotice);
            // The sound server answers at once: an accessibility reset of the same press
            // (the settings page's) would otherwise lose its notice within a moment.
            if (model.accessibilityResets_ != accessibilityResets)
                notice = std::string(accessibilityResetNotice) + "\n" + notice;
            model.setStatusNotice(notice);
            if (granted) model.clearMicrophoneError();
        });
    });
}

void AppViewModel::terminateConflictingLegacyApps() {
    const Liveness weak = liveness();
    // The exits are awaited off the main thread; the list and the hot keys follow when they are in.
    c_.permissions.terminateRunningLegacyPeloraApps([weak](int exited) {
        auto self = weak.lock();
        if (!self) return;
        AppViewModel& model = **self;
        model.assign(model.conflictingLegacyApps_, model.c_.permissions.detectRunningLegacyPeloraApps(),
                     P::conflictingLegacyApps);
        if (exited <= 0) return;
        // The old edition's grab is gone: take the hot key again.
        model.applyShortcutSettings();
        model.setStatusNotice("✓ 旧バージョンの PeloraVoice (" + std::to_string(exited) + "件) を終了しました。再挿入キー (" +
                              model.reinsertBadge() + ") の二重ペースト競合が解消されました。");
    });
}

}  // namespace pelora
