/*
 * Checks that CaricaTraduzioniQt puts Qt's own texts into Italian for as long as the returned
 * translator lives, using the context menu of a line edit as the sample.
 */
#include "ui/TraduzioniQt.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>

#include <memory>

namespace ui {
namespace {

// Builds a new menu on each call, because the texts are translated when the menu is made. Qt puts
// the shortcut after a tab, so "&Copy\tCtrl+C" is cut to "&Copy".
QStringList TestiMenuCasella() {
    QLineEdit casella(QStringLiteral("testo"));
    const std::unique_ptr<QMenu> menu(casella.createStandardContextMenu());
    QStringList testi;
    for (const QAction* azione : menu->actions()) {
        if (!azione->isSeparator()) testi << azione->text().section(QLatin1Char('\t'), 0, 0);
    }
    return testi;
}

// Setup installs Qt's Italian translations, so they must be found here as on a user's machine.
TEST(TraduzioniQt, QtsOwnTextsOfTheWindowComeInItalian) {
    const QStringList inglese = TestiMenuCasella();
    ASSERT_TRUE(inglese.contains(QStringLiteral("&Copy"))) << inglese.join(", ").toStdString();
    {
        // The inner block ends the translator's life before the last check; its destructor takes
        // it out of the application.
        const std::unique_ptr<QTranslator> traduttore = CaricaTraduzioniQt();
        ASSERT_NE(traduttore, nullptr) << "qtbase_it.qm not found in "
                                       << QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString();
        const QStringList italiano = TestiMenuCasella();
        EXPECT_TRUE(italiano.contains(QStringLiteral("&Copia"))) << italiano.join(", ").toStdString();
        EXPECT_TRUE(italiano.contains(QStringLiteral("&Incolla"))) << italiano.join(", ").toStdString();
    }
    EXPECT_EQ(TestiMenuCasella(), inglese) << "the translator leaves the application with it";
}

}  // namespace
}  // namespace ui
