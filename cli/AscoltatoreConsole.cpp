#include "cli/AscoltatoreConsole.h"

#include "engine/Codici.h"
#include "platform/VqErrore.h"

namespace cli {

AscoltatoreConsole::AscoltatoreConsole(engine::VqSrvWebUpdate& motore, platform::MessageLoop& loop,
                                       support::RegistroEsecuzione& registro, Avanzamento* avanzamento)
    : motore_(motore), loop_(loop), registro_(registro), avanzamento_(avanzamento) {}

void AscoltatoreConsole::AvanzamentoDownload(int32_t TotaleKB, int32_t KBScaricati, const std::string& Descrizione) {
    registro_.AvanzamentoDownload(TotaleKB, KBScaricati, Descrizione);
    if (avanzamento_) avanzamento_->Download(TotaleKB, KBScaricati);
}

void AscoltatoreConsole::CambioStato(engine::VqWebUpdateStato& NuovoStato) {
    {
        std::lock_guard lock(mutex_);
        esito_.eventi.push_back({Evento::Tipo::Stato, NuovoStato.Codice()});
    }
    registro_.Stato(NuovoStato.Codice(), NuovoStato.Descrizione());
}

void AscoltatoreConsole::CambioAttivita(engine::VqWebUpdateAttivita& NuovaAttivita) {
    const int32_t codice = NuovaAttivita.Codice();
    {
        std::lock_guard lock(mutex_);
        esito_.eventi.push_back({Evento::Tipo::Attivita, codice});
        if (!finito_) LeggiRilevati();
    }
    registro_.Attivita(codice, NuovaAttivita.Descrizione());
    if (avanzamento_) avanzamento_->Attivita(codice, NuovaAttivita.Descrizione());

    if (codice == engine::Codici::kInizioEsecuzione) {
        inCorso_ = true;
        if (annullaRichiesto_) motore_.Annulla(true);
    } else if (codice == engine::Codici::kNessunaAttivita && inCorso_ &&
               motore_.Stato().Codice() == engine::Codici::kStatoAvviato) {
        inCorso_ = false;
        {
            std::lock_guard lock(mutex_);
            finito_ = true;
            esito_.errore = motore_.Errore().Codice();
            esito_.descrizione = motore_.Errore().Descrizione();
        }
        loop_.Quit();
    }
}

void AscoltatoreConsole::NotificaErrore(engine::VqWebUpdateErrore& ErroreOccorso) {
    {
        std::lock_guard lock(mutex_);
        esito_.eventi.push_back({Evento::Tipo::Errore, ErroreOccorso.Codice()});
    }
    registro_.Errore(ErroreOccorso.Codice(), ErroreOccorso.Descrizione(), ErroreOccorso.Dettaglio());
}

void AscoltatoreConsole::Avviso(const std::string& Testo) {
    registro_.Nota("avviso: " + Testo);
    std::lock_guard lock(mutex_);
    avvisi_.push_back(Testo);
}

void AscoltatoreConsole::NuovoTentativo(const std::string& Descrizione) {
    registro_.Nota(Descrizione);
    if (avanzamento_) avanzamento_->Nota(support::RegistroEsecuzione::UrlSenzaCredenziali(Descrizione));
}

std::pair<Esito, std::vector<std::string>> AscoltatoreConsole::EsitoAttuale(const std::string& annullato) const {
    std::lock_guard lock(mutex_);
    std::pair attuale{esito_, avvisi_};
    if (!finito_) {
        attuale.first.errore = engine::Codici::kAnnullato;
        attuale.first.descrizione = annullato;
    }
    return attuale;
}

void AscoltatoreConsole::LeggiRilevati() {
    esito_.aggiornamentiRilevati = motore_.AggiornamentiRilevati();
    try {
        esito_.versioneInstallata = motore_.VersioneInstallata();
    } catch (const platform::VqErrore&) {
        esito_.versioneInstallata.clear();  // only before Inizializza, which a run follows
    }
}

void AscoltatoreConsole::Annulla() {
    annullaRichiesto_ = true;
    if (motore_.Attivita().Codice() != engine::Codici::kNessunaAttivita) motore_.Annulla(true);
}

}  // namespace cli
