/*
 * Runs the update window: it collects proxy and HTTP credentials, hands them to an engine session
 * and shows the progress the engine reports. The constructor builds the controls, resolves the
 * working paths and opens the log; Form_Load must follow, since it creates the session and starts
 * the engine. From then on a click on Download starts a run, and the notification methods move the
 * labels, bars and buttons and write to the log. When the engine falls back to no activity,
 * FineEsecuzione restores the controls and may start the timer that closes the window.
 * Form_Unload, reached from closeEvent or the destructor, stops the engine and, if the user
 * agreed, restarts the computer.
 */
#include "ui/frmWebUpdate.h"

#include "engine/Codici.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

#include "engine/Servizi.h"
#include "engine/Sessione.h"
#include "engine/VqSrvWebUpdate.h"
#include "support/Distribuzione.h"
#include "support/PercorsiLavoro.h"
#include "support/RegistroEsecuzione.h"
#include "platform/Text.h"
#include "platform/VqErrore.h"
#include "support/modGenerale.h"
#include "support/VqRnWebUpdateResDll.h"
#include "support/modWindowsShutDown.h"
#include "ui/CommandXp.h"
#include "ui/EtichettaAvanzamento.h"
#include "ui/LayoutWebUpdate.h"
#include "ui/Linea.h"
#include "ui/ProgressBarComCtl.h"
#include "ui/Twips.h"
#include "ui/XpProgressBar.h"
#include "ui/modAbilitaPulsanteChiudi.h"
#include "ui/modCornice.h"

namespace ui {

namespace {

constexpr const char* kCaption = "Vequor Server RN Special Web Update";

// String-table texts of the window.
constexpr int32_t kTestoVersioneMsi = 2;
constexpr int32_t kTestoTitolo = 213;
// In each pair the first number is the control's text and the second its tooltip.
constexpr int32_t kTestoSoloFormati = 1510, kSuggerimentoSoloFormati = 1110;
constexpr int32_t kTestoDownload = 1506, kSuggerimentoDownload = 1106;
constexpr int32_t kTestoAnnulla = 1507, kSuggerimentoAnnulla = 1107;

// Pictures of the resource library.
constexpr int32_t kIconaLogo = 101, kIconaIntestazione = 227;
constexpr int32_t kBitmapLinea = 102, kBitmapSfondo = 104;
/// Picture N + 1000 is picture N drawn at twice its size, for screens of two device pixels a pixel.
constexpr int32_t kFiguraDoppia = 1000;
// The second picture of each pair is the one given to the button as PictureOver.
constexpr int32_t kIconaDownload = 116, kIconaDownloadSopra = 117;
constexpr int32_t kIconaAnnulla = 119, kIconaAnnullaSopra = 120;

namespace Codici = engine::Codici;

const QColor kColoreTitolo(59, 70, 96);
constexpr uint32_t kColoreBarra = Rgb(255, 85, 0);
constexpr uint32_t kColoreBianco = Rgb(255, 255, 255);

/// A picture of the resource library as the window shows it: the picture was made for
/// `densita` device pixels per logical pixel and is drawn with `scala`, at the same logical
/// size (an icon's is the size it was asked for). No picture when it is missing.
QPixmap Immagine(const std::optional<support::StdPicture>& risorsa, qreal densita, qreal scala) {
    if (!risorsa) return {};
    QImage immagine;
    if (!immagine.loadFromData(risorsa->Data.data(), static_cast<int>(risorsa->Data.size()))) return {};
    // The size stated by the resource counts only when both sides are positive; otherwise the
    // decoded image's own size is used.
    const QSize propria =
        risorsa->Width > 0 && risorsa->Height > 0 ? QSize(risorsa->Width, risorsa->Height) : immagine.size();
    // A 64-pixel picture made for density 2 and drawn at scale 1.5 becomes 64 * 1.5 / 2 = 48
    // device pixels.
    const QSize pixel = (QSizeF(propria) * (scala / densita)).toSize();
    if (immagine.size() != pixel) {
        immagine = immagine.scaled(pixel, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // Tells Qt that these are device pixels, so the 48 of the example take up 48 / 1.5 = 32
    // logical pixels. Without it the picture would be drawn too large on a dense screen.
    immagine.setDevicePixelRatio(scala);
    return QPixmap::fromImage(immagine);
}

/// Loads picture `id` of the resource library at `volte` (1 or 2) times its size.
using CaricaFigura = std::function<std::optional<support::StdPicture>(int32_t id, int32_t volte)>;

/// Picture `id` for a screen of `scala` device pixels a pixel: above one, its double when the
/// library has it, else the picture itself, scaled.
QPixmap PerLoSchermo(int32_t id, qreal scala, const CaricaFigura& carica) {
    if (scala > 1) {
        // At scale 1.5, picture 101 is looked for first as 1101. Scaling the double down keeps
        // more detail than enlarging the single one.
        if (auto doppia = carica(id + kFiguraDoppia, 2)) return Immagine(doppia, 2, scala);
    }
    return Immagine(carica(id, 1), 1, scala);
}

}  // namespace

// The services are reached through mobjAmbiente and not the parameter, which has been moved from
// by then. The class must therefore declare mobjAmbiente before mobjServizi, and the Servizi
// pointer must not be null.
frmWebUpdate::frmWebUpdate(AmbienteFinestra ambiente)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      mobjAmbiente(std::move(ambiente)),
      mobjServizi(*mobjAmbiente.Servizi) {
    setObjectName(QStringLiteral("frmWebUpdate"));
    setWindowTitle(QString::fromLatin1(kCaption));
    CreaControlli();
    // The callback shows the message and throws, so control does not go back to the path
    // resolution after a failure. The log can be opened only after this step, because its own path
    // is part of the result.
    mobjPercorsi = std::make_unique<support::PercorsiLavoro>(support::RisolviPercorsi(
        mobjServizi.gobjFso, mobjServizi.gobjFileIni,
        // The box keeps its fixed text; the cause is the console program's to print.
        [this](const std::string& messaggio, const std::string& /*dettaglio*/) {
            Mostra(messaggio, Messaggio::Icona::Esclamazione);
            throw FineProgramma{};
        },
        mobjAmbiente.FileConfigurazione));
    mobjRegistro = std::make_unique<support::RegistroEsecuzione>(mobjPercorsi->gstrPercorsoLog);
    mobjRegistro->Nota("finestra avviata, configurazione " + mobjPercorsi->gstrFileIni);
    if (!mobjServizi.Distribuzione.NotaAvvio().empty()) mobjRegistro->Nota(mobjServizi.Distribuzione.NotaAvvio());
    for (const std::string& avviso : mobjServizi.Distribuzione.Avvisi()) mobjRegistro->Nota("attenzione: " + avviso);
}

// Covers a window destroyed without having been closed. After a close, mblnScaricata is already
// set and the teardown does not run twice.
frmWebUpdate::~frmWebUpdate() {
    if (!mblnScaricata) Form_Unload();
}

// Null until Form_Load has created the session and again once ScaricaMotore has released it. Code
// that can run outside that span has to check mobjSessione before using the result.
engine::VqSrvWebUpdate* frmWebUpdate::Motore() const { return mobjSessione ? &mobjSessione->Motore() : nullptr; }

std::string frmWebUpdate::Testo(int32_t id) const { return mobjServizi.gobjResDll.LoadDllString(id); }

// The size is in logical pixels. For 32 on a screen of scale 1.5, the double is requested at 64
// and then brought to 48 device pixels, which again cover 32 logical ones.
QPixmap frmWebUpdate::Icona(int32_t id, int32_t dimensione) const {
    return PerLoSchermo(id, devicePixelRatioF(), [&](int32_t risorsa, int32_t volte) {
        return mobjServizi.gobjResDll.LoadDllIcon(risorsa, dimensione * volte);
    });
}

// The multiplier is ignored here because a bitmap is loaded at the size it has in the library; its
// double is already a separate, larger picture.
QPixmap frmWebUpdate::Bitmap(int32_t id) const {
    return PerLoSchermo(id, devicePixelRatioF(),
                        [&](int32_t risorsa, int32_t) { return mobjServizi.gobjResDll.LoadDllBitmap(risorsa); });
}

void frmWebUpdate::CreaControlli() {
    // The window's background is the system window colour, and so is the check box's.
    QPalette sfondo = palette();
    sfondo.setColor(QPalette::Window, sfondo.color(QPalette::Base));
    setPalette(sfondo);
    setAutoFillBackground(true);
    setFont(LayoutWebUpdate::FontTahoma(8.25));

    // The helpers take the member pointer by reference and fill it in. Each control gets the
    // window as its parent, so Qt deletes it with the window, and an object name by which it can
    // be found.
    auto Figura = [this](QLabel*& membro, const char* nome) {
        membro = new QLabel(this);
        membro->setObjectName(QString::fromLatin1(nome));
    };
    auto Etichetta = [this](QLabel*& membro, const char* nome, const char* testo) {
        membro = new QLabel(this);
        membro->setObjectName(QString::fromLatin1(nome));
        // Keeps text that happens to look like markup from being interpreted, since a QLabel
        // otherwise guesses the format from the content.
        membro->setTextFormat(Qt::PlainText);
        membro->setText(QString::fromUtf8(testo));
    };
    auto Casella = [this](QLineEdit*& membro, const char* nome, bool mascherata) {
        membro = new QLineEdit(this);
        membro->setObjectName(QString::fromLatin1(nome));
        if (mascherata) membro->setEchoMode(QLineEdit::Password);
    };

    Figura(imgInfSfondo, "imgInfSfondo");
    Figura(imgInfIcona, "imgInfIcona");
    Etichetta(lblInfDescrizione, "lblInfDescrizione", "");
    lblInfDescrizione->setFont(LayoutWebUpdate::FontTahoma(12.75, true));
    Figura(imgLogo, "imgLogo");
    Figura(imgInfLinea, "imgInfLinea");
    imgInfLinea->setScaledContents(true);
    Etichetta(lblAttivita, "lblAttivita", "Raccolta informazioni");
    lblAttivita->setFont(LayoutWebUpdate::FontTahoma(9.75));
    lblAvanzamentoAttivita = new EtichettaAvanzamento(this);
    lblAvanzamentoAttivita->setObjectName(QStringLiteral("lblAvanzamentoAttivita"));
    lblAvanzamentoAttivita->Mostra(QStringLiteral("Download file in corso..."));
    prgDownload = new ProgressBarComCtl(this);
    prgDownload->setObjectName(QStringLiteral("prgDownload"));
    Etichetta(lblAggiornamento, "lblAggiornamento", "Stato dell'aggiornamento");
    prgAggiornamento = new XpProgressBar(this);
    prgAggiornamento->setObjectName(QStringLiteral("prgAggiornamento"));
    prgAggiornamento->HighlightOnFull(true);
    Etichetta(lblProxyServer, "lblProxyServer", "Proxy server");
    Etichetta(lblProxyPort, "lblProxyPort", "Proxy porta");
    Casella(txtProxyServer, "txtProxyServer", false);
    Casella(txtProxyPort, "txtProxyPort", false);
    Etichetta(lblProxyUser, "lblProxyUser", "Proxy utente");
    Casella(txtProxyUser, "txtProxyUser", false);
    Etichetta(lblProxyPassword, "lblProxyPassword", "Proxy password");
    Casella(txtProxyPassword, "txtProxyPassword", true);
    Etichetta(lblHttpUser, "lblHttpUser", "Http utente");
    Casella(txtHttpUser, "txtHttpUser", false);
    Etichetta(lblHttpPassword, "lblHttpPassword", "Http password");
    Casella(txtHttpPassword, "txtHttpPassword", true);
    chkSoloFormati = new QCheckBox(this);
    chkSoloFormati->setObjectName(QStringLiteral("chkSoloFormati"));
    cmdxDownload = new VqRnCommandXp::CommandXp(this);
    cmdxDownload->setObjectName(QStringLiteral("cmdxDownload"));
    cmdxDownload->Caption(QStringLiteral("Download"));
    cmdxAnnulla = new VqRnCommandXp::CommandXp(this);
    cmdxAnnulla->setObjectName(QStringLiteral("cmdxAnnulla"));
    cmdxAnnulla->Caption(QStringLiteral("Annulla"));
    // There is nothing to cancel yet; CambioAttivita enables the button when a run begins.
    cmdxAnnulla->setEnabled(false);
    for (VqRnCommandXp::CommandXp* pulsante : {cmdxDownload, cmdxAnnulla}) {
        pulsante->setFont(LayoutWebUpdate::FontTahoma(8.25));
    }
    connect(cmdxDownload, &QAbstractButton::clicked, this, [this] { cmdxDownload_Click(); });
    connect(cmdxAnnulla, &QAbstractButton::clicked, this, [this] { cmdxAnnulla_Click(); });

    // Four pairs of lines, one dark and one light in each. All lines of a set share one object
    // name, so the "Index" property is what tells them apart.
    for (int indice = 0; indice < 4; ++indice) {
        Line1[indice] = new Linea(this);
        Line1[indice]->setObjectName(QStringLiteral("Line1"));
        Line1[indice]->setProperty("Index", indice);
        Line1[indice]->BorderColor(palette().color(QPalette::Dark));
        Line2[indice] = new Linea(this);
        Line2[indice]->setObjectName(QStringLiteral("Line2"));
        Line2[indice]->setProperty("Index", indice);
        Line2[indice]->BorderColor(palette().color(QPalette::Midlight));
    }

    tmrClose = new QTimer(this);
    tmrClose->setObjectName(QStringLiteral("tmrClose"));
    // Half a second between the end of a run and the automatic close. The timer is only set up
    // here; FineEsecuzione starts it.
    tmrClose->setInterval(500);
    connect(tmrClose, &QTimer::timeout, this, [this] { tmrClose_Timer(); });

    // The design size is in twips and is converted for the window's screen. It is applied once the
    // controls exist, because resizeEvent lays them out and would otherwise reach pointers not yet
    // set.
    resize(Twips::PixelX(LayoutWebUpdate::kLarghezzaProgetto, this),
           Twips::PixelY(LayoutWebUpdate::kAltezzaProgetto, this));
    LayoutWebUpdate::PosizioniProgetto(*this);
    // The labels fit their design texts; the fields were made top down, so is the tab order.
    for (QLabel* etichetta : findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        // The picture controls are QLabels too, but their names start with "img", so they keep the
        // size given by the layout.
        if (etichetta->objectName().startsWith(QLatin1String("lbl"))) etichetta->adjustSize();
    }
}

// Creates the session, starts the engine and fills the window. A failed start does not leave the
// method: the error is kept, reported, and the window still opens with its texts and pictures but
// with the buttons disabled.
void frmWebUpdate::Form_Load() {
    mobjSessione = std::make_unique<engine::Sessione>(mobjServizi, *mobjPercorsi);
    // The window is connected before the start, so that it is already in place for what the engine
    // reports while starting.
    mobjSessione->Connetti(this);
    mblnCaricata = true;

    support::CampiConnessione campi;
    std::optional<platform::VqErrore> avvioFallito;
    try {
        campi = mobjSessione->Avvia();
    } catch (const platform::VqErrore& errore) {
        avvioFallito = errore;
    } catch (const std::exception& errore) {
        // Other exceptions are wrapped as error 5 with their own text, so that the code below has
        // a single kind of failure to handle.
        avvioFallito = platform::VqErrore(5, platform::TitoloApplicazione(), errore.what());
    }
    // When Avvia threw, campi still holds its default values, and those are what the boxes show.
    txtProxyServer->setText(QString::fromStdString(campi.ProxyHost));
    txtProxyPort->setText(QString::fromStdString(campi.ProxyPorta));
    txtProxyUser->setText(QString::fromStdString(campi.ProxyUtente));
    txtProxyPassword->setText(QString::fromStdString(campi.ProxyPassword));
    txtHttpUser->setText(QString::fromStdString(campi.HttpUtente));
    txtHttpPassword->setText(QString::fromStdString(campi.HttpPassword));
    // The log gets the stored passwords before the notes below are written, so this has to stay
    // ahead of them.
    mobjRegistro->Oscura(campi.HttpPassword);
    mobjRegistro->Oscura(campi.ProxyPassword);
    // What the stored passwords got wrong is said as the deployment file's problems are.
    if (!campi.Avvisi.empty()) {
        std::string testo;
        // All warnings go into one message, one per line, while the log gets a separate note for
        // each.
        for (const std::string& avviso : campi.Avvisi) {
            mobjRegistro->Nota("attenzione: " + avviso);
            testo += (testo.empty() ? "" : "\n") + avviso;
        }
        Mostra(testo, Messaggio::Icona::Esclamazione);
    }
    if (!avvioFallito) {
        for (const std::string* nota : {&Motore()->NotaProdottoInstallato(), &Motore()->NotaRegistro()}) {
            if (!nota->empty()) mobjRegistro->Nota(*nota);
        }
    }
    if (avvioFallito) {
        // Motore() is not null here even after a failed start, because the session was created
        // before Avvia was called.
        const std::string& dettaglio = Motore()->Errore().Dettaglio();
        mobjRegistro->Nota("avvio del motore non riuscito: errore " + std::to_string(avvioFallito->Numero()) + " " +
                           avvioFallito->Descrizione() + (dettaglio.empty() ? std::string() : " (" + dettaglio + ")"));
        MostraErrore(*avvioFallito);
    }

    CaricaImmagini();
    ImpostaTesti();
    const int32_t selezione = Motore()->ApplicazioniDaScaricare();
    // The box starts checked when the server is not part of the engine's selection, whatever else
    // is in it.
    chkSoloFormati->setChecked((selezione & engine::VqSrvWebUpdate::kServer) == 0);
    chkSoloFormati->setVisible((selezione & engine::VqSrvWebUpdate::kFormati) != 0);
    if (avvioFallito) {
        // An engine that did not start can run nothing: only closing is left.
        AbilitaDownload(false);
        cmdxAnnulla->setEnabled(false);
        lblAvanzamentoAttivita->Mostra(QString::fromStdString(avvioFallito->Descrizione()));
    } else {
        VisualizzazioneIniziale();
    }

    modProgressBar::ImpostaColoreSfondo(prgDownload, kColoreBianco);
    modProgressBar::ImpostaColoreBarra(prgDownload, kColoreBarra);
    modCornice::CreaCornice(*prgDownload);
    // Records that the border was really added, so Form_Unload removes it only in that case. If
    // CreaCornice throws, the flag stays as it was.
    mblnCornice = true;
    prgAggiornamento->BarColor(DaColorRef(kColoreBarra));
    prgAggiornamento->BackColor(DaColorRef(kColoreBianco));

    chkSoloFormati->setVisible(true);
    LayoutWebUpdate::DimensioneIniziale(*this);
    // A fixed single border: the user does not resize the window.
    setFixedSize(size());
}

void frmWebUpdate::CaricaImmagini() {
    // This local Mostra hides the member function of the same name, so no message box can be shown
    // from here. Sizes are taken in logical pixels: a 48-pixel picture at ratio 1.5 gives a
    // 32-pixel label.
    auto Mostra = [](QLabel* immagine, const QPixmap& figura, bool adatta) {
        immagine->setPixmap(figura);
        // An image that is not stretched takes its picture's size.
        if (adatta && !figura.isNull()) immagine->resize(figura.deviceIndependentSize().toSize());
    };
    Mostra(imgLogo, Icona(kIconaLogo, 32), true);
    // The line is not resized to its picture: the label stretches its contents, so the layout
    // decides its length.
    Mostra(imgInfLinea, Bitmap(kBitmapLinea), false);
    Mostra(imgInfSfondo, Bitmap(kBitmapSfondo), true);
    Mostra(imgInfIcona, Icona(kIconaIntestazione, 32), true);
    // The header background goes beneath its sibling controls; otherwise it would cover the icon
    // and title, depending on creation order.
    imgInfSfondo->lower();
    setWindowIcon(Icona(kIconaLogo, 32));
}

// Replaces the fixed design texts from CreaControlli with those of the string table. Button
// pictures are requested at 24 logical pixels and the window's own icons at 32.
void frmWebUpdate::ImpostaTesti() {
    QPalette colori = lblInfDescrizione->palette();
    colori.setColor(QPalette::WindowText, kColoreTitolo);
    lblInfDescrizione->setPalette(colori);
    ImpostaEtichetta(lblInfDescrizione, Testo(kTestoTitolo));
    chkSoloFormati->setText(QString::fromStdString(Testo(kTestoSoloFormati)));
    chkSoloFormati->setToolTip(QString::fromStdString(Testo(kSuggerimentoSoloFormati)));
    cmdxDownload->Caption(QString::fromStdString(Testo(kTestoDownload)));
    cmdxDownload->ToolTipText(QString::fromStdString(Testo(kSuggerimentoDownload)));
    cmdxDownload->Picture(Icona(kIconaDownload, 24));
    cmdxDownload->PictureOver(Icona(kIconaDownloadSopra, 24));
    cmdxAnnulla->Caption(QString::fromStdString(Testo(kTestoAnnulla)));
    cmdxAnnulla->ToolTipText(QString::fromStdString(Testo(kSuggerimentoAnnulla)));
    cmdxAnnulla->Picture(Icona(kIconaAnnulla, 24));
    cmdxAnnulla->PictureOver(Icona(kIconaAnnullaSopra, 24));
}

// Sets the controls from what the engine says right after starting. With no activity, a new
// download is allowed and the line below shows a note or the last error; with an activity already
// under way, only cancelling is offered.
void frmWebUpdate::VisualizzazioneIniziale() {
    engine::VqSrvWebUpdate& motore = *Motore();
    const int32_t attivita = motore.Attivita().Codice();
    if (attivita == Codici::kNessunaAttivita) {
        cmdxAnnulla->setEnabled(false);
        AbilitaDownload(true);
        ImpostaEtichetta(lblAttivita, Testo(kTestoVersioneMsi) + " " + motore.VersioneInstallata());
        const int32_t errore = motore.Errore().Codice();
        if (errore == Codici::kNessunErrore) {
            // The line under the activity says why no version is shown, when it knows.
            lblAvanzamentoAttivita->Mostra(QString::fromStdString(motore.NotaProdottoInstallato()));
        } else if (errore == Codici::kNessunAggiornamento) {
            prgAggiornamento->Value(support::modGenerale::Percentuale(33, attivita));
            lblAvanzamentoAttivita->Mostra(QString::fromStdString(motore.Errore().Descrizione()));
        } else {
            // Any other error shows both bars full, as a finished run does, with the error's
            // description beside them.
            prgDownload->Value(100);
            prgAggiornamento->Value(100);
            lblAvanzamentoAttivita->Mostra(QString::fromStdString(motore.Errore().Descrizione()));
        }
    } else {
        ImpostaEtichetta(lblAttivita, motore.Attivita().Descrizione());
        cmdxAnnulla->setEnabled(true);
        AbilitaDownload(false);
        prgAggiornamento->Value(support::modGenerale::Percentuale(33, attivita));
    }
}

// Switches the controls that belong to starting a run together. The proxy boxes are not among
// them: cmdxDownload_Click copies their text, so an edit made during a run takes effect at the
// next click.
void frmWebUpdate::AbilitaDownload(bool abilita) {
    cmdxDownload->setEnabled(abilita);
    chkSoloFormati->setEnabled(abilita);
    txtHttpUser->setEnabled(abilita);
    txtHttpPassword->setEnabled(abilita);
}

void frmWebUpdate::ImpostaPulsanteChiudi(bool abilita) {
    // A close box already in the wanted state is no reason to stop a run: the error is kept
    // as the current one and the window goes on.
    try {
        modAbilitaPulsanteChiudi::EnableCloseButton(this, abilita);
    } catch (const platform::VqErrore& errore) {
        platform::ErroreCorrente().Registra(errore);
    }
}

// No Qt layout manages these labels, so they would keep their old size and cut off a longer text
// without adjustSize.
void frmWebUpdate::ImpostaEtichetta(QLabel* etichetta, const std::string& testo) {
    etichetta->setText(QString::fromStdString(testo));
    etichetta->adjustSize();
}

void frmWebUpdate::cmdxDownload_Click() {
    if (!mobjSessione) return;
    // The port box as a port: a whole number from 1 to 65535, blanks around it allowed.
    const std::string testoPorta = txtProxyPort->text().toStdString();
    // The boxes are copied at the moment of the click. A port that cannot be read becomes 0: "
    // 8080 " gives 8080, while "abc" or "70000" gives 0, and the check below decides whether the
    // proxy can be used with it.
    const engine::Credenziali credenziali{
        .HttpUtente = txtHttpUser->text().toStdString(),
        .HttpPassword = txtHttpPassword->text().toStdString(),
        .ProxyHost = txtProxyServer->text().toStdString(),
        .ProxyPorta = platform::Text::ParsePort(platform::Text::Trim(testoPorta)).value_or(0),
        .ProxyUtente = txtProxyUser->text().toStdString(),
        .ProxyPassword = txtProxyPassword->text().toStdString(),
    };
    if (!engine::ProxyUtilizzabile(credenziali)) {
        Mostra(engine::MessaggioPortaProxy(mobjPercorsi->gstrFileIni), Messaggio::Icona::Esclamazione);
        // Nothing has been started or logged at this point. The port text is selected so that
        // typing replaces it.
        txtProxyPort->setFocus();
        txtProxyPort->selectAll();
        return;
    }
    // The user may have typed passwords other than the stored ones, so the log is given these too,
    // before the run can write anything.
    mobjRegistro->Oscura(txtHttpPassword->text().toStdString());
    mobjRegistro->Oscura(txtProxyPassword->text().toStdString());
    try {
        // A checked box limits the run to the formats; otherwise everything is requested. The
        // outcome is not read here but arrives through the notification methods.
        mobjSessione->Scarica(
            credenziali, chkSoloFormati->isChecked() ? engine::VqSrvWebUpdate::kFormati : engine::VqSrvWebUpdate::kTutto);
    } catch (const platform::VqErrore& errore) {
        MostraErrore(errore);
    }
}

void frmWebUpdate::cmdxAnnulla_Click() {
    // Disabled at once so that one run gets one request. The rest of the window changes only when
    // the engine reports that its activity is over.
    cmdxAnnulla->setEnabled(false);
    if (mobjSessione) mobjSessione->Motore().Annulla(true);
}

void frmWebUpdate::CambioStato(engine::VqWebUpdateStato& NuovoStato) {
    mobjRegistro->Stato(NuovoStato.Codice(), NuovoStato.Descrizione());
    // Downloading is possible only in the started state; every other state locks the controls.
    AbilitaDownload(NuovoStato.Codice() == Codici::kStatoAvviato);
}

// Follows a run through the activity codes. The start code resets the overall bar and locks the
// window, the no-activity code ends the run, and the codes between them update the label and the
// bar.
void frmWebUpdate::CambioAttivita(engine::VqWebUpdateAttivita& NuovaAttivita) {
    const int32_t codice = NuovaAttivita.Codice();
    mobjRegistro->Attivita(codice, NuovaAttivita.Descrizione());
    if (codice == Codici::kInizioEsecuzione) {
        ImpostaEtichetta(lblAttivita, NuovaAttivita.Descrizione());
        AbilitaDownload(false);
        cmdxAnnulla->setEnabled(true);
        prgAggiornamento->Value(0);
        // The close box stays off for the length of the run; FineEsecuzione turns it back on.
        ImpostaPulsanteChiudi(false);
    } else if (codice == Codici::kNessunaAttivita) {
        // No activity means the end of a run only while the engine is in the started state. The
        // session is tested first because mobjSessione is already null while reset() is destroying
        // it, and a late notification would then dereference a null engine.
        if (mobjSessione && Motore()->Stato().Codice() == Codici::kStatoAvviato) FineEsecuzione();
    } else {
        ImpostaEtichetta(lblAttivita, NuovaAttivita.Descrizione());
        // The overall position is derived from the activity code measured against kFineEsecuzione.
        // XpProgressBar holds the result within 0 to 100.
        prgAggiornamento->Value(support::modGenerale::Percentuale(Codici::kFineEsecuzione, codice));
    }
}

void frmWebUpdate::NotificaErrore(engine::VqWebUpdateErrore& ErroreOccorso) {
    mobjRegistro->Errore(ErroreOccorso.Codice(), ErroreOccorso.Descrizione(), ErroreOccorso.Dettaglio());
    // Clearing the error is logged but leaves the line as it is, so the last message stays
    // readable.
    if (ErroreOccorso.Codice() != Codici::kNessunErrore) {
        lblAvanzamentoAttivita->Mostra(QString::fromStdString(ErroreOccorso.Descrizione()));
    }
}

void frmWebUpdate::Avviso(const std::string& Testo) { mobjRegistro->Nota("avviso: " + Testo); }

// Shares the label and the bar with AvanzamentoDownload, but leaves no trace in the log.
void frmWebUpdate::AvanzamentoVerifica(int32_t TotaleKB, int32_t KBLetti, const std::string& Descrizione) {
    lblAvanzamentoAttivita->Mostra(QString::fromStdString(Descrizione));
    prgDownload->Value(support::modGenerale::PercentualeTrasferimento(TotaleKB, KBLetti));
}

void frmWebUpdate::NuovoTentativo(const std::string& Descrizione) { mobjRegistro->Nota(Descrizione); }

void frmWebUpdate::AvanzamentoDownload(int32_t TotaleKB, int32_t KBScaricati, const std::string& Descrizione) {
    mobjRegistro->AvanzamentoDownload(TotaleKB, KBScaricati, Descrizione);
    // The bar is set before the text is built, because the percentage is read back from it. With
    // 512 of 2048 KB and the bar at 25, the suffix reads " (512 KB di 2048 KB. 25%)".
    prgDownload->Value(support::modGenerale::PercentualeTrasferimento(TotaleKB, KBScaricati));
    // The address may be shortened to fit; the numbers after it never are.
    lblAvanzamentoAttivita->Mostra(QString::fromStdString(Descrizione),
                                   QStringLiteral(" (%1 KB di %2 KB. %3%)")
                                       .arg(KBScaricati)
                                       .arg(TotaleKB)
                                       .arg(QString::number(prgDownload->Value())));
}

// Reached from CambioAttivita at the end of a run, whether it succeeded or not. The controls are
// released first, so the window is usable even when no closing message follows.
void frmWebUpdate::FineEsecuzione() {
    engine::VqSrvWebUpdate& motore = *Motore();
    cmdxAnnulla->setEnabled(false);
    AbilitaDownload(true);
    ImpostaPulsanteChiudi(true);
    ImpostaEtichetta(lblAttivita, Testo(kTestoVersioneMsi) + " " + motore.VersioneInstallata());
    const int32_t errore = motore.Errore().Codice();
    // With no error the line is emptied, which removes the last download progress.
    lblAvanzamentoAttivita->Mostra(
        errore != Codici::kNessunErrore ? QString::fromStdString(motore.Errore().Descrizione()) : QString());
    prgAggiornamento->Value(100);
    // Only these two outcomes show the final message and close the window. After any other one it
    // stays open and a new download can be started.
    if (errore == Codici::kAggiornamentoScaricato || errore == Codici::kErrorePubblicazione) {
        MessaggioFineEsecuzione();
        // The close goes through the timer so that the engine's notification, still on the call
        // stack, can return before Form_Unload destroys the session.
        tmrClose->start();
    }
}

// The findings are bit flags tested in a fixed order, and the first match decides the single
// message. If both a server package and new formats were found, only the restart question appears.
void frmWebUpdate::MessaggioFineEsecuzione() {
    const int32_t rilevati = Motore()->AggiornamentiRilevati();
    using Icona = Messaggio::Icona;
    if (rilevati & (Codici::kTrovataServerPatch | Codici::kTrovatoServerMsi)) {
        // The answer is only remembered here. Form_Unload acts on it after the engine has been
        // stopped, and any answer other than Si leaves the computer running.
        mblnRiavvia = Mostra("Per installare l'aggiornamento è necessario riavviare il computer. Si desidera "
                             "riavviarlo adesso?",
                             Icona::Domanda, Messaggio::Pulsanti::SiNo) == Risposta::Si;
    } else if (rilevati & (Codici::kTrovataClientPatch | Codici::kTrovatoClientMsi)) {
        Mostra("Aggiornamento per i client scaricato", Icona::Informazione);
    } else if (rilevati & Codici::kTrovatiFormati) {
        Mostra("Aggiornamento delle immagini scaricato", Icona::Informazione);
    } else if (rilevati & Codici::kTrovateFirme) {
        Mostra("Aggiornamento delle delle firme scaricato", Icona::Informazione);
    } else {
        Mostra("Nessun aggiornamento disponibile", Icona::Informazione);
    }
}

void frmWebUpdate::tmrClose_Timer() {
    // A QTimer repeats by default; stopping it makes this a single shot, so close() is not called
    // again while the engine is being waited for.
    tmrClose->stop();
    close();
}

void frmWebUpdate::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutWebUpdate::Disponi(*this);
}

void frmWebUpdate::closeEvent(QCloseEvent* event) {
    // A second request while the first one waits for the engine changes nothing.
    if (mblnChiusuraInCorso) {
        event->ignore();
        return;
    }
    // Set before the teardown, because stopping the engine can take time and another close request
    // may arrive meanwhile.
    mblnChiusuraInCorso = true;
    Form_Unload();
    event->accept();
}

// The order matters: the flag first, so the destructor does not repeat the work, then the timer,
// so it cannot ask for another close, then the engine, and the restart last, when no update is
// running any more.
void frmWebUpdate::Form_Unload() {
    mblnScaricata = true;
    tmrClose->stop();
    ScaricaMotore();
    if (mblnCornice) {
        // Cleared before the attempt, so a failed removal is recorded but not tried again.
        mblnCornice = false;
        try {
            modCornice::RimuoviCornice(*prgDownload);
        } catch (const platform::VqErrore& errore) {
            platform::ErroreCorrente().Registra(errore);
        }
    }
    if (mblnRiavvia) {
        mobjRegistro->Nota("riavvio richiesto dall'utente");
        support::modWindowsShutDown::RestartWindows(false, mobjServizi.Distribuzione);
    }
}

// Does nothing if the session was never created or is already gone. A platform error while
// stopping is logged and shown, but does not keep the window from closing.
void frmWebUpdate::ScaricaMotore() {
    if (!mobjSessione) return;
    // A running update is cancelled and waited for, then the engine stops and terminates.
    try {
        mobjSessione->Chiudi();
    } catch (const platform::VqErrore& errore) {
        mobjRegistro->Nota("arresto del motore non riuscito: errore " + std::to_string(errore.Numero()) + " " +
                           errore.Descrizione());
        MostraErrore(errore);
    }
    // Runs after a reported failure as well. From here on Motore() returns null.
    mobjSessione.reset();
}

// A handler supplied in mobjAmbiente takes the place of the real message box and gives the answer
// itself. Nothing but mobjAmbiente is needed, so the constructor can already call this while
// resolving the paths.
Risposta frmWebUpdate::Mostra(const std::string& testo, Messaggio::Icona icona, Messaggio::Pulsanti pulsanti) {
    const Messaggio messaggio{testo, platform::TitoloApplicazione(), icona, pulsanti};
    return mobjAmbiente.Messaggi ? mobjAmbiente.Messaggi(messaggio) : MessageBoxQt(messaggio);
}

// Error 380, for example, is shown as "Errore 380: " followed by its description.
void frmWebUpdate::MostraErrore(const platform::VqErrore& errore) {
    Mostra("Errore " + std::to_string(errore.Numero()) + ": " + errore.Descrizione(), Messaggio::Icona::Esclamazione);
}

}  // namespace ui
