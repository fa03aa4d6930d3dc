// The sidebar as a screen reader and a keyboard user meet it: each history row named by its
// text and time with its reinsert button inside it, reached by Tab and pressed by Space; the
// footer's status whole on the bus however it is cut on screen; and its geometry: the
// column keeps its width when the first row comes, and every row's reinsert icon lies
// wholly inside it.
#include "tests/PeloraVoiceApp/window/accessible/BusWindowFixture.h"

#include "PeloraVoiceApp/window/ElidedLabel.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QToolButton>

using namespace pelora;
using namespace pelora::window_testing;

namespace {

class SidebarOnTheBus : public BusWindow {
protected:
    // A row's name as the user sees the row: its text (whole) and its time.
    std::string rowName(int row) {
        QAbstractButton* button = sidebar().historyRow(row);
        return button->findChild<ElidedLabel*>(QStringLiteral("historyText"))->fullText().toStdString() + " " +
               button->findChild<QLabel*>(QStringLiteral("historyTime"))->text().toStdString();
    }
};

TEST_F(SidebarOnTheBus, EachHistoryRowIsNamedAndHoldsItsReinsertButton) {
    dictate("一つ目の結果です。");
    // A file in which nothing was recognised: "(音声なし)" (a dictation that hears nothing
    // ends as silence and adds no row).
    model->completeTranscription(TranscriptionResult{}, "empty.wav", std::nullopt, std::nullopt, false);
    settle();
    dictate("三つ目の、とても長い結果の文です。サイドバーの幅には収まりません。");
    ASSERT_EQ(sidebar().historyRowCount(), 3);
    const AccessibleTreeNode window = tree();
    const AccessibleTreeNode* side = sidebarOn(window);
    ASSERT_NE(side, nullptr) << window.dump();

    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const std::string& text = model->history()[static_cast<std::size_t>(row)].result.text;
        const std::string name = rowName(row);
        EXPECT_EQ(name.rfind((text.empty() ? std::string("(音声なし)") : text) + " ", 0), 0u) << name;
        const AccessibleTreeNode* entry = find(*side, "push button", name);
        ASSERT_NE(entry, nullptr) << side->dump();
        EXPECT_TRUE(entry->has("showing") && entry->has("focusable"));
        const AccessibleTreeNode* reinsert = find(*entry, "push button", "このテキストを再挿入 (Alt+Shift+V)");
        ASSERT_NE(reinsert, nullptr) << entry->dump();
        EXPECT_TRUE(reinsert->has("showing") && reinsert->has("focusable") && reinsert->has("enabled"));
        EXPECT_FALSE(reinsert->actions.empty());
        // Wholly inside its row, and the row inside the column.
        EXPECT_TRUE(box(*entry).contains(box(*reinsert))) << entry->dump();
        EXPECT_TRUE(box(*side).contains(box(*entry))) << side->dump();
    }
}

TEST_F(SidebarOnTheBus, TheKeyboardReachesEveryRowAndItsReinsertButton) {
    dictate("一つ目の結果です。");
    dictate("二つ目の結果です。");
    app->mainWindow().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app->mainWindow(), windowWaitMs));
    vm().setSelectedSection(QStringLiteral("rules"));

    sidebar().historyRow(0)->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(spinUntil([&] { return sidebar().historyRow(0)->hasFocus(); }, 60s));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(sidebar().reinsertButton(0)->hasFocus()) << "Tab goes from a row to its reinsert button";
    const std::size_t before = paster.insertions.size();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    settle();
    ASSERT_EQ(paster.insertions.size(), before + 1);
    EXPECT_EQ(paster.insertions.back().text, model->history()[0].result.text);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(sidebar().historyRow(1)->hasFocus()) << "then to the next row";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    ASSERT_TRUE(model->currentResult().has_value());
    EXPECT_EQ(model->currentResult()->text, model->history()[1].result.text);
    EXPECT_EQ(model->selectedSection(), SidebarSection::studio);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_TRUE(sidebar().historyRow(0)->hasFocus()) << "Up and Down move between rows";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_TRUE(sidebar().historyRow(1)->hasFocus());

    // A new entry rebuilds the rows; the focus stays on the entry it was on, now one lower.
    dictate("三つ目の結果です。");
    EXPECT_TRUE(sidebar().historyRow(2)->hasFocus());
    // So does a change of the reinsert key, which renames every reinsert button.
    sidebar().reinsertButton(0)->setFocus(Qt::TabFocusReason);
    vm().setReinsertShortcutPreset(QStringLiteral("control_shift_p"));
    EXPECT_TRUE(sidebar().reinsertButton(0)->hasFocus());
    EXPECT_EQ(sidebar().reinsertButton(0)->accessibleName(), QStringLiteral("このテキストを再挿入 (Ctrl+Shift+P)"));
}

TEST_F(SidebarOnTheBus, TheFooterStatusIsWholeOnTheBusThoughCutOnScreen) {
    // A fresh controller whose boot fails with a long message.
    app.reset();
    engine->buildFailure = std::string(
        "日本語音声モデルを読み込めませんでした。モデルのフォルダを確認するか、環境変数で別のモデルファイルを指定してから、"
        "もう一度お試しください。");
    make();
    app = std::make_unique<PeloraVoiceApp>(*model);
    app->setQuitHandler([] {});
    app->start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app->mainWindow(), windowWaitMs));
    settle();
    const std::string status = model->engineStatusText();
    ASSERT_GT(status.size(), 60u) << status;
    ElidedLabel* label = sidebar().statusLabel();
    ASSERT_TRUE(label->text().endsWith(QStringLiteral("…"))) << "cut on screen: " << label->text().toStdString();

    const AccessibleTreeNode window = tree();
    const AccessibleTreeNode* side = sidebarOn(window);
    ASSERT_NE(side, nullptr) << window.dump();
    const AccessibleTreeNode* read = find(*side, "label", status);
    ASSERT_NE(read, nullptr) << "the whole status is the label's name: " << side->dump();
    EXPECT_EQ(read->description, status) << "and its tooltip";
}

// At the default size the column keeps its 240 pt when the first entry (and a result the
// output card shows) arrives; at any size and with a scroll bar, each row's reinsert icon
// is inside the column.
TEST_F(SidebarOnTheBus, TheColumnKeepsItsWidthAndEveryReinsertIconIsWhole) {
    auto width = [&] { return app->mainWindow().splitter()->sizes().front(); };
    ASSERT_EQ(width(), MainWorkspaceView::sidebarIdealWidth);
    dictate("今日は晴れです。明日は雨が降るでしょう。週末は良い天気になるといいですね。");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    spinFor(200);
    EXPECT_EQ(width(), MainWorkspaceView::sidebarIdealWidth);

    auto iconsInside = [&](const char* when) {
        SCOPED_TRACE(when);
        const QRect column(sidebar().mapToGlobal(QPoint(0, 0)), sidebar().size());
        QScrollArea* list = sidebar().historyList();
        const QRect viewport(list->viewport()->mapToGlobal(QPoint(0, 0)), list->viewport()->size());
        for (int row = 0; row < sidebar().historyRowCount(); ++row) {
            QToolButton* button = sidebar().reinsertButton(row);
            const QRect icon(button->mapToGlobal(QPoint(0, 0)), button->size());
            // Across: inside the column and left of the scroll bar (rows scrolled away lie
            // above or below, which is no cut).
            EXPECT_GE(icon.left(), column.left()) << row;
            EXPECT_LE(icon.right(), viewport.right()) << row << ": not at or past the column's edge";
        }
        // The bus says the same of the first row.
        const AccessibleTreeNode window = tree();
        const AccessibleTreeNode* side = sidebarOn(window);
        ASSERT_NE(side, nullptr) << window.dump();
        const AccessibleTreeNode* first = find(*side, "push button", "このテキストを再挿入 (Alt+Shift+V)");
        ASSERT_NE(first, nullptr) << side->dump();
        EXPECT_TRUE(box(*side).contains(box(*first))) << side->dump();
    };
    iconsInside("default size, one entry");
    for (int i = 0; i < 14; ++i) dictate("追加の文です" + std::to_string(i) + "。");
    ASSERT_TRUE(spinUntil([&] { return sidebar().historyList()->verticalScrollBar()->isVisible(); }, 60s));
    iconsInside("default size, a scroll bar");
    EXPECT_EQ(width(), MainWorkspaceView::sidebarIdealWidth);
    openAtMinimumSize();
    EXPECT_GE(width(), MainWorkspaceView::sidebarMinimumWidth);
    iconsInside("smallest window");
}

}  // namespace
