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
    void NuovoTentativo(const std::string& Descrizione) override;

    /// The Cancel button: the engine keeps a cancel only while a run is under way, so one that
    /// comes before the run has started is handed over when it starts.
    void Annulla();
    /// True once a run has ended (activity 0 with the engine started, after activity 1).
    bool RunFinito() const { return finito_; }
    /// The outcome; the events keep coming in until the engine is detached.
    Esito& Risultato() { return esito_; }
    /// The warnings of the run, in order.
    const std::vector<std::string>& Avvisi() const { return avvisi_; }
    /// The outcome and the warnings for a process that ends before the run is over: the run's
    /// own once it has ended; before, every event so far with the cancel as the error, whose
    /// text is `annullato`.
    std::pair<Esito, std::vector<std::string>> EsitoAttuale(const std::string& annullato) const;

private:
    // What the engine knows of the updates found and of the installed version.
    void LeggiRilevati();

    engine::VqSrvWebUpdate& motore_;
    platform::MessageLoop& loop_;
    support::RegistroEsecuzione& registro_;
    Avanzamento* avanzamento_;
    mutable std::mutex mutex_;  // esito_, avvisi_ and finito_, written on the loop's thread
    Esito esito_;
    std::vector<std::string> avvisi_;
    bool inCorso_ = false;
    bool finito_ = false;
    bool annullaRichiesto_ = false;
};

}  // namespace cli
