/*
 * Drives one engine through its life for a program: Avvia takes the tree's lock, hands over the
 * settings and waits for the start, Scarica asks for a run, and Chiudi cancels, stops and
 * terminates. The engine works on timer ticks, so each wait keeps the loop running until a state
 * is reached or the limit passes. Errors reach the caller as exceptions, except in the destructor.
 */
#include "engine/Sessione.h"


#include "engine/Codici.h"
#include "platform/Text.h"
#include "platform/VqErrore.h"
#include "support/AttesaCondizione.h"
#include "support/Distribuzione.h"

namespace engine {

namespace {

// A process id of 0 means the holder is unknown, and the bracketed part is left out.
std::string TestoInCorso(const std::string& cartella, int32_t processo) {
    return "Un altro aggiornamento è in corso su '" + cartella + "'" +
           (processo > 0 ? " (processo " + std::to_string(processo) + ")" : std::string()) +
           ". Riprovare quando sarà terminato.";
}

std::string TestoBloccoNonDisponibile(const std::string& file, int errore) {
    return "Impossibile usare il file di blocco '" + file + "': " + platform::SystemReason(errore) +
           ". L'aggiornamento non è avviato.";
}

// `cosa` is the participle that completes the sentence, such as "avviato". The limit is shown in
// whole seconds, rounded down: 30000 ms gives 30, 1500 ms gives 1.
[[noreturn]] void SollevaAttesaScaduta(const char* cosa, std::chrono::milliseconds limite) {
    throw platform::VqErrore(1777, platform::TitoloApplicazione(),
                             std::string("Il motore degli aggiornamenti non si è ") + cosa + " entro " +
                                 std::to_string(limite.count() / 1000) + " secondi");
}

}  // namespace

AggiornamentoInCorso::AggiornamentoInCorso(const std::string& cartella, int32_t processo)
    : platform::VqErrore(1777, platform::TitoloApplicazione(), TestoInCorso(cartella, processo)),
      mlngProcesso(processo) {}

BloccoNonDisponibile::BloccoNonDisponibile(const std::string& file, int errore)
    : platform::VqErrore(1777, platform::TitoloApplicazione(), TestoBloccoNonDisponibile(file, errore)) {}

std::string MessaggioPortaProxy(const std::string& fileConfigurazione) {
    return "La porta del proxy non è valida: indicare un numero intero da 1 a 65535 (ProxyPorta della sezione "
           "[Server web update] di " + fileConfigurazione + ").";
}

// The port counts only when there is a host: a blank host with the default port 0 passes, while a
// named host with port 0 or 65536 is refused.
bool ProxyUtilizzabile(const Credenziali& credenziali) {
    return platform::Text::Trim(credenziali.ProxyHost).empty() ||
           (credenziali.ProxyPorta >= 1 && credenziali.ProxyPorta <= 65535);
}

Sessione::Sessione(const Servizi& servizi, const support::PercorsiLavoro& percorsi)
    : mobjServizi(servizi),
      mobjPercorsi(percorsi),
      mobjWebUpdateEventi(std::make_shared<VqWebUpdateEventi>()),
      mobjWebUpdate(std::make_unique<VqSrvWebUpdate>(servizi)) {
    // Connected at construction, so the sink is in place before Avvia makes the engine raise its
    // first event.
    mobjWebUpdate->WebUpdateEventi(mobjWebUpdateEventi);
}

Sessione::~Sessione() {
    // The listener may be gone already; what the end still reports goes nowhere.
    mobjWebUpdateEventi->Connetti(nullptr);
    VqSrvWebUpdate& motore = *mobjWebUpdate;
    const int32_t stato = motore.Stato().Codice();
    // An engine in another state, such as started or suspended, would first have to be stopped and
    // waited for, which is the work of Chiudi and not of a destructor.
    if (!motore.Inizializzato() || (stato != Codici::kStatoInizializzato && stato != Codici::kStatoArrestato)) return;
    try {
        motore.Termina();
    } catch (const std::exception&) {
        // Nothing is left to report it to.
    }
}

// Waits on the services' loop, so the engine's timer can tick meanwhile; a plain sleep would block
// the very tick being waited for. False means the limit passed first.
bool Sessione::Attendi(const std::function<bool()>& condizione, std::chrono::milliseconds limite) {
    return support::AttendiCondizione(mobjServizi.Loop, mobjServizi.Orologio, condizione, limite);
}

support::CampiConnessione Sessione::Avvia(std::chrono::milliseconds limite) {
    // A lock kept from an earlier Avvia that failed later on is used again. One that could not be
    // had is replaced by a new attempt.
    if (!mobjBloccoAlbero || !mobjBloccoAlbero->Held()) {
        mobjBloccoAlbero.emplace(mobjPercorsi.gstrPercorsoAggiornamenti, kFileBlocco);
        // Tested before the general failure, so that a busy tree is told apart from a lock file
        // that cannot be used.
        if (mobjBloccoAlbero->TakenByAnother()) {
            throw AggiornamentoInCorso(mobjPercorsi.gstrPercorsoAggiornamenti, mobjBloccoAlbero->HolderProcessId());
        }
        if (!mobjBloccoAlbero->Held()) throw BloccoNonDisponibile(mobjBloccoAlbero->Path(), mobjBloccoAlbero->Error());
    }
    VqSrvWebUpdate& motore = *mobjWebUpdate;
    const support::ImpostazioniDistribuzione& distribuzione = mobjServizi.Distribuzione;
    motore.PercorsoAggiornamenti(mobjPercorsi.gstrPercorsoAggiornamenti);
    motore.PercorsoLog(mobjPercorsi.gstrPercorsoLog);
    motore.PercorsoApplicazione(mobjPercorsi.gstrPercorsoApplicazione);
    motore.PercorsoPubblicazioneAggiornamenti(mobjPercorsi.gstrPercorsoPubblicazioneAggiornamenti);
    const support::ImpostazioniServer server =
        support::LeggiImpostazioniServer(mobjServizi.gobjFileIni, mobjPercorsi, distribuzione);
    motore.SiglaCliente(server.SiglaAggiornamenti);
    motore.IgnoraBloccoUpdate(server.IgnoraBloccoUpdate);
    // Only a starting value: Scarica sets the selection for each run.
    motore.ApplicazioniDaScaricare(VqSrvWebUpdate::kTutto);
    motore.UrlUpdate(server.UrlUpdate);
    // A folder given through UsaCartella wins over the configured one and also turns the search
    // on, even where the configuration has the switch off.
    motore.PercorsoRicercaAggiornamenti(mstrCartella.value_or(server.PercorsoRicercaAggiornamenti));
    motore.UsaPercorsoRicercaAggiornamenti(mstrCartella.has_value() || server.UsaPercorsoRicercaAggiornamenti);
    // Read before Inizializza, so a failure here leaves the engine not yet initialised.
    support::CampiConnessione campi =
        support::LeggiCampiConnessione(mobjServizi.gobjFileIni, mobjPercorsi, distribuzione);
    motore.Inizializza();
    motore.Avvia();
    // Bounded: an engine whose timer never ticks must not hang the program.
    if (!Attendi([&motore] { return motore.Stato().Codice() == Codici::kStatoAvviato; }, limite)) {
        SollevaAttesaScaduta("avviato", limite);
    }
    return campi;
}

void Sessione::Scarica(const Credenziali& credenziali, int32_t selezione) {
    // Checked before anything is handed over, so a refused call leaves the engine's earlier
    // settings as they were.
    if (!ProxyUtilizzabile(credenziali)) {
        throw platform::VqErrore(380, platform::TitoloApplicazione(), MessaggioPortaProxy(mobjPercorsi.gstrFileIni));
    }
    VqSrvWebUpdate& motore = *mobjWebUpdate;
    motore.HttpUtente(credenziali.HttpUtente);
    motore.HttpPassword(credenziali.HttpPassword);
    // Trimming turns a host of blanks into an empty one, which is what ImpostaProxy takes as no
    // proxy.
    motore.Proxy().Host(std::string(platform::Text::Trim(credenziali.ProxyHost)));
    motore.Proxy().Porta(credenziali.ProxyPorta);
    motore.Proxy().Utente(credenziali.ProxyUtente);
    motore.Proxy().Password(credenziali.ProxyPassword);
    motore.ApplicazioniDaScaricare(selezione);
    // Comes last, so the run it asks for finds the new credentials, proxy and selection.
    motore.CheckUpdate();
}

// Each step looks at the engine's present state first, so a call repeated after a timeout carries
// on from where the engine has got to.
void Sessione::Chiudi(std::chrono::milliseconds limite) {
    VqSrvWebUpdate& motore = *mobjWebUpdate;
    if (motore.Attivita().Codice() != Codici::kNessunaAttivita) {
        motore.Annulla(true);
        // The cancel is only a request: the sequencer acts on it at a later tick, so the activity
        // must be seen to end before the engine is stopped.
        if (!Attendi([&motore] { return motore.Attivita().Codice() == Codici::kNessunaAttivita; }, limite)) {
            SollevaAttesaScaduta("fermato", limite);
        }
    }
    // An engine that never got through Inizializza has nothing to stop or terminate.
    if (!motore.Inizializzato()) return;
    const int32_t stato = motore.Stato().Codice();
    // A suspended engine needs the stop as well. One already stopped goes straight to Termina.
    if (stato == Codici::kStatoAvviato || stato == Codici::kStatoSospeso) {
        motore.Arresta();
        if (!Attendi([&motore] { return motore.Stato().Codice() == Codici::kStatoArrestato; }, limite)) {
            SollevaAttesaScaduta("arrestato", limite);
        }
    }
    motore.Termina();
}

}  // namespace engine
