// The Qt file picker on the private test desktop: its title, its one filter over audio
// and video files, a confirmed choice and a cancel, and the toolkit's own texts in Japanese.
#include "PeloraVoiceApp/controller/QtAudioFilePicker.h"
#include "PeloraVoiceApp/window/ToolkitTranslations.h"
#include "tests/support/ScreenText.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTranslator>
#include <QMimeDatabase>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

using namespace pelora;
using namespace std::chrono_literals;

namespace {

QApplication& desktopApplication() {
    static QApplication* app = [] {
        static int argc = 1;
        static char name[] = "after-desktop-tests";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Runs `inspect` on the picker's dialog once it is shown (from inside its modal loop), as
// long as the returned poll lives. A dialog that takes longer than 30 s fails the test and
// is closed when it does show, so that the modal loop ends instead of hanging the test.
std::unique_ptr<QTimer> whenDialogShows(std::function<void(QFileDialog&)> inspect) {
    constexpr int givingUpTries = 1500;  // 30 s of 20 ms polls
    auto poll = std::make_unique<QTimer>();
    poll->setInterval(20);
    QObject::connect(poll.get(), &QTimer::timeout, [poll = poll.get(), tries = 0, inspect]() mutable {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) {
            if (++tries == givingUpTries) ADD_FAILURE() << "the dialog did not show within 30 s";
            return;
        }
        poll->stop();
        if (tries >= givingUpTries)
            dialog->reject();
        else
            inspect(*dialog);
    });
    poll->start();
    return poll;
}

TEST(QtAudioFilePicker, FilterCoversTheNamedFormatsAndNothingElse) {
    desktopApplication();
    const QString filter = QtAudioFilePicker::nameFilter();
    ASSERT_TRUE(filter.startsWith(QStringLiteral("音声・動画ファイル (")));
    const QStringList patterns = filter.mid(filter.indexOf('(') + 1).chopped(1).split(' ');
    for (const char* pattern : {"*.wav", "*.mp3", "*.m4a", "*.mp4", "*.mov", "*.aif", "*.aiff", "*.WAV", "*.MP4",
                                "*.ogg", "*.flac", "*.mkv", "*.webm"})
        EXPECT_TRUE(patterns.contains(QString::fromLatin1(pattern))) << pattern;
    for (const char* pattern : {"*.txt", "*.png", "*.pdf", "*"})
        EXPECT_FALSE(patterns.contains(QString::fromLatin1(pattern))) << pattern;
    const QStringList types = QtAudioFilePicker::mimeTypeNames();
    const QMimeDatabase database;
    for (const char* name : {"video/mp4", "video/quicktime", "audio/mp4", "audio/x-wav", "audio/mpeg", "audio/x-aiff"})
        EXPECT_TRUE(types.contains(database.mimeTypeForName(QString::fromLatin1(name)).name())) << name;
}

TEST(QtAudioFilePicker, ShowsItsTitleAndFilterAndAnswersTheChoiceOrNothing) {
    desktopApplication();
    pelora::testing::TempDir dir;
    const auto file = dir.path() / "会議 メモ.m4a";
    pelora::testing::writeFile(file, "x");
    pelora::testing::writeFile(dir.path() / "notes.txt", "x");

    QtAudioFilePicker picker(nullptr, /*useNativeDialog=*/false);
    struct Case {
        const char* name;
        bool confirm;
    };
    for (const Case c : {Case{"cancel", false}, Case{"confirm", true}}) {
        SCOPED_TRACE(c.name);
        QString title, selectedFilter;
        QStringList filters;
        QFileDialog::FileMode mode{};
        bool native = true;
        const auto poll = whenDialogShows([&](QFileDialog& dialog) {
            title = dialog.windowTitle();
            filters = dialog.nameFilters();
            selectedFilter = dialog.selectedNameFilter();
            mode = dialog.fileMode();
            native = !dialog.testOption(QFileDialog::DontUseNativeDialog);
            if (!c.confirm) {
                dialog.reject();
                return;
            }
            dialog.setDirectory(QString::fromStdString(dir.path().string()));
            dialog.selectFile(QString::fromStdString(file.string()));
            static_cast<QDialog&>(dialog).accept();
        });
        const auto chosen = picker.pickAudioOrVideoFile();
        EXPECT_EQ(title, QStringLiteral("音声・動画ファイルを選択"));
        EXPECT_EQ(filters, QStringList{QtAudioFilePicker::nameFilter()});
        EXPECT_EQ(selectedFilter, QtAudioFilePicker::nameFilter());
        EXPECT_EQ(mode, QFileDialog::ExistingFile) << "one existing file, no folders";
        EXPECT_FALSE(native);
        if (c.confirm)
            EXPECT_EQ(chosen, file);
        else
            EXPECT_EQ(chosen, std::nullopt);
    }
}

// The program's start-up loads Qt's Japanese texts: the picker's labels and buttons and a
// text field's context menu read Japanese, not the toolkit's English.
TEST(QtAudioFilePicker, TheToolkitsOwnTextsReadJapanese) {
    desktopApplication();
    QTranslator* translator = installToolkitTranslations();
    ASSERT_NE(translator, nullptr) << "qtbase_ja.qm in " << toolkitTranslationsFolder().toStdString()
                                   << " (qt6-translations-l10n)";
    struct Shown {
        QString lookIn, fileName, fileType, accept, reject;
    } shown;
    const QString shots = qEnvironmentVariable("PELORA_SCREENSHOT_DIR");
    QtAudioFilePicker picker(nullptr, /*useNativeDialog=*/false);
    const auto poll = whenDialogShows([&](QFileDialog& dialog) {
        auto text = [&](const char* name) {
            auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(name));
            return label ? label->text() : QStringLiteral("(none)");
        };
        shown.lookIn = text("lookInLabel");
        shown.fileName = text("fileNameLabel");
        shown.fileType = text("fileTypeLabel");
        if (auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
            if (auto* open = buttons->button(QDialogButtonBox::Open)) shown.accept = open->text();
            if (auto* cancel = buttons->button(QDialogButtonBox::Cancel)) shown.reject = cancel->text();
        }
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            QTest::qWait(300);  // the first paint
            pelora::testing::grabScreen().copy(dialog.frameGeometry()).save(shots + QStringLiteral("/open-file-dialog.png"));
        }
        dialog.reject();
    });
    picker.pickAudioOrVideoFile();

    struct Case {
        const char* what;
        QString shownText;
        const char* english;
    };
    const Case cases[] = {
        {"look in", shown.lookIn, "Look in:"},
        {"file name", shown.fileName, "File &name:"},
        {"files of type", shown.fileType, "Files of type:"},
        {"open", shown.accept, "&Open"},
        {"cancel", shown.reject, "&Cancel"},
    };
    auto japanese = [](const QString& text) {
        for (const QChar c : text)
            if (c.script() == QChar::Script_Katakana || c.script() == QChar::Script_Hiragana || c.script() == QChar::Script_Han)
                return true;
        return false;
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(japanese(c.shownText)) << c.what << ": " << c.shownText.toStdString();
        EXPECT_NE(c.shownText, QString::fromLatin1(c.english)) << c.what;
    }

    // A text field's context menu.
    QLineEdit field;
    std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    QStringList items;
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) items << action->text().section(QLatin1Char('\t'), 0, 0);
    ASSERT_FALSE(items.isEmpty());
    for (const QString& item : items) EXPECT_TRUE(japanese(item)) << item.toStdString();
    EXPECT_FALSE(items.contains(QStringLiteral("&Copy")));
    EXPECT_FALSE(items.contains(QStringLiteral("Select All")));
    EXPECT_EQ(items.size(), 7) << items.join(QLatin1Char('|')).toStdString();  // undo, redo, cut, copy, paste, delete, select all

    // The texts of this program's other tests stay as they were.
    QCoreApplication::removeTranslator(translator);
    delete translator;
}

}  // namespace
