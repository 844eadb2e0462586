#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "AmbienteMotore.h"
#include "fixtures/InsiemeAggiornamento.h"
#include "fixtures/NginxServer.h"
#include "fixtures/PeImage.h"
#include "fixtures/ScriptedServer.h"
#include "fixtures/TempDir.h"
#include "fixtures/ZipBuilder.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using Eventi = std::vector<std::string>;

using fixtures::ScriviInsieme;

// Ticks until `fatto` holds, letting the transfers' events arrive between ticks.
void EseguiFinche(AmbienteMotore& a, const std::function<bool()>& fatto) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
        a.clock.Advance(VqSrvWebUpdate::kIntervalloAttivo);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        a.loop.ProcessPendingMessages();
    } while (!fatto() && std::chrono::steady_clock::now() < limite);
    ASSERT_TRUE(fatto()) << "the run did not get there in time";
}

// Asks for a run and ticks until it is over (activity back to 0).
void Esegui(AmbienteMotore& a) {
    a.motore->CheckUpdate();
    EseguiFinche(a, [&] { return a.motore->Attivita().Codice() != 0; });
    EseguiFinche(a, [&] { return a.motore->Attivita().Codice() == 0; });
}

// The run's events without the progress reports, which come once per tick.
Eventi Svolgimento(AmbienteMotore& a) {
    Eventi senzaAvanzamento;
    for (auto& e : a.eventi.Prendi()) {
        if (e.rfind("download ", 0) != 0) senzaAvanzamento.push_back(e);
    }
    return senzaAvanzamento;
}

// The last `n` events of `e`.
Eventi Coda(const Eventi& e, size_t n) { return Eventi(e.end() - static_cast<long>(std::min(n, e.size())), e.end()); }

// Brings the engine to state 4 with `url` as its update server and the test server's user.
void AvviaMotore(AmbienteMotore& a, const std::string& url, int32_t selezione = 15,
                 const std::string& password = fixtures::NginxOptions{}.password) {
    a.Configura(selezione);
    a.motore->UrlUpdate(url);
    a.motore->SiglaCliente("CL");
    a.motore->Inizializza();
    a.motore->Avvia();
    a.clock.Advance(VqSrvWebUpdate::kIntervalloAttivo);
    a.motore->HttpUtente(fixtures::NginxOptions{}.user);
    a.motore->HttpPassword(password);
    a.eventi.Prendi();
}

// An engine whose update server is a real nginx serving `sito`, behind basic auth by default.
struct Esecuzione : ::testing::Test, AmbienteMotore {
    Esecuzione() : AmbienteMotore(kHttpReale) {}
    fixtures::TempDir sitoDir;
    fs::path sito = sitoDir.Path();
    std::unique_ptr<fixtures::NginxServer> nginx;
    VqSrvWebUpdate& m = *motore;

    void AvviaServer(const std::string& percorso = "/auth", int32_t selezione = 15) {
        nginx = std::make_unique<fixtures::NginxServer>(sito);
        AvviaMotore(*this, nginx->Url(percorso), selezione);
    }
    void EseguiFinche(const std::function<bool()>& fatto) { engine::EseguiFinche(*this, fatto); }
    void Esegui() { engine::Esegui(*this); }
    Eventi Svolgimento() { return engine::Svolgimento(*this); }
};

TEST_F(Esecuzione, AGoodRunFetchesUnpacksAndPublishesEveryPackage) {
    ScriviInsieme(sito);
    AvviaServer();
    Esegui();
    EXPECT_EQ(Svolgimento(),
              (Eventi{"errore 0", "attivita 1", "attivita 2", "attivita 3", "attivita 4", "attivita 5", "attivita 6",
                      "attivita 7", "attivita 8", "attivita 9", "attivita 10", "attivita 11", "attivita 12",
                      "attivita 13", "attivita 14", "attivita 15", "attivita 16", "attivita 17", "attivita 18",
                      "attivita 19", "attivita 20", "attivita 21", "attivita 22", "attivita 23", "attivita 24",
                      "attivita 25", "attivita 26", "attivita 29", "attivita 30", "attivita 27", "attivita 28",
                      "attivita 31", "attivita 32", "attivita 33", "attivita 34", "attivita 35", "attivita 36",
                      "attivita 37", "errore 8", "attivita 0"}));
    EXPECT_EQ(m.AggiornamentiRilevati(), 127);
    EXPECT_EQ(m.Errore().Codice(), 8);

    const std::string nuovo = aggiornamenti + "/Nuovo";
    EXPECT_EQ(fixtures::ReadFile(nuovo + "/Setup/Vequor Server RN.msi"), "server msi");
    EXPECT_EQ(fixtures::ReadFile(nuovo + "/Formati/CL.mdb"), "formati");
    EXPECT_TRUE(fs::exists(nuovo + "/VQRNUpdate.cfg")) << "the manifest stays in Nuovo";
    EXPECT_FALSE(fs::exists(nuovo + "/Vequor Server RN.zip")) << "archive copies leave Nuovo";
    EXPECT_EQ(fixtures::ReadFile(aggiornamenti + "/VQRNUpdate.exe"), fixtures::BuildPeImage(1, 0, 0, 6).Bytes);
    for (const char* nome : {"VQRNUpdate.zip", "Vequor Server RN.zip", "VQRNPatch.zip", "Vequor Client RN.zip",
                             "VHRNPatch.zip", "CLVQRNFormati.zip", "VQRNFirme.zip", "VQRNUpdate.cfg"}) {
        EXPECT_EQ(fixtures::ReadFile(pubblicazione + "/" + nome), fixtures::ReadFile(sito / nome)) << nome;
    }
    EXPECT_EQ(platform::Folder(aggiornamenti + "/Download").Files(),
              std::vector<std::string>{aggiornamenti + "/Download/tmp~VqRnUpdate.html"})
        << "only the manifest probe stays until the next run";
    EXPECT_EQ(m.VersioneAggiornamentoVqRnMsp(), "0002.0001.0000.0020") << "published versions re-read";

    const std::string log = nginx->AccessLog();
    EXPECT_NE(log.find("GET /auth/Vequor%20Server%20RN.zip"), std::string::npos);
    EXPECT_NE(log.find("GET /auth/CLVQRNFormati.zip"), std::string::npos);
}

TEST_F(Esecuzione, WithNothingNewerTheRunEndsWithErrorThreeAndNothingMoves) {
    fixtures::WriteFile(sito / "VQRNUpdate.cfg", "[Ini]\r\nVersione=0002.0000.0000.0000\r\n");
    AvviaServer();
    Esegui();
    EXPECT_EQ(Svolgimento(), (Eventi{"errore 0", "attivita 1", "attivita 2", "attivita 3", "attivita 4", "attivita 5",
                                     "attivita 6", "errore 3", "attivita 7", "attivita 0"}));
    EXPECT_TRUE(fs::is_empty(pubblicazione));
    EXPECT_TRUE(fs::is_empty(aggiornamenti + "/Nuovo"));
    EXPECT_EQ(VqSrvWebUpdateProva::IntervalloTimer(m), 60000);
}

TEST_F(Esecuzione, BlockedAndWrongVersionManifestsReportTheirErrorThenThree) {
    for (const auto& [manifesto, errore] : {std::pair{"[Ini]\r\nVersione=0002.0000.0000.0000\r\nBloccato=1\r\n", "errore 10"},
                                            std::pair{"[Ini]\r\nVersione=0001.0000.0000.0000\r\n", "errore 4"}}) {
        fixtures::WriteFile(sito / "VQRNUpdate.cfg", manifesto);
        if (!nginx) AvviaServer();
        Esegui();
        const Eventi svolgimento = Svolgimento();
        ASSERT_GE(svolgimento.size(), 4u);
        EXPECT_EQ(Eventi(svolgimento.end() - 4, svolgimento.end()), (Eventi{errore, "errore 3", "attivita 7", "attivita 0"}));
        EXPECT_EQ(m.Errore().Codice(), 3);
    }
}

TEST_F(Esecuzione, ASearchFolderReplacesTheServer) {
    const std::string ricerca = dir.File("Ricerca");
    ScriviInsieme(ricerca);
    Configura(4);
    m.PercorsoRicercaAggiornamenti(ricerca);
    m.SiglaCliente("CL");
    m.UrlUpdate("http://127.0.0.1:1/nessuno");
    m.Inizializza();
    m.Avvia();
    clock.Advance(250);
    m.UsaPercorsoRicercaAggiornamenti(true);
    m.Proxy().Host("127.0.0.1");
    m.Proxy().Porta(1);
    eventi.Prendi();
    Esegui();
    EXPECT_EQ(Svolgimento(),
              (Eventi{"errore 0", "attivita 1", "attivita 38", "copia " + ricerca + "/VQRNUpdate.cfg", "attivita 6",
                      "attivita 7", "attivita 39", "copia " + ricerca + "/VQRNUpdate.zip",
                      "attivita 44", "copia " + ricerca + "/CLVQRNFormati.zip", "attivita 22", "attivita 23", "attivita 24", "attivita 33", "attivita 34", "attivita 37",
                      "errore 8", "attivita 0"}));
    EXPECT_EQ(fixtures::ReadFile(aggiornamenti + "/Nuovo/Formati/CL.mdb"), "formati");
}

TEST(EsecuzioneCasi, SearchFolderFailures) {
    struct Caso {
        const char* nome;
        bool cartella;
        Eventi atteso;
    };
    const Caso casi[] = {
        {"no search folder", false, {"errore 0", "attivita 1", "attivita 38", "errore 11", "attivita 0"}},
        {"no manifest in it", true, {"errore 0", "attivita 1", "attivita 38", "errore 13", "attivita 0"}},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        AmbienteMotore a(kHttpReale);
        const std::string ricerca = a.dir.File("Ricerca");
        if (caso.cartella) fs::create_directories(ricerca);
        a.Configura(15);
        a.motore->PercorsoRicercaAggiornamenti(ricerca);
        a.motore->Inizializza();
        a.motore->Avvia();
        a.clock.Advance(250);
        a.motore->UsaPercorsoRicercaAggiornamenti(true);
        a.eventi.Prendi();
        a.motore->CheckUpdate();
        a.clock.Advance(500);
        EXPECT_EQ(a.eventi.Prendi(), caso.atteso);
    }
}

TEST(EsecuzioneCasi, RefusedOrMissingFilesEndTheRunOrAreReported) {
    struct Caso {
        const char* nome;
        const char* mancante;  // a package the server does not have
        std::string percorso;
        std::string password;
        int32_t errore;
        Eventi coda;
    };
    const Caso casi[] = {
        {"server package missing", "Vequor Server RN.zip", "/auth", "Segreta.1", 9,
         {"attivita 10", "attivita 46", "errore 9", "errore 9", "attivita 0"}},
        {"wrong password", nullptr, "/auth", "sbagliata", 14, {"attivita 2", "attivita 46", "errore 14", "errore 14", "attivita 0"}},
        {"a server error", nullptr, "/status/500", "Segreta.1", 22,
         {"attivita 2", "attivita 46", "errore 22", "errore 22", "attivita 0"}},
        {"formats missing: the run goes on, nothing is published", "CLVQRNFormati.zip", "/auth", "Segreta.1", 9,
         {"attivita 36", "attivita 37", "attivita 0"}},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        fixtures::TempDir sito;
        ScriviInsieme(sito.Path());
        if (caso.mancante) fs::remove(sito.Path() / caso.mancante);
        fixtures::NginxServer server(sito.Path());
        AmbienteMotore a(kHttpReale);
        AvviaMotore(a, server.Url(caso.percorso), 15, caso.password);
        Esegui(a);
        EXPECT_EQ(Coda(Svolgimento(a), caso.coda.size()), caso.coda);
        EXPECT_EQ(a.motore->Errore().Codice(), caso.errore);
        if (caso.errore == 22) {
            EXPECT_EQ(a.motore->Errore().Descrizione(), "500 - Internal Server Error");
        }
        EXPECT_TRUE(fs::is_empty(a.pubblicazione));
        EXPECT_FALSE(fs::exists(a.aggiornamenti + "/Download/Tmp_CLVQRNFormati.zip")) << "no error page kept";
    }
}

TEST(EsecuzioneCasi, TransfersThatGetNoAnswer) {
    fixtures::ScriptedServer tagliato(fixtures::ScriptedServer::CutBody());
    struct Caso {
        const char* nome;
        std::string url;
        int32_t errore;
    };
    const Caso casi[] = {
        {"nobody listens", "http://127.0.0.1:1/vqrn", 1},
        {"a body cut off", tagliato.Url(), 2},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        AmbienteMotore a(kHttpReale);
        AvviaMotore(a, caso.url);
        a.motore->CheckUpdate();
        EseguiFinche(a, [&] { return a.motore->Attivita().Codice() == 46; });
        EXPECT_EQ(a.motore->Errore().Codice(), caso.errore);
        const Eventi prima = Svolgimento(a);
        EXPECT_EQ(Coda(prima, 1), (Eventi{"attivita 2"})) << "nothing is seen until the next tick";
        a.clock.Advance(VqSrvWebUpdate::kIntervalloAttivo);
        EXPECT_EQ(Svolgimento(a), (Eventi{"errore " + std::to_string(caso.errore), "attivita 0"}));
    }
}

TEST_F(Esecuzione, CancelAndStopWhileAPackageIsOnItsWay) {
    ScriviInsieme(sito);
    fixtures::WriteFile(sito / "Vequor Server RN.zip", std::string(4 << 20, 'x'));  // slow at 64 KiB/s
    for (const bool ferma : {false, true}) {
        SCOPED_TRACE(ferma ? "stop" : "cancel");
        if (!nginx) AvviaServer("/slow");
        if (ferma && m.Stato().Codice() != 4) {
            m.Avvia();
            clock.Advance(250);
        }
        m.CheckUpdate();
        EseguiFinche([&] { return m.Attivita().Codice() == 10; });
        eventi.Prendi();
        if (ferma) {
            m.Arresta();
        } else {
            m.Annulla(true);
        }
        clock.Advance(250);
        Eventi e = Svolgimento();
        if (ferma) {
            EXPECT_EQ(e, (Eventi{"stato 5", "errore 6", "attivita 0"}));
            EXPECT_EQ(VqSrvWebUpdateProva::IntervalloTimer(m), 250);
            clock.Advance(250);
            EXPECT_EQ(Svolgimento(), (Eventi{"errore 0", "attivita 0", "stato 2"}));
        } else {
            EXPECT_EQ(e, (Eventi{"errore 6", "attivita 0"}));
            EXPECT_EQ(VqSrvWebUpdateProva::IntervalloTimer(m), 60000);
        }
        EXPECT_FALSE(fs::exists(aggiornamenti + "/Download/Tmp_Vequor Server RN.zip"));
    }
}

TEST_F(Esecuzione, ACancelBetweenTransfersTakesEffectAtTheNextTransfer) {
    ScriviInsieme(sito);
    fixtures::WriteFile(sito / "Vequor Server RN.zip", std::string(1 << 20, 'x'));  // some seconds at 64 KiB/s
    AvviaServer("/slow");
    eventi.Reazione = [&](const std::string& e) {
        if (e == "attivita 9") m.Annulla(true);
    };
    Esegui();
    EXPECT_EQ(Coda(Svolgimento(), 4), (Eventi{"attivita 9", "attivita 10", "errore 6", "attivita 0"}))
        << "the server package's transfer still starts, and the tick after it aborts it";
}

TEST_F(Esecuzione, AStopWhileUnpackingLetsTheRunFinish) {
    ScriviInsieme(sito);
    AvviaServer();
    eventi.Reazione = [&](const std::string& e) {
        if (e == "attivita 23") m.Arresta();
    };
    Esegui();
    EseguiFinche([&] { return m.Stato().Codice() == 2; });
    EXPECT_EQ(Coda(Svolgimento(), 7),
              (Eventi{"attivita 36", "attivita 37", "errore 8", "attivita 0", "errore 0", "attivita 0", "stato 2"}));
    EXPECT_EQ(fixtures::ReadFile(pubblicazione + "/VQRNFirme.zip"), fixtures::ReadFile(sito / "VQRNFirme.zip"));
}

TEST_F(Esecuzione, AMissingPublicationFolderEndsTheRunWithTwelve) {
    ScriviInsieme(sito);
    nginx = std::make_unique<fixtures::NginxServer>(sito);
    Configura(4);
    m.PercorsoPubblicazioneAggiornamenti(dir.File("Sparita"));
    m.UrlUpdate(nginx->Url("/auth"));
    m.SiglaCliente("CL");
    m.Inizializza();
    m.Avvia();
    clock.Advance(250);
    m.HttpUtente("vqrnupdate");
    m.HttpPassword("Segreta.1");
    eventi.Prendi();
    Esegui();
    const Eventi e = Svolgimento();
    EXPECT_EQ(Eventi(e.end() - 3, e.end()), (Eventi{"attivita 37", "errore 12", "attivita 0"}));
    EXPECT_EQ(m.Errore().Codice(), 12) << "a failed publication is no success";
    EXPECT_FALSE(fs::exists(aggiornamenti + "/Nuovo/CLVQRNFormati.zip"));
}

TEST(EsecuzioneCasi, UnpackingFailuresNameThePackageAndNothingLeavesNuovo) {
    struct Caso {
        const char* nome;
        std::function<void(const fs::path&)> guasto;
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
        fixtures::TempDir sitoCaso;
        ScriviInsieme(sitoCaso.Path());
        caso.guasto(sitoCaso.Path());
        fixtures::NginxServer server(sitoCaso.Path());
        AmbienteMotore a(kHttpReale);
        AvviaMotore(a, server.Url("/auth"));
        Esegui(a);
        EXPECT_EQ(Coda(Svolgimento(a), caso.coda.size()), caso.coda);
        EXPECT_FALSE(fs::exists(a.aggiornamenti + "/escape.txt"));
        EXPECT_TRUE(fs::is_empty(a.pubblicazione)) << "nothing is published from a run with an error";
    }
}

TEST_F(Esecuzione, AnExistingReadOnlyFileInNuovoIsReplaced) {
    ScriviInsieme(sito);
    fixtures::WriteFile(aggiornamenti + "/Nuovo/Setup/Vequor Server RN.msi", "vecchio");
    fs::permissions(aggiornamenti + "/Nuovo/Setup/Vequor Server RN.msi", fs::perms::owner_read);
    AvviaServer();
    Esegui();
    EXPECT_EQ(m.Errore().Codice(), 8);
    EXPECT_EQ(fixtures::ReadFile(aggiornamenti + "/Nuovo/Setup/Vequor Server RN.msi"), "server msi");
}

}  // namespace
}  // namespace engine
