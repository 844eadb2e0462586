#pragma once

#include <chrono>
#include <cstdint>
#include <map>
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
#include "platform/WorkerThread.h"
#include "support/Distribuzione.h"
#include "support/VqTimer.h"

namespace support {
class LetturaIni;
}

namespace engine {

struct EsitoScompattazione;

/// The update engine: configured and initialised by the window or the console program, it
/// ticks on its timer, runs one update at a time on request and reports every change through
/// its state, activity and error records to the connected sink.
///
/// Misuse of the interface throws platform::VqErrore with the application title as source:
/// 445 not allowed now, 91 no sink, 76 folder missing, 380 URL missing or a customer code that
/// holds a path separator, 361 cannot terminate now. Failures during an update run are never
/// thrown: they set the error record.
/// Everything runs on the thread of the message loop that drives its timers; only the file work
/// of the unpacking and of the publication runs on a thread of its own, which reports back to
/// that loop.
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
    /// Stops both timers, the HTTP component and an unpacking under way (it ends within a chunk
    /// of a member); a publication's file under way is finished first.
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
    /// Why Inizializza found no installed server product, for the programs to say, since an
    /// update then brings the full package: the products file is missing, or lists no
    /// "Vequor Server RN" with the deployment's upgrade code. "" when it was found, when the
    /// server is not selected, and when the installer could not be asked (error 7 says so).
    const std::string& NotaProdottoInstallato() const { return mstrNotaProdottoInstallato; }
    /// Why Inizializza found nothing published, when the registry hive is missing: formats
    /// and signatures then come again. "" when it is there, or neither of them is selected.
    const std::string& NotaRegistro() const { return mstrNotaRegistro; }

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
    /// file system's error and leaves the engine uninitialised; a folder error (76 or the file
    /// system's) leaves which folder and why in Errore().Dettaglio().
    void Inizializza();
    bool Inizializzato() const { return mblnInizializzato; }
    void Avvia();
    void Arresta();
    void Sospendi();
    void Termina();
    /// Asks for an update run; it starts on the next tick in state 4.
    void CheckUpdate();

    /// A cancel request for the running update; set while idle it reads back false. A package
    /// being unpacked stops at once, between members or inside one.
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
    /// The running transfer's address without credentials, and the proxy it goes through.
    std::string IndirizzoTrasferimento() const;
    /// What a 401 says of the credentials it refused.
    std::string RifiutoCredenziali() const;
    void AvviaTrasferimento(const std::string& nomeFile, const std::string& destinazione);
    void InterrompiTrasferimento();
    void mobjHttp_Progress(int64_t ricevuti, int64_t totali);
    void mobjHttp_Error(int32_t Number, const std::string& Description);
    void mobjHttp_State();
    void mobjHttp_Retry(int32_t tentativo, int32_t tentativi, std::chrono::milliseconds attesa,
                        const std::string& causa);

    // Trust in the manifest and the packages.
    /// The [Sha256] entries of the packages in `pacchetti`, with a warning for each entry that
    /// names no package of the manifest; false, with the error's detail line set, for an entry
    /// that is no digest or one that a required signature lacks.
    bool LeggiDigestAttesi(const support::LetturaIni& manifesto, int32_t pacchetti);
    /// False, with the detail line set, when `nome` has a digest entry other than `calcolato`.
    bool DigestCorrisponde(const std::string& nome, const std::string& calcolato);
    /// Checks the manifest and its signature in Download (`presente`: the signature came):
    /// 0 to go on, otherwise the error code to end the run with (`codiceAssente` for a
    /// required signature that is missing), its detail line set and both files removed.
    int32_t VerificaFirmaManifesto(bool presente, int32_t codiceAssente);
    void ConcludiFirma(bool presente);

    // Packages taken from their published copies.
    std::string FileValidatori() const;
    void LeggiValidatori();
    /// Records the validators of the package `nome` that has just come whole.
    void RegistraValidatore(const std::string& nome);
    /// The transfer step of `nome`: from its published copy when that proves to be it, else
    /// over HTTP, on a condition where the copy's record allows one.
    void AvviaPacchetto(const std::string& nome);
    /// On a 304 to the condition of the running transfer: the copy becomes its file; false
    /// for any other end. Throws when the copy cannot be had.
    bool PrendiCopiaCondizionata();
    void ConcludiDaCopia(int64_t byte);

    // Unpacking and publication.
    void mobjTimerScompattaDownload_TimerEvent();
    void ScompattaDalPacchetto(size_t riga);
    void AvviaScompattazione(size_t riga, const std::string& scaricato);
    void FinePacchetto(size_t riga, const EsitoScompattazione& esito);
    void FineScompattazione();
    void PubblicaAggiornamenti();
    void FinePubblicazione();
    /// At the start of a run: when the publication folder holds the journal of a set that a
    /// kill cut short, starts its repair on the worker, which then carries on the run's first
    /// step; true from then until that step goes on.
    bool RiparaPubblicazione();

    // Installed-product detection.
    std::string VersionePacchettoMsi(const std::string& percorso, bool estesa);
    std::string VersioneProdottoInstallato(const std::string& nome, const std::string& codiceUpgrade,
                                           bool estesa);
    bool SorgenteInstallazioneDisponibile(const std::string& nome, const std::string& codiceUpgrade);
    /// NotaProdottoInstallato of the server product.
    std::string SpiegaServerMancante() const;
    /// NotaRegistro.
    std::string SpiegaRegistroMancante() const;
    std::string VersioneFile(const std::string& percorso);
    /// The installer object with no user interface, or null when none can be had.
    /// `motivo`, when given, receives why none could be had.
    std::unique_ptr<platform::Installer> CreaInstaller(std::string* motivo = nullptr) const;
    /// The error 7 of a query without an installer object, with what stood in the way.
    void ErroreInstaller(const std::string& motivo);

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
    std::string mstrNotaProdottoInstallato;
    std::string mstrNotaRegistro;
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
    std::string mstrFileRemoto;  // the server's name of the file being fetched
    bool mblnIgnoraBloccoUpdate = false;
    /// The signature is on its way after the manifest (activity 4).
    bool mblnFirmaInArrivo = false;
    /// Archive name → SHA-256 in lowercase hexadecimal, from the analysed manifest.
    std::map<std::string, std::string> mcolDigestAttesi;
    /// What the server said of the bytes of a package it sent whole.
    struct ValidatoreArchivio {
        std::string sha256, url, etag, lastModified;
    };
    /// Archive name → the last record of it.
    std::map<std::string, ValidatoreArchivio> mcolValidatori;
    /// The published copy that the running transfer's condition is of; "" for none.
    std::string mstrCopiaCondizionata;
    /// A published copy is being read on the worker in place of a transfer.
    bool mblnCopiaInLettura = false;
    int32_t mlngTotaleKB = 0;
    int32_t mlngKBScaricati = 0;
    bool mblnPubblicazioneInCorso = false;
    bool mblnRiparazioneInCorso = false;

    std::unique_ptr<platform::HttpTransfer> mobjHttp;
    std::unique_ptr<support::VqTimer> mobjTimer;
    std::unique_ptr<support::VqTimer> mobjTimerScompattaDownload;
    std::unique_ptr<platform::UnzipComponent> mobjUnzip;
    // After the component it uses, so that it goes first.
    std::unique_ptr<platform::WorkerThread> mobjLavoro;
};

}  // namespace engine
