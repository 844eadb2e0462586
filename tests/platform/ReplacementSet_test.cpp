// Sets of files replaced in one folder, killed at each kind of moment in a child process and
// repaired afterwards as the next run does.

#include "platform/ReplacementSet.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>

#include "fixtures/TempDir.h"
#include "platform/AtomicFile.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using Step = ReplacementSet::Step;
using Contenuti = std::map<std::string, std::string>;

const Contenuti kVecchio = {{"a.zip", "a1"}, {"b.zip", "b1"}, {"m.sig", "s1"}, {"m.cfg", "c1"}};
// c.zip is new, the signature goes.
const Contenuti kNuovo = {{"a.zip", "a2"}, {"b.zip", "b2"}, {"c.zip", "c2"}, {"m.cfg", "c2"}};

Contenuti Leggi(const fs::path& cartella) {
    Contenuti voci;
    for (const auto& voce : fs::directory_iterator(cartella)) {
        voci[voce.path().filename().string()] = fixtures::ReadFile(voce.path());
    }
    return voci;
}

bool Tocca(const std::string& percorso, const std::string& nome) {
    const std::string file = fs::path(percorso).filename().string();
    return file == nome || AtomicFile::IsTemporaryFor(file, nome);
}

// The old set in a folder, the new one's files in a source folder beside it.
struct ReplacementSetTest : ::testing::Test {
    fixtures::TempDir dir;
    fs::path cartella = dir.File("Pubblicazione");
    fs::path sorgenti = dir.File("Nuovo");

    void SetUp() override {
        for (const auto& [nome, testo] : kVecchio) fixtures::WriteFile(cartella / nome, testo);
        for (const auto& [nome, testo] : kNuovo) fixtures::WriteFile(sorgenti / nome, testo);
    }
    // The new set, in the order a publication gives it: archives, the signature, the manifest.
    void Pubblica(const ReplacementSet::Faults& guasti) const {
        ReplacementSet insieme(cartella.string(), guasti);
        for (const char* nome : {"a.zip", "b.zip", "c.zip"}) insieme.Link(nome, (sorgenti / nome).string());
        insieme.Remove("m.sig");
        insieme.Copy("m.cfg", (sorgenti / "m.cfg").string());
        insieme.Commit();
    }
};

TEST_F(ReplacementSetTest, ACommittedSetIsTheNewOneAndNothingElse) {
    Pubblica({});
    EXPECT_EQ(Leggi(cartella), kNuovo);
    EXPECT_EQ(fs::hard_link_count(cartella / "a.zip"), 2u) << "linked, not copied";
    EXPECT_EQ(fs::hard_link_count(cartella / "m.cfg"), 1u) << "a copy of its own";
    EXPECT_FALSE(ReplacementSet::Repair(cartella.string(), {})) << "no journal";
    Pubblica({});
    EXPECT_EQ(Leggi(cartella), kNuovo) << "again over names of the same files: no temporary stays";
}

// What a kill at each moment of the renames, or of the undo after a failed one, leaves is
// made one whole set by the next Repair: the new one going forward, the old one undoing.
TEST_F(ReplacementSetTest, AKillAtAnyMomentOfTheRenamesIsRepairedIntoOneWholeSet) {
    struct Caso {
        const char* cosa;
        Step passo;        // the kill comes before this step on this file, the `volta`-th time
        const char* file;
        int volta;
        const char* fallisce = nullptr;  // the rename of this file fails first, with EIO
        bool senzaCollegamenti = false;
        const Contenuti* atteso = &kNuovo;
    };
    const Caso casi[] = {
        {"before the first rename", Step::Rename, "a.zip", 1},
        {"before the rename of a file that had no old one", Step::Rename, "c.zip", 1},
        {"before the removal of the signature", Step::Remove, "m.sig", 1},
        {"before the manifest, the last", Step::Rename, "m.cfg", 1},
        {"before the backups and the journal go", Step::Remove, ".vqrn-webupdate.journal", 1},
        {"in the undo of a failed rename", Step::Rename, "a.zip", 2, "b.zip", false, &kVecchio},
        {"in the undo, at a file that had no old one", Step::Remove, "c.zip", 1, "m.cfg", false, &kVecchio},
        {"without links, between the backup and the new file", Step::Rename, "b.zip", 2, nullptr, true},
        {"without links, in the undo", Step::Rename, "a.zip", 3, "c.zip", true, &kVecchio},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.cosa);
        fs::remove_all(cartella);
        SetUp();
        const pid_t figlio = ::fork();
        ASSERT_GE(figlio, 0);
        if (figlio == 0) {
            int viste = 0;
            bool fallito = false;
            Pubblica([&](Step passo, const std::string& percorso) {
                if (passo == caso.passo && Tocca(percorso, caso.file) && ++viste == caso.volta) {
                    ::kill(::getpid(), SIGKILL);
                }
                if (caso.fallisce && !fallito && passo == Step::Rename && Tocca(percorso, caso.fallisce)) {
                    fallito = true;
                    return EIO;
                }
                return caso.senzaCollegamenti && passo == Step::Link ? EPERM : 0;
            });
            ::_exit(0);
        }
        int stato = 0;
        ASSERT_EQ(::waitpid(figlio, &stato, 0), figlio);
        ASSERT_TRUE(WIFSIGNALED(stato)) << "not killed";
        EXPECT_TRUE(fs::exists(cartella / ReplacementSet::kJournal));
        EXPECT_TRUE(ReplacementSet::Repair(cartella.string(), {}));
        EXPECT_EQ(Leggi(cartella), *caso.atteso);
    }
}

TEST_F(ReplacementSetTest, AJournalThatIsNotOneIsRefusedAndNothingMoves) {
    const std::string intestazione = "vqrn-webupdate journal 1\nforward\n";
    for (const std::string& giornale : {std::string("altro\n"), intestazione + "a.zip\t../fuori\t\n",
                                        intestazione + "../a.zip\t\t\n", intestazione + "a.zip\t.~a.zip.abcdef"}) {
        SCOPED_TRACE(giornale);
        fixtures::WriteFile(cartella / ReplacementSet::kJournal, giornale);
        try {
            ReplacementSet::Repair(cartella.string(), {});
            ADD_FAILURE() << "repaired";
        } catch (const SetError& errore) {
            EXPECT_EQ(errore.Path(), (cartella / ReplacementSet::kJournal).string());
        }
        fs::remove(cartella / ReplacementSet::kJournal);
        EXPECT_EQ(Leggi(cartella), kVecchio);
    }
}

}  // namespace
}  // namespace platform
