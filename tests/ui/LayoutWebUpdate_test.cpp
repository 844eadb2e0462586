/*
 * Checks where the update window and its controls are placed, in twips at 15 to the pixel. The
 * CentraForm tests call Centratura with plain rectangles, so screens of other sizes and with
 * panels need no real display. The LayoutFinestra tests load a frmWebUpdate through the fixture,
 * set its client width, run LayoutWebUpdate::Disponi and read the positions back through Posto.
 * Expected values are worked out from the client width SW, for example SW - 240 for a control with
 * a margin of 120 on both sides.
 */
#include "ui/LayoutWebUpdate.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScreen>

#include "InstallazioneProva.h"
#include "ui/EtichettaAvanzamento.h"
#include "ui/Linea.h"
#include "ui/Twips.h"
#include "ui/modCentraForm.h"

namespace ui {
namespace {

// Finds a control by object name and gives its rectangle in twips. The ASSERT macros cannot be
// used in a function that returns a value, so a missing control is reported with EXPECT_NE and a
// default rectangle lets the test go on without following the null pointer.
Twips::Rettangolo Posto(const QWidget& finestra, const char* nome) {
    const QWidget* controllo = finestra.findChild<QWidget*>(QString::fromLatin1(nome));
    EXPECT_NE(controllo, nullptr) << nome;
    return controllo != nullptr ? Twips::Di(*controllo) : Twips::Rettangolo{};
}

TEST(CentraForm, CentresWithoutShrinkingWhenTheWindowFits) {
    // 800 by 600 pixels at 15 twips per pixel; the caption 18 pixels high.
    const Twips::Rettangolo schermo{0, 0, 12000, 9000};
    // The height is the caption, 18 * 15 = 270, plus 7185, so 7455. The free space is split evenly
    // and half twips are kept: (12000 - 8415) / 2 = 1792.5.
    const Twips::Rettangolo r = modCentraForm::Centratura(schermo, schermo, 8415, 270 + 7185);
    EXPECT_DOUBLE_EQ(r.Width, 8415);
    EXPECT_DOUBLE_EQ(r.Height, 7455);
    EXPECT_DOUBLE_EQ(r.Left, (12000 - 8415) / 2.0);
    EXPECT_DOUBLE_EQ(r.Top, (9000 - 7455) / 2.0);
}

TEST(CentraForm, HalvesTheScreenInTheDirectionThatIsTooSmall) {
    struct Caso {
        Twips::Rettangolo area;
        double W, H;
        double attesoW, attesoH, attesoLeft, attesoTop;
    };
    // Only the direction that does not fit is halved: a width of 8415 on 7500 becomes 3750, placed
    // at (7500 - 3750) / 2 = 1875, while the height stays 7455. In the third row 7501 / 2 = 3750.5
    // goes to 3750 and 7001 / 2 = 3500.5 goes to 3500.
    const Caso casi[] = {
        // Narrower than the window: half the screen's width, centred.
        {{0, 0, 7500, 9000}, 8415, 7455, 3750, 7455, 1875, 772.5},
        // Lower than the window: half the screen's height.
        {{0, 0, 12000, 6000}, 8415, 7455, 8415, 3000, 1792.5, 1500},
        // Both; a half of an odd size goes to the even whole number.
        {{0, 0, 7501, 7001}, 8415, 7455, 3750, 3500, 1875.5, 1750.5},
        // Sizes are rounded first, halves to even.
        {{0, 0, 12000, 9000}, 8414.5, 7455.5, 8414, 7456, 1793, 772},
    };
    for (const Caso& c : casi) {
        const Twips::Rettangolo r = modCentraForm::Centratura(c.area, c.area, c.W, c.H);
        EXPECT_DOUBLE_EQ(r.Width, c.attesoW) << c.area.Width << "x" << c.area.Height;
        EXPECT_DOUBLE_EQ(r.Height, c.attesoH) << c.area.Width << "x" << c.area.Height;
        EXPECT_DOUBLE_EQ(r.Left, c.attesoLeft) << c.area.Width << "x" << c.area.Height;
        EXPECT_DOUBLE_EQ(r.Top, c.attesoTop) << c.area.Width << "x" << c.area.Height;
    }
}

TEST(CentraForm, CentresInTheAreaThePanelsLeaveAndKeepsTheCaptionInIt) {
    // 1280 by 1024 at scale 2 is 640 by 512 logical pixels: 9600 by 7680 twips; the window
    // 8415 by 7545 (a caption of 24 pixels).
    const Twips::Rettangolo schermo{0, 0, 9600, 7680};
    struct Caso {
        const char* come;
        Twips::Rettangolo area;
        double attesoLeft, attesoTop;
    };
    // The size is judged against the whole screen, the position against the area. With the panel
    // at the bottom the free height is 7440 - 7545 = -105, so plain centring would put the top at
    // -52.5, outside the area. It is held at the area's own top instead: 0 here, 240 when the
    // panel is above.
    const Caso casi[] = {
        {"no panel", schermo, 592.5, 67.5},
        {"a panel of 4 pixels at the top", {0, 60, 9600, 7620}, 592.5, 60 + 37.5},
        {"a dock of 60 pixels on the left", {900, 0, 8700, 7680}, 900 + 142.5, 67.5},
        {"a panel of 16 pixels at the bottom: the window is taller than the area", {0, 0, 9600, 7440}, 592.5, 0},
        {"the same panel at the top", {0, 240, 9600, 7440}, 592.5, 240},
    };
    for (const Caso& c : casi) {
        const Twips::Rettangolo r = modCentraForm::Centratura(schermo, c.area, 8415, 7545);
        EXPECT_DOUBLE_EQ(r.Left, c.attesoLeft) << c.come;
        EXPECT_DOUBLE_EQ(r.Top, c.attesoTop) << c.come;
        EXPECT_DOUBLE_EQ(r.Width, 8415) << c.come << ": only a smaller screen shrinks the window";
        EXPECT_DOUBLE_EQ(r.Height, 7545) << c.come;
    }
}

class LayoutFinestra : public ::testing::Test {
protected:
    InstallazioneProva installazione;
    // Declared after installazione because its initialiser uses it, and so that the window is
    // destroyed first, while the installation it was loaded from still exists.
    std::unique_ptr<frmWebUpdate> finestra = installazione.Carica();

    /// Gives the client area `larghezza` pixels and runs the layout pass as a resize does.
    void Larghezza(int larghezza) {
        finestra->setFixedSize(larghezza, finestra->height());
        // Called directly, so the positions are up to date on return even if Qt has not yet
        // delivered a resize event.
        LayoutWebUpdate::Disponi(*finestra);
    }
};

TEST_F(LayoutFinestra, TheLoadGivesTheDesignedOuterSizeCentredOnTheScreen) {
    // 8415 outer, less the fixed single border: the client area is 8325 by 7095 twips.
    EXPECT_EQ(finestra->size(), QSize(555, 473));
    const Twips::Rettangolo esterno = Twips::Esterno(*finestra);
    EXPECT_DOUBLE_EQ(esterno.Width, 8415);
    EXPECT_DOUBLE_EQ(esterno.Height, Twips::AltezzaBarraTitolo(finestra.get()) * 15.0 + 7185);
    const QRect schermo = QGuiApplication::primaryScreen()->geometry();
    // Left / 15 is the left edge in pixels and Width / 30 is half the width in pixels, so the sum
    // is the window's centre. The tolerance of one pixel allows for rounding to whole pixels.
    EXPECT_NEAR(esterno.Left / 15 + esterno.Width / 30, schermo.width() / 2.0, 1);
    EXPECT_NEAR(esterno.Top / 15 + esterno.Height / 30, schermo.height() / 2.0, 1);
}

TEST_F(LayoutFinestra, StretchesTheControlsToAClientWidthOf8325) {
    Larghezza(555);
    // The port box is 1215 wide and ends 120 short of the right edge: 8325 - 1215 - 120 = 6990.
    // The server box takes what is left between the margin of 120 and a gap of 120 before the port
    // box: 6990 - 120 - 120 = 6750.
    EXPECT_DOUBLE_EQ(Posto(*finestra, "txtProxyPort").Left, 6990);
    EXPECT_DOUBLE_EQ(Posto(*finestra, "lblProxyPort").Left, 6990);
    EXPECT_DOUBLE_EQ(Posto(*finestra, "txtProxyServer").Left, 120);
    EXPECT_DOUBLE_EQ(Posto(*finestra, "txtProxyServer").Width, 6750);
    EXPECT_DOUBLE_EQ(Posto(*finestra, "imgLogo").Left, 7725);
    EXPECT_DOUBLE_EQ(Posto(*finestra, "cmdxAnnulla").Left, 6885);
    EXPECT_DOUBLE_EQ(Posto(*finestra, "cmdxAnnulla").Top, 6480);
    EXPECT_DOUBLE_EQ(Posto(*finestra, "cmdxDownload").Left, 120);
    EXPECT_DOUBLE_EQ(Posto(*finestra, "prgAggiornamento").Width, 8085);
    EXPECT_DOUBLE_EQ(Posto(*finestra, "imgInfLinea").Width, 8325);
    // The progress text may grow as far as the bars reach.
    EXPECT_EQ(finestra->findChild<EtichettaAvanzamento*>("lblAvanzamentoAttivita")->Spazio(), (8325 - 240) / 15);
    for (const char* nome : {"txtProxyUser", "txtProxyPassword", "txtHttpUser", "txtHttpPassword"}) {
        EXPECT_DOUBLE_EQ(Posto(*finestra, nome).Left, 120) << nome;
        EXPECT_DOUBLE_EQ(Posto(*finestra, nome).Width, 8085) << nome;
    }
    // The framed bar sits 45 inside a frame that spans 120 to SW - 120.
    const Twips::Rettangolo barra = Posto(*finestra, "prgDownload");
    EXPECT_DOUBLE_EQ(barra.Left, 165);
    EXPECT_DOUBLE_EQ(barra.Width, 8325 - 330);
    EXPECT_DOUBLE_EQ(barra.Top, 1605);
    EXPECT_DOUBLE_EQ(barra.Height, 180);
    const auto* sinistra = finestra->findChild<Linea*>("Line_prgDownload_6");
    const auto* destra = finestra->findChild<Linea*>("Line_prgDownload_9");
    ASSERT_NE(sinistra, nullptr);
    ASSERT_NE(destra, nullptr);
    EXPECT_DOUBLE_EQ(sinistra->X1(), 120);
    // X1 is the left side of a line one pixel, or 15 twips, wide, so the frame's outer edge is at
    // X1 + 15 = 8205.
    EXPECT_DOUBLE_EQ(destra->X1() + 15, 8325 - 120);

    // Several lines share the names Line1 and Line2. The anchors in the pattern keep out names
    // such as Line_prgDownload_6.
    const auto separatori = finestra->findChildren<Linea*>(QRegularExpression("^Line[12]$"));
    ASSERT_EQ(separatori.size(), 8);
    for (const Linea* linea : separatori) {
        EXPECT_DOUBLE_EQ(linea->X1(), 0);
        EXPECT_DOUBLE_EQ(linea->X2(), 8325);
    }
}

TEST_F(LayoutFinestra, KeepsTheDesignedTopsAndTheLeftColumn) {
    Larghezza(555);
    // Walks the design table itself, so a control added to kProgetto is checked too. Labels keep
    // their designed left edge, except lblProxyPort, which follows the right edge of the window as
    // txtProxyPort does.
    for (const LayoutWebUpdate::Posizione& p : LayoutWebUpdate::kProgetto) {
        const std::string nome = p.Nome;
        if (nome == "prgDownload" || nome == "lblInfDescrizione") continue;  // framed; 203 is no whole pixel
        const Twips::Rettangolo r = Posto(*finestra, p.Nome);
        EXPECT_DOUBLE_EQ(r.Top, p.Top) << nome;
        if (nome.rfind("lbl", 0) == 0 && nome != "lblProxyPort") {
            EXPECT_DOUBLE_EQ(r.Left, p.Left) << nome;
        }
    }
    for (const LayoutWebUpdate::Separatore& s : LayoutWebUpdate::kSeparatori) {
        for (const Linea* linea : finestra->findChildren<Linea*>("Line1")) {
            // The Index property tells lines of the same name apart. Line1 is compared with Y1 and
            // Line2 with Y2 of the row that has the same index.
            if (linea->property("Index").toInt() == s.Indice) {
                EXPECT_DOUBLE_EQ(linea->Y1(), s.Y1);
            }
        }
        for (const Linea* linea : finestra->findChildren<Linea*>("Line2")) {
            if (linea->property("Index").toInt() == s.Indice) {
                EXPECT_DOUBLE_EQ(linea->Y1(), s.Y2);
            }
        }
    }
}

TEST_F(LayoutFinestra, AnySizeIsLaidOutWithoutFailing) {
    Larghezza(555);
    // These include both sides of a limit: 16 pixels make SW 240, so a width of SW - 240 is
    // exactly 0, while 15 pixels make it -15. The list ends at 555 so that the last check can show
    // the normal layout coming back after the extreme ones.
    for (int larghezza : {1, 0, 10, 15, 16, 300, 4000, 555}) {
        ASSERT_NO_THROW(Larghezza(larghezza)) << larghezza;
        for (QWidget* controllo : finestra->findChildren<QWidget*>()) {
            EXPECT_GE(controllo->width(), 0) << controllo->objectName().toStdString() << " at " << larghezza;
        }
    }
    EXPECT_DOUBLE_EQ(Posto(*finestra, "txtProxyPort").Left, 6990);
}

TEST_F(LayoutFinestra, ANarrowWindowSkipsOnlyTheMovesThatCannotBeMade) {
    // The pass at 555 pixels gives the controls known widths. The narrow pass must then leave 8085
    // in place, because 150 - 240 = -90 is no width.
    Larghezza(555);
    Larghezza(10);  // SW 150: every width SW - 240 would be negative
    EXPECT_DOUBLE_EQ(Posto(*finestra, "prgAggiornamento").Width, 8085);
    EXPECT_DOUBLE_EQ(Posto(*finestra, "txtHttpUser").Width, 8085);
    // The moves that keep their size are made.
    EXPECT_DOUBLE_EQ(Posto(*finestra, "txtProxyPort").Left, 150 - 1215 - 120);
    // A negative left edge is accepted, unlike a negative width: 150 - 480 - 120 = -450 puts the
    // logo outside the window on the left.
    EXPECT_DOUBLE_EQ(Posto(*finestra, "imgLogo").Left, 150 - 480 - 120);
    EXPECT_DOUBLE_EQ(Posto(*finestra, "cmdxAnnulla").Left, 150 - 1320 - 120);
    EXPECT_DOUBLE_EQ(Posto(*finestra, "imgInfLinea").Width, 150);
}

}  // namespace
}  // namespace ui
