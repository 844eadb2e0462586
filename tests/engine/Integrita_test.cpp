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
    // Declared first because the initializers of `chiave` and `ricerca` call `dir.File`; members
    // are destroyed in reverse order, so the folder also outlives the engine.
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
    // Replaces any engine from an earlier call, so a test can prepare several runs in a row. The
    // scripted server gets the same folder in either mode; `daCartella` alone decides which source
    // the run uses. Startup events are dropped at the end, so the lists that tests compare begin
    // with the run itself.
    void Prepara(const std::string& distribuzione, bool daCartella = true, int32_t selezione = VqSrvWebUpdate::kTutto) {
        a = std::make_unique<AmbienteMotore>(ScelteServizi{}, distribuzione);
        a->Configura(selezione);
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
        // The tick comes before the check, so the idle 0 from before the run is not taken for its
        // end. The cap of 200 ticks turns a run that hangs into a failed expectation instead of an
        // endless loop.
        for (int tick = 0; tick < 200; ++tick) {
            a->Avanza(kTick);
            if (a->motore->Attivita().Codice() == 0) break;
        }
        EXPECT_EQ(a->motore->Attivita().Codice(), 0) << "the run does not end";
        return a->eventi.PrendiSenzaAvanzamento();
    }
    // Gives the line the event recorder writes for a copied file, with the source path in the
    // search folder.
    std::string Copia(const std::string& nome) const { return "copia " + ricerca + "/" + nome; }
};

TEST_F(InsiemeFirmato, FromTheSearchFolderTheSignatureIsCopiedCheckedAndPublished) {
    Prepara(Obbligatoria(true));
    const Eventi eventi = Esegui();
    // Only the first seven events are compared. Both copies fall within activity 38, so the
    // signature is already there when activity 6 begins.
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
             // One appended line is enough to change the signed bytes. The signature is still
             // copied and then refused, even though this case sets FirmaObbligatoria=0: optional
             // means it may be missing, not that it may be wrong.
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
        // The framework calls SetUp once per test, so the loop calls it again to rewrite and sign
        // the set; without that, one case's damage would carry over into the next.
        SetUp();
        caso.guasta(*this);
        Prepara(Obbligatoria(caso.obbligatoria));
        Eventi atteso = {"errore 0", "attivita 1", "attivita 38", Copia("VQRNUpdate.cfg")};
        // Each event is taken by value because the short forms are expanded in place: "copia SIG"
        // becomes the full copy line for VQRNUpdate.cfg.sig, and "copia ZIP" the one for
        // VQRNUpdate.zip.
        for (std::string e : caso.coda) {
            if (e == "copia SIG") e = Copia("VQRNUpdate.cfg.sig");
            if (e == "copia ZIP") e = Copia("VQRNUpdate.zip");
            atteso.push_back(e);
        }
        EXPECT_EQ(Esegui(), atteso);
        // A substring is searched for because the package case gives only the start of its
        // message, up to "SHA-256 ".
        EXPECT_NE(a->motore->Errore().Dettaglio().find(caso.dettaglio), std::string::npos)
            << a->motore->Errore().Dettaglio();
        // In the package case the manifest and its signature were accepted before the archive
        // failed, so those two stay under their Tmp_ names while the refused archive does not.
        EXPECT_EQ(fixtures::Names(a->aggiornamenti + "/Download"), caso.inDownload);
        EXPECT_TRUE(fs::is_empty(a->pubblicazione));
    }
}

TEST_F(InsiemeFirmato, FromTheSearchFolderAMissingSignatureIsAWarningWhenNotRequired) {
    fs::remove(ricerca + "/VQRNUpdate.cfg.sig");
    // The key is still configured here, so the warning comes from the missing file and not from
    // checking being off; the run goes on to the same code 8 as a signed one.
    Prepara(Obbligatoria(false));
    const Eventi eventi = Esegui();
    EXPECT_EQ(a->motore->Errore().Codice(), 8);
    EXPECT_TRUE(std::any_of(eventi.begin(), eventi.end(), [](const std::string& e) { return e.starts_with("avviso "); }));
    EXPECT_FALSE(fs::exists(a->pubblicazione + "/VQRNUpdate.cfg.sig"));
}

TEST_F(InsiemeFirmato, ADigestEntryThatNamesNoPackageIsAWarningNamingIt) {
    struct Caso {
        const char* nome;
        bool obbligatoria;
        // Changes the manifest's text; `sha` is where its [Sha256] section starts.
        std::function<void(std::string& manifesto, size_t sha)> cambia;
        const char* voce;  // the entry warned about, nullptr for none
        int32_t errore;
        int32_t selezione = VqSrvWebUpdate::kTutto;
    };
    // Has the length of a SHA-256 in hex, 64 digits. Its value matches no real file, which does no
    // harm because the entries that carry it belong to no package these runs fetch.
    const std::string digest(64, 'a');
    const auto Rinomina = [](const std::string& da, const std::string& a) {
        // The search starts at `sha` so that earlier sections stay untouched, and the leading
        // newline and trailing "=" make it match a whole key. The +1 steps over the newline: for
        // VQRNPatch.zip exactly its 13 characters are replaced and the digest after "=" is kept.
        // Capturing by copy is needed because the returned function outlives the references passed
        // in.
        return [=](std::string& m, size_t sha) { m.replace(m.find("\n" + da + "=", sha) + 1, da.size(), a); };
    };
    const auto Aggiungi = [&](const std::string& nome) {
        // Appending at the end of the text puts the entry in [Sha256] only as long as that is the
        // manifest's last section.
        return [=](std::string& m, size_t) { m += nome + "=" + digest + "\r\n"; };
    };
    // The first two rows make the same change: VQRNPatch.zip loses its digest entry, which ends in
    // 8 when the signature is optional and in 3 when it is required. Renaming the entry to lower
    // case instead still ends in 8 with no warning, so names are matched without regard to case.
    const Caso casi[] = {
        {"a path for the server patch's entry", false, Rinomina("VQRNPatch.zip", "sub/VQRNPatch.zip"),
         "sub/VQRNPatch.zip", 8},
        {"the same with a required signature, which lacks the patch's entry", true,
         Rinomina("VQRNPatch.zip", "sub/VQRNPatch.zip"), "sub/VQRNPatch.zip", 3},
        {"a typo beside the entries", true, Aggiungi("VQRNPach.zip"), "VQRNPach.zip", 8},
        {"the formats package of a customer the manifest does not list", false, Aggiungi("ZZVQRNFormati.zip"),
         "ZZVQRNFormati.zip", 8},
        {"Setup of the formats section, which is no customer", false, Aggiungi("SetupVQRNFormati.zip"),
         "SetupVQRNFormati.zip", 8},
        {"the entries as the signing tool writes them", true, [](std::string&, size_t) {}, nullptr, 8},
        {"the client package's entry when only formats are fetched", true, [](std::string&, size_t) {}, nullptr, 8,
         VqSrvWebUpdate::kFormati},
        {"the patch's entry spelt in lower case, which checks it", true, Rinomina("VQRNPatch.zip", "vqrnpatch.zip"),
         nullptr, 8},
        {"the formats package of another customer the manifest lists", true,
         [&](std::string& m, size_t sha) {
             m += "XYVQRNFormati.zip=" + digest + "\r\n";
             // Searching backwards from `sha` finds the last "CL=" ahead of the digests, and XY is
             // listed just before it. The digest line is appended first because this insertion
             // shifts the section and leaves `sha` out of date.
             m.insert(m.rfind("CL=", sha), "XY=0003.0000.0000.0001\r\n");
         },
         nullptr, 8},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        SetUp();
        std::string manifesto = fixtures::ReadFile(ricerca + "/VQRNUpdate.cfg");
        const size_t sha = manifesto.find("[Sha256]");
        ASSERT_NE(sha, std::string::npos);
        caso.cambia(manifesto, sha);
        fixtures::WriteFile(ricerca + "/VQRNUpdate.cfg", manifesto);
        // The edit invalidates the signature written by SetUp. Without signing the manifest again,
        // the runs would stop at the signature check and never reach the digest entries.
        chiave.FirmaManifesto(ricerca);
        Prepara(Obbligatoria(caso.obbligatoria), true, caso.selezione);
        Eventi avvisi;
        for (const std::string& e : Esegui()) {
            if (e.starts_with("avviso ")) avvisi.push_back(e);
        }
        // The whole list is compared, so a second warning fails the case just as a missing one
        // does.
        EXPECT_EQ(avvisi, caso.voce ? Eventi{std::string("avviso VQRNUpdate.cfg: [Sha256] ") + caso.voce +
                                             " non nomina alcun pacchetto: non controlla nulla"}
                                    : Eventi{});
        EXPECT_EQ(a->motore->Errore().Codice(), caso.errore) << a->motore->Errore().Dettaglio();
    }
}

TEST_F(InsiemeFirmato, ACancelWhileTheSignatureIsOnItsWayEndsTheRunWithSix) {
    Prepara(Obbligatoria(true), false);
    a->Http().Imposta("VQRNUpdate.cfg.sig", fixtures::RispostaScriptata::Sospesa());
    a->motore->CheckUpdate();
    // The third request is the signature's, after two for the manifest. Stopping there leaves the
    // suspended transfer open for the cancel, and the cap of 50 ticks keeps a stalled run from
    // looping forever.
    for (int tick = 0; tick < 50 && a->Http().FileRichiesti().size() < 3; ++tick) a->Avanza(kTick);
    ASSERT_EQ(a->Http().FileRichiesti(), (std::vector<std::string>{"VQRNUpdate.cfg", "VQRNUpdate.cfg", "VQRNUpdate.cfg.sig"}));
    EXPECT_EQ(a->motore->Attivita().Codice(), 4) << "the signature travels within the manifest's activity";
    // Clears what led up to this point, so the comparison below sees only what the cancel causes.
    a->eventi.Prendi();
    a->motore->Annulla(true);
    a->Avanza(kTick);
    EXPECT_EQ(a->eventi.PrendiSenzaAvanzamento(), (Eventi{"errore 6", "attivita 0"}));
    // The last request is the signature's: the cancel must also break off the open transfer, not
    // just end the run.
    EXPECT_TRUE(a->Http().Richieste().back().interrotta);
}

TEST_F(InsiemeFirmato, ASignatureOverTheManifestsCapIsRefusedByItsOwnName) {
    Prepara(Obbligatoria(true), false);
    // Announces 5 << 20 = 5242880 bytes, above the 4 MiB limit of 4194304, while the body is a
    // single byte; the refusal therefore rests on the announced size.
    a->Http().Imposta("VQRNUpdate.cfg.sig", fixtures::RispostaScriptata::Ok("x").Annuncia(5 << 20));
    Esegui();
    EXPECT_EQ(a->motore->Errore().Codice(), 2);
    EXPECT_EQ(a->motore->Errore().Dettaglio(), "VQRNUpdate.cfg.sig: oltre 4 MiB, non è una firma");
}

TEST_F(InsiemeFirmato, WithoutKeysNoSignatureIsAskedForAndDigestsAreStillChecked) {
    // Written after SetUp has recorded the digests, so the archive no longer matches its entry in
    // the manifest.
    fixtures::WriteFile(ricerca + "/VQRNFirme.zip", "altro");
    Prepara("", false);
    Esegui();
    // No .sig appears in the list. VQRNFirme.zip is requested last, so its mismatch comes after
    // the other packages have been fetched, and the publication folder must still be empty.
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
