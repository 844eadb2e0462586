#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/Avanzamento.h"
#include "cli/Esito.h"
#include "engine/VqSrvWebUpdate.h"
#include "platform/MessageLoop.h"
#include "support/RegistroEsecuzione.h"

namespace cli {

/// What the console program does with the engine's events: it notes every state, activity and
/// error event for the outcome, writes the run log, shows the progress, and ends the message
/// loop when a run is over. It also carries a cancel to the engine at the right moment. The
/// events come on the loop's thread; EsitoAttuale may be asked from any other.
class AscoltatoreConsole final : public engine::VqWebUpdateAscoltatore {
public:
    /// `avanzamento` may be null (--silenzioso). All must outlive the listener.
    AscoltatoreConsole(engine::VqSrvWebUpdate& motore, platform::MessageLoop& loop,
                       support::RegistroEsecuzione& registro, Avanzamento* avanzamento);

    void AvanzamentoDownload(int32_t TotaleKB, int32_t KBScaricati, const std::string& Descrizione) override;
    void CambioStato(engine::VqWebUpdateStato& NuovoStato) override;
    void CambioAttivita(engine::VqWebUpdateAttivita& NuovaAttivita) override;
    void NotificaErrore(engine::VqWebUpdateErrore& ErroreOccorso) override;
    /// Logged at once; kept for standard error, where the progress line would garble it now.
    void Avviso(const std::string& Testo) override;
    /// On the progress line; kept for a failure when there is none.
    void NuovoTentativo(const std::string& Descrizione) override;

    /// A note of the program's own that only a failure needs on standard error (--silenzioso).
    void Spiega(const std::string& Testo);

    /// The Cancel button: the engine keeps a cancel only while a run is under way, so one that
    /// comes before the run has started is handed over when it starts.
    void Annulla();
    /// True once a run has ended (activity 0 with the engine started, after activity 1).
    bool RunFinito() const { return finito_; }
    /// The outcome; the events keep coming in until the engine is detached.
    Esito& Risultato() { return esito_; }
    /// The run's own account for standard error, in the order the log got it: its warnings
    /// and, when `tutto`, its notes and the errors on the way with their details. The error the
    /// run ended with, and one whose detail it carries (`dettaglioFinale`), is left to the
    /// outcome's lines; an error said already is not said again.
    std::vector<std::string> Racconto(bool tutto, const std::string& dettaglioFinale) const;
    /// The outcome and the whole account for a process that ends before the run is over: the
    /// run's own once it has ended; before, every event so far with the cancel as the error,
    /// whose text is `annullato`.
    std::pair<Esito, std::vector<std::string>> EsitoAttuale(const std::string& annullato) const;

private:
    // What the engine knows of the updates found and of the installed version.
    void LeggiRilevati();
    // Racconto with mutex_ held.
    std::vector<std::string> RaccontoBloccato(bool tutto, const std::string& dettaglioFinale) const;

    engine::VqSrvWebUpdate& motore_;
    platform::MessageLoop& loop_;
    support::RegistroEsecuzione& registro_;
    Avanzamento* avanzamento_;
    mutable std::mutex mutex_;  // esito_, voci_, erroreFinale_ and finito_, written on the loop's thread
    Esito esito_;
    struct Voce {
        enum class Genere { Avviso, Nota, Errore } genere;
        std::string testo;
        std::string dettaglio;  // of an error
        int32_t codice = 0;     // of an error
    };
    std::vector<Voce> voci_;
    size_t erroreFinale_ = std::string::npos;  // the index in voci_ of the error the run ended with
    bool inCorso_ = false;
    bool finito_ = false;
    bool annullaRichiesto_ = false;
};

}  // namespace cli
