// The pages as a screen reader reads them and as the smallest window shows them: the
// rules page's note says that nothing is sent without a host, the playground's run button
// has one bolt, and at 880 × 580 no text of the studio (with history), the rules page or
// the shortcuts page is cut, overlapped or pushed past the window's edge.
#include "tests/PeloraVoiceApp/window/accessible/BusWindowFixture.h"

#include "PeloraVoiceApp/window/ElidedLabel.h"
#include "PeloraVoiceApp/window/StudioPage.h"
#include "tests/support/ScreenText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace pelora;
using namespace pelora::window_testing;

namespace {

using PagesOnTheBus = BusWindow;

TEST_F(PagesOnTheBus, TheRulesNoteSaysNothingIsSentWithoutAHostAndTheRunButtonHasOneBolt) {
    ASSERT_EQ(std::getenv("PELORAVOICE_MIRK_HOST"), nullptr) << "no decision-service host in this test";
    vm().setSelectedSection(QStringLiteral("rules"));
    const AccessibleTreeNode window = tree();

    const AccessibleTreeNode* note = window.find([](const AccessibleTreeNode& o) {
        return o.role == "label" && o.name.rfind("※ デフォルトでは完全オンデバイス", 0) == 0;
    });
    ASSERT_NE(note, nullptr) << window.dump();
    EXPECT_EQ(note->name,
              "※ デフォルトでは完全オンデバイス（ローカル辞書）で処理されます。外部APIの送信先ホストが"
              "設定されていないため、認識テキストやカーソル前後の文脈が外部へ送信されることはありません。");
    EXPECT_EQ(note->name.find("未設定 へ"), std::string::npos);
    EXPECT_TRUE(note->has("showing"));

    const AccessibleTreeNode* run = find(window, "push button", "MIRK実行");
    ASSERT_NE(run, nullptr) << "the run button reads \"MIRK実行\": " << window.dump();
    EXPECT_TRUE(run->has("showing"));
    auto* button = app->mainWindow().findChild<QPushButton*>(QStringLiteral("runPlayground"));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->icon().isNull()) << "the bolt is the icon";
    EXPECT_FALSE(button->text().contains(QStringLiteral("⚡")));
}

// A screen reader announces a keyboard stop by its name: on the settings pages every object
// that can take the focus has one (fields by what they hold, not only a placeholder), and
// the pages' scroll areas, mere containers, are no stops at all.
TEST_F(PagesOnTheBus, EveryKeyboardStopOfTheSettingsPagesHasAName) {
    MainWorkspaceView& window = app->mainWindow();
    // Everything the rules page can show: the key editor open, a dictionary row current
    // (its delete button shows).
    model->setEnableHomophoneReranking(true);
    model->setEnableMirkContextCorrection(true);
    vm().setSelectedSection(QStringLiteral("rules"));
    settle();
    auto* keyEditorToggle = window.findChild<QPushButton*>(QStringLiteral("keyEditorToggle"));
    ASSERT_NE(keyEditorToggle, nullptr);
    keyEditorToggle->click();
    auto* list = window.findChild<QListView*>(QStringLiteral("vocabularyList"));
    ASSERT_NE(list, nullptr);
    ASSERT_GT(list->model()->rowCount(), 0);
    list->setCurrentIndex(list->model()->index(0, 0));

    struct Page {
        const char* section;
        QScrollArea* scroll;
    };
    const Page pages[] = {{"rules", window.rulesScroll()}, {"shortcuts", window.shortcutsScroll()}};
    for (const Page& p : pages) {
        SCOPED_TRACE(p.section);
        vm().setSelectedSection(QString::fromUtf8(p.section));
        settle();
        EXPECT_FALSE(p.scroll->focusPolicy() & Qt::TabFocus) << "the scroll area is no Tab stop";
        const AccessibleTreeNode root = tree();  // the page laid out meanwhile
        const QRect area(p.scroll->mapToGlobal(QPoint(0, 0)), p.scroll->size());
        const AccessibleTreeNode* page = root.find([&](const AccessibleTreeNode& o) { return box(o) == area; });
        ASSERT_NE(page, nullptr) << root.dump();
        std::vector<std::string> nameless;
        int stops = 0;
        for (const AccessibleTreeNode* o : page->findAll([](const AccessibleTreeNode& o) {
                 return o.has("focusable") && o.has("showing") && o.has("enabled");
             })) {
            ++stops;
            if (o->name.empty()) nameless.push_back(o->role + (o->text ? " holding \"" + *o->text + "\"" : std::string()));
        }
        EXPECT_GT(stops, 5) << page->dump();
        EXPECT_EQ(nameless, std::vector<std::string>{}) << page->dump();
    }

    // The fields by what they hold, the dictionary and its delete button by name.
    vm().setSelectedSection(QStringLiteral("rules"));
    settle();
    const AccessibleTreeNode root = tree();
    struct Named {
        const char* role;
        std::string name;
    };
    const Named named[] = {
        {"text", "テストしたい認識テキスト"},
        {"text", "読み"},
        {"text", "変換後の表記"},
        {"password text", "Quillory MIRK APIキー"},
        {"list", "カスタム辞書"},
        {"push button", "削除: " + list->currentIndex().data().toString().toStdString()},
    };
    for (const Named& n : named) EXPECT_NE(find(root, n.role, n.name), nullptr) << n.role << " " << n.name << "\n" << root.dump();

    // In the window too, the delete button is the Tab stop after the list.
    list->setFocus(Qt::TabFocusReason);
    QTest::keyClick(list, Qt::Key_Tab);
    QWidget* next = window.focusWidget();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->accessibleName(), QString::fromStdString(named[5].name)) << next->metaObject()->className();
}

// Every text of `page` that is cut: pushed past the right edge of `view` (the scroll area's
// viewport, or the page itself), narrower than its one line, or shorter than its wrapped
// lines. An ElidedLabel cuts on purpose and carries the whole text as tooltip and name.
std::vector<std::string> cutTexts(QWidget& page, QWidget& view) {
    std::vector<std::string> cut;
    auto outside = [&](QWidget* widget) {
        const QPoint left = widget->mapTo(&view, QPoint(0, 0));
        return left.x() < 0 || left.x() + widget->width() > view.width();
    };
    for (QLabel* label : page.findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty() || qobject_cast<ElidedLabel*>(label)) continue;
        const QString text = label->text();
        bool whole;
        if (label->wordWrap())  // no line lost (layouts may round the height a pixel short)
            whole = label->heightForWidth(label->width()) - label->height() < label->fontMetrics().lineSpacing() / 2;
        else
            whole = label->fontMetrics().boundingRect(QRect(0, 0, 100000, 100000), 0, text).width() <=
                    label->contentsRect().width();
        if (!whole || outside(label))
            cut.push_back("label: " + text.toStdString() + " (" + std::to_string(label->width()) + "x" +
                          std::to_string(label->height()) + ", needs " +
                          std::to_string(label->wordWrap() ? label->heightForWidth(label->width()) : -1) + ")");
    }
    for (QAbstractButton* button : page.findChildren<QAbstractButton*>()) {
        const bool plain = qobject_cast<QPushButton*>(button) || qobject_cast<QCheckBox*>(button) ||
                           qobject_cast<QRadioButton*>(button);
        if (!plain || !button->isVisible() || button->text().isEmpty()) continue;
        if (button->sizeHint().width() > button->width() || outside(button))
            cut.push_back("button: " + button->text().toStdString());
    }
    for (QComboBox* combo : page.findChildren<QComboBox*>()) {
        if (!combo->isVisible()) continue;
        if (combo->sizeHint().width() > combo->width() || outside(combo))
            cut.push_back("picker: " + combo->currentText().toStdString());
    }
    return cut;
}

TEST_F(PagesOnTheBus, AtTheSmallestWindowEveryTextIsWhole) {
    dictate("今日は晴れです。明日は雨が降るでしょう。週末は良い天気になるといいですね。");
    dictate("会議は三時からです。");
    openAtMinimumSize();
    const QString shots = qEnvironmentVariable("PELORA_SCREENSHOT_DIR");
    auto screenshot = [&](const QString& name) {
        if (shots.isEmpty()) return;
        QDir().mkpath(shots);
        spinFor(300);  // the last paint
        const QRect frame = app->mainWindow().frameGeometry();
        pelora::testing::grabScreen().copy(frame).save(shots + QStringLiteral("/") + name + QStringLiteral(".png"));
    };

    struct Page {
        const char* section;
        std::function<QWidget*()> page;
        std::function<QScrollArea*()> scroll;
    };
    MainWorkspaceView& window = app->mainWindow();
    const Page pages[] = {
        {"studio", [&] { return static_cast<QWidget*>(window.studioPage()); }, [] { return nullptr; }},
        {"rules", [&] { return window.rulesScroll()->widget(); }, [&] { return window.rulesScroll(); }},
        {"shortcuts", [&] { return window.shortcutsScroll()->widget(); }, [&] { return window.shortcutsScroll(); }},
    };
    for (const Page& p : pages) {
        SCOPED_TRACE(p.section);
        vm().setSelectedSection(QString::fromUtf8(p.section));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        spinFor(200);
        QWidget* page = p.page();
        QScrollArea* scroll = p.scroll();
        QWidget& view = scroll ? *scroll->viewport() : *page;
        EXPECT_EQ(cutTexts(*page, view), std::vector<std::string>{});
        if (scroll) {
            EXPECT_LE(page->width(), scroll->viewport()->width()) << "nothing past the right edge";
            // The page from top to bottom, a window's height at a time.
            QScrollBar* bar = scroll->verticalScrollBar();
            for (int step = 0, at = 0;; ++step, at += bar->pageStep()) {
                bar->setValue(at);
                screenshot(QStringLiteral("%1-%2").arg(QString::fromUtf8(p.section)).arg(step + 1));
                if (at >= bar->maximum()) break;
            }
            bar->setValue(0);
        } else {
            screenshot(QString::fromUtf8(p.section));
        }
    }
    // The sidebar's texts too (its history rows elide on purpose).
    EXPECT_EQ(cutTexts(sidebar(), sidebar()), std::vector<std::string>{});
}

}  // namespace
