#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/Servizi.h"
#include "engine/VqWebUpdateEventi.h"
#include "engine/VqWebUpdateRecord.h"
#include "platform/FileSystem.h"
#include "platform/HttpTransfer.h"
#include "platform/Installer.h"
#include "platform/UnzipComponent.h"
#include "support/Distribuzione.h"
#include "support/VqTimer.h"

namespace engine {

/// The update engine: configured and initialised by the window or the console program, it
/// ticks on its timer, runs one update at a time on request and reports every change through
/// its state, activity and error records to the connected sink.
///
/// Misuse of the interface throws platform::VqErrore with the application title as source:
/// 445 not allowed now, 91 no sink, 76 folder missing, 380 URL missing or a customer code that
/// holds a path separator, 361 cannot terminate now. Failures during an update run are never
/// thrown: they set the error record.
/// Everything runs on the thread of the message loop that drives its timers.
class VqSrvWebUpdate {
public:
    /// Selection bits of ApplicazioniDaScaricare.
    static constexpr int32_t kServer = 1, kClient = 2, kFormati = 4, kFirme = 8;
    /// The selection of a full update.
    static constexpr int32_t kTutto = kServer | kClient | kFormati | kFirme;
    /// Installed product names of the server and the client.
    static constexpr const char* kNomeServer = "Vequor Server RN";
    static constexpr const char* kNomeClient = "Vequor Client RN";
    /// Ticks while starting, stopping, suspending or running an update, and while idle.
    static constexpr int32_t kIntervalloAttivo = 250, kIntervalloInattivo = 60000;

    /// Lowers the process to idle priority; works with `servizi`, which must outlive it, and
    /// runs on the thread of its loop.
    explicit VqSrvWebUpdate(const Servizi& servizi);
    /// Stops both timers and the HTTP component.
    ~VqSrvWebUpdate();
    VqSrvWebUpdate(const VqSrvWebUpdate&) = delete;
    VqSrvWebUpdate& operator=(const VqSrvWebUpdate&) = delete;

    int32_t ProcessId() const;

    /// The installed and published versions; each throws 445 before Inizializza.
    std::string VersioneInstallata() const;
    std::string VersioneInstallataEstesa() const;
    std::string VersioneAggiornamentoVqRnMsi() const;
    std::string VersioneAggiornamentoVqRnMsp() const;
    std::string VersioneAggiornamentoVhRnMsi() const;
    std::string VersioneAggiornamentoVhRnMsp() const;

    // Settings that only change before Inizializza (445 after it).
    std::string SiglaCliente() const { return mstrSiglaCliente; }
    void SiglaCliente(const std::string& Nuovo_SiglaCliente);
    std::string PercorsoLog() const { return mstrPercorsoLog; }
    void PercorsoLog(const std::string& Nuovo_PercorsoLog);
    std::string PercorsoApplicazione() const { return mstrPercorsoApplicazione; }
    void PercorsoApplicazione(const std::string& Nuovo_PercorsoApplicazione);
    std::string PercorsoRicercaAggiornamenti() const { return mstrPercorsoRicercaAggiornamenti; }
    void PercorsoRicercaAggiornamenti(const std::string& Nuovo_PercorsoRicercaAggiornamenti);
    std::string PercorsoAggiornamenti() const { return mstrPercorsoAggiornamenti; }
    void PercorsoAggiornamenti(const std::string& Nuovo_PercorsoAggiornamenti);
    std::string PercorsoPubblicazioneAggiornamenti() const { return mstrPercorsoPubblicazioneAggiornamenti; }
    void PercorsoPubblicazioneAggiornamenti(const std::string& Nuovo_PercorsoPubblicazioneAggiornamenti);
    bool IgnoraBloccoUpdate() const { return mblnIgnoraBloccoUpdate; }
    void IgnoraBloccoUpdate(bool Nuovo_IgnoraBloccoUpdate);
    std::string UrlUpdate() const { return mstrUrlUpdate; }
    void UrlUpdate(const std::string& Nuovo_UrlUpdate);
    /// The sink of the three records; setting it hands it to each of them, nullptr detaches.
    std::shared_ptr<VqWebUpdateEventi> WebUpdateEventi() const { return mobjWebUpdateEventi; }
    void WebUpdateEventi(std::shared_ptr<VqWebUpdateEventi> Nuovo_WebUpdateEventi);

    // Credentials of the HTTP transfers: changeable at any time.
    std::string HttpUtente() const { return mstrHttpUtente; }
    void HttpUtente(const std::string& Nuovo_HttpUtente) { mstrHttpUtente = Nuovo_HttpUtente; }
    std::string HttpPassword() const { return mstrHttpPassword; }
    void HttpPassword(const std::string& Nuovo_HttpPassword) { mstrHttpPassword = Nuovo_HttpPassword; }

    // Settings that only change while no activity runs (445 otherwise).
    int32_t ApplicazioniDaScaricare() const { return mlngApplicazioniDaScaricare; }
    void ApplicazioniDaScaricare(int32_t Nuovo_ApplicazioniDaScaricare);
    bool UsaPercorsoRicercaAggiornamenti() const { return mblnUsaPercorsoRicercaAggiornamenti; }
    void UsaPercorsoRicercaAggiornamenti(bool Nuovo_UsaPercorsoRicercaAggiornamenti);

    /// Checks the settings, creates the working folders Download, Nuovo and Corrente, reads the
    /// installed and published versions; state 1. A folder that cannot be created throws the
    /// file system's error and leaves the engine uninitialised.
    void Inizializza();
    bool Inizializzato() const { return mblnInizializzato; }
    void Avvia();
    void Arresta();
    void Sospendi();
    void Termina();
    /// Asks for an update run; it starts on the next tick in state 4.
    void CheckUpdate();

    /// A cancel request for the running update; set while idle it reads back false.
    bool Annulla() const { return mblnAnnulla; }
    void Annulla(bool Nuovo_Annulla);

    /// The live records, never copies.
    VqWebUpdateStato& Stato() { return mobjStato; }
    VqWebUpdateAttivita& Attivita() { return mobjAttivita; }
    VqWebUpdateErrore& Errore() { return mobjErrore; }
    VqWebUpdateProxy& Proxy() { return mobjProxy; }

    /// The packages found by the last manifest analysis.
    int32_t AggiornamentiRilevati() const { return mlngAggiornamentiRilevati; }

private:
    friend class VqSrvWebUpdateProva;  // the tests' window onto the private steps

    void RichiediNonInizializzato() const;
    void RichiediInizializzato() const;
    void RichiediInattivo() const;
    void ImpostaIntervallo(int32_t intervallo);
    void mobjTimer_TimerEvent();
    void LeggiVersioneInstallata();

    // Download sequencer: one step of a run per tick.
    void PassoEsecuzione(int32_t attivita);
    void DecidiPacchetto(int32_t attivita);
    bool CopiaDaPercorsoRicerca(const std::string& nomeFile);
    bool UsaRicerca() const;
    std::string FileTemporaneo(const std::string& nomeFile) const;
    void TerminaEsecuzione();

    // HTTP side.
    void ImpostaProxy();
    void AvviaTrasferimento(const std::string& nomeFile, const std::string& destinazione);
    void InterrompiTrasferimento();
    void mobjHttp_Progress(int64_t ricevuti, int64_t totali);
    void mobjHttp_Error(int32_t Number, const std::string& Description);
    void mobjHttp_State();
    void mobjHttp_Retry(int32_t tentativo, int32_t tentativi, std::chrono::milliseconds attesa,
                        const std::string& causa);

    // Unpacking and publication.
    void mobjTimerScompattaDownload_TimerEvent();
    void PubblicaAggiornamenti();

    // Installed-product detection.
    std::string VersionePacchettoMsi(const std::string& percorso, bool estesa);
    std::string VersioneProdottoInstallato(const std::string& nome, const std::string& codiceUpgrade,
                                           bool estesa);
    bool SorgenteInstallazioneDisponibile(const std::string& nome, const std::string& codiceUpgrade);
    std::string VersioneFile(const std::string& percorso);
    /// The installer object with no user interface, or null when none can be had.
    std::unique_ptr<platform::Installer> CreaInstaller() const;

    // Manifest analysis and published versions.
    int32_t AnalizzaAggiornamenti();
    void LeggiVersioniPubblicate();

    const Servizi& mobjServizi;
    const support::ImpostazioniDistribuzione& mobjDistribuzione;
    const platform::FileSystem& mobjFso;

    VqWebUpdateStato mobjStato;
    VqWebUpdateErrore mobjErrore;
    VqWebUpdateAttivita mobjAttivita;
    bool mblnInizializzato = false;
    std::string mstrPercorsoApplicazione;
    std::string mstrPercorsoAggiornamenti;
    std::string mstrPercorsoLog;
    std::string mstrSiglaCliente;
    std::string mstrVersioneInstallata;
    std::string mstrVersioneInstallataEstesa;
    int32_t mlngAggiornamentiRilevati = 0;
    int32_t mlngApplicazioniDaScaricare = 0;
    std::string mstrPercorsoRicercaAggiornamenti;
    bool mblnUsaPercorsoRicercaAggiornamenti = false;
    std::string mstrPercorsoPubblicazioneAggiornamenti;
    std::shared_ptr<VqWebUpdateEventi> mobjWebUpdateEventi;
    VqWebUpdateProxy mobjProxy;
    std::string mstrHttpUtente;
    std::string mstrHttpPassword;
    std::string mstrVersioneAggiornamentoVqRnMsi;
    std::string mstrVersioneAggiornamentoVqRnMsp;
    std::string mstrVersioneAggiornamentoVhRnMsi;
    std::string mstrVersioneAggiornamentoVhRnMsp;
    std::optional<platform::Folder> mobjCartellaDownload;
    std::optional<platform::Folder> mobjCartellaNuovo;
    std::optional<platform::Folder> mobjCartellaCorrente;
    std::string mstrUrlUpdate;
    bool mblnAnnulla = false;
    bool mblnVerificaRichiesta = false;
    std::string mstrFileDestinazione;
    bool mblnIgnoraBloccoUpdate = false;
    int32_t mlngTotaleKB = 0;
    int32_t mlngKBScaricati = 0;

    std::unique_ptr<platform::HttpTransfer> mobjHttp;
    std::unique_ptr<support::VqTimer> mobjTimer;
    std::unique_ptr<support::VqTimer> mobjTimerScompattaDownload;
    std::unique_ptr<platform::UnzipComponent> mobjUnzip;
};

}  // namespace engine
