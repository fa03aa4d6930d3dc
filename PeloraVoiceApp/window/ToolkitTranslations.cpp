#include "PeloraVoiceApp/window/ToolkitTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>

namespace pelora {

QString toolkitTranslationsFolder() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

QTranslator* installToolkitTranslations() {
    // Owned by the application, so it lives as long as the texts it translates.
    auto* translator = new QTranslator(QCoreApplication::instance());
    // qtbase holds the widgets' texts; the program speaks Japanese whatever the locale.
    if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                          toolkitTranslationsFolder())) {
        std::fprintf(stderr, "PeloraVoice2: Qt's Japanese texts (qtbase_ja.qm) are missing in %s; install qt6-translations-l10n\n",
                     toolkitTranslationsFolder().toLocal8Bit().constData());
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}

}  // namespace pelora
