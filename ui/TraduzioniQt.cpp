#include "ui/TraduzioniQt.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace ui {

std::unique_ptr<QTranslator> CaricaTraduzioniQt() {
    auto traduttore = std::make_unique<QTranslator>();
    // Italian whatever the user's locale: every other text of the program is Italian.
    if (!traduttore->load(QStringLiteral("qtbase_it"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(traduttore.get())) {
        return nullptr;
    }
    return traduttore;
}

}  // namespace ui
