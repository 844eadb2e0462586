// The update site's signing tool, run as a person runs it: keys, signing, and --verifica.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/InsiemeAggiornamento.h"
#include "fixtures/Process.h"
#include "fixtures/TempDir.h"
#include "platform/Base64.h"
#include "platform/Ed25519.h"
#include "tools/InsiemeFirmato.h"

namespace {

namespace fs = std::filesystem;

// Result of one run of the signing tool.
struct Uscita {
    int stato;
    std::string testo;  // standard output and error together
};

// Runs the signing tool to its end and returns its status and output. The counter is shared by all
// calls, so each run writes to a log of its own. The arguments are taken by value because the
// program's path is put in front of them.
Uscita Firma(const fixtures::TempDir& dir, std::vector<std::string> argomenti) {
    static int volta = 0;
    const std::string log = dir.File("uscita" + std::to_string(++volta) + ".txt");
    argomenti.insert(argomenti.begin(), VQRN_FIRMA_AGGIORNAMENTI);
    fixtures::Process processo(argomenti, log);
    const int stato = fixtures::ExitStatus(processo.Pid());
    processo.Running();  // already reaped: the object lets go of the id
    return {stato, fixtures::ReadFile(log)};
}

// A site with the whole update set and a key that signed it.
struct SitoFirmato : ::testing::Test {
    fixtures::TempDir dir;
    // These paths are built from dir, which must stay declared before them.
    std::string sito = dir.File("sito");
    std::string chiave = dir.File("chiavi/sito.key");
    std::string pubblica;

    // Order matters: the archives and the manifest must exist before signing, and so must the key.
    // After this the site is complete and verifiable, and each test starts from that state.
    void SetUp() override {
        fs::create_directories(sito);
        fs::create_directories(dir.File("chiavi"));
        // The manifest gets a comment line in front, so the tests can see that signing preserves
        // text that is not part of any section.
        fixtures::ScriviInsieme(sito, std::string("; update set of the tests\r\n") + fixtures::kManifestoCompleto);
        const Uscita chiavi = Firma(dir, {"--genera-chiavi", chiave});
        ASSERT_EQ(chiavi.stato, 0) << chiavi.testo;
        // The tool prints the public key in base64 on its first output line; only that line is
        // kept, without its line end.
        pubblica = chiavi.testo.substr(0, chiavi.testo.find('\n'));
        const Uscita firmato = Firma(dir, {"--firma", chiave, sito});
        ASSERT_EQ(firmato.stato, 0) << firmato.testo;
    }
    // Reads the file again at each call, so it shows the manifest as the last run or change left
    // it.
    std::string Manifesto() const { return fixtures::ReadFile(sito + "/VQRNUpdate.cfg"); }
};

TEST_F(SitoFirmato, MakesAnOwnerOnlyKeyAndAVerifiableSetAndKeepsTheRestOfTheManifest) {
    EXPECT_EQ(fs::status(chiave).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // The public key is also stored beside the private one, with a line end that the printed key
    // was stripped of above.
    EXPECT_EQ(fixtures::ReadFile(chiave + ".pub"), pubblica + "\n");
    const std::optional<std::string> raw = platform::Base64::Decode(pubblica);
    ASSERT_TRUE(raw);
    // Derives the public key from the private key file, which shows that the two belong together.
    EXPECT_EQ(*raw, platform::Ed25519::PublicKeyOf(fixtures::ReadFile(chiave)));

    const std::string manifesto = Manifesto();
    EXPECT_TRUE(manifesto.starts_with(std::string("; update set of the tests\r\n") + fixtures::kManifestoCompleto))
        << "everything before the new section stays byte for byte:\n" << manifesto;
    EXPECT_EQ(firma::VociDigest(manifesto).size(), 7u) << manifesto;
    // An archive name with blanks must be kept whole as the entry's key, and the new section uses
    // the manifest's CRLF line ends.
    EXPECT_NE(manifesto.find("\r\nVequor Server RN.zip="), std::string::npos);
    const std::string segno = fixtures::ReadFile(sito + "/VQRNUpdate.cfg.sig");
    // An Ed25519 signature is 64 bytes long; a base64 text of it would be longer.
    EXPECT_EQ(segno.size(), 64u) << "raw bytes, not text";
    // The signature covers the manifest with its digest section, so the archives are covered
    // through their digests.
    EXPECT_TRUE(platform::Ed25519::Verify(*raw, manifesto, segno));

    // The keys argument may be the path of a .pub file or the base64 text itself.
    for (const std::string& chiavi : {chiave + ".pub", pubblica}) {
        const Uscita verifica = Firma(dir, {"--verifica", chiavi, sito});
        EXPECT_EQ(verifica.stato, 0) << verifica.testo;
    }
    // Signing again changes nothing of a set that did not change.
    ASSERT_EQ(Firma(dir, {"--firma", chiave, sito}).stato, 0);
    EXPECT_EQ(Manifesto(), manifesto);
}

TEST_F(SitoFirmato, NeverReplacesAnExistingKey) {
    const std::string prima = fixtures::ReadFile(chiave);
    const Uscita seconda = Firma(dir, {"--genera-chiavi", chiave});
    // Status 1 is a refusal by the tool, as opposed to 2 for a wrong call, and the message must
    // name the existing file.
    EXPECT_EQ(seconda.stato, 1);
    EXPECT_NE(seconda.testo.find(chiave), std::string::npos) << seconda.testo;
    EXPECT_EQ(fixtures::ReadFile(chiave), prima);
}

TEST_F(SitoFirmato, VerificaNamesWhatIsWrong) {
    // A separate folder, so the second key pair does not mix with the site's own.
    const fixtures::TempDir altra;
    const Uscita altraChiave = Firma(altra, {"--genera-chiavi", altra.File("altra.key")});
    ASSERT_EQ(altraChiave.stato, 0);
    const std::string pubblicaAltra = altraChiave.testo.substr(0, altraChiave.testo.find('\n'));
    // One kind of damage: guasta receives the fixture and changes the site's files, chiavi is the
    // key argument, and atteso is a part of the message that must appear.
    struct Caso {
        const char* guasto;
        std::function<void(SitoFirmato&)> guasta;
        std::string chiavi;  // empty: the site's own key
        std::string atteso;
    };
    // Changing the manifest breaks its signature, while changing a package leaves the signature
    // valid and breaks only the digest. Archives and entries are compared both ways: an archive
    // without an entry and an entry without an archive are both reported. The last two cases leave
    // the files alone and change just the key.
    const std::vector<Caso> casi = {
        {"manifest altered after signing",
         [](SitoFirmato& s) { fixtures::WriteFile(s.sito + "/VQRNUpdate.cfg", s.Manifesto() + "; dopo\r\n"); }, {},
         "VQRNUpdate.cfg.sig non è una firma di VQRNUpdate.cfg"},
        {"package altered after its digest was written",
         [](SitoFirmato& s) { fixtures::WriteFile(s.sito + "/VQRNPatch.zip", "altro"); }, {},
         "VQRNPatch.zip: SHA-256 "},
        {"signature of the wrong size",
         [](SitoFirmato& s) { fixtures::WriteFile(s.sito + "/VQRNUpdate.cfg.sig", "abc"); }, {},
         "VQRNUpdate.cfg.sig ha 3 byte invece dei 64"},
        {"signature missing", [](SitoFirmato& s) { fs::remove(s.sito + "/VQRNUpdate.cfg.sig"); }, {},
         "VQRNUpdate.cfg.sig manca"},
        {"archive without entry", [](SitoFirmato& s) { fixtures::WriteFile(s.sito + "/Nuovo.zip", "x"); }, {},
         "Nuovo.zip non ha una voce in [Sha256]"},
        {"entry whose archive is gone", [](SitoFirmato& s) { fs::remove(s.sito + "/VQRNFirme.zip"); }, {},
         "[Sha256] VQRNFirme.zip: l'archivio manca"},
        {"signed with another key", [](SitoFirmato&) {}, pubblicaAltra,
         "VQRNUpdate.cfg.sig non è una firma di VQRNUpdate.cfg fatta con la chiave"},
        {"a key that is no key", [](SitoFirmato&) {}, "bm90LWEta2V5", "\"bm90LWEta2V5\" non è la base64 di una chiave"},
    };
    const std::string buono = dir.File("buono");
    // Without the recursive option this copies the files directly in the folder and no subfolders,
    // which is enough for a flat set.
    fs::copy(sito, buono);
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.guasto);
        caso.guasta(*this);
        // An empty chiavi stands for the site's own public key, so most rows need not name one.
        const Uscita verifica = Firma(dir, {"--verifica", caso.chiavi.empty() ? pubblica : caso.chiavi, sito});
        EXPECT_EQ(verifica.stato, 1);
        EXPECT_NE(verifica.testo.find(caso.atteso), std::string::npos) << verifica.testo;
        // The next case starts from the good set again (rebuilt archives would carry another time).
        fs::remove_all(sito);
        fs::copy(buono, sito);
        // Confirms that the restored set verifies before the next damage; otherwise a later case
        // could report the trouble of an earlier one.
        ASSERT_EQ(Firma(dir, {"--verifica", pubblica, sito}).stato, 0);
    }
}

TEST_F(SitoFirmato, DuringAKeyChangeEitherKeyOfTheListVerifies) {
    const fixtures::TempDir altra;
    const Uscita vecchia = Firma(altra, {"--genera-chiavi", altra.File("vecchia.key")});
    ASSERT_EQ(vecchia.stato, 0);
    // The list holds the other key first and the site's key second, separated by a comma and a
    // blank. The site is signed with the second alone, so verification must go on after the first
    // key fails.
    const std::string lista = vecchia.testo.substr(0, vecchia.testo.find('\n')) + ", " + pubblica;
    const Uscita verifica = Firma(dir, {"--verifica", lista, sito});
    EXPECT_EQ(verifica.stato, 0) << verifica.testo;
}

TEST(FirmaAggiornamenti, AWrongCallShowsTheUsage) {
    const fixtures::TempDir dir;
    // Covers no arguments at all, a missing folder and an unknown option. The first element spells
    // out its type so that the compiler can deduce the type of the whole list.
    for (const std::vector<std::string>& argomenti :
         {std::vector<std::string>{}, {"--firma", "solo-chiave"}, {"--sconosciuta", "a", "b"}}) {
        const Uscita uscita = Firma(dir, argomenti);
        EXPECT_EQ(uscita.stato, 2);
        EXPECT_NE(uscita.testo.find("--verifica CHIAVI CARTELLA"), std::string::npos) << uscita.testo;
    }
}

TEST(ConDigest, ReplacesOnlyTheDigestSectionWhereItStands) {
    // The digest is 64 characters long, the length of a SHA-256 in hexadecimal.
    const firma::Digest digest = {{"A.zip", std::string(64, 'a')}};
    const std::string voce = "A.zip=" + std::string(64, 'a');
    struct Caso {
        const char* prima;
        std::string dopo;
    };
    // The new section takes over the line ends of the text, and a last line without one is
    // completed, even when it stops after a lone CR. The header is recognised despite case and
    // blanks and rewritten as [Sha256]. Its old entries and notes go, up to the next header, so
    // A.zip=2 under [Versione] stays. A second digest section is removed.
    const Caso casi[] = {
        {"[Ini]\r\nVersione=1\r\n", "[Ini]\r\nVersione=1\r\n[Sha256]\r\n" + voce + "\r\n"},
        {"[Ini]\nVersione=1", "[Ini]\nVersione=1\n[Sha256]\n" + voce + "\n"},
        {"[Ini]\r\n[ sha256 ]\r\nB.zip=1\r\n; nota\r\n[Versione]\r\nA.zip=2\r\n",
         "[Ini]\r\n[Sha256]\r\n" + voce + "\r\n[Versione]\r\nA.zip=2\r\n"},
        {"[Sha256]\nA.zip=1\n[X]\nk=v\n[Sha256]\nC.zip=3\n", "[Sha256]\n" + voce + "\n[X]\nk=v\n"},
        {"[Ini]\r", "[Ini]\r\n[Sha256]\r\n" + voce + "\r\n"},
    };
    for (const Caso& caso : casi) {
        EXPECT_EQ(firma::ConDigest(caso.prima, digest), caso.dopo) << caso.prima;
        // Feeds the result back in, so signing an unchanged set again cannot make the manifest
        // grow.
        EXPECT_EQ(firma::ConDigest(caso.dopo, digest), caso.dopo) << "a second rewrite changes nothing";
    }
    // With no digests the existing section is removed together with its header, rather than left
    // empty.
    EXPECT_EQ(firma::ConDigest("[Ini]\nV=1\n[Sha256]\nA.zip=1\n", {}), "[Ini]\nV=1\n") << "no archives, no section";
}

}  // namespace
