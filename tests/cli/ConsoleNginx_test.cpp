// The console program as a user runs it: the real executable in a program folder of its own,
// its configuration beside it, a real nginx as the update server.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>

#include "fixtures/ChiaveFirma.h"
#include "fixtures/InsiemeAggiornamento.h"
#include "fixtures/NginxServer.h"
#include "fixtures/PeImage.h"
#include "fixtures/TempDir.h"
#include "fixtures/ZipBuilder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

using fixtures::ScriviInsieme;

// One run of the executable with `ingresso` as its standard input, stopped by its process id.
class Console {
public:
    Console(const std::string& programma, const std::vector<std::string>& argomenti, const std::string& ingresso,
            const fs::path& cartella)
        : uscita_(cartella / "stdout"), errori_(cartella / "stderr") {
        const fs::path fileIngresso = cartella / "stdin";
        fixtures::WriteFile(fileIngresso, ingresso);
        std::vector<std::string> argv = {programma};
        argv.insert(argv.end(), argomenti.begin(), argomenti.end());
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);

        posix_spawn_file_actions_t azioni;
        posix_spawn_file_actions_init(&azioni);
        posix_spawn_file_actions_addopen(&azioni, 0, fileIngresso.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&azioni, 1, uscita_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&azioni, 2, errori_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawnattr_t attributi;
        posix_spawnattr_init(&attributi);
        sigset_t vuoto, predefiniti;
        sigemptyset(&vuoto);
        sigemptyset(&predefiniti);
        sigaddset(&predefiniti, SIGINT);
        sigaddset(&predefiniti, SIGTERM);
        posix_spawnattr_setsigmask(&attributi, &vuoto);
        posix_spawnattr_setsigdefault(&attributi, &predefiniti);
        posix_spawnattr_setflags(&attributi, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        const int errore = ::posix_spawn(&pid_, programma.c_str(), &azioni, &attributi, args.data(), environ);
        posix_spawn_file_actions_destroy(&azioni);
        posix_spawnattr_destroy(&attributi);
        if (errore != 0) {
            pid_ = -1;
            ADD_FAILURE() << "cannot start " << programma << ": " << std::strerror(errore);
        }
    }
    ~Console() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    void Segnale(int segnale) const { ::kill(pid_, segnale); }
    pid_t Pid() const { return pid_; }

    /// The exit status, or -1 when the program did not end in time (it is killed then).
    int Attendi(seconds limite = seconds(90)) {
        const auto scadenza = std::chrono::steady_clock::now() + limite;
        while (pid_ > 0) {
            int stato = 0;
            if (::waitpid(pid_, &stato, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(stato) ? WEXITSTATUS(stato) : 128 + WTERMSIG(stato);
            }
            if (std::chrono::steady_clock::now() >= scadenza) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    /// Waits until standard error holds `testo`; false when the program ends or time runs out first.
    bool AttendiErrori(const std::string& testo, seconds limite = seconds(60)) const {
        const auto scadenza = std::chrono::steady_clock::now() + limite;
        while (Errori().find(testo) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= scadenza || Finito()) {
                return Errori().find(testo) != std::string::npos;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    std::string Uscita() const { return fixtures::ReadFile(uscita_); }
    /// True once the program has ended; it is left to Attendi to collect.
    bool Finito() const {
        siginfo_t informazioni{};
        return ::waitid(P_PID, static_cast<id_t>(pid_), &informazioni, WEXITED | WNOHANG | WNOWAIT) != 0 ||
               informazioni.si_pid != 0;
    }
    std::string Errori() const { return fixtures::ReadFile(errori_); }

private:
    fs::path uscita_, errori_;
    pid_t pid_ = -1;
};

// An installation as a server holds it: the program and its two files in one folder, a work
// folder, a registry hive and an installed-products file, and a site that nginx serves.
class ConsoleNginx : public ::testing::Test {
protected:
    ConsoleNginx() {
        fs::create_directories(cartellaProgramma);
        fs::create_directories(lavoro);
        std::error_code errore;
        fs::create_hard_link(VQRN_CLI_EXE, programma, errore);
        if (errore) fs::copy_file(VQRN_CLI_EXE, programma);
        fixtures::WriteFile(cartellaProgramma / "VqRnDistribuzione.ini",
                            "[Piattaforma]\r\nFileRegistro=" + dir.File("hklm.reg") +
                                "\r\nFileProdottiInstallati=" + dir.File("products.ini") + "\r\n");
    }

    void Configura(const std::string& url, const std::string& altro = {}) const {
        fixtures::WriteFile(cartellaProgramma / "VqRnConfigurazione.ini",
                            "[Percorsi]\r\nPercorsoLavoro=" + lavoro.string() +
                                "\r\n[Server web update]\r\nSiglaAggiornamenti=CL\r\nUrlUpdate=" + url + "\r\n" + altro);
    }
    std::unique_ptr<Console> Avvia(const std::vector<std::string>& argomenti, const std::string& ingresso = "") {
        fs::create_directories(dir.Path() / "run");
        return std::make_unique<Console>(programma.string(), argomenti, ingresso, dir.Path() / "run");
    }
    std::string Log() const { return fixtures::ReadFile(lavoro / "Log/WebUpdate/VqRnWebUpdate.log"); }

    fixtures::TempDir dir;
    fixtures::TempDir sitoDir;
    fs::path sito = sitoDir.Path();
    fs::path cartellaProgramma = dir.Path() / "programma";
    fs::path programma = cartellaProgramma / "vqrn-webupdate-cli";
    fs::path lavoro = dir.Path() / "lavoro";
    std::string password = fixtures::NginxOptions{}.password;
};

// The activity codes of the "eventi" list, in order.
std::vector<int> Attivita(const std::string& json) {
    const std::string evento = "{\"tipo\": \"attivita\", \"codice\": ";
    std::vector<int> codici;
    for (size_t da = json.find(evento); da != std::string::npos; da = json.find(evento, da + 1)) {
        codici.push_back(std::stoi(json.substr(da + evento.size())));
    }
    return codici;
}

TEST_F(ConsoleNginx, AGoodRunFetchesEverythingAndEndsWith0) {
    ScriviInsieme(sito);
    fixtures::NginxServer nginx(sito);
    Configura(nginx.Url("/auth"));
    auto console = Avvia({"--json", "--password-da-stdin"}, password + "\n\n");
    ASSERT_EQ(console->Attendi(), 0) << console->Errori();

    const std::string json = console->Uscita();
    EXPECT_EQ(json.rfind("{\"errore\": 8, \"descrizione\": \"Procedura completata. Aggiornamento scaricato correttamente\", "
                         "\"aggiornamentiRilevati\": 127, \"versioneInstallata\": \"\", \"riavvioNecessario\": true, ",
                         0),
              0u)
        << json;
    const std::vector<int> attese = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                     21, 22, 23, 24, 25, 26, 29, 30, 27, 28, 31, 32, 33, 34, 35, 36, 37, 0, 0};
    EXPECT_EQ(Attivita(json), attese) << "start, the run, the stop";
    EXPECT_NE(json.find("{\"tipo\": \"attivita\", \"codice\": 37}, {\"tipo\": \"errore\", \"codice\": 8}, "
                        "{\"tipo\": \"attivita\", \"codice\": 0}, {\"tipo\": \"stato\", \"codice\": 5}"),
              std::string::npos)
        << json;
    EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 1) << "one object on one line";

    EXPECT_EQ(fixtures::ReadFile(lavoro / "Aggiornamenti/Nuovo/Setup/Vequor Server RN.msi"), "server msi");
    EXPECT_EQ(fixtures::ReadFile(lavoro / "Aggiornamenti/Nuovo/Formati/CL.mdb"), "formati");
    EXPECT_EQ(fixtures::ReadFile(lavoro / "Aggiornamenti/VQRNUpdate.exe"), fixtures::BuildPeImage(1, 0, 0, 6).Bytes);
    for (const char* nome : {"VQRNUpdate.zip", "Vequor Server RN.zip", "VQRNPatch.zip", "Vequor Client RN.zip",
                             "VHRNPatch.zip", "CLVQRNFormati.zip", "VQRNFirme.zip", "VQRNUpdate.cfg"}) {
        EXPECT_EQ(fixtures::ReadFile(lavoro / "VhRnWebUpdate" / nome), fixtures::ReadFile(sito / nome)) << nome;
    }

    const std::string log = Log();
    EXPECT_NE(log.find("trasferimento " + nginx.Url("/auth/Vequor%20Server%20RN.zip") + ": "), std::string::npos) << log;
    EXPECT_NE(log.find("errore 8 Procedura completata"), std::string::npos);
    for (const std::string& testo : {console->Uscita(), console->Errori(), log}) {
        EXPECT_EQ(testo.find(password), std::string::npos) << "the password shows nowhere";
    }
}

TEST_F(ConsoleNginx, TextOutputTellsTheOutcomeAndThatARestartIsNeeded) {
    ScriviInsieme(sito);
    fixtures::NginxServer nginx(sito);
    Configura(nginx.Url("/auth"));
    auto console = Avvia({"--password-da-stdin", "--solo-formati"}, password + "\n");
    ASSERT_EQ(console->Attendi(), 0) << console->Errori();
    EXPECT_EQ(console->Uscita(), "Procedura completata. Aggiornamento scaricato correttamente\n")
        << "formats only: no server package, no restart";
    EXPECT_NE(console->Errori().find("Download aggiornamento immagini in corso...\n"), std::string::npos)
        << console->Errori();
    EXPECT_EQ(console->Errori().find("Download aggiornamento Vequor Server RN"), std::string::npos);

    console = Avvia({"--password-da-stdin", "--silenzioso"}, password + "\n");
    ASSERT_EQ(console->Attendi(), 0) << console->Errori();
    EXPECT_EQ(console->Uscita(),
              "Procedura completata. Aggiornamento scaricato correttamente\n"
              "Per installare l'aggiornamento è necessario riavviare il computer.\n");
    EXPECT_EQ(console->Errori(), "") << "--silenzioso";
}

TEST_F(ConsoleNginx, NothingToUpdateEndsWith0AndError3) {
    fixtures::WriteFile(sito / "VQRNUpdate.cfg", "[Ini]\r\nVersione=0002.0000.0000.0000\r\n");
    fixtures::NginxServer nginx(sito);
    Configura(nginx.Url());
    auto console = Avvia({"--json"});
    ASSERT_EQ(console->Attendi(), 0) << console->Errori();
    EXPECT_EQ(console->Uscita().rfind("{\"errore\": 3, ", 0), 0u) << console->Uscita();
}

TEST_F(ConsoleNginx, APageThatIsNoManifestEndsWith1AndSaysSo) {
    // What a captive portal or a broken server sends instead of the manifest.
    std::string casuale(256 << 10, '\0');
    uint32_t stato = 12345;
    for (char& c : casuale) c = static_cast<char>((stato = stato * 1103515245u + 12345u) >> 24);
    fixtures::WriteFile(sito / "VQRNUpdate.cfg", casuale);
    fixtures::NginxServer nginx(sito);
    Configura(nginx.Url());
    auto console = Avvia({"--json"});
    ASSERT_EQ(console->Attendi(), 1) << console->Errori();
    const std::string json = console->Uscita();
    EXPECT_EQ(json.rfind("{\"errore\": 3, ", 0), 0u) << "the engine's sequence stays: 4, then 3; " << json;
    EXPECT_NE(json.find("\"manifestoInutilizzabile\": true"), std::string::npos) << json;
}

TEST_F(ConsoleNginx, AManifestOverItsCapEndsWith1AndALineThatSaysWhy) {
    fixtures::WriteFile(sito / "VQRNUpdate.cfg", "[Ini]\r\n" + std::string(8 << 20, ';'));
    fixtures::NginxServer nginx(sito);
    Configura(nginx.Url());
    auto console = Avvia({"--json", "--silenzioso"});
    ASSERT_EQ(console->Attendi(), 1) << console->Errori();
    EXPECT_EQ(console->Uscita().rfind("{\"errore\": 2, \"descrizione\": \"Errore in fase di download\"", 0), 0u)
        << "the code and text stay those of a failed transfer: " << console->Uscita();
    const std::string perche = "VQRNUpdate.cfg: oltre 4 MiB, non è un file di configurazione degli aggiornamenti";
    EXPECT_EQ(console->Errori(), "vqrn-webupdate-cli: " + perche + "\n");
    EXPECT_NE(Log().find("errore 2 Errore in fase di download (" + perche + ")"), std::string::npos) << Log();
}

TEST_F(ConsoleNginx, AnUnsignedSetIsAWarningAndAnAlteredPackageALineThatNamesIt) {
    ScriviInsieme(sito);
    const fixtures::ChiaveFirma chiave = fixtures::ChiaveFirma::Nuova(dir.File("sito.key"));
    chiave.FirmaInsieme(sito);
    fs::remove(sito / "VQRNUpdate.cfg.sig");
    const std::string distribuzione = fixtures::ReadFile(cartellaProgramma / "VqRnDistribuzione.ini");
    fixtures::WriteFile(cartellaProgramma / "VqRnDistribuzione.ini",
                        distribuzione + "[Distribuzione]\r\nChiavePubblica=" + chiave.pubblica + "\r\n");
    fixtures::NginxServer nginx(sito);
    Configura(nginx.Url("/auth"), "HttpUtente=vqrnupdate\r\n");

    auto console = Avvia({"--password-da-stdin", "--silenzioso"}, password + "\n\n");
    ASSERT_EQ(console->Attendi(), 0) << console->Errori();
    const std::string avviso = "VQRNUpdate.cfg.sig manca: VQRNUpdate.cfg si usa senza firma perché FirmaObbligatoria=0";
    EXPECT_NE(console->Errori().find("vqrn-webupdate-cli: avviso: " + avviso + "\n"), std::string::npos)
        << console->Errori();
    EXPECT_NE(Log().find("avviso: " + avviso), std::string::npos) << Log();

    fixtures::WriteFile(sito / "VHRNPatch.zip", "altro");
    console = Avvia({"--password-da-stdin", "--silenzioso"}, password + "\n\n");
    ASSERT_EQ(console->Attendi(), 1) << console->Errori();
    EXPECT_NE(console->Errori().find("vqrn-webupdate-cli: VHRNPatch.zip: SHA-256 "), std::string::npos)
        << console->Errori();
}

TEST_F(ConsoleNginx, WithoutInternetTheUpdateSetComesFromAFolder) {
    // A server that cannot reach the update site: the set was brought on a stick.
    ScriviInsieme(sito);
    Configura("http://127.0.0.1:1/vqrn");
    auto console = Avvia({"--json", "--silenzioso", "--cartella", sito.string()});
    ASSERT_EQ(console->Attendi(), 0) << console->Errori();
    EXPECT_EQ(console->Uscita().rfind("{\"errore\": 8, ", 0), 0u) << console->Uscita();
    for (const char* nome : {"VQRNUpdate.zip", "Vequor Server RN.zip", "VQRNUpdate.cfg"}) {
        EXPECT_EQ(fixtures::ReadFile(lavoro / "VhRnWebUpdate" / nome), fixtures::ReadFile(sito / nome)) << nome;
    }
    EXPECT_EQ(Log().find("trasferimento "), std::string::npos) << "no transfer was made";
}

TEST_F(ConsoleNginx, AWrongPasswordEndsWith1AndError14) {
    ScriviInsieme(sito);
    fixtures::NginxServer nginx(sito);
    Configura(nginx.Url("/auth"));
    auto console = Avvia({"--json", "--password-da-stdin", "--http-utente", "vqrnupdate"}, "Sbagliata\n");
    ASSERT_EQ(console->Attendi(), 1) << console->Errori();
    EXPECT_EQ(console->Uscita().rfind("{\"errore\": 14, \"descrizione\": \"Impossibile accedere al sito web. "
                                      "Autorizzazione negata.\"",
                                      0),
              0u)
        << console->Uscita();
    EXPECT_NE(Log().find("errore 14"), std::string::npos);
    EXPECT_EQ(Log().find("Sbagliata"), std::string::npos);
}

TEST_F(ConsoleNginx, AFailedTransferIsLoggedWithItsOwnSize) {
    ScriviInsieme(sito);
    // The server package is fetched whole (3 KB), then the patch is missing: its line must not
    // carry the server package's kilobytes.
    fixtures::WriteFile(sito / "Vequor Server RN.zip", std::string(3072, 'z'));
    fs::remove(sito / "VQRNPatch.zip");
    fixtures::NginxServer nginx(sito);
    Configura(nginx.Url());
    auto console = Avvia({"--json", "--silenzioso"});
    ASSERT_EQ(console->Attendi(), 1) << console->Errori();
    const std::string log = Log();
    const std::string server = "trasferimento " + nginx.Url("/Vequor%20Server%20RN.zip") + ": 3 KB di 3 KB in ";
    const std::string patch = "trasferimento " + nginx.Url("/VQRNPatch.zip") + ": 0 KB di 0 KB in ";
    EXPECT_NE(log.find(server), std::string::npos) << log;
    EXPECT_NE(log.find(patch), std::string::npos) << log;
}

TEST_F(ConsoleNginx, AMissingConfigurationEndsWith2AndTheWorkFolderMessage) {
    auto console = Avvia({"--json"});
    ASSERT_EQ(console->Attendi(), 2);
    EXPECT_EQ(console->Errori(), "Errore di accesso al percorso di lavoro. Verificare il file di configurazione\n");
    EXPECT_EQ(console->Uscita(), "");

    console = Avvia({"--proxy", "host"});
    ASSERT_EQ(console->Attendi(), 2);
    EXPECT_EQ(console->Errori(), "vqrn-webupdate-cli: --proxy vuole HOST:PORTA (o http://HOST:PORTA) con una porta da 1 "
                                 "a 65535, non \"host\"\nvqrn-webupdate-cli --help\n");
}

TEST_F(ConsoleNginx, CtrlCDuringASlowTransferCancelsTheRun) {
    ScriviInsieme(sito);
    const std::string grande(4 << 20, 'x');  // about a minute at 64 KiB/s
    fixtures::WriteFile(sito / "Vequor Server RN.zip", grande);
    fixtures::NginxServer nginx(sito);
    Configura(nginx.Url("/slow"));
    auto console = Avvia({"--json"});
    ASSERT_TRUE(console->AttendiErrori("Download aggiornamento Vequor Server RN in corso...")) << console->Errori();
    console->Segnale(SIGINT);
    ASSERT_EQ(console->Attendi(seconds(30)), 130) << console->Errori();
    EXPECT_EQ(console->Uscita().rfind("{\"errore\": 6, \"descrizione\": \"Precedura annullata dall'utente\"", 0), 0u)
        << console->Uscita();
    EXPECT_FALSE(fs::exists(lavoro / "VhRnWebUpdate/VQRNUpdate.cfg")) << "nothing published";

    // nginx logs the request once it sees the connection closed, with the bytes it got out.
    const std::string richiesta = "\"GET /slow/Vequor%20Server%20RN.zip HTTP/1.1\" ";
    const auto scadenza = std::chrono::steady_clock::now() + seconds(20);
    std::string accessi;
    while ((accessi = nginx.AccessLog()).find(richiesta) == std::string::npos &&
           std::chrono::steady_clock::now() < scadenza) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const size_t riga = accessi.find(richiesta);
    ASSERT_NE(riga, std::string::npos) << accessi;
    std::istringstream campi(accessi.substr(riga + richiesta.size()));
    int stato = 0;
    size_t inviati = 0;
    ASSERT_TRUE(campi >> stato >> inviati) << accessi;
    EXPECT_LT(inviati, grande.size()) << "the body was cut short";

    // SIGTERM cancels as Ctrl-C does; the status tells them apart.
    console = Avvia({"--json"});
    ASSERT_TRUE(console->AttendiErrori("Download aggiornamento Vequor Server RN in corso...")) << console->Errori();
    console->Segnale(SIGTERM);
    ASSERT_EQ(console->Attendi(seconds(30)), 143) << console->Errori();
    EXPECT_EQ(console->Uscita().rfind("{\"errore\": 6, ", 0), 0u) << console->Uscita();
}

TEST_F(ConsoleNginx, ASecondRunOnTheSameUpdateTreeIsRefusedAndTheFirstCompletes) {
    ScriviInsieme(sito);
    fixtures::NginxServer nginx(sito);
    Configura(nginx.Url("/slow"));
    auto primo = Avvia({"--json"});
    // A run takes a tick a step, some seconds in all: the second starts while the first runs.
    ASSERT_TRUE(primo->AttendiErrori("Connessione al sito web in corso...")) << primo->Errori();
    auto secondo = Avvia({"--json"});
    EXPECT_EQ(secondo->Attendi(), 75) << secondo->Errori();
    EXPECT_NE(secondo->Errori().find("vqrn-webupdate-cli: Un altro aggiornamento è in corso su '" +
                                     (lavoro / "Aggiornamenti").string() + "' (processo " +
                                     std::to_string(primo->Pid()) + ")"),
              std::string::npos)
        << secondo->Errori();
    EXPECT_EQ(secondo->Uscita(), "") << "no outcome of a run that did not run";
    ASSERT_EQ(primo->Attendi(), 0) << primo->Errori();
    EXPECT_EQ(primo->Uscita().rfind("{\"errore\": 8, ", 0), 0u) << primo->Uscita();
}

TEST_F(ConsoleNginx, ASecondSignalEndsAtOnce) {
    ScriviInsieme(sito);
    fixtures::WriteFile(sito / "Vequor Server RN.zip", std::string(4 << 20, 'x'));
    fixtures::NginxServer nginx(sito);
    Configura(nginx.Url("/slow"));
    auto console = Avvia({"--json"});
    ASSERT_TRUE(console->AttendiErrori("Download aggiornamento Vequor Server RN in corso...")) << console->Errori();
    // Two kinds, so that the second is not merged into the first while both wait.
    console->Segnale(SIGINT);
    console->Segnale(SIGTERM);
    EXPECT_EQ(console->Attendi(seconds(30)), 143) << "128 + the signal that ended it";
    EXPECT_EQ(console->Uscita(), "") << "ended before the cancelled run could report";
}

}  // namespace
