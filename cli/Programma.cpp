#include "cli/Programma.h"

#include "engine/Codici.h"

#include <unistd.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <memory>
#include <optional>

#include "cli/AscoltatoreConsole.h"
#include "cli/Avanzamento.h"
#include "cli/Esito.h"
#include "cli/LetturaPassword.h"
#include "cli/Opzioni.h"
#include "engine/VqSrvWebUpdate.h"
#include "platform/PlainMessageLoop.h"
#include "support/PercorsiLavoro.h"
#include "support/RegistroEsecuzione.h"
#include "platform/VqErrore.h"
#include "support/VqRnWebUpdateResDll.h"

namespace cli {

namespace {

constexpr int kUscitaConfigurazione = 2;
constexpr int kUscitaAnnullato = 130;
constexpr int32_t kTestoErrori = 10000;
constexpr std::chrono::milliseconds kAttesaArresto{30000};

/// A fatal message of the path resolution, carried up to the exit status.
struct ConfigurazioneFatale {
    std::string messaggio;
};

// The port box's text as the window converts it: a number rounded to a whole one, 0 otherwise.
int32_t PortaConfigurata(const std::string& testo) {
    double numero = 0;
    const auto [fine, errore] = std::from_chars(testo.data(), testo.data() + testo.size(), numero);
    if (errore != std::errc() || fine != testo.data() + testo.size() || !std::isfinite(numero)) return 0;
    const double arrotondato = std::nearbyint(numero);
    if (arrotondato < INT32_MIN || arrotondato > INT32_MAX) return 0;
    return static_cast<int32_t>(arrotondato);
}

std::string TestoErrore(const platform::VqErrore& errore) {
    return "Errore " + std::to_string(errore.Numero()) + ": " + errore.Descrizione();
}

// Stops and terminates the engine as the window's unload does; a failure is only reported.
void FermaMotore(engine::VqSrvWebUpdate& motore, support::RegistroEsecuzione& registro, std::ostream& errori) {
    try {
        const int32_t stato = motore.Stato().Codice();
        if (stato == 4 || stato == 8) {
            motore.Arresta();
            if (!support::AttendiCondizione([&] { return motore.Stato().Codice() == 2; }, kAttesaArresto)) {
                const std::string testo = "il motore degli aggiornamenti non si è arrestato entro " +
                                          std::to_string(kAttesaArresto.count() / 1000) + " secondi";
                errori << "Attenzione: " << testo << "\n";
                registro.Nota(testo);
                return;
            }
        }
        const int32_t finale = motore.Stato().Codice();
        if (motore.Inizializzato() && (finale == 1 || finale == 2)) motore.Termina();
    } catch (const platform::VqErrore& errore) {
        errori << "Attenzione: arresto del motore non riuscito. " << TestoErrore(errore) << "\n";
        registro.Nota("arresto del motore non riuscito: " + TestoErrore(errore));
    }
}

// Keeps the listener connected to the sink for as long as it lives, whatever way the run ends.
class Connessione {
public:
    Connessione(engine::VqWebUpdateEventi& sink, engine::VqWebUpdateAscoltatore& ascoltatore) : sink_(sink) {
        sink_.Connetti(&ascoltatore);
    }
    ~Connessione() { sink_.Connetti(nullptr); }
    Connessione(const Connessione&) = delete;
    Connessione& operator=(const Connessione&) = delete;

private:
    engine::VqWebUpdateEventi& sink_;
};

// Clears the cancel action before what it points at goes away.
class AzioneAnnulla {
public:
    AzioneAnnulla(GestoreSegnali& segnali, std::function<void()> azione) : segnali_(segnali) {
        segnali_.AlPrimoSegnale(std::move(azione));
    }
    ~AzioneAnnulla() { segnali_.AlPrimoSegnale(nullptr); }
    AzioneAnnulla(const AzioneAnnulla&) = delete;
    AzioneAnnulla& operator=(const AzioneAnnulla&) = delete;

private:
    GestoreSegnali& segnali_;
};

}  // namespace

int EseguiProgramma(const std::vector<std::string>& argomenti,
                    const support::ImpostazioniDistribuzione& distribuzione, Canali canali,
                    GestoreSegnali& segnali) {
    Opzioni opzioni;
    try {
        opzioni = AnalizzaOpzioni(argomenti);
    } catch (const ErroreUso& errore) {
        canali.errori << "vqrn-webupdate-cli: " << errore.what() << "\n\n" << TestoUso();
        return kUscitaConfigurazione;
    }
    if (opzioni.aiuto) {
        canali.uscita << TestoUso();
        return 0;
    }
    for (const std::string& avviso : distribuzione.Avvisi()) canali.errori << "Attenzione: " << avviso << "\n";

    platform::PlainMessageLoop loop;
    try {
        support::RisolviPercorsi(
            distribuzione, [](const std::string& messaggio) { throw ConfigurazioneFatale{messaggio}; },
            opzioni.config.value_or(""));
    } catch (const ConfigurazioneFatale& fatale) {
        canali.errori << fatale.messaggio << "\n";
        return kUscitaConfigurazione;
    }

    support::RegistroEsecuzione registro(support::gstrPercorsoLog);
    registro.Nota("vqrn-webupdate-cli avviato (processo " + std::to_string(::getpid()) + "), configurazione " +
                  support::gstrFileIni);
    for (const std::string& avviso : distribuzione.Avvisi()) registro.Nota("attenzione: " + avviso);

    std::optional<Avanzamento> avanzamento;
    if (!opzioni.silenzioso) avanzamento.emplace(canali.errori, canali.erroriTerminale, canali.colonne);

    engine::VqSrvWebUpdate motore(distribuzione);
    auto sink = std::make_shared<engine::VqWebUpdateEventi>();
    AscoltatoreConsole ascoltatore(motore, loop, registro, avanzamento ? &*avanzamento : nullptr);
    Connessione connessione(*sink, ascoltatore);
    motore.WebUpdateEventi(sink);

    const auto esci = [&](int stato) {
        if (avanzamento) avanzamento->Chiudi();
        FermaMotore(motore, registro, canali.errori);
        if (!registro.Problema().empty()) {
            canali.errori << "Attenzione: registro non scritto (" << registro.Problema() << ")\n";
        }
        return stato;
    };

    support::CampiConnessione campi;
    try {
        support::ConsegnaImpostazioni(motore, distribuzione, campi);
    } catch (const platform::VqErrore& errore) {
        canali.errori << "Impossibile avviare il motore degli aggiornamenti. " << TestoErrore(errore) << "\n";
        registro.Nota("avvio del motore non riuscito: " + TestoErrore(errore));
        return esci(kUscitaConfigurazione);
    }
    registro.Oscura(campi.HttpPassword);
    registro.Oscura(campi.ProxyPassword);

    std::string httpPassword = campi.HttpPassword;
    std::string proxyPassword = campi.ProxyPassword;
    if (opzioni.passwordDaStdin) {
        LettorePassword lettore(canali.ingresso, canali.errori, [&segnali] { return segnali.Ricevuto(); });
        const auto http = lettore.Riga("Password HTTP: ");
        const auto proxy = http ? lettore.Riga("Password del proxy: ") : std::nullopt;
        if (!proxy) {
            registro.Nota("annullato durante la lettura delle password");
            canali.errori << support::gobjResDll->LoadDllString(kTestoErrori + engine::Codici::kAnnullato) << "\n";
            return esci(kUscitaAnnullato);
        }
        httpPassword = *http;
        proxyPassword = *proxy;
        registro.Oscura(httpPassword);
        registro.Oscura(proxyPassword);
    }

    motore.HttpUtente(opzioni.httpUtente.value_or(campi.HttpUtente));
    motore.HttpPassword(httpPassword);
    motore.Proxy().Host(opzioni.proxyHost.value_or(campi.ProxyHost));
    motore.Proxy().Porta(opzioni.proxyPorta.value_or(PortaConfigurata(campi.ProxyPorta)));
    motore.Proxy().Utente(opzioni.proxyUtente.value_or(campi.ProxyUtente));
    motore.Proxy().Password(proxyPassword);
    motore.ApplicazioniDaScaricare(opzioni.soloFormati ? engine::VqSrvWebUpdate::kFormati : 15);

    {
        AzioneAnnulla annulla(segnali, [&loop, &ascoltatore, &registro] {
            loop.Post([&ascoltatore, &registro] {
                registro.Nota("richiesta di annullamento ricevuta");
                ascoltatore.Annulla();
            });
        });
        motore.CheckUpdate();
        loop.Run();
    }

    const Esito& esito = ascoltatore.Risultato();
    registro.Nota("esito: errore " + std::to_string(esito.errore) + " " + esito.descrizione +
                  ", stato di uscita " + std::to_string(esito.StatoUscita()));
    const int stato = esci(esito.StatoUscita());
    if (opzioni.json) {
        canali.uscita << EsitoJson(esito) << "\n";
    } else {
        canali.uscita << esito.descrizione << "\n";
        if (esito.RiavvioNecessario()) canali.uscita << kNotaRiavvio << "\n";
    }
    canali.uscita.flush();
    return stato;
}

}  // namespace cli
