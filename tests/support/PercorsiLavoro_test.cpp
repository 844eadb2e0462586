/*
 * Runs the resolution of the working folders against INI files in a temporary folder, then reads
 * connection and server settings through its result. The fixture writes and loads the deployment
 * file; a test writes a configuration with Configura, calls Risolvi and looks at percorsi, or
 * calls Fine to get the fatal message instead. LeggiCampiConnessione and LeggiImpostazioniServer
 * take percorsi, so those tests call Risolvi first. The application title and the ANSI code page
 * are process-wide, and the fixture's destructor puts them back.
 */
#include "support/PercorsiLavoro.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "fixtures/TempDir.h"
#include "platform/Ansi.h"
#include "platform/FileSystem.h"
#include "platform/ProgramPath.h"
#include "platform/VqErrore.h"
#include "support/CartellaImpostazioni.h"
#include "support/VqFileIni.h"

namespace support {
namespace {

namespace fs = std::filesystem;
using fixtures::WriteFile;

constexpr const char* kChiave = "{4F6C2E1A-8B3D-4E5F-9A7B-1C2D3E4F5A60}";

// What the test's fatal path throws, so that the resolution stops where the program would end.
struct Fatale {
    std::string messaggio;
    std::string dettaglio;
};

// An installation in a temporary folder: deployment settings with a key and a default HTTP
// password, a configuration file, and the resolution run against them.
class Percorsi : public ::testing::Test {
protected:
    // The order matters: the deployment file gets its plain keys, then the encrypted password, and
    // only then is it loaded into distribuzione. The reader letture comes last, because its seed
    // and its key are both taken from the loaded settings.
    Percorsi() {
        WriteFile(distribuzioneIni, "[Distribuzione]\r\nChiaveIni=" + std::string(kChiave) +
                                        "\r\nUrlUpdate=http://predefinito.example/vqrn\r\nHttpUtente=utente-distribuzione\r\n"
                                        "[Piattaforma]\r\nFileRegistro=" + dir.File("hklm.reg") + "\r\n");
        // A separate writer given the same key stands for whoever prepared the deployment file.
        // What it encrypts must be readable by letture, which has the same key but was constructed
        // with the deployment's seed.
        VqFileIni ini;
        ini.KeyString(kChiave);
        ini.WriteIniEncrypted(distribuzioneIni, "Distribuzione", "HttpPassword", "Segreta.Distribuzione");
        ::chmod(distribuzioneIni.c_str(), 0600);
        distribuzione = std::make_unique<ImpostazioniDistribuzione>(distribuzioneIni, dir.Path().string());
        letture = VqFileIni(distribuzione->SemeGeneratore());
        letture.KeyString(distribuzione->ChiaveIni());
    }
    // Runs after a failed assertion too, so one test's title or code page does not reach the next.
    // The members are still alive in the destructor's body, so the saved values can be used.
    ~Percorsi() override {
        platform::ImpostaTitoloApplicazione(titolo);
        platform::Ansi::SetCodePage(codePage);
    }

    // An empty file name stands for the usual configuration file, here and in Risolvi, Fine and
    // MessaggioFatale.
    void Configura(const std::string& contenuto, const std::string& file = {}) const {
        WriteFile(file.empty() ? configurazione : file, contenuto);
    }
    // Creates the folder and returns its path. dir.File alone only forms a path, which is how the
    // tests name folders that must not exist.
    std::string Cartella(const std::string& nome) const {
        fs::create_directories(dir.Path() / nome);
        return dir.File(nome);
    }
    void Risolvi(const std::string& file = {}) {
        // The handler throws, so control never returns to the resolution after a fatal error. The
        // assignment is then not reached either, and percorsi keeps what it held before.
        percorsi = RisolviPercorsi(fso, letture, [](const std::string& m, const std::string& d) { throw Fatale{m, d}; },
                        file.empty() ? configurazione : file);
    }
    // The fatal message and its detail, or both "" when the resolution went through.
    Fatale Fine(const std::string& file = {}) {
        try {
            Risolvi(file);
        } catch (const Fatale& fatale) {
            return fatale;
        }
        return {};
    }
    std::string MessaggioFatale(const std::string& file = {}) { return Fine(file).messaggio; }

    // The resolution changes process-wide settings; each test puts them back.
    std::string titolo = platform::TitoloApplicazione();
    // Saved by the member initialisers, before the constructor's body or a test can change the
    // setting.
    std::string codePage = platform::Ansi::CodePage();
    // Declared before the paths below, whose initialisers use it: members are initialised in the
    // order of their declaration.
    fixtures::TempDir dir;
    std::string distribuzioneIni = dir.File("VqRnDistribuzione.ini");
    std::string configurazione = dir.File("programma/VqRnConfigurazione.ini");
    // Held by pointer because it can be built only after the constructor has written the file it
    // reads.
    std::unique_ptr<ImpostazioniDistribuzione> distribuzione;
    platform::FileSystem fso;
    VqFileIni letture;
    PercorsiLavoro percorsi;
};

TEST_F(Percorsi, AWorkFolderAloneGivesEveryFolderBelowIt) {
    const std::string w = Cartella("W");
    Configura("[Percorsi]\r\nPercorsoLavoro=" + w + "\r\n");
    Risolvi();
    EXPECT_EQ(percorsi.gstrFileIni, configurazione);
    EXPECT_EQ(percorsi.gstrPercorsoLog, w + "/Log/WebUpdate");
    EXPECT_EQ(percorsi.gstrPercorsoAggiornamenti, w + "/Aggiornamenti");
    EXPECT_EQ(percorsi.gstrPercorsoPubblicazioneAggiornamenti, w + "/VhRnWebUpdate");
    // Cartella made only the work folder itself, so these three were created by the resolution,
    // including the two levels of Log/WebUpdate.
    for (const char* cartella : {"Log/WebUpdate", "Aggiornamenti", "VhRnWebUpdate"}) {
        EXPECT_TRUE(fs::is_directory(w + "/" + cartella)) << cartella;
    }
}

// A file standing where a folder goes stops the creation there: the message names that folder,
// the folders before it exist and those after it were never made, which shows the order.
TEST_F(Percorsi, FoldersAreCreatedInOrderAndTheFirstFailureIsNamed) {
    struct Caso {
        const char* ostacolo;
        std::vector<const char*> creati;
        std::vector<const char*> mancanti;
    };
    const Caso casi[] = {
        {"Log", {}, {"Aggiornamenti", "VhRnWebUpdate"}},
        {"Log/WebUpdate", {"Log"}, {"Aggiornamenti", "VhRnWebUpdate"}},
        {"Aggiornamenti", {"Log/WebUpdate"}, {"VhRnWebUpdate"}},
        {"VhRnWebUpdate", {"Log/WebUpdate", "Aggiornamenti"}, {}},
    };
    for (const Caso& caso : casi) {
        // A new work folder for each row; folders made for the row before would otherwise hide
        // which ones this run created.
        fixtures::TempDir w;
        WriteFile(w.Path() / caso.ostacolo, "non una cartella");
        Configura("[Percorsi]\r\nPercorsoLavoro=" + w.Path().string() + "\r\n");
        EXPECT_EQ(MessaggioFatale(), "Impossibile creare la cartella '" + w.File(caso.ostacolo) + "'") << caso.ostacolo;
        for (const char* c : caso.creati) EXPECT_TRUE(fs::is_directory(w.Path() / c)) << caso.ostacolo << ": " << c;
        // Checks that nothing at all stands at the path, not merely that it is no folder.
        for (const char* c : caso.mancanti) EXPECT_FALSE(fs::exists(w.Path() / c)) << caso.ostacolo << ": " << c;
    }
}

TEST_F(Percorsi, LogAndUpdateFoldersWithoutAWorkFolderPublishNothing) {
    // The log folder is only named while the updates folder is created. The resolution therefore
    // has to make both the log folder and WebUpdate below it.
    const std::string log = dir.File("log"), aggiornamenti = Cartella("agg");
    Configura("[Percorsi]\r\nPercorsoLog=" + log + "\r\nPercorsoAggiornamenti=" + aggiornamenti + "\r\n");
    Risolvi();
    EXPECT_EQ(percorsi.gstrPercorsoLog, log + "/WebUpdate");
    EXPECT_TRUE(fs::is_directory(percorsi.gstrPercorsoLog));
    EXPECT_EQ(percorsi.gstrPercorsoAggiornamenti, aggiornamenti);
    // The publication folder exists only below a work folder. Without one its path stays empty,
    // and that is not an error.
    EXPECT_EQ(percorsi.gstrPercorsoPubblicazioneAggiornamenti, "");
}

TEST_F(Percorsi, AWorkFolderThatIsNeededButMissingEndsTheProgram) {
    const std::string log = Cartella("log");
    struct Caso {
        const char* nome;
        std::string contenuto;
    };
    // The log folder alone does not replace the work folder; the updates folder would have to be
    // set as well. The binary row gives its length explicitly, since a plain C string would end at
    // the first zero byte. Unreadable content counts as missing keys and leads to the same
    // message.
    const Caso casi[] = {
        {"only the log folder", "[Percorsi]\r\nPercorsoLog=" + log + "\r\n"},
        {"a work folder that does not exist", "[Percorsi]\r\nPercorsoLavoro=" + dir.File("nessuna") + "\r\n"},
        {"an empty file", ""},
        {"a binary file", std::string("\x00\xff\x01[\x7f\r\n=\x00\x00", 11)},
        {"the keys in another section", "[Altro]\r\nPercorsoLavoro=" + log + "\r\n"},
    };
    for (const Caso& caso : casi) {
        Configura(caso.contenuto);
        EXPECT_EQ(MessaggioFatale(), kMessaggioPercorsoLavoro) << caso.nome;
    }
    EXPECT_EQ(MessaggioFatale(dir.File("manca.ini")), kMessaggioPercorsoLavoro) << "a missing file";
}

TEST_F(Percorsi, TrailingSeparatorsAndEnvironmentReferencesAreResolvedFirst) {
    const std::string w = Cartella("lavoro");
    ::setenv("VQRN_PROVA_LAVORO", w.c_str(), 1);
    // The four spellings must all resolve to the same folder. The exact comparison below also
    // shows that a final slash is removed, since otherwise the path would contain "//Log".
    for (const std::string& valore : std::vector<std::string>{w + "/", "${VQRN_PROVA_LAVORO}", "$VQRN_PROVA_LAVORO/", "%VQRN_PROVA_LAVORO%"}) {
        Configura("[Percorsi]\r\nPercorsoLavoro=" + valore + "\r\n");
        Risolvi();
        EXPECT_EQ(percorsi.gstrPercorsoLog, w + "/Log/WebUpdate") << valore;
        EXPECT_EQ(percorsi.gstrPercorsoPubblicazioneAggiornamenti, w + "/VhRnWebUpdate") << valore;
    }
    ::unsetenv("VQRN_PROVA_LAVORO");
}

TEST_F(Percorsi, QuotesBlanksAndAccentsInPathsWork) {
    const std::string w = dir.File("con spazi è");
    fs::create_directories(w);
    // The file is in the ANSI code page: "è" is one byte there.
    Configura("[Percorsi]\r\nPercorsoLavoro=\"" + platform::Ansi::FromUtf8(w) + "\"\r\n");
    Risolvi();
    // The expected path is in UTF-8 and without quotes, so the value read must have been converted
    // from the code page and its surrounding quotes removed.
    EXPECT_EQ(percorsi.gstrPercorsoAggiornamenti, w + "/Aggiornamenti");
    EXPECT_TRUE(fs::is_directory(w + "/Log/WebUpdate"));
}

TEST_F(Percorsi, AnApplicationFolderMovesTheLaterReads) {
    // Shows which file each value comes from. The application folder and the log folder are taken
    // from the first file, and then reading moves to the file of the same name in the application
    // folder. The work folder in the first file does not exist, so using it would end in the fatal
    // path. The log folder in the second file must not replace the one already read.
    const std::string applicazione = Cartella("applicazione"), primoLog = dir.File("log-primo");
    const std::string w = Cartella("lavoro-secondo");
    Configura("[Percorsi]\r\nPercorsoApplicazione=" + applicazione + "/\r\nPercorsoLog=" + primoLog +
              "\r\nPercorsoLavoro=" + dir.File("non-letto") + "\r\n");
    Configura("[Percorsi]\r\nPercorsoLog=" + dir.File("log-secondo") + "\r\nPercorsoLavoro=" + w +
                  "\r\n[Server web update]\r\nSiglaAggiornamenti=SECONDO\r\n",
              applicazione + "/VqRnConfigurazione.ini");
    Risolvi();
    EXPECT_EQ(percorsi.gstrPercorsoApplicazione, applicazione);
    EXPECT_EQ(percorsi.gstrFileIni, applicazione + "/VqRnConfigurazione.ini");
    EXPECT_EQ(percorsi.gstrPercorsoLog, primoLog + "/WebUpdate") << "a value of the first file stays";
    EXPECT_EQ(percorsi.gstrPercorsoAggiornamenti, w + "/Aggiornamenti") << "the rest comes from the second file";
    // The server settings are read through percorsi as well, so they too come from the second
    // file, the only one that sets this key.
    EXPECT_EQ(LeggiImpostazioniServer(letture, percorsi, *distribuzione).SiglaAggiornamenti, "SECONDO");
}

TEST_F(Percorsi, AnApplicationFolderThatDoesNotExistIsIgnored) {
    const std::string w = Cartella("lavoro");
    Configura("[Percorsi]\r\nPercorsoApplicazione=" + dir.File("manca") + "\r\nPercorsoLavoro=" + w + "\r\n");
    Risolvi();
    EXPECT_EQ(percorsi.gstrFileIni, configurazione);
    // With the configured folder ignored, the program's own folder takes its place, and the
    // configuration file already in use stays.
    EXPECT_EQ(percorsi.gstrPercorsoApplicazione, platform::ProgramPath::ProgramFolder());
    EXPECT_EQ(percorsi.gstrPercorsoAggiornamenti, w + "/Aggiornamenti");
}

TEST_F(Percorsi, ARelativeConfigurationFileIsTakenFromTheCurrentFolder) {
    const std::string w = Cartella("lavoro");
    Configura("[Percorsi]\r\nPercorsoLavoro=" + w + "\r\n");
    // The current folder belongs to the whole process, so it is kept here and put back before the
    // check.
    const fs::path prima = fs::current_path();
    fs::current_path(dir.Path());
    Risolvi("programma/VqRnConfigurazione.ini");
    fs::current_path(prima);
    // The stored name is absolute, so later reads do not depend on the current folder.
    EXPECT_EQ(percorsi.gstrFileIni, configurazione);
}

// The fixed message stays; the detail names what is at fault and the system's reason.
TEST_F(Percorsi, EachFatalMessageComesWithTheCauseInOneLine) {
    const std::string w = Cartella("lavoro"), agg = Cartella("agg");
    WriteFile(dir.Path() / "un-file", "x");
    fs::create_directories(dir.Path() / "cartella.ini");
    struct Caso {
        const char* nome;
        std::string contenuto;
        // Left empty in the rows that read the usual file.
        std::string file;  // the configuration file read, when not the usual one
        std::string messaggio, dettaglio;
    };
    const std::string lavoro = kMessaggioPercorsoLavoro;
    // The first five rows share one message, and only the detail tells the causes apart. The
    // details end with the C library's English error texts, so the test relies on those not being
    // translated. In the last two rows the work folder may be missing because log and updates
    // folders are both set; the failure then comes from creating the log folder.
    const Caso casi[] = {
        {"a missing configuration file", "", dir.File("manca.ini"), lavoro,
         "file di configurazione " + dir.File("manca.ini") + ": No such file or directory"},
        {"a folder where the file should be", "", dir.File("cartella.ini"), lavoro,
         "file di configurazione " + dir.File("cartella.ini") + ": Is a directory"},
        {"no work folder set", "[Percorsi]\r\nPercorsoLog=" + w + "\r\n", {}, lavoro,
         configurazione + ": PercorsoLavoro non è impostato (senza di esso servono sia PercorsoLog sia PercorsoAggiornamenti)"},
        {"a work folder that is not there", "[Percorsi]\r\nPercorsoLavoro=" + dir.File("nessuna") + "\r\n", {}, lavoro,
         "PercorsoLavoro " + dir.File("nessuna") + " (" + configurazione + "): No such file or directory"},
        {"a work folder that is a file", "[Percorsi]\r\nPercorsoLavoro=" + dir.File("un-file") + "\r\n", {}, lavoro,
         "PercorsoLavoro " + dir.File("un-file") + " (" + configurazione + "): Not a directory"},
        {"a log folder whose parent is missing",
         "[Percorsi]\r\nPercorsoLog=" + dir.File("manca/log") + "\r\nPercorsoAggiornamenti=" + agg + "\r\n", {},
         MessaggioCreazioneCartella(dir.File("manca/log")),
         dir.File("manca/log") + ": la cartella che la contiene, " + dir.File("manca") +
             ", non è utilizzabile: No such file or directory"},
        {"a file where the log folder goes",
         "[Percorsi]\r\nPercorsoLog=" + dir.File("un-file") + "\r\nPercorsoAggiornamenti=" + agg + "\r\n", {},
         MessaggioCreazioneCartella(dir.File("un-file")), dir.File("un-file") + ": File exists"},
    };
    for (const Caso& caso : casi) {
        // Rewrites the usual file even for a row that reads another one, so no content is left
        // over from the row before.
        Configura(caso.contenuto);
        const Fatale fine = Fine(caso.file);
        EXPECT_EQ(fine.messaggio, caso.messaggio) << caso.nome;
        EXPECT_EQ(fine.dettaglio, caso.dettaglio) << caso.nome;
    }
}

TEST_F(Percorsi, ALogFolderWhoseParentIsMissingIsNamedInTheMessage) {
    // Both the log folder and its parent are missing. The message names the configured folder, not
    // the parent, and the updates folder exists so that nothing else can be at fault.
    const std::string log = dir.File("manca/log");
    Configura("[Percorsi]\r\nPercorsoLog=" + log + "\r\nPercorsoAggiornamenti=" + Cartella("agg") + "\r\n");
    EXPECT_EQ(MessaggioFatale(), "Impossibile creare la cartella '" + log + "'");
}

TEST_F(Percorsi, MissingServerKeysGiveTheirDefaults) {
    Configura("[Percorsi]\r\nPercorsoLavoro=" + Cartella("w") + "\r\n");
    Risolvi();
    // The proxy fields have no deployment default and come back empty, with the port as the text
    // "0". The HTTP user and password fall back to the deployment file, the password already
    // decrypted.
    const CampiConnessione campi = LeggiCampiConnessione(letture, percorsi, *distribuzione);
    EXPECT_EQ(campi.ProxyHost, "");
    EXPECT_EQ(campi.ProxyPorta, "0");
    EXPECT_EQ(campi.ProxyUtente, "");
    EXPECT_EQ(campi.ProxyPassword, "");
    EXPECT_EQ(campi.HttpUtente, "utente-distribuzione");
    EXPECT_EQ(campi.HttpPassword, "Segreta.Distribuzione");
    const ImpostazioniServer server = LeggiImpostazioniServer(letture, percorsi, *distribuzione);
    EXPECT_EQ(server.SiglaAggiornamenti, "");
    EXPECT_FALSE(server.IgnoraBloccoUpdate);
    EXPECT_EQ(server.UrlUpdate, "http://predefinito.example/vqrn");
}

TEST_F(Percorsi, ConfiguredServerKeysAreReadAsTheirTypes) {
    Configura("[Percorsi]\r\nPercorsoLavoro=" + Cartella("w") +
              "\r\n[Server web update]\r\nSiglaAggiornamenti=ABC\r\nIgnoraBloccoUpdate=-1\r\n"
              "UrlUpdate=http://127.0.0.1:8080/vqrn\r\nProxyHost=proxy.lan\r\nProxyPorta=3128\r\n"
              "ProxyUtente=pu\r\nHttpUtente=hu\r\n");
    Risolvi();
    // The passwords are added after the resolution has run, so LeggiCampiConnessione must read the
    // file when it is called. Both are written with the deployment's key, as letture expects.
    VqFileIni ini;
    ini.KeyString(kChiave);
    ini.WriteIniEncrypted(configurazione, "Server web update", "ProxyPassword", "Proxy.Segreta");
    ini.WriteIniEncrypted(configurazione, "Server web update", "HttpPassword", "Http.Segreta");

    const CampiConnessione campi = LeggiCampiConnessione(letture, percorsi, *distribuzione);
    EXPECT_EQ(campi.ProxyHost, "proxy.lan");
    EXPECT_EQ(campi.ProxyPorta, "3128");
    EXPECT_EQ(campi.ProxyUtente, "pu");
    EXPECT_EQ(campi.ProxyPassword, "Proxy.Segreta");
    EXPECT_EQ(campi.HttpUtente, "hu");
    EXPECT_EQ(campi.HttpPassword, "Http.Segreta");
    const ImpostazioniServer server = LeggiImpostazioniServer(letture, percorsi, *distribuzione);
    EXPECT_EQ(server.SiglaAggiornamenti, "ABC");
    // The file holds -1, which counts as true.
    EXPECT_TRUE(server.IgnoraBloccoUpdate);
    EXPECT_EQ(server.UrlUpdate, "http://127.0.0.1:8080/vqrn");
}

// A stored password the deployment's key does not decrypt, and a password file others may
// read, are said once, naming the key and the file, never the password.
TEST_F(Percorsi, StoredPasswordsThatCannotWorkOrThatOthersMayReadAreReported) {
    // A writer with a different key, for values that are well formed but that the deployment's key
    // cannot decrypt.
    VqFileIni altraChiave;
    altraChiave.KeyString("{00000000-0000-0000-0000-000000000000}");
    // Holds no password, so each row starts without one and adds only what its own function
    // writes.
    const std::string base = "[Percorsi]\r\nPercorsoLavoro=" + Cartella("w") + "\r\n";
    const std::string decifrare = " non si può decifrare con la ChiaveIni di VqRnDistribuzione.ini";
    const std::string leggibile = ": il file contiene una password ed è leggibile da tutti gli utenti; "
                                  "toglierne il permesso di lettura agli altri (chmod o-r).";
    struct Caso {
        const char* nome;
        std::function<void()> scrivi;
        mode_t modo;
        std::string http, proxy;           // what the connection fields start with
        std::vector<std::string> avvisi;  // how each warning starts after the file's name
    };
    // A stored password that cannot be decrypted gives an empty field and a warning. It does not
    // fall back to the deployment's password: the row with another key's value expects "", while
    // rows without HttpPassword expect "Segreta.Distribuzione". Clear text is treated the same way
    // when a key is set. Mode 0644 is reported only if the file holds a password, and 0640 is
    // accepted because only the group can read it.
    const Caso casi[] = {
        {"values of this key, owner only", [&] {
             letture.WriteIniEncrypted(configurazione, "Server web update", "HttpPassword", "Http.Segreta");
             letture.WriteIniEncrypted(configurazione, "Server web update", "ProxyPassword", "Proxy.Segreta");
         }, 0600, "Http.Segreta", "Proxy.Segreta", {}},
        {"clear text where a key is set", [&] {
             letture.WriteIniString(configurazione, "Server web update", "ProxyPassword", "Segreta.1");
         }, 0600, "Segreta.Distribuzione", "", {": ProxyPassword" + decifrare}},
        {"another key's value", [&] {
             altraChiave.WriteIniEncrypted(configurazione, "Server web update", "HttpPassword", "Http.Segreta.Altra");
         }, 0600, "", "", {": HttpPassword" + decifrare}},
        {"readable by others", [&] {
             letture.WriteIniEncrypted(configurazione, "Server web update", "HttpPassword", "Http.Segreta");
         }, 0644, "Http.Segreta", "", {leggibile}},
        {"readable by the group, as the service's own", [&] {
             letture.WriteIniEncrypted(configurazione, "Server web update", "ProxyPassword", "Proxy.Segreta");
         }, 0640, "Segreta.Distribuzione", "Proxy.Segreta", {}},
        {"readable, but no password in it", [] {}, 0644, "Segreta.Distribuzione", "", {}},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        // The content is reset first, then the row's passwords are written, and the mode is set
        // last, so the resolution and the reads see the finished file with exactly that mode.
        Configura(base);
        caso.scrivi();
        ::chmod(configurazione.c_str(), caso.modo);
        Risolvi();
        const CampiConnessione campi = LeggiCampiConnessione(letture, percorsi, *distribuzione);
        EXPECT_EQ(campi.HttpPassword, caso.http);
        EXPECT_EQ(campi.ProxyPassword, caso.proxy);
        // Stops the test on a different count, since the loop below indexes both lists by the same
        // position.
        ASSERT_EQ(campi.Avvisi.size(), caso.avvisi.size());
        for (size_t i = 0; i < caso.avvisi.size(); ++i) {
            // rfind with start position 0 can match only at the beginning, so this asks whether
            // the warning starts with the file's name and the expected text.
            EXPECT_EQ(campi.Avvisi[i].rfind(configurazione + caso.avvisi[i], 0), 0u) << campi.Avvisi[i];
            // "Segreta" is part of every password used in this test, so the first search already
            // covers them all.
            for (const char* segreto : {"Segreta", "Http.Segreta.Altra"}) {
                EXPECT_EQ(campi.Avvisi[i].find(segreto), std::string::npos) << campi.Avvisi[i];
            }
        }
    }
}

// Where both INI files are looked for when nothing names them: the folder a system package's
// build fixed, else the program's own; this build is no system package.
TEST(CartellaImpostazioni, TheFolderTheBuildFixedReplacesTheProgramsOwn) {
    // The first argument is the folder fixed by the build and wins whenever it is not empty; the
    // second is the program's folder.
    EXPECT_EQ(CartellaImpostazioni("/etc/vqrn-webupdate", "/usr/bin"), "/etc/vqrn-webupdate");
    EXPECT_EQ(CartellaImpostazioni("", "/opt/vequor/webupdate"), "/opt/vequor/webupdate");
    const std::string programma = platform::ProgramPath::ProgramFolder();
    // Without arguments the function uses the values of this build, so the check would fail in a
    // build that does fix a folder.
    EXPECT_EQ(CartellaImpostazioni(), programma);
    EXPECT_EQ(FileConfigurazione(""), programma + "/VqRnConfigurazione.ini");
}

}  // namespace
}  // namespace support
