// The engine's side of every HTTP transfer: proxy, start, cancel, and the component's events.

#include <limits>

#include "engine/Codici.h"
#include "engine/Pacchetti.h"
#include "engine/VqSrvWebUpdate.h"
#include "platform/TransferRetry.h"

namespace engine {

namespace {

// Bytes to KB rounded to the nearest whole number, halves to the even one; kept in 32 bits.
int32_t KB(int64_t byte) {
    if (byte <= 0) return 0;
    int64_t kb = byte / 1024;
    const int64_t resto = byte % 1024;
    if (resto > 512 || (resto == 512 && kb % 2 != 0)) ++kb;
    return kb > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(kb);
}

constexpr int32_t kStatoOk = 200, kStatoNonAutorizzato = 401, kStatoNonTrovato = 404;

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

void VqSrvWebUpdate::AvviaTrasferimento(const std::string& nomeFile, const std::string& destinazione) {
    mobjHttp->Url(platform::HttpTransfer::FileUrl(mstrUrlUpdate, nomeFile));
    mstrFileDestinazione = destinazione;
    // Each transfer reports its own size: nothing of the previous one is shown or logged.
    mlngTotaleKB = 0;
    mlngKBScaricati = 0;
    mobjHttp->Get(mstrFileDestinazione, mstrHttpUtente, mstrHttpPassword);
}

void VqSrvWebUpdate::InterrompiTrasferimento() {
    mobjHttp->Abort();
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
        mobjErrore.ImpostaDettaglio(std::string(kNomeManifesto) + ": oltre " + std::to_string(kMassimoManifesto >> 20) +
                                    " MiB, non è un file di configurazione degli aggiornamenti");
        mobjHttp_Error(platform::HttpTransfer::kErrorInternal, mobjErrore.Dettaglio());
        mobjHttp_State();
    }
}

void VqSrvWebUpdate::mobjHttp_Error(int32_t Number, const std::string& Description) {
    mobjErrore.ImpostaCodiceSenzaEvento(Number == platform::HttpTransfer::kErrorCannotConnect ? Codici::kErroreConnessione
                                                                                         : Codici::kErroreDownload);
    // A refused certificate is for the administrator to fix and never passes silently: say which and why.
    if (Number == platform::HttpTransfer::kErrorInvalidCertificate ||
        Number == platform::HttpTransfer::kErrorSecureChannel) {
        mobjErrore.ImpostaDettaglio(Description);
    }
    mobjAttivita.ImpostaCodiceSenzaEvento(Codici::kTrasferimentoFallito);
}

void VqSrvWebUpdate::mobjHttp_State() {
    if (mobjHttp->State() != platform::HttpTransfer::kStateIdle) return;
    mobjWebUpdateEventi->GeneraAvanzamentoDownload(mlngTotaleKB, mlngKBScaricati, mobjHttp->Url());
    const int32_t attivita = mobjAttivita.Codice();
    if (!Codici::Trasferimento(attivita)) return;

    const int32_t stato = mobjHttp->StatusCode();
    if (stato == kStatoOk) return mobjAttivita.ImpostaCodice(attivita + 1);
    const bool facoltativo = attivita == Codici::kTrasferimentoFormati || attivita == Codici::kTrasferimentoFirme;
    if (stato == kStatoNonAutorizzato || stato == kStatoNonTrovato) {
        mobjAttivita.ImpostaCodice(facoltativo ? attivita + 1 : Codici::kTrasferimentoFallito);
        return mobjErrore.ImpostaCodice(stato == kStatoNonAutorizzato ? Codici::kAutorizzazioneNegata
                                                                      : Codici::kFileNonTrovato);
    }
    mobjAttivita.ImpostaCodice(Codici::kTrasferimentoFallito);
    mobjErrore.ImpostaDescrizione(std::to_string(stato) + " - " + mobjHttp->StatusText());
    mobjErrore.ImpostaCodice(Codici::kStatoHttp);
}

void VqSrvWebUpdate::mobjHttp_Retry(int32_t tentativo, int32_t tentativi, std::chrono::milliseconds attesa,
                                    const std::string& causa) {
    mobjWebUpdateEventi->GeneraNuovoTentativo("nuovo tentativo " + std::to_string(tentativo) + " di " +
                                              std::to_string(tentativi) + " fra " + platform::WaitText(attesa) +
                                              " per " + mobjHttp->Url() + ": " + causa);
}

}  // namespace engine
