// The session as both programs drive it, over scripted transfers on a manual clock.

#include "engine/Sessione.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "ErroreAtteso.h"
#include "RegistratoreEventi.h"
#include "ServiziProva.h"
#include "engine/Codici.h"
#include "fixtures/TempDir.h"
#include "platform/PlainMessageLoop.h"
#include "support/Distribuzione.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using Eventi = std::vector<std::string>;
using fixtures::RispostaScriptata;

// Serves both as ChiaveIni in the deployment file and as the key Cifra writes with; the two must
// agree or the encrypted passwords could not be read back.
constexpr const char* kChiave = "{4F6C2E1A-8B3D-4E5F-9A7B-1C2D3E4F5A60}";
constexpr const char* kManifesto = "VQRNUpdate.cfg";

// A message loop that can be told to refuse new timers, as one out of timers would; each
// engine tick arms a new one, so the engine stops ticking after the tick under way.
class CicloControllato final : public platform::MessageLoop {
public:
    explicit CicloControllato(platform::ManualClock& orologio) : ciclo_(orologio) {}

    bool nessunNuovoTimer = false;

    uint32_t SetTimer(uint32_t id, int32_t intervalMs, platform::TimerCallback callback) override {
        // Only a request for a new timer, id 0, is refused, with 0 in place of a timer id. A timer
        // armed earlier still fires, which the close tests rely on.
        if (id == 0 && nessunNuovoTimer) return 0;
        return ciclo_.SetTimer(id, intervalMs, std::move(callback));
    }
    bool KillTimer(uint32_t id) override { return ciclo_.KillTimer(id); }
    void Post(std::function<void()> task) override { ciclo_.Post(std::move(task)); }
    void ProcessPendingMessages() override { ciclo_.ProcessPendingMessages(); }
    void Run() override { ciclo_.Run(); }
    void Quit() override { ciclo_.Quit(); }

private:
    platform::PlainMessageLoop ciclo_;
};

// An installation in a temporary folder: a deployment file with an INI key and an encrypted
// default HTTP password, a configuration file with a work folder, and one session over the test
// services, its listener recording every event. A server product 2.1.15 is installed.
struct SessioneInstallata : ::testing::Test {
    // The order of the members matters, as they are destroyed in reverse: the session goes first,
    // then its listener, the services, the deployment settings, the loop and the clock, so nothing
    // outlives what it refers to. `dir` comes first because the paths below are built from it.
    fixtures::TempDir dir;
    std::string fileDistribuzione = dir.File(support::ImpostazioniDistribuzione::kNomeFile);
    std::string configurazione = dir.File("programma/VqRnConfigurazione.ini");
    platform::ManualClock clock;
    CicloControllato loop{clock};
    std::unique_ptr<support::ImpostazioniDistribuzione> distribuzione;
    std::unique_ptr<ServiziProva> servizi;
    support::PercorsiLavoro percorsi;
    RegistratoreEventi eventi;
    std::unique_ptr<Sessione> sessione;

    SessioneInstallata() {
        fixtures::WriteFile(fileDistribuzione,
                            std::string("[Distribuzione]\r\nChiaveIni=") + kChiave +
                                "\r\nUrlUpdate=http://127.0.0.1:1/predefinito\r\nHttpUtente=utente-distribuzione\r\n"
                                "[Piattaforma]\r\nFileRegistro=" + dir.File("hklm.reg") + "\r\n");
        // Comes after the plain text is written, since it adds one encrypted value to the file
        // that is already there.
        Cifra(fileDistribuzione, "Distribuzione", "HttpPassword", "Segreta.Distribuzione");
        ::chmod(fileDistribuzione.c_str(), 0600);
        fs::create_directories(dir.Path() / "lavoro");
        Configura("");
    }

    // Uses an INI object of its own, because the constructor needs it before any services exist.
    static void Cifra(const std::string& file, const char* sezione, const char* chiave, const std::string& valore) {
        support::VqFileIni ini;
        ini.KeyString(kChiave);
        ini.WriteIniEncrypted(file, sezione, chiave, valore);
    }

    // The configuration file: the work folder and `server` as its section "Server web update".
    void Configura(const std::string& server) {
        // Replaces the whole file, so values added by Cifra are lost and must be written again
        // afterwards. `server` goes last, which keeps its lines inside the section; each one needs
        // its own line ending.
        fixtures::WriteFile(configurazione, "[Percorsi]\r\nPercorsoLavoro=" + dir.File("lavoro") +
                                                "\r\n[Server web update]\r\n" + server);
    }

    // Reads the deployment, resolves the paths as the programs do and opens a new session.
    void Apri() {
        // Users go before what they use: the session refers to the services, and the services to
        // the deployment settings replaced just below.
        sessione.reset();
        servizi.reset();
        distribuzione = std::make_unique<support::ImpostazioniDistribuzione>(fileDistribuzione, dir.Path().string());
        servizi = std::make_unique<ServiziProva>(loop, clock, *distribuzione);
        // The new services start with an empty installer, so the product is added at every
        // opening. Its UpgradeCode is taken from the deployment read above, which ties it to the
        // server product whose version the engine looks up.
        servizi->installer.prodotti.push_back({.codice = "{S1}",
                                               .attributi = {{"InstalledProductName", "Vequor Server RN"},
                                                             {"VersionString", "2.1.15"}},
                                               .proprieta = {{{"UpgradeCode", distribuzione->CodiceUpgradeServer()}}}});
        const Servizi& s = servizi->Servizi();
        // FAIL returns from the lambda alone: a path error marks the test as failed, but Apri
        // carries on.
        percorsi = support::RisolviPercorsi(
            s.gobjFso, s.gobjFileIni, [](const std::string& messaggio, const std::string& dettaglio) { FAIL() << messaggio << " (" << dettaglio << ")"; }, configurazione);
        sessione = std::make_unique<Sessione>(s, percorsi);
        // Connected before any Avvia, so that the recording begins with the first state change.
        sessione->Connetti(&eventi);
    }

    VqSrvWebUpdate& Motore() { return sessione->Motore(); }

    // Opens and starts the session, then hands over a run whose manifest probe stays pending.
    void AvviaConTrasferimentoPendente() {
        Apri();
        sessione->Avvia();
        // Scripted before the run is requested, so the probe is already sure to stay unanswered
        // when the engine sends it.
        servizi->copione.Imposta(kManifesto, RispostaScriptata::Sospesa());
        Credenziali credenziali;
        credenziali.HttpUtente = "hu";
        credenziali.HttpPassword = "hp";
        sessione->Scarica(credenziali, VqSrvWebUpdate::kTutto);
        // Moves the manual clock in steps of 10 ms, letting the engine tick, until the probe is
        // under way. The limit of 10 simulated seconds keeps a run that goes wrong from looping
        // forever.
        const int64_t limite = clock.NowMs() + 10000;
        while (Motore().Attivita().Codice() != Codici::kSondaManifesto && clock.NowMs() < limite) clock.Advance(10);
        // A failure here leaves this helper, not the test that called it.
        ASSERT_EQ(Motore().Attivita().Codice(), Codici::kSondaManifesto);
        // Drops the events of the start and of the run so far; callers then compare just what
        // follows.
        eventi.Prendi();
    }
};

TEST_F(SessioneInstallata, TheStartHandsTheSettingsOverThenWaitsForStateFour) {
    struct Caso {
        const char* nome;
        std::string server;
        bool cifrate;  // ProxyPassword and HttpPassword written encrypted into the configuration
        const char* sigla;
        bool ignoraBlocco;
        const char* url;
        support::CampiConnessione campi;
    };
    // The first case sets every value itself, the second none. With nothing configured the proxy
    // port is handed back as "0", while URL, HTTP user and password fall back to those the
    // constructor wrote into the deployment file.
    const Caso casi[] = {
        {"the configuration's own values",
         "SiglaAggiornamenti=ABC\r\nIgnoraBloccoUpdate=-1\r\nUrlUpdate=http://127.0.0.1:8080/vqrn\r\n"
         "ProxyHost=proxy.lan\r\nProxyPorta=3128\r\nProxyUtente=pu\r\nHttpUtente=hu\r\n",
         true, "ABC", true, "http://127.0.0.1:8080/vqrn",
         {"proxy.lan", "3128", "pu", "Proxy.Segreta", "hu", "Http.Segreta", {}}},
        {"nothing configured: the deployment's URL, user and password", "", false, "", false,
         "http://127.0.0.1:1/predefinito", {"", "0", "", "", "utente-distribuzione", "Segreta.Distribuzione", {}}},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        Configura(caso.server);
        // After Configura, which would wipe these values, and before the session is opened and
        // started.
        if (caso.cifrate) {
            Cifra(configurazione, "Server web update", "ProxyPassword", "Proxy.Segreta");
            Cifra(configurazione, "Server web update", "HttpPassword", "Http.Segreta");
        }
        Apri();
        const support::CampiConnessione campi = sessione->Avvia();
        // Avvia returns once state 4 has been reported, so the whole sequence is already recorded
        // without the test moving the clock.
        EXPECT_EQ(eventi.Prendi(), (Eventi{"stato 1", "stato 3", "attivita 0", "stato 4"}));
        VqSrvWebUpdate& m = Motore();
        EXPECT_EQ(m.PercorsoAggiornamenti(), percorsi.gstrPercorsoAggiornamenti);
        EXPECT_EQ(m.PercorsoLog(), percorsi.gstrPercorsoLog);
        EXPECT_EQ(m.PercorsoApplicazione(), percorsi.gstrPercorsoApplicazione);
        EXPECT_EQ(m.PercorsoPubblicazioneAggiornamenti(), percorsi.gstrPercorsoPubblicazioneAggiornamenti);
        EXPECT_EQ(m.SiglaCliente(), caso.sigla);
        // The configuration writes this flag as -1, which must read as true; a missing entry reads
        // as false.
        EXPECT_EQ(m.IgnoraBloccoUpdate(), caso.ignoraBlocco);
        EXPECT_EQ(m.ApplicazioniDaScaricare(), VqSrvWebUpdate::kTutto);
        EXPECT_EQ(m.UrlUpdate(), caso.url);
        EXPECT_EQ(m.VersioneInstallata(), "2.1.15") << "the selection was in place when Inizializza read it";
        EXPECT_EQ(campi.ProxyHost, caso.campi.ProxyHost);
        EXPECT_EQ(campi.ProxyPorta, caso.campi.ProxyPorta);
        EXPECT_EQ(campi.ProxyUtente, caso.campi.ProxyUtente);
        EXPECT_EQ(campi.ProxyPassword, caso.campi.ProxyPassword);
        EXPECT_EQ(campi.HttpUtente, caso.campi.HttpUtente);
        EXPECT_EQ(campi.HttpPassword, caso.campi.HttpPassword);
    }
}

TEST_F(SessioneInstallata, AStartThatCannotSucceedThrows) {
    struct Caso {
        const char* nome;
        const char* server;
        bool nessunTimer;
        int32_t errore;
        const char* testo;
        int32_t stato;  // where the engine is left
    };
    // The two failures strike at different points. The rejected customer code leaves the engine in
    // state 0, before it is initialised; without a timer it gets as far as state 3 and waits there
    // for a tick that does not come.
    const Caso casi[] = {
        {"a customer code with a separator: the engine's own 380", "SiglaAggiornamenti=../CL\r\n", false, 380,
         "Invalid property value", 0},
        {"an engine whose timer never ticks: 1777 once the limit has passed", "", true, 1777, "avviato", 3},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        Configura(caso.server);
        // Set before the opening, so that the engine's very first timer is already refused.
        loop.nessunNuovoTimer = caso.nessunTimer;
        Apri();
        const int64_t inizio = clock.NowMs();
        AttendiErrore(caso.errore, [&] { sessione->Avvia(std::chrono::milliseconds(1000)); },
                      ::testing::HasSubstr(caso.testo));
        if (caso.errore == 1777) {
            // The wait itself moves the manual clock. With a limit of 1000 ms, the time spent must
            // reach 1000 but stay below 1000 plus one active interval.
            EXPECT_GE(clock.NowMs() - inizio, 1000);
            EXPECT_LT(clock.NowMs() - inizio, 1000 + VqSrvWebUpdate::kIntervalloAttivo) << "it gave up at the limit";
        }
        EXPECT_EQ(Motore().Stato().Codice(), caso.stato);
    }
}

TEST_F(SessioneInstallata, TheSearchFolderComesFromTheConfigurationOrFromTheProgram) {
    const std::string ricerca = dir.File("chiavetta");
    // The path is written with a trailing slash and expected back without it.
    Configura("PercorsoRicercaAggiornamenti=" + ricerca + "/\r\nUsaPercorsoRicercaAggiornamenti=1\r\n");
    Apri();
    sessione->Avvia();
    EXPECT_EQ(Motore().PercorsoRicercaAggiornamenti(), ricerca) << "read as the other paths are";
    EXPECT_TRUE(Motore().UsaPercorsoRicercaAggiornamenti());

    Configura("PercorsoRicercaAggiornamenti=" + ricerca + "\r\n");
    Apri();
    sessione->Avvia();
    EXPECT_EQ(Motore().PercorsoRicercaAggiornamenti(), ricerca);
    EXPECT_FALSE(Motore().UsaPercorsoRicercaAggiornamenti()) << "named but not switched on";

    // The configuration still names the other folder with its switch off; UsaCartella, called
    // before the start, overrides both the path and the switch.
    Apri();
    sessione->UsaCartella(dir.File("condivisione"));
    sessione->Avvia();
    EXPECT_EQ(Motore().PercorsoRicercaAggiornamenti(), dir.File("condivisione"));
    EXPECT_TRUE(Motore().UsaPercorsoRicercaAggiornamenti());
}

TEST_F(SessioneInstallata, AnUpdateTreeHeldByAnotherRunIsLeftAsItIs) {
    Apri();
    // Takes the lock under the same file name the session uses. It conflicts even within one
    // process, which is why the process reported below is the test's own.
    const platform::FolderLock altro(percorsi.gstrPercorsoAggiornamenti, ".vqrn-webupdate.lock");
    ASSERT_TRUE(altro.Held());
    // Caught by type, since 1777 is also the number of a wait that ran out; the type tells them
    // apart and carries the process that holds the folder.
    try {
        sessione->Avvia();
        FAIL() << "no error";
    } catch (const AggiornamentoInCorso& occupato) {
        EXPECT_EQ(occupato.Numero(), 1777);
        EXPECT_EQ(occupato.Processo(), ::getpid());
        EXPECT_NE(occupato.Descrizione().find(percorsi.gstrPercorsoAggiornamenti), std::string::npos);
    }
    EXPECT_EQ(Motore().Stato().Codice(), 0) << "the engine was not even configured";
    EXPECT_FALSE(fs::exists(percorsi.gstrPercorsoAggiornamenti + "/Download"));
}

TEST_F(SessioneInstallata, TheSessionHoldsTheUpdateTreeUntilItEnds) {
    Apri();
    sessione->Avvia();
    // The probing lock is a temporary that is gone at the end of the statement, so it cannot get
    // in the way of the later check.
    EXPECT_TRUE(platform::FolderLock(percorsi.gstrPercorsoAggiornamenti, ".vqrn-webupdate.lock").TakenByAnother());
    sessione->Chiudi();
    sessione.reset();
    EXPECT_TRUE(platform::FolderLock(percorsi.gstrPercorsoAggiornamenti, ".vqrn-webupdate.lock").Held());
}

TEST_F(SessioneInstallata, ScaricaHandsOverTheCredentialsTheProxyAndTheSelectionAndARunStartsOnTheNextTick) {
    struct Caso {
        const char* nome;
        Credenziali credenziali;
        const char* proxy;
        const char* proxyUtente;
        const char* proxyPassword;
    };
    // Host and port are joined as "proxy.lan:3128". The blanks around a host are trimmed first, so
    // "   " counts as empty: port, user and password are then ignored, and port 0 is no error.
    const Caso casi[] = {
        {"through a proxy", {"hu", "hp", "proxy.lan", 3128, "pu", "pp"}, "proxy.lan:3128", "pu", "pp"},
        {"no proxy host: every proxy setting is cleared", {"hu", "hp", "", 3128, "pu", "pp"}, "", "", ""},
        {"a host of blanks is no proxy, whatever its port", {"hu", "hp", "   ", 0, "pu", "pp"}, "", "", ""},
        {"the host goes without blanks around it", {"hu", "hp", " proxy.lan\t", 8080, "", ""}, "proxy.lan:8080", "", ""},
    };
    Apri();
    sessione->Avvia();
    // One unanswered reply serves all the cases: each run stays at its probe until it is cancelled
    // at the end of the pass.
    servizi->copione.Imposta(kManifesto, RispostaScriptata::Sospesa());
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        eventi.Prendi();
        // The recorded requests pile up over the cases, so the new one is recognised by the count
        // growing by one.
        const size_t prima = servizi->copione.Richieste().size();
        sessione->Scarica(caso.credenziali, VqSrvWebUpdate::kFormati);
        EXPECT_EQ(eventi.Prendi(), (Eventi{"errore 0"}));
        EXPECT_EQ(Motore().ApplicazioniDaScaricare(), VqSrvWebUpdate::kFormati);
        // Scarica has only noted the request so far. The first tick reports activity 1, and the
        // second sends the probe checked below.
        clock.Advance(VqSrvWebUpdate::kIntervalloAttivo);
        EXPECT_EQ(eventi.Prendi(), (Eventi{"attivita 1"}));
        clock.Advance(VqSrvWebUpdate::kIntervalloAttivo);
        ASSERT_EQ(servizi->copione.Richieste().size(), prima + 1);
        const fixtures::RichiestaRegistrata& sonda = servizi->copione.Richieste().back();
        EXPECT_EQ(sonda.utente, "hu");
        EXPECT_EQ(sonda.password, "hp");
        EXPECT_EQ(sonda.proxy, caso.proxy);
        EXPECT_EQ(sonda.proxyUtente, caso.proxyUtente);
        EXPECT_EQ(sonda.proxyPassword, caso.proxyPassword);
        // With a run under way a second request is refused with 445, whatever its selection.
        AttendiErrore(445, [&] { sessione->Scarica(caso.credenziali, VqSrvWebUpdate::kTutto); });
        Motore().Annulla(true);
        // The cancel is carried out on a tick. The engine must be idle again before the next case,
        // or its Scarica would be refused too.
        clock.Advance(VqSrvWebUpdate::kIntervalloAttivo);
        ASSERT_EQ(Motore().Attivita().Codice(), Codici::kNessunaAttivita);
    }
}

TEST_F(SessioneInstallata, AProxyHostWithoutAUsablePortStartsNoRun) {
    Apri();
    sessione->Avvia();
    eventi.Prendi();
    // 0 and 65536 lie just outside the valid range of 1 to 65535, and -1 stands for the negatives.
    // The message must name the setting, its section and the configuration file.
    for (const int32_t porta : {0, -1, 65536}) {
        AttendiErrore(380, [&] { sessione->Scarica({"hu", "hp", "proxy.lan", porta, "", ""}, VqSrvWebUpdate::kTutto); },
                      ::testing::Eq("La porta del proxy non è valida: indicare un numero intero da 1 a 65535 "
                                    "(ProxyPorta della sezione [Server web update] di " + configurazione + ")."));
    }
    // Gives the engine a tick in which an accepted run would have shown itself.
    clock.Advance(VqSrvWebUpdate::kIntervalloAttivo);
    EXPECT_TRUE(eventi.Prendi().empty()) << "nothing was asked of the engine";
    EXPECT_TRUE(servizi->copione.Richieste().empty());
}

TEST_F(SessioneInstallata, ChiudiStopsAndTerminatesAStartedEngine) {
    Apri();
    sessione->Chiudi();
    EXPECT_TRUE(eventi.Prendi().empty()) << "an engine never started is left alone";
    sessione->Avvia();
    eventi.Prendi();
    sessione->Chiudi();
    // The stop comes first, from state 5 to state 2 with error and activity reset in between;
    // state 6 then marks the end. A second close, below, must add nothing to this.
    EXPECT_EQ(eventi.Prendi(), (Eventi{"stato 5", "errore 0", "attivita 0", "stato 2", "stato 6"}));
    EXPECT_FALSE(Motore().Inizializzato());
    EXPECT_EQ(Motore().WebUpdateEventi(), nullptr);
    sessione->Chiudi();
    EXPECT_TRUE(eventi.Prendi().empty());
}

TEST_F(SessioneInstallata, ChiudiDuringATransferCancelsItWaitsThenStopsAndTerminates) {
    AvviaConTrasferimentoPendente();
    sessione->Chiudi();
    // The cancelled transfer reports error 6 and a return to no activity before the stop begins;
    // from "stato 5" on, the events are those of closing an idle engine.
    EXPECT_EQ(eventi.Prendi(),
              (Eventi{"errore 6", "attivita 0", "stato 5", "errore 0", "attivita 0", "stato 2", "stato 6"}));
    EXPECT_TRUE(servizi->copione.Richieste().back().interrotta);
    // The local file of the interrupted transfer must not be left behind.
    EXPECT_FALSE(fs::exists(servizi->copione.Richieste().back().fileLocale));
    EXPECT_FALSE(Motore().Inizializzato());
}

TEST_F(SessioneInstallata, AChiudiWhoseWaitRunsOutThrows1777AndLeavesTheEngineWhereItWas) {
    struct Caso {
        const char* nome;
        bool dopoUnTick;  // the tick already armed has run before the close
        const char* testo;
        int32_t attivita, stato;
    };
    // What differs is who gets the last tick. Spent before the close, it leaves the probe in
    // place: activity 2, state 4. Still armed, it fires during the wait and carries out the
    // cancel, so activity is 0, but the stop then asked for stays at state 5.
    const Caso casi[] = {
        {"the engine stopped ticking during the transfer: the cancel is never seen", true, "fermato", 2, 4},
        {"its last tick aborts the transfer, then the stop is never carried out", false, "arrestato", 0, 5},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        // The pass before left timers refused, and the helper needs a ticking engine to reach its
        // probe.
        loop.nessunNuovoTimer = false;
        AvviaConTrasferimentoPendente();
        // From here on the tick already armed is the last one the engine gets.
        loop.nessunNuovoTimer = true;
        if (caso.dopoUnTick) clock.Advance(VqSrvWebUpdate::kIntervalloAttivo);
        AttendiErrore(1777, [&] { sessione->Chiudi(std::chrono::milliseconds(2000)); }, ::testing::HasSubstr(caso.testo));
        EXPECT_EQ(Motore().Attivita().Codice(), caso.attivita);
        EXPECT_EQ(Motore().Stato().Codice(), caso.stato);
        // A close that gives up does not terminate the engine, which stays initialised.
        EXPECT_TRUE(Motore().Inizializzato());
    }
}

TEST_F(SessioneInstallata, TheDestructorNeverWaitsAndReportsNothingMore) {
    struct Caso {
        const char* nome;
        std::function<void(SessioneInstallata&)> prepara;
    };
    // Two states in which a destructor that closed the session properly would have something to
    // wait for or report: an unanswered probe, and an engine stopped but not terminated.
    const Caso casi[] = {
        {"with a transfer under way", [](SessioneInstallata& i) { i.AvviaConTrasferimentoPendente(); }},
        {"with the engine stopped",
         [](SessioneInstallata& i) {
             i.Apri();
             i.sessione->Avvia();
             i.Motore().Arresta();
             i.clock.Advance(VqSrvWebUpdate::kIntervalloAttivo);
             ASSERT_EQ(i.Motore().Stato().Codice(), Codici::kStatoArrestato);
         }},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        caso.prepara(*this);
        eventi.Prendi();
        // Waiting on this loop moves the manual clock, as the timeout tests show, so an unchanged
        // time proves that the destructor did not wait.
        const int64_t prima = clock.NowMs();
        sessione.reset();
        EXPECT_EQ(clock.NowMs(), prima);
        // A simulated minute gives any timer left behind the chance to fire; it must neither reach
        // the destroyed session nor record an event.
        clock.Advance(60000);
        EXPECT_TRUE(eventi.eventi.empty()) << "the listener was detached first";
    }
}

}  // namespace
}  // namespace engine
