// The engine's side of every HTTP transfer: proxy, start, cancel, and the component's events.

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

#include "engine/Codici.h"
#include "engine/KiloByte.h"
#include "engine/Pacchetti.h"
#include "engine/VqSrvWebUpdate.h"
#include "platform/TransferRetry.h"
#include "support/RegistroEsecuzione.h"

namespace engine {

namespace {

constexpr int32_t kStatoOk = 200, kStatoNonAutorizzato = 401, kStatoNonTrovato = 404, kStatoProxy = 407;
constexpr const char* kRifiutoProxy =
    " dal proxy, che non accetta l'utente e la password del proxy (ProxyUtente, ProxyPassword)";

// "HTTP 404 Not Found"; HTTP/2 has no reason phrase.
std::string StatoHttp(int32_t codice, const std::string& testo) {
    return "HTTP " + std::to_string(codice) + (testo.empty() ? std::string() : " " + testo);
}

// A manifest is a small INI file. A body far larger is none (a portal's page, a broken server)
// and would only cost time and memory: it is refused while it arrives.
constexpr int64_t kMassimoManifesto = int64_t(4) << 20;

}  // namespace

void VqSrvWebUpdate::ImpostaProxy() {
    if (!mobjProxy.Host().empty()) {
        mobjHttp->Proxy(mobjProxy.Host() + ":" + std::to_string(mobjProxy.Porta()));
        mobjHttp->ProxyUsername(mobjProxy.Utente());
        mobjHttp->ProxyPassword(mobjProxy.Password());
    } else {
        mobjHttp->Proxy("");
        mobjHttp->ProxyUsername("");
        mobjHttp->ProxyPassword("");
    }
}

std::string VqSrvWebUpdate::IndirizzoTrasferimento() const {
    std::string indirizzo = support::RegistroEsecuzione::UrlSenzaCredenziali(mobjHttp->Url());
    if (!mobjHttp->Proxy().empty()) indirizzo += " (tramite il proxy " + mobjHttp->Proxy() + ")";
    return indirizzo;
}

std::string VqSrvWebUpdate::RifiutoCredenziali() const {
    // Some proxies (tinyproxy) refuse their own credentials with 401 rather than 407.
    return mobjHttp->StatusFromProxy()
               ? kRifiutoProxy
               : " dal server, che non accetta l'utente e la password HTTP (HttpUtente, HttpPassword)";
}

void VqSrvWebUpdate::AvviaTrasferimento(const std::string& nomeFile, const std::string& destinazione) {
    mstrFileRemoto = nomeFile;
    mobjHttp->Url(platform::HttpTransfer::FileUrl(mstrUrlUpdate, nomeFile));
    mstrFileDestinazione = destinazione;
    // Each transfer reports its own size: nothing of the previous one is shown or logged.
    mlngTotaleKB = 0;
    mlngKBScaricati = 0;
    mobjHttp->Get(mstrFileDestinazione, mstrHttpUtente, mstrHttpPassword);
}

void VqSrvWebUpdate::InterrompiTrasferimento() {
    mobjHttp->Abort();
    mobjLavoro->Stop();  // a published copy being read in its place
    mblnCopiaInLettura = false;
    mobjErrore.ImpostaCodice(Codici::kAnnullato);
    mobjAttivita.ImpostaCodice(Codici::kNessunaAttivita);
    ImpostaIntervallo(kIntervalloInattivo);
}

void VqSrvWebUpdate::mobjHttp_Progress(int64_t ricevuti, int64_t totali) {
    if (mobjHttp->State() != platform::HttpTransfer::kStateReceiving) return;
    mlngKBScaricati = KB(ricevuti);
    mlngTotaleKB = KB(totali);
    const int32_t attivita = mobjAttivita.Codice();
    const bool manifesto = attivita == Codici::kSondaManifesto || attivita == Codici::kTrasferimentoManifesto;
    if (manifesto && (ricevuti > kMassimoManifesto || totali > kMassimoManifesto)) {
        // It ends as a transfer that failed: its error, then its end.
        mobjHttp->Abort();
        // The signature comes in the same activity: the detail names the file that was refused.
        const std::string perche = mstrFileRemoto + ": oltre " + std::to_string(kMassimoManifesto >> 20) + " MiB, " +
                                   (mstrFileRemoto == kNomeFirma ? "non è una firma"
                                                                 : "non è un file di configurazione degli aggiornamenti");
        mobjHttp_Error(platform::HttpTransfer::kErrorInternal, perche);
        mobjErrore.ImpostaDettaglio(perche);
        mobjHttp_State();
    }
}

void VqSrvWebUpdate::mobjHttp_Error(int32_t Number, const std::string& Description) {
    mobjErrore.ImpostaDettaglio(IndirizzoTrasferimento() + ": " + Description);
    mobjErrore.ImpostaCodiceSenzaEvento(Number == platform::HttpTransfer::kErrorCannotConnect ? Codici::kErroreConnessione
                                                                                         : Codici::kErroreDownload);
    mobjAttivita.ImpostaCodiceSenzaEvento(Codici::kTrasferimentoFallito);
}

void VqSrvWebUpdate::mobjHttp_State() {
    if (mobjHttp->State() != platform::HttpTransfer::kStateIdle) return;
    bool dallaCopia = false;
    if (Codici::Trasferimento(mobjAttivita.Codice())) {
        try {
            dallaCopia = PrendiCopiaCondizionata();
        } catch (const std::exception& errore) {
            mobjHttp_Error(platform::HttpTransfer::kErrorInternal,
                           "304, ma la copia pubblicata non si è potuta prendere: " + std::string(errore.what()));
        }
    }
    mobjWebUpdateEventi->GeneraAvanzamentoDownload(mlngTotaleKB, mlngKBScaricati, mobjHttp->Url());
    const int32_t attivita = mobjAttivita.Codice();
    if (!Codici::Trasferimento(attivita)) return;

    const int32_t stato = dallaCopia ? kStatoOk : mobjHttp->StatusCode();
    if (attivita == Codici::kTrasferimentoManifesto) {
        // The manifest's signature travels right after it, within the same activity.
        if (std::exchange(mblnFirmaInArrivo, false)) {
            if (stato == kStatoOk || stato == kStatoNonTrovato) return ConcludiFirma(stato == kStatoOk);
        } else if (stato == kStatoOk && mobjDistribuzione.VerificaFirma()) {
            mblnFirmaInArrivo = true;
            return AvviaTrasferimento(kNomeFirma, FileTemporaneo(kNomeFirma));
        }
    }
    if (stato == kStatoOk) {
        const auto pacchetto = std::find_if(kPacchetti.begin(), kPacchetti.end(),
                                            [attivita](const Pacchetto& p) { return p.trasferimento == attivita; });
        if (pacchetto != kPacchetti.end() &&
            !DigestCorrisponde(pacchetto->NomeArchivio(mstrSiglaCliente), mobjHttp->BodySha256())) {
            // A failed transfer: nothing of it stays to be unpacked (the next run empties
            // Download, should the delete fail).
            try {
                mobjFso.DeleteFile(mstrFileDestinazione, true);
            } catch (const std::exception&) {
            }
            return mobjHttp_Error(platform::HttpTransfer::kErrorInternal, mobjErrore.Dettaglio());
        }
        if (pacchetto != kPacchetti.end() && !dallaCopia) RegistraValidatore(pacchetto->NomeArchivio(mstrSiglaCliente));
        return mobjAttivita.ImpostaCodice(attivita + 1);
    }
    const bool facoltativo = attivita == Codici::kTrasferimentoFormati || attivita == Codici::kTrasferimentoFirme;
    const std::string risposta = StatoHttp(stato, mobjHttp->StatusText());
    if (stato == kStatoNonAutorizzato || stato == kStatoNonTrovato) {
        mobjAttivita.ImpostaCodice(facoltativo ? attivita + 1 : Codici::kTrasferimentoFallito);
        mobjErrore.ImpostaDettaglio(stato == kStatoNonAutorizzato
                                        ? IndirizzoTrasferimento() + ": " + risposta + RifiutoCredenziali()
                                        : mstrFileRemoto + " non c'è sul server: " + IndirizzoTrasferimento() +
                                              ", " + risposta);
        return mobjErrore.ImpostaCodice(stato == kStatoNonAutorizzato ? Codici::kAutorizzazioneNegata
                                                                      : Codici::kFileNonTrovato);
    }
    mobjAttivita.ImpostaCodice(Codici::kTrasferimentoFallito);
    mobjErrore.ImpostaDescrizione(std::to_string(stato) + " - " + mobjHttp->StatusText());
    // A proxy's own page (it could not reach or resolve the server) is no answer of the server.
    mobjErrore.ImpostaDettaglio(IndirizzoTrasferimento() + ": " + risposta +
                                (stato == kStatoProxy             ? kRifiutoProxy
                                 : mobjHttp->StatusFromProxy() ? " dal proxy, non dal server"
                                                               : ""));
    mobjErrore.ImpostaCodice(Codici::kStatoHttp);
}

void VqSrvWebUpdate::ConcludiFirma(bool presente) {
    int32_t errore = Codici::kErroreImprevisto;
    try {
        errore = VerificaFirmaManifesto(presente, Codici::kFileNonTrovato);
    } catch (const std::exception&) {
        // Files of Download that cannot be read: the run ends as for any unexpected failure.
    }
    if (errore == Codici::kNessunErrore) return mobjAttivita.ImpostaCodice(Codici::kManifestoDisponibile);
    mobjAttivita.ImpostaCodice(Codici::kTrasferimentoFallito);
    mobjErrore.ImpostaCodice(errore);
}

void VqSrvWebUpdate::mobjHttp_Retry(int32_t tentativo, int32_t tentativi, std::chrono::milliseconds attesa,
                                    const std::string& causa) {
    mobjWebUpdateEventi->GeneraNuovoTentativo("nuovo tentativo " + std::to_string(tentativo) + " di " +
                                              std::to_string(tentativi) + " fra " + platform::WaitText(attesa) +
                                              " per " + IndirizzoTrasferimento() + ": " + causa);
}

}  // namespace engine
