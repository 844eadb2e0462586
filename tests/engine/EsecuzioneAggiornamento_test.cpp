// Whole update runs against a real nginx: what only real HTTP shows. The sequencer's own table
// runs on scripted transfers (Sequenziatore_test.cpp).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "AmbienteMotore.h"
#include "EsecuzioneCompleta.h"
#include "EsecuzioneReale.h"
#include "fixtures/InsiemeAggiornamento.h"
#include "fixtures/NginxServer.h"
#include "fixtures/ScriptedServer.h"
#include "fixtures/TempDir.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using Eventi = std::vector<std::string>;

using fixtures::ScriviInsieme;

// An engine whose update server is a real nginx serving `sito`, behind basic auth by default.
struct Esecuzione : ::testing::Test, AmbienteMotore {
    // kHttpReale sends the transfers over the network stack instead of a script. The base class is
    // built before the members, so `m` can refer to its engine.
    Esecuzione() : AmbienteMotore(kHttpReale) {}
    fixtures::TempDir sitoDir;
    fs::path sito = sitoDir.Path();
    std::unique_ptr<fixtures::NginxServer> nginx;
    VqSrvWebUpdate& m = *motore;

    // `percorso` picks how nginx behaves: "/auth" asks for a password and "/slow" limits the rate.
    // The engine needs the server's address, so the server has to be started first.
    void AvviaServer(const std::string& percorso = "/auth", int32_t selezione = 15) {
        nginx = std::make_unique<fixtures::NginxServer>(sito);
        AvviaMotore(*this, nginx->Url(percorso), selezione);
    }
    // These wrappers hide the free functions of the same name, hence the engine:: in front;
    // without it the call would look no further than the class.
    void EseguiFinche(const std::function<bool()>& fatto) { engine::EseguiFinche(*this, fatto); }
    void Esegui() { engine::Esegui(*this); }
    Eventi Svolgimento() { return engine::Svolgimento(*this); }
};

TEST_F(Esecuzione, AGoodRunFetchesUnpacksAndPublishesEveryPackage) {
    ScriviInsieme(sito);
    AvviaServer();
    Esegui();
    VerificaEsecuzioneCompleta(*this, sito);

    // The log shows the names as they were sent: spaces encoded as %20, and the customer code CL
    // in front of the formats archive.
    const std::string log = nginx->AccessLog();
    EXPECT_NE(log.find("GET /auth/Vequor%20Server%20RN.zip"), std::string::npos);
    EXPECT_NE(log.find("GET /auth/CLVQRNFormati.zip"), std::string::npos);
}

TEST_F(Esecuzione, AWrongPasswordIsRefusedByTheServerWithFourteen) {
    ScriviInsieme(sito);
    nginx = std::make_unique<fixtures::NginxServer>(sito);
    AvviaMotore(*this, nginx->Url("/auth"), 15, "sbagliata");
    Esegui();
    // The refusal meets the manifest, the first file asked for in activity 2, so the run stops
    // before any package and nothing is published.
    EXPECT_EQ(Coda(Svolgimento(), 5), (Eventi{"attivita 2", "attivita 46", "errore 14", "errore 14", "attivita 0"}));
    EXPECT_EQ(m.Errore().Codice(), 14);
    EXPECT_TRUE(fs::is_empty(pubblicazione));
    EXPECT_FALSE(fs::exists(aggiornamenti + "/Download/tmp~VqRnUpdate.html")) << "no error page kept";
    EXPECT_FALSE(fs::exists(aggiornamenti + "/Download/Tmp_CLVQRNFormati.zip"));
}

TEST_F(Esecuzione, AManifestFarLargerThanAnyRealOneIsRefusedWhileItArrives) {
    // 8 << 20 is 8,388,608 semicolons, one long INI comment after a valid section. The size is
    // what gets it refused, hence error 2 for the transfer and not error 4 for the content.
    fixtures::WriteFile(sito / "VQRNUpdate.cfg", "[Ini]\r\n" + std::string(8 << 20, ';'));
    AvviaServer();
    Esegui();
    EXPECT_EQ(m.Errore().Codice(), 2);
    EXPECT_TRUE(fs::is_empty(aggiornamenti + "/Download")) << "nothing of it is kept";
    EXPECT_TRUE(fs::is_empty(pubblicazione));
}

TEST(EsecuzioneSenzaServer, NobodyListeningEndsTheRunWithErrorOneAtTheNextTick) {
    AmbienteMotore a(kHttpReale);
    AvviaMotore(a, "http://127.0.0.1:1/vqrn");
    a.motore->CheckUpdate();
    // Waits on the activity code and not on an event, because the failure is known to the engine
    // before it is reported. Error 1 and the return to activity 0 appear only after the clock
    // moves by kIntervalloAttivo.
    EseguiFinche(a, [&] { return a.motore->Attivita().Codice() == 46; });
    EXPECT_EQ(a.motore->Errore().Codice(), 1);
    EXPECT_EQ(Coda(Svolgimento(a), 1), (Eventi{"attivita 2"})) << "nothing is seen until the next tick";
    a.clock.Advance(VqSrvWebUpdate::kIntervalloAttivo);
    EXPECT_EQ(Svolgimento(a), (Eventi{"errore 1", "attivita 0"}));
}

TEST_F(Esecuzione, CancelAndStopWhileAPackageIsOnItsWay) {
    ScriviInsieme(sito);
    // 4 MiB at 64 KiB/s takes about 64 seconds, so the transfer is surely still going when the
    // cancel or the stop arrives.
    fixtures::WriteFile(sito / "Vequor Server RN.zip", std::string(4 << 20, 'x'));  // slow at 64 KiB/s
    // Both passes use the same engine and server, so the second also shows that a new run can
    // start after a cancelled one.
    for (const bool ferma : {false, true}) {
        SCOPED_TRACE(ferma ? "stop" : "cancel");
        if (!nginx) AvviaServer("/slow");
        if (ferma && m.Stato().Codice() != 4) {
            m.Avvia();
            clock.Advance(250);
        }
        m.CheckUpdate();
        // Activity 10 is the fetch of the server package. The events up to there are then dropped,
        // leaving only those that the cancel or the stop causes.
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
            // A stop needs two ticks: the first ends the transfer with error 6, the second clears
            // the error and reaches state 2. The timer therefore stays at 250 in between, whereas
            // after a cancel it goes back to 60000 at once.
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

TEST(EsecuzioneConNuoviTentativi, ACancelDuringTheWaitBeforeARetryEndsTheRunAtOnceWithSix) {
    // The server asks for a minute: the run is surely waiting when the cancel comes.
    fixtures::ScriptedServer occupato(
        {"HTTP/1.1 503 Service Unavailable\r\nRetry-After: 60\r\nContent-Length: 0\r\n\r\n",
         fixtures::ScriptedServer::Then::Close});
    AmbienteMotore a(kHttpReale, "TentativiTrasferimento=2");
    AvviaMotore(a, occupato.Url("/vqrn"));
    a.motore->CheckUpdate();
    const std::string tentativo = "nuovo tentativo 1 di 2 fra 60 s per " + occupato.Url("/vqrn/VQRNUpdate.cfg") +
                                  ": 503 Service Unavailable";
    Eventi visti;
    // Svolgimento takes the events it returns, so they are gathered across calls. The wait ends
    // when the retry notice is the latest one, which means the engine is now inside the 60 second
    // pause.
    EseguiFinche(a, [&] {
        for (std::string& e : Svolgimento(a)) visti.push_back(std::move(e));
        return !visti.empty() && visti.back() == tentativo;
    });
    EXPECT_EQ(a.motore->Attivita().Codice(), 2) << "a retry is part of the same transfer";

    a.motore->Annulla(true);
    a.clock.Advance(VqSrvWebUpdate::kIntervalloAttivo);
    EXPECT_EQ(Svolgimento(a), (Eventi{"errore 6", "attivita 0"}));
    // Still one request: the cancel ended the pause without a second attempt.
    EXPECT_EQ(occupato.Requests().size(), 1u);
    EXPECT_TRUE(fs::is_empty(a.aggiornamenti + "/Download"));
}

TEST(EsecuzioneConNuoviTentativi, ATricklingServerEndsTheTransferAtTheDeploymentsLowSpeedLimit) {
    // nginx's "/trickle/" sends a KB at once and then 64 bytes a second.
    fixtures::TempDir sitoDir;
    // The file has 3009 bytes. After the first KB about 1985 remain, some 31 seconds at 64 bytes a
    // second, so the limit of 1 KB/s over 1 second is reached long before the end.
    fixtures::WriteFile(sitoDir.Path() / "VQRNUpdate.cfg", "[Ini]\r\n" + std::string(3000, ';') + "\r\n");
    fixtures::NginxServer nginx(sitoDir.Path());
    // Without retries the first slow transfer ends the run, so exactly one "errore 2" follows
    // activity 2.
    AmbienteMotore a(kHttpReale, "TentativiTrasferimento=0\r\nVelocitaMinimaKBs=1\r\nTempoMassimoLentoS=1");
    AvviaMotore(a, nginx.Url("/trickle"));
    Esegui(a);
    EXPECT_EQ(Coda(Svolgimento(a), 3), (Eventi{"attivita 2", "errore 2", "attivita 0"}));
    EXPECT_TRUE(fs::is_empty(a.aggiornamenti + "/Download"));
}

TEST(EsecuzioneHttps, AServerOfAPrivateAuthorityIsTrustedOnlyWithCertificatiCA) {
    fixtures::TempDir sitoDir;
    ScriviInsieme(sitoDir.Path());
    fixtures::NginxOptions opzioni;
    opzioni.tls = true;
    fixtures::NginxServer nginx(sitoDir.Path(), opzioni);

    {
        SCOPED_TRACE("without CertificatiCA");
        AmbienteMotore a(kHttpReale);
        AvviaMotore(a, nginx.TlsUrl("/auth"));
        Esegui(a);
        // A retry would put its notice between these events, so their being adjacent shows there
        // was none.
        EXPECT_EQ(Coda(Svolgimento(a), 3), (Eventi{"attivita 2", "errore 2", "attivita 0"})) << "never tried again";
        EXPECT_EQ(a.motore->Errore().Codice(), 2);
        const std::string dettaglio = a.motore->Errore().Dettaglio();
        EXPECT_NE(dettaglio.find("certificate"), std::string::npos) << dettaglio;
        EXPECT_TRUE(fs::is_empty(a.pubblicazione));
    }
    {
        SCOPED_TRACE("with the server's authority in CertificatiCA");
        // The server's own certificate file serves as the authority. The same site that failed
        // above must now give a complete run.
        AmbienteMotore a(kHttpReale, "CertificatiCA=" + nginx.CertificateFile().string());
        AvviaMotore(a, nginx.TlsUrl("/auth"));
        Esegui(a);
        VerificaEsecuzioneCompleta(a, sitoDir.Path());
    }
}

}  // namespace
}  // namespace engine
