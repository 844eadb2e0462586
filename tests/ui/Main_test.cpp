/*
 * Runs the program's start, modGenerale::Main, on a test installation and checks the returned
 * window, the message boxes recorded in messaggi and the files in the work folder. Starts that end
 * early, such as a second instance or a fatal path problem, give a null window and one message.
 * When only the engine cannot start, the window is still returned, with its download button
 * disabled. The result of Main has to stay alive for as long as the instance lock is wanted,
 * because the lock goes with it.
 */
#include "ui/Main.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "InstallazioneProva.h"
#include "engine/VqSrvWebUpdate.h"
#include "platform/FolderLock.h"
#include "platform/Process.h"
#include "platform/ProgramPath.h"
#include "support/PercorsiLavoro.h"
#include "support/modGenerale.h"

namespace ui {
namespace {

namespace fs = std::filesystem;

/// Keeps the instance lock in a folder of the test.
class Avvio : public ::testing::Test {
protected:
    InstallazioneProva installazione;
    // Built from installazione, so it has to be declared after it.
    std::string eseguibile = installazione.dir.File("bin/vqrn-webupdate");

    // Each test gets a runtime folder of its own, so its instance lock cannot meet that of another
    // test or of a program running on the machine. The executable is an empty file, enough to give
    // the path something to name.
    void SetUp() override {
        fs::create_directories(installazione.dir.Path() / "run");
        ::setenv("XDG_RUNTIME_DIR", installazione.dir.File("run").c_str(), 1);
        fixtures::WriteFile(eseguibile, "");
    }
    // The variable belongs to the whole process. Left set, it would still point later tests at
    // this test's folder.
    void TearDown() override { ::unsetenv("XDG_RUNTIME_DIR"); }
};

TEST_F(Avvio, ASecondStartShowsTheStopMessageAndLeavesTheFirstAlone) {
    // Takes the lock before Main does, in the same process, which is enough for Main to find it
    // held. The object lives to the end of the test, so the lock can be probed again after the
    // refused start.
    platform::SingleInstance prima(eseguibile);
    ASSERT_FALSE(prima.PrevInstance());
    // Lists every path below the work folder, to compare the tree before and after the start. The
    // iterator throws if the folder is missing, so the installation has to supply it.
    const auto contenuto = [&] {
        std::vector<std::string> nomi;
        for (const auto& voce : fs::recursive_directory_iterator(installazione.lavoro)) nomi.push_back(voce.path());
        return nomi;
    };
    const auto prima_del_avvio = contenuto();

    // The qualified name is needed: inside this test a bare Avvio is the fixture class.
    modGenerale::Avvio avvio = modGenerale::Main(installazione.Ambiente(), eseguibile);
    EXPECT_EQ(avvio.Finestra, nullptr);
    ASSERT_EQ(installazione.messaggi->Visti.size(), 1u);
    const Messaggio& m = installazione.messaggi->Visti.front();
    EXPECT_EQ(m.Testo, "Impossibile avviare più istanze dell'applicazione");
    EXPECT_EQ(m.Titolo, "Vequor Server RN Web Update");
    EXPECT_EQ(m.Tipo, Messaggio::Icona::Stop);
    EXPECT_EQ(m.Scelta, Messaggio::Pulsanti::Ok);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
                std::none_of(QApplication::topLevelWidgets().begin(), QApplication::topLevelWidgets().end(),
                             [](QWidget* w) { return w->objectName() == "frmWebUpdate"; }));
    EXPECT_EQ(contenuto(), prima_del_avvio) << "no folder of the work tree was made";
    EXPECT_TRUE(platform::SingleInstance(eseguibile).PrevInstance()) << "the first still holds the lock";
}

TEST_F(Avvio, TheFirstStartShowsTheLoadedWindowAndHoldsTheLock) {
    // The count before the start is the reference, since it need not be zero at this point. The
    // support prefix is needed because ui has a modGenerale of its own.
    const int16_t puntatore = support::modGenerale::ContatorePuntatoreMouse();
    modGenerale::Avvio avvio = modGenerale::Main(installazione.Ambiente(), eseguibile);
    ASSERT_NE(avvio.Finestra, nullptr);
    EXPECT_TRUE(avvio.Finestra->isVisible());
    EXPECT_FALSE(avvio.Finestra->isModal());
    EXPECT_EQ(avvio.Finestra->Motore()->Stato().Codice(), 4);
    EXPECT_EQ(support::modGenerale::ContatorePuntatoreMouse(), puntatore) << "the busy pointer is gone";
    EXPECT_EQ(platform::Process::RequestPendingTimeout(), 20000);
    EXPECT_EQ(platform::Process::ServerBusyTimeout(), 40000);
    EXPECT_FALSE(platform::Process::ServerBusyRaiseError());
    EXPECT_TRUE(installazione.messaggi->Visti.empty());
    // Probes the lock with a fresh object on the same path. It is taken because avvio is still in
    // scope.
    EXPECT_TRUE(platform::SingleInstance(eseguibile).PrevInstance());
    EXPECT_TRUE(fs::exists(installazione.lavoro + "/Log/WebUpdate/VqRnWebUpdate.log")) << "the run log is kept";
}

TEST_F(Avvio, AFatalPathProblemShowsItsMessageAndLoadsNoWindow) {
    // Leaves out the PercorsoLavoro entry that another test writes under [Percorsi]. That gap is
    // the path problem meant here; the update address alone does not let the start go on.
    fixtures::WriteFile(installazione.fileConfigurazione, "[Server web update]\r\nUrlUpdate=http://127.0.0.1:1/\r\n");
    modGenerale::Avvio avvio = modGenerale::Main(installazione.Ambiente(), eseguibile);
    EXPECT_EQ(avvio.Finestra, nullptr);
    ASSERT_EQ(installazione.messaggi->Visti.size(), 1u);
    EXPECT_EQ(installazione.messaggi->Visti[0].Testo, support::kMessaggioPercorsoLavoro);
    EXPECT_EQ(installazione.messaggi->Visti[0].Tipo, Messaggio::Icona::Esclamazione);
}

// A window run as root on the service's work folder would leave root's folders there: refused
// with its message before any folder is made.
TEST_F(Avvio, ARunAsRootOnAnotherUsersTreeShowsWhyAndHowAndMakesNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give the work folder to another user";
    fs::create_directories(installazione.lavoro);
    // The owner only has to differ from root, but the account must exist, because its name is
    // expected in the message. The check on getpwuid covers that.
    ASSERT_EQ(::chown(installazione.lavoro.c_str(), 65534, 65534), 0);
    const passwd* nessuno = ::getpwuid(65534);
    ASSERT_NE(nessuno, nullptr);
    modGenerale::Avvio avvio = modGenerale::Main(installazione.Ambiente(), eseguibile);
    EXPECT_EQ(avvio.Finestra, nullptr);
    ASSERT_EQ(installazione.messaggi->Visti.size(), 1u);
    const Messaggio& m = installazione.messaggi->Visti[0];
    EXPECT_TRUE(m.Testo.starts_with("Eseguito come root, ma la cartella '" + installazione.lavoro +
                                    "', che conterrà l'albero degli aggiornamenti, è dell'utente " + nessuno->pw_name))
        << m.Testo;
    // The start and the end of the text are checked apart, which leaves the wording between them
    // free. The end is a command that runs the program as the folder's owner, with the path that
    // ProgramPath::ExecutableFile gives and not the one passed to Main.
    EXPECT_TRUE(m.Testo.ends_with(std::string(": runuser -u ") + nessuno->pw_name + " -- " +
                                  platform::ProgramPath::ExecutableFile()))
        << m.Testo;
    EXPECT_EQ(m.Tipo, Messaggio::Icona::Esclamazione);
    EXPECT_TRUE(fs::is_empty(installazione.lavoro)) << "no folder of the work tree was made";
}

// The deployment file names the signature keys: one that is there but cannot be read ends the
// program before the window resolves or makes any folder; a missing one is a line of the log.
TEST_F(Avvio, ADeploymentFileThatCannotBeReadEndsTheProgramAndAMissingOneIsLogged) {
    const std::string file = installazione.dir.File("VqRnDistribuzione.ini");
    // Reads the deployment file again by rebuilding what depends on it. servizi is built on
    // *distribuzione, so it is dropped first and made again last; in another order it could be
    // left with a settings object that is already destroyed.
    const auto Rileggi = [&] {
        installazione.servizi.reset();
        installazione.distribuzione =
            std::make_unique<support::ImpostazioniDistribuzione>(file, installazione.dir.Path().string());
        installazione.servizi = std::make_unique<engine::ServiziProgramma>(installazione.ciclo, installazione.orologio,
                                                                           *installazione.distribuzione);
    };
    fs::remove(file);
    // A folder under the file's name exists but cannot be read as a file. This works for root too,
    // whom missing read permission would not stop.
    fs::create_directory(file);
    Rileggi();
    modGenerale::Avvio avvio = modGenerale::Main(installazione.Ambiente(), eseguibile);
    EXPECT_EQ(avvio.Finestra, nullptr);
    EXPECT_NE(avvio.Istanza, nullptr) << "the program then ends as for a fatal path problem";
    ASSERT_EQ(installazione.messaggi->Visti.size(), 1u);
    const Messaggio& m = installazione.messaggi->Visti[0];
    EXPECT_EQ(m.Testo, "Impossibile leggere il file delle impostazioni di distribuzione '" + file + "': Is a directory");
    EXPECT_EQ(m.Titolo, "Vequor Server RN Web Update");
    EXPECT_EQ(m.Tipo, Messaggio::Icona::Esclamazione);
    EXPECT_EQ(m.Scelta, Messaggio::Pulsanti::Ok);
    EXPECT_TRUE(fs::is_empty(installazione.lavoro)) << "no folder of the work tree was made";

    // Gives up the lock of the first start. Istanza is set although no window was loaded, so
    // without this line the second start would find the lock taken and show the stop message.
    avvio = {};
    // Empties the record, so the check for no messages below covers the second start alone.
    installazione.messaggi->Visti.clear();
    fs::remove(file);
    Rileggi();
    avvio = modGenerale::Main(installazione.Ambiente(), eseguibile);
    ASSERT_NE(avvio.Finestra, nullptr);
    EXPECT_TRUE(installazione.messaggi->Visti.empty());
    const std::string log = fixtures::ReadFile(installazione.lavoro + "/Log/WebUpdate/VqRnWebUpdate.log");
    const std::string nota = "manca il file delle impostazioni di distribuzione " + file + ": si usano i valori predefiniti";
    const size_t riga = log.find(nota);
    EXPECT_NE(riga, std::string::npos) << log;
    // The search starts one past the first hit, so it finds only a repeat. If there was no first
    // hit, npos + 1 wraps to 0 and the whole log is searched again without result; the check above
    // is the one that reports that case.
    EXPECT_EQ(log.find(nota, riga + 1), std::string::npos) << "once: " << log;
    EXPECT_TRUE(avvio.Finestra->close());
}

TEST_F(Avvio, AnEngineThatCannotStartIsReportedOnceAndTheWindowStillCloses) {
    // An empty update address: Inizializza refuses it with 380.
    fixtures::WriteFile(installazione.fileConfigurazione,
                        "[Percorsi]\r\nPercorsoLavoro=" + installazione.lavoro + "\r\n[Server web update]\r\nUrlUpdate=\r\n");
    modGenerale::Avvio avvio = modGenerale::Main(installazione.Ambiente(), eseguibile);
    // Unlike a path problem, this failure still gives a window. It shows the error in its activity
    // label as well as in the one box, with both buttons disabled.
    ASSERT_NE(avvio.Finestra, nullptr);
    ASSERT_EQ(installazione.messaggi->Visti.size(), 1u);
    EXPECT_EQ(installazione.messaggi->Visti[0].Testo, "Errore 380: Invalid property value");
    frmWebUpdate& finestra = *avvio.Finestra;
    EXPECT_FALSE(finestra.findChild<QWidget*>("cmdxDownload")->isEnabled());
    EXPECT_FALSE(finestra.findChild<QWidget*>("cmdxAnnulla")->isEnabled());
    EXPECT_EQ(finestra.findChild<QLabel*>("lblAvanzamentoAttivita")->text(), "Invalid property value");
    EXPECT_TRUE(finestra.close());
    // Closing also lets go of an engine that never started, so Motore gives null afterwards.
    EXPECT_EQ(finestra.Motore(), nullptr);
    EXPECT_EQ(installazione.messaggi->Visti.size(), 1u) << "closing adds no box";
}

TEST_F(Avvio, AnUpdateFolderThatAnotherRunHoldsIsLeftAloneAndTheHolderNamed) {
    // A console run from a timer holds the update tree: the window must not empty its Download.
    const std::string aggiornamenti = installazione.lavoro + "/Aggiornamenti";
    // The lock file lies inside this folder, so the folder must exist before the lock can be
    // taken.
    std::filesystem::create_directories(aggiornamenti);
    // Uses the same folder and file name as the program's own lock. The holder is this very
    // process, which is why the message is expected to name getpid().
    const platform::FolderLock altro(aggiornamenti, ".vqrn-webupdate.lock");
    ASSERT_TRUE(altro.Held());
    modGenerale::Avvio avvio = modGenerale::Main(installazione.Ambiente(), eseguibile);
    ASSERT_NE(avvio.Finestra, nullptr);
    ASSERT_EQ(installazione.messaggi->Visti.size(), 1u);
    EXPECT_EQ(installazione.messaggi->Visti[0].Testo, "Errore 1777: Un altro aggiornamento è in corso su '" +
                                                          aggiornamenti + "' (processo " + std::to_string(::getpid()) +
                                                          "). Riprovare quando sarà terminato.");
    EXPECT_FALSE(avvio.Finestra->findChild<QWidget*>("cmdxDownload")->isEnabled());
    // Download did not exist before the start either, so finding it here would mean that the
    // refused run had gone on to prepare the tree.
    EXPECT_FALSE(std::filesystem::exists(aggiornamenti + "/Download")) << "nothing of the tree is touched";
    EXPECT_TRUE(avvio.Finestra->close());
}

TEST_F(Avvio, AnUpdateFolderWhoseLockCannotBeTakenIsLeftAloneAndTheFileNamed) {
    // A folder where the lock file goes: running without the lock could break another run.
    const std::string aggiornamenti = installazione.lavoro + "/Aggiornamenti";
    // The last part of the path, the lock file's name, becomes a folder as well. Using it as a
    // file then fails with the system text "Is a directory", which the message repeats.
    std::filesystem::create_directories(aggiornamenti + "/.vqrn-webupdate.lock");
    modGenerale::Avvio avvio = modGenerale::Main(installazione.Ambiente(), eseguibile);
    ASSERT_NE(avvio.Finestra, nullptr);
    ASSERT_EQ(installazione.messaggi->Visti.size(), 1u);
    // The number is 1777 as for a lock held by another run, but there is no holder to name here,
    // so the text gives the file and the system's reason.
    EXPECT_EQ(installazione.messaggi->Visti[0].Testo, "Errore 1777: Impossibile usare il file di blocco '" +
                                                          aggiornamenti +
                                                          "/.vqrn-webupdate.lock': Is a directory. L'aggiornamento "
                                                          "non è avviato.");
    EXPECT_FALSE(avvio.Finestra->findChild<QWidget*>("cmdxDownload")->isEnabled());
    EXPECT_FALSE(std::filesystem::exists(aggiornamenti + "/Download")) << "nothing of the tree is touched";
    EXPECT_TRUE(avvio.Finestra->close());
}

}  // namespace
}  // namespace ui
