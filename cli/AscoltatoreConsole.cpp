/*
 * Turns the engine's events into a run log, an optional progress display and a record from which
 * the outcome and the account for standard error are built. A run opens with activity
 * kInizioEsecuzione and closes with kNessunaAttivita while the engine is in kStatoAvviato; closing
 * it fixes the final error and quits the loop. Another thread may ask for the record at any time,
 * so what it reads is written under mutex_, and before the close it gets a cancel as the error.
 */
#include "cli/AscoltatoreConsole.h"

#include <algorithm>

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
        // The lock covers the record alone and is released before the log is written, so a thread
        // in EsitoAttuale does not wait for that.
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
        // Once the run has ended, the updates and the version stay as the run left them, whatever
        // activities follow.
        if (!finito_) LeggiRilevati();
    }
    registro_.Attivita(codice, NuovaAttivita.Descrizione());
    if (avanzamento_) avanzamento_->Attivita(codice, NuovaAttivita.Descrizione());

    if (codice == engine::Codici::kInizioEsecuzione) {
        inCorso_ = true;
        if (annullaRichiesto_) motore_.Annulla(true);
    } else if (codice == engine::Codici::kNessunaAttivita && inCorso_ &&
               motore_.Stato().Codice() == engine::Codici::kStatoAvviato) {
        // Lowered at once, so that a later return to activity 0 does not close the same run again.
        inCorso_ = false;
        {
            std::lock_guard lock(mutex_);
            finito_ = true;
            const auto ultimo = std::find_if(voci_.rbegin(), voci_.rend(),
                                             [](const Voce& voce) { return voce.genere == Voce::Genere::Errore; });
            // Turns the reverse iterator into a plain index: with three entries and the last error
            // at index 1, rend() - ultimo is 2 and the result 1. Without any error it is npos,
            // which matches no entry.
            erroreFinale_ = ultimo == voci_.rend() ? std::string::npos : static_cast<size_t>(voci_.rend() - ultimo - 1);
            esito_.errore = motore_.Errore().Codice();
            esito_.descrizione = motore_.Errore().Descrizione();
        }
        // Comes after the outcome is complete, so whoever waits on the loop finds the final error
        // in place.
        loop_.Quit();
    }
}

void AscoltatoreConsole::NotificaErrore(engine::VqWebUpdateErrore& ErroreOccorso) {
    {
        std::lock_guard lock(mutex_);
        // The event list takes every notice, even code 0 or one after the end; only voci_ is
        // selective.
        esito_.eventi.push_back({Evento::Tipo::Errore, ErroreOccorso.Codice()});
        // Those of the stop that follows a run are no part of it.
        if (ErroreOccorso.Codice() != engine::Codici::kNessunErrore && !finito_) {
            voci_.push_back({Voce::Genere::Errore, ErroreOccorso.Descrizione(), ErroreOccorso.Dettaglio(),
                             ErroreOccorso.Codice()});
        }
    }
    registro_.Errore(ErroreOccorso.Codice(), ErroreOccorso.Descrizione(), ErroreOccorso.Dettaglio());
}

void AscoltatoreConsole::Avviso(const std::string& Testo) {
    registro_.Nota("avviso: " + Testo);
    std::lock_guard lock(mutex_);
    voci_.push_back({Voce::Genere::Avviso, "avviso: " + Testo, {}, 0});
}

void AscoltatoreConsole::NuovoTentativo(const std::string& Descrizione) {
    registro_.Nota(Descrizione);
    // What may reach the console or standard error passes through UrlSenzaCredenziali first.
    const std::string testo = support::RegistroEsecuzione::UrlSenzaCredenziali(Descrizione);
    if (avanzamento_) {
        avanzamento_->Nota(testo);
    } else {
        Spiega(testo);
    }
}

void AscoltatoreConsole::Spiega(const std::string& Testo) {
    std::lock_guard lock(mutex_);
    voci_.push_back({Voce::Genere::Nota, Testo, {}, 0});
}

std::vector<std::string> AscoltatoreConsole::Racconto(bool tutto, const std::string& dettaglioFinale) const {
    std::lock_guard lock(mutex_);
    return RaccontoBloccato(tutto, dettaglioFinale);
}

// Separate from Racconto because EsitoAttuale already holds mutex_, and a std::mutex must not be
// locked twice by one thread.
std::vector<std::string> AscoltatoreConsole::RaccontoBloccato(bool tutto, const std::string& dettaglioFinale) const {
    std::vector<std::string> righe;
    for (size_t i = 0; i < voci_.size(); ++i) {
        const Voce& voce = voci_[i];
        if (voce.genere == Voce::Genere::Avviso) {
            righe.push_back(voce.testo);
            continue;
        }
        if (!tutto) continue;
        if (voce.genere == Voce::Genere::Nota) {
            righe.push_back(voce.testo);
            continue;
        }
        // An empty detail never counts as carried by the final error; otherwise every error
        // without a detail would vanish when dettaglioFinale is empty.
        if (i == erroreFinale_ || (!voce.dettaglio.empty() && voce.dettaglio == dettaglioFinale)) continue;
        // Repeats are sought among all earlier errors, not just the previous one: code, text and
        // detail must all agree, so the same error with another detail is told again.
        const bool detto = std::any_of(voci_.begin(), voci_.begin() + static_cast<std::ptrdiff_t>(i), [&](const Voce& prima) {
            return prima.genere == Voce::Genere::Errore && prima.codice == voce.codice && prima.testo == voce.testo &&
                   prima.dettaglio == voce.dettaglio;
        });
        if (detto) continue;
        righe.push_back(voce.testo);
        if (!voce.dettaglio.empty()) righe.push_back(voce.dettaglio);
    }
    return righe;
}

std::pair<Esito, std::vector<std::string>> AscoltatoreConsole::EsitoAttuale(const std::string& annullato) const {
    std::lock_guard lock(mutex_);
    // A run cut short is a failure: its account comes whole.
    const std::string dettaglioFinale = erroreFinale_ < voci_.size() ? voci_[erroreFinale_].dettaglio : std::string();
    // Outcome and account are copied under one lock, so they describe the same moment. The cancel
    // set below touches only this copy; the run goes on filling esito_.
    std::pair attuale{esito_, RaccontoBloccato(true, dettaglioFinale)};
    if (!finito_) {
        attuale.first.errore = engine::Codici::kAnnullato;
        attuale.first.descrizione = annullato;
    }
    return attuale;
}

// Called with mutex_ held, as it writes esito_.
void AscoltatoreConsole::LeggiRilevati() {
    esito_.aggiornamentiRilevati = motore_.AggiornamentiRilevati();
    try {
        esito_.versioneInstallata = motore_.VersioneInstallata();
    } catch (const platform::VqErrore&) {
        esito_.versioneInstallata.clear();  // only before Inizializza, which a run follows
    }
}

void AscoltatoreConsole::Annulla() {
    // Nothing here clears the flag, so a cancel given while idle waits for the next
    // kInizioEsecuzione.
    annullaRichiesto_ = true;
    if (motore_.Attivita().Codice() != engine::Codici::kNessunaAttivita) motore_.Annulla(true);
}

}  // namespace cli
