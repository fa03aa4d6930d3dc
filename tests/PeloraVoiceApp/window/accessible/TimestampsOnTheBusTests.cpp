// The timestamps tab as a screen reader reads it: a list item speaks only its name, so each
// row's name is the row as the screen shows it, the time span and then the word; the row
// the keyboard is on says the same, and a new result renames every row.
#include "tests/PeloraVoiceApp/window/accessible/BusWindowFixture.h"

#include "PeloraVoiceApp/window/OutputCard.h"
#include "PeloraVoiceApp/window/StudioPage.h"
#include "PeloraVoiceApp/window/TimestampListModel.h"

#include <QListView>

using namespace pelora;
using namespace pelora::window_testing;

namespace {

struct Row {
    TranscribedWord word;
    std::string heard;  // the row's name on the bus
};

TranscribedWord timed(const char* text, double start, double end) {
    return {text, std::nullopt, start, end, 0.9f, "test"};
}

class TimestampsOnTheBus : public BusWindow {
protected:
    OutputCard& card() { return *app->mainWindow().studioPage()->outputCard(); }

    // Shows a result made of `rows` on the timestamps tab.
    void show(const std::vector<Row>& rows) {
        TranscriptionResult result;
        for (const Row& row : rows) {
            result.words.push_back(row.word);
            result.text += row.word.text;
        }
        result.rawText = result.text;
        model->completeTranscription(std::move(result), "words.wav", std::nullopt, std::nullopt, false);
        settle();
        ASSERT_EQ(card().timestampList()->model()->rowCount(), static_cast<int>(rows.size()));
    }
    // The timestamps list on the bus and the names of its items, in order.
    static const AccessibleTreeNode* listOn(const AccessibleTreeNode& window) {
        return find(window, "list", "タイムスタンプ");
    }
    static std::vector<std::string> itemNames(const AccessibleTreeNode& list) {
        std::vector<std::string> names;
        for (const AccessibleTreeNode& item : list.children)
            if (item.role == "list item") names.push_back(item.name);
        return names;
    }
    static std::vector<std::string> heard(const std::vector<Row>& rows) {
        std::vector<std::string> names;
        for (const Row& row : rows) names.push_back(row.heard);
        return names;
    }
};

TEST_F(TimestampsOnTheBus, EachRowIsHeardAsItsSpanAndWord) {
    model->setSelectedOutputTab(OutputTab::timestamps);
    const std::vector<Row> rows = {
        {timed("今日は", 0.32, 0.36), "00.32s – 00.36s 今日は"},
        {timed("晴れ", 1.5, 12.25), "01.50s – 12.25s 晴れ"},
        {timed("Gemma", 59.994, 100.5), "59.99s – 100.50s Gemma"},
        {timed("です。", 100.5, 101), "100.50s – 101.00s です。"},
    };
    show(rows);
    QListView* view = card().timestampList();
    ASSERT_TRUE(view->isVisible());

    const AccessibleTreeNode window = tree();
    const AccessibleTreeNode* list = listOn(window);
    ASSERT_NE(list, nullptr) << window.dump();
    EXPECT_EQ(itemNames(*list), heard(rows)) << list->dump();
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        SCOPED_TRACE(rows[static_cast<std::size_t>(row)].heard);
        const AccessibleTreeNode* item = find(*list, "list item", rows[static_cast<std::size_t>(row)].heard);
        ASSERT_NE(item, nullptr) << list->dump();
        EXPECT_TRUE(item->has("showing")) << list->dump();
        // The same span and word the row's delegate draws.
        const QModelIndex index = view->model()->index(row, 0);
        EXPECT_EQ(qs(item->name), index.data(TimestampListModel::spanRole).toString() + " " + index.data().toString());
    }

    // The keyboard on the second row: the focused item a screen reader announces.
    app->mainWindow().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app->mainWindow(), windowWaitMs));
    view->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(spinUntil([&] { return view->hasFocus(); }, 60s));
    QTest::keyClick(view, Qt::Key_Home);
    QTest::keyClick(view, Qt::Key_Down);
    ASSERT_EQ(view->currentIndex().row(), 1);
    const AccessibleTreeNode focusedWindow = tree();
    const AccessibleTreeNode* focusedList = listOn(focusedWindow);
    ASSERT_NE(focusedList, nullptr) << focusedWindow.dump();
    const auto focused =
        focusedList->findAll([](const AccessibleTreeNode& o) { return o.role == "list item" && o.has("focused"); });
    ASSERT_EQ(focused.size(), 1u) << focusedList->dump();
    EXPECT_EQ(focused.front()->name, rows[1].heard);

    // A later result with other words and other times: every row is renamed, none is left over.
    const std::vector<Row> next = {
        {timed("明日は", 0, 0.5), "00.00s – 00.50s 明日は"},
        {timed("雨", 0.5, 9.999), "00.50s – 10.00s 雨"},
    };
    show(next);
    const AccessibleTreeNode later = tree();
    const AccessibleTreeNode* laterList = listOn(later);
    ASSERT_NE(laterList, nullptr) << later.dump();
    EXPECT_EQ(itemNames(*laterList), heard(next)) << laterList->dump();
}

}  // namespace
