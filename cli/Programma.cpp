#include "cli/Programma.h"

#include <unistd.h>

#include <mutex>
#include <optional>
#include <system_error>

#include "cli/AscoltatoreConsole.h"
#include "cli/Avanzamento.h"
#include "cli/Esito.h"
#include "cli/Credenziali.h"
#include "cli/Opzioni.h"
#include "cli/SalvaPassword.h"
#include "cli/Verifica.h"
#include "engine/Codici.h"
#include "engine/ServiziProgramma.h"
#include "engine/Sessione.h"
#include "platform/PlainMessageLoop.h"
#include "platform/Text.h"
#include "platform/VqErrore.h"
#include "support/PercorsiLavoro.h"
#include "support/RegistroEsecuzione.h"
#include "support/VersioneProgramma.h"
#include "support/VqRnWebUpdateResDll.h"

namespace cli {

namespace {

constexpr int32_t kTestoErrori = 10000;
constexpr std::chrono::milliseconds kAttesaArresto{30000};

/// A fatal message of the path resolution and its detail, carried up to the exit status.
struct ConfigurazioneFatale {
    std::string messaggio;
    std::string dettaglio;
};

std::string TestoErrore(const platform::VqErrore& errore) {
    return "Errore " + std::to_string(errore.Numero()) + ": " + errore.Descrizione();
}

// A signal action for as long as it lives: cleared before what it points at goes away.
class AzioneSegnale {
public:
    using Imposta = void (GestoreSegnali::*)(std::function<void()>);

    AzioneSegnale(GestoreSegnali& segnali, Imposta imposta, std::function<void()> azione)
        : segnali_(segnali), imposta_(imposta) {
        (segnali_.*imposta_)(std::move(azione));
    }
    ~AzioneSegnale() { (segnali_.*imposta_)(nullptr); }
    AzioneSegnale(const AzioneSegnale&) = delete;
    AzioneSegnale& operator=(const AzioneSegnale&) = delete;

private:
    GestoreSegnali& segnali_;
    Imposta imposta_;
};

// The end of a run on the console, each part written once and whole: the run's account and
// the cause on standard error, then the outcome. A second signal writes at once what is left,
// from the run as it stands, and the process ends without waiting for the engine.
class FineRun {
public:
    FineRun(const Canali& canali, const Opzioni& opzioni) : canali_(canali), opzioni_(opzioni) {}

    void Racconto(const std::vector<std::string>& righe, const std::string& dettaglio) {
        std::string testo = Righe(righe);
        if (!dettaglio.empty()) testo += kPrefisso + dettaglio + "\n";
        std::lock_guard lock(mutex_);
        if (scritto_ != Scritto::Nulla) return;
        canali_.errori << testo << std::flush;
        scritto_ = Scritto::Racconto;
    }

    /// `stato` is the exit status the run ends with.
    void Risultato(const Esito& esito, int stato) {
        std::lock_guard lock(mutex_);
        ScriviRisultato(esito, stato);
    }

    /// On the signal's thread; the process ends with `stato` right after.
    void Interrompi(const Esito& esito, const std::vector<std::string>& righe, int stato) {
        std::lock_guard lock(mutex_);
        if (scritto_ == Scritto::Nulla) {
            // The progress line on a terminal may still be open: what follows starts below it.
            if (canali_.erroriTerminale && !opzioni_.silenzioso) canali_.errori << "\n";
            canali_.errori << Righe(righe) << std::flush;
        }
        ScriviRisultato(esito, stato);
    }

private:
    enum class Scritto { Nulla, Racconto, Tutto };

    static std::string Righe(const std::vector<std::string>& righe) {
        std::string testo;
        for (const std::string& riga : righe) testo += kPrefisso + riga + "\n";
        return testo;
    }

    void ScriviRisultato(const Esito& esito, int stato) {
        if (scritto_ == Scritto::Tutto) return;
        scritto_ = Scritto::Tutto;
        if (opzioni_.json) {
            canali_.uscita << EsitoJson(esito) + "\n";
        } else if (!opzioni_.silenzioso) {
            canali_.uscita << esito.descrizione + "\n" + (esito.RiavvioNecessario() ? kNotaRiavvio + std::string("\n") : "");
        } else if (stato != kUscitaRiuscita) {
            // A timer or cron job mails what the program prints: a failure only, as an error.
            canali_.errori << kPrefisso + esito.descrizione + "\n" << std::flush;
        }
        canali_.uscita.flush();
    }

    const Canali& canali_;
    const Opzioni& opzioni_;
    std::mutex mutex_;
    Scritto scritto_ = Scritto::Nulla;
};

}  // namespace

std::unique_ptr<GestoreSegnali> PreparaSegnali(std::ostream& errori) {
    try {
        return std::make_unique<GestoreSegnali>();
    } catch (const std::system_error& errore) {
        errori << kPrefisso << errore.what() << "\n";
        return nullptr;
    }
}

int EseguiProgramma(const std::vector<std::string>& argomenti,
                    const support::ImpostazioniDistribuzione& distribuzione, Canali canali,
                    GestoreSegnali& segnali) {
    Opzioni opzioni;
    try {
        opzioni = AnalizzaOpzioni(argomenti);
    } catch (const ErroreUso& errore) {
        // One line and where to look, not the whole usage: the error must be what stands out.
        canali.errori << kPrefisso << errore.what() << "\nvqrn-webupdate-cli --help\n";
        return kUscitaConfigurazione;
    }
    if (opzioni.aiuto) {
        canali.uscita << TestoUso();
        return kUscitaRiuscita;
    }
    if (opzioni.versione) {
        canali.uscita << "vqrn-webupdate-cli " << support::kVersioneProgramma << "\n";
        return kUscitaRiuscita;
    }
    // It says for itself what it finds wrong with the deployment file.
    if (opzioni.verifica) return Verifica(opzioni, distribuzione, canali, segnali);
    // Before anything is read or written with settings that are not the deployment's.
    if (!distribuzione.ErroreLettura().empty()) {
        canali.errori << kPrefisso << distribuzione.ErroreLettura() << "\n";
        return kUscitaConfigurazione;
    }
    for (const std::string& avviso : distribuzione.Avvisi()) canali.errori << kPrefisso << "attenzione: " << avviso << "\n";

    platform::SteadyClock orologio;
    platform::PlainMessageLoop loop(orologio);
    const engine::ServiziProgramma programma(loop, orologio, distribuzione);
    const engine::Servizi& servizi = programma.Servizi();
    if (opzioni.salvaPassword) {
        return SalvaPassword(*opzioni.salvaPassword, support::FileConfigurazione(opzioni.config.value_or("")),
                             distribuzione, servizi.gobjFileIni, canali, segnali);
    }
    support::PercorsiLavoro percorsi;
    try {
        percorsi = support::RisolviPercorsi(
            servizi.gobjFso, servizi.gobjFileIni,
            [](const std::string& messaggio, const std::string& dettaglio) {
                throw ConfigurazioneFatale{messaggio, dettaglio};
            },
            opzioni.config.value_or(""), argomenti);
    } catch (const ConfigurazioneFatale& fatale) {
        // No run log yet: its folder is what could not be resolved.
        canali.errori << kPrefisso << fatale.messaggio << "\n";
        if (!fatale.dettaglio.empty()) canali.errori << kPrefisso << fatale.dettaglio << "\n";
        return kUscitaConfigurazione;
    }

    support::RegistroEsecuzione registro(percorsi.gstrPercorsoLog);
    registro.Nota("vqrn-webupdate-cli avviato (processo " + std::to_string(::getpid()) + "), configurazione " +
                  percorsi.gstrFileIni);
    if (!distribuzione.NotaAvvio().empty()) registro.Nota(distribuzione.NotaAvvio());
    for (const std::string& avviso : distribuzione.Avvisi()) registro.Nota("attenzione: " + avviso);

    std::optional<Avanzamento> avanzamento;
    if (!opzioni.silenzioso) avanzamento.emplace(canali.errori, canali.erroriTerminale, canali.colonne);

    engine::Sessione sessione(servizi, percorsi);
    if (opzioni.cartella) sessione.UsaCartella(*opzioni.cartella);
    AscoltatoreConsole ascoltatore(sessione.Motore(), loop, registro, avanzamento ? &*avanzamento : nullptr);
    sessione.Connetti(&ascoltatore);

    const auto esci = [&](int stato) {
        if (avanzamento) avanzamento->Chiudi();
        try {
            sessione.Chiudi(kAttesaArresto);
        } catch (const platform::VqErrore& errore) {
            canali.errori << kPrefisso << "attenzione: arresto del motore non riuscito. " << TestoErrore(errore) << "\n";
            registro.Nota("arresto del motore non riuscito: " + TestoErrore(errore));
        }
        if (!registro.Problema().empty()) {
            canali.errori << kPrefisso << "attenzione: registro non scritto (" << registro.Problema() << ")\n";
        }
        return stato;
    };

    // Refused before the tree is touched: said, and noted in the log for whoever reads the night's runs.
    const auto rifiuta = [&](const platform::VqErrore& rifiuto, int stato) {
        canali.errori << kPrefisso << rifiuto.Descrizione() << "\n";
        registro.Nota("non avviato: " + rifiuto.Descrizione());
        return esci(stato);
    };
    support::CampiConnessione campi;
    try {
        campi = sessione.Avvia();
    } catch (const engine::AggiornamentoInCorso& occupato) {
        return rifiuta(occupato, kUscitaAlberoOccupato);
    } catch (const engine::BloccoNonDisponibile& bloccoMancante) {
        return rifiuta(bloccoMancante, kUscitaConfigurazione);
    } catch (const platform::VqErrore& errore) {
        canali.errori << kPrefisso << "Impossibile avviare il motore degli aggiornamenti. " << TestoErrore(errore) << "\n";
        const std::string& dettaglio = sessione.Motore().Errore().Dettaglio();
        if (!dettaglio.empty()) canali.errori << kPrefisso << dettaglio << "\n";
        registro.Nota("avvio del motore non riuscito: " + TestoErrore(errore) +
                      (dettaglio.empty() ? std::string() : " (" + dettaglio + ")"));
        return esci(kUscitaConfigurazione);
    }
    registro.Oscura(campi.HttpPassword);
    registro.Oscura(campi.ProxyPassword);
    for (const std::string& avviso : campi.Avvisi) {
        canali.errori << kPrefisso << "attenzione: " << avviso << "\n";
        registro.Nota("attenzione: " + avviso);
    }
    // Not a fault, but it decides what a run fetches: said at once unless only faults are
    // wanted, and then with a fault it may be the cause of.
    for (const std::string* nota : {&sessione.Motore().NotaProdottoInstallato(), &sessione.Motore().NotaRegistro()}) {
        if (nota->empty()) continue;
        if (opzioni.silenzioso) {
            ascoltatore.Spiega(*nota);
        } else {
            canali.errori << kPrefisso << *nota << "\n";
        }
        registro.Nota(*nota);
    }

    engine::Credenziali credenziali = CredenzialiDaOpzioni(opzioni, campi);
    // The window refuses such a proxy before a run; so does this program.
    if (!engine::ProxyUtilizzabile(credenziali)) {
        const std::string messaggio = engine::MessaggioPortaProxy(percorsi.gstrFileIni);
        canali.errori << kPrefisso << messaggio << "\n";
        registro.Nota(messaggio);
        return esci(kUscitaConfigurazione);
    }
    if (!LeggiPasswordRichieste(opzioni, canali, segnali, credenziali)) {
        registro.Nota("annullato durante la lettura delle password");
        canali.errori << kPrefisso << servizi.gobjResDll.LoadDllString(kTestoErrori + engine::Codici::kAnnullato) << "\n";
        return esci(segnali.StatoAnnullato());
    }
    registro.Oscura(credenziali.HttpPassword);
    registro.Oscura(credenziali.ProxyPassword);

    FineRun fine(canali, opzioni);
    const std::string annullato = servizi.gobjResDll.LoadDllString(kTestoErrori + engine::Codici::kAnnullato);
    const AzioneSegnale ultime(segnali, &GestoreSegnali::AlSecondoSegnale, [&] {
        const auto [attuale, racconto] = ascoltatore.EsitoAttuale(annullato);
        fine.Interrompi(attuale, racconto, segnali.StatoAnnullato());
    });
    {
        const AzioneSegnale annulla(segnali, &GestoreSegnali::AlPrimoSegnale, [&loop, &ascoltatore, &registro] {
            loop.Post([&ascoltatore, &registro] {
                registro.Nota("richiesta di annullamento ricevuta");
                ascoltatore.Annulla();
            });
        });
        sessione.Scarica(credenziali,
                         opzioni.soloFormati ? engine::VqSrvWebUpdate::kFormati : engine::VqSrvWebUpdate::kTutto);
        loop.Run();
    }

    const Esito& esito = ascoltatore.Risultato();
    // A cancel here comes from a signal: its status says which one.
    const int uscita = esito.errore == engine::Codici::kAnnullato ? segnali.StatoAnnullato() : esito.StatoUscita();
    // What a run that succeeded anyway (blocked updates: nothing to update) has to say keeps
    // --silenzioso quiet; a failure's comes whole, causes before their consequences, so that
    // a scheduled run's journal holds the root cause and not only the last complaint.
    const bool tutto = !opzioni.silenzioso || uscita != kUscitaRiuscita;
    const std::string& dettaglio = sessione.Motore().Errore().Dettaglio();
    fine.Racconto(ascoltatore.Racconto(tutto, dettaglio), tutto ? dettaglio : std::string());
    // The error it ended with has its own line already.
    registro.Nota("esito: stato di uscita " + std::to_string(uscita));
    // For whoever reads the log after a silent run.
    if (esito.RiavvioNecessario()) registro.Nota(kNotaRiavvio);
    const int stato = esci(uscita);
    fine.Risultato(esito, stato);
    return stato;
}

}  // namespace cli
