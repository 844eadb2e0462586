// The download sequencer over scripted transfers: every step, every end of a transfer, every
// cancel, tick by tick on a manual clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "AmbienteMotore.h"
#include "EsecuzioneCompleta.h"
#include "engine/Codici.h"
#include "fixtures/InsiemeAggiornamento.h"
#include "fixtures/TempDir.h"
#include "fixtures/ZipBuilder.h"
#include "platform/FileSystem.h"
#include "platform/HttpTransfer.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using Eventi = std::vector<std::string>;
using Nomi = std::vector<std::string>;
using fixtures::RispostaScriptata;
using fixtures::ScriviInsieme;

// One tick is the engine's own active interval, so advancing by it fires the timer once and lets a
// test follow a run step by step.
constexpr int32_t kTick = VqSrvWebUpdate::kIntervalloAttivo;
constexpr size_t kMassimoTick = 200;
constexpr const char* kManifesto = "VQRNUpdate.cfg";
// The format version is the one accepted, but no package is offered. The run therefore gets
// through the analysis and ends with error 3 instead of being refused as another format.
constexpr const char* kSenzaNovita = "[Ini]\r\nVersione=0002.0000.0000.0000\r\n";
// The archives of the full set in the order of their decide codes.
const Nomi kArchivi = {"VQRNUpdate.zip", "Vequor Server RN.zip", "Vequor Client RN.zip", "VQRNPatch.zip",
                       "VHRNPatch.zip", "CLVQRNFormati.zip", "VQRNFirme.zip"};
// What a successful run publishes.
const Nomi kPubblicati = {"VQRNUpdate.zip", "Vequor Server RN.zip", "VQRNPatch.zip", "Vequor Client RN.zip",
                          "VHRNPatch.zip", "CLVQRNFormati.zip", "VQRNFirme.zip", kManifesto};

// Whether `parte` occurs in `eventi` as consecutive events.
::testing::AssertionResult Segue(const Eventi& eventi, const Eventi& parte) {
    // The events must be adjacent and in order, so an unexpected event between two expected ones
    // makes the search fail. The failure prints the whole run, since the position of the mismatch
    // is not known.
    if (std::search(eventi.begin(), eventi.end(), parte.begin(), parte.end()) != eventi.end()) {
        return ::testing::AssertionSuccess();
    }
    auto fallimento = ::testing::AssertionFailure() << "not in the run:";
    for (const auto& e : eventi) fallimento << " [" << e << "]";
    return fallimento;
}

// The files a run over HTTP asks for: the manifest's probe and transfer, then `archivi`.
Nomi ConManifesto(const Nomi& archivi) {
    // The manifest's name stands twice because the probe and the real transfer both ask for the
    // same file.
    Nomi nomi = {kManifesto, kManifesto};
    nomi.insert(nomi.end(), archivi.begin(), archivi.end());
    return nomi;
}

// An engine whose update server is the scripted one serving `sito`, for customer "CL", with
// nothing installed and nothing published yet.
struct Banco : AmbienteMotore {
    fixtures::TempDir sitoDir;
    fs::path sito = sitoDir.Path();
    // The base is built before these members, so `motore` can already be bound to the short name
    // here.
    VqSrvWebUpdate& m = *motore;

    // The site is still empty at this point; a test fills it before its run, or sets scripted
    // answers instead.
    Banco() { Http().Servi(sito); }

    // Brings the engine to state 4; `prima` may still change the settings of Inizializza.
    void Prepara(int32_t selezione = VqSrvWebUpdate::kTutto, const std::function<void()>& prima = {}) {
        Configura(selezione);
        m.SiglaCliente("CL");
        // The hook runs after Configura, so it can replace a value set there, and before
        // Inizializza, so the engine starts with the replacement.
        if (prima) prima();
        m.Inizializza();
        m.Avvia();
        clock.Advance(kTick);
        // The credentials are given to an engine already started, and the requests of the next run
        // carry them.
        m.HttpUtente("vqrnupdate");
        m.HttpPassword("Segreta.1");
        // Events of the start are thrown away here, so that the exact event lists in the tests
        // begin with the run.
        eventi.Prendi();
    }

    // The Gets of `file` before the `volta`-th one answer what the site holds; that one and
    // every later one get `risposta`.
    void RispondiDallaVolta(const std::string& file, int32_t volta, const RispostaScriptata& risposta) {
        // For `volta` 2 the list holds one good answer followed by `risposta`; for 1 it holds
        // `risposta` alone. The site's file is read now, so it must be written before this call
        // when `volta` is above 1. A value below 1 would turn into an enormous size.
        std::vector<RispostaScriptata> risposte(static_cast<size_t>(volta - 1),
                                                RispostaScriptata::Ok(fixtures::ReadFile(sito / file)));
        risposte.push_back(risposta);
        Http().Imposta(file, std::move(risposte));
    }

    void Tick() { Avanza(kTick); }

    // Lets time pass in small steps until `fatto` holds.
    void AvanzaFinche(const std::function<bool()>& fatto) {
        // 200 times 25 steps of 10 ms are at most 50 seconds of the manual clock. The small steps
        // let a test stop between two ticks, in a state that whole ticks would jump over.
        for (size_t passo = 0; passo < kMassimoTick * 25 && !fatto(); ++passo) Avanza(10);
        ASSERT_TRUE(fatto()) << "the engine never got there";
    }

    // Asks for a run and ticks until it is over and a stop asked on the way is carried out;
    // returns the activity after each tick.
    std::vector<int32_t> Esegui() {
        // A stop asked during a run is carried out one tick after the activity has returned to
        // none, so the loop also waits for that state to pass. Since the body runs before the
        // test, the list has at least one entry, and for a completed run it ends with 0.
        std::vector<int32_t> passi;
        m.CheckUpdate();
        do {
            Tick();
            passi.push_back(m.Attivita().Codice());
        } while ((m.Attivita().Codice() != Codici::kNessunaAttivita ||
                  m.Stato().Codice() == Codici::kStatoArrestoInCorso) &&
                 passi.size() < kMassimoTick);
        EXPECT_LT(passi.size(), kMassimoTick) << "the run does not end";
        return passi;
    }

    // Progress reports depend on sizes and timing, so they are left out and the remaining events
    // can be compared as an exact list.
    Eventi Svolgimento() { return eventi.PrendiSenzaAvanzamento(); }
    // A download carries the prefix Tmp_ while it sits in the Download folder; once in Nuovo the
    // same package has its plain name.
    std::string Scaricato(const std::string& nome) const { return aggiornamenti + "/Download/Tmp_" + nome; }
    std::string Nuovo(const std::string& nome) const { return aggiornamenti + "/Nuovo/" + nome; }
};

// Tests that need one engine inherit it and use its members directly. Tables whose rows must not
// affect each other use a plain TEST and build a Banco per row instead.
struct Sequenza : ::testing::Test, Banco {};

TEST_F(Sequenza, AGoodRunFetchesEveryPackageInItsOrderThenUnpacksAndPublishes) {
    ScriviInsieme(sito);
    Prepara();
    Esegui();
    VerificaEsecuzioneCompleta(*this, sito);

    // Nine requests are expected, two for the manifest and seven for the archives. The fatal check
    // protects the indexes used below.
    ASSERT_EQ(Http().FileRichiesti(), ConManifesto(kArchivi));
    const auto& richieste = Http().Richieste();
    // The probe writes to a name of its own, so its body cannot be taken for the manifest that the
    // second request brings.
    EXPECT_EQ(richieste[0].fileLocale, aggiornamenti + "/Download/tmp~VqRnUpdate.html") << "the probe";
    EXPECT_EQ(richieste[1].fileLocale, Scaricato(kManifesto));
    // The blanks become %20 in the URL alone; the local name checked below keeps them.
    EXPECT_EQ(richieste[3].url, "http://127.0.0.1:1/vqrn/Vequor%20Server%20RN.zip");
    // The prefix CL is the customer code set in Prepara.
    EXPECT_EQ(richieste[7].url, "http://127.0.0.1:1/vqrn/CLVQRNFormati.zip");
    for (size_t i = 2; i < richieste.size(); ++i) EXPECT_EQ(richieste[i].fileLocale, Scaricato(richieste[i].nomeFile));
    for (const auto& r : richieste) {
        EXPECT_EQ(r.utente, "vqrnupdate") << r.nomeFile;
        EXPECT_EQ(r.password, "Segreta.1") << r.nomeFile;
        EXPECT_EQ(r.proxy, "") << r.nomeFile;
        EXPECT_FALSE(r.interrotta) << r.nomeFile;
    }

    // 60000 is the idle interval the timer returns to after a run, against 250 while there is work
    // to do.
    EXPECT_EQ(VqSrvWebUpdateProva::IntervalloTimer(m), 60000);
}

TEST_F(Sequenza, WhatAnEarlierRunLeftInDownloadGoesFirstAndIsNeverUnpacked) {
    ScriviInsieme(sito);
    Prepara(VqSrvWebUpdate::kFormati);
    // The leftover bears the name of a real download, but of a package that a run for the formats
    // does not ask for. No new transfer would overwrite it, so only the clearing at the start can
    // keep it from being unpacked.
    fixtures::ZipBuilder().File("vecchio.txt", "x").Write(Scaricato("VQRNFirme.zip"));
    // A folder with a file in it has to go as well, which takes a recursive removal.
    fixtures::WriteFile(aggiornamenti + "/Download/Vecchia/file.txt", "x");
    Esegui();
    EXPECT_EQ(m.Errore().Codice(), 8);
    EXPECT_FALSE(fs::exists(Nuovo("vecchio.txt"))) << "unpacking takes what came, so nothing else may be there";
    EXPECT_FALSE(fs::exists(pubblicazione + "/VQRNFirme.zip"));
    EXPECT_FALSE(fs::exists(aggiornamenti + "/Download/Vecchia"));
}

TEST_F(Sequenza, TheProxyRecordReachesEveryTransferOfTheRunThatStartsWithIt) {
    struct Caso {
        const char* nome;
        std::string host;
        const char* proxy;
        const char* utente;
        const char* password;
    };
    const Caso casi[] = {
        {"a proxy host: host and port, then its user and password", "proxy", "proxy:8080", "pu", "pp"},
        {"no host: all three cleared though the port and credentials hold values", "", "", "", ""},
    };
    ScriviInsieme(sito);
    Prepara(VqSrvWebUpdate::kFirme);
    // A change during a run waits for the next run.
    eventi.Reazione = [&](const std::string& e) {
        // The host changes when the manifest's transfer begins, with three of the four requests
        // not yet checked for it. If the engine read the record at each transfer, the later ones
        // would show "cambiato".
        if (e == "attivita 4") m.Proxy().Host("cambiato");
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        m.Proxy().Host(caso.host);
        // Port, user and password hold values in both rows. In the second the empty host alone
        // must clear them, so that no proxy credentials go out without a proxy.
        m.Proxy().Porta(8080);
        m.Proxy().Utente("pu");
        m.Proxy().Password("pp");
        // The request list goes on growing across the rows, so each row looks only at what was
        // added after this count.
        const size_t prima = Http().Richieste().size();
        Esegui();
        ASSERT_EQ(Http().Richieste().size(), prima + 4) << "probe, manifest, update module, signatures";
        for (size_t i = prima; i < Http().Richieste().size(); ++i) {
            const auto& r = Http().Richieste()[i];
            EXPECT_EQ(r.proxy, caso.proxy) << r.nomeFile;
            EXPECT_EQ(r.proxyUtente, caso.utente) << r.nomeFile;
            EXPECT_EQ(r.proxyPassword, caso.password) << r.nomeFile;
        }
    }
}

TEST_F(Sequenza, WithNothingNewerEachStepTakesATickAndTheRunEndsWithErrorThree) {
    fixtures::WriteFile(sito / kManifesto, kSenzaNovita);
    Prepara();
    // The list shows where the run stands after each tick, the event list below what was
    // announced. Codes 3, 5 and 6 pass between two ticks and appear only as events; the decide
    // steps 9 to 21 and the closing 37 appear only here, since with nothing to fetch they are
    // silent.
    EXPECT_EQ(Esegui(), (std::vector<int32_t>{1, 2, 4, 7, 9, 11, 13, 15, 17, 19, 21, 37, 0}))
        << "the probe and the manifest on their way, then every decide step on its own tick, without events";
    EXPECT_EQ(Svolgimento(), (Eventi{"errore 0", "attivita 1", "attivita 2", "attivita 3", "attivita 4", "attivita 5",
                                     "attivita 6", "errore 3", "attivita 7", "attivita 0"}));
    EXPECT_EQ(m.AggiornamentiRilevati(), 0);
    EXPECT_EQ(Http().FileRichiesti(), ConManifesto({}));
    // With no update found, neither the manifest nor a package reaches Nuovo or the publication
    // folder.
    EXPECT_TRUE(fs::is_empty(pubblicazione));
    EXPECT_TRUE(fs::is_empty(aggiornamenti + "/Nuovo"));
    EXPECT_EQ(VqSrvWebUpdateProva::IntervalloTimer(m), 60000);
}

TEST_F(Sequenza, AManifestThatCannotBeUsedReportsWhyThenThree) {
    struct Caso {
        const char* nome;
        const char* manifesto;
        const char* errore;
        const char* dettaglio;  // what stays in the error's detail, under error 3
    };
    const Caso casi[] = {
        {"updates blocked for now", "[Ini]\r\nVersione=0002.0000.0000.0000\r\nBloccato=1\r\n", "errore 10",
         "VQRNUpdate.cfg: [Ini] Bloccato ferma gli aggiornamenti (IgnoraBloccoUpdate li lascia passare)"},
        {"a manifest of another format version", "[Ini]\r\nVersione=0001.0000.0000.0000\r\n", "errore 4",
         "VQRNUpdate.cfg: [Ini] Versione è \"0001.0000.0000.0000\", questo programma legge il formato "
         "0002.0000.0000.0000"},
        {"an error page instead of a manifest", "<html><body>Non qui</body></html>", "errore 4",
         "VQRNUpdate.cfg: non ha [Ini] Versione, questo programma legge il formato 0002.0000.0000.0000"},
    };
    // One engine serves all three rows, which also shows that a refused manifest does not hinder
    // the next run.
    Prepara();
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        // The one answer serves both the probe and the manifest's transfer, so the probe does not
        // judge the content: the refusal comes after "attivita 6".
        Http().Imposta(kManifesto, RispostaScriptata::Ok(caso.manifesto));
        const size_t prima = Http().Richieste().size();
        Esegui();
        // The particular cause is announced first and then replaced by 3, so a reader of the final
        // code alone sees "nothing to do". The cause survives in the detail checked below.
        EXPECT_EQ(Coda(Svolgimento(), 5), (Eventi{"attivita 6", caso.errore, "errore 3", "attivita 7", "attivita 0"}));
        EXPECT_EQ(m.Errore().Codice(), 3);
        EXPECT_EQ(m.Errore().Dettaglio(), caso.dettaglio);
        EXPECT_EQ(Http().Richieste().size(), prima + 2) << "the probe and the manifest, no package";
    }
}

// Which packages come follows the analysis alone: one row per kind of result.
TEST(SequenzaPacchetti, EachPackageIsFetchedExactlyWhenTheAnalysisWantsIt) {
    struct Caso {
        const char* nome;
        int32_t selezione;
        // A null pointer means that no server is registered with the scripted installer.
        const char* serverInstallato = nullptr;  // with the right upgrade code
        bool sorgenteServer = false;             // its package still at its install source
        bool moduloCorrente = false;             // Corrente holds the update module as new as offered
        bool clientPubblicato = false;           // the client package 2.1.15 is in the publication folder
        bool nessunInstaller = false;
        // The bits add up as the rows show: 1 the update module, 2 the formats, 4 the server
        // package, 8 the client package, 16 the server patch, 32 the client patch, 64 the
        // signatures. An older server thus gives 1 + 4 + 16 = 21, and everything except the module
        // gives 126.
        int32_t maschera;
        Nomi archivi;
        int32_t errore = 8;
    };
    const Caso casi[] = {
        {.nome = "formats only: the formats and the update module", .selezione = VqSrvWebUpdate::kFormati,
         .maschera = 3, .archivi = {"VQRNUpdate.zip", "CLVQRNFormati.zip"}},
        {.nome = "signatures only", .selezione = VqSrvWebUpdate::kFirme, .maschera = 65,
         .archivi = {"VQRNUpdate.zip", "VQRNFirme.zip"}},
        {.nome = "server as offered, its patch newer and its package at the source: the patch alone",
         .selezione = VqSrvWebUpdate::kServer, .serverInstallato = "2.1.15", .sorgenteServer = true, .maschera = 17,
         .archivi = {"VQRNUpdate.zip", "VQRNPatch.zip"}},
        {.nome = "the same with its package gone from the source: the full package comes with the patch",
         .selezione = VqSrvWebUpdate::kServer, .serverInstallato = "2.1.15", .maschera = 21,
         .archivi = {"VQRNUpdate.zip", "Vequor Server RN.zip", "VQRNPatch.zip"}},
        {.nome = "an older server: its full package and the newer patch", .selezione = VqSrvWebUpdate::kServer,
         .serverInstallato = "2.1.10", .sorgenteServer = true, .maschera = 21,
         .archivi = {"VQRNUpdate.zip", "Vequor Server RN.zip", "VQRNPatch.zip"}},
        {.nome = "client only, nothing installed: the client package and its patch",
         .selezione = VqSrvWebUpdate::kClient, .maschera = 41,
         .archivi = {"VQRNUpdate.zip", "Vequor Client RN.zip", "VHRNPatch.zip"}},
        {.nome = "server and client, the client package published as offered: of the client only its patch",
         .selezione = VqSrvWebUpdate::kServer | VqSrvWebUpdate::kClient, .clientPubblicato = true, .maschera = 53,
         .archivi = {"VQRNUpdate.zip", "Vequor Server RN.zip", "VQRNPatch.zip", "VHRNPatch.zip"}},
        {.nome = "everything, with the update module in Corrente as new as offered", .selezione = VqSrvWebUpdate::kTutto,
         .moduloCorrente = true, .maschera = 126,
         .archivi = {"Vequor Server RN.zip", "Vequor Client RN.zip", "VQRNPatch.zip", "VHRNPatch.zip",
                     "CLVQRNFormati.zip", "VQRNFirme.zip"}},
        {.nome = "no installer: error 7, everything is fetched and unpacked, nothing published",
         .selezione = VqSrvWebUpdate::kTutto, .nessunInstaller = true, .maschera = 127, .archivi = kArchivi,
         .errore = 7},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        Banco b;
        ScriviInsieme(b.sito);
        if (caso.serverInstallato) {
            const std::string sorgente = b.dir.File("setup");
            // The product always names this folder as its install source, but the package is put
            // there only when the row asks for it. Without it the analysis requests the full
            // package along with the patch, which turns mask 17 into 21.
            if (caso.sorgenteServer) fixtures::WriteFile(sorgente + "/Vequor Server RN.msi", "msi");
            b.Installer().prodotti.push_back({.codice = "{S1}",
                                              .attributi = {{"InstalledProductName", "Vequor Server RN"},
                                                            {"VersionString", caso.serverInstallato},
                                                            {"PackageName", "Vequor Server RN.msi"},
                                                            {"InstallSource", sorgente + "/"}},
                                              .proprieta = {{{"UpgradeCode", AmbienteMotore::kCodiceServer}}}});
        }
        if (caso.moduloCorrente) {
            const std::string modulo = b.aggiornamenti + "/Corrente/VQRNUpdate.zip";
            fixtures::WriteFile(modulo, "modulo");
            b.Installer().versioniFile[modulo] = "1.0.0.6";
        }
        if (caso.clientPubblicato) {
            const std::string pacchetto = b.pubblicazione + "/Vequor Client RN.msi";
            fixtures::WriteFile(pacchetto, "msi");
            // As with the module, the version is attached to the path and not read from the file.
            // The package still has to exist in the publication folder.
            b.Installer().pacchetti[pacchetto] = {{"ProductVersion", "2.1.15"}};
        }
        b.Installer().nessunInstaller = caso.nessunInstaller;
        // The installed state is complete before the engine starts, so the analysis finds it
        // whenever it looks.
        b.Prepara(caso.selezione);
        b.Esegui();
        EXPECT_EQ(b.m.AggiornamentiRilevati(), caso.maschera);
        EXPECT_EQ(b.Http().FileRichiesti(), ConManifesto(caso.archivi));
        EXPECT_EQ(b.m.Errore().Codice(), caso.errore);
        for (const auto& nome : caso.archivi) {
            // Without an installer the packages are fetched and unpacked, but error 7 keeps them
            // out of the publication folder, so the files exist there exactly when the run ends
            // with 8.
            EXPECT_EQ(fs::exists(b.pubblicazione + "/" + nome), caso.errore == 8) << nome;
        }
    }
}

TEST(SequenzaFacoltativi, ARefusedOrMissingFormatsOrSignaturesPackageIsReportedAndTheRunGoesOn) {
    struct Caso {
        const char* nome;
        const char* archivio;
        int32_t stato;
        const char* testo;
        // The expected sequence goes on to the next code right after the error, for example from
        // "attivita 19" through "errore 9" to "attivita 20". A package that is not optional would
        // end the run at that point.
        Eventi seguito;  // from its transfer on
        // The last unpacking code shows which row was skipped: without the formats the run ends on
        // 36, without the signatures on 34.
        Eventi coda;     // the end of the run
        const char* contenuto;  // what it would have brought into Nuovo
        int32_t errore;
    };
    const Caso casi[] = {
        {"formats missing", "CLVQRNFormati.zip", 404, "Not Found",
         {"attivita 18", "attivita 19", "errore 9", "attivita 20"}, {"attivita 36", "attivita 37", "attivita 0"},
         "Formati/CL.mdb", 9},
        {"formats refused", "CLVQRNFormati.zip", 401, "Unauthorized",
         {"attivita 18", "attivita 19", "errore 14", "attivita 20"}, {"attivita 36", "attivita 37", "attivita 0"},
         "Formati/CL.mdb", 14},
        {"signatures missing", "VQRNFirme.zip", 404, "Not Found",
         {"attivita 20", "attivita 21", "errore 9", "attivita 22"}, {"attivita 34", "attivita 37", "attivita 0"},
         "Firme.mdb", 9},
        {"signatures refused", "VQRNFirme.zip", 401, "Unauthorized",
         {"attivita 20", "attivita 21", "errore 14", "attivita 22"}, {"attivita 34", "attivita 37", "attivita 0"},
         "Firme.mdb", 14},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        Banco b;
        ScriviInsieme(b.sito);
        b.Http().Imposta(caso.archivio, RispostaScriptata::Stato(caso.stato, caso.testo));
        b.Prepara();
        b.Esegui();
        const Eventi e = b.Svolgimento();
        EXPECT_TRUE(Segue(e, caso.seguito));
        EXPECT_EQ(Coda(e, caso.coda.size()), caso.coda) << "unpacked, then ended without publishing";
        // The error recorded during the download stays to the end, although the remaining rows
        // unpack well. A run that lacks a package is not reported as a success and does not
        // publish.
        EXPECT_EQ(std::count(e.begin(), e.end(), "errore 8"), 0);
        EXPECT_EQ(b.m.Errore().Codice(), caso.errore);
        EXPECT_TRUE(fs::is_empty(b.pubblicazione));
        EXPECT_EQ(fixtures::ReadFile(b.Nuovo("Setup/Vequor Server RN.msi")), "server msi") << "the rest is unpacked";
        EXPECT_TRUE(fs::exists(b.Nuovo("Vequor Server RN.zip"))) << "archive copies wait for a later publication";
        EXPECT_FALSE(fs::exists(b.Nuovo(caso.contenuto)));
        // The refusal arrives with a body of its own. Left under the Tmp_ name it would look like
        // a package to the unpacking step.
        EXPECT_FALSE(fs::exists(b.Scaricato(caso.archivio))) << "no error page kept";
    }
}

TEST_F(Sequenza, ASearchFolderReplacesTheServer) {
    const std::string ricerca = dir.File("Ricerca");
    ScriviInsieme(ricerca);
    // The folder is handed over before Inizializza through the hook, while the switch that makes
    // runs use it is set on the started engine.
    Prepara(VqSrvWebUpdate::kFormati, [&] { m.PercorsoRicercaAggiornamenti(ricerca); });
    m.UsaPercorsoRicercaAggiornamenti(true);
    // A proxy is configured on purpose: a run from a folder must not be led to the network by it,
    // and the request list at the end has to stay empty.
    m.Proxy().Host("127.0.0.1");
    m.Proxy().Porta(1);
    Esegui();
    // Codes 38 and 39 to 45 take the place of the transfer codes. After the module at 39 the run
    // announces 44 directly, because only the formats were selected; the steps for unwanted
    // packages leave no event.
    EXPECT_EQ(Svolgimento(),
              (Eventi{"errore 0", "attivita 1", "attivita 38", "copia " + ricerca + "/VQRNUpdate.cfg", "attivita 6",
                      "attivita 7", "attivita 39", "copia " + ricerca + "/VQRNUpdate.zip", "attivita 44",
                      "copia " + ricerca + "/CLVQRNFormati.zip", "attivita 22", "attivita 23", "attivita 24",
                      "attivita 33", "attivita 34", "attivita 37", "errore 8", "attivita 0"}));
    EXPECT_EQ(fixtures::ReadFile(Nuovo("Formati/CL.mdb")), "formati");
    EXPECT_TRUE(Http().Richieste().empty()) << "no transfer in a run from the search folder";
}

TEST_F(Sequenza, FromASearchFolderEveryPackageIsCopiedUnderItsTemporaryName) {
    const std::string ricerca = dir.File("Ricerca");
    ScriviInsieme(ricerca);
    Prepara(VqSrvWebUpdate::kTutto, [&] { m.PercorsoRicercaAggiornamenti(ricerca); });
    m.UsaPercorsoRicercaAggiornamenti(true);
    Esegui();
    Eventi copie;
    // Code 39 belongs to the first archive of kArchivi, so the index is the code minus 39: code 44
    // takes entry 5, the formats. The codes are thereby tied to the order of that list.
    for (int32_t codice = 39; codice <= 45; ++codice) {
        copie.push_back("attivita " + std::to_string(codice));
        copie.push_back("copia " + ricerca + "/" + kArchivi[static_cast<size_t>(codice - 39)]);
    }
    copie.push_back("attivita 22");
    // The closing "attivita 22" belongs to the sequence, so nothing may come between the last copy
    // and the start of the unpacking.
    EXPECT_TRUE(Segue(Svolgimento(), copie));
    EXPECT_EQ(m.Errore().Codice(), 8);
    EXPECT_TRUE(Http().Richieste().empty());
    for (const auto& nome : kPubblicati) {
        EXPECT_EQ(fixtures::ReadFile(pubblicazione + "/" + nome), fixtures::ReadFile(ricerca + "/" + nome)) << nome;
    }
}

TEST(SequenzaRicerca, ASearchFolderThatFailsEndsTheRunAtOnce) {
    struct Caso {
        const char* nome;
        // The expected events and the preparation are functions of the folder, because its path
        // lies in a temporary directory that is known only once the row's Banco exists.
        std::function<void(const std::string& ricerca)> prepara;
        const char* scomparsaAl;  // the folder disappears at this event
        std::function<Eventi(const std::string& ricerca)> atteso;
        const char* manca;  // what the detail names as missing, under the search folder
    };
    const Caso casi[] = {
        {"no search folder", [](const std::string&) {}, nullptr,
         [](const std::string&) { return Eventi{"errore 0", "attivita 1", "attivita 38", "errore 11", "attivita 0"}; },
         ""},
        {"no manifest in it", [](const std::string& r) { fs::create_directories(r); }, nullptr,
         [](const std::string&) { return Eventi{"errore 0", "attivita 1", "attivita 38", "errore 13", "attivita 0"}; },
         "/VQRNUpdate.cfg"},
        {"the server package missing from it",
         [](const std::string& r) {
             ScriviInsieme(r);
             // The module is still copied before the gap is noticed: files are looked for one by
             // one as their turn comes, and the first one absent ends the run.
             fs::remove(fs::path(r) / "Vequor Server RN.zip");
         },
         nullptr,
         [](const std::string& r) {
             return Eventi{"errore 0",    "attivita 1", "attivita 38", "copia " + r + "/VQRNUpdate.cfg",
                           "attivita 6",  "attivita 7", "attivita 39", "copia " + r + "/VQRNUpdate.zip",
                           "attivita 40", "errore 13",  "attivita 0"};
         },
         "/Vequor Server RN.zip"},
        {"the folder gone after the manifest", [](const std::string& r) { ScriviInsieme(r); }, "attivita 7",
         [](const std::string& r) {
             // With the whole folder gone the error is 11, not the 13 of a single file that is
             // absent. The folder is therefore checked again before each package, not just at the
             // start.
             return Eventi{"errore 0",   "attivita 1",  "attivita 38", "copia " + r + "/VQRNUpdate.cfg",
                           "attivita 6", "attivita 7", "attivita 39", "errore 11", "attivita 0"};
         },
         ""},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        Banco b;
        const std::string ricerca = b.dir.File("Ricerca");
        caso.prepara(ricerca);
        b.Prepara(VqSrvWebUpdate::kTutto, [&] { b.m.PercorsoRicercaAggiornamenti(ricerca); });
        b.m.UsaPercorsoRicercaAggiornamenti(true);
        b.eventi.Reazione = [&](const std::string& e) {
            // The folder is removed from inside the engine's own event, after the manifest was
            // read and before the first package is copied.
            if (caso.scomparsaAl && e == caso.scomparsaAl) fs::remove_all(ricerca);
        };
        b.Esegui();
        EXPECT_EQ(b.Svolgimento(), caso.atteso(ricerca));
        // The detail names the folder itself when that is what cannot be found, and the file's
        // full path otherwise; `manca` is empty in the first case.
        EXPECT_EQ(b.m.Errore().Dettaglio(), ricerca + caso.manca + ": No such file or directory");
        EXPECT_TRUE(b.Http().Richieste().empty());
    }
}

TEST(SequenzaRicerca, ALinkInTheSearchFolderIsFollowedOnlyWhileItStaysInside) {
    struct Caso {
        const char* nome;
        // Makes the links in the set's folder `r`; `fuori` is beside it and holds "segreto".
        std::function<void(const fs::path& r, const fs::path& fuori)> collega;
        // A null pointer marks the rows in which the link stays inside and the run has to succeed.
        const char* rifiutato;  // the file refused, nullptr when the run succeeds
        const char* portaA;     // where it leads, under `fuori`
        bool cartellaCollegata = false;  // the configured folder is itself a link to the set's
    };
    const auto Sostituisci = [](const fs::path& r, const char* nome, const fs::path& verso) {
        // The file must go first, as creating a link fails when the name is already taken.
        fs::remove(r / nome);
        fs::create_symlink(verso, r / nome);
    };
    const Caso casi[] = {
        {"the server patch a link to a secret outside",
         [&](const fs::path& r, const fs::path& fuori) { Sostituisci(r, "VQRNPatch.zip", fuori / "segreto"); },
         "VQRNPatch.zip", "segreto"},
        {"a relative link that climbs out",
         [&](const fs::path& r, const fs::path&) { Sostituisci(r, "VQRNPatch.zip", "../Fuori/segreto"); },
         "VQRNPatch.zip", "segreto"},
        {"a folder on the way that leads out",
         [&](const fs::path& r, const fs::path& fuori) {
             fixtures::WriteFile(fuori / "versioni" / "VQRNPatch.zip", "segreto");
             fs::create_symlink(fuori / "versioni", r / "versioni");
             // The link that bears the package's name stays inside, read as text. It is the folder
             // it passes through that leads out, so the destination has to be resolved completely
             // before it is judged.
             Sostituisci(r, "VQRNPatch.zip", "versioni/VQRNPatch.zip");
         },
         "VQRNPatch.zip", "versioni/VQRNPatch.zip"},
        {"the manifest a link outside",
         [&](const fs::path& r, const fs::path& fuori) { Sostituisci(r, "VQRNUpdate.cfg", fuori / "segreto"); },
         "VQRNUpdate.cfg", "segreto"},
        {"a link to a versioned file beside it",
         [&](const fs::path& r, const fs::path&) {
             fs::rename(r / "VQRNPatch.zip", r / "VQRNPatch-2.1.20.zip");
             // A relative target counts from the folder that holds the link, so this leads to the
             // renamed file beside it.
             fs::create_symlink("VQRNPatch-2.1.20.zip", r / "VQRNPatch.zip");
         },
         nullptr, nullptr},
        {"a link through a linked folder inside",
         [&](const fs::path& r, const fs::path&) {
             fs::create_directories(r / "archivio" / "2.1.20");
             fs::rename(r / "VQRNPatch.zip", r / "archivio" / "2.1.20" / "VQRNPatch.zip");
             fs::create_symlink("archivio/2.1.20", r / "corrente");
             // Two links have to be followed here, one of them absolute and going through the
             // linked folder, and the file still ends up inside the set. Refusing links altogether
             // would break this layout.
             fs::create_symlink(r / "corrente" / "VQRNPatch.zip", r / "VQRNPatch.zip");
         },
         nullptr, nullptr},
        {"the search folder itself a link", [](const fs::path&, const fs::path&) {}, nullptr, nullptr, true},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        Banco b;
        const fs::path insieme = b.dir.File("Insieme");
        const fs::path fuori = b.dir.File("Fuori");
        // In the last row the engine is given the path of a link to the set. The boundary must
        // then be the resolved folder, or every file in it would seem to lie outside.
        const std::string ricerca = caso.cartellaCollegata ? b.dir.File("Ricerca") : insieme.string();
        ScriviInsieme(insieme);
        fixtures::WriteFile(fuori / "segreto", "segreto");
        caso.collega(insieme, fuori);
        // The folder link is made last, once the set and the links inside it are in place.
        if (caso.cartellaCollegata) fs::create_symlink(insieme, ricerca);
        b.Prepara(VqSrvWebUpdate::kTutto, [&] { b.m.PercorsoRicercaAggiornamenti(ricerca); });
        b.m.UsaPercorsoRicercaAggiornamenti(true);
        b.Esegui();
        const Eventi eventi = b.Svolgimento();
        if (!caso.rifiutato) {
            EXPECT_EQ(b.m.Errore().Codice(), 8) << b.m.Errore().Dettaglio();
            EXPECT_EQ(fixtures::ReadFile(b.pubblicazione + "/VQRNPatch.zip"), fixtures::ReadFile(insieme / "VQRNPatch.zip"));
            continue;
        }
        const std::string sorgente = ricerca + "/" + caso.rifiutato;
        // The copy is announced before the link is examined, so its event is seen even though
        // nothing is copied. Error 13 is the same as for a file that is absent.
        EXPECT_EQ(Coda(eventi, 3), (Eventi{"copia " + sorgente, "errore 13", "attivita 0"}));
        // The detail quotes the destination with all links resolved, so the expected path is
        // resolved in the same way, including any links in the temporary directory's own path.
        EXPECT_EQ(b.m.Errore().Dettaglio(), sorgente + ": un collegamento simbolico porta a " +
                                                fs::canonical(fuori / caso.portaA).string() +
                                                ", fuori dal percorso di ricerca: non si copia");
        for (const std::string& cartella : {b.aggiornamenti, b.pubblicazione}) {
            // Both trees are searched by content and by name: the secret's text must not turn up
            // under any name, and the refused file must not leave even an empty download.
            for (const auto& voce : fs::recursive_directory_iterator(cartella)) {
                if (voce.is_regular_file()) {
                    EXPECT_NE(fixtures::ReadFile(voce.path()), "segreto") << voce.path();
                }
                // This applies to the refused file alone, since packages copied before it may well
                // be lying in Download.
                EXPECT_NE(voce.path().filename(), std::string("Tmp_") + caso.rifiutato);
            }
        }
        EXPECT_TRUE(fs::is_empty(b.pubblicazione));
    }
}

TEST(SequenzaPubblicazione, ARunPublishesOnlyIntoAFolderThatIsThere) {
    struct Caso {
        const char* nome;
        const char* cartella;  // "" none configured
        Eventi coda;
        int32_t errore;
        const char* dettaglio;  // after the folder's path
    };
    const Caso casi[] = {
        {"no publication folder configured: nothing to publish, a success", "",
         {"attivita 37", "errore 8", "attivita 0"}, 8, ""},
        {"a publication folder that went missing: no success", "Sparita", {"attivita 37", "errore 12", "attivita 0"},
         12, ": No such file or directory"},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        Banco b;
        ScriviInsieme(b.sito);
        // The first row leaves the path empty, which means that no folder is configured. The
        // second builds a path that nobody creates, and the run is not expected to create it
        // either.
        const std::string cartella = *caso.cartella ? b.dir.File(caso.cartella) : "";
        // The hook overrides the folder that Configura has just set, which is why that default
        // folder must be empty at the end.
        b.Prepara(VqSrvWebUpdate::kFormati, [&] { b.m.PercorsoPubblicazioneAggiornamenti(cartella); });
        b.Esegui();
        EXPECT_EQ(Coda(b.Svolgimento(), caso.coda.size()), caso.coda);
        EXPECT_EQ(b.m.Errore().Codice(), caso.errore);
        EXPECT_EQ(b.m.Errore().Dettaglio(), *caso.dettaglio ? cartella + caso.dettaglio : "");
        EXPECT_EQ(fixtures::ReadFile(b.Nuovo("Formati/CL.mdb")), "formati");
        EXPECT_TRUE(fs::exists(b.Nuovo(kManifesto)));
        // In both rows there is no folder that could take the copies later, and none is kept. This
        // differs from a run with a failed package, whose archive copies wait in Nuovo.
        EXPECT_FALSE(fs::exists(b.Nuovo("CLVQRNFormati.zip"))) << "no archive copy left in Nuovo";
        EXPECT_TRUE(fs::is_empty(b.pubblicazione)) << "the configured default folder is not this run's";
    }
}

TEST(SequenzaScompattazione, UnpackingFailuresNameThePackageAndNothingLeavesNuovo) {
    struct Caso {
        const char* nome;
        std::function<void(const fs::path&)> guasto;
        // The tail also pins down the order of the rows, which does not follow the numbers: 29 and
        // 30 come before 27 and 28. The error shows the kind of row that failed: 5 the update
        // module, which abandons the step, 16 the server package, 21 the signatures.
        Eventi coda;  // the last events of the run
    };
    const Caso casi[] = {
        {"a corrupt server archive: later rows still unpack",
         [](const fs::path& s) { fixtures::WriteFile(s / "Vequor Server RN.zip", "PK\x03\x04 not really a zip"); },
         {"attivita 25", "errore 16", "attivita 26", "attivita 29", "attivita 30", "attivita 27", "attivita 28",
          "attivita 31", "attivita 32", "attivita 33", "attivita 34", "attivita 35", "attivita 36", "attivita 37",
          "attivita 0"}},
        {"an update module without its program",
         [](const fs::path& s) { fixtures::ZipBuilder().File("leggimi.txt", "x").Write(s / "VQRNUpdate.zip"); },
         {"attivita 22", "attivita 23", "errore 5", "attivita 37", "attivita 0"}},
        {"a member that climbs out of Nuovo",
         [](const fs::path& s) { fixtures::ZipBuilder().File("../escape.txt", "fuori").Write(s / "VQRNFirme.zip"); },
         {"attivita 35", "errore 21", "attivita 36", "attivita 37", "attivita 0"}},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        Banco b;
        ScriviInsieme(b.sito);
        caso.guasto(b.sito);
        b.Prepara();
        b.Esegui();
        EXPECT_EQ(Coda(b.Svolgimento(), caso.coda.size()), caso.coda);
        // One step up from Nuovo is the update folder, so this is where the member "../escape.txt"
        // would have landed.
        EXPECT_FALSE(fs::exists(b.aggiornamenti + "/escape.txt"));
        EXPECT_TRUE(fs::is_empty(b.pubblicazione)) << "nothing is published from a run with an error";
    }
}

TEST_F(Sequenza, AnExistingReadOnlyFileInNuovoIsReplaced) {
    ScriviInsieme(sito);
    fixtures::WriteFile(Nuovo("Setup/Vequor Server RN.msi"), "vecchio");
    // Without write permission an ordinary user could not open this file to overwrite it.
    // Replacing it under the same name needs permission on the folder only, and that is what the
    // run has to manage.
    fs::permissions(Nuovo("Setup/Vequor Server RN.msi"), fs::perms::owner_read);
    Prepara();
    Esegui();
    EXPECT_EQ(m.Errore().Codice(), 8);
    EXPECT_EQ(fixtures::ReadFile(Nuovo("Setup/Vequor Server RN.msi")), "server msi");
}

// Cancel and stop, set from a handler of the event named, against transfers that end between
// two ticks unless the row keeps one pending.
TEST(SequenzaAnnullamento, ACancelIsActedOnWhileATransferRunsOrPackagesAreUnpacked) {
    enum class Azione { Annulla, Arresta };
    struct Caso {
        const char* nome;
        // The cancel or stop is given inside the handler of this event, so the engine is in the
        // middle of its own step when it receives it and acts at the next point that looks at it.
        const char* innesco;
        const char* pendente = nullptr;  // a file whose transfer stays pending
        // The probe and the manifest's transfer ask for the same file, so 2 lets the probe through
        // and holds the transfer that follows.
        int32_t volta = 1;               // from which of its Gets on
        Azione azione = Azione::Annulla;
        bool ricerca = false;
        Eventi coda;
        // A cancel leaves 6 as the final error. The rows with a stop expect 0, because the
        // stopping engine clears the error after the run has ended with 6.
        int32_t errore = 6;
    };
    // The decide steps do not look at the cancel. Given at "attivita 9" with the server package
    // pending, it lets "attivita 10" start that transfer and then aborts it. Without a pending
    // file the transfers end between ticks, none is found running, and the run goes as far as
    // "attivita 22" before it stops.
    const Caso casi[] = {
        {.nome = "during the probe", .innesco = "attivita 2", .pendente = kManifesto,
         .coda = {"attivita 2", "errore 6", "attivita 0"}},
        {.nome = "during the manifest's transfer", .innesco = "attivita 4", .pendente = kManifesto, .volta = 2,
         .coda = {"attivita 4", "errore 6", "attivita 0"}},
        {.nome = "during the update module's transfer", .innesco = "attivita 8", .pendente = "VQRNUpdate.zip",
         .coda = {"attivita 8", "errore 6", "attivita 0"}},
        {.nome = "during the server package's transfer", .innesco = "attivita 10", .pendente = "Vequor Server RN.zip",
         .coda = {"attivita 10", "errore 6", "attivita 0"}},
        {.nome = "during the client package's transfer", .innesco = "attivita 12", .pendente = "Vequor Client RN.zip",
         .coda = {"attivita 12", "errore 6", "attivita 0"}},
        {.nome = "during the server patch's transfer", .innesco = "attivita 14", .pendente = "VQRNPatch.zip",
         .coda = {"attivita 14", "errore 6", "attivita 0"}},
        {.nome = "during the client patch's transfer", .innesco = "attivita 16", .pendente = "VHRNPatch.zip",
         .coda = {"attivita 16", "errore 6", "attivita 0"}},
        {.nome = "during the formats' transfer", .innesco = "attivita 18", .pendente = "CLVQRNFormati.zip",
         .coda = {"attivita 18", "errore 6", "attivita 0"}},
        {.nome = "during the signatures' transfer", .innesco = "attivita 20", .pendente = "VQRNFirme.zip",
         .coda = {"attivita 20", "errore 6", "attivita 0"}},
        {.nome = "as the run starts: the probe is started, then aborted", .innesco = "attivita 1",
         .pendente = kManifesto, .coda = {"attivita 1", "attivita 2", "errore 6", "attivita 0"}},
        {.nome = "during the analysis: the next transfer is started, then aborted", .innesco = "attivita 6",
         .pendente = "VQRNUpdate.zip", .coda = {"attivita 6", "attivita 7", "attivita 8", "errore 6", "attivita 0"}},
        {.nome = "between transfers: the server package's is started, then aborted", .innesco = "attivita 9",
         .pendente = "Vequor Server RN.zip", .coda = {"attivita 9", "attivita 10", "errore 6", "attivita 0"}},
        {.nome = "between transfers that all end before the next tick: the unpacking stops", .innesco = "attivita 9",
         .coda = {"attivita 22", "errore 6", "attivita 37", "attivita 0"}},
        {.nome = "after the last transfer: the unpacking stops before its first package", .innesco = "attivita 21",
         .coda = {"attivita 21", "attivita 22", "errore 6", "attivita 37", "attivita 0"}},
        {.nome = "as a package starts to unpack: it stops at its first member",
         .innesco = "attivita 23", .coda = {"attivita 23", "errore 6", "attivita 24", "attivita 37", "attivita 0"}},
        {.nome = "as a package has unpacked: the next one is not started", .innesco = "attivita 24",
         .coda = {"attivita 24", "errore 6", "attivita 37", "attivita 0"}},
        // Copies take a tick each, as transfers do: the one under way ends, the next is not made.
        {.nome = "during a copy from the search folder", .innesco = "attivita 39", .ricerca = true,
         .coda = {"errore 6", "attivita 0"}, .errore = 6},
        {.nome = "a stop between transfers: the next one is aborted, then the engine stops",
         .innesco = "attivita 9", .pendente = "Vequor Server RN.zip", .azione = Azione::Arresta,
         .coda = {"attivita 9", "stato 5", "attivita 10", "errore 6", "attivita 0", "errore 0", "attivita 0",
                  "stato 2"},
         .errore = 0},
        {.nome = "a stop while unpacking: the package stops, then the engine", .innesco = "attivita 23",
         .azione = Azione::Arresta,
         .coda = {"attivita 23", "stato 5", "errore 6", "attivita 24", "attivita 37", "attivita 0", "errore 0",
                  "attivita 0", "stato 2"},
         .errore = 0},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        Banco b;
        const std::string ricerca = b.dir.File("Ricerca");
        ScriviInsieme(caso.ricerca ? fs::path(ricerca) : b.sito);
        // The site is already written here, because the answers before the `volta`-th are read
        // from it at once.
        if (caso.pendente) b.RispondiDallaVolta(caso.pendente, caso.volta, RispostaScriptata::Sospesa());
        b.Prepara(VqSrvWebUpdate::kTutto, [&] {
            if (caso.ricerca) b.m.PercorsoRicercaAggiornamenti(ricerca);
        });
        b.m.UsaPercorsoRicercaAggiornamenti(caso.ricerca);
        b.eventi.Reazione = [&](const std::string& e) {
            if (e != caso.innesco) return;
            if (caso.azione == Azione::Annulla) {
                b.m.Annulla(true);
            } else {
                b.m.Arresta();
            }
        };
        // With a stop, Esegui goes on ticking until the engine has left the stopping state, so the
        // tail includes the events up to "stato 2".
        b.Esegui();
        EXPECT_EQ(Coda(b.Svolgimento(), caso.coda.size()), caso.coda);
        EXPECT_EQ(b.m.Errore().Codice(), caso.errore);
        if (caso.pendente) {
            // The aborted request must be the last in the list, which shows that no further
            // transfer was started after the cancel.
            const auto& fermata = b.Http().Richieste().back();
            EXPECT_EQ(fermata.nomeFile, caso.pendente);
            EXPECT_TRUE(fermata.interrotta);
            // The destination file is gone as well, so the next run does not find an empty or
            // partial package.
            EXPECT_FALSE(fs::exists(fermata.fileLocale));
            EXPECT_TRUE(fs::is_empty(b.pubblicazione));
        } else if (std::count(caso.coda.begin(), caso.coda.end(), "errore 8") == 0) {
            EXPECT_TRUE(fs::is_empty(b.pubblicazione)) << "nothing published";
        } else {
            EXPECT_EQ(fixtures::ReadFile(b.pubblicazione + "/VQRNFirme.zip"),
                      fixtures::ReadFile((caso.ricerca ? fs::path(ricerca) : b.sito) / "VQRNFirme.zip"));
        }
    }
}

TEST_F(Sequenza, CancelAndStopWhileAPackageIsOnItsWay) {
    ScriviInsieme(sito);
    // The server package never completes in either round, so both requests meet the engine in the
    // same place.
    Http().Imposta("Vequor Server RN.zip", RispostaScriptata::Sospesa());
    Prepara();
    // The cancel comes first because the engine is still running after it and can take a second
    // run; after the stop it could not. The second round also shows that an earlier cancel does
    // not carry over into a new run.
    for (const bool ferma : {false, true}) {
        SCOPED_TRACE(ferma ? "stop" : "cancel");
        m.CheckUpdate();
        // Code 10 means that the server package's transfer has been started.
        AvanzaFinche([&] { return m.Attivita().Codice() == 10; });
        eventi.Prendi();
        if (ferma) {
            m.Arresta();
        } else {
            m.Annulla(true);
        }
        Tick();
        if (ferma) {
            // One tick ends the run, but a stop takes two: here the transfer is aborted, and the
            // next tick carries out the stop itself. This is why the timer must still be at its
            // short interval in between.
            EXPECT_EQ(Svolgimento(), (Eventi{"stato 5", "errore 6", "attivita 0"}));
            EXPECT_EQ(VqSrvWebUpdateProva::IntervalloTimer(m), 250) << "the stop is still to be carried out";
            Tick();
            EXPECT_EQ(Svolgimento(), (Eventi{"errore 0", "attivita 0", "stato 2"}));
        } else {
            EXPECT_EQ(Svolgimento(), (Eventi{"errore 6", "attivita 0"}));
            EXPECT_EQ(VqSrvWebUpdateProva::IntervalloTimer(m), 60000);
        }
        EXPECT_FALSE(fs::exists(Scaricato("Vequor Server RN.zip")));
        EXPECT_TRUE(Http().Richieste().back().interrotta);
    }
}

TEST_F(Sequenza, ACancelInTheMiddleOfABodyStopsItAndNothingOfItArrivesAfterwards) {
    ScriviInsieme(sito);
    // 20 000 bytes, 2 048 every 110 ms: the first tick of the transfer finds 4 096 of them.
    Http().Imposta("Vequor Server RN.zip", RispostaScriptata::Ok(std::string(20000, 's')).Ritmo(110, 2048));
    Prepara();
    const std::string url = "http://127.0.0.1:1/vqrn/Vequor%20Server%20RN.zip";
    eventi.Reazione = [&](const std::string& e) {
        // 20000 bytes are 19.5 KB, shown as 20, and the 4096 bytes that came at 110 and 220 ms are
        // 4. The tick at 250 ms reports them, and the cancel is given inside that report.
        if (e == "download 20 4 " + url) m.Annulla(true);
    };
    Esegui();
    EXPECT_EQ(Coda(eventi.Prendi(), 4), (Eventi{"attivita 10", "download 20 4 " + url, "errore 6", "attivita 0"}));
    // The remaining 15904 bytes would take 8 more pieces, 880 ms at this pace, so 5 seconds are
    // ample for anything still arriving. They are also short of the idle interval of 60 seconds,
    // so no timer event gets in the way.
    clock.Advance(5000);
    EXPECT_TRUE(eventi.eventi.empty()) << "no progress nor end of the aborted transfer";
    EXPECT_FALSE(fs::exists(Scaricato("Vequor Server RN.zip")));
    EXPECT_TRUE(Http().Richieste().back().interrotta);
    EXPECT_EQ(VqSrvWebUpdateProva::IntervalloTimer(m), 60000);
}

TEST(SequenzaTrasferimenti, EveryEndOfATransferMovesTheRunOnOrEndsIt) {
    struct Caso {
        const char* nome;
        const char* file;
        RispostaScriptata risposta;
        Eventi coda;
        int32_t errore;
        const char* descrizione = "";
        int32_t volta = 1;  // which of the file's Gets gets the answer
    };
    const auto Stato = RispostaScriptata::Stato;
    // The text names the error number, which tells the rows apart in the output of a failed test.
    const auto Errore = [](int32_t numero) { return RispostaScriptata::Errore(numero, "guasto " + std::to_string(numero)); };
    // The rows fall into two families. An HTTP status passes through "attivita 46" and its error
    // is announced twice: 14 for 401, 9 for 404, 22 for the others. A transfer without an answer
    // has no 46: a refused connection gives 1, the other failures 2. For the formats, a 500 or an
    // unreachable server ends the run, whereas 401 and 404 do not.
    const Caso casi[] = {
        {"a wrong password: the probe is refused", kManifesto, Stato(401, "Unauthorized"),
         {"attivita 2", "attivita 46", "errore 14", "errore 14", "attivita 0"}, 14},
        {"no manifest on the server", kManifesto, Stato(404, "Not Found"),
         {"attivita 2", "attivita 46", "errore 9", "errore 9", "attivita 0"}, 9},
        {"the manifest refused at its second fetch", kManifesto, Stato(401, "Unauthorized"),
         {"attivita 4", "attivita 46", "errore 14", "errore 14", "attivita 0"}, 14, "", 2},
        {"a server error", kManifesto, Stato(500, "Internal Server Error"),
         {"attivita 2", "attivita 46", "errore 22", "errore 22", "attivita 0"}, 22, "500 - Internal Server Error"},
        {"the server package missing", "Vequor Server RN.zip", Stato(404, "Not Found"),
         {"attivita 10", "attivita 46", "errore 9", "errore 9", "attivita 0"}, 9},
        {"the client package refused", "Vequor Client RN.zip", Stato(401, "Unauthorized"),
         {"attivita 12", "attivita 46", "errore 14", "errore 14", "attivita 0"}, 14},
        {"a redirection is not followed: it is the answer", "Vequor Client RN.zip", Stato(302, "Found"),
         {"attivita 12", "attivita 46", "errore 22", "errore 22", "attivita 0"}, 22, "302 - Found"},
        {"a status without a reason phrase, as over HTTP/2", "VQRNPatch.zip", Stato(503, ""),
         {"attivita 14", "attivita 46", "errore 22", "errore 22", "attivita 0"}, 22, "503 - "},
        {"a server error on the formats ends the run", "CLVQRNFormati.zip", Stato(500, "Internal Server Error"),
         {"attivita 18", "attivita 46", "errore 22", "errore 22", "attivita 0"}, 22, "500 - Internal Server Error"},
        {"nobody listens", kManifesto, Errore(platform::HttpTransfer::kErrorCannotConnect),
         {"attivita 2", "errore 1", "attivita 0"}, 1},
        {"the server unreachable for the update module", "VQRNUpdate.zip",
         Errore(platform::HttpTransfer::kErrorCannotConnect), {"attivita 8", "errore 1", "attivita 0"}, 1},
        {"the server unreachable for the formats ends the run", "CLVQRNFormati.zip",
         Errore(platform::HttpTransfer::kErrorCannotConnect), {"attivita 18", "errore 1", "attivita 0"}, 1},
        {"a name that does not resolve", kManifesto, Errore(platform::HttpTransfer::kErrorNameNotResolved),
         {"attivita 2", "errore 2", "attivita 0"}, 2},
        {"a time-out", "VHRNPatch.zip", Errore(platform::HttpTransfer::kErrorTimeout),
         {"attivita 16", "errore 2", "attivita 0"}, 2},
        {"an untrusted certificate", "VQRNUpdate.zip", Errore(platform::HttpTransfer::kErrorInvalidCertificate),
         {"attivita 8", "errore 2", "attivita 0"}, 2},
        {"a body cut off", "Vequor Server RN.zip",
         RispostaScriptata::Errore(platform::HttpTransfer::kErrorConnectionAborted, "tagliato", std::string(100, 'x'))
             .Annuncia(200),
         {"attivita 10", "errore 2", "attivita 0"}, 2},
        {"a connection reset during the signatures", "VQRNFirme.zip",
         RispostaScriptata::Errore(platform::HttpTransfer::kErrorConnectionReset, "reset", "PK"),
         {"attivita 20", "errore 2", "attivita 0"}, 2},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        Banco b;
        ScriviInsieme(b.sito);
        // The set has to be written first: for the manifest's second fetch the first answer is
        // read from the site here.
        b.RispondiDallaVolta(caso.file, caso.volta, caso.risposta);
        b.Prepara();
        b.Esegui();
        EXPECT_EQ(Coda(b.Svolgimento(), caso.coda.size()), caso.coda);
        EXPECT_EQ(b.m.Errore().Codice(), caso.errore);
        // Only error 22 puts the status and its reason into the description, so the other rows are
        // not compared. With an empty reason the separator remains, as in "503 - ".
        if (caso.errore == VqWebUpdateErrore::kCodiceStatoHttp) {
            EXPECT_EQ(b.m.Errore().Descrizione(), caso.descrizione);
        }
        // The failed request is the last one made: after it neither another package nor the same
        // file again is asked for.
        const auto& fallita = b.Http().Richieste().back();
        EXPECT_EQ(fallita.nomeFile, caso.file);
        EXPECT_FALSE(fs::exists(fallita.fileLocale)) << "nothing of a failed transfer is kept";
        EXPECT_TRUE(fs::is_empty(b.pubblicazione));
    }
}

// The error handler records without telling: the window learns of the failure one tick later.
TEST(SequenzaTrasferimenti, ATransferWithoutAnAnswerIsReportedAtTheNextTick) {
    struct Caso {
        const char* nome;
        RispostaScriptata risposta;
        int32_t errore;
    };
    // The first two rows end with the error of the transfer itself, the last two with the cap of 4
    // MiB. One announces a single byte too many and is refused although its body is just "[Ini]";
    // the other delivers 5 MiB in pieces of 1 MiB and is stopped on the way. Both count as error
    // 2.
    const Caso casi[] = {
        {"nobody listens", RispostaScriptata::Errore(platform::HttpTransfer::kErrorCannotConnect, "rifiutata"), 1},
        {"a body cut off",
         RispostaScriptata::Errore(platform::HttpTransfer::kErrorConnectionAborted, "tagliato", std::string(100000, 'x'))
             .Annuncia(200000),
         2},
        // A manifest is a small INI file: what is far larger is refused while it arrives.
        {"a manifest announced larger than 4 MiB", RispostaScriptata::Ok("[Ini]").Annuncia((4 << 20) + 1), 2},
        {"a manifest that grows past 4 MiB", RispostaScriptata::Ok(std::string(5 << 20, 'x')).Ritmo(10, 1 << 20), 2},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        Banco b;
        b.Http().Imposta(kManifesto, caso.risposta);
        b.Prepara();
        b.m.CheckUpdate();
        // Steps of 10 ms are needed here, because the state between the failure and the tick that
        // reports it would be skipped by whole ticks.
        b.AvanzaFinche([&] { return b.m.Attivita().Codice() == Codici::kTrasferimentoFallito; });
        EXPECT_EQ(b.m.Errore().Codice(), caso.errore);
        // The activity and the error code have already changed, but the last event is still the
        // start of the probe. A caller that polls the engine can thus know of the failure before
        // the events tell it.
        EXPECT_EQ(Coda(b.Svolgimento(), 1), (Eventi{"attivita 2"})) << "nothing is seen until the next tick";
        b.Tick();
        EXPECT_EQ(b.Svolgimento(), (Eventi{"errore " + std::to_string(caso.errore), "attivita 0"}));
        ASSERT_EQ(b.Http().Richieste().size(), 1u) << "the probe only";
        // What had arrived before the failure is removed, also for the body that was cut off
        // half-way.
        EXPECT_FALSE(fs::exists(b.Http().Richieste().front().fileLocale));
    }
}

TEST(SequenzaTrasferimenti, AManifestOverItsCapSaysWhyInTheErrorsDetailUntilTheNextRun) {
    Banco b;
    // The answers are used in turn, so the first run meets the announced 5 MiB and the 404 is
    // ready for the next one.
    b.Http().Imposta(kManifesto, {RispostaScriptata::Ok("[Ini]").Annuncia(5 << 20), RispostaScriptata::Stato(404, "Not Found")});
    b.Prepara();
    b.m.CheckUpdate();
    b.AvanzaFinche([&] { return b.m.Attivita().Codice() == Codici::kTrasferimentoFallito; });
    b.Tick();
    EXPECT_EQ(b.m.Errore().Codice(), 2);
    EXPECT_EQ(b.m.Errore().Dettaglio(), "VQRNUpdate.cfg: oltre 4 MiB, non è un file di configurazione degli aggiornamenti");
    b.m.CheckUpdate();
    // No tick has passed since the request, so it is CheckUpdate itself that clears the detail.
    EXPECT_EQ(b.m.Errore().Dettaglio(), "") << "a new run starts without it";
}

TEST_F(Sequenza, DownloadEventsGiveTheKilobytesOfTheTransferAndItsUrl) {
    ScriviInsieme(sito);
    const std::string modulo = aggiornamenti + "/Corrente/VQRNUpdate.zip";
    fixtures::WriteFile(modulo, "modulo");
    // The module in Corrente is as new as the one offered, so it is not fetched, and the
    // signatures are the only package whose reports follow those of the manifest.
    Installer().versioniFile[modulo] = "1.0.0.6";
    // The probe: 4 608 bytes, 1 536 every 200 ms. The manifest: a length of 2 560 announced.
    // The signatures: slow to start, with no length announced.
    Http().Imposta(kManifesto, {RispostaScriptata::Ok(std::string(4608, 'p')).Ritmo(200, 1536),
                                RispostaScriptata::Ok(fixtures::ReadFile(sito / kManifesto)).Annuncia(2560)});
    Http().Imposta("VQRNFirme.zip", RispostaScriptata::Ok(fixtures::ReadFile(sito / "VQRNFirme.zip")).Ritmo(300, 1 << 20).Annuncia(0));
    Prepara(VqSrvWebUpdate::kFirme);
    Esegui();
    const std::string cfg = " http://127.0.0.1:1/vqrn/VQRNUpdate.cfg", firme = " http://127.0.0.1:1/vqrn/VQRNFirme.zip";
    Eventi avanzamento;
    for (const auto& e : eventi.Prendi()) {
        if (e.starts_with("download ") && e.find(" http://") != std::string::npos) avanzamento.push_back(e);
    }
    // Halves are rounded to the even number, which is why 1.5 gives 2 while 2.5 gives 2 and 4.5
    // gives 4. The probe grows by 1536 bytes every 200 ms, so the ticks at 250, 500 and 750 ms see
    // 1536, 3072 and 4608 bytes.
    EXPECT_EQ(avanzamento, (Eventi{
                               "download 4 2" + cfg,   // a tick: 1.5 KB round to 2, 4.5 KB to 4
                               "download 4 3" + cfg,   // a tick
                               "download 4 4" + cfg,   // a tick, the whole body in
                               "download 4 4" + cfg,   // its end
                               "download 2 0" + cfg,   // the manifest's end: 2.5 KB round to 2
                               "download 0 0" + firme, // a tick before its first bytes: its own counters
                               "download 0 0" + firme, // a tick
                               "download 0 0" + firme, // its end
                           }));
    EXPECT_EQ(m.Errore().Codice(), 8);
}

TEST_F(Sequenza, AFailedTransferReportsItsOwnSizeNotThePreviousOnes) {
    ScriviInsieme(sito);
    // The patch fails after packages of 3 KB; what they brought must not show as its size.
    for (const char* nome : {"VQRNUpdate.zip", "Vequor Server RN.zip", "Vequor Client RN.zip"}) {
        // These bodies are no real archives. That does not matter, because the run ends at the
        // patch, before anything is unpacked.
        Http().Imposta(nome, RispostaScriptata::Ok(std::string(3072, 'z')));
    }
    Http().Imposta("VQRNPatch.zip", RispostaScriptata::Stato(404, "Not Found"));
    Prepara();
    Esegui();
    const std::string patch = " http://127.0.0.1:1/vqrn/VQRNPatch.zip";
    Eventi avanzamento;
    for (const auto& e : eventi.Prendi()) {
        if (e.starts_with("download ") && e.ends_with(patch)) avanzamento.push_back(e);
    }
    // Without this check the loop below would pass on an empty list, that is, if the failed
    // transfer had reported nothing at all.
    ASSERT_FALSE(avanzamento.empty());
    // Counters left over from the package before would show as "download 3 3"; they must start
    // from zero with each transfer.
    for (const auto& e : avanzamento) EXPECT_EQ(e, "download 0 0" + patch);
    EXPECT_EQ(m.Errore().Codice(), 9);
}

}  // namespace
}  // namespace engine
