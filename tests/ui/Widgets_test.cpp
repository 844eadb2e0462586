/*
 * Tests the window's widgets apart from the window: the picture button, the two progress bars and
 * the line. Where the look matters, grab paints the widget into an image and single pixels are
 * compared. The button's pictures are plain coloured squares from Tinta, told apart by the one
 * pixel that Centro reads.
 */
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QImage>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

#include "ui/CommandXp.h"
#include "ui/Linea.h"
#include "ui/ProgressBarComCtl.h"
#include "ui/XpProgressBar.h"

namespace ui {
namespace {

QPixmap Tinta(const QColor& colore) {
    QPixmap figura(24, 24);
    figura.fill(colore);
    return figura;
}

// Pixel 12, 12 lies in the middle of the 24 by 24 squares that Tinta makes. A null picture has no
// such pixel, so the test without pictures uses isNull instead.
QColor Centro(const QPixmap& figura) { return figura.toImage().pixelColor(12, 12); }

TEST(CommandXp, HoldsItsCaptionTooltipAndPictures) {
    VqRnCommandXp::CommandXp pulsante;
    pulsante.Caption("Download");
    pulsante.ToolTipText("Avvia il download");
    pulsante.Picture(Tinta(Qt::red));
    pulsante.PictureOver(Tinta(Qt::blue));
    EXPECT_EQ(pulsante.Caption(), "Download");
    EXPECT_EQ(pulsante.toolTip(), "Avvia il download");
    EXPECT_EQ(Centro(pulsante.Picture()), QColor(Qt::red));
    EXPECT_EQ(Centro(pulsante.PictureOver()), QColor(Qt::blue));
}

TEST(CommandXp, ShowsTheSecondPictureWhileHoveredOrPressed) {
    VqRnCommandXp::CommandXp pulsante;
    pulsante.resize(90, 34);
    pulsante.Picture(Tinta(Qt::red));
    pulsante.PictureOver(Tinta(Qt::blue));
    pulsante.show();
    EXPECT_EQ(Centro(pulsante.ImmagineCorrente()), QColor(Qt::red));

    pulsante.setDown(true);
    EXPECT_EQ(Centro(pulsante.ImmagineCorrente()), QColor(Qt::blue));
    pulsante.setDown(false);

    // The hover is made by sending the enter and leave events straight to the button. sendEvent
    // returns after the event has been handled, so the picture can be checked on the next line.
    QEnterEvent entra(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&pulsante, &entra);
    EXPECT_EQ(Centro(pulsante.ImmagineCorrente()), QColor(Qt::blue));
    QEvent esce(QEvent::Leave);
    QCoreApplication::sendEvent(&pulsante, &esce);
    EXPECT_EQ(Centro(pulsante.ImmagineCorrente()), QColor(Qt::red));
}

TEST(CommandXp, WithoutASecondPictureKeepsTheFirstAndWithoutAnyDrawsTheCaption) {
    VqRnCommandXp::CommandXp pulsante;
    pulsante.resize(90, 34);
    pulsante.Picture(Tinta(Qt::red));
    // Pressed, the button would show its second picture. With none set, it must fall back to the
    // first and not go blank.
    pulsante.setDown(true);
    EXPECT_EQ(Centro(pulsante.ImmagineCorrente()), QColor(Qt::red));

    VqRnCommandXp::CommandXp vuoto;
    vuoto.resize(90, 34);
    vuoto.Caption("Annulla");
    EXPECT_TRUE(vuoto.ImmagineCorrente().isNull());
    EXPECT_FALSE(vuoto.grab().isNull());  // painting with no picture must not fail
}

TEST(CommandXp, ClicksOnlyWhileEnabled) {
    VqRnCommandXp::CommandXp pulsante;
    pulsante.resize(90, 34);
    pulsante.show();
    QSignalSpy clic(&pulsante, &QAbstractButton::clicked);
    QTest::mouseClick(&pulsante, Qt::LeftButton);
    EXPECT_EQ(clic.count(), 1);
    pulsante.setEnabled(false);
    // A click on the disabled button must leave the count at the 1 from the click before.
    QTest::mouseClick(&pulsante, Qt::LeftButton);
    EXPECT_EQ(clic.count(), 1);
    // A disabled button shows its first picture even under the pointer.
    pulsante.Picture(Tinta(Qt::red));
    pulsante.PictureOver(Tinta(Qt::blue));
    pulsante.setDown(true);
    EXPECT_EQ(Centro(pulsante.ImmagineCorrente()), QColor(Qt::red));
}

TEST(XpProgressBar, HoldsAFractionalValueWithinItsRange) {
    struct Caso {
        double dato, atteso;
    };
    // Values outside the range go to the nearer end. NaN compares false with both bounds, so
    // clamping by comparison alone would let it through; it has to become 0.
    const Caso casi[] = {{0, 0}, {27.5, 27.5}, {100, 100}, {-3, 0}, {250, 100},
                         {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const Caso& caso : casi) {
        XpProgressBar barra;
        barra.Value(caso.dato);
        EXPECT_DOUBLE_EQ(barra.Value(), caso.atteso) << caso.dato;
    }
}

TEST(XpProgressBar, IsHighlightedOnlyWhenFullAndAskedTo) {
    XpProgressBar barra;
    barra.resize(200, 17);
    barra.BarColor(QColor(255, 85, 0));
    barra.BackColor(Qt::white);
    barra.HighlightOnFull(true);
    // One step short of full, the bar keeps its plain colour although the highlight is asked for.
    // Both conditions are needed, and the last checks take the other one away while the value
    // stays 100.
    barra.Value(99);
    EXPECT_FALSE(barra.Evidenziata());
    EXPECT_EQ(barra.ColoreDisegno(), QColor(255, 85, 0));
    barra.Value(100);
    EXPECT_TRUE(barra.Evidenziata());
    EXPECT_NE(barra.ColoreDisegno(), QColor(255, 85, 0));
    barra.HighlightOnFull(false);
    EXPECT_FALSE(barra.Evidenziata());
    EXPECT_EQ(barra.ColoreDisegno(), QColor(255, 85, 0));
}

TEST(XpProgressBar, PaintsTheBarUpToItsValueOverTheBackground) {
    XpProgressBar barra;
    barra.resize(200, 17);
    barra.BarColor(QColor(0, 0, 255));
    barra.BackColor(QColor(255, 255, 255));
    barra.Value(50);
    const QImage figura = barra.grab().toImage();
    // Half of 200 pixels is 100, so column 40 lies in the bar and column 160 beyond it; row 8 is
    // the middle of 17.
    const QColor pieno = figura.pixelColor(40, 8), vuoto = figura.pixelColor(160, 8);
    // Asks only for clearly more blue than red, which leaves room for shading in the bar. The
    // background has to match exactly.
    EXPECT_GT(pieno.blue(), pieno.red() + 60);
    EXPECT_EQ(vuoto, QColor(255, 255, 255));
}

TEST(ProgressBarComCtl, TakesItsColoursAsColorRefMessages) {
    ProgressBarComCtl barra;
    modProgressBar::ImpostaColoreBarra(&barra, Rgb(255, 85, 0));
    modProgressBar::ImpostaColoreSfondo(&barra, Rgb(1, 2, 3));
    EXPECT_EQ(barra.ColoreBarra(), QColor(255, 85, 0));
    EXPECT_EQ(barra.ColoreSfondo(), QColor(1, 2, 3));
    // The packed value has red in the lowest byte, then green, then blue: 255 is FF, 85 is 55 and
    // 0 is 00, which gives 0x000055FF. QColor's own packed form has red and blue the other way
    // round, so the two must not be mixed.
    EXPECT_EQ(Rgb(255, 85, 0), 0x000055FFu);

    // Sends the colours as raw messages, without the modProgressBar helpers: 1033 changes the bar
    // colour and 8193 the background. A number that stands for neither must leave both as they
    // are.
    barra.SendMessage(1033, 0, static_cast<intptr_t>(Rgb(0, 128, 0)));
    barra.SendMessage(8193, 0, static_cast<intptr_t>(Rgb(9, 9, 9)));
    barra.SendMessage(1026, 0, static_cast<intptr_t>(Rgb(7, 7, 7)));  // PBM_SETPOS is not a colour
    EXPECT_EQ(barra.ColoreBarra(), QColor(0, 128, 0));
    EXPECT_EQ(barra.ColoreSfondo(), QColor(9, 9, 9));

    modProgressBar::ImpostaColoreBarra(nullptr, Rgb(1, 1, 1));  // no bar, no effect
}

TEST(ProgressBarComCtl, HoldsItsValueWithinZeroToHundred) {
    ProgressBarComCtl barra;
    EXPECT_FLOAT_EQ(barra.Min(), 0);
    EXPECT_FLOAT_EQ(barra.Max(), 100);
    // Each pair is the value set and the value read back: -1 is raised to 0 and 101 is lowered to
    // 100.
    const float casi[][2] = {{8, 8}, {100, 100}, {0, 0}, {-1, 0}, {101, 100}};
    for (const auto& caso : casi) {
        barra.Value(caso[0]);
        EXPECT_FLOAT_EQ(barra.Value(), caso[1]) << caso[0];
    }
}

TEST(ProgressBarComCtl, FillsFromTheLeftInTheBarColour) {
    ProgressBarComCtl barra;
    barra.resize(200, 12);
    modProgressBar::ImpostaColoreBarra(&barra, Rgb(255, 85, 0));
    modProgressBar::ImpostaColoreSfondo(&barra, Rgb(255, 255, 255));
    barra.Value(50);
    const QImage figura = barra.grab().toImage();
    // At 50 the bar covers about 100 of the 200 pixels, so column 4 is filled and column 180 is
    // not. Both colours are compared exactly, so this bar has to be painted flat at these points.
    EXPECT_EQ(figura.pixelColor(4, 6), QColor(255, 85, 0));
    EXPECT_EQ(figura.pixelColor(180, 6), QColor(255, 255, 255));
}

TEST(Linea, CoversItsSpanInPixelsAndStopsShortOfTheEnd) {
    QWidget contenitore;
    contenitore.resize(400, 300);
    Linea orizzontale(&contenitore);
    orizzontale.Estremi(0, 1200, 2970, 1200);
    // At 15 twips per pixel, 1200 / 15 gives row 80 and 2970 / 15 a length of 198. The line is one
    // pixel thick although both its Y values are equal.
    EXPECT_EQ(orizzontale.geometry(), QRect(0, 80, 198, 1));
    // Changing one end alone must update the geometry at once: 8325 / 15 = 555.
    orizzontale.X2(8325);
    EXPECT_EQ(orizzontale.geometry(), QRect(0, 80, 555, 1));

    Linea verticale(&contenitore);
    verticale.Estremi(3045, 1590, 3045, 1785);
    // The line runs from row 1590 / 15 = 106 to row 1785 / 15 = 119, which it does not cover, so
    // its height is 119 - 106 = 13.
    EXPECT_EQ(verticale.geometry(), QRect(203, 106, 1, 13));
    EXPECT_DOUBLE_EQ(verticale.X1(), 3045);
    EXPECT_DOUBLE_EQ(verticale.Y2(), 1785);

    orizzontale.BorderColor(QColor(128, 128, 128));
    const QImage figura = contenitore.grab(orizzontale.geometry()).toImage();
    EXPECT_EQ(figura.pixelColor(0, 0), QColor(128, 128, 128));
    // Column 554 is the last of the 555, so the colour must reach the full length of the line.
    EXPECT_EQ(figura.pixelColor(554, 0), QColor(128, 128, 128));
}

}  // namespace
}  // namespace ui
