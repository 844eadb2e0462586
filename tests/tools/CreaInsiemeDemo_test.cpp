/*
 * Runs the demo-building tool as a separate program and checks the installation it makes. The
 * fixture builds a fresh demo folder for each test, whose settings are then loaded through
 * ImpostazioniDistribuzione. One test runs the demo's restart commands, after checking that they
 * name nothing that restarts a machine; another checks keys, signature and digests. The last test
 * does without the fixture and expects a folder name with a blank to be refused.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fixtures/Process.h"
#include "fixtures/TempDir.h"
#include "platform/VqErrore.h"
#include "support/Distribuzione.h"
#include "support/modWindowsShutDown.h"
#include "tools/InsiemeFirmato.h"

namespace {

namespace fs = std::filesystem;

// Runs `argv` to its end with its output in `log`: its exit status.
int Esegui(const std::vector<std::string>& argv, const std::string& log) {
    fixtures::Process processo(argv, log);
    // Waits for the program to end, so its log is complete when the caller reads it.
    const int stato = fixtures::ExitStatus(processo.Pid());
    processo.Running();  // already reaped: the object lets go of the id
    return stato;
}

// `file` once it holds `righe` lines; what it holds after a generous wait otherwise.
std::string AttendiRighe(const std::string& file, size_t righe) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        const std::string testo = fs::exists(file) ? fixtures::ReadFile(file) : "";
        // Counts line ends rather than lines of text, so a last line still being written does not
        // count.
        const auto contate = static_cast<size_t>(std::count(testo.begin(), testo.end(), '\n'));
        // On a timeout the text read so far is returned, and the caller's comparison then shows
        // what was missing.
        if (contate >= righe || std::chrono::steady_clock::now() >= limite) return testo;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The demo's installation, made as scripts/demo makes it; its restart is the window's
// answer Yes to the restart question.
class InsiemeDemo : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running on a half-made demo, and the tool's
    // log is shown with it.
    void SetUp() override {
        ASSERT_EQ(Esegui({VQRN_CREA_INSIEME_DEMO, demo, "DEMO", VQRN_FIRMA_AGGIORNAMENTI}, dir.File("crea.log")), 0)
            << fixtures::ReadFile(dir.File("crea.log"));
    }
    void TearDown() override { platform::ImpostaTitoloApplicazione(titolo); }

    // Initialised before the test body loads any settings, so this is the title that TearDown puts
    // back.
    std::string titolo = platform::TitoloApplicazione();
    fixtures::TempDir dir;
    // Built from dir, which must stay declared above it; riavvia depends on demo in the same way.
    std::string demo = dir.File("demo");
    std::string riavvia = demo + "/sistema/riavvia";
};

// True when `script` names, as a word of its own, a command that restarts or stops a machine.
bool NominaUnRiavvioVero(const std::string& script) {
    static const std::set<std::string> kComandi = {"reboot",   "shutdown", "poweroff", "halt",
                                                   "systemctl", "loginctl", "telinit"};
    std::vector<std::string> parole;
    std::string parola;
    // The added blank closes the last word, which would otherwise be lost when the script ends
    // without a separator.
    for (const char c : script + " ") {
        // Hyphens and underscores belong to a word, so "reboot-log" is not taken for "reboot",
        // while "/sbin/reboot" splits at the slashes and is found. The cast is needed because
        // isalnum is undefined for negative char values.
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') {
            parola += c;
        } else if (!parola.empty()) {
            // std::exchange hands over the finished word and leaves parola empty for the next one.
            parole.push_back(std::exchange(parola, {}));
        }
    }
    for (size_t i = 0; i < parole.size(); ++i) {
        if (kComandi.count(parole[i]) != 0) return true;
        // The word init counts only when 0 or 6 follows, the run levels for halt and reboot. The
        // bound check covers init as the last word.
        if (parole[i] == "init" && i + 1 < parole.size() && (parole[i + 1] == "0" || parole[i + 1] == "6")) return true;
    }
    return false;
}

TEST_F(InsiemeDemo, ItsRestartCommandsOnlyRecordWhatWasAskedFor) {
    const std::string programma = demo + "/programma";
    const support::ImpostazioniDistribuzione impostazioni(programma + "/VqRnDistribuzione.ini", programma);
    // Nothing below runs a command before both are known to be the demo's own stand-in.
    ASSERT_EQ(impostazioni.ComandoRiavvio(), riavvia + " normale");
    ASSERT_EQ(impostazioni.ComandoRiavvioForzato(), riavvia + " forzato");
    // An ASSERT and not an EXPECT: the test must end here, before RestartWindows is called, if the
    // script names a real restart command.
    ASSERT_FALSE(NominaUnRiavvioVero(fixtures::ReadFile(riavvia))) << fixtures::ReadFile(riavvia);

    const std::string richiesti = demo + "/sistema/riavvii-richiesti.txt";
    support::modWindowsShutDown::RestartWindows(false, impostazioni);
    EXPECT_EQ(AttendiRighe(richiesti, 1), "riavvio richiesto (normale)\n");
    support::modWindowsShutDown::RestartWindows(true, impostazioni);
    // The file is expected to grow by one line per request, so the second wait is for two lines
    // and the first one must still be there.
    EXPECT_EQ(AttendiRighe(richiesti, 2), "riavvio richiesto (normale)\nriavvio richiesto (forzato)\n");

    // Runs the script directly this time, because its own output and exit status can be captured
    // only this way.
    EXPECT_EQ(Esegui({riavvia, "forzato"}, dir.File("uscita.txt")), 0);
    EXPECT_EQ(fixtures::ReadFile(dir.File("uscita.txt")), "riavvio richiesto (forzato)\n") << "also said on the output";
}

TEST_F(InsiemeDemo, TheSiteIsSignedWithTheKeyTheDeploymentRequires) {
    const std::string programma = demo + "/programma";
    const support::ImpostazioniDistribuzione impostazioni(programma + "/VqRnDistribuzione.ini", programma);
    EXPECT_TRUE(impostazioni.FirmaObbligatoria());
    // Exactly one key is expected; if the count differs, the warnings from loading the settings
    // are printed.
    ASSERT_EQ(impostazioni.ChiaviPubbliche().size(), 1u) << ::testing::PrintToString(impostazioni.Avvisi());
    EXPECT_TRUE(firma::ProblemiInsieme(demo + "/sito", impostazioni.ChiaviPubbliche()).empty());
    // The mask leaves out the special bits; the private key must be readable and writable by its
    // owner and closed to all others (mode 0600).
    EXPECT_EQ(fs::status(demo + "/chiavi/sito-demo.key").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const std::string manifesto = fixtures::ReadFile(demo + "/sito/VQRNUpdate.cfg");
    EXPECT_EQ(firma::VociDigest(manifesto).size(), 3u) << manifesto;
}

TEST(CreaInsiemeDemo, RefusesAFolderWithBlanksWhereTheRestartCommandWouldNotStart) {
    const fixtures::TempDir dir;
    // The demo's restart command is its path followed by a word, split at blanks, so a blank
    // inside the path would cut the program name in two. The tool must answer with status 2.
    EXPECT_EQ(Esegui({VQRN_CREA_INSIEME_DEMO, dir.File("con spazio"), "DEMO", VQRN_FIRMA_AGGIORNAMENTI},
                     dir.File("crea.log")),
              2);
    EXPECT_NE(fixtures::ReadFile(dir.File("crea.log")).find("no blanks"), std::string::npos);
    // The refusal must come before anything is created.
    EXPECT_FALSE(fs::exists(dir.File("con spazio")));
}

}  // namespace
