/*
 * Checks how a label shortens a web address so that it fits a width in pixels while the progress
 * numbers after it stay readable. The first tests call the plain function TestoRidotto with font
 * metrics and a width, and compare what comes back with widths measured in the same font. The
 * later ones drive the label widget, where Mostra gives the text and Spazio the room, and read
 * back its text, width and tooltip. Either call may come first, and a change of font also has to
 * fit the text anew.
 */
#include "ui/EtichettaAvanzamento.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

#include "ui/LayoutWebUpdate.h"

namespace ui {
namespace {

const QString kIndirizzo =
    QStringLiteral("http://127.0.0.1:8080/aggiornamenti-vequor/server-rn/distribuzione-corrente/VQRNPatch.zip");
const QString kNumeri = QStringLiteral(" (1208 KB di 2400 KB. 50%)");
const QString kEllissi(QChar(0x2026));

class TestoRidottoProva : public ::testing::Test {
protected:
    QFontMetrics metriche{LayoutWebUpdate::FontTahoma(8.25)};
    int Larghezza(const QString& testo) const { return metriche.horizontalAdvance(testo); }
};

TEST_F(TestoRidottoProva, WhatFitsIsLeftAlone) {
    for (const QString& testo : {kIndirizzo, QStringLiteral("Verifica"), QString()}) {
        // The width is exactly that of the whole string, so this pins the boundary: a text as wide
        // as its room counts as fitting. The empty text goes through the same check, leaving the
        // numbers alone.
        EXPECT_EQ(TestoRidotto(metriche, Larghezza(testo + kNumeri), testo, kNumeri), testo + kNumeri);
        EXPECT_EQ(TestoRidotto(metriche, 100000, testo, {}), testo);
    }
}

TEST_F(TestoRidottoProva, TheFoldersGiveWayFirstThenTheFileNameThenTheNumbers) {
    const int numeri = Larghezza(kNumeri);
    const int nome = Larghezza(QStringLiteral("VQRNPatch.zip"));
    struct Caso {
        const char* come;
        int larghezza;
        bool nomeIntero, numeriInteri, ellissi;
    };
    // Widths are built from measured pieces rather than fixed pixel counts, so each case keeps its
    // meaning whatever font the machine really supplies.
    const Caso casi[] = {
        {"one pixel short of the whole text", Larghezza(kIndirizzo + kNumeri) - 1, true, true, true},
        {"room for a few folders", numeri + nome + Larghezza(QStringLiteral("http://127.0.0.1/")), true, true, true},
        {"room for the name and an ellipsis only", numeri + nome + Larghezza(kEllissi), true, true, true},
        {"the name does not fit whole", numeri + nome / 2, false, true, true},
        {"the numbers alone: no room left for an ellipsis", numeri, false, true, false},
        {"less than the numbers", numeri - 20, false, false, true},
    };
    for (const Caso& caso : casi) {
        const QString ridotto = TestoRidotto(metriche, caso.larghezza, kIndirizzo, kNumeri);
        EXPECT_LE(Larghezza(ridotto), caso.larghezza) << caso.come;
        EXPECT_NE(ridotto, kIndirizzo + kNumeri) << caso.come;
        // A whole name follows either the slash of a folder that was kept or the ellipsis itself
        // when no folder fits. With room for the numbers plus half the name neither ending
        // matches, which is what nomeIntero = false expects.
        EXPECT_EQ(ridotto.endsWith(QStringLiteral("/VQRNPatch.zip") + kNumeri) ||
                      ridotto.endsWith(kEllissi + QStringLiteral("VQRNPatch.zip") + kNumeri),
                  caso.nomeIntero)
            << caso.come << ": " << ridotto.toStdString();
        EXPECT_EQ(ridotto.endsWith(kNumeri), caso.numeriInteri) << caso.come << ": " << ridotto.toStdString();
        // The last thing to go is the percentage at the end.
        EXPECT_TRUE(ridotto.endsWith(QStringLiteral("50%)"))) << caso.come << ": " << ridotto.toStdString();
        EXPECT_EQ(ridotto.contains(kEllissi), caso.ellissi) << caso.come << ": " << ridotto.toStdString();
    }
}

TEST_F(TestoRidottoProva, ATextWithoutFoldersLosesItsMiddle) {
    const QString messaggio = QStringLiteral("Impossibile trovare il file da scaricare sul server web");
    // Half the room forces a cut, and with no slash to cut at, both the start and the end of the
    // message must survive around the ellipsis.
    const QString ridotto = TestoRidotto(metriche, Larghezza(messaggio) / 2, messaggio, {});
    EXPECT_LE(Larghezza(ridotto), Larghezza(messaggio) / 2);
    EXPECT_TRUE(ridotto.startsWith(QStringLiteral("Imposs"))) << ridotto.toStdString();
    EXPECT_TRUE(ridotto.endsWith(QStringLiteral("web"))) << ridotto.toStdString();
    EXPECT_TRUE(ridotto.contains(kEllissi));
}

TEST_F(TestoRidottoProva, NoRoomShowsNothing) {
    EXPECT_EQ(TestoRidotto(metriche, 0, kIndirizzo, kNumeri), QString());
    EXPECT_EQ(TestoRidotto(metriche, 0, kIndirizzo, {}), QString());
}

TEST(EtichettaAvanzamento, SizesItselfToItsTextUpToItsRoom) {
    EtichettaAvanzamento etichetta;
    etichetta.setFont(LayoutWebUpdate::FontTahoma(8.25));
    etichetta.Mostra(kIndirizzo, kNumeri);
    EXPECT_EQ(etichetta.text(), kIndirizzo + kNumeri) << "no limit before a layout pass";
    EXPECT_EQ(etichetta.width(), etichetta.sizeHint().width());
    EXPECT_EQ(etichetta.toolTip(), kIndirizzo) << "the whole address, without the numbers";

    // No new Mostra follows, so the label has to keep the whole text it was given and shorten that
    // again when only its room changes.
    etichetta.Spazio(300);
    EXPECT_LE(etichetta.width(), 300);
    EXPECT_LE(etichetta.fontMetrics().horizontalAdvance(etichetta.text()), 300);
    EXPECT_TRUE(etichetta.text().endsWith(QStringLiteral("VQRNPatch.zip") + kNumeri)) << etichetta.text().toStdString();
    EXPECT_EQ(etichetta.toolTip(), kIndirizzo);

    etichetta.Mostra(QStringLiteral("Verifica"));
    EXPECT_EQ(etichetta.text(), QStringLiteral("Verifica")) << "a short text keeps its own size";
    EXPECT_LT(etichetta.width(), 300);
    EXPECT_EQ(etichetta.toolTip(), QStringLiteral("Verifica"));
    etichetta.Mostra({});
    EXPECT_EQ(etichetta.toolTip(), QString());

    // A negative room is stored as zero.
    etichetta.Spazio(-5);
    EXPECT_EQ(etichetta.Spazio(), 0);
}

TEST(EtichettaAvanzamento, ALargerFontShortensTheTextAgain) {
    EtichettaAvanzamento etichetta;
    etichetta.setFont(LayoutWebUpdate::FontTahoma(8.25));
    etichetta.Spazio(400);
    etichetta.Mostra(kIndirizzo, kNumeri);
    const QString prima = etichetta.text();
    // Only the font changes here: the label must react to it by itself, since the text cut for the
    // smaller font would now be wider than 400 pixels.
    etichetta.setFont(LayoutWebUpdate::FontTahoma(12));
    EXPECT_NE(etichetta.text(), prima);
    EXPECT_LE(etichetta.fontMetrics().horizontalAdvance(etichetta.text()), 400);
    EXPECT_TRUE(etichetta.text().endsWith(kNumeri));
}

}  // namespace
}  // namespace ui
