/*
 * Checks that RestartWindows starts the command set in the deployment's INI file, in its normal or
 * forced form. The fixture writes an INI file whose commands call a recording script, and each
 * test reads what the script wrote. The command runs separately from the caller, so results are
 * awaited with a time limit.
 */
#include "support/modWindowsShutDown.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "fixtures/TempDir.h"
#include "platform/VqErrore.h"

namespace {

using namespace support;

/// Waits for `path` to appear; the recording script writes it in one rename.
std::string AttendiFile(const std::string& path) {
    // The steady clock is not affected by changes of the system time. After 20 seconds the file is
    // read anyway, and the comparison in the test reports the failure.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < limite) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fixtures::ReadFile(path);
}

// The restart commands point at a script that records its arguments: this machine is never
// restarted by a test.
struct Riavvio : ::testing::Test {
    // The application title is program-wide, so it is saved here and put back in TearDown.
    void SetUp() override {
        titolo = platform::TitoloApplicazione();
        registra = dir.File("registra.sh");
        // The script writes its arguments to the file named by the first of them, so the first
        // word after the script in each command selects the output file.
        fixtures::WriteFile(registra, "#!/bin/sh\necho \"$@\" > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"\n");
        ::chmod(registra.c_str(), 0755);
        // The normal command contains $HOME and a semicolon, which a shell would expand and split.
        // The forced command has double blanks, which must not turn into empty arguments.
        fixtures::WriteFile(dir.File(ImpostazioniDistribuzione::kNomeFile),
                            "[Piattaforma]\r\nComandoRiavvio=" + registra + " " + dir.File("normale") +
                                " $HOME;reboot\r\nComandoRiavvioForzato=" + registra + "  " +
                                dir.File("forzato") + "  --forza\r\n");
    }
    void TearDown() override { platform::ImpostaTitoloApplicazione(titolo); }

    fixtures::TempDir dir;
    std::string titolo;
    std::string registra;
};

TEST_F(Riavvio, RestartRunsTheConfiguredCommandWithoutAShell) {
    const ImpostazioniDistribuzione impostazioni(dir.File(ImpostazioniDistribuzione::kNomeFile),
                                                 dir.Path().string());
    modWindowsShutDown::RestartWindows(false, impostazioni);
    EXPECT_EQ(AttendiFile(dir.File("normale")), dir.File("normale") + " $HOME;reboot\n")
        << "words are passed as they stand";
    // The normal command has finished by now, so a missing file shows that the forced one was not
    // started with it.
    EXPECT_FALSE(std::filesystem::exists(dir.File("forzato")));

    modWindowsShutDown::RestartWindows(true, impostazioni);
    // The expected text has single blanks: an empty argument would make echo print an extra one.
    EXPECT_EQ(AttendiFile(dir.File("forzato")), dir.File("forzato") + " --forza\n");
}

TEST_F(Riavvio, ACommandThatCannotStartHasNoEffect) {
    // Replaces the fixture's INI file with one whose command names a program that does not exist.
    fixtures::WriteFile(dir.File(ImpostazioniDistribuzione::kNomeFile),
                        "[Piattaforma]\r\nComandoRiavvio=" + dir.File("manca") + "\r\n");
    const ImpostazioniDistribuzione impostazioni(dir.File(ImpostazioniDistribuzione::kNomeFile),
                                                 dir.Path().string());
    // Cleared first, so that a number left by earlier code cannot be taken for an error of this
    // call.
    platform::ErroreCorrente().Clear();
    modWindowsShutDown::RestartWindows(false, impostazioni);
    EXPECT_EQ(platform::ErroreCorrente().Numero, 0);
}

// The privilege call has no result to compare; the test passes if it returns without raising an
// error.
TEST(ModWindowsShutDown, ThereIsNoNtPrivilegeToEnable) {
    EXPECT_FALSE(modWindowsShutDown::IsWindowsNT());
    modWindowsShutDown::EnableShutdownPrivilege();
}

}  // namespace
