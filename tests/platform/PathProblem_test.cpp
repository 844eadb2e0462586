/*
 * Checks the functions that explain why a path cannot serve as a folder, as a file, or as a folder
 * to be created. FolderProblem and FileProblem return the system's error text, or an empty string
 * when nothing is wrong. FolderCreationProblem also returns the path that is in the way, which may
 * be the parent and not the path asked about.
 */
#include "platform/PathProblem.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "fixtures/TempDir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// One installation's worth of paths: a folder, a file, and names that are not there.
class ProblemaPercorso : public ::testing::Test {
protected:
    // Runs after the member initialisers below, so the paths are already set. `manca` is
    // deliberately not created.
    ProblemaPercorso() {
        fs::create_directories(cartella);
        fixtures::WriteFile(file, "x");
    }
    // Has to come before the paths, which are built from it.
    fixtures::TempDir dir;
    std::string cartella = dir.File("cartella");
    std::string file = dir.File("file");
    std::string manca = dir.File("manca");
};

TEST_F(ProblemaPercorso, EachCheckGivesTheSystemsReasonOrNothing) {
    struct Caso {
        const char* nome;
        std::string cartella, file;  // FolderProblem and FileProblem of `percorso`
        std::string percorso;
    };
    // In these rows `cartella` and `file` are the fixture's paths, while the fields of the same
    // names in Caso hold expected messages. A path below a regular file gives "Not a directory" in
    // both columns, because the lookup stops at the file before it can find the last name missing.
    const Caso casi[] = {
        {"a folder", "", "Is a directory", cartella},
        {"a file", "Not a directory", "", file},
        {"nothing there", "No such file or directory", "No such file or directory", manca},
        {"under a file", "Not a directory", "Not a directory", file + "/sotto"},
        {"no name", "No such file or directory", "No such file or directory", ""},
    };
    for (const Caso& caso : casi) {
        EXPECT_EQ(FolderProblem(caso.percorso), caso.cartella) << caso.nome;
        EXPECT_EQ(FileProblem(caso.percorso), caso.file) << caso.nome;
    }
}

TEST_F(ProblemaPercorso, AFolderToCreateNamesWhatStandsInItsWay) {
    struct Caso {
        const char* nome;
        std::string percorso;
        PathFault atteso;
    };
    // An empty PathFault means the folder can be created or is already there. For manca/nuova the
    // fault names manca, since a single missing level is acceptable but its parent must exist.
    // With a trailing separator the parent is still `cartella`; taking the text before the last
    // slash would wrongly demand that "nuova" exist.
    const Caso casi[] = {
        {"a new folder in a folder", cartella + "/nuova", {}},
        {"one that exists", cartella, {}},
        {"a trailing separator", cartella + "/nuova/", {}},
        {"a file of that name", file, {file, "File exists"}},
        {"a missing parent", manca + "/nuova", {manca, "No such file or directory"}},
        {"a file as parent", file + "/nuova", {file, "Not a directory"}},
    };
    for (const Caso& caso : casi) {
        const PathFault causa = FolderCreationProblem(caso.percorso);
        EXPECT_EQ(causa.path, caso.atteso.path) << caso.nome;
        EXPECT_EQ(causa.reason, caso.atteso.reason) << caso.nome;
    }
}

}  // namespace
}  // namespace platform
