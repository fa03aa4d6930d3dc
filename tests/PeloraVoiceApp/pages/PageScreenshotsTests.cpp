// What the user sees of the settings pages in the main window, read back from the X
// screen: each checked label's region equals its text drawn here in its font and colour
// (and not the boxes of missing glyphs), and no text of a page falls on a missing glyph;
// every text of the permission sheet and the shortcuts page has the room it needs at the
// smallest size (the sheet also with a larger font), as screenshots kept in the build
// folder show; and what a screen reader reads of them on the accessibility bus.
#include "tests/PeloraVoiceApp/pages/PagesFixture.h"

#include "PeloraVoiceApp/hud/UITheme.h"
#include "PeloraVoiceApp/pages/PermissionSheetView.h"
#include "PeloraVoiceApp/pages/RulesPageView.h"
#include "PeloraVoiceApp/pages/ShortcutsPageView.h"
#include "PeloraVoiceApp/window/MainWorkspaceView.h"
#include "PeloraVoiceApp/window/PeloraVoiceApplication.h"
#include "PeloraVoiceApp/window/StatusNoticeLine.h"
#include "tests/support/ScreenText.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

using namespace pelora;
using namespace pelora::pages;
using namespace pelora::pages_testing;

using pelora::testing::spinFor;

namespace {

QString qs(const char* utf8) { return QString::fromUtf8(utf8); }

// Every text a page shows or can show (labels, buttons, check boxes, combo items, field
// placeholders) with a character no installed font can draw, and those characters.
std::vector<std::string> textsWithMissingGlyphs(const QWidget& page) {
    std::vector<std::string> missing;
    auto check = [&](const QString& text, const QFont& font) {
        const QStringList lacking = pelora::testing::missingGlyphs(text, font);
        if (!lacking.isEmpty()) missing.push_back(text.toStdString() + " lacks " + lacking.join(u' ').toStdString());
    };
    for (const QLabel* label : page.findChildren<QLabel*>()) check(label->text(), label->font());
    for (const QAbstractButton* button : page.findChildren<QAbstractButton*>()) check(button->text(), button->font());
    for (const QComboBox* combo : page.findChildren<QComboBox*>())
        for (int i = 0; i < combo->count(); ++i) check(combo->itemText(i), combo->font());
    for (const QLineEdit* field : page.findChildren<QLineEdit*>()) check(field->placeholderText(), field->font());
    return missing;
}

QLabel* labelReading(const QWidget& root, const char* text) {
    for (QLabel* label : root.findChildren<QLabel*>())
        if (label->text() == qs(text) && label->isVisibleTo(&root)) return label;
    ADD_FAILURE() << "no label reads " << text;
    return nullptr;
}

class PageScreenshots : public PagesFixture {
protected:
    void SetUp() override {
        PagesFixture::SetUp();
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs in the private desktop";
        // The microphone granted, accessibility not: the sheet shows a badge, a button and a repair row.
        permissions.health = {false, false, false, true};
        make();
        app_ = std::make_unique<PeloraVoiceApp>(*model);
        app_->setQuitHandler([] {});
    }
    void TearDown() override {
        app_.reset();
        QCoreApplication::processEvents();
        PagesFixture::TearDown();
    }
    MainWorkspaceView& window() { return app_->mainWindow(); }

    // The window (or sheet) on screen, painted, with `label` scrolled into view.
    void bringIntoView(QLabel* label) {
        for (QScrollArea* scroll : {window().rulesScroll(), window().shortcutsScroll()})
            if (scroll->isAncestorOf(label)) scroll->ensureWidgetVisible(label, 0, 24);
        QWidget* top = label->window();
        ASSERT_TRUE(spinUntil([&] { return top->windowHandle() && top->windowHandle()->isExposed(); }));
        spinFor(250);  // the window manager's placement and the last paint
    }

    // Each label matches its text on screen in its colour; then the page's texts all have glyphs.
    void checkPage(const QWidget& page, const std::vector<std::pair<const char*, QColor>>& labels) {
        for (const auto& [text, colour] : labels) {
            SCOPED_TRACE(text);
            QLabel* label = labelReading(page, text);
            if (!label) continue;
            bringIntoView(label);
            ASSERT_EQ(label->visibleRegion().boundingRect(), label->rect()) << "wholly in view";
            // The label's text drawn here in its font and the colour it should have.
            const QRect area(label->mapToGlobal(label->contentsRect().topLeft()), label->contentsRect().size());
            const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
            const auto ink = pelora::testing::compareText(pelora::testing::grabScreen(), area, label->text(),
                                                          label->font(), colour, flags);
            EXPECT_GT(ink.inked, 20);
            // Equal, up to a rare edge pixel that the screen's backing store and this image
            // might round differently; far from the boxes of missing glyphs.
            EXPECT_LE(ink.differing * 50, ink.inked) << ink.differing << " of " << ink.inked << " ink pixels differ";
            EXPECT_LT(ink.differing * 5, ink.differingBoxes)
                << ink.differing << " pixels differ from the glyphs, " << ink.differingBoxes << " from boxes";
        }
        EXPECT_EQ(textsWithMissingGlyphs(page), std::vector<std::string>{});
    }

    std::unique_ptr<PeloraVoiceApp> app_;
};

TEST_F(PageScreenshots, EachPageShowsItsTextsInTheirFontsAndColours) {
    window().openAtDefaultSize();
    const QColor primary = window().palette().color(QPalette::WindowText);
    const QColor secondary = UITheme::withOpacity(primary, 0.5);

    {
        SCOPED_TRACE("rules page");
        model->setSelectedSection(SidebarSection::rules);
        auto* page = window().findChild<RulesPageView*>();
        ASSERT_NE(page, nullptr);
        checkPage(*page, {{"日本語ルール・辞書", primary},
                          {"句読点の入り方やフィラー除去、MIRK意図判断・音韻距離による高確度候補の自動置換を設定します。",
                           secondary},
                          {"句読点と自動整形", primary},
                          {"句読点の挿入バランス", primary},
                          {"標準・Peloraバランス（推奨）", secondary},
                          {"45組文脈ルール有効", secondary},
                          {"ルール・MIRK自動置換テスト", primary},
                          {"音声認識の仮テキストを入力して、同音異義語・音韻距離・MIRK高確度置換の結果をその場で確認できます。",
                           secondary},
                          {"カスタム辞書", primary}});
    }
    {
        SCOPED_TRACE("shortcuts page");
        model->setSelectedSection(SidebarSection::shortcuts);
        auto* page = window().findChild<ShortcutsPageView*>();
        ASSERT_NE(page, nullptr);
        checkPage(*page, {{"ショートカット・設定", primary},
                          {"音声入力キー (Push-to-Talk)", primary},
                          {"長押ししている間だけ録音し、離すとテキストを入力します", secondary},
                          {"システム権限ステータス", primary},
                          {"マイクへのアクセス", primary},
                          {"使用可能", UITheme::Ocean::success},
                          {"他のアプリやブラウザの入力欄へテキストを自動挿入します", secondary}});
    }
    {
        SCOPED_TRACE("permission sheet");
        model->setIsPermissionSheetPresented(true);
        ASSERT_TRUE(spinUntil([&] { return window().permissionSheet()->isVisible(); }));
        auto* sheet = window().permissionSheet()->findChild<PermissionSheetView*>();
        ASSERT_NE(sheet, nullptr);
        checkPage(*sheet, {{"システム権限のセットアップ", primary},
                           {"マイクでの音声認識と、他のアプリへのテキスト自動挿入に必要な権限を確認します。", secondary},
                           {"1. マイク音声取得", primary},
                           {"使用可能", UITheme::Ocean::success},
                           {"2. アクセシビリティ（自動テキスト挿入）", primary},
                           {"デスクトップのアクセシビリティ (AT-SPI) を有効にします。有効にした後に起動したアプリへ直接挿入できます。",
                            secondary}});
        model->setIsPermissionSheetPresented(false);
    }
}

// ---- every text whole ----

// Each text of `root` a person can see that has less room than it needs: a wrapped label
// shorter than its lines or narrower than its longest unbreakable run, a single-line label
// or a button smaller than its text, or one that reaches outside `root`.
std::vector<std::string> cutTexts(const QWidget& root) {
    std::vector<std::string> cut;
    auto check = [&](const QWidget* widget, const QString& text, QSize needed) {
        const QRect box(widget->mapTo(&root, QPoint(0, 0)), widget->size());
        std::ostringstream why;
        if (widget->width() < needed.width() || widget->height() < needed.height())
            why << "has " << widget->width() << "x" << widget->height() << ", needs " << needed.width() << "x"
                << needed.height();
        else if (!root.rect().contains(box))
            why << "reaches outside its window";
        if (!why.str().empty()) cut.push_back(text.toStdString() + ": " + why.str());
    };
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&root) || label->text().isEmpty()) continue;
        if (label->wordWrap())
            check(label, label->text(), {label->minimumSizeHint().width(), label->heightForWidth(label->width())});
        else
            check(label, label->text(), label->sizeHint());
    }
    for (const QAbstractButton* button : root.findChildren<QAbstractButton*>())
        if (button->isVisibleTo(&root) && !button->text().isEmpty()) check(button, button->text(), button->sizeHint());
    return cut;
}

// Every label and button of `root` in a font `factor` times as large.
void enlargeFonts(QWidget& root, double factor) {
    auto enlarge = [factor](QWidget* widget) {
        QFont font = widget->font();
        if (font.pixelSize() > 0)
            font.setPixelSize(int(std::lround(font.pixelSize() * factor)));
        else
            font.setPointSizeF(font.pointSizeF() * factor);
        widget->setFont(font);
    };
    for (QLabel* label : root.findChildren<QLabel*>()) enlarge(label);
    for (QAbstractButton* button : root.findChildren<QAbstractButton*>()) enlarge(button);
}

// Where the screenshots of these tests are kept, to be looked at.
std::filesystem::path screenshotFolder() {
    const std::filesystem::path folder = std::filesystem::path(PELORA_BINARY_DIR) / "tests" / "screenshots";
    std::filesystem::create_directories(folder);
    return folder;
}

// The window `top` as the X screen shows it, once it is mapped, painted and the size it
// asked for.
QImage screenshotOf(QWidget& top) {
    EXPECT_TRUE(spinUntil([&] {
        const QWindow* handle = top.windowHandle();
        return handle && handle->isExposed() && handle->geometry().size() == top.size();
    }));
    spinFor(250);  // the last paint
    return pelora::testing::grabScreen().copy(QRect(top.mapToGlobal(QPoint(0, 0)), top.size()));
}

TEST_F(PageScreenshots, ThePermissionSheetShowsEveryTextWholeAtItsSmallestSizeAndWithALargerFont) {
    struct Case {
        const char* name;
        PermissionHealthStatus health;
        const char* screenshot;
    };
    const Case cases[] = {
        {"accessibility off", {false, false, false, true}, "permission-sheet-accessibility-off"},
        {"microphone and accessibility off", {false, false, false, false}, "permission-sheet-both-off"},
        {"both granted", {true, true, true, true}, "permission-sheet-granted"},
    };
    window().openAtDefaultSize();
    window().resize(MainWorkspaceView::minimumWidth, MainWorkspaceView::minimumHeight);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        permissions.health = c.health;
        model->refreshPermissions();
        model->setIsPermissionSheetPresented(true);
        QDialog& sheet = *window().permissionSheet();
        ASSERT_TRUE(spinUntil([&] { return sheet.isVisible(); }));
        const QImage shot = screenshotOf(sheet);
        ASSERT_TRUE(shot.save(QString::fromStdString((screenshotFolder() / c.screenshot).string() + ".png")));

        EXPECT_EQ(cutTexts(sheet), std::vector<std::string>{});
        EXPECT_EQ(sheet.width(), MainWorkspaceView::sheetWidth) << "no row needs more width";
        EXPECT_GE(sheet.height(), MainWorkspaceView::sheetHeight);
        // The window pads the content once, by 24 pt.
        auto* content = sheet.findChild<PermissionSheetView*>();
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(content->geometry(), sheet.rect().adjusted(24, 24, -24, -24));

        // Half as large again: the texts wrap onto more lines and the sheet grows to hold them.
        const int height = sheet.height();
        enlargeFonts(sheet, 1.5);
        EXPECT_TRUE(spinUntil([&] { return cutTexts(sheet).empty(); }));
        EXPECT_EQ(cutTexts(sheet), std::vector<std::string>{});
        EXPECT_GT(sheet.height(), height);
        const QImage larger = screenshotOf(sheet);
        ASSERT_TRUE(larger.save(QString::fromStdString((screenshotFolder() / c.screenshot).string() + "-larger-font.png")));

        model->setIsPermissionSheetPresented(false);
        ASSERT_TRUE(spinUntil([&] { return !sheet.isVisible(); }));
        enlargeFonts(sheet, 1 / 1.5);
    }
}

// The whole shortcuts page at the window's smallest size, scrolled through and put
// together from what the screen shows.
TEST_F(PageScreenshots, TheShortcutsPageShowsEveryTextWholeAtTheSmallestWindow) {
    struct Case {
        const char* name;
        PermissionHealthStatus health;
        const char* screenshot;
    };
    const Case cases[] = {
        {"both missing", {false, false, false, false}, "shortcuts-page-both-missing"},
        {"both granted", {true, true, true, true}, "shortcuts-page-granted"},
    };
    window().openAtDefaultSize();
    window().resize(MainWorkspaceView::minimumWidth, MainWorkspaceView::minimumHeight);
    model->setSelectedSection(SidebarSection::shortcuts);
    auto* page = window().findChild<ShortcutsPageView*>();
    ASSERT_NE(page, nullptr);
    QScrollArea* scroll = window().shortcutsScroll();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        permissions.health = c.health;
        model->refreshPermissions();
        ASSERT_TRUE(spinUntil([&] {
            const QWindow* handle = window().windowHandle();
            return handle && handle->isExposed() && window().size() == QSize(MainWorkspaceView::minimumWidth,
                                                                               MainWorkspaceView::minimumHeight);
        }));
        spinFor(250);
        EXPECT_EQ(cutTexts(*page), std::vector<std::string>{});

        QWidget* viewport = scroll->viewport();
        QImage whole(viewport->width(), page->height(), QImage::Format_RGB32);
        whole.fill(Qt::white);
        QPainter painter(&whole);
        QScrollBar* bar = scroll->verticalScrollBar();
        for (int top = 0;; top += viewport->height()) {
            bar->setValue(std::min(top, bar->maximum()));
            spinFor(150);
            const QImage part = pelora::testing::grabScreen().copy(
                QRect(viewport->mapToGlobal(QPoint(0, 0)), viewport->size()));
            painter.drawImage(QPoint(0, bar->value()), part);
            if (bar->value() >= bar->maximum()) break;
        }
        painter.end();
        bar->setValue(0);
        ASSERT_TRUE(whole.save(QString::fromStdString((screenshotFolder() / c.screenshot).string() + ".png")));
    }
}

// ---- what a screen reader reads ----

// With both permissions missing, every repair of the sheet and the page is shown; each
// says what it does on this desktop, and nothing promises the other platform's
// per-application permission entries, caches or settings panes.
TEST_F(PageScreenshots, TheSheetAndThePageSayWhatTheirButtonsDoHere) {
    permissions.health = {false, false, false, false};
    model->refreshPermissions();
    window().openAtDefaultSize();
    model->setSelectedSection(SidebarSection::shortcuts);
    model->setIsPermissionSheetPresented(true);
    QDialog& sheet = *window().permissionSheet();
    ASSERT_TRUE(spinUntil([&] { return sheet.windowHandle() && sheet.windowHandle()->isExposed(); }));

    const auto objects = ownAccessibleObjects();
    auto showing = [&](const std::string& role, const std::string& name) {
        return std::count_if(objects.begin(), objects.end(), [&](const pelora::testing::AccessibleObject& object) {
            return object.showing && object.role == role && object.name == name;
        });
    };
    struct Text {
        const char* role;
        const char* name;
    };
    const Text texts[] = {
        {"label", "サウンド設定で、録音できるマイクを既定の入力に選んでください。"},
        {"push button", "サウンドサーバーに再接続して再確認"},
        {"label", "※ マイクをつないだり既定の入力を選び直しても反映されない場合に押してください。使えないままならサウンド設定を開きます"},
        {"push button", "アクセシビリティを有効にする"},
        {"push button", "アクセシビリティを有効にし直して再確認"},
        {"push button", "ファイルマネージャでアプリを表示"},
        {"push button", "サウンド設定を開く"},
        {"push button", "サウンド設定を開く..."},
        {"push button", "アクセシビリティを設定..."},
        {"push button", "権限が反映されない場合のリセット"},
    };
    for (const Text& text : texts) EXPECT_EQ(showing(text.role, text.name), 1) << text.name;
    const char* promisesOfAnotherPlatform[] = {"キャッシュ", "再登録", "システム設定", "にマイクの使用を許可",
                                             "マイク権限", "マイクを許可", "Finder", "macOS"};
    for (const auto& object : objects) {
        if (!object.showing) continue;
        for (const char* promise : promisesOfAnotherPlatform)
            EXPECT_EQ(object.name.find(promise), std::string::npos) << object.role << " " << object.name;
    }
}

// The page's reset pressed as a screen reader presses it: the microphone, retried on its
// own, answers at once here, and the notice line reads the reset's notice and the
// microphone's answer together.
TEST_F(PageScreenshots, TheResetsNoticeIsReadTogetherWithTheMicrophonesAnswer) {
    const std::string resetNotice =
        "アクセシビリティとマイクの接続をやり直しました。反映されない場合は「状態を再確認」を押してください。";
    struct Case {
        bool granted;
        std::string notice;
    };
    const Case cases[] = {
        {true, resetNotice + "\n✓ サウンドサーバーに再接続し、音声取得が有効になりました！"},
        {false, resetNotice + "\nマイクへの接続をやり直しました。サウンドサーバーと入力デバイスを確認してください。"},
    };
    window().openAtDefaultSize();
    model->setSelectedSection(SidebarSection::shortcuts);
    ASSERT_TRUE(spinUntil([&] { return window().windowHandle() && window().windowHandle()->isExposed(); }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.granted ? "microphone back" : "microphone still missing");
        permissions.health = {false, false, false, false};
        model->refreshPermissions();
        model->dismissStatusNotice();
        permissions.actions.clear();
        permissions.resetAnswers.clear();
        const auto reset = showingObjects("push button", "権限が反映されない場合のリセット");
        ASSERT_EQ(reset.size(), 1u);
        ASSERT_TRUE(overTheBus([&] { return pelora::testing::performAccessibleAction(reset.front(), "Press"); }));
        // The press lands a moment later; the microphone's retry is then on the main loop.
        ASSERT_TRUE(spinUntil([&] { return !permissions.actions.empty(); }));
        scheduler.runPosted();
        ASSERT_EQ(permissions.resetAnswers.size(), 1u);
        permissions.health.microphoneAuthorized = c.granted;
        permissions.resetAnswers.front()(c.granted);
        ASSERT_TRUE(spinUntil([&] { return window().noticeLine()->isVisible(); }));
        EXPECT_EQ(showingObjects("label", c.notice).size(), 1u);
    }
}

}  // namespace
