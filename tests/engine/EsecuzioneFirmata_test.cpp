// Signed update sets against a real nginx: the manifest's signature and the packages' digests,
// as a site that publishes them and a deployment that asks for them meet.

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "AmbienteMotore.h"
#include "EsecuzioneCompleta.h"
#include "EsecuzioneReale.h"
#include "fixtures/ChiaveFirma.h"
#include "fixtures/InsiemeAggiornamento.h"
#include "fixtures/NginxServer.h"
#include "fixtures/TempDir.h"
#include "platform/Sha256.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using Eventi = std::vector<std::string>;

// Builds the deployment lines on signatures. `chiavi` is passed through as it is, so a test can
// give one key, a list, or a text that is no key.
std::string Chiavi(const std::string& chiavi, bool obbligatoria) {
    return "ChiavePubblica=" + chiavi + "\r\nFirmaObbligatoria=" + (obbligatoria ? "1" : "0") + "\r\n";
}

// A site on a real nginx with the whole update set, signed with `prima` unless a test says
// otherwise, and an engine made for each run with the deployment lines the test gives.
struct EsecuzioneFirmata : ::testing::Test {
    // Declared before the two keys because their files are created in it. `prima` is the key the
    // deployments normally know; `seconda` plays the new or unknown one.
    fixtures::TempDir chiavi;
    fixtures::ChiaveFirma prima = fixtures::ChiaveFirma::Nuova(chiavi.File("prima.key"));
    fixtures::ChiaveFirma seconda = fixtures::ChiaveFirma::Nuova(chiavi.File("seconda.key"));
    fixtures::TempDir sitoDir;
    fs::path sito = sitoDir.Path();
    // One server serves all runs of a test, so its log keeps growing; a test that looks at a
    // single run notes the log's length before starting it.
    fixtures::NginxServer nginx{sito};
    std::unique_ptr<AmbienteMotore> a;

    void SetUp() override {
        fixtures::ScriviInsieme(sito);
        prima.FirmaInsieme(sito);
    }
    // Replaces the engine of the previous run, so whatever is to be checked on `a` must be checked
    // before the next call. `a` is null until the first one.
    void Esegui(const std::string& distribuzione) {
        a = std::make_unique<AmbienteMotore>(kHttpReale, distribuzione);
        AvviaMotore(*a, nginx.Url("/auth"));
        engine::Esegui(*a);
    }
    std::string Sito(const std::string& nome) const { return fixtures::ReadFile(sito / nome); }
    bool Pubblicato(const std::string& nome) const { return fs::exists(a->pubblicazione + "/" + nome); }
};

TEST_F(EsecuzioneFirmata, AGoodSetIsCheckedThenFetchedAndPublishedWithItsSignature) {
    Esegui(Chiavi(prima.pubblica, true));
    VerificaEsecuzioneCompleta(*a, sito);
    EXPECT_EQ(fixtures::ReadFile(a->pubblicazione + "/VQRNUpdate.cfg.sig"), Sito("VQRNUpdate.cfg.sig"));
    EXPECT_EQ(fixtures::ReadFile(a->pubblicazione + "/VQRNUpdate.cfg"), Sito("VQRNUpdate.cfg"))
        << "published byte for byte, digests included, so the clients can check too";
    const std::string log = nginx.AccessLog();
    // The space after each name keeps VQRNUpdate.cfg from matching the request for
    // VQRNUpdate.cfg.sig. The last manifest request is taken, so that even a repeated one has to
    // come before the signature.
    const size_t manifesto = log.rfind("GET /auth/VQRNUpdate.cfg ");
    const size_t firma = log.find("GET /auth/VQRNUpdate.cfg.sig ");
    const size_t pacchetto = log.find("GET /auth/VQRNUpdate.zip ");
    ASSERT_NE(firma, std::string::npos) << log;
    EXPECT_LT(manifesto, firma) << "the signature comes after the manifest";
    EXPECT_LT(firma, pacchetto) << "and before any package";
}

TEST_F(EsecuzioneFirmata, DuringAKeyChangeASetSignedWithTheNewKeyIsAccepted) {
    // Signs the set again with the second key, replacing the signature from SetUp. The deployment
    // lists the old key first, so a match on the second entry must be enough, whether a comma or
    // just spaces separate the two.
    seconda.FirmaInsieme(sito);
    for (const std::string& elenco : {prima.pubblica + ", " + seconda.pubblica, prima.pubblica + "  " + seconda.pubblica}) {
        SCOPED_TRACE(elenco);
        Esegui(Chiavi(elenco, true));
        EXPECT_EQ(a->motore->Errore().Codice(), 8) << a->motore->Errore().Dettaglio();
        EXPECT_TRUE(Pubblicato("VQRNUpdate.cfg.sig"));
    }
}

TEST_F(EsecuzioneFirmata, AMissingSignatureIsAWarningUnlessTheDeploymentRequiresIt) {
    fs::remove(sito / "VQRNUpdate.cfg.sig");
    Esegui(Chiavi(prima.pubblica, false));
    const Eventi eventi = Svolgimento(*a);
    EXPECT_EQ(a->motore->Errore().Codice(), 8);
    EXPECT_NE(std::find(eventi.begin(), eventi.end(),
                        "avviso VQRNUpdate.cfg.sig manca: VQRNUpdate.cfg si usa senza firma perché FirmaObbligatoria=0"),
              eventi.end());
    EXPECT_FALSE(Pubblicato("VQRNUpdate.cfg.sig"));

    // A signature published earlier must not stand beside a manifest it does not sign.
    fixtures::WriteFile(a->pubblicazione + "/VQRNUpdate.cfg.sig", std::string(64, 'x'));
    Esegui(Chiavi(prima.pubblica, false));
    EXPECT_EQ(a->motore->Errore().Codice(), 8);
    EXPECT_FALSE(Pubblicato("VQRNUpdate.cfg.sig"));

    // Marks the end of the log so far. The earlier runs did fetch archives, and a search from the
    // start would find their .zip requests.
    const size_t primaDelRun = nginx.AccessLog().size();
    Esegui(Chiavi(prima.pubblica, true));
    EXPECT_EQ(Coda(Svolgimento(*a), 4), (Eventi{"attivita 46", "errore 9", "errore 9", "attivita 0"}));
    EXPECT_EQ(a->motore->Errore().Dettaglio(), "VQRNUpdate.cfg.sig manca e FirmaObbligatoria=1");
    EXPECT_EQ(nginx.AccessLog().find(".zip", primaDelRun), std::string::npos) << "nothing else is fetched";
}

// Each case spoils one thing in a good set. All must end without publishing or unpacking, but they
// differ in when that is noticed: signature and digest list are checked before any package is
// requested, a package's own digest only after its transfer.
TEST_F(EsecuzioneFirmata, ASetThatCannotBeTrustedFailsTheRunAndNothingOfItIsPublished) {
    struct Caso {
        const char* guasto;
        std::function<void(EsecuzioneFirmata&)> guasta;
        std::string distribuzione;  // empty: the first key, required
        std::vector<int32_t> errori;  // the error events after the run's error 0
        std::string dettaglio;        // contained in the detail line
        bool pacchettiRichiesti;
    };
    // Read before any case runs, since the expected message needs the digest of the original
    // package next to that of the altered one.
    const std::string bravo = Sito("VQRNPatch.zip");
    const std::string alterato = "non è la patch";
    const auto digest = [](const std::string& byte) {
        platform::Sha256 sha;
        sha.Update(byte);
        return sha.HexDigest();
    };
    const std::vector<Caso> casi = {
        {"manifest altered after signing",
         [](EsecuzioneFirmata& t) {
             // The added lines leave a readable manifest that blocks nothing. It is refused
             // because the signature covers the exact bytes.
             fixtures::WriteFile(t.sito / "VQRNUpdate.cfg", t.Sito("VQRNUpdate.cfg") + "[Ini]\r\nBloccato=0\r\n");
         },
         {}, {4, 4}, "VQRNUpdate.cfg.sig non è una firma di VQRNUpdate.cfg fatta con la chiave di ChiavePubblica", false},
        {"signed with a key the deployment does not know", [](EsecuzioneFirmata& t) { t.seconda.FirmaInsieme(t.sito); },
         {}, {4, 4}, "non è una firma di VQRNUpdate.cfg", false},
        {"package altered after its digest was written",
         [&](EsecuzioneFirmata& t) { fixtures::WriteFile(t.sito / "VQRNPatch.zip", alterato); }, {}, {2},
         "VQRNPatch.zip: SHA-256 " + digest(alterato) + ", ma VQRNUpdate.cfg indica " + digest(bravo), true},
        {"a signature of the wrong size",
         [](EsecuzioneFirmata& t) { fixtures::WriteFile(t.sito / "VQRNUpdate.cfg.sig", "abc"); }, {}, {4, 4},
         "VQRNUpdate.cfg.sig ha 3 byte invece dei 64 di una firma Ed25519", false},
        {"a [Sha256] value that is no digest",
         [](EsecuzioneFirmata& t) {
             fixtures::WriteFile(t.sito / "VQRNUpdate.cfg",
                                 std::string(fixtures::kManifestoCompleto) + "[Sha256]\r\nVQRNFirme.zip=12ab\r\n");
             // Signed again after the change, so that the signature holds and the malformed digest
             // is what stops the run. It does so even though this deployment does not require
             // signatures.
             t.prima.FirmaManifesto(t.sito);
         },
         Chiavi(prima.pubblica, false), {4, 3}, "VQRNUpdate.cfg: [Sha256] VQRNFirme.zip = \"12ab\" non è un SHA-256",
         false},
        {"a required signature over a manifest without digests",
         [](EsecuzioneFirmata& t) {
             fixtures::WriteFile(t.sito / "VQRNUpdate.cfg", fixtures::kManifestoCompleto);
             // A valid signature once more, here over a manifest with no [Sha256] section, which
             // only a deployment with FirmaObbligatoria=1 turns down.
             t.prima.FirmaManifesto(t.sito);
         },
         {}, {4, 3}, "[Sha256] VQRNUpdate.zip manca, e con FirmaObbligatoria=1 ogni pacchetto deve averla", false},
        {"a ChiavePubblica that is no key", [](EsecuzioneFirmata&) {}, Chiavi("bm8ta2V5", false), {4, 4},
         "nessuna ChiavePubblica utilizzabile", false},
    };
    // Rebuilt archives would carry another time: each case starts from a copy of the good set.
    const std::string buono = chiavi.File("buono");
    fs::copy(sito, buono);
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.guasto);
        // Undoes the previous case. The folder comes back at the same path, so the running server
        // goes on serving it.
        fs::remove_all(sito);
        fs::copy(buono, sito);
        caso.guasta(*this);
        const size_t primaDelRun = nginx.AccessLog().size();
        Esegui(caso.distribuzione.empty() ? Chiavi(prima.pubblica, true) : caso.distribuzione);
        const Eventi eventi = Svolgimento(*a);
        EXPECT_EQ(Coda(eventi, 1), Eventi{"attivita 0"});
        std::vector<int32_t> errori;
        for (const std::string& e : eventi) {
            // "errore " is seven characters long, so substr(7) leaves the number: "errore 4" gives
            // 4. The "errore 0" that opens a run is no failure and is left out.
            if (e.starts_with("errore ") && e != "errore 0") errori.push_back(std::stoi(e.substr(7)));
        }
        EXPECT_EQ(errori, caso.errori);
        EXPECT_NE(a->motore->Errore().Dettaglio().find(caso.dettaglio), std::string::npos)
            << a->motore->Errore().Dettaglio();
        const std::string richieste = nginx.AccessLog().substr(primaDelRun);
        // Only the case with the altered package expects .zip requests, as its digest can be
        // computed only from the bytes received.
        EXPECT_EQ(richieste.find(".zip") != std::string::npos, caso.pacchettiRichiesti) << richieste;
        EXPECT_TRUE(fs::is_empty(a->pubblicazione));
        EXPECT_FALSE(fs::exists(a->aggiornamenti + "/Nuovo/VQRNPatch.msp")) << "nothing of it is unpacked";
        EXPECT_FALSE(fs::exists(a->aggiornamenti + "/Download/Tmp_VQRNPatch.zip"));
    }
    // `a` is now the engine of the last case, the one whose ChiavePubblica is no key. ASSERT is
    // needed because front() on an empty list is undefined.
    const std::vector<std::string>& avvisi = a->distribuzione->Avvisi();
    ASSERT_FALSE(avvisi.empty());
    EXPECT_NE(avvisi.front().find("ChiavePubblica \"bm8ta2V5\" non è la base64 di una chiave Ed25519 di 32 byte"),
              std::string::npos)
        << avvisi.front();
}

}  // namespace
}  // namespace engine
