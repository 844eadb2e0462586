/*
 * Drives the web update window from outside, through its control names and public handlers, and
 * compares what it shows with what the engine behind it holds. The first fixture loads a window
 * whose update address has no listener, and most of its tests feed progress, activity, state or
 * error values straight to the handlers. The second serves a directory through a real nginx and
 * lets runs go from the Download click until the activity code is 0 again. In both, the
 * installation object is made before the window and outlives it, because it supplies the
 * configuration, the work directory and the list in which message boxes and their answers are
 * kept.
 */
#include "ui/frmWebUpdate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <filesystem>

#include "InstallazioneProva.h"
#include "engine/VqSrvWebUpdate.h"
#include "fixtures/InsiemeAggiornamento.h"
#include "fixtures/NginxServer.h"
#include "fixtures/PeImage.h"
#include "fixtures/ZipBuilder.h"
#include "ui/CommandXp.h"
#include "ui/ProgressBarComCtl.h"
#include "ui/XpProgressBar.h"

namespace ui {
namespace {

namespace fs = std::filesystem;

// Tries a label first, then a text box. A name that is neither records a failure without stopping
// the test, and the empty text returned then fails the caller's comparison as well.
std::string Testo(const QWidget& finestra, const char* nome) {
    if (auto* etichetta = finestra.findChild<QLabel*>(QString::fromLatin1(nome))) return etichetta->text().toStdString();
    if (auto* casella = finestra.findChild<QLineEdit*>(QString::fromLatin1(nome))) return casella->text().toStdString();
    ADD_FAILURE() << nome << " is no label or text box";
    return {};
}

bool Abilitato(const QWidget& finestra, const char* nome) { return Controllo(finestra, nome)->isEnabled(); }

// The two bars are of different classes: prgAggiornamento is an XpProgressBar and prgDownload a
// ProgressBarComCtl. For prgDownload the first lookup therefore finds nothing, and the second line
// answers.
double Barra(const QWidget& finestra, const char* nome) {
    if (auto* xp = finestra.findChild<XpProgressBar*>(QString::fromLatin1(nome))) return xp->Value();
    return Controllo<ProgressBarComCtl>(finestra, nome)->Value();
}

/// The four inputs a run locks, and Cancel, as (Download, chk, user, password, Cancel).
std::vector<bool> Ingressi(const QWidget& finestra) {
    return {Abilitato(finestra, "cmdxDownload"), Abilitato(finestra, "chkSoloFormati"),
            Abilitato(finestra, "txtHttpUser"), Abilitato(finestra, "txtHttpPassword"),
            Abilitato(finestra, "cmdxAnnulla")};
}
// Same order as Ingressi: while idle the four inputs are open and Cancel is shut, and a run turns
// all five round. An engine that is not started gives a third pattern, all five false.
const std::vector<bool> kInattiva = {true, true, true, true, false};
const std::vector<bool> kInCorso = {false, false, false, false, true};

// Reads the window's flags, so it answers for a window that is not shown as well.
bool PulsanteChiudi(const QWidget& finestra) { return finestra.windowFlags().testFlag(Qt::WindowCloseButtonHint); }

// The member order matters: the installation is built first, the window is loaded from it, and the
// engine reference is taken from the window. Destruction goes the other way, so the window is gone
// before the installation it was loaded from.
class FinestraCaricata : public ::testing::Test {
protected:
    // These values are the ones the initial display test expects in the connection boxes. A proxy
    // host is set, so a test that wants a run without a proxy has to clear that box first.
    InstallazioneProva installazione{
        "UrlUpdate=http://127.0.0.1:1/vqrn\r\nProxyHost=proxy.lan\r\nProxyPorta=3128\r\nProxyUtente=pu\r\n"
        "HttpUtente=cliente\r\n"};
    std::unique_ptr<frmWebUpdate> finestra = installazione.Carica();
    // The window owns the engine and releases it when it unloads, so this reference is good only
    // while the window has not been closed.
    engine::VqSrvWebUpdate& motore = *finestra->Motore();
};

// A configuration that gives its password away is said once at load, in a box as the
// deployment file's problems are, and in the log; the window then works as always.
TEST(FinestraAvvisi, AReadablePasswordFileIsSaidAtLoad) {
    // A separate installation instead of the fixture, because the file mode has to be set between
    // writing the configuration and loading the window. Mode 0644 has the read bit for others set,
    // which is what the warning is about.
    InstallazioneProva installazione("UrlUpdate=http://127.0.0.1:1/vqrn\r\nHttpPassword=in chiaro\r\n");
    ::chmod(installazione.fileConfigurazione.c_str(), 0644);
    auto finestra = installazione.Carica();
    ASSERT_EQ(installazione.messaggi->Visti.size(), 1u);
    const Messaggio& m = installazione.messaggi->Visti.front();
    EXPECT_EQ(m.Testo, installazione.fileConfigurazione +
                           ": il file contiene una password ed è leggibile da tutti gli utenti; "
                           "toglierne il permesso di lettura agli altri (chmod o-r).");
    EXPECT_EQ(m.Tipo, Messaggio::Icona::Esclamazione);
    EXPECT_EQ(Testo(*finestra, "txtHttpPassword"), "in chiaro") << "no key: the value is taken as it is";
    const std::string log = fixtures::ReadFile(installazione.lavoro + "/Log/WebUpdate/VqRnWebUpdate.log");
    // The log line is the box text behind a prefix, so both are checked from the one string.
    EXPECT_NE(log.find("attenzione: " + m.Testo), std::string::npos) << log;
    EXPECT_EQ(log.find("in chiaro"), std::string::npos) << "the password stays out of the log";

    finestra.reset();  // it holds the update tree
    // Without this the warning of the first load would still be in the list, and the check below
    // could not tell whether the second load added one. Mode 0640 keeps the group's read bit and
    // drops only that of the others.
    installazione.messaggi->Visti.clear();
    ::chmod(installazione.fileConfigurazione.c_str(), 0640);
    finestra = installazione.Carica();
    EXPECT_TRUE(installazione.messaggi->Visti.empty()) << "its group may read it";
}

TEST_F(FinestraCaricata, EveryControlCarriesItsName) {
    for (const char* nome :
         {"imgInfSfondo", "imgInfIcona", "lblInfDescrizione", "imgLogo", "imgInfLinea", "lblAttivita",
          "lblAvanzamentoAttivita", "prgDownload", "lblAggiornamento", "prgAggiornamento", "lblProxyServer",
          "txtProxyServer", "lblProxyPort", "txtProxyPort", "lblProxyUser", "txtProxyUser", "lblProxyPassword",
          "txtProxyPassword", "lblHttpUser", "txtHttpUser", "lblHttpPassword", "txtHttpPassword", "chkSoloFormati",
          "cmdxDownload", "cmdxAnnulla"}) {
        Controllo(*finestra, nome);
    }
    // Four widgets share each of these two names, so they are counted together and cannot be told
    // apart by a lookup.
    EXPECT_EQ(finestra->findChildren<QWidget*>("Line1").size(), 4);
    EXPECT_EQ(finestra->findChildren<QWidget*>("Line2").size(), 4);
    auto* timer = finestra->findChild<QTimer*>("tmrClose");
    ASSERT_NE(timer, nullptr);
    // This timer closes the window after a successful run. It must be idle at load, or the window
    // would go away by itself half a second later.
    EXPECT_EQ(timer->interval(), 500);
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(finestra->objectName(), "frmWebUpdate");
    EXPECT_EQ(finestra->windowTitle(), "Vequor Server RN Special Web Update");
}

TEST_F(FinestraCaricata, TheInitialDisplayShowsAnIdleStartedEngine) {
    // Code 4 is the one state in which the inputs are open; the test on the other states covers
    // the rest.
    EXPECT_EQ(motore.Stato().Codice(), 4);
    EXPECT_EQ(Ingressi(*finestra), kInattiva);
    EXPECT_EQ(Testo(*finestra, "lblAttivita"), "Versione MSI: " + motore.VersioneInstallata());
    // No products file here: the line under the activity says why no version is shown.
    EXPECT_EQ(Testo(*finestra, "lblAvanzamentoAttivita"), motore.NotaProdottoInstallato());
    // rfind with position 0 looks only at the very start, so a result of 0 means that the note
    // begins with this text. What follows is left free.
    EXPECT_EQ(motore.NotaProdottoInstallato().rfind(
                  "Vequor Server RN non risulta installato: manca il file dei prodotti installati ", 0),
              0u);
    EXPECT_EQ(Testo(*finestra, "lblAggiornamento"), "Stato dell'aggiornamento");
    EXPECT_EQ(Testo(*finestra, "lblInfDescrizione"), "Web update");
    EXPECT_DOUBLE_EQ(Barra(*finestra, "prgDownload"), 0);
    EXPECT_DOUBLE_EQ(Barra(*finestra, "prgAggiornamento"), 0);

    auto* chk = Controllo<QCheckBox>(*finestra, "chkSoloFormati");
    EXPECT_FALSE(chk->isChecked());
    // isHidden asks about the box itself. isVisible would also need its window to be on screen,
    // and this test does not show it.
    EXPECT_FALSE(chk->isHidden());
    EXPECT_EQ(chk->text(), "Solo formati");
    EXPECT_EQ(chk->toolTip(), "Aggiorna solo il database dei formati");
    auto* download = Controllo<VqRnCommandXp::CommandXp>(*finestra, "cmdxDownload");
    auto* annulla = Controllo<VqRnCommandXp::CommandXp>(*finestra, "cmdxAnnulla");
    EXPECT_EQ(download->Caption(), "Download");
    EXPECT_EQ(download->ToolTipText(), "Avvia il download");
    EXPECT_EQ(annulla->Caption(), "Annulla");
    EXPECT_EQ(annulla->ToolTipText(), "Annulla il download");

    // The connection boxes start from the configuration; the passwords are masked.
    EXPECT_EQ(Testo(*finestra, "txtProxyServer"), "proxy.lan");
    EXPECT_EQ(Testo(*finestra, "txtProxyPort"), "3128");
    EXPECT_EQ(Testo(*finestra, "txtProxyUser"), "pu");
    EXPECT_EQ(Testo(*finestra, "txtHttpUser"), "cliente");
    EXPECT_EQ(Controllo<QLineEdit>(*finestra, "txtProxyPassword")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Controllo<QLineEdit>(*finestra, "txtHttpPassword")->echoMode(), QLineEdit::Password);
    // The proxy boxes are never locked.
    EXPECT_TRUE(Abilitato(*finestra, "txtProxyServer"));
    EXPECT_TRUE(Abilitato(*finestra, "txtProxyPassword"));
}

TEST_F(FinestraCaricata, ThePicturesAndColoursComeFromTheResources) {
    EXPECT_EQ(Controllo<QLabel>(*finestra, "imgLogo")->pixmap().size(), QSize(32, 32));
    EXPECT_EQ(Controllo<QLabel>(*finestra, "imgInfIcona")->pixmap().size(), QSize(32, 32));
    EXPECT_EQ(Controllo<QLabel>(*finestra, "imgInfSfondo")->pixmap().size(), QSize(201, 47));
    // The label is as large as its picture, so the background is neither scaled nor cut.
    EXPECT_EQ(Controllo<QLabel>(*finestra, "imgInfSfondo")->size(), QSize(201, 47)) << "shown at its own size";
    EXPECT_EQ(Controllo<QLabel>(*finestra, "imgInfLinea")->pixmap().size(), QSize(200, 2));
    for (const char* nome : {"cmdxDownload", "cmdxAnnulla"}) {
        auto* pulsante = Controllo<VqRnCommandXp::CommandXp>(*finestra, nome);
        EXPECT_EQ(pulsante->Picture().size(), QSize(24, 24)) << nome;
        EXPECT_EQ(pulsante->PictureOver().size(), QSize(24, 24)) << nome;
        // Compared as images, because QPixmap has no comparison of its pixels. Equal pictures
        // would mean that the button does not change under the mouse.
        EXPECT_NE(pulsante->Picture().toImage(), pulsante->PictureOver().toImage()) << nome;
    }
    auto* scaricamento = Controllo<ProgressBarComCtl>(*finestra, "prgDownload");
    // Both bars carry the same two colours although their classes name the properties differently.
    EXPECT_EQ(scaricamento->ColoreBarra(), QColor(255, 85, 0));
    EXPECT_EQ(scaricamento->ColoreSfondo(), QColor(255, 255, 255));
    auto* generale = Controllo<XpProgressBar>(*finestra, "prgAggiornamento");
    EXPECT_EQ(generale->BarColor(), QColor(255, 85, 0));
    EXPECT_EQ(generale->BackColor(), QColor(255, 255, 255));
    EXPECT_TRUE(generale->HighlightOnFull());
    EXPECT_EQ(Controllo(*finestra, "lblInfDescrizione")->palette().color(QPalette::WindowText), QColor(59, 70, 96));
}

TEST_F(FinestraCaricata, DownloadProgressShowsKilobytesAndThePercentage) {
    struct Caso {
        int32_t totale, scaricati;
        float barra;
        std::string testo;
    };
    // The percentage is a whole number, the same in the bar and in the text: 120 of 1500 gives 8,
    // and 1 of 3 gives 33, not 33.33. A total of 0 gives 0, so the handler must not divide by it.
    const Caso casi[] = {
        {1500, 120, 8, "D (120 KB di 1500 KB. 8%)"},
        {0, 0, 0, "D (0 KB di 0 KB. 0%)"},  // a silent server: nothing is known yet
        {1500, 1500, 100, "D (1500 KB di 1500 KB. 100%)"},
        {3, 1, 33, "D (1 KB di 3 KB. 33%)"},
        {2000, 0, 0, "D (0 KB di 2000 KB. 0%)"},
    };
    for (const Caso& caso : casi) {
        finestra->AvanzamentoDownload(caso.totale, caso.scaricati, "D");
        EXPECT_FLOAT_EQ(Barra(*finestra, "prgDownload"), caso.barra) << caso.testo;
        EXPECT_EQ(Testo(*finestra, "lblAvanzamentoAttivita"), caso.testo);
    }
}

TEST_F(FinestraCaricata, ManifestProgressShowsItsDescriptionAndTheBar) {
    // Total first, then the part done: 10 of 40 gives 25. The label gets the description alone,
    // without counts, although it is the same label and the same bar that the download uses.
    finestra->AvanzamentoVerifica(40, 10, "Verifica");
    EXPECT_EQ(Testo(*finestra, "lblAvanzamentoAttivita"), "Verifica");
    EXPECT_FLOAT_EQ(Barra(*finestra, "prgDownload"), 25);
    finestra->AvanzamentoVerifica(0, 0, "Verifica");
    EXPECT_FLOAT_EQ(Barra(*finestra, "prgDownload"), 0) << "nothing known yet";
}

TEST_F(FinestraCaricata, ActivitiesMoveTheOverallBarOverThirtySevenSteps) {
    struct Caso {
        int32_t codice;
        double barra;
    };
    // The bar shows code * 100 / 37 cut to a whole number: 10 gives 27.03 and so 27, 2 gives 5.4
    // and so 5, 22 gives 59.46 and so 59. Code 45 would give 121 and is held at 100. The 2 that
    // follows shows that the bar also goes back.
    for (const Caso& caso : {Caso{10, 27}, Caso{37, 100}, Caso{45, 100}, Caso{2, 5}, Caso{22, 59}}) {
        engine::VqWebUpdateAttivita attivita{installazione.Testi()};
        attivita.ImpostaCodiceSenzaEvento(caso.codice);
        finestra->CambioAttivita(attivita);
        EXPECT_DOUBLE_EQ(Barra(*finestra, "prgAggiornamento"), caso.barra) << caso.codice;
        EXPECT_EQ(Testo(*finestra, "lblAttivita"), attivita.Descrizione()) << caso.codice;
    }
}

TEST_F(FinestraCaricata, ErrorsShowTheirDescriptionExceptNoError) {
    engine::VqWebUpdateErrore errore{installazione.Testi()};
    errore.ImpostaCodiceSenzaEvento(9);
    finestra->NotificaErrore(errore);
    EXPECT_EQ(Testo(*finestra, "lblAvanzamentoAttivita"), "Impossibile trovare il file da scaricare sul server web");
    // Code 0 must leave the label alone. Otherwise the notice that there is no error would wipe
    // out the last message the user has to read.
    errore.ImpostaCodiceSenzaEvento(0);
    finestra->NotificaErrore(errore);
    EXPECT_EQ(Testo(*finestra, "lblAvanzamentoAttivita"), "Impossibile trovare il file da scaricare sul server web");
}

TEST_F(FinestraCaricata, AStateOtherThanStartedLocksTheDownloadInputs) {
    engine::VqWebUpdateStato stato{installazione.Testi()};
    // The local state gets an event object of its own, so the window learns of each code through
    // the direct CambioStato call.
    stato.ImpostaEventi(std::make_shared<engine::VqWebUpdateEventi>());
    // Every code from 1 to 8 except 4. Cancel is shut too, since without a started engine there is
    // no run to cancel.
    for (int32_t codice : {5, 2, 7, 8, 3, 1, 6}) {
        stato.ImpostaCodice(codice);
        finestra->CambioStato(stato);
        EXPECT_EQ(Ingressi(*finestra), (std::vector<bool>{false, false, false, false, false})) << codice;
    }
    // Back to 4 after the others: the lock has to come off again by itself, without a reload.
    stato.ImpostaCodice(4);
    finestra->CambioStato(stato);
    EXPECT_EQ(Ingressi(*finestra), kInattiva);
}

TEST_F(FinestraCaricata, AProxyPortThatIsNoPortStartsNoRun) {
    // The whole text has to be a plain number in range: 0 and 65536 lie just outside 1 to 65535,
    // the last but one does not fit 32 bits, and a sign, a fraction or a trailing letter is
    // refused. Spaces around the number are accepted, as the next test shows.
    for (const char* porta : {"", "abc", "0", "65536", "-1", "80.5", "8080x", "99999999999", "+80"}) {
        // Cleared for each value, so that the count of one below belongs to this click alone.
        installazione.messaggi->Visti.clear();
        Controllo<QLineEdit>(*finestra, "txtProxyPort")->setText(porta);
        finestra->cmdxDownload_Click();
        ASSERT_EQ(installazione.messaggi->Visti.size(), 1u) << porta;
        const Messaggio& m = installazione.messaggi->Visti.front();
        EXPECT_EQ(m.Testo, "La porta del proxy non è valida: indicare un numero intero da 1 a 65535 (ProxyPorta della "
                           "sezione [Server web update] di " + installazione.fileConfigurazione + ").")
            << porta;
        EXPECT_EQ(m.Titolo, "Vequor Server RN Web Update");
        EXPECT_EQ(m.Tipo, Messaggio::Icona::Esclamazione);
        // The box holds proxy.lan, so an empty host in the engine shows that the port is checked
        // before anything is passed on.
        EXPECT_EQ(motore.Proxy().Host(), "") << "nothing was handed over for " << porta;
    }
    QTest::qWait(400);  // a tick would have started a run
    EXPECT_EQ(motore.Attivita().Codice(), 0);
}

TEST_F(FinestraCaricata, DownloadHandsOverTheBoxesAndTheSelection) {
    struct Caso {
        const char *host, *porta;
        bool soloFormati;
        int32_t portaAttesa, selezione;
    };
    // The selection is 15 for a full update and 4 when only the formats are wanted. With a host,
    // the port is read without its surrounding spaces and 65535 is still valid. Without one the
    // port becomes 0 or is passed on if it can be read, and no box appears even for a word.
    const Caso casi[] = {
        {"proxy.lan", " 8080 ", false, 8080, 15},
        {"proxy.lan", "65535", true, 65535, 4},
        {"", "niente", false, 0, 15},  // no proxy: the port box does not matter
        {"", "3128", true, 3128, 4},
    };
    for (const Caso& caso : casi) {
        // A click can set a run going, so each pass waits for activity 0 before it changes the
        // boxes and clicks again.
        ASSERT_TRUE(Attendi([&] { return motore.Attivita().Codice() == 0; }));
        Controllo<QLineEdit>(*finestra, "txtProxyServer")->setText(caso.host);
        Controllo<QLineEdit>(*finestra, "txtProxyPort")->setText(caso.porta);
        Controllo<QLineEdit>(*finestra, "txtProxyUser")->setText("utente proxy");
        Controllo<QLineEdit>(*finestra, "txtProxyPassword")->setText("segreto proxy");
        Controllo<QLineEdit>(*finestra, "txtHttpUser")->setText("utente http");
        Controllo<QLineEdit>(*finestra, "txtHttpPassword")->setText("segreto http");
        Controllo<QCheckBox>(*finestra, "chkSoloFormati")->setChecked(caso.soloFormati);
        // The handler is called directly and passes the values on before it returns, so the checks
        // below need no wait.
        finestra->cmdxDownload_Click();
        EXPECT_TRUE(installazione.messaggi->Visti.empty()) << caso.porta;
        EXPECT_EQ(motore.Proxy().Host(), caso.host);
        EXPECT_EQ(motore.Proxy().Porta(), caso.portaAttesa) << caso.porta;
        EXPECT_EQ(motore.Proxy().Utente(), "utente proxy");
        EXPECT_EQ(motore.Proxy().Password(), "segreto proxy");
        EXPECT_EQ(motore.HttpUtente(), "utente http");
        EXPECT_EQ(motore.HttpPassword(), "segreto http");
        EXPECT_EQ(motore.ApplicazioniDaScaricare(), caso.selezione);
    }
}

TEST_F(FinestraCaricata, DownloadStartsARunThatLocksTheInputsAndTheCloseButton) {
    // Shown first, because the test has to prove that the later change of window flags leaves the
    // window on screen.
    finestra->show();
    EXPECT_TRUE(PulsanteChiudi(*finestra));
    // With no proxy host the port box is not checked and the run goes straight to the local
    // address, where the connection fails.
    Controllo<QLineEdit>(*finestra, "txtProxyServer")->clear();
    QTest::mouseClick(Controllo(*finestra, "cmdxDownload"), Qt::LeftButton);
    // The click only asks for the run, which begins later from the event loop, so the locks can be
    // checked only once the activity has left 0.
    ASSERT_TRUE(Attendi([&] { return motore.Attivita().Codice() != 0; }));
    EXPECT_EQ(Ingressi(*finestra), kInCorso);
    EXPECT_FALSE(PulsanteChiudi(*finestra));
    EXPECT_TRUE(finestra->isVisible()) << "losing the close button does not hide the window";

    // Nothing listens at the update address: the run ends with error 1 and the window is idle.
    ASSERT_TRUE(Attendi([&] { return motore.Attivita().Codice() == 0; }));
    EXPECT_EQ(Ingressi(*finestra), kInattiva);
    EXPECT_TRUE(PulsanteChiudi(*finestra));
    // At the end the first label returns to the installed version, while the second keeps the
    // error text, so the user can still see why the run ended.
    EXPECT_EQ(Testo(*finestra, "lblAttivita"), "Versione MSI: " + motore.VersioneInstallata());
    EXPECT_EQ(Testo(*finestra, "lblAvanzamentoAttivita"), motore.Errore().Descrizione());
    EXPECT_NE(motore.Errore().Codice(), 0);
    // The overall bar is full after a failed run too: 100 means that the run is over, not that it
    // succeeded.
    EXPECT_DOUBLE_EQ(Barra(*finestra, "prgAggiornamento"), 100);
    EXPECT_TRUE(installazione.messaggi->Visti.empty()) << "a failed run shows no box";
    EXPECT_FALSE(finestra->findChild<QTimer*>("tmrClose")->isActive());
}

TEST_F(FinestraCaricata, CancelDisablesItselfAtOnce) {
    engine::VqWebUpdateAttivita inizio{installazione.Testi()};
    // No run is started here: telling the window of activity 1 is enough to lock the inputs, so
    // the locks follow the activity code it is given.
    inizio.ImpostaCodiceSenzaEvento(1);
    finestra->CambioAttivita(inizio);
    EXPECT_EQ(Ingressi(*finestra), kInCorso);
    EXPECT_EQ(Testo(*finestra, "lblAttivita"), inizio.Descrizione());
    finestra->cmdxAnnulla_Click();
    EXPECT_FALSE(Abilitato(*finestra, "cmdxAnnulla"));
    EXPECT_FALSE(Abilitato(*finestra, "cmdxDownload")) << "Download waits for the end of the run";
}

using fixtures::ScriviInsieme;

/// A window whose update server is a real nginx serving `sito` (at `percorso`).
class FinestraConServer : public ::testing::Test {
protected:
    // Declared from the directory up to the window, each one resting on those before it: sito
    // takes its path from sitoDir, nginx serves sito, and the configuration holds the address of
    // nginx. Destruction runs from the window back to the directory.
    fixtures::TempDir sitoDir;
    fs::path sito = sitoDir.Path();
    std::unique_ptr<fixtures::NginxServer> nginx;
    std::unique_ptr<InstallazioneProva> installazione;
    std::unique_ptr<frmWebUpdate> finestra;

    // Builds the server, the configuration that points to it and the window. A test must call it
    // before Motore or Visti, which go through pointers that are null until then. It may be called
    // again, as the tests with a loop do, and each call starts with an empty list of boxes.
    void Carica(const std::string& percorso = "") {
        // One message loop per thread: the old installation goes before the new one comes.
        finestra.reset();
        installazione.reset();
        nginx = std::make_unique<fixtures::NginxServer>(sito);
        installazione = std::make_unique<InstallazioneProva>("UrlUpdate=" + nginx->Url(percorso) +
                                                             "\r\nSiglaAggiornamenti=CL\r\n");
        finestra = installazione->Carica();
        // The unique_ptr owns the window. If closing also deleted it, it would be deleted twice,
        // and the tests could not read its labels after the close.
        finestra->setAttribute(Qt::WA_DeleteOnClose, false);
        finestra->show();
    }
    // Valid only while the window holds its engine. After an unload finestra->Motore() is null, so
    // tests that close the window check that pointer first.
    engine::VqSrvWebUpdate& Motore() { return *finestra->Motore(); }
    std::vector<Messaggio>& Visti() { return installazione->messaggi->Visti; }

    /// Presses Download and lets the run go until its end (activity back to 0).
    void Esegui(bool soloFormati = false) {
        Controllo<QCheckBox>(*finestra, "chkSoloFormati")->setChecked(soloFormati);
        QTest::mouseClick(Controllo(*finestra, "cmdxDownload"), Qt::LeftButton);
        // Activity is 0 before the run as well as after it. Without this first wait the second
        // could succeed at once, before anything had started.
        ASSERT_TRUE(Attendi([&] { return Motore().Attivita().Codice() != 0; }));
        ASSERT_TRUE(Attendi([&] { return Motore().Attivita().Codice() == 0; }, 120000));
    }
};

TEST_F(FinestraConServer, ARunWithNothingNewerKeepsTheWindowOpenWithoutABox) {
    fixtures::WriteFile(sito / "VQRNUpdate.cfg", "[Ini]\r\nVersione=0002.0000.0000.0000\r\n");
    Carica();
    Esegui();
    // Code 3 is an ordinary end, not a failure: there was nothing to fetch, so no box appears and
    // the closing timer stays off. Code 8, in the tests below, brings both.
    EXPECT_EQ(Motore().Errore().Codice(), 3);
    EXPECT_EQ(Testo(*finestra, "lblAvanzamentoAttivita"), "Procedura completata. Nessun aggiornamento disponibile");
    EXPECT_TRUE(Visti().empty());
    EXPECT_FALSE(finestra->findChild<QTimer*>("tmrClose")->isActive());
    EXPECT_TRUE(finestra->isVisible());
    EXPECT_EQ(Ingressi(*finestra), kInattiva);
}

TEST_F(FinestraConServer, AFormatsOnlyRunSaysSoAndClosesHalfASecondAfterTheBox) {
    ScriviInsieme(sito);
    Carica();
    // The answer is queued before the run, because the box opens while Esegui is still waiting for
    // the end.
    installazione->messaggi->Risposte.push_back(Risposta::Ok);
    Esegui(true);
    EXPECT_EQ(Motore().Errore().Codice(), 8);
    // Masks out the lowest bit, so that 2 and 3 both pass: the test insists on the bit of value 2
    // and on no higher one.
    EXPECT_EQ(Motore().AggiornamentiRilevati() & ~1, 2);
    ASSERT_EQ(Visti().size(), 1u);
    EXPECT_EQ(Visti()[0].Testo, "Aggiornamento delle immagini scaricato");
    EXPECT_EQ(Visti()[0].Tipo, Messaggio::Icona::Informazione);
    EXPECT_EQ(Visti()[0].Scelta, Messaggio::Pulsanti::Ok);
    EXPECT_EQ(Visti()[0].Titolo, "Vequor Server RN Web Update");
    EXPECT_TRUE(finestra->isVisible() && finestra->findChild<QTimer*>("tmrClose")->isActive())
        << "still open while the half second runs";
    ASSERT_TRUE(Attendi([&] { return !finestra->isVisible(); }, 5000));
    EXPECT_EQ(finestra->Motore(), nullptr) << "the unload released the engine";
    EXPECT_TRUE(installazione->Riavvii().empty());
}

TEST_F(FinestraConServer, AServerPackageAsksForTheRestartAndYesRestarts) {
    // Both answers close the window; only Yes may restart the computer. Carica replaces the
    // installation in each pass, so boxes and restarts are counted from zero.
    for (const Risposta risposta : {Risposta::Si, Risposta::No}) {
        ScriviInsieme(sito);
        Carica();
        installazione->messaggi->Risposte.push_back(risposta);
        Esegui();
        EXPECT_EQ(Motore().Errore().Codice(), 8);
        ASSERT_EQ(Visti().size(), 1u);
        EXPECT_EQ(Visti()[0].Testo,
                  "Per installare l'aggiornamento è necessario riavviare il computer. Si desidera riavviarlo adesso?");
        EXPECT_EQ(Visti()[0].Tipo, Messaggio::Icona::Domanda);
        EXPECT_EQ(Visti()[0].Scelta, Messaggio::Pulsanti::SiNo);
        ASSERT_TRUE(Attendi([&] { return !finestra->isVisible(); }, 5000));
        if (risposta == Risposta::Si) {
            // The restart may be recorded after the window has disappeared, so it gets a wait of
            // its own.
            ASSERT_TRUE(Attendi([&] { return !installazione->Riavvii().empty(); }, 10000));
            EXPECT_EQ(installazione->Riavvii(), std::vector<std::string>{"normale"}) << "not forced";
        } else {
            // Gives a restart that should not happen the time to show up; checked at once, the
            // list could be empty merely because it was too early.
            QTest::qWait(200);
            EXPECT_TRUE(installazione->Riavvii().empty());
        }
    }
}

TEST_F(FinestraConServer, ClosingDuringARunCancelsWaitsStopsAndTerminates) {
    ScriviInsieme(sito);
    // 4 MiB at 64 KiB a second take 64 seconds, long enough to close the window in the middle of
    // the download. Written after ScriviInsieme, so that this is the package the server hands out.
    fixtures::WriteFile(sito / "VQRNUpdate.zip", std::string(4 << 20, 'x'));  // slow at 64 KiB/s
    Carica("/slow");
    QTest::mouseClick(Controllo(*finestra, "cmdxDownload"), Qt::LeftButton);
    ASSERT_TRUE(Attendi([&] { return Motore().Attivita().Codice() == 8; }, 60000)) << "the updater package is on its way";
    EXPECT_FALSE(PulsanteChiudi(*finestra));

    // The close does its work before it returns: it cancels the run, waits for its end and
    // releases the engine. That is why the checks below need no further wait.
    EXPECT_TRUE(finestra->close()) << "the request is never refused";
    EXPECT_FALSE(finestra->isVisible());
    EXPECT_EQ(finestra->Motore(), nullptr) << "stopped, terminated and released";
    EXPECT_TRUE(Visti().empty()) << "a cancelled run shows no box";
    EXPECT_TRUE(installazione->Riavvii().empty());
    EXPECT_EQ(Testo(*finestra, "lblAvanzamentoAttivita"), "Precedura annullata dall'utente");
    // The frame round the download bar is made of widgets with this prefix in their names; none
    // may be left behind.
    EXPECT_EQ(finestra->findChildren<QWidget*>(QRegularExpression("^Line_prgDownload_")).size(), 0)
        << "the frame went with the unload";
}

// Six cabinets of 8 MiB, stored, of random bytes: a server package with members to stop between.
void ScriviPacchettoGrande(const fs::path& sito) {
    fixtures::ZipBuilder server;
    uint32_t stato = 7;
    for (int i = 0; i < 6; ++i) {
        std::string dati(8 << 20, '\0');
        // A linear congruential generator from a fixed seed, so the bytes are the same on each
        // run. The top byte is taken because the low bits of such a generator repeat after a short
        // period.
        for (char& c : dati) c = static_cast<char>((stato = stato * 1103515245u + 12345u) >> 24);
        server.File("Setup/parte" + std::to_string(i) + ".cab", dati).Stored();
    }
    server.Write(sito / "Vequor Server RN.zip");
}

TEST_F(FinestraConServer, WhileAPackageUnpacksTheWindowLivesShowsItsBytesAndAnnullaOrCloseEndsWithError6) {
    for (const bool chiudi : {false, true}) {
        SCOPED_TRACE(chiudi ? "the window closed" : "Annulla");
        ScriviInsieme(sito);
        // Goes after ScriviInsieme, so that the large package is the one that stays under this
        // name.
        ScriviPacchettoGrande(sito);
        Carica();
        const fs::path aggiornamenti = fs::path(installazione->lavoro) / "Aggiornamenti";

        // A probe on the window's own loop: it runs only while the loop runs.
        int battiti = 0;
        std::string etichetta;
        int barra = -1;
        QTimer sonda;
        sonda.setInterval(1);
        QObject::connect(&sonda, &QTimer::timeout, [&] {
            // The null check comes first because Motore() goes through the pointer. Only activity
            // 25, the unpacking, is of interest, and once a label has been caught the stop has
            // been sent and later ticks have nothing to do.
            if (finestra->Motore() == nullptr || Motore().Attivita().Codice() != 25 || !etichetta.empty()) return;
            ++battiti;
            const std::string testo = Testo(*finestra, "lblAvanzamentoAttivita");
            // The label may still show the text of an earlier step, so ticks pass until it names
            // the package.
            if (!testo.starts_with("Vequor Server RN.zip (")) return;
            // Kept before the stop is sent, so that later ticks turn back at the check above. The
            // bar is read in the same tick, which lets the two be compared afterwards.
            etichetta = testo;
            barra = static_cast<int>(Barra(*finestra, "prgDownload"));
            if (chiudi) {
                EXPECT_TRUE(finestra->close());
            } else {
                QTest::mouseClick(Controllo(*finestra, "cmdxAnnulla"), Qt::LeftButton);
            }
        });
        sonda.start();
        QTest::mouseClick(Controllo(*finestra, "cmdxDownload"), Qt::LeftButton);
        // A closed window has no engine to ask, so a null pointer also ends both waits.
        ASSERT_TRUE(Attendi([&] { return finestra->Motore() == nullptr || Motore().Attivita().Codice() != 0; }));
        ASSERT_TRUE(Attendi([&] { return finestra->Motore() == nullptr || Motore().Attivita().Codice() == 0; }, 120000));
        sonda.stop();

        EXPECT_GT(battiti, 0) << "the window's loop ran while the package unpacked";
        // Six members of 8192 KB make 49152 KB, so the total counts the whole package and not the
        // member being unpacked. The percentage in the text has to match the bar read with it.
        EXPECT_TRUE(etichetta.ends_with(" KB di 49152 KB. " + std::to_string(barra) + "%)")) << etichetta;
        if (chiudi) {
            EXPECT_FALSE(finestra->isVisible());
            EXPECT_EQ(finestra->Motore(), nullptr) << "stopped, terminated and released";
        } else {
            // Annulla leaves the window open and its engine alive, so the code can still be read.
            // After a close only the label is left to tell of the cancellation.
            EXPECT_EQ(Motore().Errore().Codice(), 6);
        }
        EXPECT_EQ(Testo(*finestra, "lblAvanzamentoAttivita"), "Precedura annullata dall'utente");
        // The downloaded package stays under its temporary name; parte5, the last of parte0 to
        // parte5, must not have been unpacked.
        EXPECT_TRUE(fs::exists(aggiornamenti / "Download/Tmp_Vequor Server RN.zip"));
        EXPECT_FALSE(fs::exists(aggiornamenti / "Nuovo/Setup/parte5.cab")) << "stopped before its last member";
        EXPECT_TRUE(Visti().empty());
    }
}

}  // namespace
}  // namespace ui
