/*
 * Runs the life cycle of the update engine as a state machine driven by a timer. Callers supply
 * the settings and the sink, then call Inizializza, Avvia and CheckUpdate, and later Arresta and
 * Termina. Avvia, Arresta, Sospendi and CheckUpdate mostly record an intermediate state or a
 * request, and mobjTimer_TimerEvent completes it on a later tick. That tick serves a running
 * activity before it looks at the state, so a stop or a suspension takes effect only once the
 * activity is back to none.
 */
#include "engine/VqSrvWebUpdate.h"

#include "engine/Versioni.h"
#include "engine/Codici.h"
#include "engine/modProcessPriority.h"
#include "platform/PathProblem.h"
#include "platform/Process.h"
#include "platform/VqErrore.h"
#include "support/Distribuzione.h"
#include "support/PercorsiLavoro.h"
#include "support/VqRnWebUpdateResDll.h"

namespace engine {

namespace {

// Automation-call time-outs: a pending request, a busy component, and no error when busy.
constexpr int32_t kTimeoutRichiestaMs = 20000;
constexpr int32_t kTimeoutServerOccupatoMs = 40000;

// Text resource shown in place of an installed version when neither the server nor the client is
// selected.
constexpr int32_t kTestoNessunaApplicazione = 11000;

[[noreturn]] void Solleva(int32_t numero) { throw platform::VqErrore(numero, platform::TitoloApplicazione()); }

}  // namespace

// The callbacks capture this, so the object must stay at one address and outlive the timers and
// the transfer that hold them. The timers get their handlers and intervals here but are not
// enabled; Avvia enables mobjTimer.
VqSrvWebUpdate::VqSrvWebUpdate(const Servizi& servizi)
    : mobjServizi(servizi),
      mobjDistribuzione(servizi.Distribuzione),
      mobjFso(servizi.gobjFso),
      mobjStato(servizi.gobjResDll),
      mobjErrore(servizi.gobjResDll),
      mobjAttivita(servizi.gobjResDll) {
    platform::Process::RequestPendingTimeout(kTimeoutRichiestaMs);
    platform::Process::ServerBusyTimeout(kTimeoutServerOccupatoMs);
    platform::Process::ServerBusyRaiseError(false);
    modProcessPriority::ImpostaPrioritaProcesso(platform::Process::kIdlePriorityClass);
    mobjTimer = std::make_unique<support::VqTimer>(servizi.Timer);
    mobjTimerScompattaDownload = std::make_unique<support::VqTimer>(servizi.Timer);
    mobjLavoro = std::make_unique<platform::WorkerThread>(servizi.Loop);
    mobjHttp = servizi.CreaTrasferimento();
    mobjHttp->MaximumRedirects(0);
    mobjHttp->Timeout(0);
    mobjHttp->OnProgress([this](int64_t ricevuti, int64_t totali) { mobjHttp_Progress(ricevuti, totali); });
    mobjHttp->OnError([this](int32_t numero, const std::string& testo) { mobjHttp_Error(numero, testo); });
    mobjHttp->OnState([this] { mobjHttp_State(); });
    mobjHttp->OnRetry([this](int32_t tentativo, int32_t tentativi, std::chrono::milliseconds attesa,
                             const std::string& causa) { mobjHttp_Retry(tentativo, tentativi, attesa, causa); });
    mobjTimer->OnTimerEvent([this] { mobjTimer_TimerEvent(); });
    mobjTimerScompattaDownload->OnTimerEvent([this] { mobjTimerScompattaDownload_TimerEvent(); });
    mobjTimer->TimerInterval(kIntervalloAttivo);
    mobjTimerScompattaDownload->TimerInterval(kIntervalloAttivo);
}

// The worker goes first because its file work uses the unzip component, which is destroyed with
// the remaining members after this body. Timers and transfer follow, while the members their
// callbacks reach still exist.
VqSrvWebUpdate::~VqSrvWebUpdate() {
    mobjLavoro.reset();
    mobjTimer.reset();
    mobjTimerScompattaDownload.reset();
    mobjHttp.reset();
}

int32_t VqSrvWebUpdate::ProcessId() const { return platform::Process::Id(); }

// Guards the settings that Inizializza relies on. Termina clears the flag, so they can be changed
// again after it.
void VqSrvWebUpdate::RichiediNonInizializzato() const {
    if (mblnInizializzato) Solleva(445);
}

void VqSrvWebUpdate::RichiediInizializzato() const {
    if (!mblnInizializzato) Solleva(445);
}

// Looks at the activity and not at the initialised flag, so the settings it guards can change
// before Inizializza as well as between two runs.
void VqSrvWebUpdate::RichiediInattivo() const {
    if (mobjAttivita.Codice() != Codici::kNessunaAttivita) Solleva(445);
}

std::string VqSrvWebUpdate::VersioneInstallata() const {
    RichiediInizializzato();
    return mstrVersioneInstallata;
}

std::string VqSrvWebUpdate::VersioneInstallataEstesa() const {
    RichiediInizializzato();
    return mstrVersioneInstallataEstesa;
}

std::string VqSrvWebUpdate::VersioneAggiornamentoVqRnMsi() const {
    RichiediInizializzato();
    return mstrVersioneAggiornamentoVqRnMsi;
}

std::string VqSrvWebUpdate::VersioneAggiornamentoVqRnMsp() const {
    RichiediInizializzato();
    return mstrVersioneAggiornamentoVqRnMsp;
}

std::string VqSrvWebUpdate::VersioneAggiornamentoVhRnMsi() const {
    RichiediInizializzato();
    return mstrVersioneAggiornamentoVhRnMsi;
}

std::string VqSrvWebUpdate::VersioneAggiornamentoVhRnMsp() const {
    RichiediInizializzato();
    return mstrVersioneAggiornamentoVhRnMsp;
}

// As in the setters below, the guard comes before the assignment, so a refused call leaves the old
// value in place.
void VqSrvWebUpdate::SiglaCliente(const std::string& Nuovo_SiglaCliente) {
    RichiediNonInizializzato();
    mstrSiglaCliente = Nuovo_SiglaCliente;
}

void VqSrvWebUpdate::PercorsoLog(const std::string& Nuovo_PercorsoLog) {
    RichiediNonInizializzato();
    mstrPercorsoLog = Nuovo_PercorsoLog;
}

void VqSrvWebUpdate::PercorsoApplicazione(const std::string& Nuovo_PercorsoApplicazione) {
    RichiediNonInizializzato();
    mstrPercorsoApplicazione = Nuovo_PercorsoApplicazione;
}

void VqSrvWebUpdate::PercorsoRicercaAggiornamenti(const std::string& Nuovo_PercorsoRicercaAggiornamenti) {
    RichiediNonInizializzato();
    mstrPercorsoRicercaAggiornamenti = Nuovo_PercorsoRicercaAggiornamenti;
}

void VqSrvWebUpdate::PercorsoAggiornamenti(const std::string& Nuovo_PercorsoAggiornamenti) {
    RichiediNonInizializzato();
    mstrPercorsoAggiornamenti = Nuovo_PercorsoAggiornamenti;
}

void VqSrvWebUpdate::PercorsoPubblicazioneAggiornamenti(
    const std::string& Nuovo_PercorsoPubblicazioneAggiornamenti) {
    RichiediNonInizializzato();
    mstrPercorsoPubblicazioneAggiornamenti = Nuovo_PercorsoPubblicazioneAggiornamenti;
}

void VqSrvWebUpdate::IgnoraBloccoUpdate(bool Nuovo_IgnoraBloccoUpdate) {
    RichiediNonInizializzato();
    mblnIgnoraBloccoUpdate = Nuovo_IgnoraBloccoUpdate;
}

void VqSrvWebUpdate::UrlUpdate(const std::string& Nuovo_UrlUpdate) {
    RichiediNonInizializzato();
    mstrUrlUpdate = Nuovo_UrlUpdate;
}

void VqSrvWebUpdate::WebUpdateEventi(std::shared_ptr<VqWebUpdateEventi> Nuovo_WebUpdateEventi) {
    RichiediNonInizializzato();
    mobjWebUpdateEventi = std::move(Nuovo_WebUpdateEventi);
    mobjAttivita.ImpostaEventi(mobjWebUpdateEventi);
    mobjStato.ImpostaEventi(mobjWebUpdateEventi);
    mobjErrore.ImpostaEventi(mobjWebUpdateEventi);
}

void VqSrvWebUpdate::ApplicazioniDaScaricare(int32_t Nuovo_ApplicazioniDaScaricare) {
    RichiediInattivo();
    mlngApplicazioniDaScaricare = Nuovo_ApplicazioniDaScaricare;
}

void VqSrvWebUpdate::UsaPercorsoRicercaAggiornamenti(bool Nuovo_UsaPercorsoRicercaAggiornamenti) {
    RichiediInattivo();
    mblnUsaPercorsoRicercaAggiornamenti = Nuovo_UsaPercorsoRicercaAggiornamenti;
}

// The request is kept only while an activity runs, so one made while idle cannot cancel the next
// run. The worker is told separately, because its file work is not done on the ticks.
void VqSrvWebUpdate::Annulla(bool Nuovo_Annulla) {
    mblnAnnulla = mobjAttivita.Codice() != Codici::kNessunaAttivita && Nuovo_Annulla;
    if (mblnAnnulla) mobjLavoro->RequestStop();
}

// Settings are checked before anything is created on disk, so a wrong one leaves no new folders
// behind.
void VqSrvWebUpdate::Inizializza() {
    RichiediNonInizializzato();
    if (!mobjWebUpdateEventi) Solleva(91);
    const platform::FileSystem& fso = mobjFso;
    // What is raised keeps the run-time's text; the error record's detail says which folder.
    for (const std::string* cartella : {&mstrPercorsoAggiornamenti, &mstrPercorsoLog, &mstrPercorsoApplicazione}) {
        if (cartella->empty() || !fso.FolderExists(*cartella)) {
            mobjErrore.ImpostaDettaglio(cartella->empty() ? std::string("una cartella di lavoro non è impostata")
                                                          : *cartella + ": " + platform::FolderProblem(*cartella));
            Solleva(76);
        }
    }
    if (mstrUrlUpdate.empty()) Solleva(380);
    // The customer code starts a file name: a separator in it would lead out of the working folders.
    if (mstrSiglaCliente.find_first_of("/\\") != std::string::npos) Solleva(380);

    // Reuses an existing folder, otherwise creates it. On failure the detail is recorded and the
    // same error is thrown on, so the caller still sees the file system's number.
    auto Prepara = [&](const char* nome) {
        const std::string percorso = fso.BuildPath(mstrPercorsoAggiornamenti, nome);
        try {
            return fso.FolderExists(percorso) ? fso.GetFolder(percorso) : fso.CreateFolder(percorso);
        } catch (const platform::VqErrore& errore) {
            const std::string motivo = support::MotivoCreazioneCartella(percorso);
            mobjErrore.ImpostaDettaglio(motivo.empty() ? percorso + ": " + errore.Descrizione() : motivo);
            throw;
        }
    };
    // All three are obtained as locals before any member is set: if the third fails, no member has
    // changed. Folders already made stay on disk, and a second attempt finds them.
    platform::Folder download = Prepara("Download");
    platform::Folder nuovo = Prepara("Nuovo");
    platform::Folder corrente = Prepara("Corrente");
    mobjCartellaDownload = std::move(download);
    mobjCartellaNuovo = std::move(nuovo);
    mobjCartellaCorrente = std::move(corrente);

    LeggiVersioneInstallata();
    LeggiVersioniPubblicate();
    // Set only after both version reads, so an exception from either leaves the engine
    // uninitialised and the version getters closed.
    mblnInizializzato = true;
    mobjStato.ImpostaCodice(Codici::kStatoInizializzato);
}

// The server takes precedence when both products are selected. Selection 6 (client and formats)
// looks up the client; selection 12 (formats and signatures) has neither product bit, so both
// version fields receive the resource text.
void VqSrvWebUpdate::LeggiVersioneInstallata() {
    const bool server = (mlngApplicazioniDaScaricare & kServer) != 0;
    mstrNotaProdottoInstallato = server ? SpiegaServerMancante() : std::string();
    mstrNotaRegistro = SpiegaRegistroMancante();
    const bool client = (mlngApplicazioniDaScaricare & kClient) != 0;
    if (!server && !client) {
        mstrVersioneInstallataEstesa = mstrVersioneInstallata =
            mobjServizi.gobjResDll.LoadDllString(kTestoNessunaApplicazione);
        return;
    }
    mstrVersioneInstallataEstesa =
        server ? VersioneProdottoInstallato(kNomeServer, mobjDistribuzione.CodiceUpgradeServer(), true)
               : VersioneProdottoInstallato(kNomeClient, mobjDistribuzione.CodiceUpgradeClient(), true);
    if (!mstrVersioneInstallataEstesa.empty()) {
        mstrVersioneInstallata = Versioni::VersioneBreve(mstrVersioneInstallataEstesa);
    }
}

// Resuming from suspension is immediate, because the timer kept running. From initialised or
// stopped the timer has to be enabled, and the next tick moves the state on to started.
void VqSrvWebUpdate::Avvia() {
    RichiediInizializzato();
    switch (mobjStato.Codice()) {
        case Codici::kStatoSospeso:
            mobjStato.ImpostaCodice(Codici::kStatoAvviato);
            ImpostaIntervallo(kIntervalloInattivo);
            break;
        case Codici::kStatoInizializzato:
        case Codici::kStatoArrestato:
            mobjStato.ImpostaCodice(Codici::kStatoAvvioInCorso);
            ImpostaIntervallo(kIntervalloAttivo);
            mobjTimer->TimerEnabled(true);
            break;
        default:
            Solleva(445);
    }
}

// Setting the cancel flag and stopping the worker ask a running update to end. The stop itself is
// completed by the tick that finds no activity left.
void VqSrvWebUpdate::Arresta() {
    RichiediInizializzato();
    const int32_t stato = mobjStato.Codice();
    if (stato != Codici::kStatoAvviato && stato != Codici::kStatoSospeso) Solleva(445);
    mblnAnnulla = true;
    mobjLavoro->RequestStop();
    mobjStato.ImpostaCodice(Codici::kStatoArrestoInCorso);
    ImpostaIntervallo(kIntervalloAttivo);
}

// In any state but started this returns without an error. Unlike Arresta it requests no cancel, so
// a running update is not told to stop.
void VqSrvWebUpdate::Sospendi() {
    RichiediInizializzato();
    if (mobjStato.Codice() != Codici::kStatoAvviato) return;
    mobjStato.ImpostaCodice(Codici::kStatoSospensioneInCorso);
    ImpostaIntervallo(kIntervalloAttivo);
}

void VqSrvWebUpdate::Termina() {
    RichiediInizializzato();
    const int32_t stato = mobjStato.Codice();
    if (stato != Codici::kStatoInizializzato && stato != Codici::kStatoArrestato) Solleva(361);
    // Has to be cleared before the sink is detached below, since that setter throws 445 while the
    // engine is initialised.
    mblnInizializzato = false;
    mobjCartellaDownload.reset();
    mobjCartellaNuovo.reset();
    mobjCartellaCorrente.reset();
    mobjStato.ImpostaCodice(Codici::kStatoTerminato);
    // Detached last, so the sink is still connected when the terminated state is set. A new
    // Inizializza then needs a sink again, or it throws 91.
    WebUpdateEventi(nullptr);
}

// A call during a run is ignored. Otherwise the previous error and cancel are cleared and a
// request is noted, which waits until a tick finds the engine started.
void VqSrvWebUpdate::CheckUpdate() {
    RichiediInizializzato();
    if (mobjAttivita.Codice() != Codici::kNessunaAttivita) return;
    mobjErrore.ImpostaDettaglio({});
    mobjErrore.ImpostaCodice(Codici::kNessunErrore);
    mblnAnnulla = false;
    mblnVerificaRichiesta = true;
    ImpostaIntervallo(kIntervalloAttivo);
}

// The requested interval counts only when started or suspended; any other state gets 250 ms
// whatever is passed. Callers therefore set the new state first: asking for 60000 while still
// starting would yield 250.
void VqSrvWebUpdate::ImpostaIntervallo(int32_t intervallo) {
    const int32_t stato = mobjStato.Codice();
    const bool fermo = stato == Codici::kStatoAvviato || stato == Codici::kStatoSospeso;
    mobjTimer->TimerInterval(fermo ? intervallo : kIntervalloAttivo);
}

void VqSrvWebUpdate::mobjTimer_TimerEvent() {
    const int32_t attivita = mobjAttivita.Codice();
    if (attivita != Codici::kNessunaAttivita) return PassoEsecuzione(attivita);
    switch (mobjStato.Codice()) {
        case Codici::kStatoAvviato:
            if (mblnVerificaRichiesta) {
                // Cleared as the run begins, so one request gives one run. This tick only sets the
                // activity; the first step comes with the next one.
                mblnVerificaRichiesta = false;
                mobjAttivita.ImpostaCodice(Codici::kInizioEsecuzione);
            }
            break;
        case Codici::kStatoAvvioInCorso:
            mobjAttivita.ImpostaCodice(Codici::kNessunaAttivita);
            mobjStato.ImpostaCodice(Codici::kStatoAvviato);
            // The state is already started here, so the idle interval is accepted.
            ImpostaIntervallo(kIntervalloInattivo);
            break;
        case Codici::kStatoArrestoInCorso:
            mobjErrore.ImpostaDettaglio({});
            mobjErrore.ImpostaCodice(Codici::kNessunErrore);
            mobjAttivita.ImpostaCodice(Codici::kNessunaAttivita);
            mobjStato.ImpostaCodice(Codici::kStatoArrestato);
            // A stopped engine gets no more ticks until Avvia enables the timer again.
            mobjTimer->TimerEnabled(false);
            break;
        case Codici::kStatoSospensioneInCorso:
            mobjAttivita.ImpostaCodice(Codici::kNessunaAttivita);
            mobjStato.ImpostaCodice(Codici::kStatoSospeso);
            // The timer stays enabled at the slow pace, which Avvia relies on when it resumes.
            ImpostaIntervallo(kIntervalloInattivo);
            break;
        default:
            break;
    }
}

}  // namespace engine
