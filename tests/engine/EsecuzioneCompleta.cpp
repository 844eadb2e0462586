/*
 * Compares a finished run with the site it was fetched from: first the reported events and result
 * codes, then the files in Nuovo, in the publication folder and in Download. It only reads the
 * folders but consumes the recorded events, so a caller must not take them before and cannot look
 * at them afterwards.
 */
#include "EsecuzioneCompleta.h"

#include <gtest/gtest.h>

#include "fixtures/PeImage.h"
#include "fixtures/TempDir.h"
#include "platform/FileSystem.h"

namespace engine {

void VerificaEsecuzioneCompleta(AmbienteMotore& a, const std::filesystem::path& sito) {
    namespace fs = std::filesystem;
    // Progress events are left out because their number depends on how the data arrives. The order
    // is exact, and activities 29 and 30 come before 27 and 28.
    EXPECT_EQ(a.eventi.PrendiSenzaAvanzamento(),
              (std::vector<std::string>{
                  "errore 0",    "attivita 1",  "attivita 2",  "attivita 3",  "attivita 4",  "attivita 5",
                  "attivita 6",  "attivita 7",  "attivita 8",  "attivita 9",  "attivita 10", "attivita 11",
                  "attivita 12", "attivita 13", "attivita 14", "attivita 15", "attivita 16", "attivita 17",
                  "attivita 18", "attivita 19", "attivita 20", "attivita 21", "attivita 22", "attivita 23",
                  "attivita 24", "attivita 25", "attivita 26", "attivita 29", "attivita 30", "attivita 27",
                  "attivita 28", "attivita 31", "attivita 32", "attivita 33", "attivita 34", "attivita 35",
                  "attivita 36", "attivita 37", "errore 8",    "attivita 0"}));
    // 127 is 1 + 2 + 4 + 8 + 16 + 32 + 64, one bit for each of the seven packages.
    EXPECT_EQ(a.motore->AggiornamentiRilevati(), 127);
    EXPECT_EQ(a.motore->Errore().Codice(), 8);

    const std::string nuovo = a.aggiornamenti + "/Nuovo";
    EXPECT_EQ(fixtures::ReadFile(nuovo + "/Setup/Vequor Server RN.msi"), "server msi");
    EXPECT_EQ(fixtures::ReadFile(nuovo + "/Formati/CL.mdb"), "formati");
    EXPECT_EQ(fixtures::ReadFile(nuovo + "/VHRNPatch.msp"), "client patch");
    EXPECT_TRUE(fs::exists(nuovo + "/VQRNUpdate.cfg")) << "the manifest stays in Nuovo";
    EXPECT_EQ(fixtures::ReadFile(a.aggiornamenti + "/VQRNUpdate.exe"), fixtures::BuildPeImage(1, 0, 0, 6).Bytes);
    for (const char* nome : {"VQRNUpdate.zip", "Vequor Server RN.zip", "VQRNPatch.zip", "Vequor Client RN.zip",
                             "VHRNPatch.zip", "CLVQRNFormati.zip", "VQRNFirme.zip"}) {
        EXPECT_FALSE(fs::exists(nuovo + "/" + nome)) << "archive copies leave Nuovo: " << nome;
        // The published archive must match the site's byte for byte, while the copy in Nuovo must
        // be gone once unpacked.
        EXPECT_EQ(fixtures::ReadFile(a.pubblicazione + "/" + nome), fixtures::ReadFile(sito / nome)) << nome;
    }
    EXPECT_EQ(fixtures::ReadFile(a.pubblicazione + "/VQRNUpdate.cfg"), fixtures::ReadFile(sito / "VQRNUpdate.cfg"));
    EXPECT_EQ(platform::Folder(a.aggiornamenti + "/Download").Files(),
              std::vector<std::string>{a.aggiornamenti + "/Download/tmp~VqRnUpdate.html"})
        << "only the manifest probe stays until the next run";
    EXPECT_EQ(a.motore->VersioneAggiornamentoVqRnMsp(), "0002.0001.0000.0020") << "published versions re-read";
}

}  // namespace engine
