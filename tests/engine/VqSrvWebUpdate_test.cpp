/*
 * Drives the update engine through its life on a manual clock: configuration, Inizializza, Avvia,
 * a requested run, suspension, stop and Termina. Start, suspend and stop first set a passing state
 * (3, 7, 5), and a later timer tick settles it (4, 8, 2). Events are collected as text, and Prendi
 * hands them over and empties the list, so each check sees only what happened since the one
 * before. Most tests therefore depend on the exact order of calls, clock steps and Prendi.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "AmbienteMotore.h"
#include "ErroreAtteso.h"
#include "fixtures/TempDir.h"

namespace engine {
namespace {

using Eventi = std::vector<std::string>;

// The installed versions come from a products file, as on a real installation.
struct Motore : ::testing::Test, AmbienteMotore {
    Motore() : AmbienteMotore(kInstallerReale) {}
    // The AmbienteMotore base is built before this member, so motore already points to an engine
    // when the reference is bound.
    VqSrvWebUpdate& m = *motore;
};

TEST_F(Motore, AFreshEngineIsNotInitialisedAndHidesItsVersions) {
    EXPECT_EQ(m.Stato().Codice(), 0);
    EXPECT_EQ(m.Attivita().Codice(), 0);
    EXPECT_EQ(m.Errore().Codice(), 0);
    EXPECT_FALSE(m.Inizializzato());
    EXPECT_EQ(m.AggiornamentiRilevati(), 0);
    EXPECT_GT(m.ProcessId(), 0);
    // The calls are wrapped so that each runs inside AttendiErrore. All of them hit the same
    // engine, so a refused call must leave it uninitialised for the next to be refused as well.
    const std::function<void()> vietati[] = {
        [&] { m.VersioneInstallata(); },
        [&] { m.VersioneInstallataEstesa(); },
        [&] { m.VersioneAggiornamentoVqRnMsi(); },
        [&] { m.VersioneAggiornamentoVqRnMsp(); },
        [&] { m.VersioneAggiornamentoVhRnMsi(); },
        [&] { m.VersioneAggiornamentoVhRnMsp(); },
        [&] { m.Avvia(); },
        [&] { m.Arresta(); },
        [&] { m.Sospendi(); },
        [&] { m.Termina(); },
        [&] { m.CheckUpdate(); },
    };
    for (const auto& vietato : vietati) AttendiErrore(445, vietato);
}

TEST_F(Motore, InizializzaWithoutASinkFailsWithNinetyOne) {
    Configura();
    // The sink is taken away after Configura, so that it is the only thing wrong with an otherwise
    // complete setup.
    m.WebUpdateEventi(nullptr);
    AttendiErrore(91, [&] { m.Inizializza(); });
    EXPECT_FALSE(m.Inizializzato());
}

TEST_F(Motore, InizializzaChecksTheFoldersThenTheUrlAndCreatesNothingOnFailure) {
    struct Caso {
        const char* nome;
        std::function<void(VqSrvWebUpdate&, AmbienteMotore&)> guasto;
        int32_t errore;
    };
    // The last case breaks both a folder and the URL. Getting 76 and not 380 is what proves that
    // the folders are checked first.
    const Caso casi[] = {
        {"no update folder", [](auto& m, auto&) { m.PercorsoAggiornamenti(""); }, 76},
        {"missing update folder", [](auto& m, auto& a) { m.PercorsoAggiornamenti(a.dir.File("nessuna")); }, 76},
        {"missing log folder", [](auto& m, auto& a) { m.PercorsoLog(a.dir.File("nessuna")); }, 76},
        {"no application folder", [](auto& m, auto&) { m.PercorsoApplicazione(""); }, 76},
        {"no URL", [](auto& m, auto&) { m.UrlUpdate(""); }, 380},
        {"customer code climbing out", [](auto& m, auto&) { m.SiglaCliente("../../CL"); }, 380},
        {"customer code with a backslash", [](auto& m, auto&) { m.SiglaCliente("..\\CL"); }, 380},
        {"no URL and no log folder", [](auto& m, auto&) { m.UrlUpdate(""); m.PercorsoLog(""); }, 76},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        // Each case needs its own environment, because a fault left in a shared one would decide
        // the result of the cases after it.
        AmbienteMotore a;
        a.Configura();
        caso.guasto(*a.motore, a);
        AttendiErrore(caso.errore, [&] { a.motore->Inizializza(); });
        EXPECT_FALSE(a.motore->Inizializzato());
        // A missing Download folder and an empty event list show that the checks are over before
        // the first folder is made or the first event is raised.
        EXPECT_FALSE(std::filesystem::exists(a.aggiornamenti + "/Download"));
        EXPECT_TRUE(a.eventi.eventi.empty());
    }
}

TEST_F(Motore, InizializzaCreatesOnlyTheMissingWorkingFolders) {
    // Writing this file makes Nuovo exist beforehand, so the test can tell a folder left alone
    // from one emptied or made again.
    fixtures::WriteFile(aggiornamenti + "/Nuovo/vecchio.txt", "resta");
    Configura();
    m.Inizializza();
    EXPECT_TRUE(m.Inizializzato());
    EXPECT_TRUE(std::filesystem::is_directory(aggiornamenti + "/Download"));
    EXPECT_TRUE(std::filesystem::is_directory(aggiornamenti + "/Corrente"));
    EXPECT_EQ(fixtures::ReadFile(aggiornamenti + "/Nuovo/vecchio.txt"), "resta");
    EXPECT_EQ(eventi.Prendi(), (Eventi{"stato 1"}));
}

TEST_F(Motore, AfterInizializzaOnlyTheCredentialsCanChange) {
    Configura();
    m.Inizializza();
    AttendiErrore(445, [&] { m.Inizializza(); });
    const std::function<void()> vietati[] = {
        [&] { m.UrlUpdate("http://127.0.0.1/altro"); },
        [&] { m.PercorsoAggiornamenti(dir.File("x")); },
        [&] { m.PercorsoLog(dir.File("x")); },
        [&] { m.PercorsoApplicazione(dir.File("x")); },
        [&] { m.PercorsoRicercaAggiornamenti(dir.File("x")); },
        [&] { m.PercorsoPubblicazioneAggiornamenti(dir.File("x")); },
        [&] { m.SiglaCliente("XY"); },
        [&] { m.IgnoraBloccoUpdate(true); },
        [&] { m.WebUpdateEventi(nullptr); },
    };
    for (const auto& vietato : vietati) AttendiErrore(445, vietato);
    // The refused setter must also have left the value from Configura untouched.
    EXPECT_EQ(m.UrlUpdate(), "http://127.0.0.1:1/vqrn");
    m.HttpUtente("utente");
    m.HttpPassword("segreta");
    EXPECT_EQ(m.HttpUtente(), "utente");
    EXPECT_EQ(m.HttpPassword(), "segreta");
}

TEST_F(Motore, WithNeitherServerNorClientBothVersionsSayNothingIsSelected) {
    // The argument selects the products. 4 covers neither server nor client, and the version
    // properties then return a message instead of raising an error.
    Configura(4);
    m.Inizializza();
    EXPECT_EQ(m.VersioneInstallata(), "Nessuna applicazione impostata per il download");
    EXPECT_EQ(m.VersioneInstallataEstesa(), "Nessuna applicazione impostata per il download");
    EXPECT_EQ(m.VersioneAggiornamentoVqRnMsi(), "");
}

TEST_F(Motore, TheInstalledVersionIsThatOfTheSelectedProduct) {
    fixtures::WriteFile(fileProdotti, std::string("[{A}]\nInstalledProductName=Vequor Server RN\nVersionString=2.1.15\n") +
                                          "UpgradeCode=" + kCodiceServer + "\n"
                                          "[{B}]\nInstalledProductName=Vequor Client RN\nVersionString=3.0.7\n"
                                          "UpgradeCode=" + kCodiceClient + "\n");
    struct Caso {
        int32_t selezione;
        const char* breve;
        const char* estesa;
    };
    // 15 includes the client's bit 2 and still gives the server's 2.1.15, so the server goes first
    // when both are selected. 8 includes neither.
    for (const Caso& caso : {Caso{15, "2.1.15", "0002.0001.0000.0015"}, Caso{2, "3.0.7", "0003.0000.0000.0007"},
                             Caso{8, "Nessuna applicazione impostata per il download",
                                  "Nessuna applicazione impostata per il download"}}) {
        AmbienteMotore a(kInstallerReale);
        // Inizializza reads the products file, so the copy has to be in this environment's own
        // folder before that call.
        fixtures::WriteFile(a.fileProdotti, fixtures::ReadFile(fileProdotti));
        a.Configura(caso.selezione);
        a.motore->Inizializza();
        EXPECT_EQ(a.motore->VersioneInstallata(), caso.breve);
        EXPECT_EQ(a.motore->VersioneInstallataEstesa(), caso.estesa);
    }
}

TEST_F(Motore, AnUnreadableProductsFileReportsErrorSevenAndLeavesTheVersionsEmpty) {
    std::filesystem::create_directories(fileProdotti);  // a folder where the file should be
    Configura(1);
    m.Inizializza();
    // The read error is reported but does not stop the start: state 1 still follows error 7.
    EXPECT_EQ(eventi.Prendi(), (Eventi{"errore 7", "stato 1"}));
    // The end of the text is the system's own message for reading a folder as a file, so this
    // comparison depends on the platform's wording.
    EXPECT_EQ(m.Errore().Dettaglio(), "il file dei prodotti installati " + fileProdotti +
                                          " (FileProdottiInstallati di VqRnDistribuzione.ini) non si può leggere: Is a "
                                          "directory");
    EXPECT_EQ(m.NotaProdottoInstallato(), "") << "error 7 says it already";
    EXPECT_EQ(m.VersioneInstallataEstesa(), "");
    EXPECT_EQ(m.VersioneInstallata(), "");
}

TEST_F(Motore, StartingTicksFromThreeToFourAndASecondStartIsRefused) {
    Configura();
    m.Inizializza();
    eventi.Prendi();
    m.Avvia();
    AttendiErrore(445, [&] { m.Avvia(); });
    EXPECT_EQ(eventi.Prendi(), (Eventi{"stato 3"}));
    // 249 is one short of the 250 interval, so nothing may happen yet; the single unit added next
    // brings the tick.
    clock.Advance(249);
    EXPECT_TRUE(eventi.eventi.empty());
    clock.Advance(1);
    EXPECT_EQ(eventi.Prendi(), (Eventi{"attivita 0", "stato 4"}));
    // Once idle the engine ticks only every 60000. Requests that need a quick answer shorten the
    // interval again.
    EXPECT_EQ(VqSrvWebUpdateProva::IntervalloTimer(m), 60000);
    AttendiErrore(445, [&] { m.Avvia(); });
}

TEST_F(Motore, CheckUpdateStartsARunOnTheNextTick) {
    Avvia();
    m.CheckUpdate();
    // The request itself only clears the error and shortens the timer. The run begins on the tick,
    // with activity 1.
    EXPECT_EQ(eventi.Prendi(), (Eventi{"errore 0"}));
    EXPECT_EQ(VqSrvWebUpdateProva::IntervalloTimer(m), 250);
    clock.Advance(250);
    EXPECT_EQ(eventi.Prendi(), (Eventi{"attivita 1"}));
    // While a run is under way a second request and the idle-only setters are refused.
    m.CheckUpdate();
    EXPECT_TRUE(eventi.eventi.empty());
    AttendiErrore(445, [&] { m.ApplicazioniDaScaricare(4); });
    AttendiErrore(445, [&] { m.UsaPercorsoRicercaAggiornamenti(true); });
    m.Annulla(true);
    EXPECT_TRUE(m.Annulla());
}

TEST_F(Motore, CancelWhileIdleReadsBackFalse) {
    Avvia();
    // With no run to cancel the request is not kept, so it cannot cancel a run started later.
    m.Annulla(true);
    EXPECT_FALSE(m.Annulla());
}

TEST_F(Motore, SuspendingAndResuming) {
    Avvia();
    m.Sospendi();
    EXPECT_EQ(eventi.Prendi(), (Eventi{"stato 7"}));
    EXPECT_EQ(VqSrvWebUpdateProva::IntervalloTimer(m), 250);
    clock.Advance(250);
    EXPECT_EQ(eventi.Prendi(), (Eventi{"attivita 0", "stato 8"}));
    m.Sospendi();  // not in state 4: nothing
    EXPECT_TRUE(eventi.eventi.empty());
    // Resuming from state 8 goes straight to 4 inside the call, without state 3 or a tick in
    // between.
    m.Avvia();
    EXPECT_EQ(eventi.Prendi(), (Eventi{"stato 4"}));
    EXPECT_EQ(VqSrvWebUpdateProva::IntervalloTimer(m), 60000);
}

TEST_F(Motore, TerminateOnlyAfterAStop) {
    Avvia();
    // An engine that is initialised but not stopped gives 361. 445 is what Termina gives once the
    // engine is no longer initialised, as the last line shows.
    AttendiErrore(361, [&] { m.Termina(); });
    m.Arresta();
    AttendiErrore(445, [&] { m.Arresta(); });
    EXPECT_EQ(eventi.Prendi(), (Eventi{"stato 5"}));
    clock.Advance(250);
    EXPECT_EQ(eventi.Prendi(), (Eventi{"errore 0", "attivita 0", "stato 2"}));
    // Two full idle intervals pass, so a timer left running would show itself.
    clock.Advance(120000);
    EXPECT_TRUE(eventi.eventi.empty()) << "a stopped engine does not tick";
    m.Termina();
    // The sink must still be connected when state 6 is raised; it is released within the same
    // call, as the null below shows.
    EXPECT_EQ(eventi.Prendi(), (Eventi{"stato 6"}));
    EXPECT_FALSE(m.Inizializzato());
    EXPECT_EQ(m.WebUpdateEventi(), nullptr);
    AttendiErrore(445, [&] { m.Termina(); });
}

TEST_F(Motore, AStoppedEngineStartsAgain) {
    Avvia();
    m.Arresta();
    clock.Advance(250);
    eventi.Prendi();
    m.Avvia();
    clock.Advance(250);
    // Unlike a resume after suspension, a start after a stop goes through state 3 and waits for a
    // tick.
    EXPECT_EQ(eventi.Prendi(), (Eventi{"stato 3", "attivita 0", "stato 4"}));
}

// The services outlive every engine: one engine going takes nothing from another.
TEST_F(Motore, TwoEnginesOnTheSameServicesLiveSideBySide) {
    Avvia();
    {
        // The second engine is destroyed at the end of this block, while the first is still
        // running on the same services.
        VqSrvWebUpdate secondo(servizi->Servizi());
        EXPECT_EQ(secondo.Stato().Codice(), 0);
        EXPECT_EQ(m.Stato().Codice(), 4);
    }
    EXPECT_EQ(m.Stato().Descrizione(), servizi->Servizi().gobjResDll.LoadDllString(104)) << "texts still come";
    m.CheckUpdate();
    // Two active intervals are two ticks: the first begins the run with activity 1, the second
    // takes it to activity 2.
    clock.Advance(2 * VqSrvWebUpdate::kIntervalloAttivo);
    EXPECT_EQ(m.Attivita().Codice(), 2) << "the first engine still ticks, empties Download and asks for the manifest";
}

}  // namespace
}  // namespace engine
