// The console program as a user runs it: the real executable in a program folder of its own,
// its configuration beside it, a real nginx as the update server.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "fixtures/ApacheDigest.h"
#include "fixtures/ChiaveFirma.h"
#include "fixtures/InsiemeAggiornamento.h"
#include "fixtures/NginxServer.h"
#include "fixtures/PeImage.h"
#include "fixtures/Process.h"
#include "fixtures/ScriptedServer.h"
#include "fixtures/SquidProxy.h"
#include "fixtures/TempDir.h"
#include "fixtures/TinyProxy.h"
#include "fixtures/ZipBuilder.h"
#include "support/PercorsiLavoro.h"
#include "support/VqFileIni.h"

// POSIX leaves this declaration to the program. Handing it to posix_spawn gives the child the
// environment of the test process, including the TMPDIR that
// TheCheckSaysWhatIsWrongAndChangesNothing sets for its runs.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

using fixtures::ScriviInsieme;

// One run of the executable with `ingresso` as its standard input, stopped by its process id.
class Console {
public:
    // Gives the child three files of `cartella` as standard input, output and error. With files in
    // place of pipes the child cannot block on a full pipe, and its output can be read both while
    // it runs and after it has ended. The names are fixed, so runs in the same folder share the
    // files, and a later start truncates what an earlier run wrote.
    Console(const std::string& programma, const std::vector<std::string>& argomenti, const std::string& ingresso,
            const fs::path& cartella)
        : uscita_(cartella / "stdout"), errori_(cartella / "stderr") {
        const fs::path fileIngresso = cartella / "stdin";
        fixtures::WriteFile(fileIngresso, ingresso);
        std::vector<std::string> argv = {programma};
        argv.insert(argv.end(), argomenti.begin(), argomenti.end());
        std::vector<char*> args;
        // The pointers lead into the strings of `argv`, which must not change from here until the
        // spawn. The null pointer added after them ends the list, as posix_spawn requires.
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);

        posix_spawn_file_actions_t azioni;
        posix_spawn_file_actions_init(&azioni);
        posix_spawn_file_actions_addopen(&azioni, 0, fileIngresso.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&azioni, 1, uscita_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&azioni, 2, errori_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawnattr_t attributi;
        posix_spawnattr_init(&attributi);
        // The child starts with no signal blocked and with SIGINT and SIGTERM at their default
        // action. Both a blocked mask and an ignored signal survive an exec, so without this a
        // test process started with SIGINT ignored, as a shell does for background jobs, would
        // pass that on to the program whose answer to the signal is under test.
        sigset_t vuoto, predefiniti;
        sigemptyset(&vuoto);
        sigemptyset(&predefiniti);
        sigaddset(&predefiniti, SIGINT);
        sigaddset(&predefiniti, SIGTERM);
        posix_spawnattr_setsigmask(&attributi, &vuoto);
        posix_spawnattr_setsigdefault(&attributi, &predefiniti);
        posix_spawnattr_setflags(&attributi, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        // posix_spawn returns the error's number instead of setting errno, and it takes
        // `programma` as a path without searching PATH. Its argument list and attributes are
        // copied into the new process, so they may be released right after the call.
        const int errore = ::posix_spawn(&pid_, programma.c_str(), &azioni, &attributi, args.data(), environ);
        posix_spawn_file_actions_destroy(&azioni);
        posix_spawnattr_destroy(&attributi);
        if (errore != 0) {
            // No child exists, and -1 keeps the destructor and the loop of Attendi from acting on
            // one.
            pid_ = -1;
            ADD_FAILURE() << "cannot start " << programma << ": " << std::strerror(errore);
        }
    }
    ~Console() {
        // A test that leaves early through an ASSERT can still have its program running. It is
        // killed and collected here, before the fixture's temporary folders go, so it does not
        // outlive the test or stay behind as a zombie.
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
        // Polls every 20 ms instead of blocking, so a program that hangs costs the test its time
        // limit and not the whole test run.
        while (pid_ > 0) {
            int stato = 0;
            if (::waitpid(pid_, &stato, WNOHANG) == pid_) {
                // Once collected, the process id may be given to another process, so it is
                // forgotten and the destructor sends nothing to it.
                pid_ = -1;
                // The status is the one a shell would show: a program killed by SIGKILL, signal 9,
                // gives 137. A program that exits with 130 by itself and one that SIGINT ended
                // read alike here.
                return WIFEXITED(stato) ? WEXITSTATUS(stato) : 128 + WTERMSIG(stato);
            }
            if (std::chrono::steady_clock::now() >= scadenza) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // After a timeout the program is still running at this point; the destructor is what kills
        // it. A program that did not start, or was collected before, gives -1 at once.
        return -1;
    }
    /// Waits until standard error holds `testo`; false when the program ends or time runs out first.
    bool AttendiErrori(const std::string& testo, seconds limite = seconds(60)) const {
        const auto scadenza = std::chrono::steady_clock::now() + limite;
        while (Errori().find(testo) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= scadenza || Finito()) {
                // The text is looked for once more, because the program may have written it and
                // ended between the loop's read and this test.
                return Errori().find(testo) != std::string::npos;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    std::string Uscita() const { return fixtures::ReadFile(uscita_); }
    /// True once the program has ended; it is left to Attendi to collect.
    bool Finito() const {
        // Cleared first, because a waitid that finds the child still running returns 0 and leaves
        // the process id at 0, and that zero is what tells the two apart. WNOWAIT leaves the ended
        // child to be collected, so Attendi still gets its status. A call that fails, as when
        // there is no such child, counts as ended.
        siginfo_t informazioni{};
        return ::waitid(P_PID, static_cast<id_t>(pid_), &informazioni, WEXITED | WNOHANG | WNOWAIT) != 0 ||
               informazioni.si_pid != 0;
    }
    std::string Errori() const { return fixtures::ReadFile(errori_); }

private:
    fs::path uscita_, errori_;
    // Positive while there is a child to collect; -1 before the start, after a failed start and
    // once Attendi has collected it.
    pid_t pid_ = -1;
};

// An installation as a server holds it: the program and its two files in one folder, a work
// folder, a registry hive and an installed-products file, and a site that nginx serves.
class ConsoleNginx : public ::testing::Test {
protected:
    // Puts the program in a folder of its own with the deployment file beside it. That file names
    // a registry hive and a products file which are not created here, so a run starts as on a
    // machine with nothing installed or published, unless the test writes them.
    ConsoleNginx() {
        fs::create_directories(cartellaProgramma);
        fs::create_directories(lavoro);
        std::error_code errore;
        // A hard link spares a copy of the executable for each test. It cannot cross file systems,
        // so when the temporary folder is on another one the file is copied.
        fs::create_hard_link(VQRN_CLI_EXE, programma, errore);
        if (errore) fs::copy_file(VQRN_CLI_EXE, programma);
        fixtures::WriteFile(cartellaProgramma / "VqRnDistribuzione.ini",
                            "[Piattaforma]\r\nFileRegistro=" + dir.File("hklm.reg") +
                                "\r\nFileProdottiInstallati=" + dir.File("products.ini") + "\r\n");
    }

    // `altro` comes right after the keys of [Server web update], so its lines belong to that
    // section unless they open one of their own; the tests add the proxy's keys and the HTTP user
    // this way. `url` is the folder of the set: the program adds the file names to it.
    void Configura(const std::string& url, const std::string& altro = {}) const {
        fixtures::WriteFile(cartellaProgramma / "VqRnConfigurazione.ini",
                            "[Percorsi]\r\nPercorsoLavoro=" + lavoro.string() +
                                "\r\n[Server web update]\r\nSiglaAggiornamenti=CL\r\nUrlUpdate=" + url + "\r\n" + altro);
    }
    // All runs of a test share the folder `run` and so their output files: read what a run printed
    // before starting the next. In `console = Avvia(...)` the new program starts before the old
    // Console object is destroyed, so the old one should have been collected with Attendi by then.
    std::unique_ptr<Console> Avvia(const std::vector<std::string>& argomenti, const std::string& ingresso = "") {
        fs::create_directories(dir.Path() / "run");
        return std::make_unique<Console>(programma.string(), argomenti, ingresso, dir.Path() / "run");
    }
    // The log is continued from run to run, so after a second run it holds the lines of both. A
    // test that wants one run's lines cuts off the length it had before, or empties `lavoro`
    // between the runs.
    std::string Log() const { return fixtures::ReadFile(lavoro / "Log/WebUpdate/VqRnWebUpdate.log"); }
    /// What a failed silent run says first here: neither the products file nor the hive is there.
    std::string NoteAvvio() const {
        // The order is fixed, the products file first and then the registry hive, each on a line
        // with the program's name in front. Some tests put this text before the cause they expect
        // and compare the whole of standard error with it.
        return "vqrn-webupdate-cli: Vequor Server RN non risulta installato: manca il file dei prodotti installati " +
               dir.File("products.ini") +
               " (FileProdottiInstallati di VqRnDistribuzione.ini); un aggiornamento scarica il pacchetto completo.\n"
               "vqrn-webupdate-cli: manca il file del registro " +
               dir.File("hklm.reg") +
               " (FileRegistro di VqRnDistribuzione.ini): nessuna versione dei formati e delle firme risulta "
               "pubblicata; un aggiornamento le scarica.\n";
    }

    // The order of declaration counts, as the paths below are computed from the members above
    // them. The site has a temporary folder apart from the installation's, so a snapshot or a
    // change of owner over `dir` does not reach what nginx serves.
    fixtures::TempDir dir;
    fixtures::TempDir sitoDir;
    fs::path sito = sitoDir.Path();
    fs::path cartellaProgramma = dir.Path() / "programma";
    fs::path programma = cartellaProgramma / "vqrn-webupdate-cli";
    fs::path lavoro = dir.Path() / "lavoro";
    std::string password = fixtures::NginxOptions{}.password;
};

// The "eventi" list as "tipo codice" lines, in order.
std::vector<std::string> Eventi(const std::string& json) {
    // Searches the text for the exact spacing the program prints instead of parsing it. The type
    // runs from the end of this prefix to the next quote, and the number after "codice" is read up
    // to its first other character: {"tipo": "attivita", "codice": 37} gives "attivita 37". An
    // event without a code after it ends the list.
    const std::string evento = "{\"tipo\": \"";
    std::vector<std::string> eventi;
    for (size_t da = json.find(evento); da != std::string::npos; da = json.find(evento, da + 1)) {
        const size_t tipo = da + evento.size();
        const size_t codice = json.find("\"codice\": ", tipo);
        if (codice == std::string::npos) break;
        eventi.push_back(json.substr(tipo, json.find('"', tipo) - tipo) + " " + std::to_string(std::stoi(json.substr(codice + 10))));
    }
    return eventi;
}

// The activity codes of the "eventi" list, in order.
std::vector<int> Attivita(const std::string& json) {
    // The prefix fixes the type, so errors and state changes are left out; stoi stops at the
    // character that follows the number.
    const std::string evento = "{\"tipo\": \"attivita\", \"codice\": ";
    std::vector<int> codici;
    for (size_t da = json.find(evento); da != std::string::npos; da = json.find(evento, da + 1)) {
        codici.push_back(std::stoi(json.substr(da + evento.size())));
    }
    return codici;
}

// Reads one JSON value of `testo` from `da` on, leaving `da` past it; false when there is none
// there, or it is cut short.
bool ValoreJson(const std::string& testo, size_t& da) {
    // Checks only the shape of the value and keeps nothing of it. Objects and arrays call the
    // function again for their members, and all levels move the same `da`, so on success it stands
    // just past the value. The caller can then test what follows, as
    // ASecondSignalEndsAtOnceAfterTheObjectOfTheRunAsItStands does for the final line feed.
    const auto spazi = [&] {
        while (da < testo.size() && std::strchr(" \t\r\n", testo[da]) != nullptr) ++da;
    };
    // Passes over blanks and takes `c` when it comes next. When it does not, only the blanks have
    // been passed, so the caller can go on to try another character at the same place.
    const auto segue = [&](char c) {
        spazi();
        if (da >= testo.size() || testo[da] != c) return false;
        ++da;
        return true;
    };
    spazi();
    if (da >= testo.size()) return false;
    if (testo[da] == '{' || testo[da] == '[') {
        // Objects and arrays share one loop and differ in the closing character and in the key
        // before each value. An empty container returns before the loop, because the loop demands
        // at least one member; so a comma before the closing character is refused.
        const bool oggetto = testo[da++] == '{';
        const char chiusa = oggetto ? '}' : ']';
        if (segue(chiusa)) return true;
        do {
            // The comma operator passes the blanks before the quote is tested. Requiring the quote
            // first means that only a string passes as a key, though ValoreJson itself would take
            // any value there. The colon must follow.
            if (oggetto && !(spazi(), da < testo.size() && testo[da] == '"' && ValoreJson(testo, da) && segue(':'))) {
                return false;
            }
            if (!ValoreJson(testo, da)) return false;
        } while (segue(','));
        return segue(chiusa);
    }
    if (testo[da] == '"') {
        for (++da; da < testo.size(); ++da) {
            if (testo[da] == '\\') {
                ++da;
            } else if (testo[da] == '"') {
                ++da;
                return true;
            }
        }
        return false;
    }
    for (const char* parola : {"true", "false", "null"}) {
        if (testo.compare(da, std::strlen(parola), parola) == 0) {
            da += std::strlen(parola);
            return true;
        }
    }
    // A number here is an optional minus and digits. In "1.5" the reading stops at the point,
    // which the enclosing object then refuses as neither comma nor closing brace. A lone minus
    // fails because the last character read is no digit.
    const size_t inizio = da;
    if (da < testo.size() && testo[da] == '-') ++da;
    while (da < testo.size() && std::isdigit(static_cast<unsigned char>(testo[da]))) ++da;
    return da > inizio && std::isdigit(static_cast<unsigned char>(testo[da - 1]));
}

TEST_F(ConsoleNginx, AGoodRunFetchesEverythingAndEndsWith0) {
    ScriviInsieme(sito);
    fixtures::NginxServer nginx(sito);
    Configura(nginx.Url("/auth"));
    // The first line of standard input is the HTTP password and the second the proxy's, empty here
    // because no proxy is configured.
    auto console = Avvia({"--json", "--password-da-stdin"}, password + "\n\n");
    ASSERT_EQ(console->Attendi(), 0) << console->Errori();

    const std::string json = console->Uscita();
    // rfind with position 0 can match only at the very start, so this tests a prefix without
    // searching the rest. The tests below check the beginning of the JSON object in the same way.
    EXPECT_EQ(json.rfind("{\"errore\": 8, \"descrizione\": \"Procedura completata. Aggiornamento scaricato correttamente\", "
                         "\"aggiornamentiRilevati\": 127, \"versioneInstallata\": \"\", \"riavvioNecessario\": true, ",
                         0),
              0u)
        << json;
    // The order is part of what is checked: 29 and 30 come before 27 and 28, and of the two zeros
    // at the end one follows the last step and the other belongs to the stop.
    const std::vector<int> attese = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                     21, 22, 23, 24, 25, 26, 29, 30, 27, 28, 31, 32, 33, 34, 35, 36, 37, 0, 0};
    EXPECT_EQ(Attivita(json), attese) << "start, the run, the stop";
    EXPECT_NE(json.find("{\"tipo\": \"attivita\", \"codice\": 37}, {\"tipo\": \"errore\", \"codice\": 8}, "
                        "{\"tipo\": \"attivita\", \"codice\": 0}, {\"tipo\": \"stato\", \"codice\": 5}"),
              std::string::npos)
        << json;
    EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 1) << "one object on one line";

    // The members of the packages are unpacked in Nuovo, the update module beside it, while the
    // publication folder receives the archives themselves and the manifest, byte for byte as the
    // site has them.
    EXPECT_EQ(fixtures::ReadFile(lavoro / "Aggiornamenti/Nuovo/Setup/Vequor Server RN.msi"), "server msi");
    EXPECT_EQ(fixtures::ReadFile(lavoro / "Aggiornamenti/Nuovo/Formati/CL.mdb"), "formati");
    EXPECT_EQ(fixtures::ReadFile(lavoro / "Aggiornamenti/VQRNUpdate.exe"), fixtures::BuildPeImage(1, 0, 0, 6).Bytes);
    for (const char* nome : {"VQRNUpdate.zip", "Vequor Server RN.zip", "VQRNPatch.zip", "Vequor Client RN.zip",
                             "VHRNPatch.zip", "CLVQRNFormati.zip", "VQRNFirme.zip", "VQRNUpdate.cfg"}) {
        EXPECT_EQ(fixtures::ReadFile(lavoro / "VhRnWebUpdate" / nome), fixtures::ReadFile(sito / nome)) << nome;
    }

    const std::string log = Log();
    // The log gives the address as it was requested, with the blanks of the file name written as
    // %20.
    EXPECT_NE(log.find("trasferimento " + nginx.Url("/auth/Vequor%20Server%20RN.zip") + ": "), std::string::npos) << log;
    EXPECT_NE(log.find("errore 8 Procedura completata"), std::string::npos);
    // The password is looked for in all three places the program writes text to: the outcome, the
    // progress and the run log.
    for (const std::string& testo : {console->Uscita(), console->Errori(), log}) {
        EXPECT_EQ(testo.find(password), std::string::npos) << "the password shows nowhere";
    }
}

TEST_F(ConsoleNginx, TextOutputTellsTheOutcomeAndThatARestartIsNeeded) {
    ScriviInsieme(sito);
    fixtures::NginxServer nginx(sito);
    Configura(nginx.Url("/auth"));
    // With --solo-formati the run leaves the server package alone, so the sentence about the
    // restart must be absent. The second run, on the same tree and without the option, fetches
    // that package and must add it.
    auto console = Avvia({"--password-da-stdin", "--solo-formati"}, password + "\n");
    ASSERT_EQ(console->Attendi(), 0) << console->Errori();
    EXPECT_EQ(console->Uscita(), "Procedura completata. Aggiornamento scaricato correttamente\n")
        << "formats only: no server package, no restart";
    // Without --silenzioso the activities are shown on standard error, which is how the test sees
    // that the formats were fetched and the server package was not.
    EXPECT_NE(console->Errori().find("Download aggiornamento immagini in corso...\n"), std::string::npos)
        << console->Errori();
    EXPECT_EQ(console->Errori().find("Download aggiornamento Vequor Server RN"), std::string::npos);

    console = Avvia({"--password-da-stdin"}, password + "\n");
    ASSERT_EQ(console->Attendi(), 0) << console->Errori();
    EXPECT_EQ(console->Uscita(),
              "Procedura completata. Aggiornamento scaricato correttamente\n"
              "Per installare l'aggiornamento è necessario riavviare il computer.\n");
}

// What a timer or cron job mails is what the program prints: nothing after a good run, the
// outcome on standard error after a bad one.
TEST_F(ConsoleNginx, ASilentRunPrintsOnlyAFailure) {
    ScriviInsieme(sito);
    fixtures::NginxServer nginx(sito);
    Configura(nginx.Url("/auth"));
    auto console = Avvia({"--password-da-stdin", "--silenzioso"}, "Sbagliata\n");
    // The failing run goes first. Its message is searched for and not compared whole, because a
    // failed silent run puts the start-up notes on the products file and the hive before it.
    EXPECT_EQ(console->Attendi(), 1) << console->Errori();
    EXPECT_EQ(console->Uscita(), "");
    EXPECT_NE(console->Errori().find("vqrn-webupdate-cli: Impossibile accedere al sito web. Autorizzazione negata.\n"),
              std::string::npos)
        << console->Errori();

    console = Avvia({"--password-da-stdin", "--silenzioso"}, password + "\n");
    ASSERT_EQ(console->Attendi(), 0) << console->Errori();
    EXPECT_EQ(console->Uscita(), "");
    // The products file and the hive are missing in this run as well, yet the notes about them
    // stay off standard error, as nothing failed.
    EXPECT_EQ(console->Errori(), "");
    EXPECT_NE(Log().find("errore 8 Procedura completata"), std::string::npos) << "the log still tells";
    EXPECT_NE(Log().find("Per installare l'aggiornamento è necessario riavviare il computer."), std::string::npos)
        << "a server package came: " << Log();
}

// A service's way: the HTTP password stored in the configuration, the proxy's from a file on
// standard input that only root can read.
TEST_F(ConsoleNginx, OnlyTheProxyPasswordFromStandardInputKeepsTheStoredHttpPassword) {
    ScriviInsieme(sito);
    fixtures::NginxServer nginx(sito);
    const fixtures::TinyProxy proxy("proxyuser", "Proxy.Pw-9");
    // Written anew because the password is stored encrypted under ChiaveIni, which the fixture's
    // own deployment file does not set. The platform's two paths are repeated, since the whole
    // file is replaced.
    fixtures::WriteFile(cartellaProgramma / "VqRnDistribuzione.ini",
                        "[Distribuzione]\r\nChiaveIni={4F6C2E1A-8B3D-4E5F-9A7B-1C2D3E4F5A60}\r\n[Piattaforma]\r\n"
                        "FileRegistro=" + dir.File("hklm.reg") + "\r\nFileProdottiInstallati=" + dir.File("products.ini") +
                            "\r\n");
    Configura(nginx.Url("/auth"), "ProxyHost=127.0.0.1\r\nProxyPorta=" + std::to_string(proxy.Port()) +
                                      "\r\nProxyUtente=proxyuser\r\n");
    // This run only stores the password in the configuration that Configura has just written, so
    // it must come after that call: writing the configuration again would lose the stored key.
    auto console = Avvia({"--salva-password", "http"}, password + "\n");
    ASSERT_EQ(console->Attendi(), 0) << console->Errori();

    // The wrong proxy password comes first, to show that the line on standard input really is the
    // proxy's password. If it were taken for the HTTP one, the stored password would be replaced
    // and the good run below would fail too.
    console = Avvia({"--silenzioso", "--password-proxy-da-stdin"}, "Sbagliata\n");
    EXPECT_EQ(console->Attendi(), 1) << "the proxy refuses another password";
    console = Avvia({"--silenzioso", "--password-proxy-da-stdin"}, "Proxy.Pw-9\n");
    ASSERT_EQ(console->Attendi(), 0) << console->Errori();
    EXPECT_EQ(console->Uscita() + console->Errori(), "");
    EXPECT_EQ(fixtures::ReadFile(lavoro / "VhRnWebUpdate/VQRNUpdate.cfg"), fixtures::ReadFile(sito / "VQRNUpdate.cfg"));
    // The proxy's own log shows that the transfer went through it. A run that went straight to
    // nginx would have ended just as well.
    EXPECT_NE(proxy.Log().find("/auth/VQRNUpdate.cfg"), std::string::npos) << proxy.Log();
}

TEST_F(ConsoleNginx, NothingToUpdateEndsWith0AndError3) {
    // A manifest with a version and no package: the run reads it and finds nothing to fetch. Error
    // 3 alone does not decide the exit status, which is 0 here and 1 in
    // APageThatIsNoManifestEndsWith1AndSaysSo, where the manifest could not be used.
    fixtures::WriteFile(sito / "VQRNUpdate.cfg", "[Ini]\r\nVersione=0002.0000.0000.0000\r\n");
    fixtures::NginxServer nginx(sito);
    Configura(nginx.Url());
    auto console = Avvia({"--json"});
    ASSERT_EQ(console->Attendi(), 0) << console->Errori();
    EXPECT_EQ(console->Uscita().rfind("{\"errore\": 3, ", 0), 0u) << console->Uscita();
}

TEST_F(ConsoleNginx, BlockedUpdatesSayWhyUnlessOnlyFailuresAreWanted) {
    fixtures::WriteFile(sito / "VQRNUpdate.cfg", "[Ini]\r\nVersione=0002.0000.0000.0000\r\nBloccato=1\r\n");
    fixtures::NginxServer nginx(sito);
    Configura(nginx.Url());
    // The whole line is kept in one place because it must be present in the first run and absent
    // in the silent one. Both runs end with 0, as a block is no failure, and the log names the
    // cause in either case.
    const std::string perche =
        "vqrn-webupdate-cli: VQRNUpdate.cfg: [Ini] Bloccato ferma gli aggiornamenti (IgnoraBloccoUpdate li lascia "
        "passare)\n";
    auto console = Avvia({});
    ASSERT_EQ(console->Attendi(), 0) << console->Errori();
    EXPECT_EQ(console->Uscita(), "Procedura completata. Nessun aggiornamento disponibile\n");
    EXPECT_NE(console->Errori().find(perche), std::string::npos) << console->Errori();
    console = Avvia({"--silenzioso"});
    ASSERT_EQ(console->Attendi(), 0) << console->Errori();
    EXPECT_EQ(console->Errori().find(perche), std::string::npos) << "nothing failed: " << console->Errori();
    EXPECT_NE(Log().find("errore 10 Aggiornamenti bloccati. Riprovare più tardi (VQRNUpdate.cfg: [Ini] Bloccato"),
              std::string::npos)
        << Log();
}

TEST_F(ConsoleNginx, APageThatIsNoManifestEndsWith1AndSaysSo) {
    // What a captive portal or a broken server sends instead of the manifest.
    std::string casuale(256 << 10, '\0');
    uint32_t stato = 12345;
    // A linear congruential generator with a fixed start, so the bytes are the same in every test
    // run. The top eight bits are taken, since the low bits of such a generator repeat after short
    // periods. At 256 KiB the page stays under the 4 MiB cap, so it is refused for its content and
    // not for its size.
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
    // 8 MiB after the section line, twice the cap named in the expected message. The program must
    // say that the file is too large, while the error's code and text remain those of any failed
    // transfer.
    fixtures::WriteFile(sito / "VQRNUpdate.cfg", "[Ini]\r\n" + std::string(8 << 20, ';'));
    fixtures::NginxServer nginx(sito);
    Configura(nginx.Url());
    auto console = Avvia({"--json", "--silenzioso"});
    ASSERT_EQ(console->Attendi(), 1) << console->Errori();
    EXPECT_EQ(console->Uscita().rfind("{\"errore\": 2, \"descrizione\": \"Errore in fase di download\"", 0), 0u)
        << "the code and text stay those of a failed transfer: " << console->Uscita();
    const std::string perche = "VQRNUpdate.cfg: oltre 4 MiB, non è un file di configurazione degli aggiornamenti";
    // The whole of standard error is compared: the two start-up notes and then the cause, each
    // once and nothing else.
    EXPECT_EQ(console->Errori(), NoteAvvio() + "vqrn-webupdate-cli: " + perche + "\n");
    EXPECT_NE(Log().find("errore 2 Errore in fase di download (" + perche + ")"), std::string::npos) << Log();
}

TEST_F(ConsoleNginx, AnUnsignedSetIsAWarningAndAnAlteredPackageALineThatNamesIt) {
    ScriviInsieme(sito);
    const fixtures::ChiaveFirma chiave = fixtures::ChiaveFirma::Nuova(dir.File("sito.key"));
    // Signing puts the digests of the packages into the manifest. Only the signature file is then
    // removed, so the digests are still there for the second half of the test, where an altered
    // package has to be noticed by them.
    chiave.FirmaInsieme(sito);
    fs::remove(sito / "VQRNUpdate.cfg.sig");
    const std::string distribuzione = fixtures::ReadFile(cartellaProgramma / "VqRnDistribuzione.ini");
    fixtures::WriteFile(cartellaProgramma / "VqRnDistribuzione.ini",
                        distribuzione + "[Distribuzione]\r\nChiavePubblica=" + chiave.pubblica + "\r\n");
    fixtures::NginxServer nginx(sito);
    Configura(nginx.Url("/auth"), "HttpUtente=vqrnupdate\r\n");

    auto console = Avvia({"--password-da-stdin", "--silenzioso"}, password + "\n\n");
    ASSERT_EQ(console->Attendi(), 0) << console->Errori();
    // FirmaObbligatoria is not set in the deployment file, so the missing signature gives a
    // warning that names the setting, and the run goes on to its good end.
    const std::string avviso = "VQRNUpdate.cfg.sig manca: VQRNUpdate.cfg si usa senza firma perché FirmaObbligatoria=0";
    EXPECT_NE(console->Errori().find("vqrn-webupdate-cli: avviso: " + avviso + "\n"), std::string::npos)
        << console->Errori();
    EXPECT_NE(Log().find("avviso: " + avviso), std::string::npos) << Log();

    // The server's package no longer has the digest the manifest gives for it. The published copy
    // from the first run does, hence its removal below: with it in place the run would have no
    // need to fetch the altered one.
    fixtures::WriteFile(sito / "VHRNPatch.zip", "altro");
    // Else its published copy, which has the manifest's digest, stands in for it.
    fs::remove(lavoro / "VhRnWebUpdate/VHRNPatch.zip");
    console = Avvia({"--password-da-stdin", "--silenzioso"}, password + "\n\n");
    ASSERT_EQ(console->Attendi(), 1) << console->Errori();
    // The address the package came from, then the package and both digests.
    EXPECT_NE(console->Errori().find("/auth/VHRNPatch.zip: VHRNPatch.zip: SHA-256 "), std::string::npos)
        << console->Errori();
}

// Every file of `cartella` and its subfolders, by relative path, with its content.
std::map<std::string, std::string> Contenuto(const fs::path& cartella) {
    std::map<std::string, std::string> file;
    for (const auto& voce : fs::recursive_directory_iterator(cartella)) {
        // Only regular files are entered, so an empty folder leaves no trace in the map. Two equal
        // maps mean the same files under the same names with the same bytes, whatever their times
        // and owners.
        if (voce.is_regular_file()) file[fs::relative(voce.path(), cartella).string()] = fixtures::ReadFile(voce.path());
    }
    return file;
}

// The log's transfer lines, without their times: what each transfer ended with.
std::vector<std::string> Trasferimenti(const std::string& log) {
    std::vector<std::string> righe;
    std::istringstream testo(log);
    for (std::string riga; std::getline(testo, riga);) {
        const size_t da = riga.find(" trasferimento ");
        if (da == std::string::npos) continue;
        riga.erase(0, da + 1);
        const size_t in = riga.find(" KB in ");
        // Cuts the duration out, as it differs from run to run. For "3 KB di 3 KB in 0.1 s, resto"
        // the match is at the blank before the second KB; what goes runs from " in" to the comma,
        // which leaves "3 KB di 3 KB resto". Sizes and outcome stay and can be compared between
        // runs.
        if (in != std::string::npos) riga.erase(in + 3, riga.find(" s, ", in) + 3 - (in + 3));
        righe.push_back(riga);
    }
    return righe;
}

// The number tells a file left alone from one replaced by a file with the same bytes, which a
// comparison of contents cannot do. A file that is missing gives 0.
ino_t Inode(const fs::path& file) {
    struct stat stato {};
    return ::stat(file.c_str(), &stato) == 0 ? stato.st_ino : 0;
}

// One request of nginx's access log: the file asked for, the status, the body bytes sent and
// whether it was conditional.
struct Richiesta {
    std::string file;
    int stato = 0;
    int64_t byte = 0;
    bool condizionata = false;
};

// Reads a line such as "GET /a%20b.zip HTTP/1.1" 304 0: the name starts after the slash, six
// characters from the quote, and ends at the next blank, and each %20 becomes a blank so that it
// matches a file name on disk. Status and bytes follow the closing quote. A dash in the
// if-none-match field means the header was not sent. Lines that are no GET are passed over.
std::vector<Richiesta> Richieste(const std::string& log) {
    std::vector<Richiesta> richieste;
    std::istringstream testo(log);
    for (std::string riga; std::getline(testo, riga);) {
        const size_t get = riga.find("\"GET /");
        if (get == std::string::npos) continue;
        const size_t fine = riga.find(' ', get + 5);
        Richiesta richiesta;
        richiesta.file = riga.substr(get + 6, fine - get - 6);
        for (size_t spazio; (spazio = richiesta.file.find("%20")) != std::string::npos;) richiesta.file.replace(spazio, 3, " ");
        std::istringstream resto(riga.substr(riga.find("\" ", fine) + 2));
        resto >> richiesta.stato >> richiesta.byte;
        richiesta.condizionata = riga.find("if-none-match=\"-\"") == std::string::npos;
        richieste.push_back(richiesta);
    }
    return richieste;
}

// A repeat run offered the same set takes the packages from their published copies: by the
// manifest's digest without asking the server, or, without one, by the server's 304 to the
// version those bytes came as. Only a package whose bytes differ travels again.
TEST_F(ConsoleNginx, ARepeatRunMovesNoPackageThatIsAlreadyPublished) {
    const std::vector<std::string> pacchetti = {"VQRNUpdate.zip", "Vequor Server RN.zip", "VQRNPatch.zip",
                                                "Vequor Client RN.zip", "VHRNPatch.zip", "CLVQRNFormati.zip",
                                                "VQRNFirme.zip"};
    const auto CambiaSulServer = [](const fs::path& sito, const fs::path&) {
        // Another size: nginx's validators are the time to the second and the size.
        fixtures::ZipBuilder().File("VHRNPatch.msp", "client patch, rifatta").Write(sito / "VHRNPatch.zip");
    };
    // Flips the lowest bit of the middle byte in place. The stream is opened for reading and
    // writing, so the file is not truncated: name, size and inode stay as they were, and only the
    // content, with the time of the write, tells that the copy is no longer the one published.
    const auto AlteraLaCopia = [](const fs::path&, const fs::path& pubblicato) {
        std::string byte = fixtures::ReadFile(pubblicato / "VHRNPatch.zip");
        byte[byte.size() / 2] ^= 1;
        std::fstream(pubblicato / "VHRNPatch.zip", std::ios::in | std::ios::out | std::ios::binary)
            .seekp(static_cast<std::streamoff>(byte.size() / 2))
            .put(byte[byte.size() / 2]);
    };
    // `fraLeEsecuzioni` runs between the two runs of a case and may be empty. `cambiato` says
    // whether the client patch has to travel again, and `patch` what its unpacked file holds in
    // the end: the new text when the server changed, the old one when only the local copy was
    // altered.
    struct Caso {
        const char* nome;
        bool firmato;  // signed, with the [Sha256] section; else neither
        std::function<void(const fs::path& sito, const fs::path& pubblicato)> fraLeEsecuzioni;
        bool cambiato;  // VHRNPatch.zip travels again
        const char* patch;  // what Nuovo holds of it afterwards
    };
    const std::vector<Caso> casi = {
        {"signed, nothing new", true, {}, false, "client patch"},
        {"signed, a package changed on the server", true, CambiaSulServer, true, "client patch, rifatta"},
        {"signed, one byte of a published copy altered", true, AlteraLaCopia, true, "client patch"},
        {"no digests, nothing new", false, {}, false, "client patch"},
        {"no digests, a package changed on the server", false, CambiaSulServer, true, "client patch, rifatta"},
        {"no digests, one byte of a published copy altered", false, AlteraLaCopia, true, "client patch"},
    };
    const std::string distribuzione = fixtures::ReadFile(cartellaProgramma / "VqRnDistribuzione.ini");
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        // Each case starts from an empty work folder and a newly written site. The site is rebuilt
        // before its nginx starts, and the deployment file is written again because the cases
        // alternate between signed and unsigned.
        fs::remove_all(lavoro);
        fs::remove_all(sito);
        fs::create_directories(lavoro);
        fs::create_directories(sito);
        ScriviInsieme(sito);
        const fixtures::ChiaveFirma chiave = fixtures::ChiaveFirma::Nuova(dir.File("sito.key"));
        fixtures::WriteFile(cartellaProgramma / "VqRnDistribuzione.ini",
                            caso.firmato ? distribuzione + "[Distribuzione]\r\nChiavePubblica=" + chiave.pubblica +
                                               "\r\nFirmaObbligatoria=1\r\n"
                                         : distribuzione);
        if (caso.firmato) chiave.FirmaInsieme(sito);
        fixtures::NginxServer nginx(sito);
        Configura(nginx.Url());
        const fs::path pubblicato = lavoro / "VhRnWebUpdate", nuovo = lavoro / "Aggiornamenti/Nuovo";

        auto console = Avvia({"--json"});
        ASSERT_EQ(console->Attendi(), 0) << console->Errori();
        const std::string primo = console->Uscita();
        ASSERT_EQ(primo.rfind("{\"errore\": 8, ", 0), 0u) << primo;
        // What the first run left is recorded here for the comparison: the log's text, the number
        // of requests, the content of Nuovo and the inodes of the published packages. It has to be
        // taken before the case changes anything.
        const std::string logPrimo = Log();
        const size_t richiestePrime = Richieste(nginx.AccessLog()).size();
        const std::map<std::string, std::string> nuovoPrima = Contenuto(nuovo);
        std::map<std::string, ino_t> inode;
        for (const std::string& nome : pacchetti) inode[nome] = Inode(pubblicato / nome);

        if (caso.fraLeEsecuzioni) caso.fraLeEsecuzioni(sito, pubblicato);
        // Signed again in every signed case, because a package changed on the server needs its new
        // digest in the manifest. Without this the second run would refuse the package instead of
        // fetching it.
        if (caso.firmato) chiave.FirmaInsieme(sito);
        console = Avvia({"--json"});
        ASSERT_EQ(console->Attendi(), 0) << console->Errori();
        const std::string secondo = console->Uscita();
        // The second run must raise the same events in the same order as the first, whether the
        // packages travelled or came from their published copies; the log's transfer lines are
        // held to the same rule.
        EXPECT_EQ(Eventi(secondo), Eventi(primo)) << secondo;
        EXPECT_EQ(secondo.rfind("{\"errore\": 8, ", 0), 0u) << secondo;
        EXPECT_EQ(Trasferimenti(Log().substr(logPrimo.size())), Trasferimenti(logPrimo))
            << "each transfer ends as it did, with the package's size";

        // The wire: the probe, the manifest and its signature in full; a package only when it changed.
        const std::vector<Richiesta> tutte = Richieste(nginx.AccessLog());
        int64_t manifesto = 0;
        // Only the requests after those of the first run are looked at. The manifest and its
        // signature come in full with 200. A changed package comes in full too. What remains is
        // allowed only without digests, as a conditional request answered by 304 with no body.
        for (const Richiesta& r : std::vector<Richiesta>(tutte.begin() + richiestePrime, tutte.end())) {
            SCOPED_TRACE(r.file);
            if (r.file == "VQRNUpdate.cfg" || r.file == "VQRNUpdate.cfg.sig") {
                EXPECT_EQ(r.stato, 200);
                manifesto += r.byte;
                continue;
            }
            if (caso.cambiato && r.file == "VHRNPatch.zip") {
                EXPECT_EQ(r.stato, 200);
                EXPECT_EQ(r.byte, static_cast<int64_t>(fs::file_size(sito / r.file)));
                continue;
            }
            EXPECT_FALSE(caso.firmato) << "a copy with the manifest's digest needs no request";
            EXPECT_TRUE(r.condizionata);
            EXPECT_EQ(r.stato, 304);
            EXPECT_EQ(r.byte, 0);
        }
        const auto Chiesti = [&](const std::string& nome) {
            return std::count_if(tutte.begin() + richiestePrime, tutte.end(),
                                 [&](const Richiesta& r) { return r.file == nome; });
        };
        EXPECT_EQ(Chiesti("VQRNUpdate.cfg"), 2) << "the probe and the manifest";
        EXPECT_EQ(Chiesti("VQRNUpdate.cfg.sig"), caso.firmato ? 1 : 0);
        // An unsigned set asks for the package once whether it changed or not, as the server's
        // answer is what decides. A signed set asks only when the copy's digest does not match, so
        // an unchanged package gives no request.
        EXPECT_EQ(Chiesti("VHRNPatch.zip"), caso.cambiato || !caso.firmato ? 1 : 0);
        // The manifest is counted twice, for the probe and for the transfer, and the signature
        // once when the set is signed.
        EXPECT_EQ(manifesto, 2 * static_cast<int64_t>(fs::file_size(sito / "VQRNUpdate.cfg")) +
                                 (caso.firmato ? static_cast<int64_t>(fs::file_size(sito / "VQRNUpdate.cfg.sig")) : 0));

        // The same end: Nuovo as before, every published archive the server's, and the ones
        // that did not change still the very files published the first time.
        std::map<std::string, std::string> nuovoAtteso = nuovoPrima;
        nuovoAtteso["VHRNPatch.msp"] = caso.patch;
        // Nuovo also holds files that the site has under the same name, such as the manifest, and
        // these must have the site's present bytes. Names that Nuovo did not have after the first
        // run are not added, so a new file there would make the comparison fail.
        for (const auto& [nome, byte] : Contenuto(sito)) {
            if (nuovoAtteso.contains(nome)) nuovoAtteso[nome] = byte;  // the manifest re-signed
        }
        EXPECT_EQ(Contenuto(nuovo), nuovoAtteso);
        // The whole folder is compared, so a leftover or an extra file in the publication folder
        // fails the test as much as a wrong byte.
        EXPECT_EQ(Contenuto(pubblicato), Contenuto(sito));
        for (const std::string& nome : pacchetti) {
            if (caso.cambiato && nome == "VHRNPatch.zip") continue;
            // The same inode shows that the published file was left in place and not replaced by
            // an equal one. The package that travelled again is passed over.
            EXPECT_EQ(Inode(pubblicato / nome), inode[nome]) << nome << " was published again";
        }
    }
}

TEST_F(ConsoleNginx, WithoutInternetTheUpdateSetComesFromAFolder) {
    // A server that cannot reach the update site: the set was brought on a stick.
    ScriviInsieme(sito);
    // Nothing in this test serves that address, so the good end of the run shows that the set was
    // taken from --cartella and the configured address was not needed. The packages are published
    // from the folder just as from a site.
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
    // The user comes from the command line and the password from standard input. The check on the
    // log at the end covers a refused password too: it must not be written down any more than a
    // good one.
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

// Each failure keeps its code and the text it always had, and adds one line that says what
// failed and why: on standard error after the program's name, and in brackets on the error's
// line of the run log (the start-up's failures come before there is a log).
TEST_F(ConsoleNginx, EveryFailureKeepsItsTextAndNamesItsCause) {
    ScriviInsieme(sito);
    // Only the last row of the table gets as far as the packages, and this missing one gives it
    // its 404. The other rows fail at the start-up or at the manifest.
    fs::remove(sito / "Vequor Server RN.zip");
    fixtures::NginxServer nginx(sito);
    fixtures::ScriptedServer proxy407(fixtures::ScriptedServer::ProxyAuthenticationRequired());
    fixtures::TinyProxy tinyproxy("proxyutente", "ProxyGiusta.2");
    fixtures::ApacheDigest apache(sito);
    // One proxy for each authentication scheme, offering that scheme alone, so a refusal in a row
    // is known to come from the scheme the row names.
    const auto squid = [](fixtures::ProxyScheme schema) {
        fixtures::SquidProxy::Options opzioni;
        opzioni.schemes = {schema};
        return std::make_unique<fixtures::SquidProxy>(opzioni);
    };
    const auto squidBasic = squid(fixtures::ProxyScheme::Basic), squidDigest = squid(fixtures::ProxyScheme::Digest),
               squidNtlm = squid(fixtures::ProxyScheme::Ntlm);
    // A port that was free a moment ago has no listener, so the connection is refused at once and
    // the row does not have to wait for a timeout.
    const std::string rifiutata = "http://127.0.0.1:" + std::to_string(fixtures::FreePort()) + "/vqrn";
    // A label over 63 characters cannot go into a DNS query: resolution fails on this machine.
    const std::string ignoto = std::string(64, 'x') + ".invalid";
    const std::string file = (cartellaProgramma / "VqRnConfigurazione.ini").string();
    const std::string manca = (dir.Path() / "manca").string();
    const std::string lavoroRiga = "[Percorsi]\r\nPercorsoLavoro=" + lavoro.string() + "\r\n";
    // `altro` ends up inside [Server web update], after the address, which is where the proxy's
    // and the user's keys belong.
    const auto server = [&](const std::string& url, const std::string& altro = {}) {
        return lavoroRiga + "[Server web update]\r\nSiglaAggiornamenti=CL\r\nUrlUpdate=" + url + "\r\n" + altro;
    };
    const auto viaProxy = [](const std::string& indirizzo, const std::string& utente = {}) {
        const size_t duePunti = indirizzo.find(':');
        return "ProxyHost=" + indirizzo.substr(0, duePunti) + "\r\nProxyPorta=" + indirizzo.substr(duePunti + 1) +
               "\r\nProxyUtente=" + utente + "\r\n";
    };
    // What stands in the configuration file's place: the row's text, nothing at all, or a folder
    // of that name, which can be opened but not read as a file.
    enum class Configurazione { Scritta, Assente, Cartella };
    struct Riga {
        const char* causa;
        Configurazione configurazione;
        std::string contenuto;
        std::string ingresso;  // with --password-da-stdin: HTTP, then proxy password
        int stato;
        int errore;  // 0 for a start-up failure: its message goes to standard error
        std::string testo;
        std::string dettaglio;  // how the detail line starts
        std::string anche;      // and what else it says
    };
    const std::string percorsoLavoro = support::kMessaggioPercorsoLavoro;
    // Several rows form pairs with the same status from different senders: a 401 or a 500 may come
    // from the server or from the proxy in between. The text of the outcome is the same in both,
    // and the detail line has to say which of the two answered and which keys hold the credentials
    // it refused. The first three rows fail before a connection is tried and so end with 2.
    const Riga righe[] = {
        {"missing configuration", Configurazione::Assente, "", "", 2, 0, percorsoLavoro,
         "file di configurazione " + file + ": No such file or directory", ""},
        {"unreadable configuration (a folder where the file goes)", Configurazione::Cartella, "", "", 2, 0,
         percorsoLavoro, "file di configurazione " + file + ": Is a directory", ""},
        {"work folder missing", Configurazione::Scritta, "[Percorsi]\r\nPercorsoLavoro=" + manca + "\r\n", "", 2, 0,
         percorsoLavoro, "PercorsoLavoro " + manca + " (" + file + "): No such file or directory", ""},
        {"unknown host", Configurazione::Scritta, server("http://" + ignoto + "/vqrn"), "", 1, 2,
         "Errore in fase di download",
         "http://" + ignoto + "/vqrn/VQRNUpdate.cfg: Could not resolve host: " + ignoto, ""},
        {"connection refused", Configurazione::Scritta, server(rifiutata), "", 1, 1,
         "Impossibile connettersi al sito web", rifiutata + "/VQRNUpdate.cfg: Failed to connect to 127.0.0.1 port ",
         "(Connection refused)"},
        {"401 from the server", Configurazione::Scritta, server(nginx.Url("/auth")), "Sbagliata\n\n", 1, 14,
         "Impossibile accedere al sito web. Autorizzazione negata.",
         nginx.Url("/auth/VQRNUpdate.cfg") +
             ": HTTP 401 Unauthorized dal server, che non accetta l'utente e la password HTTP (HttpUtente, HttpPassword)",
         ""},
        {"407 from the proxy", Configurazione::Scritta, server(nginx.Url(), viaProxy(proxy407.Address(), "chi")),
         "\nSbagliata\n", 1, 22, "407 - Proxy Authentication Required",
         nginx.Url("/VQRNUpdate.cfg") + " (tramite il proxy " + proxy407.Address() +
             "): HTTP 407 Proxy Authentication Required dal proxy, che non accetta l'utente e la password del proxy "
             "(ProxyUtente, ProxyPassword)",
         ""},
        // tinyproxy's own pages carry no Via; what it passes on from the server does.
        {"a proxy that refuses its credentials with 401 (tinyproxy)", Configurazione::Scritta,
         server(nginx.Url(), viaProxy(tinyproxy.Address(), "proxyutente")), "\nSbagliata\n", 1, 14,
         "Impossibile accedere al sito web. Autorizzazione negata.",
         nginx.Url("/VQRNUpdate.cfg") + " (tramite il proxy " + tinyproxy.Address() +
             "): HTTP 401 Unauthorized dal proxy, che non accetta l'utente e la password del proxy (ProxyUtente, "
             "ProxyPassword)",
         ""},
        {"the server's 401 through the proxy", Configurazione::Scritta,
         server(nginx.Url("/auth"), viaProxy(tinyproxy.Address(), "proxyutente")), "Sbagliata\nProxyGiusta.2\n", 1,
         14, "Impossibile accedere al sito web. Autorizzazione negata.",
         nginx.Url("/auth/VQRNUpdate.cfg") + " (tramite il proxy " + tinyproxy.Address() +
             "): HTTP 401 Unauthorized dal server, che non accetta l'utente e la password HTTP (HttpUtente, "
             "HttpPassword)",
         ""},
        {"Digest at the server (apache2) refuses", Configurazione::Scritta, server(apache.Url("/digest"), "HttpUtente=vqrnupdate\r\n"),
         "Sbagliata\n\n", 1, 14, "Impossibile accedere al sito web. Autorizzazione negata.",
         apache.Url("/digest/VQRNUpdate.cfg") +
             ": HTTP 401 Unauthorized dal server, che non accetta l'utente e la password HTTP (HttpUtente, HttpPassword)",
         ""},
        {"squid refuses its Basic credentials", Configurazione::Scritta,
         server(nginx.Url(), viaProxy(squidBasic->Address(), "proxyutente")), "\nSbagliata\n", 1, 22,
         "407 - Proxy Authentication Required",
         nginx.Url("/VQRNUpdate.cfg") + " (tramite il proxy " + squidBasic->Address() +
             "): HTTP 407 Proxy Authentication Required dal proxy, che non accetta l'utente e la password del proxy "
             "(ProxyUtente, ProxyPassword)",
         ""},
        {"squid refuses its Digest credentials", Configurazione::Scritta,
         server(nginx.Url(), viaProxy(squidDigest->Address(), "proxyutente")), "\nSbagliata\n", 1, 22,
         "407 - Proxy Authentication Required",
         nginx.Url("/VQRNUpdate.cfg") + " (tramite il proxy " + squidDigest->Address() +
             "): HTTP 407 Proxy Authentication Required dal proxy, che non accetta l'utente e la password del proxy "
             "(ProxyUtente, ProxyPassword)",
         ""},
        // squid's NTLM helper takes any password: a user it does not let through.
        {"squid refuses another NTLM user", Configurazione::Scritta,
         server(nginx.Url(), viaProxy(squidNtlm->Address(), "altro")), "\nProxyGiusta.2\n", 1, 22,
         "407 - Proxy Authentication Required",
         nginx.Url("/VQRNUpdate.cfg") + " (tramite il proxy " + squidNtlm->Address() +
             "): HTTP 407 Proxy Authentication Required dal proxy, che non accetta l'utente e la password del proxy "
             "(ProxyUtente, ProxyPassword)",
         ""},
        {"the server's Digest 401 through squid's NTLM", Configurazione::Scritta,
         server(apache.Url("/digest"), viaProxy(squidNtlm->Address(), "proxyutente") + "HttpUtente=vqrnupdate\r\n"), "Sbagliata\nProxyGiusta.2\n",
         1, 14, "Impossibile accedere al sito web. Autorizzazione negata.",
         apache.Url("/digest/VQRNUpdate.cfg") + " (tramite il proxy " + squidNtlm->Address() +
             "): HTTP 401 Unauthorized dal server, che non accetta l'utente e la password HTTP (HttpUtente, "
             "HttpPassword)",
         ""},
        {"a host the proxy cannot resolve (tinyproxy's own 500)", Configurazione::Scritta,
         server("http://" + ignoto + "/vqrn", viaProxy(tinyproxy.Address(), "proxyutente")), "\nProxyGiusta.2\n", 1,
         22, "500 - Unable to connect",
         "http://" + ignoto + "/vqrn/VQRNUpdate.cfg (tramite il proxy " + tinyproxy.Address() +
             "): HTTP 500 Unable to connect dal proxy, non dal server",
         ""},
        {"the server's 500 through the proxy", Configurazione::Scritta,
         server(nginx.Url("/status/500"), viaProxy(tinyproxy.Address(), "proxyutente")), "\nProxyGiusta.2\n", 1, 22,
         "500 - Internal Server Error",
         nginx.Url("/status/500/VQRNUpdate.cfg") + " (tramite il proxy " + tinyproxy.Address() +
             "): HTTP 500 Internal Server Error\n",
         ""},
        {"404", Configurazione::Scritta, server(nginx.Url()), "", 1, 9,
         "Impossibile trovare il file da scaricare sul server web",
         "Vequor Server RN.zip non c'è sul server: " + nginx.Url("/Vequor%20Server%20RN.zip") + ", HTTP 404 Not Found",
         ""},
    };
    for (const Riga& riga : righe) {
        SCOPED_TRACE(riga.causa);
        std::error_code nessuno;
        // remove_all takes away a file as well as a folder, so a row finds the place empty
        // whatever the row before put there; a missing path is no error.
        fs::remove_all(file, nessuno);
        if (riga.configurazione == Configurazione::Scritta) fixtures::WriteFile(file, riga.contenuto);
        if (riga.configurazione == Configurazione::Cartella) fs::create_directories(file);
        std::vector<std::string> argomenti;
        if (!riga.ingresso.empty()) argomenti.push_back("--password-da-stdin");
        auto console = Avvia(argomenti, riga.ingresso);
        ASSERT_EQ(console->Attendi(), riga.stato) << console->Errori();
        const std::string errori = console->Errori();
        const std::string prefisso = "vqrn-webupdate-cli: ";
        if (riga.errore == 0) {
            EXPECT_EQ(console->Uscita(), "");
            // A start-up failure is compared whole: the text and then the detail, each after the
            // program's name, with nothing on standard output.
            EXPECT_EQ(errori, prefisso + riga.testo + "\n" + prefisso + riga.dettaglio + "\n");
            continue;
        }
        EXPECT_EQ(console->Uscita(), riga.testo + "\n") << "the text of the outcome stays";
        // The line feed in front makes the detail start a line of its own, after at least one
        // other line. `dettaglio` is only the beginning of it; in the row for the server's 500 it
        // includes the line's end as well, so a remark that blamed the proxy would fail that row.
        const size_t inizio = errori.find("\n" + prefisso + riga.dettaglio);
        ASSERT_NE(inizio, std::string::npos) << errori;
        const std::string linea = errori.substr(inizio + 1, errori.find('\n', inizio + 1) - inizio - 1);
        EXPECT_NE(linea.find(riga.anche), std::string::npos) << linea;
        // The log has the same detail in brackets after the error's number and text. The program's
        // name is cut off first, as it appears on standard error only.
        EXPECT_NE(Log().find("errore " + std::to_string(riga.errore) + " " + riga.testo + " (" +
                             linea.substr(prefisso.size()) + ")"),
                  std::string::npos)
            << Log();
        for (const char* segreto : {"Sbagliata", "Segreta.1"}) EXPECT_EQ(linea.find(segreto), std::string::npos);
    }
}

// A password that cannot be the one meant, and a file that gives the passwords away, are said
// before the run, by name, on standard error and in the log; the run then fails as it must.
TEST_F(ConsoleNginx, StoredPasswordProblemsAreSaidBeforeTheRun) {
    constexpr const char* kChiave = "{4F6C2E1A-8B3D-4E5F-9A7B-1C2D3E4F5A60}";
    ScriviInsieme(sito);
    fixtures::NginxServer nginx(sito);
    const fs::path distribuzione = cartellaProgramma / "VqRnDistribuzione.ini";
    fixtures::WriteFile(distribuzione, fixtures::ReadFile(distribuzione) + "[Distribuzione]\r\nChiaveIni=" + kChiave + "\r\n");
    Configura(nginx.Url("/auth"));
    const std::string file = (cartellaProgramma / "VqRnConfigurazione.ini").string();
    support::VqFileIni altraChiave;
    altraChiave.KeyString("{00000000-0000-0000-0000-000000000000}");
    // Adds the password to the configuration written above, encrypted under a key other than the
    // deployment file's. Together with the mode set next, which lets every user read the file,
    // this gives one run both warnings.
    altraChiave.WriteIniEncrypted(file, "Server web update", "HttpPassword", password);
    ::chmod(file.c_str(), 0644);

    auto console = Avvia({"--silenzioso"});
    // The warnings do not stop the run: it goes on without a usable password, the server refuses
    // it, and the exit status is that of this refusal.
    ASSERT_EQ(console->Attendi(), 1) << console->Errori();
    // Silent: the outcome of a failure is said on standard error only.
    EXPECT_EQ(console->Uscita(), "");
    EXPECT_NE(console->Errori().find("vqrn-webupdate-cli: Impossibile accedere al sito web. Autorizzazione negata.\n"),
              std::string::npos);
    const std::string avvisi[] = {
        file + ": HttpPassword non si può decifrare con la ChiaveIni di VqRnDistribuzione.ini",
        file + ": il file contiene una password ed è leggibile da tutti gli utenti; "
               "toglierne il permesso di lettura agli altri (chmod o-r).",
    };
    for (const std::string& avviso : avvisi) {
        EXPECT_NE(console->Errori().find("vqrn-webupdate-cli: attenzione: " + avviso), std::string::npos)
            << console->Errori();
        EXPECT_NE(Log().find("attenzione: " + avviso), std::string::npos) << Log();
    }
    EXPECT_EQ(console->Errori().find(kChiave), std::string::npos) << "the key by its name only";

    // Written with this key and owner only: nothing to say, and the run goes through.
    support::VqFileIni chiave;
    chiave.KeyString(kChiave);
    // The same key of the file is written again under the right encryption key, and the mode is
    // narrowed. Both causes are gone, so the silent run must print nothing at all.
    chiave.WriteIniEncrypted(file, "Server web update", "HttpPassword", password);
    ::chmod(file.c_str(), 0600);
    console = Avvia({"--silenzioso"});
    ASSERT_EQ(console->Attendi(), 0) << console->Errori();
    EXPECT_EQ(console->Errori(), "");
}

// The deployment file holds the signature keys: one that is there but cannot be read stops the
// program before it touches anything, rather than run without them. A missing one gives the
// built-in defaults, said once in the log. Only a file every user may read draws the password
// warning: the server layout lets the service's group read it.
TEST_F(ConsoleNginx, TheDeploymentFileIsReadOrNothingRuns) {
    constexpr const char* kChiave = "{4F6C2E1A-8B3D-4E5F-9A7B-1C2D3E4F5A60}";
    ScriviInsieme(sito);
    const fixtures::ChiaveFirma firma = fixtures::ChiaveFirma::Nuova(dir.File("sito.key"));
    firma.FirmaInsieme(sito);
    fixtures::NginxServer nginx(sito);
    Configura(nginx.Url("/auth"));
    const fs::path file = cartellaProgramma / "VqRnDistribuzione.ini";
    // Built now, while the fixture's file is still there: the rows of the table remove or replace
    // that file and write this text back. It makes the signature compulsory, so a run that went on
    // without the file's settings would not do the same checks.
    const std::string contenuto = fixtures::ReadFile(file) + "[Distribuzione]\r\nChiaveIni=" + kChiave +
                                  "\r\nChiavePubblica=" + firma.pubblica + "\r\nFirmaObbligatoria=1\r\n";
    // Stores the HTTP password in the deployment file itself, encrypted with the key the file
    // holds, to give the program a reason for its warning about who may read the file.
    const auto ConPassword = [&] {
        support::VqFileIni ini;
        ini.KeyString(kChiave);
        ini.WriteIniEncrypted(file.string(), "Distribuzione", "HttpPassword", password);
    };

    // Another user runs it when this one reads every file; setpriv drops the rights.
    const bool amministratore = ::geteuid() == 0;
    const passwd* nessuno = ::getpwnam("nobody");
    const bool altroUtente = amministratore && nessuno != nullptr && fs::exists("/usr/bin/setpriv");
    // The other user has to pass through the temporary folder to reach the program and its files,
    // so everyone is given the right to enter and list it.
    if (altroUtente) fs::permissions(dir.Path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);

    const std::string illeggibile = "vqrn-webupdate-cli: Impossibile leggere il file delle impostazioni di distribuzione '" +
                                    file.string() + "': ";
    const std::string avviso =
        "VqRnDistribuzione.ini: il file contiene una password ed è leggibile da tutti gli utenti; "
        "toglierne il permesso di lettura agli altri (chmod o-r).";
    struct Riga {
        const char* caso;
        std::function<void()> prepara;  // of the deployment file
        bool comeAltroUtente;           // run by a user who is neither its owner nor root
        int uscita;
        std::string errori;             // all of standard error
        std::string nota;               // a line the log holds once; "" when no log may be written
    };
    // Each row prepares the file in its own way and gives the whole of standard error. The rows
    // that end with 2 have no note to look for, as the work folder must stay empty then. The file
    // of mode 640 is read by its group and draws no warning; the one of 644 does.
    const Riga righe[] = {
        {"missing", [&] { fs::remove(file); }, false, 0, "",
         "manca il file delle impostazioni di distribuzione " + file.string() + ": si usano i valori predefiniti"},
        {"a folder in its place", [&] { fs::create_directory(file); }, false, 2, illeggibile + "Is a directory\n", ""},
        {"its owner's only", [&] {
             fixtures::WriteFile(file, contenuto);
             ::chmod(file.c_str(), altroUtente ? 0600 : 0);
         }, true, 2, illeggibile + "Permission denied\n", ""},
        {"the server layout: with the password, 640, its group runs it", [&] {
             fixtures::WriteFile(file, contenuto);
             ConPassword();
             if (altroUtente && ::chown(file.c_str(), 0, nessuno->pw_gid) != 0) ADD_FAILURE() << "chown";
             ::chmod(file.c_str(), 0640);
         }, true, 0, "", " errore 8 Procedura completata"},
        {"with the password, every user may read it", [&] {
             fixtures::WriteFile(file, contenuto);
             ConPassword();
             ::chmod(file.c_str(), 0644);
         }, false, 0, "vqrn-webupdate-cli: attenzione: " + avviso + "\n", "attenzione: " + avviso},
    };
    for (const Riga& riga : righe) {
        SCOPED_TRACE(riga.caso);
        // Root without another user to turn to cannot show a refused read, so the row is reported
        // as skipped and the others still run.
        if (riga.comeAltroUtente && amministratore && !altroUtente) {
            std::cout << "skipped: " << riga.caso << ": no user but root to run it\n";
            continue;
        }
        const bool daAltroUtente = riga.comeAltroUtente && altroUtente;
        fs::remove_all(file);
        fs::remove_all(lavoro);
        fs::create_directories(lavoro);
        // The run needs to create its log and update tree here, so the folder is given to the user
        // it will run as.
        if (daAltroUtente && ::chown(lavoro.c_str(), nessuno->pw_uid, nessuno->pw_gid) != 0) ADD_FAILURE() << "chown";
        riga.prepara();

        const std::vector<std::string> opzioni = {"--silenzioso", "--password-da-stdin"};
        std::vector<std::string> argomenti = opzioni;
        std::string eseguibile = programma.string();
        if (daAltroUtente) {
            // setpriv changes the user and group and then executes the program in its own process,
            // so process id and exit status are the program's. Clearing the supplementary groups
            // leaves the one group given here, which is what decides whether the file of mode 640
            // can be read.
            argomenti = {"--reuid=" + std::to_string(nessuno->pw_uid), "--regid=" + std::to_string(nessuno->pw_gid),
                         "--clear-groups", eseguibile};
            argomenti.insert(argomenti.end(), opzioni.begin(), opzioni.end());
            eseguibile = "/usr/bin/setpriv";
        }
        fs::create_directories(dir.Path() / "run");
        // Built directly and not through Avvia, because the executable may be setpriv, with the
        // program among its arguments.
        Console console(eseguibile, argomenti, password + "\n\n", dir.Path() / "run");
        EXPECT_EQ(console.Attendi(), riga.uscita) << console.Errori();
        EXPECT_EQ(console.Errori(), riga.errori);
        EXPECT_EQ(console.Uscita(), "");
        if (riga.nota.empty()) {
            EXPECT_EQ(fixtures::Names(lavoro), std::vector<std::string>{}) << "nothing of the tree is made";
        } else {
            const std::string log = Log();
            size_t volte = 0;
            // Counts the occurrences, because the note must be in the log once: a program that
            // reads the file in more than one place must not repeat it.
            for (size_t da = log.find(riga.nota); da != std::string::npos; da = log.find(riga.nota, da + 1)) ++volte;
            EXPECT_EQ(volte, 1u) << log;
            EXPECT_NE(log.find(" errore 8 Procedura completata"), std::string::npos) << log;
        }
    }
}

// A misspelt key falls back to its default, so the run still ends well: the warning, on standard
// error and in the log, is all that says the customer's formats were never asked for.
TEST_F(ConsoleNginx, AMisspeltKeyIsSaidBeforeTheRunWithTheKeyItWasMeantToBe) {
    ScriviInsieme(sito);
    fixtures::NginxServer nginx(sito);
    const fs::path configurazione = cartellaProgramma / "VqRnConfigurazione.ini";
    // Written by hand, as Configura would write the key with its right spelling. The missing
    // letter leaves the customer code at its default, and the missing formats file at the end
    // shows the effect.
    fixtures::WriteFile(configurazione, "[Percorsi]\r\nPercorsoLavoro=" + lavoro.string() +
                                            "\r\n[Server web update]\r\nSiglaAgiornamenti=CL\r\nUrlUpdate=" +
                                            nginx.Url("/auth") + "\r\n");
    auto console = Avvia({"--silenzioso", "--password-da-stdin"}, password + "\n\n");
    ASSERT_EQ(console->Attendi(), 0) << console->Errori();
    const std::string avviso = "attenzione: " + configurazione.string() +
                               ": la chiave SiglaAgiornamenti della sezione [Server web update] non è conosciuta e "
                               "viene ignorata: forse SiglaAggiornamenti?";
    EXPECT_EQ(console->Errori(), "vqrn-webupdate-cli: " + avviso + "\n");
    EXPECT_NE(Log().find(avviso), std::string::npos) << Log();
    EXPECT_FALSE(fs::exists(lavoro / "Aggiornamenti/Nuovo/Formati/CL.mdb")) << "no customer code, no formats";
}

// Without the installed server product in the products file, a run fetches the full server
// package; the program says why before it starts, and nothing else changes.
TEST_F(ConsoleNginx, AServerProductThatIsNotFoundIsExplained) {
    ScriviInsieme(sito);
    fixtures::NginxServer nginx(sito);
    Configura(nginx.Url());
    const std::string prodotti = dir.File("products.ini");
    const std::string codice = "{4F6C2E1A-8B3D-4E5F-9A7B-1C2D3E4F5A60}";
    // One section of the products file. The name and the upgrade code are the two things the rows
    // vary, because the program looks for the product by both; the section's identifier and the
    // version stay the same.
    const auto Prodotto = [](const std::string& nome, const std::string& upgrade) {
        return "[{6F2A0B1C-0000-4000-8000-000000000001}]\r\nInstalledProductName=" + nome +
               "\r\nVersionString=2.1.15\r\nUpgradeCode=" + upgrade +
               "\r\nPackageName=Vequor Server RN.msi\r\nInstallSource=/nessuna/\r\n";
    };
    const std::string perche = "Vequor Server RN non risulta installato: ";
    const std::string completo = "; un aggiornamento scarica il pacchetto completo.";
    struct Riga {
        const char* caso;
        std::string contenuto;  // of the products file; "" for none
        std::string nota;       // "" when the product is found
    };
    // The texts go from no file, through a file without the product and a file with the product
    // under another code, to the product itself. Each says what was looked for and where, and the
    // third adds the code that was found instead.
    const Riga righe[] = {
        {"no products file", "",
         perche + "manca il file dei prodotti installati " + prodotti + " (FileProdottiInstallati di VqRnDistribuzione.ini)" +
             completo},
        {"only another product", Prodotto("Vequor Client RN", "{7A8B9C0D-1E2F-4A3B-8C4D-5E6F7A8B9C0D}"),
         perche + prodotti + " non elenca Vequor Server RN con UpgradeCode " + codice +
             " (CodiceUpgradeServer di VqRnDistribuzione.ini)" + completo},
        {"the server under another upgrade code", Prodotto("Vequor Server RN", "{00000000-0000-0000-0000-000000000000}"),
         perche + prodotti + " non elenca Vequor Server RN con UpgradeCode " + codice +
             " (CodiceUpgradeServer di VqRnDistribuzione.ini), ma con UpgradeCode {00000000-0000-0000-0000-000000000000}" +
             completo},
        {"the server installed", Prodotto("Vequor Server RN", codice), ""},
    };
    for (const Riga& riga : righe) {
        SCOPED_TRACE(riga.caso);
        std::error_code nessuno;
        fs::remove(prodotti, nessuno);
        if (!riga.contenuto.empty()) fixtures::WriteFile(prodotti, riga.contenuto);
        auto console = Avvia({"--json"});
        ASSERT_EQ(console->Attendi(), 0) << console->Errori();
        const std::string json = console->Uscita();
        const size_t rilevati = json.find("\"aggiornamentiRilevati\": ");
        ASSERT_NE(rilevati, std::string::npos) << json;
        // 25 is the length of the searched text, from its opening quote to the blank after the
        // colon, so the number is read from its first digit.
        const int maschera = std::stoi(json.substr(rilevati + 25));
        if (riga.nota.empty()) {
            EXPECT_EQ(console->Errori().find(perche), std::string::npos) << console->Errori();
            EXPECT_NE(json.find("\"versioneInstallata\": \"2.1.15\""), std::string::npos) << json;
        } else {
            EXPECT_NE(console->Errori().find("vqrn-webupdate-cli: " + riga.nota + "\n"), std::string::npos)
                << console->Errori();
            EXPECT_NE(Log().find(riga.nota), std::string::npos) << Log();
            // The bit of value 4 marks the full server package in the mask: 127, the mask of a run
            // that fetches everything, has it set. When the product is found, the test looks at
            // the version reported instead.
            EXPECT_EQ(maschera & 4, 4) << "the full server package, as before: " << json;
            EXPECT_NE(json.find("\"versioneInstallata\": \"\""), std::string::npos) << json;
        }
    }
}

TEST_F(ConsoleNginx, ABadOptionIsOneLineAndWhereToLook) {
    // No configuration is written in this test. Since the two lines are all that standard error
    // holds, the option is refused before the missing file could be reported.
    auto console = Avvia({"--proxy", "host"});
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
    // The run is interrupted only after this text has appeared, which means the slow transfer of
    // the large package has begun. With --json the activities still go to standard error, so the
    // test can follow them.
    ASSERT_TRUE(console->AttendiErrori("Download aggiornamento Vequor Server RN in corso...")) << console->Errori();
    console->Segnale(SIGINT);
    ASSERT_EQ(console->Attendi(seconds(30)), 130) << console->Errori();
    // The text is compared letter for letter as the program prints it. The outcome is still a
    // whole JSON object, with error 6, and the status is 128 plus 2, the number of SIGINT.
    EXPECT_EQ(console->Uscita().rfind("{\"errore\": 6, \"descrizione\": \"Precedura annullata dall'utente\"", 0), 0u)
        << console->Uscita();
    EXPECT_FALSE(fs::exists(lavoro / "VhRnWebUpdate/VQRNUpdate.cfg")) << "nothing published";

    // nginx logs the request once it sees the connection closed, with the bytes it got out.
    const std::string richiesta = "\"GET /slow/Vequor%20Server%20RN.zip HTTP/1.1\" ";
    const auto scadenza = std::chrono::steady_clock::now() + seconds(20);
    std::string accessi;
    // The entry may come a moment after the program has ended, so the log is read again every 50
    // ms for up to 20 seconds.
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
    // Fewer bytes sent than the file has shows that the program closed the connection in the
    // middle and did not wait for the rest of the package.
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
    // Both programs write to the same output files, and this start truncates them; the wait for
    // the first run's text must therefore come before it. The first has printed no outcome yet, so
    // its JSON object is still to come.
    auto secondo = Avvia({"--json"});
    // A status of its own for a tree that another run holds, apart from the 1 of a failed update
    // and the 2 of a start-up failure. The message gives the process id of the run that holds the
    // tree.
    EXPECT_EQ(secondo->Attendi(), 75) << secondo->Errori();
    EXPECT_NE(secondo->Errori().find("vqrn-webupdate-cli: Un altro aggiornamento è in corso su '" +
                                     (lavoro / "Aggiornamenti").string() + "' (processo " +
                                     std::to_string(primo->Pid()) + ")"),
              std::string::npos)
        << secondo->Errori();
    EXPECT_EQ(secondo->Uscita(), "") << "no outcome of a run that did not run";
    EXPECT_NE(Log().find("non avviato: Un altro aggiornamento è in corso su '"), std::string::npos)
        << "the refusal is noted in the run log: " << Log();
    ASSERT_EQ(primo->Attendi(), 0) << primo->Errori();
    EXPECT_EQ(primo->Uscita().rfind("{\"errore\": 8, ", 0), 0u) << primo->Uscita();
}

// Everything under `radice` by its relative path: a folder, a link and its target, a file and
// its bytes.
// Every entry under `radice` but those of `tranne`: its owner, group and mode, and what it holds.
std::map<std::string, std::string> Istantanea(const fs::path& radice, const fs::path& tranne = {}) {
    std::map<std::string, std::string> voci;
    for (auto voce = fs::recursive_directory_iterator(radice); voce != fs::recursive_directory_iterator(); ++voce) {
        // The entry is left out of the map, and the walk is told not to go into it, so all that
        // lies below it is left out as well.
        if (voce->path() == tranne) {
            voce.disable_recursion_pending();
            continue;
        }
        const std::string nome = voce->path().lexically_relative(radice).string();
        struct stat st {};
        ::lstat(voce->path().c_str(), &st);
        std::ostringstream proprietario;
        // Owner and group are in decimal and the permission bits in octal, as in "0:0 644 ". lstat
        // describes a link itself, and the link's target is entered as text, so a link that leads
        // nowhere or to itself can be listed without following it.
        proprietario << st.st_uid << ":" << st.st_gid << " " << std::oct << (st.st_mode & 07777) << " ";
        if (voce->is_symlink()) {
            voci[nome] = proprietario.str() + "-> " + fs::read_symlink(voce->path()).string();
        } else if (voce->is_directory()) {
            voci[nome] = proprietario.str() + "cartella";
        } else {
            voci[nome] = proprietario.str() + fixtures::ReadFile(voce->path());
        }
    }
    return voci;
}

// The update tree as a run left it: a package in Download that was not unpacked, a file in Nuovo.
void ScriviAlberoPrecedente(const fs::path& aggiornamenti) {
    // The archive under its temporary name and an unpacked file are the two things a later run
    // might remove or replace. A run that is refused has to leave both, which the snapshots of the
    // tree check.
    fixtures::WriteFile(aggiornamenti / "Download/Tmp_VQRNPatch.zip", "pacchetto non scompattato");
    fixtures::WriteFile(aggiornamenti / "Nuovo/Setup/Vequor Server RN.msi", "server precedente");
}

TEST_F(ConsoleNginx, ALockFileThatCannotBeTakenRefusesTheRunNamingItAndItsCause) {
    ScriviInsieme(sito);
    fixtures::NginxServer nginx(sito);
    Configura(nginx.Url());
    const fs::path aggiornamenti = lavoro / "Aggiornamenti";
    const fs::path blocco = aggiornamenti / ".vqrn-webupdate.lock";
    struct Caso {
        const char* nome;
        void (*prepara)(const fs::path& blocco);
        const char* causa;
    };
    // The second link's target is its own file name, relative to the folder it is in, so opening
    // it goes round until the system gives up. Neither case depends on permissions, so both hold
    // for root as well.
    const Caso casi[] = {
        {"a folder in its place", [](const fs::path& b) { fs::create_directory(b); }, "Is a directory"},
        {"a link loop in its place", [](const fs::path& b) { fs::create_symlink(b.filename(), b); },
         "Too many levels of symbolic links"},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        fs::remove_all(lavoro);
        ScriviAlberoPrecedente(aggiornamenti);
        caso.prepara(blocco);
        // Taken after the obstacle is in place, so the comparison also shows that the run did not
        // remove it to make room for its own lock file.
        const auto prima = Istantanea(aggiornamenti);
        auto console = Avvia({"--json"});
        // 2 and not 75: the program could not find out whether another run holds the tree, which
        // is a different matter from finding one that does. The log lies outside the tree and
        // still receives the refusal.
        EXPECT_EQ(console->Attendi(), 2) << console->Errori();
        const std::string rifiuto =
            "Impossibile usare il file di blocco '" + blocco.string() + "': " + caso.causa + ". L'aggiornamento non è avviato.";
        EXPECT_EQ(console->Errori(), "vqrn-webupdate-cli: " + rifiuto + "\n");
        EXPECT_EQ(console->Uscita(), "") << "no outcome of a run that did not run";
        EXPECT_EQ(Istantanea(aggiornamenti), prima) << "nothing of the tree is touched";
        EXPECT_NE(Log().find("non avviato: " + rifiuto), std::string::npos) << Log();
    }
    EXPECT_EQ(nginx.AccessLog(), "") << "nothing was fetched";
}

// A lock file that a run as root of an earlier version left root's refuses every run of the
// service user, with nothing touched; a run as root now is refused before it makes anything.
TEST_F(ConsoleNginx, ALockFileLeftRootsRefusesTheServiceUserWithNothingTouched) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to leave the file root's and run as nobody";
    ScriviInsieme(sito);
    fixtures::NginxServer nginx(sito);
    Configura(nginx.Url());
    const fs::path aggiornamenti = lavoro / "Aggiornamenti";
    ScriviAlberoPrecedente(aggiornamenti);
    fs::create_directories(lavoro / "Log/WebUpdate");
    fs::create_directories(lavoro / "VhRnWebUpdate");
    fs::create_directories(dir.Path() / "run");
    // The installation is the service user's, as the package makes it.
    for (const auto& voce : fs::recursive_directory_iterator(dir.Path())) ::lchown(voce.path().c_str(), 65534, 65534);
    ::chown(dir.Path().c_str(), 65534, 65534);
    const fs::path blocco = aggiornamenti / ".vqrn-webupdate.lock";
    // Written after the change of owner above, so this one file stays root's. With mode 644 the
    // service user may read it but not open it for writing, and that is the refusal expected
    // below.
    fixtures::WriteFile(blocco, "");
    ::chmod(blocco.c_str(), 0644);
    const std::string rifiuto = "vqrn-webupdate-cli: Impossibile usare il file di blocco '" + blocco.string() +
                                "': Permission denied. L'aggiornamento non è avviato.\n";

    const auto prima = Istantanea(aggiornamenti);
    // Twice, to show that the refusal repeats itself and that the first one left nothing behind
    // that would change the second.
    for (int volta = 0; volta < 2; ++volta) {
        auto servizio = std::make_unique<Console>(
            "/usr/bin/setpriv",
            std::vector<std::string>{"--reuid=65534", "--regid=65534", "--clear-groups", programma.string(), "--json"}, "",
            dir.Path() / "run");
        EXPECT_EQ(servizio->Attendi(), 2) << servizio->Errori();
        EXPECT_NE(servizio->Errori().find(rifiuto), std::string::npos) << servizio->Errori();
        EXPECT_EQ(servizio->Uscita(), "");
        EXPECT_EQ(Istantanea(aggiornamenti), prima);
    }
    auto radice = Avvia({"--json"});
    EXPECT_EQ(radice->Attendi(), 2) << radice->Errori();
    // Root could open the file, but is refused for another reason: the tree belongs to the service
    // user. The message must contain the command that runs the program as that user, with the same
    // options.
    EXPECT_NE(radice->Errori().find("runuser -u nobody -- " + programma.string() + " --json"), std::string::npos)
        << radice->Errori();
    EXPECT_EQ(Istantanea(aggiornamenti), prima);
    EXPECT_EQ(nginx.AccessLog(), "") << "nothing was fetched";
}

// A server package of `parti` cabinets of 12 MiB each, stored: big enough that a watcher of
// Nuovo sees its members on their way. Returns the content of each by its name.
std::map<std::string, std::string> ScriviPacchettoGrande(const fs::path& sito, int parti) {
    // The map has the same names and bytes that go into the archive, so a test can tell a whole
    // unpacked member from a partial one.
    std::map<std::string, std::string> contenuti = {{"Setup/Vequor Server RN.msi", "server msi"}};
    fixtures::ZipBuilder zip;
    zip.File("Setup/Vequor Server RN.msi", "server msi");
    uint32_t stato = 77;
    for (int i = 0; i < parti; ++i) {
        std::string dati(12 << 20, '\0');
        // Generated from a fixed start, and carried on from member to member, so each cabinet has
        // bytes of its own and every test run has the same ones. A member mixed up with another
        // would be noticed by its content.
        for (char& c : dati) c = static_cast<char>((stato = stato * 1103515245u + 12345u) >> 24);
        // Numbered from 0 in the order of the archive, so with four parts parte3.cab is the last
        // member; the tests that stop a run on the way rely on that.
        const std::string nome = "Setup/parte" + std::to_string(i) + ".cab";
        zip.File(nome, dati).Stored();
        contenuti[nome] = std::move(dati);
    }
    zip.Write(sito / "Vequor Server RN.zip");
    return contenuti;
}

// The form is ".~", the member's name, a dot and six characters, as in ".~parte3.cab.Ab12Cd": the
// dot is seventh from the end. The two characters in front, at least one of the name and these
// seven make ten, hence the test for more than 9.
bool Temporaneo(const fs::path& file) {
    const std::string nome = file.filename().string();
    return nome.starts_with(".~") && nome.size() > 9 && nome[nome.size() - 7] == '.';
}

// Waits until a member of the server package is on its way into Nuovo (its temporary is there).
bool AttendiMembroInArrivo(const fs::path& cartella, const Console& console) {
    const auto scadenza = std::chrono::steady_clock::now() + seconds(60);
    while (std::chrono::steady_clock::now() < scadenza && !console.Finito()) {
        std::error_code errore;
        // The error code matters here: the folder does not exist until the unpacking begins, and
        // entries come and go during the walk. An error only ends this round, and the next begins
        // 200 microseconds later, a pause short enough to catch a member while it is written.
        for (fs::directory_iterator it(cartella, errore), fine; !errore && it != fine; it.increment(errore)) {
            if (Temporaneo(it->path())) return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

std::vector<std::string> Temporanei(const fs::path& radice) {
    std::vector<std::string> trovati;
    for (const auto& voce : fs::recursive_directory_iterator(radice)) {
        if (Temporaneo(voce.path())) trovati.push_back(voce.path().string());
    }
    return trovati;
}

// The files of `nuovo`, beside the temporaries, that are neither a whole member of the package
// (`contenuti`) nor an archive's copy from `sito`, nor the update module.
std::vector<std::string> NonInteri(const fs::path& nuovo, const fs::path& sito,
                                   const std::map<std::string, std::string>& contenuti) {
    // A name found in `contenuti` is compared with the member of that name, and all others with
    // the site's file of the same name. Members of the other packages are in neither place, so
    // this suits a run that was stopped while it unpacked the server package.
    std::vector<std::string> nomi;
    for (const auto& voce : fs::recursive_directory_iterator(nuovo)) {
        const std::string nome = fs::relative(voce.path(), nuovo).string();
        if (!voce.is_regular_file() || Temporaneo(voce.path()) || nome == "VQRNUpdate.exe") continue;
        const std::string contenuto = fixtures::ReadFile(voce.path());
        const auto riga = contenuti.find(nome);
        const bool intero = riga != contenuti.end() ? riga->second == contenuto
                                                    : contenuto == fixtures::ReadFile(sito / nome);
        if (!intero) nomi.push_back(nome);
    }
    return nomi;
}

TEST_F(ConsoleNginx, AKillInTheMiddleOfTheUnpackingLeavesNoPartialFileAndTheNextRunClearsItsTemporaries) {
    ScriviInsieme(sito);
    const auto contenuti = ScriviPacchettoGrande(sito, 4);
    fixtures::NginxServer nginx(sito);
    Configura(nginx.Url());
    const fs::path nuovo = lavoro / "Aggiornamenti/Nuovo";
    fs::create_directories(nuovo / "Setup");
    // An older file under the name of the last member. The killed run must leave it whole or
    // replace it whole; the loop below lets only this one name through, and only with this old
    // content.
    fixtures::WriteFile(nuovo / "Setup/parte3.cab", "vecchio");

    auto primo = Avvia({"--json"});
    ASSERT_TRUE(AttendiMembroInArrivo(nuovo / "Setup", *primo)) << primo->Errori();
    primo->Segnale(SIGKILL);
    // SIGKILL cannot be handled, so the program had no chance to tidy up or to write its outcome.
    // What the tree looks like now is due only to the order in which it writes.
    EXPECT_EQ(primo->Attendi(), 128 + SIGKILL);
    // The member on its way stays half-written under its temporary name; a kill that fell just
    // between two members left none, so one stands in for it.
    if (Temporanei(nuovo).empty()) fixtures::WriteFile(nuovo / "Setup/.~parte3.cab.Ab12Cd", "mezzo");
    for (const std::string& nome : NonInteri(nuovo, sito, contenuti)) {
        EXPECT_TRUE(nome == "Setup/parte3.cab" && fixtures::ReadFile(nuovo / nome) == "vecchio")
            << "partial or foreign: " << nome;
    }
    EXPECT_FALSE(fs::exists(lavoro / "VhRnWebUpdate/Vequor Server RN.zip")) << "nothing published";

    // Started on the tree just as the kill left it. It is not held back by the dead run's lock,
    // removes the temporaries and brings every member and the publication to their full content.
    auto secondo = Avvia({"--json"});
    ASSERT_EQ(secondo->Attendi(), 0) << secondo->Errori();
    EXPECT_TRUE(Temporanei(lavoro).empty()) << "the stray temporaries are gone";
    for (const auto& [nome, contenuto] : contenuti) EXPECT_EQ(fixtures::ReadFile(nuovo / nome), contenuto) << nome;
    EXPECT_EQ(fixtures::ReadFile(lavoro / "VhRnWebUpdate/Vequor Server RN.zip"), fixtures::ReadFile(sito / "Vequor Server RN.zip"));
}

TEST_F(ConsoleNginx, ACancelDuringTheUnpackingEndsWithError6AndKeepsThePackageInDownload) {
    ScriviInsieme(sito);
    ScriviPacchettoGrande(sito, 4);
    fixtures::NginxServer nginx(sito);
    Configura(nginx.Url());
    const fs::path aggiornamenti = lavoro / "Aggiornamenti";
    // Both signals work on the same tree without a cleaning between them, so the second round also
    // starts over what a cancelled run left: the package in Download and the members already
    // unpacked.
    for (const int segnale : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(segnale);
        auto console = Avvia({"--json"});
        ASSERT_TRUE(AttendiMembroInArrivo(aggiornamenti / "Nuovo/Setup", *console)) << console->Errori();
        const auto inizio = std::chrono::steady_clock::now();
        console->Segnale(segnale);
        EXPECT_EQ(console->Attendi(seconds(30)), 128 + segnale) << console->Errori();
        // The signal arrives while a member is being written. The time limit shows that the
        // unpacking is given up on the way, not after the package's remaining members.
        EXPECT_LT(std::chrono::steady_clock::now() - inizio, seconds(5)) << "the unpacking stopped at once";
        EXPECT_EQ(console->Uscita().rfind("{\"errore\": 6, ", 0), 0u) << console->Uscita();
        // The archive stays under its temporary name in Download and has not been moved to Nuovo,
        // which would mark it as unpacked.
        EXPECT_TRUE(fs::exists(aggiornamenti / "Download/Tmp_Vequor Server RN.zip"));
        EXPECT_FALSE(fs::exists(aggiornamenti / "Nuovo/Vequor Server RN.zip"));
        EXPECT_FALSE(fs::exists(aggiornamenti / "Nuovo/Setup/parte3.cab")) << "stopped before its last member";
        EXPECT_TRUE(Temporanei(aggiornamenti).empty()) << "a stopped member leaves no temporary";
        EXPECT_FALSE(fs::exists(lavoro / "VhRnWebUpdate/VQRNUpdate.cfg")) << "nothing published";
    }
}

TEST_F(ConsoleNginx, ASecondSignalEndsAtOnceAfterTheObjectOfTheRunAsItStands) {
    ScriviInsieme(sito);
    // Big enough that the unpacking is still on the server package when the signals land,
    // however busy the machine.
    const auto contenuti = ScriviPacchettoGrande(sito, 10);
    fixtures::NginxServer nginx(sito);
    const fs::path nuovo = lavoro / "Aggiornamenti/Nuovo";
    // What the engine reports once it has seen the cancel, up to its stop, as a single Ctrl-C shows.
    const std::vector<std::string> coda = {"errore 6", "attivita 0", "stato 5", "errore 0",
                                           "attivita 0", "stato 2", "stato 6"};
    // A hurried user's two of a kind; two kinds at once are never merged while both wait.
    const struct {
        bool scompattando;  // else in the middle of the slow transfer
        int primo, secondo;
        std::chrono::milliseconds pausa;
        int stato;
    } casi[] = {
        {false, SIGINT, SIGINT, std::chrono::milliseconds(50), 130},
        {false, SIGTERM, SIGTERM, std::chrono::milliseconds(50), 143},
        {true, SIGINT, SIGTERM, std::chrono::milliseconds(0), 143},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(std::to_string(caso.primo) + " " + std::to_string(caso.secondo));
        Configura(caso.scompattando ? nginx.Url() : nginx.Url("/slow"));
        auto console = Avvia({"--json"});
        ASSERT_TRUE(caso.scompattando ? AttendiMembroInArrivo(nuovo / "Setup", *console)
                                      : console->AttendiErrori("Download aggiornamento Vequor Server RN in corso..."))
            << console->Errori();
        console->Segnale(caso.primo);
        std::this_thread::sleep_for(caso.pausa);
        console->Segnale(caso.secondo);
        // The status follows the second signal: SIGINT and then SIGTERM give 143, not 130.
        EXPECT_EQ(console->Attendi(seconds(30)), caso.stato) << "128 + the signal that ended it";

        const std::string json = console->Uscita();
        size_t fine = 0;
        // ValoreJson stops just past the first value, so what is left must be the line feed alone.
        // An object that was cut short, or printed twice, fails here.
        EXPECT_TRUE(ValoreJson(json, fine) && json.substr(fine) == "\n") << "one whole object: " << json;
        EXPECT_EQ(json.rfind("{\"errore\": 6, \"descrizione\": \"Precedura annullata dall'utente\", ", 0), 0u) << json;
        // Every event so far: they end in the phase that was cut, or in as much of the engine's
        // own answer to the cancel as came before the second signal.
        const std::vector<std::string> eventi = Eventi(json);
        // Searches from the back for the last event of the phase that was interrupted. `base()` of
        // a reverse iterator points one past the element it stands for, so `dopo` begins with the
        // first event after that phase.
        const auto fase = std::find(eventi.rbegin(), eventi.rend(), caso.scompattando ? "attivita 25" : "attivita 10");
        ASSERT_NE(fase, eventi.rend()) << json;
        const std::vector<std::string> dopo(fase.base(), eventi.end());
        EXPECT_LE(dopo.size(), coda.size()) << json;
        // Tests that `dopo` is a beginning of `coda`. The range of `coda` is cut to the shorter of
        // the two lengths, so its end is not passed when there are more events than expected; the
        // length is checked just before.
        EXPECT_TRUE(std::equal(dopo.begin(), dopo.end(), coda.begin(), coda.begin() + std::min(dopo.size(), coda.size())))
            << json;

        // No worse than a kill: nothing published, nothing partial under its own name.
        EXPECT_FALSE(fs::exists(lavoro / "VhRnWebUpdate/VQRNUpdate.cfg")) << "nothing published";
        if (caso.scompattando) {
            EXPECT_EQ(NonInteri(nuovo, sito, contenuti), std::vector<std::string>());
        }
    }
}

TEST_F(ConsoleNginx, AnUnpackingFailureSaysWhichPackageAndMemberOnOneLine) {
    ScriviInsieme(sito);
    fixtures::ZipBuilder().File("Setup/Vequor Server RN.msi", "server msi").Write(sito / "Vequor Server RN.zip");
    // The archive is written whole, and then the checksum of its one member is made wrong. The
    // transfer succeeds, and the fault shows only when the member is unpacked.
    fixtures::BreakCrc(sito / "Vequor Server RN.zip", "Setup/Vequor Server RN.msi");
    fixtures::NginxServer nginx(sito);
    Configura(nginx.Url());
    auto console = Avvia({"--json", "--silenzioso"});
    ASSERT_EQ(console->Attendi(), 1) << console->Errori();
    EXPECT_EQ(console->Uscita().rfind("{\"errore\": 16, ", 0), 0u) << console->Uscita();
    const std::string perche =
        "Vequor Server RN.zip: Setup/Vequor Server RN.msi: dati danneggiati o dimensione diversa da quella dichiarata";
    // The line names the package and then the member in it. Apart from the start-up notes it is
    // all that standard error holds, while the JSON object carries the error's number.
    EXPECT_EQ(console->Errori(), NoteAvvio() + "vqrn-webupdate-cli: " + perche + "\n");
    EXPECT_NE(Log().find("(" + perche + ")"), std::string::npos) << Log();
}

// A scheduled run's journal is its standard error: a failed silent run says there, in order,
// what the log noted on the way, so that the cause comes before its consequence.
TEST_F(ConsoleNginx, ASilentFailureSaysItsCauseBeforeItsConsequence) {
    // Digests that stop the analysis only when the full server package or the formats are wanted.
    ScriviInsieme(sito, std::string(fixtures::kManifestoCompleto) +
                            "[Sha256]\r\nVequor Server RN.zip=nessuno\r\nCLVQRNFormati.zip=nessuno\r\n");
    fixtures::NginxServer nginx(sito);
    Configura(nginx.Url());
    const std::string prodotti = dir.File("products.ini");
    const std::string hive = dir.File("hklm.reg");
    const fs::path sorgente = dir.Path() / "setup";
    fs::create_directories(sorgente);
    fixtures::WriteFile(sorgente / "Vequor Server RN.msi", "msi");
    const std::string server =
        "[{6F2A0B1C-0000-4000-8000-000000000001}]\r\nInstalledProductName=Vequor Server RN\r\nVersionString=2.1.15\r\n"
        "UpgradeCode={4F6C2E1A-8B3D-4E5F-9A7B-1C2D3E4F5A60}\r\nPackageName=Vequor Server RN.msi\r\nInstallSource=" +
        sorgente.string() + "/\r\n";
    // A registry hive in the text form of a .reg file, with the versions of the formats and the
    // signatures already published. With it in place the run has no reason to fetch either.
    const std::string pubblicati =
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vequor\\Vequor Server RN Web "
        "Update]\r\n\"FormatiPubblicazione\"=\"0003.0000.0000.0001\"\r\n\"FirmePubblicazione\"=\"0001.0000.0000.0002\"\r\n";
    const auto Digest = [](const std::string& nome) {
        return "VQRNUpdate.cfg: [Sha256] " + nome + " = \"nessuno\" non è un SHA-256 di 64 cifre esadecimali";
    };
    const std::string mancaProdotti = "Vequor Server RN non risulta installato: manca il file dei prodotti installati " +
                                      prodotti +
                                      " (FileProdottiInstallati di VqRnDistribuzione.ini); un aggiornamento scarica il "
                                      "pacchetto completo.";
    const std::string errore7 = "Errore apertura \"Windows Installer\". Installare \"Windows Installer 3.1\"";
    const std::string illeggibile = "il file dei prodotti installati " + prodotti +
                                    " (FileProdottiInstallati di VqRnDistribuzione.ini) non si può leggere: Is a directory";
    const std::string mancaRegistro = "manca il file del registro " + hive +
                                      " (FileRegistro di VqRnDistribuzione.ini): nessuna versione dei formati e delle "
                                      "firme risulta pubblicata; un aggiornamento le scarica.";
    const std::string nessuno = "Procedura completata. Nessun aggiornamento disponibile";
    // A folder in the file's place stands for a file that exists but cannot be read, which even
    // root cannot get round.
    enum class Prodotti { Installato, Assente, Cartella };
    struct Riga {
        const char* caso;
        Prodotti prodotti;
        bool registro;
        int stato;
        std::vector<std::string> errori;  // the lines on standard error, without the prefix
        std::vector<std::string> log;     // lines the log holds exactly once, in this order
    };
    // For standard error the rows give every line, in order. For the log they give only what must
    // be found, in order and once each. The missing file comes first, then the digest it led the
    // analysis to, then the outcome.
    const Riga righe[] = {
        {"everything in place", Prodotti::Installato, true, 0, {}, {"errore 8 Procedura completata."}},
        {"products file missing", Prodotti::Assente, true, 1,
         {mancaProdotti, Digest("Vequor Server RN.zip"), nessuno},
         {mancaProdotti,
          "errore 4 Errore di versione del file di configurazione degli aggiornamenti (" +
              Digest("Vequor Server RN.zip") + ")",
          "errore 3 " + nessuno + "\n"}},
        {"products file unreadable (a folder in its place)", Prodotti::Cartella, true, 1,
         {errore7, illeggibile, Digest("Vequor Server RN.zip"), nessuno},
         {"errore 7 " + errore7 + " (" + illeggibile + ")\n", "errore 4 ", "errore 3 " + nessuno + "\n"}},
        {"registry hive missing", Prodotti::Installato, false, 1, {mancaRegistro, Digest("CLVQRNFormati.zip"), nessuno},
         {mancaRegistro, "errore 4 Errore di versione del file di configurazione degli aggiornamenti (" +
                             Digest("CLVQRNFormati.zip") + ")"}},
    };
    for (const Riga& riga : righe) {
        SCOPED_TRACE(riga.caso);
        std::error_code nessunErrore;
        // All three go, the work folder with its log included, so a row finds only what it writes
        // itself and the log holds the lines of one run.
        for (const fs::path& via : {fs::path(prodotti), fs::path(hive), lavoro}) fs::remove_all(via, nessunErrore);
        fs::create_directories(lavoro);
        if (riga.prodotti == Prodotti::Installato) fixtures::WriteFile(prodotti, server);
        if (riga.prodotti == Prodotti::Cartella) fs::create_directories(prodotti);
        if (riga.registro) fixtures::WriteFile(hive, pubblicati);

        auto console = Avvia({"--silenzioso"});
        ASSERT_EQ(console->Attendi(), riga.stato) << console->Errori();
        EXPECT_EQ(console->Uscita(), "");
        std::string attese;
        for (const std::string& linea : riga.errori) attese += "vqrn-webupdate-cli: " + linea + "\n";
        EXPECT_EQ(console->Errori(), attese);

        const std::string log = Log();
        // Each search begins where the last match ended, so the texts must come in the order of
        // the row. The second search, from just past the match, shows that the text does not come
        // again.
        size_t da = 0;
        for (const std::string& linea : riga.log) {
            const size_t dove = log.find(linea, da);
            ASSERT_NE(dove, std::string::npos) << linea << "\n" << log;
            EXPECT_EQ(log.find(linea, dove + 1), std::string::npos) << "once: " << linea << "\n" << log;
            da = dove + linea.size();
        }
        // Each error of the run once, and no cause twice.
        std::istringstream righeLog(log);
        std::vector<std::string> errori;
        for (std::string linea; std::getline(righeLog, linea);) {
            // The time at the start of a line has no blank in it, so the text begins after the
            // first one. Lines of error 0, which mark the cleared state, are left out.
            const size_t testo = linea.find(' ') + 1;
            if (linea.compare(testo, 7, "errore ") == 0 && linea.compare(testo, 9, "errore 0 ") != 0) {
                errori.push_back(linea.substr(testo));
            }
        }
        // No error line may appear twice, and the cause in brackets of one error may not come back
        // in a later one: each cause is said where it arose and not repeated with its
        // consequences.
        for (size_t i = 0; i < errori.size(); ++i) {
            EXPECT_EQ(std::count(errori.begin(), errori.end(), errori[i]), 1) << errori[i] << "\n" << log;
            const size_t dettaglio = errori[i].find(" (");
            if (dettaglio == std::string::npos) continue;
            for (size_t j = i + 1; j < errori.size(); ++j) {
                EXPECT_EQ(errori[j].find(errori[i].substr(dettaglio)), std::string::npos) << errori[j] << "\n" << log;
            }
        }
    }
}

// A publication folder the run may not write: the detail names that folder, the file of the set
// and the system's own reason, which tells a missing right from a read-only mount (a service
// without its ReadWritePaths=); the set published before stays as it was.
TEST_F(ConsoleNginx, APublicationFolderThatCannotBeWrittenIsNamedWithTheSystemsReason) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as nobody and to mount";
    ScriviInsieme(sito);
    fixtures::NginxServer nginx(sito);
    Configura(nginx.Url());
    const fs::path pubblicazione = lavoro / "VhRnWebUpdate";
    const std::vector<std::string> insieme = {"VQRNUpdate.zip", "Vequor Server RN.zip", "VQRNPatch.zip",
                                              "Vequor Client RN.zip", "VHRNPatch.zip", "CLVQRNFormati.zip",
                                              "VQRNFirme.zip", "VQRNUpdate.cfg.sig", "VQRNUpdate.cfg"};
    fs::permissions(dir.Path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    // Tried once beforehand, because a container may forbid mount namespaces even to root; the row
    // that needs one is then skipped.
    const bool montaggi = std::system("/usr/bin/unshare --mount --propagation private /bin/true 2>/dev/null") == 0;
    struct Riga {
        const char* caso;
        bool comeNessuno;   // the service user, whose publication folder is 555
        bool solaLettura;   // root, with the publication folder mounted read-only
        const char* motivo;
    };
    // Two ways to lack the right to write. The mode of the folder stops the service user but not
    // root; a read-only mount stops root as well. The program must pass on the system's own words,
    // which differ between the two.
    const Riga righe[] = {
        {"a folder of 555 for the service user", true, false, "Permission denied"},
        {"a read-only mount", false, true, "Read-only file system"},
    };
    for (const Riga& riga : righe) {
        SCOPED_TRACE(riga.caso);
        if (riga.solaLettura && !montaggi) {
            std::cout << "skipped: " << riga.caso << ": no mount namespace here\n";
            continue;
        }
        fs::remove_all(lavoro);
        // One file with a name of the set and one that has nothing to do with it. The failed
        // publication must leave both as they are, and the snapshot below covers them together.
        fixtures::WriteFile(pubblicazione / "VQRNFirme.zip", "firme pubblicate prima");
        fixtures::WriteFile(pubblicazione / "leggimi.txt", "di chi pubblica");
        std::vector<std::string> argomenti = {programma.string(), "--silenzioso"};
        std::string eseguibile = programma.string();
        if (riga.comeNessuno) {
            for (const auto& voce : fs::recursive_directory_iterator(lavoro)) ::lchown(voce.path().c_str(), 65534, 65534);
            ::chown(lavoro.c_str(), 65534, 65534);
            ::chmod(pubblicazione.c_str(), 0555);
            eseguibile = "/usr/bin/setpriv";
            argomenti.insert(argomenti.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups"});
        } else {
            eseguibile = "/usr/bin/unshare";
            // The shell receives the folder as $0 and the program with its options as "$@". It
            // binds the folder to itself and makes that mount read-only, inside a mount namespace
            // that ends with the run, so the test's own view stays writable. exec replaces the
            // shell, and the status is the program's.
            argomenti.insert(argomenti.begin(),
                             {"--mount", "--propagation", "private", "/bin/sh", "-c",
                              "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && exec \"$@\"",
                              pubblicazione.string()});
        }
        const auto prima = Istantanea(pubblicazione);
        fs::create_directories(dir.Path() / "run");
        Console console(eseguibile, argomenti, "", dir.Path() / "run");
        EXPECT_EQ(console.Attendi(), 1) << console.Errori();
        const std::string inizio = "vqrn-webupdate-cli: pubblicazione in " + pubblicazione.string() + " non riuscita: ";
        const std::string errori = console.Errori();
        const size_t da = errori.find(inizio);
        ASSERT_NE(da, std::string::npos) << errori;
        // The rest of the line after the folder, such as "VQRNFirme.zip: Permission denied".
        // Taking the reason off its end leaves the file's name, which must be one of the set.
        const std::string resto = errori.substr(da + inizio.size(), errori.find('\n', da) - da - inizio.size());
        const std::string fine = std::string(": ") + riga.motivo;
        ASSERT_TRUE(resto.ends_with(fine)) << resto;
        const std::string file = resto.substr(0, resto.size() - fine.size());
        EXPECT_NE(std::find(insieme.begin(), insieme.end(), file), insieme.end())
            << "a file of the set by its own name, not a temporary nor its copy in Nuovo: " << file;
        EXPECT_NE(Log().find(inizio.substr(std::string("vqrn-webupdate-cli: ").size()) + resto), std::string::npos)
            << Log();
        ::chmod(pubblicazione.c_str(), 0755);
        // The snapshot lists what is under the folder and not the folder itself, so giving it back
        // its usual mode just before does not show here.
        EXPECT_EQ(Istantanea(pubblicazione), prima) << "the set published before stays as it was";
        EXPECT_TRUE(fs::exists(lavoro / "Aggiornamenti/Nuovo" / file) || file == "VQRNUpdate.cfg.sig")
            << "kept in Nuovo for a later publication";
    }
}

// Root's runs on the service's files: --salva-password keeps the configuration the service's,
// and a run on the service's update tree is refused before it makes anything, with the command
// to use instead, which then runs.
TEST_F(ConsoleNginx, RunAsRootTheServicesFilesStayTheServices) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    const passwd* nessuno = ::getpwnam("nobody");
    ASSERT_NE(nessuno, nullptr);
    ScriviInsieme(sito);
    fixtures::NginxServer nginx(sito);
    fixtures::WriteFile(cartellaProgramma / "VqRnDistribuzione.ini",
                        "[Distribuzione]\r\nChiaveIni={4F6C2E1A-8B3D-4E5F-9A7B-1C2D3E4F5A60}\r\n[Piattaforma]\r\n"
                        "FileRegistro=" + dir.File("hklm.reg") + "\r\nFileProdottiInstallati=" + dir.File("products.ini") +
                            "\r\n");
    Configura(nginx.Url());
    fs::permissions(dir.Path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    const fs::path config = cartellaProgramma / "VqRnConfigurazione.ini";
    ASSERT_EQ(::chown(config.c_str(), nessuno->pw_uid, nessuno->pw_gid), 0);
    // The configuration is the service user's, readable by its group only. The root run that
    // stores the password rewrites the file, and owner, group and mode must come out as they went
    // in, or the service could no longer read its own configuration.
    ASSERT_EQ(::chmod(config.c_str(), 0640), 0);

    auto salva = Avvia({"--salva-password", "http"}, password + "\n");
    ASSERT_EQ(salva->Attendi(), 0) << salva->Errori();
    struct stat st {};
    ASSERT_EQ(::stat(config.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nessuno->pw_uid);
    EXPECT_EQ(st.st_gid, nessuno->pw_gid);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_NE(fixtures::ReadFile(config).find("HttpPassword="), std::string::npos);

    const fs::path aggiornamenti = lavoro / "Aggiornamenti";
    // Gives the work folder and all that is in it to the service user, the state in which a run by
    // root has to be refused.
    const auto DelServizio = [&] {
        for (const auto& voce : fs::recursive_directory_iterator(lavoro)) ::lchown(voce.path().c_str(), 65534, 65534);
        ::chown(lavoro.c_str(), 65534, 65534);
    };
    struct Riga {
        const char* caso;
        std::function<void()> prepara;  // of the work folder, which exists
        std::string dove;
    };
    // The two rows differ in what tells the program whose tree it is: before the first run there
    // is only the work folder, later the update tree itself. The message names the one it went by.
    const Riga righe[] = {
        {"the work folder is the service's, before its first run", DelServizio,
         "la cartella '" + lavoro.string() + "', che conterrà l'albero degli aggiornamenti,"},
        {"the tree is the service's, as its runs leave it",
         [&] {
             ScriviAlberoPrecedente(aggiornamenti);
             fs::create_directories(lavoro / "Log/WebUpdate");
             DelServizio();
         },
         "l'albero degli aggiornamenti '" + aggiornamenti.string() + "'"},
    };
    const std::vector<std::string> opzioni = {"--silenzioso", "--http-utente", "l'utente"};
    // The option with an apostrophe is there for the quoting: inside single quotes it is written
    // by closing them, adding an escaped apostrophe and opening them again. The suggested command
    // must be usable as it is printed.
    const std::string comando = "runuser -u nobody -- " + programma.string() + " --silenzioso --http-utente 'l'\\''utente'";
    for (const Riga& riga : righe) {
        SCOPED_TRACE(riga.caso);
        fs::remove_all(lavoro);
        fs::create_directories(lavoro);
        riga.prepara();
        // Taken over the whole installation, not only the work folder, but without `run`, where
        // Avvia writes the program's own output files.
        const auto prima = Istantanea(dir.Path(), dir.Path() / "run");
        const std::string richieste = nginx.AccessLog();
        auto console = Avvia(opzioni);
        EXPECT_EQ(console->Attendi(), 2) << console->Errori();
        EXPECT_EQ(console->Errori(), "vqrn-webupdate-cli: Eseguito come root, ma " + riga.dove +
                                         " è dell'utente nobody: vi lascerebbe file di root che le sue esecuzioni non "
                                         "potrebbero più usare. L'aggiornamento non è avviato; eseguirlo come nobody: " +
                                         comando + "\n");
        EXPECT_EQ(console->Uscita(), "");
        EXPECT_EQ(Istantanea(dir.Path(), dir.Path() / "run"), prima) << "nothing is made, written or changed";
        EXPECT_EQ(nginx.AccessLog(), richieste) << "nothing was fetched";

        // The command it gives runs, as the owner, and leaves nothing of root's in the tree.
        Console suggerito("/bin/sh", {"-c", comando}, "", dir.Path() / "run");
        EXPECT_EQ(suggerito.Attendi(), 0) << suggerito.Errori();
        for (const auto& voce : fs::recursive_directory_iterator(lavoro)) {
            struct stat di {};
            ::lstat(voce.path().c_str(), &di);
            EXPECT_EQ(di.st_uid, nessuno->pw_uid) << voce.path();
        }
    }
}

}  // namespace

namespace {

// Istantanea and more: every entry under `radice` with its mode, owner, size and time too, so
// that two equal ones mean nothing there was touched at all.
std::map<std::string, std::string> StatoSuDisco(const fs::path& radice) {
    std::map<std::string, std::string> voci;
    for (const auto& voce : fs::recursive_directory_iterator(radice)) {
        struct stat st {};
        if (::lstat(voce.path().c_str(), &st) != 0) continue;
        std::ostringstream testo;
        testo << std::oct << st.st_mode << std::dec << " " << st.st_uid << ":" << st.st_gid << " " << st.st_size << " "
              << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec;
        // The hash of the content goes beside size and time, so a change shows even if a file was
        // rewritten with the same length and its time set back.
        if (S_ISREG(st.st_mode)) testo << " " << std::hash<std::string>{}(fixtures::ReadFile(voce.path()));
        voci[voce.path().lexically_relative(radice).string()] = testo.str();
    }
    return voci;
}

// The paths the access log has requests of from `da` on, each once (basic authentication asks
// twice).
std::set<std::string> Richieste(const std::string& log, size_t da) {
    // Takes the two words after the first quote of each line, as in "GET /auth/VQRNUpdate.cfg".
    // Unlike the overload with one argument it keeps the path as it was sent, and the set drops
    // both order and repetitions.
    std::set<std::string> richieste;
    std::istringstream righe(log.substr(da));
    for (std::string riga; std::getline(righe, riga);) {
        std::istringstream richiesta(riga.substr(riga.find('"') + 1));
        std::string metodo, percorso;
        richiesta >> metodo >> percorso;
        richieste.insert(metodo + " " + percorso);
    }
    return richieste;
}

}  // namespace

// --verifica through the proxy with the credentials, as a run connects: one line per check,
// status 1 when one fails, and nothing on disk changed; the site is asked for the manifest and
// its signature only.
TEST_F(ConsoleNginx, TheCheckSaysWhatIsWrongAndChangesNothing) {
    ScriviInsieme(sito);
    const fixtures::ChiaveFirma chiave = fixtures::ChiaveFirma::Nuova(dir.File("sito.key"));
    const fixtures::ChiaveFirma altra = fixtures::ChiaveFirma::Nuova(dir.File("altra.key"));
    chiave.FirmaInsieme(sito);
    fixtures::NginxServer nginx(sito);
    fixtures::TinyProxy tinyproxy("proxyutente", "ProxyGiusta.2");
    const fs::path distribuzione = cartellaProgramma / "VqRnDistribuzione.ini";
    // The fixture's own text with the platform's paths. Distribuzione puts a new section after it
    // each time, so the rows replace the keys without piling up sections.
    const std::string piattaforma = fixtures::ReadFile(distribuzione);
    const std::string prodotti = dir.File("products.ini"), hive = dir.File("hklm.reg");
    const fs::path pubblicazione = lavoro / "VhRnWebUpdate";
    // A folder of its own for the program's temporaries, outside the installation: whatever is
    // left in it at the end of a run was left by the program.
    const fixtures::TempDir cartellaTemporanei;
    const fs::path temporanei = cartellaTemporanei.Path();
    const std::string url = nginx.Url("/auth");
    const std::string proxy = " (tramite il proxy " + tinyproxy.Address() + ")";
    const std::string porta = tinyproxy.Address().substr(tinyproxy.Address().find(':') + 1);
    const std::string configurazione = (cartellaProgramma / "VqRnConfigurazione.ini").string();
    const auto Distribuzione = [&](const std::string& chiavi) {
        fixtures::WriteFile(distribuzione, piattaforma + "[Distribuzione]\r\nChiavePubblica=" + chiavi +
                                               "\r\nFirmaObbligatoria=1\r\n");
    };
    // `percorsi` is inserted before the next section begins, so that its lines belong to
    // [Percorsi].
    const auto ConfiguraTutto = [&](const std::string& percorsi = {}) {
        fixtures::WriteFile(configurazione, "[Percorsi]\r\nPercorsoLavoro=" + lavoro.string() + "\r\n" + percorsi +
                                                "[Server web update]\r\nSiglaAggiornamenti=CL\r\nUrlUpdate=" + url +
                                                "\r\nHttpUtente=vqrnupdate\r\nProxyHost=127.0.0.1\r\nProxyPorta=" +
                                                porta + "\r\nProxyUtente=proxyutente\r\n");
    };
    const bool amministratore = ::geteuid() == 0;
    const bool nessuno = amministratore && ::getpwnam("nobody") != nullptr && fs::exists("/usr/bin/setpriv");

    const std::string buone = "Segreta.1\nProxyGiusta.2\n";
    // The complete output when all is well, in the order of the checks. The folder Corrente is not
    // created by the test, and its line shows that a folder a run would make by itself counts as
    // good.
    const std::string tutto =
        "ok     impostazioni di distribuzione: " + distribuzione.string() + ": letto\n"
        "ok     chiavi pubbliche: 1 chiave, firma obbligatoria\n"
        "ok     file di configurazione: " + configurazione + ": letto\n"
        "ok     cartella del log: " + (lavoro / "Log/WebUpdate").string() + ": c'è e questo utente vi può scrivere\n"
        "ok     cartella degli aggiornamenti: " + (lavoro / "Aggiornamenti").string() +
        ": c'è e questo utente vi può scrivere\n"
        "ok     cartella Download: " + (lavoro / "Aggiornamenti/Download").string() +
        ": c'è e questo utente vi può scrivere\n"
        "ok     cartella Nuovo: " + (lavoro / "Aggiornamenti/Nuovo").string() + ": c'è e questo utente vi può scrivere\n"
        "ok     cartella Corrente: " + (lavoro / "Aggiornamenti/Corrente").string() +
        ": non c'è ancora, un aggiornamento la crea\n"
        "ok     cartella di pubblicazione: " + pubblicazione.string() + ": c'è e questo utente vi può scrivere\n"
        "ok     Nuovo e la cartella di pubblicazione: stesso file system: i pacchetti si pubblicano con un secondo "
        "nome, senza copiarli\n"
        "ok     chiave INI: ChiaveIni non è impostata e nessuna password è salvata\n"
        "ok     file dei prodotti installati: " + prodotti + ": 1 prodotto\n"
        "ok     file del registro: " + hive + ": si legge e questo utente vi può scrivere\n"
        "ok     manifesto: " + url + "/VQRNUpdate.cfg" + proxy + ": " +
        std::to_string(fs::file_size(sito / "VQRNUpdate.cfg")) + " byte\n"
        "ok     firma del manifesto: " + url + "/VQRNUpdate.cfg.sig" + proxy +
        ": fatta con una chiave di ChiavePubblica\n"
        "verifica: 0 errori, 0 avvisi\n";
    const std::set<std::string> entrambi = {"GET /auth/VQRNUpdate.cfg", "GET /auth/VQRNUpdate.cfg.sig"};
    struct Riga {
        const char* caso;
        std::function<void()> prepara;
        std::string ingresso;  // the passwords on standard input
        bool comeNessuno;      // run as nobody, the tree being nobody's but the publication folder
        int uscita;
        std::string righe;     // all of standard output, or the lines it must hold
        std::set<std::string> richieste;
        std::vector<std::string> argomenti = {};
    };
    // The rows with a finding give only their own line, or as much of it as does not depend on the
    // user, and the requests expected. With a refused password or an unusable public key the
    // signature is not asked for. Missing products are a warning and leave the status at 0; the
    // search folder needs no site at all.
    const Riga righe[] = {
        {"everything good", [] {}, buone, false, 0, tutto, entrambi},
        {"a wrong HTTP password", [] {}, "Sbagliata\nProxyGiusta.2\n", false, 1,
         "errore manifesto: " + url + "/VQRNUpdate.cfg" + proxy +
             ": HTTP 401 Unauthorized dal server, che non accetta l'utente e la password HTTP (HttpUtente, "
             "HttpPassword). Correggerli (--http-utente, --salva-password http o --password-da-stdin)\n",
         {"GET /auth/VQRNUpdate.cfg"}},
        {"a publication folder that cannot be made", [&] {
             ConfiguraTutto("PercorsoPubblicazioneAggiornamenti=" + dir.File("manca/Pubblicazione") + "\r\n");
         }, buone, false, 1,
         "errore cartella di pubblicazione: " + dir.File("manca/Pubblicazione") + " non c'è e non si può creare: " +
             dir.File("manca/Pubblicazione") + ": la cartella che la contiene, " + dir.File("manca") +
             ", non è utilizzabile: No such file or directory. Crearla con i permessi dell'utente " +
             (amministratore ? "root" : "") ,
         entrambi},
        {"a publication folder this user cannot write", [&] {
             if (!amministratore) fs::permissions(pubblicazione, fs::perms(0555));
         }, buone, true, 1,
         "errore cartella di pubblicazione: " + pubblicazione.string() +
             ": questo utente non vi può scrivere (Permission denied). Darne il permesso di scrittura all'utente ",
         entrambi},
        {"a public key that is none", [&] { Distribuzione("AAAA"); }, buone, false, 1,
         "errore chiavi pubbliche: nessuna ChiavePubblica di VqRnDistribuzione.ini è utilizzabile: ogni "
         "aggiornamento è rifiutato. Indicarvi la base64 dei 32 byte della chiave pubblica del sito\n",
         {"GET /auth/VQRNUpdate.cfg"}},
        {"a site signed with another key", [&] { Distribuzione(altra.pubblica); }, buone, false, 1,
         "errore firma del manifesto: " + url + "/VQRNUpdate.cfg.sig" + proxy +
             ": VQRNUpdate.cfg.sig non è una firma di VQRNUpdate.cfg fatta con la chiave di ChiavePubblica. Indicare "
             "in ChiavePubblica la chiave con cui il sito firma, o firmare l'insieme con la chiave indicata\n",
         entrambi},
        {"no products file", [&] { fs::remove(prodotti); }, buone, false, 0,
         "avviso file dei prodotti installati: manca " + prodotti +
             " (FileProdottiInstallati di VqRnDistribuzione.ini): nessun prodotto risulta installato. Un "
             "aggiornamento scarica i pacchetti completi; se il server è installato, indicare in "
             "FileProdottiInstallati il suo file\n",
         entrambi},
        {"the search folder", [] {}, "", false, 0,
         "ok     manifesto: " + (sito / "VQRNUpdate.cfg").string() + ": " +
             std::to_string(fs::file_size(sito / "VQRNUpdate.cfg")) + " byte\n"
             "ok     firma del manifesto: " + (sito / "VQRNUpdate.cfg.sig").string() +
             ": fatta con una chiave di ChiavePubblica\n",
         {}, {"--verifica", "--cartella", sito.string()}},
    };
    // The transfers' temporaries go here, and must be gone at the end.
    const char* tmpdir = ::getenv("TMPDIR");
    // Copied, because the pointer from getenv may no longer be valid after setenv has changed the
    // variable.
    const std::string tmpdirPrima = tmpdir != nullptr ? tmpdir : "";
    ::setenv("TMPDIR", temporanei.c_str(), 1);
    for (const Riga& riga : righe) {
        SCOPED_TRACE(riga.caso);
        if (riga.comeNessuno && amministratore && !nessuno) {
            std::cout << "skipped: " << riga.caso << ": no user but root to run it\n";
            continue;
        }
        // Every row starts from the same good installation: folders, deployment file,
        // configuration, products and hive are all written again, and only then does the row's own
        // step spoil one of them.
        fs::remove_all(lavoro);
        for (const char* cartella : {"Log/WebUpdate", "Aggiornamenti/Download", "Aggiornamenti/Nuovo", "VhRnWebUpdate"}) {
            fs::create_directories(lavoro / cartella);
        }
        // The usual mode of a shared temporary folder: the row that runs as another user must be
        // able to create its files here as well.
        fs::permissions(temporanei, fs::perms(01777));
        Distribuzione(chiave.pubblica);
        ConfiguraTutto();
        fixtures::WriteFile(prodotti, "[{6F2A0B1C-0000-4000-8000-000000000001}]\r\nInstalledProductName=Vequor Server "
                                      "RN\r\nVersionString=2.1.15\r\nUpgradeCode={4F6C2E1A-8B3D-4E5F-9A7B-1C2D3E4F5A60}"
                                      "\r\nPackageName=Vequor Server RN.msi\r\nInstallSource=/nessuna/\r\n");
        fixtures::WriteFile(hive, "");
        std::vector<std::string> argomenti = riga.argomenti.empty()
                                                 ? std::vector<std::string>{"--verifica", "--password-da-stdin"}
                                                 : riga.argomenti;
        std::string eseguibile = programma.string();
        if (riga.comeNessuno && nessuno) {
            fs::permissions(dir.Path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
            for (const auto& voce : fs::recursive_directory_iterator(lavoro)) ::lchown(voce.path().c_str(), 65534, 65534);
            ::chown(lavoro.c_str(), 65534, 65534);
            ::chown(pubblicazione.c_str(), 0, 0);
            // setpriv's options go in front, followed by the program's path, and the options of
            // the program come after it. The publication folder has just been given back to root,
            // so the other user can enter it but not write there.
            argomenti.insert(argomenti.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", eseguibile});
            eseguibile = "/usr/bin/setpriv";
        }
        riga.prepara();
        // Taken after the row's preparation and before the run, so that only changes made by the
        // program show up. The length of the access log marks where its requests begin.
        const auto prima = StatoSuDisco(dir.Path()), sitoPrima = StatoSuDisco(sito);
        const size_t accessi = nginx.AccessLog().size();

        fs::create_directories(dir.Path() / "run");
        Console console(eseguibile, argomenti, riga.ingresso, dir.Path() / "run");
        EXPECT_EQ(console.Attendi(), riga.uscita) << console.Uscita() << console.Errori();
        // Only the row of the good installation is compared whole; for the others the expected
        // text has to be contained in the output.
        if (riga.righe == tutto) {
            EXPECT_EQ(console.Uscita(), tutto);
        } else {
            EXPECT_NE(console.Uscita().find(riga.righe), std::string::npos) << console.Uscita();
        }
        EXPECT_EQ(console.Errori(), "");
        // The run's own files are not part of the installation.
        fs::remove_all(dir.Path() / "run");
        EXPECT_EQ(StatoSuDisco(dir.Path()), prima) << "nothing on disk changed";
        EXPECT_EQ(StatoSuDisco(sito), sitoPrima);
        EXPECT_EQ(fixtures::Names(temporanei), std::vector<std::string>{}) << "no temporary is left";
        // The packages must not be among the requests: a check that fetched them would report the
        // same results and still be wrong here.
        EXPECT_EQ(Richieste(nginx.AccessLog(), accessi), riga.richieste) << nginx.AccessLog().substr(accessi);
        // Gives the right to write back, since without it a user other than root could not empty
        // the folder at the start of the next row.
        fs::permissions(pubblicazione, fs::perms(0755));
    }
    // The variable belongs to the whole test process, so it is put back as it was, or removed if
    // it was not set, before other tests run.
    if (tmpdir != nullptr) {
        ::setenv("TMPDIR", tmpdirPrima.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
}
