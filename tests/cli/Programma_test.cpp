/*
 * Runs the console program inside the test process and checks what its caller would see: exit
 * status, standard output, standard error and the files left behind. The fixture sets up an
 * installation in a temporary folder, a test writes the configuration it needs there, and Esegui
 * passes the arguments with string streams in place of the real channels. Status 2 marks a run
 * that could not begin because of its arguments or settings, and 1 a run that began and failed.
 * PreparaSegnali is checked apart from the fixture, with no descriptors left to take.
 */
#include "cli/Programma.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <sstream>
#include <system_error>

#include "engine/Sessione.h"
#include "fixtures/DescriptorLimit.h"
#include "fixtures/TempDir.h"
#include "platform/Ansi.h"
#include "platform/RegistryStore.h"
#include "support/PercorsiLavoro.h"
#include "support/VqFileIni.h"
#include "platform/VqErrore.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// The console program run in this process, against an installation in a temporary folder.
class Programma : public ::testing::Test {
protected:
    Programma() {
        // The file has to exist before the settings object is made from it. Its paths replace the
        // registry and the list of installed products with files in the temporary folder, so
        // results do not depend on the machine.
        fixtures::WriteFile(dir.File("VqRnDistribuzione.ini"),
                            "[Piattaforma]\r\nFileRegistro=" + dir.File("hklm.reg") +
                                "\r\nFileProdottiInstallati=" + dir.File("products.ini") + "\r\n");
        distribuzione = std::make_unique<support::ImpostazioniDistribuzione>(dir.File("VqRnDistribuzione.ini"),
                                                                              dir.Path().string());
        fs::create_directories(dir.Path() / "w");
    }
    ~Programma() override {
        // Title and code page belong to the process, not to the fixture; without this, what one
        // run sets would still hold in the next test.
        platform::ImpostaTitoloApplicazione(titolo);
        platform::Ansi::SetCodePage(codePage);
    }

    // Both streams are emptied first, so the text read after a call belongs to that call alone,
    // even when a test makes several.
    int Esegui(const std::vector<std::string>& argomenti) {
        uscita.str("");
        errori.str("");
        return EseguiProgramma(argomenti, *distribuzione, Canali{ingresso, uscita, errori}, segnali);
    }

    // Initialised before the constructor's body, so these are the values from before the test did
    // anything; the destructor puts them back.
    std::string titolo = platform::TitoloApplicazione();
    std::string codePage = platform::Ansi::CodePage();
    fixtures::TempDir dir;
    // Built from dir, which must therefore be declared above it. This is just a path: no file is
    // there until a test writes one.
    std::string config = dir.File("VqRnConfigurazione.ini");
    std::unique_ptr<support::ImpostazioniDistribuzione> distribuzione;
    // -1 is no descriptor; a test that wants the program to read input puts the read end of a pipe
    // here.
    int ingresso = -1;
    std::ostringstream uscita, errori;
    GestoreSegnali segnali;
};

TEST_F(Programma, AUsageErrorSaysWhatInOneLineAndWhereToLookAndEndsWith2) {
    EXPECT_EQ(Esegui({"--boh"}), 2);
    EXPECT_EQ(errori.str(), "vqrn-webupdate-cli: opzione sconosciuta: --boh\nvqrn-webupdate-cli --help\n");
    EXPECT_EQ(uscita.str(), "");
    // Requested help is a result, so it goes to standard output with status 0, the stream that the
    // usage error above had to leave empty.
    EXPECT_EQ(Esegui({"--help"}), 0);
    EXPECT_NE(uscita.str().find("Uso: vqrn-webupdate-cli"), std::string::npos);
}

TEST_F(Programma, AFatalConfigurationProblemEndsWith2AndItsMessage) {
    // A plain file where a folder is needed: making w/file/log fails with "Not a directory" even
    // for root, whom permission bits would not stop.
    const std::string bloccato = dir.File("w/file");
    fixtures::WriteFile(bloccato, "");
    struct Caso {
        const char* nome;
        std::string contenuto;
        std::string messaggio, dettaglio;
    };
    const Caso casi[] = {
        {"no work folder", "[Percorsi]\r\n", support::kMessaggioPercorsoLavoro,
         config + ": PercorsoLavoro non è impostato (senza di esso servono sia PercorsoLog sia PercorsoAggiornamenti)"},
        {"a log folder that cannot be made",
         "[Percorsi]\r\nPercorsoLog=" + bloccato + "/log\r\nPercorsoAggiornamenti=" + dir.File("w") + "\r\n",
         "Impossibile creare la cartella '" + bloccato + "/log'",
         bloccato + "/log: la cartella che la contiene, " + bloccato + ", non è utilizzabile: Not a directory"},
    };
    for (const Caso& caso : casi) {
        fixtures::WriteFile(config, caso.contenuto);
        // Even with --json nothing may reach standard output, since no run took place and there is
        // no outcome to print.
        EXPECT_EQ(Esegui({"--config", config, "--json"}), 2) << caso.nome;
        EXPECT_EQ(errori.str(), "vqrn-webupdate-cli: " + caso.messaggio + "\nvqrn-webupdate-cli: " + caso.dettaglio + "\n")
            << caso.nome;
        EXPECT_EQ(uscita.str(), "") << caso.nome;
    }
    // A missing file gives the same first line as a file without a work folder; the second line
    // tells the two apart.
    EXPECT_EQ(Esegui({"--config", dir.File("manca.ini")}), 2);
    EXPECT_EQ(errori.str(), "vqrn-webupdate-cli: " + std::string(support::kMessaggioPercorsoLavoro) +
                                "\nvqrn-webupdate-cli: file di configurazione " + dir.File("manca.ini") +
                                ": No such file or directory\n");
}

TEST_F(Programma, AnEngineThatRefusesItsSettingsEndsWith2) {
    fixtures::WriteFile(config, "[Percorsi]\r\nPercorsoLavoro=" + dir.File("w") + "\r\n[Server web update]\r\nUrlUpdate=\r\n");
    EXPECT_EQ(Esegui({"--config", config}), 2);
    EXPECT_NE(errori.str().find("Errore 380"), std::string::npos) << errori.str();

    // A working folder the engine cannot make: which one, and why, on the line after.
    fixtures::WriteFile(config, "[Percorsi]\r\nPercorsoLavoro=" + dir.File("w") + "\r\n");
    // A plain file takes the name of a folder the engine must create. It can be written only
    // because the refused run above stopped before making Download.
    fixtures::WriteFile(dir.File("w/Aggiornamenti/Download"), "un file");
    EXPECT_EQ(Esegui({"--config", config}), 2);
    EXPECT_NE(errori.str().find("vqrn-webupdate-cli: Impossibile avviare il motore degli aggiornamenti. Errore 58: "
                                "File already exists: File exists\nvqrn-webupdate-cli: " +
                                dir.File("w/Aggiornamenti/Download") + ": File exists\n"),
              std::string::npos)
        << errori.str();
}

TEST_F(Programma, APasswordSavedFromStandardInputReadsBackAsTheProgramReadsIt) {
    constexpr const char* kChiave = "{4F6C2E1A-8B3D-4E5F-9A7B-1C2D3E4F5A60}";
    // Acts as a user piping in a password. The write end is closed before the run, so the program
    // finds one line and then end of file; the read end is closed here afterwards, and the status
    // is handed back for the caller to judge.
    const auto Salva = [&](const char* voce, const std::string& password) {
        int tubo[2];
        EXPECT_EQ(::pipe(tubo), 0);
        EXPECT_EQ(::write(tubo[1], password.data(), password.size()), static_cast<ssize_t>(password.size()));
        ::close(tubo[1]);
        ingresso = tubo[0];
        const int stato = Esegui({"--config", config, "--salva-password", voce});
        ::close(tubo[0]);
        return stato;
    };
    fixtures::WriteFile(config, "[Percorsi]\r\nPercorsoLavoro=" + dir.File("w") + "\r\n");
    EXPECT_EQ(Salva("http", "Segreta.1\n"), 2) << "no key: it would be stored in clear";
    EXPECT_NE(errori.str().find("ChiaveIni non impostata"), std::string::npos) << errori.str();

    // The saving above was refused for want of a key. Both the file and the object made from it
    // are replaced, so that the next runs work with settings that have one.
    fixtures::WriteFile(dir.File("VqRnDistribuzione.ini"),
                        std::string("[Distribuzione]\r\nChiaveIni=") + kChiave + "\r\n");
    distribuzione = std::make_unique<support::ImpostazioniDistribuzione>(dir.File("VqRnDistribuzione.ini"),
                                                                          dir.Path().string());
    ::chmod(config.c_str(), 0644);
    ASSERT_EQ(Salva("http", "Segreta.1\n"), 0) << errori.str();
    // The accented letter shows that text beyond ASCII survives encryption, and the CR LF that a
    // Windows line end is not stored as part of the password.
    ASSERT_EQ(Salva("proxy", "Proxy è 2\r\n"), 0) << errori.str();
    EXPECT_EQ(errori.str().find("Proxy è 2"), std::string::npos) << "the password is never printed";
    EXPECT_NE(errori.str().find("ProxyPassword salvata in " + config), std::string::npos) << errori.str();
    support::VqFileIni ini;
    // The test decrypts with a reader of its own and the key from the deployment file, which
    // proves that the stored form is the one ReadIniEncrypted understands.
    ini.KeyString(kChiave);
    EXPECT_EQ(ini.ReadIniEncrypted(config, "Server web update", "HttpPassword"), "Segreta.1");
    EXPECT_EQ(ini.ReadIniEncrypted(config, "Server web update", "ProxyPassword"), "Proxy è 2");
    EXPECT_EQ(fixtures::ReadFile(config).find("Segreta"), std::string::npos) << "not in clear";
    // The file was set to 0644 before the savings and must now be 0640: rewriting it may take
    // rights away from others but must leave the group's.
    EXPECT_EQ(fs::status(config).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << "other users lose their right; the group, which may be the service's, keeps its own";
    EXPECT_NE(fixtures::ReadFile(config).find("PercorsoLavoro="), std::string::npos) << "the rest of the file stays";
}

TEST_F(Programma, AConfiguredProxyWithoutAUsablePortIsRefusedAsTheWindowRefusesIt) {
    // 0 and 70000 lie outside 1 to 65535, and 3128.4 is not whole: it must be refused, not cut to
    // 3128.
    for (const char* porta : {"0", "70000", "3128.4"}) {
        fixtures::WriteFile(config, "[Percorsi]\r\nPercorsoLavoro=" + dir.File("w") +
                                        "\r\n[Server web update]\r\nUrlUpdate=http://127.0.0.1:1/vqrn\r\nProxyHost=proxy.lan\r\n"
                                        "ProxyPorta=" + porta + "\r\n");
        EXPECT_EQ(Esegui({"--config", config, "--silenzioso"}), 2) << porta;
        EXPECT_EQ(errori.str(), "vqrn-webupdate-cli: La porta del proxy non è valida: indicare un numero intero da 1 a "
                                "65535 (ProxyPorta della sezione [Server web update] di " + config + ").\n")
            << porta;
    }
    // The file still holds 3128.4 from the last turn of the loop. The command line overrides it,
    // so the run gets past the check and ends with 1 because it cannot connect.
    EXPECT_EQ(Esegui({"--config", config, "--silenzioso", "--proxy", "proxy.lan:3128"}), 1) << "a port given instead";
}

TEST_F(Programma, ARunThatCannotConnectEndsWith1AndReportsEveryEvent) {
    // Nothing is expected to listen on port 1 of the loopback address, so connecting fails quickly
    // and without a network.
    fixtures::WriteFile(config, "[Percorsi]\r\nPercorsoLavoro=" + dir.File("w") +
                                    "\r\n[Server web update]\r\nUrlUpdate=http://127.0.0.1:1/vqrn\r\n");
    EXPECT_EQ(Esegui({"--config", config, "--json", "--silenzioso"}), 1);
    const std::string json = uscita.str();
    // rfind with position 0 looks at the start alone, so 0 means that the object begins with this
    // text.
    EXPECT_EQ(json.rfind("{\"errore\": 1, \"descrizione\": \"Impossibile connettersi al sito web\"", 0), 0u) << json;
    EXPECT_NE(json.find("{\"tipo\": \"attivita\", \"codice\": 2}, {\"tipo\": \"errore\", \"codice\": 1}, "
                        "{\"tipo\": \"attivita\", \"codice\": 0}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("{\"tipo\": \"stato\", \"codice\": 2}, {\"tipo\": \"stato\", \"codice\": 6}]}"), std::string::npos)
        << "the events of the stop come last: " << json;
    // --silenzioso keeps the cause of a failure, on one line, after what the run noted before it.
    const std::string testo = errori.str();
    const size_t causa = testo.find("vqrn-webupdate-cli: http://127.0.0.1:1/vqrn/VQRNUpdate.cfg: ");
    ASSERT_NE(causa, std::string::npos) << testo;
    // The first line feed after the cause is the last character of all, so the cause takes one
    // line and nothing follows it.
    EXPECT_EQ(testo.find('\n', causa), testo.size() - 1) << testo;
    EXPECT_EQ(testo.rfind("vqrn-webupdate-cli: Vequor Server RN non risulta installato: ", 0), 0u) << testo;
    // The log folder comes from PercorsoLavoro, as no PercorsoLog is set; --silenzioso does not
    // keep the failed transfer out of the log.
    const std::string log = fixtures::ReadFile(dir.File("w/Log/WebUpdate/VqRnWebUpdate.log"));
    EXPECT_NE(log.find("trasferimento http://127.0.0.1:1/vqrn/VQRNUpdate.cfg: "), std::string::npos) << log;
}

TEST(PreparaSegnali, SignalsThatCannotBeTakenAreOneLineWithTheSystemsReason) {
    if (fixtures::DescriptorLimit::kUnusable) GTEST_SKIP() << "needs every descriptor the sanitizers use";
    std::ostringstream errori;
    {
        // The limit lasts for this block alone, so the call after it can succeed. Inside it, a
        // GestoreSegnali cannot be made, and PreparaSegnali must turn that into a message and a
        // null pointer.
        const fixtures::DescriptorLimit limite;
        EXPECT_EQ(PreparaSegnali(errori), nullptr);
    }
    EXPECT_EQ(errori.str(), "vqrn-webupdate-cli: impossibile ricevere i segnali SIGINT e SIGTERM: " +
                                std::generic_category().message(EMFILE) + "\n");
    errori.str("");
    EXPECT_NE(PreparaSegnali(errori), nullptr);
    EXPECT_EQ(errori.str(), "");
}

}  // namespace
}  // namespace cli
