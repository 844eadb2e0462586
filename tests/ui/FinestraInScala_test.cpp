// The window as the screen's pixels show it. These checks run twice: in ui_tests at one device
// pixel a pixel, and in ui_scala2_tests at two, on a 1280 by 1024 screen.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "InstallazioneProva.h"
#include "engine/VqSrvWebUpdate.h"
#include "fixtures/InsiemeAggiornamento.h"
#include "fixtures/NginxServer.h"
#include "support/VqRnWebUpdateResDll.h"
#include "ui/CommandXp.h"
#include "ui/LayoutWebUpdate.h"
#include "ui/ProgressBarComCtl.h"
#include "ui/Twips.h"

namespace ui {
namespace {

namespace fs = std::filesystem;

/// Counts the times a window is hidden, shown, moved or resized.
class Osservatore : public QObject {
public:
    int nascosta = 0, mostrata = 0, spostata = 0, ridimensionata = 0;

protected:
    // Counts and then hands the event to the base class, whose filter returns false, so the window
    // still receives everything it would without the observer.
    bool eventFilter(QObject* oggetto, QEvent* evento) override {
        switch (evento->type()) {
            case QEvent::Hide: ++nascosta; break;
            case QEvent::Show: ++mostrata; break;
            case QEvent::Move: ++spostata; break;
            case QEvent::Resize: ++ridimensionata; break;
            default: break;
        }
        return QObject::eventFilter(oggetto, evento);
    }
};

class FinestraInScala : public ::testing::Test {
protected:
    // The order of these three members matters: the window is built from the installation and the
    // engine reference is taken from the window. Destruction runs backwards, so the window goes
    // before the services and files it uses.
    InstallazioneProva installazione;  // nothing listens at the update address
    std::unique_ptr<frmWebUpdate> finestra = installazione.Carica();
    engine::VqSrvWebUpdate& motore = *finestra->Motore();

    qreal Scala() const { return finestra->devicePixelRatioF(); }
    const QScreen& Schermo() const { return *finestra->screen(); }
};

TEST_F(FinestraInScala, RunsAtTheScaleOfItsExecutable) {
    const char* fattore = std::getenv("QT_SCALE_FACTOR");
    ASSERT_NE(fattore, nullptr) << "the test's main sets the scale";
    EXPECT_DOUBLE_EQ(Scala(), std::atof(fattore));
    // A twip is 1/1440 of an inch, and at 96 logical pixels an inch that makes 1440 / 96 = 15,
    // whatever the device pixel ratio.
    EXPECT_DOUBLE_EQ(Twips::PerPixelX(finestra.get()), 15) << "twips are logical pixels at any scale";
}

TEST_F(FinestraInScala, TheProgressTextKeepsItsFileNameAndNumbersAtEveryWidth) {
    const std::string indirizzo =
        "http://127.0.0.1:8080/aggiornamenti-vequor/server-rn/distribuzione-corrente/VQRNPatch.zip";
    auto* etichetta = Controllo<QLabel>(*finestra, "lblAvanzamentoAttivita");
    finestra->show();
    const int minima = Twips::PixelX(LayoutWebUpdate::kLarghezzaProgetto, finestra.get());
    struct Avanzamento {
        int32_t totale, scaricati;
        const char* numeri;
        bool nomeSempreIntero;  // false: whole wherever the label has room for it
    };
    const Avanzamento avanzamenti[] = {
        {2400, 1208, " (1208 KB di 2400 KB. 50%)", true},
        {0, 0, " (0 KB di 0 KB. 0%)", true},
        {2147483647, 2147483647, " (2147483647 KB di 2147483647 KB. 100%)", false},
    };
    const QString nome = QStringLiteral("VQRNPatch.zip");
    // Steps of 13 pixels sample the widths from the design width up to 2000 without trying each
    // one. The last width also has to be roomy enough for the whole address, which the check after
    // the loop reads from the label as the last round left it.
    for (int larghezza = minima; larghezza <= 2000; larghezza += 13) {
        finestra->setFixedSize(larghezza, finestra->height());
        QCoreApplication::processEvents();  // the resize and its layout pass
        for (const Avanzamento& a : avanzamenti) {
            // The engine's progress notice is called directly, so no download runs and the numbers
            // are exact: 1208 of 2400 KB is 50.33%, shown as 50%. A total of 0 must give 0% rather
            // than a division by zero, and the largest int32_t values must not overflow on the way
            // to 100%.
            finestra->AvanzamentoDownload(a.totale, a.scaricati, indirizzo);
            const QString testo = etichetta->text();
            const QString numeri = QString::fromLatin1(a.numeri);
            const QFontMetrics metriche = etichetta->fontMetrics();
            // What the window shows of the label: from its left edge to its own or the window's end.
            const int visibile = std::min(etichetta->geometry().right() + 1, finestra->width()) - etichetta->x();
            EXPECT_LE(metriche.horizontalAdvance(testo), visibile) << larghezza << ": " << testo.toStdString();
            EXPECT_TRUE(testo.endsWith(numeri)) << larghezza << ": " << testo.toStdString();
            // The room is counted from the label's left edge to the window's right edge, less a
            // margin of 120 twips, which is 8 pixels at 15 twips a pixel.
            const int spazio = finestra->width() - etichetta->x() - Twips::PixelX(120, finestra.get());
            // The largest numbers may leave too little room for the file name in a narrow window.
            // For them the name is required only once ellipsis, name and numbers together fit,
            // while for the other rows it is required at each width tried.
            if (a.nomeSempreIntero || metriche.horizontalAdvance(QChar(0x2026) + nome + numeri) <= spazio) {
                EXPECT_TRUE(testo.endsWith(nome + numeri)) << larghezza << ": " << testo.toStdString();
            }
            EXPECT_EQ(etichetta->toolTip().toStdString(), indirizzo) << larghezza;
        }
    }
    // Wide enough, the address shows whole.
    EXPECT_EQ(etichetta->text().toStdString(), indirizzo + avanzamenti[std::size(avanzamenti) - 1].numeri);
}

TEST_F(FinestraInScala, ARunLeavesTheWindowWhereItIsWhileItsCloseButtonGoesAndComesBack) {
    finestra->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(finestra.get()));
    // Taken only after the window is exposed, when the window system has placed and framed it. The
    // first rectangle is the client area and the second includes the frame, so a frame redrawn at
    // another thickness would be noticed too.
    const QRect dove = finestra->geometry(), cornice = finestra->frameGeometry();
    Osservatore osservatore;
    // Installed after the first show, so the events of opening the window are not counted and the
    // totals below must stay at zero.
    finestra->installEventFilter(&osservatore);
    // Compares the flags of the native window with those of the widget before answering, because
    // changing only the widget's copy would leave the close button on the screen as it was.
    auto Chiudibile = [&] {
        EXPECT_EQ(finestra->windowHandle()->flags(), finestra->windowFlags()) << "the window system has the hints";
        return finestra->windowFlags().testFlag(Qt::WindowCloseButtonHint);
    };
    ASSERT_TRUE(Chiudibile());

    Controllo<QLineEdit>(*finestra, "txtProxyServer")->clear();
    QTest::mouseClick(Controllo(*finestra, "cmdxDownload"), Qt::LeftButton);
    // A code other than 0 means that an activity is running. The wait is needed because the click
    // only starts the run, which then advances on the message loop.
    ASSERT_TRUE(Attendi([&] { return motore.Attivita().Codice() != 0; }));
    EXPECT_FALSE(Chiudibile());
    // Lets queued move, resize, hide and show events arrive before the position is compared;
    // without it a late change could slip past.
    QCoreApplication::processEvents();
    EXPECT_EQ(finestra->geometry(), dove);
    EXPECT_EQ(finestra->frameGeometry(), cornice);

    // Nothing listens at the update address, so the run comes to its end without a server and the
    // code returns to 0.
    ASSERT_TRUE(Attendi([&] { return motore.Attivita().Codice() == 0; }));
    EXPECT_TRUE(Chiudibile());
    QCoreApplication::processEvents();
    EXPECT_EQ(finestra->geometry(), dove);
    EXPECT_EQ(finestra->frameGeometry(), cornice);
    EXPECT_TRUE(finestra->isVisible());
    // QWidget::setWindowFlags hides a visible window, which then has to be shown again. Zero hides
    // and zero shows prove that the close button is switched without that flicker.
    EXPECT_EQ(osservatore.nascosta, 0) << "never unmapped";
    EXPECT_EQ(osservatore.mostrata, 0);
    EXPECT_EQ(osservatore.spostata, 0);
    EXPECT_EQ(osservatore.ridimensionata, 0);
}

TEST_F(FinestraInScala, TheCentredWindowLiesWithinTheScreensAvailableArea) {
    const QRect area = Schermo().availableGeometry();
    // As the load placed it, with the frame it expects, and as the window system framed it.
    const Twips::Rettangolo esterno = Twips::Esterno(*finestra);
    // Esterno answers in twips, so each side is converted before it is compared with the screen's
    // area, which is in logical pixels.
    const QRect atteso(Twips::PixelX(esterno.Left), Twips::PixelY(esterno.Top), Twips::PixelX(esterno.Width),
                       Twips::PixelY(esterno.Height));
    // One pixel of tolerance covers the rounding of centres and twips to whole pixels.
    EXPECT_NEAR(atteso.center().x(), area.center().x(), 1);
    EXPECT_NEAR(atteso.center().y(), area.center().y(), 1);
    // 8325 twips at 15 a pixel are 555 pixels, the width the window must keep when the screen has
    // room for it.
    EXPECT_EQ(finestra->width(), Twips::PixelX(8325)) << "not shrunk: the window fits";
    finestra->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(finestra.get()));
    const QRect cornice = finestra->frameGeometry();
    // Only the corner is compared, since the real frame may be thicker or thinner than the one the
    // load reckoned with, which changes the outer size.
    EXPECT_EQ(cornice.topLeft(), atteso.topLeft()) << "the frame's corner goes where the load put it, however thick";
    for (const QRect& r : {atteso, cornice}) {
        EXPECT_TRUE(area.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << " in "
                                      << area.x() << "," << area.y() << " " << area.width() << "x" << area.height();
    }
}

TEST_F(FinestraInScala, ThePicturesAreDrawnWithTheScreensPixels) {
    support::VqRnWebUpdateResDll& risorse = installazione.Testi();
    const int scala = static_cast<int>(Scala());
    // A missing picture is reported as a failure and becomes a null image, so the remaining
    // figures are still compared.
    auto Decodifica = [](const std::optional<support::StdPicture>& p) {
        EXPECT_TRUE(p.has_value());
        return p ? QImage::fromData(p->Data.data(), int(p->Data.size())).convertToFormat(QImage::Format_ARGB32)
                 : QImage();
    };
    struct Figura {
        QPixmap pixmap;
        QSize logica;
        QImage propria;  // the resource's own picture at the screen's pixels
    };
    // At two device pixels a pixel, picture N + 1000 is picture N at twice its size.
    const int doppia = scala > 1 ? 1000 : 0;
    // Picks both the resource and the size for the scale: at scale 2, icon 101 of side 32 is
    // loaded as 1101 at side 64.
    auto Icona = [&](int32_t id, int lato) { return Decodifica(risorse.LoadDllIcon(id + doppia, lato * scala)); };
    auto Bitmap = [&](int32_t id) { return Decodifica(risorse.LoadDllBitmap(id + doppia)); };
    auto Immagine = [&](const char* nome) { return Controllo<QLabel>(*finestra, nome)->pixmap(); };
    auto Pulsante = [&](const char* nome) { return Controllo<VqRnCommandXp::CommandXp>(*finestra, nome); };
    const Figura figure[] = {
        {Immagine("imgLogo"), {32, 32}, Icona(101, 32)},
        {Immagine("imgInfIcona"), {32, 32}, Icona(227, 32)},
        {Immagine("imgInfSfondo"), {201, 47}, Bitmap(104)},
        {Immagine("imgInfLinea"), {200, 2}, Bitmap(102)},
        {Pulsante("cmdxDownload")->Picture(), {24, 24}, Icona(116, 24)},
        {Pulsante("cmdxDownload")->PictureOver(), {24, 24}, Icona(117, 24)},
        {Pulsante("cmdxAnnulla")->Picture(), {24, 24}, Icona(119, 24)},
        {Pulsante("cmdxAnnulla")->PictureOver(), {24, 24}, Icona(120, 24)},
    };
    for (const Figura& f : figure) {
        const std::string come = std::to_string(f.logica.width()) + "x" + std::to_string(f.logica.height());
        // The three checks tie pixels to logical size: at scale 2 a 32 by 32 picture must hold 64
        // by 64 pixels with a ratio of 2, which gives 32 by 32 again on the window.
        EXPECT_DOUBLE_EQ(f.pixmap.devicePixelRatio(), scala) << come;
        EXPECT_EQ(f.pixmap.size(), f.logica * scala) << come;
        EXPECT_EQ(f.pixmap.deviceIndependentSize().toSize(), f.logica) << come;
        // Both images are brought to ARGB32 and a ratio of 1, because QImage counts images of
        // different formats as different even when they look alike.
        QImage disegnata = f.pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        disegnata.setDevicePixelRatio(1);
        EXPECT_EQ(disegnata, f.propria)
            << come << ": drawn at this size, not scaled from another";
    }
    EXPECT_EQ(Controllo(*finestra, "imgInfSfondo")->size(), QSize(201, 47)) << "shown at its own logical size";
}

// Not a check: renders the window for the documentation into $VQRN_SCHERMATE, at this
// executable's scale (run with --gtest_also_run_disabled_tests --gtest_filter=*Schermate*).
TEST(FinestraDellaDocumentazione, DISABLED_Schermate) {
    const char* cartella = std::getenv("VQRN_SCHERMATE");
    ASSERT_NE(cartella, nullptr) << "VQRN_SCHERMATE names the folder for the pictures";
    const std::string percorso = "/aggiornamenti-vequor/server-rn/distribuzione-corrente";
    fixtures::TempDir sitoDir;
    // The leading slash is dropped because joining an absolute path with the / operator would
    // discard the temporary folder and point at the root of the disk.
    const fs::path sito = sitoDir.Path() / percorso.substr(1);
    fs::create_directories(sito);
    fixtures::ScriviInsieme(sito);
    // 2 << 20 bytes are 2 MiB, enough for the transfer under the /slow address to be caught
    // halfway.
    fixtures::WriteFile(sito / "Vequor Server RN.zip", std::string(2 << 20, 'x'));
    // Declared after the folder it serves, so the server is stopped before the folder is removed.
    fixtures::NginxServer nginx(sitoDir.Path());
    InstallazioneProva installazione("UrlUpdate=" + nginx.Url("/slow" + percorso) + "\r\nSiglaAggiornamenti=CL\r\n");
    std::unique_ptr<frmWebUpdate> finestra = installazione.Carica();
    finestra->show();
    const QString suffisso = finestra->devicePixelRatioF() > 1 ? QStringLiteral("-2x.png") : QStringLiteral(".png");
    // Passes on the result of save, so a folder that can't be written to fails the run instead of
    // leaving a picture out unnoticed.
    auto Salva = [&](const char* nome) {
        return finestra->grab().save(QString::fromUtf8(cartella) + "/" + nome + suffisso);
    };
    Controllo<QLineEdit>(*finestra, "txtHttpPassword")->setText("segreta");
    ASSERT_TRUE(Salva("finestra-iniziale"));
    QTest::mouseClick(Controllo(*finestra, "cmdxDownload"), Qt::LeftButton);
    // Waits for a moment in mid-transfer: the text must name the file with "Server" in it and the
    // bar must stand from 30 up to, but not at, 100. The limit is two minutes rather than the
    // usual thirty seconds because the download is slow on purpose.
    ASSERT_TRUE(Attendi(
        [&] {
            const double barra = Controllo<ProgressBarComCtl>(*finestra, "prgDownload")->Value();
            return Controllo<QLabel>(*finestra, "lblAvanzamentoAttivita")->text().contains("Server") && barra >= 30 &&
                   barra < 100;
        },
        120000));
    ASSERT_TRUE(Salva("finestra-download"));
    finestra->close();
}

}  // namespace
}  // namespace ui
