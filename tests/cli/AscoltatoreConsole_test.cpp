/*
 * Checks what AscoltatoreConsole writes to the run log and to the progress output when the
 * engine's events are raised. The fixture builds the program's services over a temporary folder
 * and connects the listener to `sink`. The tests raise events on that sink, directly or through a
 * VqWebUpdateAttivita, and then compare the progress stream and the log file.
 */
#include "cli/AscoltatoreConsole.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include "engine/ServiziProgramma.h"
#include "fixtures/TempDir.h"
#include "fixtures/TestiAttivita.h"
#include "platform/PlainMessageLoop.h"

namespace cli {
namespace {

// The console's listener on the program's real services, hearing the events of a record
// as the engine raises them.
class Ascoltatore : public ::testing::Test {
protected:
    // The deployment file must be on disk before the settings object is built from it, and each
    // object that follows is given the ones built before it.
    Ascoltatore() {
        fixtures::WriteFile(dir.File("VqRnDistribuzione.ini"),
                            "[Piattaforma]\r\nFileRegistro=" + dir.File("hklm.reg") +
                                "\r\nFileProdottiInstallati=" + dir.File("products.ini") + "\r\n");
        distribuzione = std::make_unique<support::ImpostazioniDistribuzione>(dir.File("VqRnDistribuzione.ini"),
                                                                              dir.Path().string());
        programma = std::make_unique<engine::ServiziProgramma>(loop, orologio, *distribuzione);
        motore = std::make_unique<engine::VqSrvWebUpdate>(programma->Servizi());
        ascoltatore = std::make_unique<AscoltatoreConsole>(*motore, loop, registro, &avanzamento);
        sink->Connetti(ascoltatore.get());
    }

    // The order of declaration counts: `registro` takes its path from `dir`, and destruction runs
    // backwards, so the sink and the listener go before the engine, and the folder goes last.
    fixtures::TempDir dir;
    platform::SteadyClock orologio;
    platform::PlainMessageLoop loop{orologio};
    std::unique_ptr<support::ImpostazioniDistribuzione> distribuzione;
    std::unique_ptr<engine::ServiziProgramma> programma;
    std::unique_ptr<engine::VqSrvWebUpdate> motore;
    support::RegistroEsecuzione registro{dir.Path().string()};
    std::ostringstream progresso;
    // False stands for an output that is no terminal: each text is then a plain line, which the
    // tests can compare whole.
    Avanzamento avanzamento{progresso, false};
    std::unique_ptr<AscoltatoreConsole> ascoltatore;
    std::shared_ptr<engine::VqWebUpdateEventi> sink = std::make_shared<engine::VqWebUpdateEventi>();
};

TEST_F(Ascoltatore, EveryActivityReachesTheRunLogAndTheProgressWithItsOwnText) {
    engine::VqWebUpdateAttivita attivita{programma->Servizi().gobjResDll};
    attivita.ImpostaEventi(sink);
    std::string righeProgresso;
    // One pass over the whole table on a single connection, so the order of the lines is compared
    // as well as their texts.
    for (const fixtures::TestoAttivita& atteso : fixtures::kTestiAttivita) {
        attivita.ImpostaCodice(atteso.codice);
        // Activity 0 ends the progress line and shows no text.
        if (atteso.codice != 0) righeProgresso += std::string(atteso.testo) + "\n";
    }
    EXPECT_EQ(progresso.str(), righeProgresso);
    EXPECT_EQ(fixtures::RigheAttivita(registro.File()), fixtures::RigheAttivitaAttese());
}

TEST_F(Ascoltatore, ARetryIsOneLineOfTheRunLogAndOfTheProgress) {
    // The address carries a user and password on purpose; the expected line is the same text
    // without them.
    sink->GeneraNuovoTentativo("nuovo tentativo 1 di 3 fra 2 s per http://u:pw@127.0.0.1/vqrn/VQRNUpdate.cfg: "
                               "503 Service Unavailable");
    const std::string riga = "nuovo tentativo 1 di 3 fra 2 s per http://127.0.0.1/vqrn/VQRNUpdate.cfg: "
                             "503 Service Unavailable";
    EXPECT_EQ(progresso.str(), riga + "\n") << "credentials in the address are shown to no one";
    const std::string log = fixtures::ReadFile(registro.File());
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    // The blank in front and the line end behind pin the text as the end of its log line, with
    // nothing added after it.
    EXPECT_NE(log.find(" " + riga + "\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace cli
