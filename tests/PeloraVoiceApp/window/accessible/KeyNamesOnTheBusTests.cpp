// The keys as a screen reader reads them from the window, for each choice of keys: named
// as a PC keyboard labels them (Alt, Super, Ctrl), one name per key wherever it shows, and
// nowhere with the other desktop's names or symbols.
#include "tests/PeloraVoiceApp/window/accessible/BusWindowFixture.h"

#include "PeloraVoiceApp/window/MenuBarExtra.h"

#include <QAction>

using namespace pelora;
using namespace pelora::window_testing;

namespace {

using KeyNamesOnTheBus = BusWindow;

TEST_F(KeyNamesOnTheBus, EveryPlaceNamesTheChosenKeysAsTheKeyboardDoes) {
    struct Case {
        const char* pushToTalkKey;
        const char* reinsertPreset;
        std::string key;       // the push-to-talk key's name
        std::string keyEntry;  // its row in the picker
        std::string shortcut;  // the reinsert shortcut
    };
    const Case cases[] = {
        {"right_option", "option_shift_v", "右 Alt", "右 Alt (AltGr)", "Alt+Shift+V"},
        {"right_command", "command_shift_u", "右 Super", "右 Super", "Super+Shift+U"},
        {"left_option", "option_shift_p", "左 Alt", "左 Alt", "Alt+Shift+P"},
        {"right_control", "control_shift_p", "右 Ctrl", "右 Ctrl", "Ctrl+Shift+P"},
    };
    const std::vector<std::string> keyEntries = {"右 Alt (AltGr)", "Fn (🌐 地球儀キー)", "右 Super", "左 Alt", "右 Ctrl"};
    const std::vector<std::string> shortcutEntries = {"Alt+Shift+V", "Ctrl+Shift+P", "Alt+Shift+P", "Super+Shift+U"};
    auto itemsOf = [](const AccessibleTreeNode* combo) {
        std::vector<std::string> names;
        if (combo)
            for (const AccessibleTreeNode* item : combo->findAll([](const auto& o) { return o.role == "list item"; }))
                names.push_back(item->name);
        return names;
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.pushToTalkKey);
        vm().setPushToTalkKey(QString::fromUtf8(c.pushToTalkKey));
        vm().setReinsertShortcutPreset(QString::fromUtf8(c.reinsertPreset));
        dictateOnTheKey("今日は晴れです。");
        const AccessibleTreeNode window = tree();

        for (const std::string& text : window.allTexts()) EXPECT_FALSE(namesOtherDesktopsKeys(text)) << text;

        // The two pickers of the shortcuts page: the chosen row, and every row.
        const AccessibleTreeNode* keyPicker = find(window, "combo box", c.keyEntry);
        ASSERT_NE(keyPicker, nullptr) << window.dump();
        EXPECT_EQ(itemsOf(keyPicker), keyEntries);
        const AccessibleTreeNode* shortcutPicker = find(window, "combo box", c.shortcut);
        ASSERT_NE(shortcutPicker, nullptr) << window.dump();
        EXPECT_EQ(itemsOf(shortcutPicker), shortcutEntries);

        // The sidebar's footer and the history row's reinsert button.
        const AccessibleTreeNode* side = sidebarOn(window);
        ASSERT_NE(side, nullptr) << window.dump();
        EXPECT_NE(find(*side, "label", c.key), nullptr) << side->dump();
        EXPECT_NE(find(*side, "label", c.shortcut), nullptr) << side->dump();
        EXPECT_NE(find(*side, "push button", "このテキストを再挿入 (" + c.shortcut + ")"), nullptr) << side->dump();

        // The File menu, the studio's hint, the output card's button and footer.
        EXPECT_NE(find(window, "menu item", "直前のテキストを再挿入 (" + c.shortcut + ")"), nullptr);
        EXPECT_NE(find(window, "label", "「" + c.key + "」長押しで録音 · ダブルタップでハンズフリー"), nullptr);
        const AccessibleTreeNode* reinsert = find(window, "push button", "再挿入 (" + c.shortcut + ")");
        ASSERT_NE(reinsert, nullptr) << window.dump();
        EXPECT_EQ(reinsert->description, "直前のテキストを現在の入力欄に再挿入します (" + c.shortcut + ")");
        EXPECT_NE(find(window, "label", "入れ損ねた時は、入力欄をクリックして " + c.shortcut + " でいつでも再挿入できます"),
                  nullptr);

        // What the bus does not carry until it opens: the tray's menu; and the entry's source.
        MenuBarExtra& tray = app->menuBarExtra();
        EXPECT_EQ(tray.recordItem()->text().toStdString(), "● 音声入力を開始 (" + c.key + ")");
        EXPECT_EQ(tray.pushToTalkItem()->text().toStdString(), "Push-to-Talk (" + c.keyEntry + ")");
        EXPECT_EQ(tray.reinsertItem()->text().toStdString(), "↩ 直前のテキストを再挿入 (" + c.shortcut + ")");
        ASSERT_FALSE(model->history().empty());
        EXPECT_EQ(model->history().front().sourceName, "Push-to-Talk (" + c.key + ")");
    }
}

}  // namespace
