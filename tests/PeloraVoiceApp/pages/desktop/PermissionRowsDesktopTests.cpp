// The permission card's and the sheet's rows over the session's real sources: the
// accessibility bus's switch, a sound server stopped and started by its process id, and a
// file manager on the session bus that records what it is asked to show; and the window's
// notices about permissions, as a screen reader reads them.
#include "tests/PeloraVoiceApp/pages/PagesFixture.h"

#include "PeloraVoiceApp/controller/DesktopPermissionAccess.h"
#include "PeloraVoiceApp/pages/PermissionSheetView.h"
#include "PeloraVoiceApp/pages/PermissionStepRow.h"
#include "PeloraVoiceApp/pages/ShortcutsPageView.h"
#include "PeloraVoiceApp/system/PasterPermissions.h"
#include "PeloraVoiceApp/system/SessionPermissionSources.h"
#include "PeloraVoiceApp/window/CardFrame.h"
#include "PeloraVoiceApp/window/ElidedLabel.h"
#include "PeloraVoiceApp/window/MainWorkspaceView.h"
#include "PeloraVoiceApp/window/MenuBarExtra.h"
#include "PeloraVoiceApp/window/SidebarView.h"
#include "PeloraVoiceApp/window/StatusNoticeLine.h"
#include "PeloraVoiceApp/window/StudioPage.h"
#include "PeloraVoiceApp/window/PeloraVoiceApplication.h"
#include "platform/audio/PulseAudioService.h"
#include "platform/keymonitor/X11KeyMonitor.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateSoundServer.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/SessionAccessibility.h"
#include "tests/support/TempDir.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include <algorithm>
#include <thread>

using namespace std::chrono_literals;
using namespace pelora;
using namespace pelora::pages;
using namespace pelora::pages_testing;
using pelora::testing::ChildProcess;
using pelora::testing::PrivateSoundServer;
using pelora::testing::ScopedEnvironment;
using pelora::testing::TempDir;

namespace {

// The desktop's permission reads and repairs, as the program builds them; `adjust` may
// change a source before they are made.
struct SessionDesktop {
    using Adjust = std::function<void(PasterPermissions::Sources&)>;
    explicit SessionDesktop(MainThreadScheduler& scheduler, std::optional<std::string> executablePath = std::nullopt,
                            const Adjust& adjust = nullptr)
        : permissions(sources(executablePath, adjust)), access(permissions, scheduler) {}

    PasterPermissions::Sources sources(const std::optional<std::string>& executablePath, const Adjust& adjust) {
        PasterPermissions::Sources made = sessionPermissionSources(keys, audio);
        if (executablePath) made.executablePath = *executablePath;
        if (adjust) adjust(made);
        return made;
    }

    keymonitor::X11KeyMonitor keys;
    audio::PulseAudioService audio;
    PasterPermissions permissions;
    DesktopPermissionAccess access;
};

class PermissionRowsDesktop : public PagesFixture {
protected:
    void SetUp() override {
        PagesFixture::SetUp();
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "runs in the private desktop";
    }
    void TearDown() override {
        sheet_.reset();
        page_.reset();
        PagesFixture::TearDown();
        model.reset();
        desktop_.reset();
        pelora::testing::setAccessibilityEnabled(true);
    }
    // The page and the sheet over a controller that reads `desktop`.
    void show(std::unique_ptr<SessionDesktop> desktop) {
        desktop_ = std::move(desktop);
        realPermissions = &desktop_->access;
        makeAdapter();
        page_ = std::make_unique<ShortcutsPageView>(*adapter_);
        sheet_ = std::make_unique<PermissionSheetView>(*adapter_);
    }
    // Controller ticks, each 1.2 s apart in real time too, until `done` or about 15 s.
    bool ticksUntil(const std::function<bool()>& done) {
        for (int tick = 0; tick < 12 && !done(); ++tick) {
            std::this_thread::sleep_for(1200ms);
            scheduler.advance(1200ms);
            QCoreApplication::processEvents();
        }
        return done();
    }
    // Shown as granted: the badge reading "許可済み", no button.
    static bool readsGranted(const PermissionStepRow* row) { return readsBadge(row, "許可済み"); }
    // A microphone is there or not; nothing is granted: "使用可能", no button.
    static bool readsAvailable(const PermissionStepRow* row) { return readsBadge(row, "使用可能"); }
    static bool readsBadge(const PermissionStepRow* row, const char* badge) {
        return row->grantedBadge()->isVisibleTo(row) && row->grantedBadge()->text() == QString::fromUtf8(badge) &&
               !row->button()->isVisibleTo(row);
    }
    static bool offersButton(const PermissionStepRow* row) {
        return row->button()->isVisibleTo(row) && !row->grantedBadge()->isVisibleTo(row);
    }

    std::unique_ptr<SessionDesktop> desktop_;
    std::unique_ptr<ShortcutsPageView> page_;
    std::unique_ptr<PermissionSheetView> sheet_;
};

// With the session's accessibility switched off both rows offer their button; pressing
// either switches it on on the bus, and the row reads "許可済み" by the next tick.
TEST_F(PermissionRowsDesktop, TheAccessibilityButtonSwitchesTheBusOn) {
    struct Case {
        const char* name;
        std::function<PermissionStepRow*()> row;
    };
    const Case cases[] = {
        {"settings page", [this] { return page_->accessibilityRow(); }},
        {"permission sheet", [this] { return sheet_->accessibilityRow(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pelora::testing::setAccessibilityEnabled(false);
        ASSERT_FALSE(pelora::testing::accessibilityEnabled());
        auto desktop = std::make_unique<SessionDesktop>(scheduler);
        ASSERT_FALSE(desktop->permissions.refreshNow().accessibilityTrusted);
        show(std::move(desktop));
        for (PermissionStepRow* row : {page_->accessibilityRow(), sheet_->accessibilityRow()})
            EXPECT_TRUE(offersButton(row));
        EXPECT_TRUE(shown(child(*sheet_, "accessibilityRepair"), *sheet_));

        c.row()->button()->click();
        EXPECT_TRUE(pelora::testing::accessibilityEnabled()) << "IsEnabled on the accessibility bus";
        scheduler.advance(AppViewModel::permissionMonitorPeriod);
        for (PermissionStepRow* row : {page_->accessibilityRow(), sheet_->accessibilityRow()})
            EXPECT_TRUE(readsGranted(row));
        EXPECT_FALSE(shown(child(*sheet_, "accessibilityRepair"), *sheet_));
        TearDown();
    }
}

// The microphone rows follow a sound server of the test's own: killed by its process id,
// both rows offer their button and the sheet its repair; started again, "使用可能".
TEST_F(PermissionRowsDesktop, TheMicrophoneRowsFollowTheSoundServer) {
    PrivateSoundServer server;
    ScopedEnvironment address("PULSE_SERVER", server.address());
    auto desktop = std::make_unique<SessionDesktop>(scheduler);
    ASSERT_TRUE(pelora::testing::waitUntil(10s, [&] { return desktop->permissions.refreshNow().microphoneAuthorized; }))
        << "the sound server is reached";
    show(std::move(desktop));
    auto rows = [&] { return std::array{page_->microphoneRow(), sheet_->microphoneRow()}; };
    for (PermissionStepRow* row : rows()) EXPECT_TRUE(readsAvailable(row));

    server.kill();
    EXPECT_TRUE(ticksUntil([&] { return offersButton(page_->microphoneRow()); })) << "the server is gone";
    EXPECT_TRUE(offersButton(sheet_->microphoneRow()));
    EXPECT_TRUE(shown(child(*sheet_, "microphoneRepair"), *sheet_));

    server.start();
    EXPECT_TRUE(ticksUntil([&] { return readsAvailable(page_->microphoneRow()); })) << "the server is back";
    EXPECT_TRUE(readsAvailable(sheet_->microphoneRow()));
    EXPECT_FALSE(shown(child(*sheet_, "microphoneRepair"), *sheet_));
    EXPECT_EQ(model->statusNoticeMessage(), "✓ マイクが使えるようになりました！音声入力が利用可能です。");
}

// A file manager of the test's own on the session bus, recording each call.
class FileManagerStandIn {
public:
    FileManagerStandIn()
        : process_({.argv = {PELORA_SOURCE_DIR "/tests/support/programs/file_manager_standin.py", "--calls",
                             (dir_ / "calls.jsonl").string(), "--ready", (dir_ / "ready").string()},
                    .log = dir_ / "standin.log"}) {
        if (!pelora::testing::waitUntil(10s, [&] { return std::filesystem::exists(dir_ / "ready"); }))
            throw std::runtime_error("the file manager stand-in did not take its name: " +
                                     pelora::testing::readFile(dir_ / "standin.log"));
    }
    // Each call as recorded: method and URIs.
    std::vector<nlohmann::json> calls() const {
        std::vector<nlohmann::json> found;
        std::ifstream in(dir_ / "calls.jsonl");
        for (std::string line; std::getline(in, line);) found.push_back(nlohmann::json::parse(line));
        return found;
    }

private:
    TempDir dir_;
    ChildProcess process_;
};

// "ファイルマネージャでアプリを表示" asks the desktop's file manager to show the program
// itself, by a file URI that stays valid for folders with spaces, quotes and Japanese names.
TEST_F(PermissionRowsDesktop, TheRevealAsksTheFileManagerToShowTheProgram) {
    FileManagerStandIn fileManager;
    TempDir folder;
    const std::filesystem::path odd = folder.path() / "Pelora Voice's 2" / "アプリ #1" / "PeloraVoice2";
    std::error_code error;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", error).string();
    struct Case {
        const char* name;
        std::optional<std::string> executablePath;
        std::string expectedPath;
    };
    const Case cases[] = {
        {"this program", std::nullopt, self},
        {"a folder with spaces, a quote, a hash and Japanese", odd.string(), odd.string()},
    };
    pelora::testing::setAccessibilityEnabled(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = fileManager.calls().size();
        auto desktop = std::make_unique<SessionDesktop>(scheduler, c.executablePath);
        desktop->permissions.refreshNow();
        show(std::move(desktop));
        auto* reveal = child<QPushButton>(*sheet_, "revealApp");
        ASSERT_TRUE(shown(reveal, *sheet_));
        EXPECT_EQ(reveal->text(), QString::fromUtf8("ファイルマネージャでアプリを表示"));
        reveal->click();
        const auto calls = fileManager.calls();
        ASSERT_EQ(calls.size(), before + 1);
        EXPECT_EQ(calls.back()["method"], "ShowItems");
        // One valid URI (nothing left unescaped that a URI may not hold) naming the file.
        const std::string uri = calls.back()["uris"][0];
        EXPECT_EQ(uri.rfind("file:///", 0), 0u) << uri;
        EXPECT_EQ(uri.find_first_of(" \"<>\\^`{|}"), std::string::npos) << uri;
        EXPECT_TRUE(std::all_of(uri.begin(), uri.end(), [](char ch) { return ch > 0x20 && ch < 0x7f; })) << uri;
        const QUrl parsed(QString::fromStdString(uri), QUrl::StrictMode);
        ASSERT_TRUE(parsed.isValid()) << uri;
        EXPECT_EQ(parsed.toLocalFile().toStdString(), c.expectedPath) << uri;
        page_.reset();
        sheet_.reset();
        adapter_.reset();
        model.reset();
        desktop_.reset();
    }
}

// Started as the program starts (the desktop's reads made, the controller and its window
// at once after them) with accessibility on and no microphone: nothing was granted, so
// through several ticks the notice line stays empty. The microphone coming while the
// program runs is announced.
TEST_F(PermissionRowsDesktop, OnlyAPermissionGrantedWhileRunningIsAnnounced) {
    const std::string accessibilityNotice =
        "✓ アクセシビリティ権限が有効になりました！すべてのアプリへの直接テキスト挿入が利用可能です。";
    const std::string microphoneNotice = "✓ マイクが使えるようになりました！音声入力が利用可能です。";
    ASSERT_TRUE(pelora::testing::accessibilityEnabled());
    PrivateSoundServer server;
    ScopedEnvironment address("PULSE_SERVER", server.address());
    server.kill();
    desktop_ = std::make_unique<SessionDesktop>(scheduler);
    realPermissions = &desktop_->access;
    make();
    auto app = std::make_unique<PeloraVoiceApp>(*model);
    app->setQuitHandler([] {});
    app->mainWindow().openAtDefaultSize();
    auto notices = [&] {
        std::vector<std::string> read;
        for (const auto& object : ownAccessibleObjects())
            if (object.showing && (object.name == accessibilityNotice || object.name == microphoneNotice))
                read.push_back(object.name);
        return read;
    };

    EXPECT_TRUE(ticksUntil([&] { return model->permissionHealth().accessibilityTrusted; }));
    int ticks = 0;
    ticksUntil([&] { return ++ticks > 3; });
    EXPECT_FALSE(model->permissionHealth().microphoneAuthorized);
    EXPECT_EQ(model->statusNoticeMessage(), std::nullopt);
    EXPECT_EQ(notices(), std::vector<std::string>{});

    server.start();
    EXPECT_TRUE(ticksUntil([&] { return model->statusNoticeMessage().has_value(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(notices(), std::vector<std::string>{microphoneNotice});
    app.reset();
}

// The program over a sound server of the test's own, booted and ready. The microphone goes
// (its source unloaded, or the whole server killed): within a few ticks the tray, the
// sidebar as a screen reader reads it and the studio's banner say that no microphone can be
// used, and nothing is announced. It comes back: "準備完了" again, by itself, and the notice
// says the microphone can be used. It goes again: the notice that it works goes with it, so
// that at each step the notice line, the banner, the sidebar and the tray agree.
TEST_F(PermissionRowsDesktop, NoMicrophoneIsSaidUntilOneComesBack) {
    const std::string noMicrophone = "使用できるマイクがありません";
    const std::string microphoneBack = "✓ マイクが使えるようになりました！音声入力が利用可能です。";
    struct Case {
        const char* name;
        std::function<void(PrivateSoundServer&)> remove;
        std::function<void(PrivateSoundServer&)> restore;
    };
    const Case cases[] = {
        {"the virtual microphone unloaded",
         [](PrivateSoundServer& server) {
             const auto r = server.run({"pactl", "unload-module", "module-remap-source"});
             ASSERT_EQ(r.exitCode, 0) << r.err;
         },
         [](PrivateSoundServer& server) {
             auto r = server.run({"pactl", "load-module", "module-remap-source", "source_name=virtmic",
                                  "master=micfeed.monitor"});
             ASSERT_EQ(r.exitCode, 0) << r.err;
             r = server.run({"pactl", "set-default-source", "virtmic"});
             ASSERT_EQ(r.exitCode, 0) << r.err;
         }},
        {"the sound server killed", [](PrivateSoundServer& server) { server.kill(); },
         [](PrivateSoundServer& server) { server.start(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateSoundServer server;
        ScopedEnvironment address("PULSE_SERVER", server.address());
        desktop_ = std::make_unique<SessionDesktop>(scheduler);
        ASSERT_TRUE(pelora::testing::waitUntil(10s, [&] { return desktop_->permissions.refreshNow().microphoneAuthorized; }))
            << "the sound server is reached";
        realPermissions = &desktop_->access;
        make();
        auto app = std::make_unique<PeloraVoiceApp>(*model);
        app->setQuitHandler([] {});
        app->start();
        workers.runAll();
        scheduler.runPosted();
        MenuBarExtra& tray = app->menuBarExtra();
        MainWorkspaceView& window = app->mainWindow();
        auto sidebarReads = [&](const std::string& text) {
            return window.sidebar()->statusLabel()->fullText().toStdString() == text;
        };
        // What the window and the tray say, and which notice a screen reader finds.
        auto expectAgreement = [&](bool microphone, std::optional<std::string> notice) {
            EXPECT_EQ(tray.statusItem()->text().toStdString(), microphone ? "● 準備完了" : "○ " + noMicrophone);
            EXPECT_TRUE(sidebarReads(microphone ? "準備完了" : noMicrophone));
            EXPECT_EQ(window.studioPage()->permissionBanner()->isVisibleTo(&window), !microphone);
            if (!microphone) {
                EXPECT_EQ(window.studioPage()->permissionTitle()->text().toStdString().rfind(noMicrophone, 0), 0u);
            }
            EXPECT_EQ(showingObjects("label", noMicrophone).size(), microphone ? 0u : 1u) << "the sidebar's status on the bus";
            EXPECT_EQ(model->statusNoticeMessage(), notice);
            EXPECT_EQ(window.noticeLine()->isVisibleTo(&window), notice.has_value());
            if (notice) {
                EXPECT_EQ(window.noticeLine()->textLabel()->text().toStdString(), *notice);
            }
            EXPECT_EQ(showingObjects("label", microphoneBack).size(), notice == microphoneBack ? 1u : 0u)
                << "the notice line on the bus";
        };
        ASSERT_EQ(tray.statusItem()->text().toStdString(), "● 準備完了");
        ASSERT_TRUE(sidebarReads("準備完了"));

        c.remove(server);
        EXPECT_TRUE(ticksUntil([&] { return tray.statusItem()->text().toStdString() == "○ " + noMicrophone; }))
            << tray.statusItem()->text().toStdString();
        expectAgreement(false, std::nullopt);

        c.restore(server);
        EXPECT_TRUE(ticksUntil([&] { return tray.statusItem()->text().toStdString() == "● 準備完了"; }))
            << tray.statusItem()->text().toStdString();
        expectAgreement(true, microphoneBack);

        c.remove(server);
        EXPECT_TRUE(ticksUntil([&] { return tray.statusItem()->text().toStdString() == "○ " + noMicrophone; }))
            << "gone again: " << tray.statusItem()->text().toStdString();
        expectAgreement(false, std::nullopt);
        app.reset();
        model.reset();
        desktop_.reset();
    }
}

// The studio's banner and the toolbar's badge as a screen reader reads them. With only the
// microphone missing they say what helps and the banner's button does what the sheet's
// microphone button does (the sound settings, here a stand-in that records its start);
// while accessibility is missing they speak of permissions and open the sheet. Keys are not
// sent on this display (as without XTest), so that accessibility alone decides insertion.
TEST_F(PermissionRowsDesktop, TheBannerAndTheBadgeSpeakOfWhatIsMissing) {
    const std::string noMicrophoneTitle =
        "使用できるマイクがありません。マイクをつなぐか、サウンド設定で録音できる入力を選んでください";
    struct Texts {
        std::string title, caption, button, badge, tooltip;
    };
    const Texts microphoneTexts{noMicrophoneTitle,
                                "マイクをつなぐか既定の入力を選び直すと、自動で検出して音声入力できるようになります。",
                                "サウンド設定を開く...", "マイクの接続が必要", "マイクの接続とサウンド設定の入力を確認します"};
    const Texts permissionTexts{"", "権限を設定すると、すべてのアプリへシームレスに音声入力できるようになります。",
                                "権限を設定...", "権限設定が必要", "マイクとアクセシビリティの権限を設定します"};
    struct Case {
        const char* name;
        bool soundServer;
        bool accessibility;
        Texts texts;
        bool opensSoundSettings;
    };
    Texts accessibilityOnly = permissionTexts;
    accessibilityOnly.title = "アクセシビリティ権限を有効にすると、入力欄へ直接テキストを自動挿入できます";
    Texts both = permissionTexts;
    both.title = noMicrophoneTitle;
    const Case cases[] = {
        {"the sound server gone", false, true, microphoneTexts, true},
        {"accessibility off", true, false, accessibilityOnly, false},
        {"both", false, false, both, false},
    };
    PrivateSoundServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment address("PULSE_SERVER", c.soundServer ? server.address() : "unix:/nonexistent");
        pelora::testing::setAccessibilityEnabled(c.accessibility);
        auto started = std::make_shared<std::vector<std::vector<std::string>>>();
        desktop_ = std::make_unique<SessionDesktop>(scheduler, std::nullopt, [started](PasterPermissions::Sources& s) {
            s.syntheticEventsReach = [] { return false; };
            s.programInstalled = [](const std::string& name) { return name == "pavucontrol"; };
            s.startDetached = [started](const std::vector<std::string>& argv) {
                started->push_back(argv);
                return true;
            };
        });
        ASSERT_TRUE(pelora::testing::waitUntil(10s, [&] {
            const PermissionHealthStatus read = desktop_->permissions.refreshNow();
            return read.microphoneAuthorized == c.soundServer && read.accessibilityTrusted == c.accessibility;
        })) << "the desktop reads as the case wants";
        realPermissions = &desktop_->access;
        recorder.status = c.soundServer ? MicrophoneAuthorizationStatus::authorized : MicrophoneAuthorizationStatus::denied;
        make();
        auto app = std::make_unique<PeloraVoiceApp>(*model);
        app->setQuitHandler([] {});
        app->start();
        workers.runAll();
        scheduler.advance(AppViewModel::permissionMonitorPeriod);
        MainWorkspaceView& window = app->mainWindow();
        ASSERT_TRUE(window.studioPage()->permissionBanner()->isVisibleTo(&window));

        const auto objects = ownAccessibleObjects();
        auto read = [&](const std::string& name, const char* role) {
            return std::count_if(objects.begin(), objects.end(), [&](const pelora::testing::AccessibleObject& o) {
                return o.showing && o.name == name && o.role == role;
            });
        };
        EXPECT_EQ(read(c.texts.title, "label"), 1) << c.texts.title;
        EXPECT_EQ(read(c.texts.caption, "label"), 1) << c.texts.caption;
        EXPECT_EQ(read(c.texts.button, "push button"), 1) << c.texts.button;
        EXPECT_EQ(read(c.texts.badge, "push button"), 1) << c.texts.badge;
        EXPECT_EQ(window.permissionAction()->toolTip().toStdString(), c.texts.tooltip);

        auto button = std::find_if(objects.begin(), objects.end(), [&](const pelora::testing::AccessibleObject& o) {
            return o.showing && o.name == c.texts.button && o.role == "push button";
        });
        ASSERT_NE(button, objects.end());
        ASSERT_TRUE(overTheBus([&] { return pelora::testing::performAccessibleAction(*button, "Press"); }));
        // The toolkit clicks a pressed button a moment later; the repair then starts from the main loop.
        EXPECT_TRUE(spinUntil([&] {
            scheduler.runPosted();
            return model->isPermissionSheetPresented() || !started->empty();
        }));
        EXPECT_EQ(model->isPermissionSheetPresented(), !c.opensSoundSettings);
        const std::vector<std::vector<std::string>> soundSettings{{"pavucontrol", "--tab=4"}};
        EXPECT_EQ(*started, c.opensSoundSettings ? soundSettings : std::vector<std::vector<std::string>>{});
        app.reset();
        model.reset();
        desktop_.reset();
    }
}

}  // namespace
