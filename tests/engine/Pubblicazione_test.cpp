// The publication of a signed update set over an older one: a failure at any step of it leaves
// the old set as it was, and a run killed between two renames is repaired by the next run
// before it fetches anything.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AmbienteMotore.h"
#include "engine/Codici.h"
#include "fixtures/ChiaveFirma.h"
#include "fixtures/InsiemeAggiornamento.h"
#include "fixtures/TempDir.h"
#include "fixtures/ZipBuilder.h"
#include "platform/AtomicFile.h"
#include "platform/ReplacementSet.h"
#include "tools/InsiemeFirmato.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using Passo = platform::ReplacementSet::Step;

constexpr int32_t kTick = VqSrvWebUpdate::kIntervalloAttivo;
const char* const kArchivi[] = {"VQRNUpdate.zip", "Vequor Server RN.zip", "VQRNPatch.zip", "Vequor Client RN.zip",
                                "VHRNPatch.zip",  "CLVQRNFormati.zip",    "VQRNFirme.zip"};

// Every entry of a folder, hidden ones included, by name.
std::map<std::string, std::string> Cartella(const fs::path& cartella) {
    std::map<std::string, std::string> voci;
    for (const auto& voce : fs::directory_iterator(cartella)) {
        voci[voce.path().filename().string()] = fixtures::ReadFile(voce.path());
    }
    return voci;
}

// True when `percorso` is the file `nome` of a folder or one of its temporaries or backups.
bool Tocca(const std::string& percorso, const std::string& nome) {
    const std::string file = fs::path(percorso).filename().string();
    return file == nome || platform::AtomicFile::IsTemporaryFor(file, nome);
}

// The site's signed set, and in the publication folder an older signed set of other archives
// and lower versions; an engine of customer "CL" that requires the signature fetches the new
// one over scripted transfers.
struct PubblicazioneInsieme : ::testing::Test {
    fixtures::TempDir dir;
    fixtures::ChiaveFirma chiave = fixtures::ChiaveFirma::Nuova(dir.File("sito.key"));
    fs::path sito = dir.File("Sito");
    fs::path vecchio = dir.File("Vecchio");
    std::unique_ptr<AmbienteMotore> a;

    void SetUp() override {
        fixtures::ScriviInsieme(sito);
        chiave.FirmaInsieme(sito);
        std::string manifesto = fixtures::kManifestoCompleto;
        for (const auto& [da, a] : {std::pair{"0000.0015", "0000.0010"}, std::pair{"0000.0020", "0000.0012"}}) {
            for (size_t at = manifesto.find(da); at != std::string::npos; at = manifesto.find(da)) {
                manifesto.replace(at, 9, a);
            }
        }
        fixtures::ScriviInsieme(vecchio, manifesto);
        for (const char* archivio : kArchivi) {
            fixtures::ZipBuilder().File("vecchio.txt", std::string("vecchio ") + archivio).Write(vecchio / archivio);
        }
        chiave.FirmaInsieme(vecchio);
        a = std::make_unique<AmbienteMotore>(ScelteServizi{},
                                             "ChiavePubblica=" + chiave.pubblica + "\r\nFirmaObbligatoria=1\r\n");
        fs::copy(vecchio, a->pubblicazione, fs::copy_options::recursive);
        a->Configura();
        a->motore->SiglaCliente("CL");
        a->motore->Inizializza();
        a->Http().Servi(sito);
        a->motore->Avvia();
        a->Avanza(kTick);
        a->eventi.Prendi();
    }
    int32_t Esegui() {
        a->motore->CheckUpdate();
        for (int tick = 0; tick < 200; ++tick) {
            a->Avanza(kTick);
            if (a->motore->Attivita().Codice() == 0) break;
        }
        EXPECT_EQ(a->motore->Attivita().Codice(), 0) << "the run does not end";
        return a->motore->Errore().Codice();
    }
    std::vector<std::string> Problemi() const {
        return firma::ProblemiInsieme(a->pubblicazione, a->distribuzione->ChiaviPubbliche());
    }
    // Fails the `volta`-th step `passo` on the file `nome` (a temporary or backup of it too) with `errore`;
    // with `senzaCollegamenti` the folder takes no hard links either.
    void Guasto(Passo passo, std::string nome, int volta, int errore, bool senzaCollegamenti) {
        a->servizi->guasti = [=, viste = 0](Passo p, const std::string& percorso) mutable {
            if (p == passo && Tocca(percorso, nome) && ++viste == volta) return errore;
            return senzaCollegamenti && p == Passo::Link ? EPERM : 0;
        };
    }

    // A run that publishes the site's set over the old one, the folder `senzaCollegamenti`
    // taking no hard links.
    void PubblicaSenzaGuasti(bool senzaCollegamenti) {
        Guasto(Passo::Copy, "nessuno", 1, 0, senzaCollegamenti);
        EXPECT_EQ(Esegui(), Codici::kAggiornamentoScaricato);
        EXPECT_EQ(Cartella(a->pubblicazione), Cartella(sito)) << "no temporary, backup or journal stays";
        EXPECT_TRUE(Problemi().empty());
        EXPECT_EQ(a->motore->VersioneAggiornamentoVqRnMsp(), "0002.0001.0000.0020") << "published versions re-read";
        EXPECT_FALSE(fs::exists(a->aggiornamenti + "/Nuovo/VQRNPatch.zip"));
    }
};

TEST_F(PubblicazioneInsieme, TheNewSetReplacesTheOldOneWhole) { PubblicaSenzaGuasti(false); }

TEST_F(PubblicazioneInsieme, TheNewSetReplacesTheOldOneWholeWhereTheFolderTakesNoLinks) { PubblicaSenzaGuasti(true); }

// Each step of a publication that fails leaves the old set byte for byte, and nothing else.
TEST_F(PubblicazioneInsieme, AFailureAtAnyStepLeavesTheOldSetWhole) {
    struct Caso {
        const char* cosa;
        Passo passo;
        const char* file;
        int volta;
        int errore;
        bool senzaCollegamenti = false;
    };
    const Caso casi[] = {
        {"the link of the first archive", Passo::Link, "VQRNUpdate.zip", 1, EIO},
        {"the backup link of an old archive", Passo::Link, "VQRNPatch.zip", 2, ENOSPC},
        {"the flush of a linked archive", Passo::Flush, "Vequor Client RN.zip", 1, EIO},
        {"the copy of the signature", Passo::Copy, "VQRNUpdate.cfg.sig", 1, ENOSPC},
        {"the flush of the manifest's copy", Passo::Flush, "VQRNUpdate.cfg", 1, EIO},
        {"the flush of the folder", Passo::Flush, "Pubblicazione", 1, EIO},
        {"the journal", Passo::Journal, ".vqrn-webupdate.journal", 1, ENOSPC},
        {"the rename of the first archive", Passo::Rename, "VQRNUpdate.zip", 1, EIO},
        {"the rename of the client patch", Passo::Rename, "VHRNPatch.zip", 1, EIO},
        {"the rename of the signature", Passo::Rename, "VQRNUpdate.cfg.sig", 1, ENOSPC},
        {"the rename of the manifest, the last", Passo::Rename, "VQRNUpdate.cfg", 1, EIO},
        {"without links, the copy of an archive", Passo::Copy, "Vequor Client RN.zip", 1, ENOSPC, true},
        {"without links, the backup rename of an archive", Passo::Rename, "VHRNPatch.zip", 1, EIO, true},
        {"without links, the rename of the manifest after its backup", Passo::Rename, "VQRNUpdate.cfg", 2, EIO, true},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.cosa);
        Guasto(caso.passo, caso.file, caso.volta, caso.errore, caso.senzaCollegamenti);
        EXPECT_EQ(Esegui(), Codici::kErroreImprevisto);
        // The publication folder, the file of the set (not its temporary, not its copy in Nuovo)
        // and the system's own words.
        const std::string file = caso.file == fs::path(a->pubblicazione).filename() ? "" : caso.file + std::string(": ");
        EXPECT_EQ(a->motore->Errore().Dettaglio(),
                  "pubblicazione in " + a->pubblicazione + " non riuscita: " + file + std::strerror(caso.errore));
        EXPECT_EQ(Cartella(a->pubblicazione), Cartella(vecchio));
        EXPECT_TRUE(Problemi().empty());
        for (const char* archivio : kArchivi) {
            EXPECT_EQ(fixtures::ReadFile(a->aggiornamenti + "/Nuovo/" + archivio), fixtures::ReadFile(sito / archivio))
                << "kept for a later publication: " << archivio;
        }
    }
}

// A run killed between two renames leaves a mixed folder and the journal; the next run finishes
// the set before its first request.
TEST_F(PubblicazioneInsieme, ARunKilledBetweenTwoRenamesIsRepairedBeforeTheNextFetchesAnything) {
    const pid_t figlio = ::fork();
    ASSERT_GE(figlio, 0);
    if (figlio == 0) {
        a->servizi->guasti = [](Passo passo, const std::string& percorso) {
            if (passo == Passo::Rename && Tocca(percorso, "VQRNPatch.zip")) ::kill(::getpid(), SIGKILL);
            return 0;
        };
        Esegui();
        ::_exit(0);
    }
    int stato = 0;
    ASSERT_EQ(::waitpid(figlio, &stato, 0), figlio);
    ASSERT_TRUE(WIFSIGNALED(stato) && WTERMSIG(stato) == SIGKILL) << "the run was not killed at the rename";
    EXPECT_TRUE(fs::exists(a->pubblicazione + "/" + platform::ReplacementSet::kJournal));
    auto Pubblicato = [&](const char* nome) { return fixtures::ReadFile(a->pubblicazione + "/" + nome); };
    EXPECT_EQ(Pubblicato("Vequor Server RN.zip"), fixtures::ReadFile(sito / "Vequor Server RN.zip"));
    EXPECT_EQ(Pubblicato("VQRNPatch.zip"), fixtures::ReadFile(vecchio / "VQRNPatch.zip"));
    EXPECT_FALSE(Problemi().empty()) << "killed in the middle of the set";

    bool controllato = false;
    a->eventi.Reazione = [&](const std::string& evento) {
        if (evento != "attivita " + std::to_string(Codici::kSondaManifesto)) return;
        controllato = true;
        EXPECT_TRUE(a->Http().Richieste().empty());
        EXPECT_EQ(Cartella(a->pubblicazione), Cartella(sito)) << "rolled forward: every temporary was whole";
    };
    EXPECT_EQ(Esegui(), Codici::kAggiornamentoScaricato);
    EXPECT_TRUE(controllato);
    const auto eventi = a->eventi.PrendiSenzaAvanzamento();
    ASSERT_GE(eventi.size(), 4u);
    const std::string avviso = "avviso la pubblicazione interrotta in " + a->pubblicazione + " è stata riparata";
    EXPECT_EQ(std::vector(eventi.begin() + 1, eventi.begin() + 4),
              (std::vector<std::string>{"attivita 1", avviso, "attivita 2"}));
    EXPECT_EQ(Cartella(a->pubblicazione), Cartella(sito));
    EXPECT_TRUE(Problemi().empty());
}

// A journal that cannot be carried out ends the run before anything is fetched or published
// over it, and stays for the administrator to see.
TEST_F(PubblicazioneInsieme, AJournalThatCannotBeCarriedOutEndsTheRunBeforeAnyFetch) {
    const std::string giornale = a->pubblicazione + "/" + platform::ReplacementSet::kJournal;
    fixtures::WriteFile(giornale, "vqrn-webupdate journal 1\nforward\n../VQRNUpdate.cfg\t\t\n");
    EXPECT_EQ(Esegui(), Codici::kErroreImprevisto);
    EXPECT_EQ(a->motore->Errore().Dettaglio(),
              "pubblicazione interrotta non riparata: " + giornale + ": " + platform::DescrizioneStandard(75) +
                  ": Invalid argument");
    EXPECT_TRUE(a->Http().Richieste().empty());
    EXPECT_TRUE(fs::exists(giornale));
    fs::remove(giornale);
    EXPECT_EQ(Cartella(a->pubblicazione), Cartella(vecchio));
}

}  // namespace
}  // namespace engine
