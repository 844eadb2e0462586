/*
 * Checks how the engine decides which updates to fetch when it compares the versions a manifest
 * offers with what is installed, published or already in place. Each row of a table becomes a
 * small machine on disk: product list, registry, publication folder and Corrente. The manifest
 * then goes into Download, one analysis runs, and its bit mask and events are compared with the
 * row. The Rilevazione tests call the underlying version and install-source queries one by one. In
 * both, the events of start-up are taken away first, so that those left come from the call under
 * test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "AmbienteMotore.h"
#include "fixtures/MsiBuilder.h"
#include "fixtures/PeImage.h"
#include "fixtures/TempDir.h"
#include "platform/RegistryStore.h"
#include "support/VqRegistry.h"

namespace engine {
namespace {

using Eventi = std::vector<std::string>;

// Both published versions, FormatiPubblicazione and FirmePubblicazione, are written under this
// key. It has to be the key the engine reads, or the rows with published formats or signatures
// would look like a machine that has published nothing.
constexpr const char* kChiaveProdotto = "SOFTWARE\\Vequor\\Vequor Server RN Web Update";

// Packages built once with wixl: the server's cached package and two client packages.
struct Pacchetti {
    // Must stay the first member: the paths below are initialised from it, in order of
    // declaration.
    fixtures::TempDir dir;
    std::string server = dir.File("server.msi");
    std::string client2 = dir.File("client-2.1.15.msi");
    std::string client3 = dir.File("client-3.0.0.msi");

    // The two client packages share name and upgrade code and differ only in version, so a row
    // that swaps one for the other changes nothing but the version comparison.
    Pacchetti() {
        fixtures::BuildMsi(server, "Vequor Server RN", "2.1.15", AmbienteMotore::kCodiceServer);
        fixtures::BuildMsi(client2, "Vequor Client RN", "2.1.15", AmbienteMotore::kCodiceClient);
        fixtures::BuildMsi(client3, "Vequor Client RN", "3.0.0", AmbienteMotore::kCodiceClient);
    }
};

// One row of the decision table: what this machine holds and what the manifest offers.
struct Caso {
    // Describes the row to a reader of the table. The tests themselves are called Caso0, Caso1 and
    // so on, because a GoogleTest name cannot hold spaces or punctuation.
    const char* nome;
    // Bit mask of what the user wants: 1 server, 2 client, 4 formats, 8 signatures. The default 15
    // is 1 + 2 + 4 + 8, everything.
    int32_t selezione = 15;
    // Customer code, matched with a key of [VQRNFormati]. When it is empty the formats are skipped
    // even if they are selected.
    const char* sigla = "CL";
    bool ignoraBlocco = false;
    const char* manifesto = "";
    const char* serverInstallato = "";  // products file version of the server, "" not installed
    bool sorgenteDisponibile = true;    // the server's package still at its install source
    const char* clientPubblicato = "";  // client package in the publication folder: "", "2", "3"
    const char* clientInstallato = "";
    // Version of the formats already published. Empty means that the registry value is not created
    // at all, not that it holds an empty string; the same goes for firmePubblicate.
    const char* formatiPubblicati = "";
    const char* firmePubblicate = "";
    const char* moduloCorrente = "";    // "" none, else the file version of Corrente\VQRNUpdate.zip
    // Bit mask of what must be fetched: 1 update module, 2 formats, 4 full server package, 8 full
    // client package, 16 server patch, 32 client patch, 64 signatures. It stays 0 when the
    // manifest is refused, and errori then holds the reason.
    int32_t atteso = 0;
    Eventi errori = {};
};

// Puts in front of `corpo` the manifest version that the engine accepts. The first row of the
// table differs from it only in the last field, 0001 for 0000, and is refused with error 4.
std::string Manifesto(const std::string& corpo) {
    return "[Ini]\r\nVersione=0002.0000.0000.0000\r\n" + corpo;
}

// The packages can be shared by all rows because no row changes them: the server's is only named
// in a product record and a client's is copied before use.
class Analisi : public ::testing::TestWithParam<Caso> {
protected:
    static void SetUpTestSuite() { pacchetti_ = std::make_unique<Pacchetti>(); }
    static void TearDownTestSuite() { pacchetti_.reset(); }
    static std::unique_ptr<Pacchetti> pacchetti_;
};
std::unique_ptr<Pacchetti> Analisi::pacchetti_;

// Versions have four fields of four digits. An MSI version has three numbers, and the third goes
// into the last field, so 2.1.15 becomes 0002.0001.0000.0015. Against a server at 2.1.15 this
// offer therefore has an equal full package and a newer patch, 0002.0001.0000.0020.
const std::string kOfferta =
    "[Versione]\r\nVQRNUpdate.zip=0001.0000.0000.0005\r\n"
    "Vequor Server RN.zip=0002.0001.0000.0015\r\nVQRNPatch.zip=0002.0001.0000.0020\r\n"
    "Vequor Client RN.zip=0002.0001.0000.0015\r\nVHRNPatch.zip=0002.0001.0000.0020\r\n"
    "[VQRNFormati]\r\nSetup=0003.0000.0000.0000\r\nCL=0003.0000.0000.0000\r\n"
    "[VQRNFirme]\r\nVQRNFirme.zip=0001.0000.0000.0002\r\n";

// An empty string in a row stands for something absent, so each step below is skipped when its
// field is empty.
TEST_P(Analisi, DecidesWhatToFetch) {
    const Caso& c = GetParam();
    AmbienteMotore a(kInstallerReale);
    std::string prodotti;
    if (*c.serverInstallato) {
        const std::string sorgente = a.dir.File("setup");
        // The folder is made even when the package is to be missing, so those rows test for the
        // package itself and not merely for its folder.
        std::filesystem::create_directories(sorgente);
        if (c.sorgenteDisponibile) fixtures::WriteFile(sorgente + "/Vequor Server RN.msi", "msi");
        // This record has no UpgradeCode line. The code can be found only in the cached package
        // named by LocalPackage, which was built with kCodiceServer, while the client's record
        // below states its code directly.
        prodotti += std::string("[{S1}]\nInstalledProductName=Vequor Server RN\nVersionString=") + c.serverInstallato +
                    "\nPackageName=Vequor Server RN.msi\nInstallSource=" + sorgente + "/\nLocalPackage=" +
                    pacchetti_->server + "\n";
    }
    if (*c.clientInstallato) {
        prodotti += std::string("[{C1}]\nInstalledProductName=Vequor Client RN\nVersionString=") + c.clientInstallato +
                    "\nUpgradeCode=" + AmbienteMotore::kCodiceClient + "\n";
    }
    // With nothing installed no product list is written, and the rows still expect no error from
    // that: a missing list means a machine without products. Error 7 takes a list that cannot be
    // read.
    if (!prodotti.empty()) fixtures::WriteFile(a.fileProdotti, prodotti);
    // Either package is published under the same file name, so its version has to come from inside
    // it. With 2.1.15 the offered package is equal and only the client patch is due (32); 3.0.0 is
    // above both offers, so nothing is.
    if (*c.clientPubblicato) {
        std::filesystem::copy_file(std::string(*c.clientPubblicato == '2' ? pacchetti_->client2 : pacchetti_->client3),
                                   a.pubblicazione + "/Vequor Client RN.msi");
    }
    {
        // The block ends the life of the store before the engine is configured and initialised, so
        // that the values are in place and the hive is no longer in use here.
        platform::RegistryStore hive(a.fileRegistro);
        support::VqRegistry registro(hive);
        // Has to come before the values, since the SetStringValue calls name no key of their own.
        // Rows without published versions get the key too, and so test missing values rather than
        // a missing key.
        ASSERT_TRUE(registro.CreateKey(kChiaveProdotto));
        if (*c.formatiPubblicati) registro.SetStringValue("FormatiPubblicazione", c.formatiPubblicati);
        if (*c.firmePubblicate) registro.SetStringValue("FirmePubblicazione", c.firmePubblicate);
    }
    if (*c.moduloCorrente) {
        unsigned v[4] = {};
        sscanf(c.moduloCorrente, "%u.%u.%u.%u", &v[0], &v[1], &v[2], &v[3]);
        // The file is a bare PE image in spite of its .zip name, because the version compared is
        // the file version in the image.
        fixtures::WriteFile(a.aggiornamenti + "/Corrente/VQRNUpdate.zip",
                            fixtures::BuildPeImage(v[0], v[1], v[2], v[3]).Bytes);
    }

    a.Configura(c.selezione);
    a.motore->SiglaCliente(c.sigla);
    a.motore->IgnoraBloccoUpdate(c.ignoraBlocco);
    a.motore->Inizializza();
    // Drops the events of Inizializza, such as "stato 1", which would otherwise turn up in the
    // comparison with c.errori.
    a.eventi.Prendi();
    // The manifest is put under the temporary name it has after a download, so the analysis runs
    // without any transfer.
    fixtures::WriteFile(a.aggiornamenti + "/Download/Tmp_VQRNUpdate.cfg", c.manifesto);

    EXPECT_EQ(VqSrvWebUpdateProva::AnalizzaAggiornamenti(*a.motore), c.atteso);
    EXPECT_EQ(a.eventi.Prendi(), c.errori);
}

// Rows keep a c_str() pointer into this string, so it must outlive them and never change. It must
// also stay below kOfferta, because the strings of a file are initialised in order.
const std::string kServerUguale = Manifesto(kOfferta);

// An equal version is no update: a server at 2.1.15 with kServerUguale gets the patch alone, 16. A
// patch at 0002.0001.0000.0030 is dropped when the full package is at 0002.0002.0000.0000, being
// older than what is about to be installed. When the full package is fetched, the formats are
// compared with Setup and not with the registry, so CL equal to Setup gives 2 although 0009 is
// published. A missing update module does not start a download by itself: "formats only, nothing
// newer" expects 0.
INSTANTIATE_TEST_SUITE_P(
    Casi, Analisi,
    ::testing::Values(
        Caso{.nome = "another manifest version",
             .manifesto = "[Ini]\r\nVersione=0002.0000.0000.0001\r\n[Versione]\r\nVequor Server RN.zip=0009.0000.0000.0000\r\n",
             .errori = {"errore 4"}},
        Caso{.nome = "an empty manifest", .manifesto = "", .errori = {"errore 4"}},
        Caso{.nome = "a manifest that is no INI at all", .manifesto = "\x7f" "ELF\x01\x02\x00\x00garbage\n\n[[[",
             .errori = {"errore 4"}},
        Caso{.nome = "blocked", .manifesto = "[Ini]\r\nVersione=0002.0000.0000.0000\r\nBloccato=1\r\n",
             .errori = {"errore 10"}},
        Caso{.nome = "blocked but ignored: analysed as usual, nothing installed",
             .ignoraBlocco = true,
             .manifesto = "[Ini]\r\nVersione=0002.0000.0000.0000\r\nBloccato=1\r\n"
                          "[Versione]\r\nVequor Server RN.zip=0002.0001.0000.0015\r\n",
             .atteso = 4 | 2 | 1},  // an empty customer value equals an empty Setup
        Caso{.nome = "a block flag that is a word is no block",
             .selezione = 1,
             .manifesto = "[Ini]\r\nVersione=0002.0000.0000.0000\r\nBloccato=True\r\n"
                          "[Versione]\r\nVequor Server RN.zip=0002.0001.0000.0015\r\n",
             .atteso = 4 | 1},
        Caso{.nome = "patch only, install source still there",
             .selezione = 1, .manifesto = kServerUguale.c_str(), .serverInstallato = "2.1.15",
             .moduloCorrente = "1.0.0.5", .atteso = 16},
        Caso{.nome = "patch only, install source gone: the full package comes too",
             .selezione = 1, .manifesto = kServerUguale.c_str(), .serverInstallato = "2.1.15",
             .sorgenteDisponibile = false, .moduloCorrente = "1.0.0.5", .atteso = 16 | 4},
        Caso{.nome = "server not installed: full package and the newer patch",
             .selezione = 1, .manifesto = kServerUguale.c_str(), .moduloCorrente = "1.0.0.5", .atteso = 4 | 16},
        Caso{.nome = "full package newer, patch older than it",
             .selezione = 1,
             .manifesto = "[Ini]\r\nVersione=0002.0000.0000.0000\r\n[Versione]\r\n"
                          "Vequor Server RN.zip=0002.0002.0000.0000\r\nVQRNPatch.zip=0002.0001.0000.0030\r\n",
             .serverInstallato = "2.1.15", .moduloCorrente = "1.0.0.5", .atteso = 4},
        Caso{.nome = "full package chosen and formats equal to Setup",
             .selezione = 1 | 4,
             .manifesto = "[Ini]\r\nVersione=0002.0000.0000.0000\r\n[Versione]\r\n"
                          "Vequor Server RN.zip=0002.0002.0000.0000\r\n"
                          "[VQRNFormati]\r\nSetup=0003.0000.0000.0000\r\nCL=0003.0000.0000.0000\r\n",
             .serverInstallato = "2.1.15", .formatiPubblicati = "0009.0000.0000.0000", .moduloCorrente = "1.0.0.5",
             .atteso = 4 | 2},
        Caso{.nome = "no full package: formats only when newer than published",
             .selezione = 1 | 4, .manifesto = kServerUguale.c_str(), .serverInstallato = "2.1.15",
             .formatiPubblicati = "0003.0000.0000.0000", .moduloCorrente = "1.0.0.5", .atteso = 16},
        Caso{.nome = "formats only, newer than published, update module missing",
             .selezione = 4, .manifesto = kServerUguale.c_str(), .formatiPubblicati = "0002.0000.0000.0000",
             .atteso = 2 | 1},
        Caso{.nome = "formats only, update module older in Corrente",
             .selezione = 4, .manifesto = kServerUguale.c_str(), .moduloCorrente = "1.0.0.4", .atteso = 2 | 1},
        Caso{.nome = "formats only, update module up to date",
             .selezione = 4, .manifesto = kServerUguale.c_str(), .moduloCorrente = "1.0.0.5", .atteso = 2},
        Caso{.nome = "formats only, nothing newer", .selezione = 4, .manifesto = kServerUguale.c_str(),
             .formatiPubblicati = "0003.0000.0000.0000"},
        Caso{.nome = "an empty customer code skips the formats",
             .selezione = 4, .sigla = "", .manifesto = kServerUguale.c_str()},
        Caso{.nome = "client with the server: compared with the published client package",
             .selezione = 1 | 2, .manifesto = kServerUguale.c_str(), .serverInstallato = "2.1.15",
             .clientPubblicato = "2", .moduloCorrente = "1.0.0.5", .atteso = 16 | 32},
        Caso{.nome = "client with the server, no published package: everything for the client",
             .selezione = 1 | 2, .manifesto = kServerUguale.c_str(), .serverInstallato = "2.1.15",
             .moduloCorrente = "1.0.0.5", .atteso = 16 | 8 | 32},
        Caso{.nome = "client with the server, published package newer than offered",
             .selezione = 1 | 2, .manifesto = kServerUguale.c_str(), .serverInstallato = "2.1.15",
             .clientPubblicato = "3", .moduloCorrente = "1.0.0.5", .atteso = 16},
        Caso{.nome = "client alone: compared with the installed client",
             .selezione = 2, .manifesto = kServerUguale.c_str(), .clientInstallato = "2.1.15",
             .moduloCorrente = "1.0.0.5", .atteso = 32},
        Caso{.nome = "signatures newer than published",
             .selezione = 8, .manifesto = kServerUguale.c_str(), .firmePubblicate = "0001.0000.0000.0001",
             .moduloCorrente = "1.0.0.5", .atteso = 64},
        Caso{.nome = "signatures already published", .selezione = 8, .manifesto = kServerUguale.c_str(),
             .firmePubblicate = "0001.0000.0000.0002"},
        Caso{.nome = "everything selected, nothing installed or published",
             .manifesto = kServerUguale.c_str(), .atteso = 1 | 2 | 4 | 8 | 16 | 32 | 64}),
    [](const ::testing::TestParamInfo<Caso>& info) { return "Caso" + std::to_string(info.index); });

// Inherits the environment, so the tests use its paths and engine directly. The engine starts with
// nothing selected and its start-up events removed. A test may write the product list afterwards,
// since the queries read it when they are called.
struct Rilevazione : ::testing::Test, AmbienteMotore {
    Rilevazione() : AmbienteMotore(kInstallerReale) {}
    void SetUp() override {
        Configura(0);
        motore->Inizializza();
        eventi.Prendi();
    }
};

// The record with the wrong code comes first and has the higher version, so a search that stopped
// at the first matching name would return 9.9.9. The last argument chooses the form of the result:
// four padded fields, or the text as the record has it.
TEST_F(Rilevazione, OnlyTheProductWithTheRightUpgradeCodeCountsEvenWhenItComesLater) {
    fixtures::WriteFile(fileProdotti, std::string("[{X}]\nInstalledProductName=Vequor Server RN\nVersionString=9.9.9\n"
                                                  "UpgradeCode={00000000-0000-0000-0000-000000000000}\n"
                                                  "[{Y}]\nInstalledProductName=Vequor Server RN\nVersionString=2.1.15\n"
                                                  "UpgradeCode=") + kCodiceServer + "\n");
    EXPECT_EQ(VqSrvWebUpdateProva::VersioneProdottoInstallato(*motore, "Vequor Server RN", kCodiceServer, true),
              "0002.0001.0000.0015");
    EXPECT_EQ(VqSrvWebUpdateProva::VersioneProdottoInstallato(*motore, "Vequor Server RN", kCodiceServer, false),
              "2.1.15");
    EXPECT_EQ(VqSrvWebUpdateProva::VersioneProdottoInstallato(*motore, "Vequor Server RN", kCodiceClient, true), "")
        << "the name matches, the upgrade code does not";
    EXPECT_TRUE(eventi.eventi.empty());
}

// The version "2.x" is not a number and the cached package does not exist. Both queries must
// answer as if the product were not installed, without the error event that a failing installer
// brings.
TEST_F(Rilevazione, ADamagedProductRecordCountsAsNotFound) {
    fixtures::WriteFile(fileProdotti, std::string("[{Y}]\nInstalledProductName=Vequor Server RN\nVersionString=2.x\n"
                                                  "UpgradeCode=") + kCodiceServer + "\nLocalPackage=" + dir.File("nessuno.msi") +
                                          "\n");
    EXPECT_EQ(VqSrvWebUpdateProva::VersioneProdottoInstallato(*motore, "Vequor Server RN", kCodiceServer, true), "");
    EXPECT_FALSE(VqSrvWebUpdateProva::SorgenteInstallazioneDisponibile(*motore, "Vequor Server RN", kCodiceServer));
    EXPECT_TRUE(eventi.eventi.empty());
}

TEST_F(Rilevazione, TheInstallSourceKeepsOneSeparatorAndItsReferencesExpanded) {
    setenv("VQRN_SORGENTE", dir.File("setup").c_str(), 1);
    fixtures::WriteFile(fileProdotti, std::string("[{Y}]\nInstalledProductName=Vequor Server RN\nVersionString=2.1.15\n"
                                                  "UpgradeCode=") + kCodiceServer +
                                          "\nPackageName=x.msi\nInstallSource=%VQRN_SORGENTE%/\n");
    // Nothing is at the source yet, so a complete product record is not enough. Only the package
    // file is added before the next call, which shows that %VQRN_SORGENTE%/ plus x.msi was
    // resolved to setup/x.msi.
    EXPECT_FALSE(VqSrvWebUpdateProva::SorgenteInstallazioneDisponibile(*motore, "Vequor Server RN", kCodiceServer));
    fixtures::WriteFile(dir.File("setup/x.msi"), "msi");
    EXPECT_TRUE(VqSrvWebUpdateProva::SorgenteInstallazioneDisponibile(*motore, "Vequor Server RN", kCodiceServer));
}

TEST_F(Rilevazione, PackageAndFileVersions) {
    const std::string pacchetto = dir.File("client.msi");
    fixtures::BuildMsi(pacchetto, "Vequor Client RN", "3.0.7", kCodiceClient);
    EXPECT_EQ(VqSrvWebUpdateProva::VersionePacchettoMsi(*motore, pacchetto, true), "0003.0000.0000.0007");
    EXPECT_EQ(VqSrvWebUpdateProva::VersionePacchettoMsi(*motore, pacchetto, false), "3.0.7");
    EXPECT_EQ(VqSrvWebUpdateProva::VersionePacchettoMsi(*motore, dir.File("nessuno.msi"), true), "");
    // The first 700 bytes keep the 512-byte header of a compound file and lose nearly everything
    // it refers to, so the package opens like an MSI but cannot be read. That gives an empty
    // version, as a missing file does.
    fixtures::WriteFile(dir.File("rotto.msi"), fixtures::ReadFile(pacchetto).substr(0, 700));
    EXPECT_EQ(VqSrvWebUpdateProva::VersionePacchettoMsi(*motore, dir.File("rotto.msi"), true), "");

    fixtures::WriteFile(dir.File("VQRNUpdate.exe"), fixtures::BuildPeImage(1, 0, 0, 123).Bytes);
    EXPECT_EQ(VqSrvWebUpdateProva::VersioneFile(*motore, dir.File("VQRNUpdate.exe")), "0001.0000.0000.0123");
    EXPECT_EQ(VqSrvWebUpdateProva::VersioneFile(*motore, pacchetto), "");
    EXPECT_TRUE(eventi.eventi.empty());
}

TEST_F(Rilevazione, WithoutAnInstallerTheQueriesReportErrorSeven) {
    // A directory where the product list should be makes the list unreadable, which is how this
    // test takes the installer away.
    std::filesystem::create_directories(fileProdotti);
    EXPECT_EQ(VqSrvWebUpdateProva::VersioneProdottoInstallato(*motore, "Vequor Server RN", kCodiceServer, true), "");
    EXPECT_FALSE(VqSrvWebUpdateProva::SorgenteInstallazioneDisponibile(*motore, "Vequor Server RN", kCodiceServer));
    EXPECT_EQ(VqSrvWebUpdateProva::VersioneFile(*motore, dir.File("x.exe")), "");
    // One event for each of the three queries, the file version included. Prendi also empties the
    // list, so the last check sees only what the package query reports.
    EXPECT_EQ(eventi.Prendi(), (Eventi{"errore 7", "errore 7", "errore 7"}));
    EXPECT_EQ(VqSrvWebUpdateProva::VersionePacchettoMsi(*motore, fileProdotti, true), "") << "reports nothing";
    EXPECT_TRUE(eventi.eventi.empty());
}

TEST_F(Rilevazione, PublishedVersionsComeFromTheManifestInThePublicationFolder) {
    struct Caso {
        const char* nome;
        std::string pubblicazione;
        const char* manifesto;  // nullptr: none
        const char* serverMsi;
        Eventi errori;
    };
    const Caso casi[] = {
        {"no publication folder set", "", nullptr, "", {}},
        {"a publication folder that is missing", "nessuna", nullptr, "", {"errore 12"}},
        {"no manifest published yet", "pub", nullptr, "", {}},
        {"a published manifest", "pub",
         "[Versione]\r\nVequor Server RN.zip=0002.0001.0000.0015\r\nVQRNPatch.zip=0002.0001.0000.0020\r\n"
         "Vequor Client RN.zip=0002.0001.0000.0016\r\nVHRNPatch.zip=0002.0001.0000.0021\r\n",
         "0002.0001.0000.0015", {}},
    };
    // Each row needs an engine of its own: the publication folder has to be set before
    // Inizializza, and the fixture's engine has already been through it.
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        AmbienteMotore a;
        a.Configura(0);
        const std::string cartella = caso.pubblicazione.empty() ? "" : a.dir.File(caso.pubblicazione);
        if (caso.pubblicazione == "pub") std::filesystem::create_directories(cartella);
        if (caso.manifesto) fixtures::WriteFile(cartella + "/VQRNUpdate.cfg", caso.manifesto);
        a.motore->PercorsoPubblicazioneAggiornamenti(cartella);
        a.motore->Inizializza();
        EXPECT_EQ(a.motore->VersioneAggiornamentoVqRnMsi(), caso.serverMsi);
        if (caso.manifesto) {
            // The four offered versions end in 15, 20, 16 and 21, all different, so two properties
            // filled from each other's entry would be noticed.
            EXPECT_EQ(a.motore->VersioneAggiornamentoVqRnMsp(), "0002.0001.0000.0020");
            EXPECT_EQ(a.motore->VersioneAggiornamentoVhRnMsi(), "0002.0001.0000.0016");
            EXPECT_EQ(a.motore->VersioneAggiornamentoVhRnMsp(), "0002.0001.0000.0021");
        }
        Eventi atteso = caso.errori;
        // "stato 1" closes every row, also the one with error 12: a missing publication folder is
        // reported but does not keep the engine from initialising.
        atteso.push_back("stato 1");
        EXPECT_EQ(a.eventi.Prendi(), atteso);
    }
}

// The manifest must stay readable at this size, or "errore 4" would appear. Its offers are real,
// so the result is 0 only because Configura(0) selected nothing.
TEST_F(Rilevazione, AManifestWithTenThousandSectionsIsAnalysed) {
    std::string manifesto = Manifesto(kOfferta);
    for (int i = 0; i < 10000; ++i) manifesto += "[S" + std::to_string(i) + "]\r\nk=v\r\n";
    fixtures::WriteFile(aggiornamenti + "/Download/Tmp_VQRNUpdate.cfg", manifesto);
    EXPECT_EQ(VqSrvWebUpdateProva::AnalizzaAggiornamenti(*motore), 0) << "nothing selected";
    EXPECT_TRUE(eventi.eventi.empty());
}

}  // namespace
}  // namespace engine
