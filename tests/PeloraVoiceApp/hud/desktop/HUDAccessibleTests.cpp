// The overlay as a screen reader meets it on the accessibility bus of the private test
// desktop: a notification named with what the pill shows, its state text a label, its
// buttons named push buttons that work over the bus; each new state is heard; and none of
// it takes the focus from the field being dictated into.
#include "PeloraVoiceApp/QtMainThreadScheduler.h"
#include "PeloraVoiceApp/hud/HUDFloatingView.h"
#include "PeloraVoiceApp/hud/HUDPanel.h"
#include "tests/support/AccessibleEvents.h"
#include "tests/support/AccessibleTree.h"
#include "tests/support/DesktopTestBed.h"
#include "tests/support/SessionAccessibility.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QScreen>

#include "tests/PeloraVoiceApp/hud/desktop/HUDDesktopSupport.h"

#include <unistd.h>

#include <functional>
#include <future>
#include <string>

using namespace std::chrono_literals;

namespace {

using namespace hud_desktop;
using pelora::testing::AccessibleEvent;
using pelora::testing::AccessibleEventListener;
using pelora::testing::AccessibleTreeNode;

using pelora::testing::overTheBus;
constexpr auto pump = pelora::testing::pumpEvents;

class HUDOnTheBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pelora::testing::insideDesktopTestBed()) << "run this program under pelora-desktop-run";
        desktopApplication();
        ASSERT_NE(x.display(), nullptr);
    }

    // Qt joins the accessibility bus once a window has been shown, from its main loop.
    static bool onTheBus() {
        static bool joined = false;
        QElapsedTimer clock;
        clock.start();
        while (!joined && clock.elapsed() < 60'000) {
            joined = !overTheBus([] { return pelora::testing::accessibleObjects(::getpid()); }).empty();
            if (!joined) spinFor(100ms);
        }
        return joined;
    }

    AccessibleTreeNode tree() {
        EXPECT_TRUE(onTheBus()) << "this program never appeared on the accessibility bus";
        return pelora::testing::readAccessibleTree(getpid(), pump);
    }
    // The overlay in the tree: this program's notification.
    static const AccessibleTreeNode* overlayIn(const AccessibleTreeNode& root) {
        return root.find([](const AccessibleTreeNode& o) { return o.role == "notification"; });
    }
    static QRect box(const AccessibleTreeNode& object) {
        if (!object.extents) return {};
        return QRect((*object.extents)[0], (*object.extents)[1], (*object.extents)[2], (*object.extents)[3]);
    }
    QRect onScreen(const HUDPanel& panel, const QRectF& local) const {
        return local.translated(panel.pos()).toAlignedRect();
    }

    XSession x;
};

struct StateCase {
    const char* state;
    std::function<void(HUDPanel&)> show;
    std::string spoken;
    bool buttons;
};

const StateCase stateCases[] = {
    {"recording into a named target",
     [](HUDPanel& p) { p.showRecording(3.2, 0.4f, "EG2", std::string("Editor"), false); }, "録音中 · 入力先: Editor",
     false},
    {"recording locked, no target", [](HUDPanel& p) { p.showRecording(1.0, 0.4f, "EG2", std::nullopt, true); },
     "録音中 · ハンズフリー", false},
    {"transcribing", [](HUDPanel& p) { p.showTranscribing("EG2", std::string("Editor")); },
     "文字起こし中… · 入力先: Editor", false},
    {"inserted",
     [](HUDPanel& p) { p.showCompleted("今日は\n晴れ", 1234.4, 12.6, "✅ Editor に直接挿入 (AX)", true, "Alt+Shift+V"); },
     "Editor に直接挿入 (AX) · 1234ms · 13× · 今日は ↵ 晴れ", true},
    {"left on the clipboard",
     [](HUDPanel& p) {
         p.showCompleted("メモ", 80, 20, "📋 コピー済み (入力欄が見つかりません)", false, "Ctrl+Shift+P");
     },
     "コピー済み (入力欄が見つかりません) · 80ms · 20× · メモ", true},
    {"skipped",
     [](HUDPanel& p) {
         p.showCompleted("メモ", 80, 20, "⏭ スキップ (重複挿入をスキップしました)", false, "Alt+Shift+V");
     },
     "スキップ (重複挿入をスキップしました) · 80ms · 20× · メモ", true},
    {"a notice of why no text comes",
     [](HUDPanel& p) { p.showNotice("⏳ 前の音声を認識中です", "終わってから、もう一度キーを押して話してください"); },
     "⏳ 前の音声を認識中です · 終わってから、もう一度キーを押して話してください", false},
};

// In every state the overlay is a notification named with its state text, which a label
// holds too; on a result its reinsert and close buttons are named push buttons with a Press
// action, where the pill draws them; nothing in it can take the focus; and the outcome's
// own mark is not read out beside the symbol.
TEST_F(HUDOnTheBusTest, EachStateIsANamedNotificationWithItsTextAndButtons) {
    HUDPanel panel(QtMainThreadScheduler::shared(), [] { return std::optional<HUDRect>(HUDRect{500, 300, 2, 18}); });
    // With PELORA_SCREENSHOT_DIR set, each state's pill is saved there as it is on the screen.
    const QString shots = qEnvironmentVariable("PELORA_SCREENSHOT_DIR");
    int shot = 0;
    const QColor desktop(0xff, 0x00, 0xff);
    const auto grab = [] { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); };
    if (!shots.isEmpty()) QProcess::execute(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), desktop.name()});
    for (const StateCase& c : stateCases) {
        SCOPED_TRACE(c.state);
        if (!shots.isEmpty() && panel.isVisible()) {  // each state drawn anew on the bare desktop
            const QPoint centre = panel.geometry().center();
            panel.hideHUD();
            spinUntil([&] { return colourDistance(grab().pixelColor(centre), desktop) < 40; }, 60s);
        }
        c.show(panel);
        ASSERT_TRUE(spinUntil([&] { return panel.isVisible(); }, 60s));
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            const QRect pill = onScreen(panel, panel.floatingView()->currentLayout().capsule);
            const QPoint inside(pill.left() + pill.height() / 2, pill.top() + 3);
            QImage screen;
            spinUntil([&] {  // drawn: no desktop left where the capsule's edge begins
                screen = grab();
                return colourDistance(screen.pixelColor(inside), desktop) > 100;
            }, 60s);
            screen.copy(pill.adjusted(-12, -12, 12, 12))
                .save(shots + QStringLiteral("/overlay-%1.png").arg(++shot));
        }
        const AccessibleTreeNode root = tree();
        const AccessibleTreeNode* overlay = overlayIn(root);
        ASSERT_NE(overlay, nullptr) << root.dump();
        EXPECT_EQ(overlay->name, c.spoken) << overlay->dump();
        EXPECT_TRUE(overlay->has("showing")) << overlay->dump();
        const AccessibleTreeNode* label =
            overlay->find([&](const AccessibleTreeNode& o) { return o.role == "label" && o.name == c.spoken; });
        EXPECT_NE(label, nullptr) << overlay->dump();
        const auto buttons = overlay->findAll([](const AccessibleTreeNode& o) { return o.role == "push button"; });
        const auto& layout = panel.floatingView()->currentLayout();
        if (c.buttons) {
            ASSERT_EQ(buttons.size(), 2u) << overlay->dump();
            EXPECT_EQ(buttons[0]->name, layout.reinsertText.toStdString());
            EXPECT_EQ(buttons[0]->description, layout.tooltip.toStdString());
            EXPECT_EQ(buttons[1]->name, "閉じる");
            for (const AccessibleTreeNode* button : buttons) {
                EXPECT_EQ(button->actions, std::vector<std::string>{"Press"}) << button->name;
                EXPECT_TRUE(button->has("showing")) << button->name;
            }
            EXPECT_EQ(box(*buttons[0]), onScreen(panel, layout.reinsert));
            EXPECT_EQ(box(*buttons[1]), onScreen(panel, layout.close));
        } else {
            EXPECT_TRUE(buttons.empty()) << overlay->dump();
        }
        if (label) {
            EXPECT_TRUE(onScreen(panel, layout.capsule).contains(box(*label))) << overlay->dump();
        }
        const auto focusable = overlay->findAll(
            [](const AccessibleTreeNode& o) { return o.has("focusable") || o.has("focused"); });
        EXPECT_TRUE(focusable.empty()) << overlay->dump();
        for (const std::string& text : overlay->allTexts())
            for (const char* mark : {"✅", "📋", "⏭"})
                EXPECT_EQ(text.find(mark), std::string::npos) << text;
    }
    panel.hideHUD();
    ASSERT_TRUE(spinUntil([&] { return !panel.isVisible(); }, 60s));
    const AccessibleTreeNode root = tree();
    if (const AccessibleTreeNode* overlay = overlayIn(root)) {
        EXPECT_FALSE(overlay->has("showing")) << overlay->dump();
        EXPECT_EQ(overlay->childCount, 0) << overlay->dump();
    }
}

// Screen readers speak a notification that is shown: each new state and each result is
// shown to them once, with its text as the name (meter ticks are not), while the focus,
// the active window and every key typed stay with the target.
TEST_F(HUDOnTheBusTest, EachNewStateIsHeardAndTheFocusStaysWithTheTarget) {
    TargetField target;
    ASSERT_TRUE(target.waitUntilFocused(x));
    const Window activeBefore = x.activeWindow();
    HUDPanel panel(QtMainThreadScheduler::shared(), [] { return std::optional<HUDRect>(HUDRect{500, 300, 2, 18}); });
    panel.showTranscribing("EG2", std::nullopt);
    ASSERT_TRUE(onTheBus());
    panel.hideHUD();
    AccessibleEventListener listener(getpid());
    ASSERT_TRUE(listener.waitUntilListening(pump, 60s)) << listener.describe();

    const auto shownNotification = [](const std::string& name) {
        return [name](const AccessibleEvent& e) {
            return e.type == "object:state-changed:showing" && e.detail1 == 1 && e.role == "notification" &&
                   (name.empty() || e.name == name);
        };
    };
    // The toolkit hears of a new listener on its own time: show the pill until it tells.
    {
        bool heard = false;
        QElapsedTimer clock;
        clock.start();
        while (!heard && clock.elapsed() < 60'000) {
            panel.showTranscribing("EG2", std::nullopt);
            heard = listener.waitFor(shownNotification(""), 0, pump, 1s).has_value();
            panel.hideHUD();
        }
        ASSERT_TRUE(heard) << listener.describe();
        // Events arrive in order: once this one is heard, no warm-up event is still on its way.
        panel.showTranscribing("EG2", std::string("ready"));
        ASSERT_TRUE(listener.waitFor(shownNotification("文字起こし中… · 入力先: ready"), 0, pump, 60s))
            << listener.describe();
        panel.hideHUD();
    }

    struct Step {
        const char* name;
        std::function<void()> run;
        std::string heard;
    };
    const Step steps[] = {
        {"recording", [&] { panel.showRecording(0.1, 0.2f, "EG2", std::string("Editor"), false); },
         "録音中 · 入力先: Editor"},
        {"twenty meter ticks, then the lock",
         [&] {
             for (int i = 0; i < 20; ++i) panel.showRecording(0.1 * (i + 2), float(i % 5) / 5.0f, "EG2",
                                                               std::string("Editor"), false);
             panel.showRecording(2.5, 0.3f, "EG2", std::string("Editor"), true);
         },
         "録音中 · 入力先: Editor · ハンズフリー"},
        {"transcribing", [&] { panel.showTranscribing("EG2", std::string("Editor")); },
         "文字起こし中… · 入力先: Editor"},
        {"result", [&] { panel.showCompleted("テスト", 120, 12, "✅ Editor に直接挿入 (AX)", true, "Alt+Shift+V"); },
         "Editor に直接挿入 (AX) · 120ms · 12× · テスト"},
        {"the same result again (a reinsertion)",
         [&] { panel.showCompleted("テスト", 120, 12, "✅ Editor に直接挿入 (AX)", true, "Alt+Shift+V"); },
         "Editor に直接挿入 (AX) · 120ms · 12× · テスト"},
        {"a corrected result while shown",
         [&] { panel.showCompleted("テスト2", 130, 11, "⚡ MIRK高確度自動補正完了", true, "Alt+Shift+V"); },
         "MIRK高確度自動補正完了 · 130ms · 11× · テスト2"},
    };
    const QString keys = QStringLiteral("abcdef");
    QString typed;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(steps[i].name);
        const std::size_t before = listener.events().size();
        steps[i].run();
        const auto heard = listener.waitFor(shownNotification(steps[i].heard), before, pump, 60s);
        EXPECT_TRUE(heard.has_value()) << listener.describe();
        // Heard in order: everything shown up to this step has arrived, and it was this alone.
        std::size_t shown = 0;
        const auto events = listener.events();
        for (std::size_t k = before; k < events.size(); ++k) shown += shownNotification("")(events[k]);
        EXPECT_EQ(shown, 1u) << listener.describe();

        EXPECT_EQ(x.inputFocus(), target.window());
        EXPECT_EQ(x.activeWindow(), activeBefore);
        EXPECT_EQ(target.focusOuts(), 0);
        typed += keys[int(i)];
        x.typeKey(XStringToKeysym(keys.mid(int(i), 1).toLatin1().constData()));
        EXPECT_TRUE(spinUntil([&] { return target.text() == typed; }, 60s)) << target.text().toStdString();
    }
    panel.hideHUD();
}

// A screen reader's Press on the reinsert button reinserts, as a click does, and on the
// close button hides the pill; the target keeps the focus throughout.
TEST_F(HUDOnTheBusTest, ItsButtonsArePressedOverTheBus) {
    TargetField target;
    ASSERT_TRUE(target.waitUntilFocused(x));
    HUDPanel panel(QtMainThreadScheduler::shared(), [] { return std::optional<HUDRect>(HUDRect{500, 300, 2, 18}); });
    int reinserts = 0;
    panel.stateModel().onReinsertRequested = [&] { ++reinserts; };
    panel.showCompleted("テスト", 120, 12, "✅ Editor に直接挿入 (AX)", false, "Alt+Shift+V");
    ASSERT_TRUE(spinUntil([&] { return panel.isVisible(); }, 60s));
    ASSERT_TRUE(onTheBus());

    const auto button = [&](const std::string& name) {
        const auto objects = overTheBus([] { return pelora::testing::accessibleObjects(::getpid()); });
        for (const auto& object : objects)
            if (object.role == "push button" && object.name == name && object.showing) return std::optional(object);
        return std::optional<pelora::testing::AccessibleObject>();
    };
    const auto reinsert = button("再挿入 Alt+Shift+V");
    ASSERT_TRUE(reinsert.has_value());
    ASSERT_TRUE(overTheBus([&] { return pelora::testing::performAccessibleAction(*reinsert, "Press"); }));
    EXPECT_TRUE(spinUntil([&] { return reinserts == 1; }, 60s));
    EXPECT_TRUE(panel.isVisible());

    const auto close = button("閉じる");
    ASSERT_TRUE(close.has_value());
    ASSERT_TRUE(overTheBus([&] { return pelora::testing::performAccessibleAction(*close, "Press"); }));
    EXPECT_TRUE(spinUntil([&] { return panel.stateModel().mode().isHidden() && !panel.isVisible(); }, 60s));
    EXPECT_EQ(reinserts, 1);

    EXPECT_EQ(x.inputFocus(), target.window());
    EXPECT_EQ(target.focusOuts(), 0);
}

}  // namespace
