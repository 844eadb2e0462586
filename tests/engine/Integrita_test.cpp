// Signed sets where no web server is involved: copied from the search folder, and a cancel
// while the signature is on its way over a scripted transfer.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "AmbienteMotore.h"
#include "fixtures/ChiaveFirma.h"
#include "fixtures/InsiemeAggiornamento.h"
#include "fixtures/TempDir.h"
#include "fixtures/TrasferimentoScriptato.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using Eventi = std::vector<std::string>;

constexpr int32_t kTick = VqSrvWebUpdate::kIntervalloAttivo;

// A signed update set in a folder, and for each run a new engine of customer "CL" that takes
// it from there (or, scripted, from a server serving it) under the deployment lines given.
struct InsiemeFirmato : ::testing::Test {
    fixtures::TempDir dir;
    fixtures::ChiaveFirma chiave = fixtures::ChiaveFirma::Nuova(dir.File("sito.key"));
    std::string ricerca = dir.File("Ricerca");
    std::unique_ptr<AmbienteMotore> a;

    void SetUp() override {
        fixtures::ScriviInsieme(ricerca);
        chiave.FirmaInsieme(ricerca);
    }
    std::string Obbligatoria(bool obbligatoria) const {
        return "ChiavePubblica=" + chiave.pubblica + "\r\nFirmaObbligatoria=" + (obbligatoria ? "1" : "0") + "\r\n";
    }
    void Prepara(const std::string& distribuzione, bool daCartella = true) {
        a = std::make_unique<AmbienteMotore>(ScelteServizi{}, distribuzione);
        a->Configura();
        a->motore->SiglaCliente("CL");
        a->motore->PercorsoRicercaAggiornamenti(ricerca);
        a->motore->Inizializza();
        a->motore->UsaPercorsoRicercaAggiornamenti(daCartella);
        a->Http().Servi(ricerca);
        a->motore->Avvia();
        a->Avanza(kTick);
        a->eventi.Prendi();
    }
    Eventi Esegui() {
        a->motore->CheckUpdate();
        for (int tick = 0; tick < 200; ++tick) {
            a->Avanza(kTick);
            if (a->motore->Attivita().Codice() == 0) break;
        }
        EXPECT_EQ(a->motore->Attivita().Codice(), 0) << "the run does not end";
        return a->eventi.PrendiSenzaAvanzamento();
    }
    std::string Copia(const std::string& nome) const { return "copia " + ricerca + "/" + nome; }
};

TEST_F(InsiemeFirmato, FromTheSearchFolderTheSignatureIsCopiedCheckedAndPublished) {
    Prepara(Obbligatoria(true));
    const Eventi eventi = Esegui();
    EXPECT_EQ(Eventi(eventi.begin(), eventi.begin() + 7),
              (Eventi{"errore 0", "attivita 1", "attivita 38", Copia("VQRNUpdate.cfg"), Copia("VQRNUpdate.cfg.sig"),
                      "attivita 6", "attivita 7"}));
    EXPECT_EQ(a->motore->Errore().Codice(), 8);
    for (const char* nome : {"VQRNUpdate.cfg", "VQRNUpdate.cfg.sig"}) {
        EXPECT_EQ(fixtures::ReadFile(a->pubblicazione + "/" + nome), fixtures::ReadFile(ricerca + "/" + nome)) << nome;
    }
}

TEST_F(InsiemeFirmato, FromTheSearchFolderAnUntrustedSetEndsTheRunAtOnce) {
    struct Caso {
        const char* guasto;
        std::function<void(InsiemeFirmato&)> guasta;
        bool obbligatoria;
        Eventi coda;  // after the manifest's copy
        std::string dettaglio;
        std::vector<std::string> inDownload;  // an untrusted manifest is not left to be read
    };
    const std::vector<Caso> casi = {
        {"signature missing and required",
         [](InsiemeFirmato& t) { fs::remove(t.ricerca + "/VQRNUpdate.cfg.sig"); }, true, {"errore 13", "attivita 0"},
         "VQRNUpdate.cfg.sig manca e FirmaObbligatoria=1", {}},
        {"manifest altered after signing",
         [](InsiemeFirmato& t) {
             fixtures::WriteFile(t.ricerca + "/VQRNUpdate.cfg", fixtures::ReadFile(t.ricerca + "/VQRNUpdate.cfg") + ";\r\n");
         },
         false, {"copia SIG", "errore 4", "attivita 0"}, "non è una firma di VQRNUpdate.cfg", {}},
        {"package altered after its digest was written",
         [](InsiemeFirmato& t) { fixtures::WriteFile(t.ricerca + "/VQRNUpdate.zip", "altro"); }, false,
         {"copia SIG", "attivita 6", "attivita 7", "attivita 39", "copia ZIP", "errore 2", "attivita 0"},
         "VQRNUpdate.zip: SHA-256 ", {"Tmp_VQRNUpdate.cfg", "Tmp_VQRNUpdate.cfg.sig"}},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.guasto);
        SetUp();
        caso.guasta(*this);
        Prepara(Obbligatoria(caso.obbligatoria));
        Eventi atteso = {"errore 0", "attivita 1", "attivita 38", Copia("VQRNUpdate.cfg")};
        for (std::string e : caso.coda) {
            if (e == "copia SIG") e = Copia("VQRNUpdate.cfg.sig");
            if (e == "copia ZIP") e = Copia("VQRNUpdate.zip");
            atteso.push_back(e);
        }
        EXPECT_EQ(Esegui(), atteso);
        EXPECT_NE(a->motore->Errore().Dettaglio().find(caso.dettaglio), std::string::npos)
            << a->motore->Errore().Dettaglio();
        EXPECT_EQ(fixtures::Names(a->aggiornamenti + "/Download"), caso.inDownload);
        EXPECT_TRUE(fs::is_empty(a->pubblicazione));
    }
}

TEST_F(InsiemeFirmato, FromTheSearchFolderAMissingSignatureIsAWarningWhenNotRequired) {
    fs::remove(ricerca + "/VQRNUpdate.cfg.sig");
    Prepara(Obbligatoria(false));
    const Eventi eventi = Esegui();
    EXPECT_EQ(a->motore->Errore().Codice(), 8);
    EXPECT_TRUE(std::any_of(eventi.begin(), eventi.end(), [](const std::string& e) { return e.starts_with("avviso "); }));
    EXPECT_FALSE(fs::exists(a->pubblicazione + "/VQRNUpdate.cfg.sig"));
}

TEST_F(InsiemeFirmato, ACancelWhileTheSignatureIsOnItsWayEndsTheRunWithSix) {
    Prepara(Obbligatoria(true), false);
    a->Http().Imposta("VQRNUpdate.cfg.sig", fixtures::RispostaScriptata::Sospesa());
    a->motore->CheckUpdate();
    for (int tick = 0; tick < 50 && a->Http().FileRichiesti().size() < 3; ++tick) a->Avanza(kTick);
    ASSERT_EQ(a->Http().FileRichiesti(), (std::vector<std::string>{"VQRNUpdate.cfg", "VQRNUpdate.cfg", "VQRNUpdate.cfg.sig"}));
    EXPECT_EQ(a->motore->Attivita().Codice(), 4) << "the signature travels within the manifest's activity";
    a->eventi.Prendi();
    a->motore->Annulla(true);
    a->Avanza(kTick);
    EXPECT_EQ(a->eventi.PrendiSenzaAvanzamento(), (Eventi{"errore 6", "attivita 0"}));
    EXPECT_TRUE(a->Http().Richieste().back().interrotta);
}

TEST_F(InsiemeFirmato, ASignatureOverTheManifestsCapIsRefusedByItsOwnName) {
    Prepara(Obbligatoria(true), false);
    a->Http().Imposta("VQRNUpdate.cfg.sig", fixtures::RispostaScriptata::Ok("x").Annuncia(5 << 20));
    Esegui();
    EXPECT_EQ(a->motore->Errore().Codice(), 2);
    EXPECT_EQ(a->motore->Errore().Dettaglio(), "VQRNUpdate.cfg.sig: oltre 4 MiB, non è una firma");
}

TEST_F(InsiemeFirmato, WithoutKeysNoSignatureIsAskedForAndDigestsAreStillChecked) {
    fixtures::WriteFile(ricerca + "/VQRNFirme.zip", "altro");
    Prepara("", false);
    Esegui();
    EXPECT_EQ(a->Http().FileRichiesti(),
              (std::vector<std::string>{"VQRNUpdate.cfg", "VQRNUpdate.cfg", "VQRNUpdate.zip", "Vequor Server RN.zip",
                                        "Vequor Client RN.zip", "VQRNPatch.zip", "VHRNPatch.zip", "CLVQRNFormati.zip",
                                        "VQRNFirme.zip"}));
    EXPECT_EQ(a->motore->Errore().Codice(), 2) << "a refused signatures package is no optional miss";
    EXPECT_NE(a->motore->Errore().Dettaglio().find("VQRNFirme.zip: SHA-256 "), std::string::npos);
    EXPECT_TRUE(fs::is_empty(a->pubblicazione));
}

}  // namespace
}  // namespace engine
