#pragma once

#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/VqWebUpdateEventi.h"
#include "ui/MsgBox.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPixmap;
class QTimer;

namespace engine {
class Sessione;
class VqSrvWebUpdate;
struct Servizi;
}  // namespace engine
namespace support {
struct PercorsiLavoro;
class RegistroEsecuzione;
}  // namespace support
namespace platform {
class VqErrore;
}
namespace VqRnCommandXp {
class CommandXp;
}

namespace ui {

class EtichettaAvanzamento;
class Linea;
class ProgressBarComCtl;
class XpProgressBar;

/// What the window is built with: the program's services (with its deployment settings), the
/// configuration file, and the seam its message boxes go through.
struct AmbienteFinestra {
    /// Required; they must outlive the window.
    const engine::Servizi* Servizi = nullptr;
    /// Empty: VqRnConfigurazione.ini in the folder of the INI files (support::FileConfigurazione).
    std::string FileConfigurazione;
    /// Empty: real message boxes.
    MostraMessaggio Messaggi;
};

/// Thrown out of the window's construction when the path resolution ended the program after
/// its message: no window was loaded and nothing else must run.
struct FineProgramma {};

/// The program's only window: it owns the update engine, takes the proxy and HTTP
/// credentials, starts and cancels runs, shows every engine event as texts, two bars and the
/// enabled state of its inputs, and after a good run says what came, offers the restart when a
/// server package came, and closes itself. Every control carries its name as objectName.
class frmWebUpdate : public QWidget, private engine::VqWebUpdateAscoltatore {
    Q_OBJECT

public:
    /// Initialisation: builds the controls at their design places and resolves the working
    /// paths. Throws FineProgramma when a fatal path problem ended the program.
    explicit frmWebUpdate(AmbienteFinestra ambiente);
    /// Termination: the unload if it has not run yet.
    ~frmWebUpdate() override;

    /// The load step: engine, settings, pictures, texts, initial display, colours, frame, size
    /// and centring. A failure of the engine's start shows one message with its number and
    /// description; the window then stays open with its download inputs off.
    void Form_Load();

    /// The engine while the window holds it (between load and unload), else null.
    engine::VqSrvWebUpdate* Motore() const;
    /// True once the user accepted the restart question.
    bool Riavvia() const { return mblnRiavvia; }

    // The engine's events, public so that a test can drive the window with records.
    void CambioStato(engine::VqWebUpdateStato& NuovoStato) override;
    void CambioAttivita(engine::VqWebUpdateAttivita& NuovaAttivita) override;
    void NotificaErrore(engine::VqWebUpdateErrore& ErroreOccorso) override;
    void Avviso(const std::string& Testo) override;
    void AvanzamentoVerifica(int32_t TotaleKB, int32_t KBLetti, const std::string& Descrizione) override;
    void AvanzamentoDownload(int32_t TotaleKB, int32_t KBScaricati, const std::string& Descrizione) override;
    void NuovoTentativo(const std::string& Descrizione) override;

    void cmdxDownload_Click();
    void cmdxAnnulla_Click();

protected:
    void resizeEvent(QResizeEvent* event) override;
    /// Query-unload and unload: a running update is cancelled and waited for, the engine is
    /// stopped and terminated; the request is never refused.
    void closeEvent(QCloseEvent* event) override;

private:
    void CreaControlli();
    void CaricaImmagini();
    void ImpostaTesti();
    void VisualizzazioneIniziale();
    void FineEsecuzione();
    void MessaggioFineEsecuzione();
    void AbilitaDownload(bool abilita);
    void ImpostaPulsanteChiudi(bool abilita);
    void tmrClose_Timer();
    void Form_Unload();
    void ScaricaMotore();
    std::string Testo(int32_t id) const;
    QPixmap Icona(int32_t id, int32_t dimensione) const;
    QPixmap Bitmap(int32_t id) const;
    Risposta Mostra(const std::string& testo, Messaggio::Icona icona,
                    Messaggio::Pulsanti pulsanti = Messaggio::Pulsanti::Ok);
    /// One box with the error's number and description.
    void MostraErrore(const platform::VqErrore& errore);
    void ImpostaEtichetta(QLabel* etichetta, const std::string& testo);

    AmbienteFinestra mobjAmbiente;
    const engine::Servizi& mobjServizi;
    std::unique_ptr<support::PercorsiLavoro> mobjPercorsi;
    std::unique_ptr<engine::Sessione> mobjSessione;
    /// The run log in the log folder, from the path resolution on.
    std::unique_ptr<support::RegistroEsecuzione> mobjRegistro;
    bool mblnRiavvia = false;
    bool mblnCaricata = false;
    bool mblnScaricata = false;
    bool mblnChiusuraInCorso = false;
    bool mblnCornice = false;

    // Controls; the widgets belong to the window.
    QLabel* imgInfSfondo = nullptr;
    QLabel* imgInfIcona = nullptr;
    QLabel* lblInfDescrizione = nullptr;
    QLabel* imgLogo = nullptr;
    QLabel* imgInfLinea = nullptr;
    QLabel* lblAttivita = nullptr;
    EtichettaAvanzamento* lblAvanzamentoAttivita = nullptr;
    ProgressBarComCtl* prgDownload = nullptr;
    QLabel* lblAggiornamento = nullptr;
    XpProgressBar* prgAggiornamento = nullptr;
    QLabel* lblProxyServer = nullptr;
    QLineEdit* txtProxyServer = nullptr;
    QLabel* lblProxyPort = nullptr;
    QLineEdit* txtProxyPort = nullptr;
    QLabel* lblProxyUser = nullptr;
    QLineEdit* txtProxyUser = nullptr;
    QLabel* lblProxyPassword = nullptr;
    QLineEdit* txtProxyPassword = nullptr;
    QLabel* lblHttpUser = nullptr;
    QLineEdit* txtHttpUser = nullptr;
    QLabel* lblHttpPassword = nullptr;
    QLineEdit* txtHttpPassword = nullptr;
    QCheckBox* chkSoloFormati = nullptr;
    VqRnCommandXp::CommandXp* cmdxDownload = nullptr;
    VqRnCommandXp::CommandXp* cmdxAnnulla = nullptr;
    std::array<Linea*, 4> Line1{};
    std::array<Linea*, 4> Line2{};
    QTimer* tmrClose = nullptr;
};

}  // namespace ui
