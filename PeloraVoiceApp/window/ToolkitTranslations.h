#pragma once

#include <QString>

class QTranslator;

namespace pelora {

// Makes the toolkit's own texts Japanese, like the rest of the program: the file dialog's
// labels and buttons, the text fields' context menus, the standard buttons. Loads Qt's
// Japanese catalogue (Debian's qt6-translations-l10n) from Qt's translations folder into
// the running application. Call once, after the application object exists. Returns the
// installed translator (owned by the application), or null after a line on standard error
// when the catalogue is missing: the toolkit's texts then stay English.
QTranslator* installToolkitTranslations();

// The folder the catalogue is read from.
QString toolkitTranslationsFolder();

}  // namespace pelora
