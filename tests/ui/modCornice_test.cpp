/*
 * Checks that modCornice builds a frame of eleven Linea widgets around a control, moves it and
 * takes it away again. The fixture gives each test a fresh window, container and bar, and the
 * tests look the lines up by object name, Line_prgDownload_1 to Line_prgDownload_11. Coordinates
 * are in twips, so the expected numbers hold only at the scale SetUp insists on. The failing cases
 * also pin down what is left standing after an error.
 */
#include "ui/modCornice.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <memory>

#include "platform/VqErrore.h"
#include "ui/Linea.h"
#include "ui/Twips.h"

namespace ui {
namespace {

/// A window holding one control in a container, at 15 twips per pixel.
struct Cornice : ::testing::Test {
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a wrong scale gives this
        // one message and not a row of unequal coordinates.
        ASSERT_DOUBLE_EQ(Twips::PerPixelX(), 15) << "the tests need 96 dots per inch";
        finestra = std::make_unique<QWidget>();
        finestra->resize(600, 300);
        contenitore = new QWidget(finestra.get());
        contenitore->setGeometry(0, 0, 600, 300);
        barra = new QWidget(contenitore);
        barra->setObjectName("prgDownload");
        // In pixels this is x 8, y 104, 198 wide and 17 high (2970 / 15 and 255 / 15).
        Twips::Sposta(*barra, 120, 1560, 2970, 255);
    }

    Linea* Line(int k) const {
        // The search is recursive and made anew at each call, so a line is found under the window
        // as well as under the container, and a deleted one gives null.
        return finestra->findChild<Linea*>(QStringLiteral("Line_prgDownload_%1").arg(k));
    }
    int Linee() const {
        int n = 0;
        for (int k = 1; k <= 11; ++k) n += Line(k) != nullptr;
        return n;
    }

    // Owns the container and, through it, the bar by Qt parenting; the two raw pointers are valid
    // as long as this is.
    std::unique_ptr<QWidget> finestra;
    QWidget* contenitore = nullptr;
    QWidget* barra = nullptr;
};

void AttendiRettangolo(const QWidget& w, double l, double t, double larghezza, double altezza) {
    const Twips::Rettangolo r = Twips::Di(w);
    EXPECT_DOUBLE_EQ(r.Left, l);
    EXPECT_DOUBLE_EQ(r.Top, t);
    EXPECT_DOUBLE_EQ(r.Width, larghezza);
    EXPECT_DOUBLE_EQ(r.Height, altezza);
}

// The frame around the download bar's design rectangle (120, 1560, 2970, 255).
TEST_F(Cornice, CreaCorniceDrawsElevenLinesAndShrinksTheControl) {
    modCornice::CreaCornice(*barra);
    // Each side steps inwards a pixel (15 twips) per shade: the left runs at x 120, 135 and 150,
    // the right at 3075, 3060 and 3045. The bottom has two lines only.
    const struct {
        int k;
        float x1, y1, x2, y2;
        QColor colore;
    } linee[] = {
        {1, 135, 1560, 3075, 1560, {128, 128, 128}},  {2, 135, 1575, 3075, 1575, {192, 192, 192}},
        {3, 150, 1590, 3060, 1590, {231, 227, 231}},  {4, 135, 1800, 3075, 1800, {128, 128, 128}},
        {5, 150, 1785, 3075, 1785, {231, 227, 231}},  {6, 120, 1575, 120, 1800, {128, 128, 128}},
        {7, 135, 1575, 135, 1800, {192, 192, 192}},   {8, 150, 1590, 150, 1785, {231, 227, 231}},
        {9, 3075, 1575, 3075, 1800, {128, 128, 128}}, {10, 3060, 1575, 3060, 1785, {192, 192, 192}},
        {11, 3045, 1590, 3045, 1785, {231, 227, 231}},
    };
    for (const auto& l : linee) {
        const Linea* linea = Line(l.k);
        ASSERT_NE(linea, nullptr) << l.k;
        EXPECT_EQ(linea->parentWidget(), contenitore) << l.k;
        EXPECT_FLOAT_EQ(linea->X1(), l.x1) << l.k;
        EXPECT_FLOAT_EQ(linea->Y1(), l.y1) << l.k;
        EXPECT_FLOAT_EQ(linea->X2(), l.x2) << l.k;
        EXPECT_FLOAT_EQ(linea->Y2(), l.y2) << l.k;
        EXPECT_EQ(linea->BorderColor(), l.colore) << l.k;
        // isHidden is asked because the window is never shown, so isVisible would be false for
        // every child.
        EXPECT_FALSE(linea->isHidden()) << l.k;
    }
    // The control gives up 45 twips at the left, top and right and 30 at the bottom: 2970 - 90 =
    // 2880 and 255 - 75 = 180.
    AttendiRettangolo(*barra, 165, 1605, 2880, 180);
    // Drawn over the control: the lines were brought to the front after it.
    EXPECT_GT(contenitore->children().indexOf(Line(1)), contenitore->children().indexOf(barra));
    // Line 1 in pixels: x 9 up to 205, row 104.
    EXPECT_EQ(Line(1)->geometry(), QRect(9, 104, 196, 1));
    EXPECT_EQ(Line(6)->geometry(), QRect(8, 105, 1, 15));
}

TEST_F(Cornice, RimuoviCorniceGivesTheRectangleBackAndLeavesNoLine) {
    const QRect prima = barra->geometry();
    modCornice::CreaCornice(*barra);
    EXPECT_EQ(Linee(), 11);
    modCornice::RimuoviCornice(*barra);
    EXPECT_EQ(barra->geometry(), prima);
    EXPECT_EQ(Linee(), 0);
    // Searched by type, so a line left behind under another name would show too.
    EXPECT_TRUE(finestra->findChildren<Linea*>().isEmpty());
}

TEST_F(Cornice, ASecondFrameOrAMissingLineFails) {
    modCornice::CreaCornice(*barra);
    try {
        modCornice::CreaCornice(*barra);
        FAIL() << "a second frame was built";
    } catch (const platform::VqErrore& e) {
        EXPECT_EQ(e.Numero(), 727);
        EXPECT_EQ(e.Descrizione(), "There is already a control with the name 'Line_prgDownload_1'");
    }
    // The refused call must leave the first frame complete and must not shrink the control a
    // second time.
    EXPECT_EQ(Linee(), 11);
    AttendiRettangolo(*barra, 165, 1605, 2880, 180);

    delete Line(4);
    try {
        modCornice::RimuoviCornice(*barra);
        FAIL() << "a missing line went unnoticed";
    } catch (const platform::VqErrore& e) {
        EXPECT_EQ(e.Numero(), 730);
        EXPECT_EQ(e.Descrizione(), "Control 'Line_prgDownload_4' not found");
    }
    EXPECT_EQ(Linee(), 7) << "the lines before the missing one are gone";
}

// The layout pass: bar at left 120 and width SW - 240, frame at (120, top - 45, SW - 240,
// height - 75).
TEST_F(Cornice, SpostaCorniceFollowsTheLayoutPass) {
    modCornice::CreaCornice(*barra);
    const double SW = 8325;
    Twips::Sposta(*barra, 120, 1605, SW - 240, 180);
    const Twips::Rettangolo r = Twips::Di(*barra);
    // The call is (120, 1560, 8085, 105); the bar ends up 8085 - 90 = 7995 wide and still 180
    // high.
    modCornice::SpostaCornice(*barra, float(r.Left), float(r.Top - 45), float(SW - 240), float(r.Height - 75));
    AttendiRettangolo(*barra, 165, 1605, SW - 330, 180);
    EXPECT_FALSE(barra->isHidden());
    EXPECT_FLOAT_EQ(Line(6)->X1(), 120);
    EXPECT_FLOAT_EQ(Line(9)->X1(), float(SW - 120 - 15));
    EXPECT_FLOAT_EQ(Line(1)->X2(), float(SW - 120 - 15));
    EXPECT_FLOAT_EQ(Line(1)->Y1(), 1560);
    EXPECT_FLOAT_EQ(Line(4)->Y1(), 1800);
    EXPECT_EQ(Line(1)->BorderColor(), QColor(128, 128, 128)) << "colours are left as they were";
}

TEST_F(Cornice, SpostaCorniceSkipsWhatCannotBeDone) {
    modCornice::CreaCornice(*barra);
    const QRect prima = barra->geometry();
    delete Line(3);
    // Too narrow for the bar: the bar stays, the lines that exist follow the bar as it is.
    modCornice::SpostaCornice(*barra, 120, 1560, 30, 180);
    // Less 45 on either side, a width of 30 would come to -60.
    EXPECT_EQ(barra->geometry(), prima);
    EXPECT_FALSE(barra->isHidden());
    EXPECT_FLOAT_EQ(Line(1)->X1(), 135);
    EXPECT_EQ(Linee(), 10);
}

TEST_F(Cornice, SpostaCorniceBringsLinesBackIntoTheControlsContainer) {
    modCornice::CreaCornice(*barra);
    // setParent hides a widget, hence the show: the wrong parent is then all there is to put
    // right.
    Line(5)->setParent(finestra.get());
    Line(5)->show();
    modCornice::SpostaCornice(*barra, 120, 1560, 2970, 180);
    EXPECT_EQ(Line(5)->parentWidget(), contenitore);
    EXPECT_FALSE(Line(5)->isHidden());
}

}  // namespace
}  // namespace ui
