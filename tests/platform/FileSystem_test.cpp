#include "platform/FileSystem.h"

#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>

#include "fixtures/FileSizeLimit.h"
#include "fixtures/TempDir.h"
#include "platform/AtomicFile.h"
#include "platform/VqErrore.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using fixtures::Names;
using fixtures::ReadFile;
using fixtures::WriteFile;

/// The run-time number that `action` raised, 0 when it raised none. Every raised error must
/// carry the application's title and the standard text, followed by the system's reason when a
/// system call failed and its words are not the standard text's.
int32_t ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const platform::VqErrore& error) {
        EXPECT_EQ(error.Sorgente(), platform::TitoloApplicazione());
        const std::string standard = platform::DescrizioneStandard(error.Numero());
        EXPECT_EQ(error.Descrizione(), error.Motivo().empty() || error.Motivo() == standard
                                           ? standard
                                           : standard + ": " + error.Motivo());
        return error.Numero();
    }
    return 0;
}

/// File access as an ordinary user: root passes every permission check, so a test run as root
/// switches its file-system identity to nobody for a while.
class AsOrdinaryUser {
  public:
    AsOrdinaryUser() {
        if (::geteuid() == 0) {
            ::setfsgid(65534);
            ::setfsuid(65534);
        }
    }
    ~AsOrdinaryUser() {
        if (::geteuid() == 0) {
            ::setfsuid(0);
            ::setfsgid(0);
        }
    }
};

using fixtures::FileSizeLimit;

mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 0777;
}

TEST(JoinPath, AddsExactlyOneSeparator) {
    struct Case {
        std::string folder, name, joined;
    };
    const Case cases[] = {
        {"/srv/agg", "Download", "/srv/agg/Download"},
        {"/srv/agg/", "Download", "/srv/agg/Download"},
        {"/srv/agg", "/Download", "/srv/agg/Download"},
        {"/", "etc", "/etc"},
        {"", "Nuovo", "Nuovo"},
        {"/srv/agg", "", "/srv/agg"},
        {"rel", "Tmp_Vequor Server RN.zip", "rel/Tmp_Vequor Server RN.zip"},
    };
    FileSystem fso;
    for (const Case& c : cases) {
        EXPECT_EQ(JoinPath(c.folder, c.name), c.joined) << c.folder << " + " << c.name;
        EXPECT_EQ(fso.BuildPath(c.folder, c.name), c.joined);
    }
}

TEST(FileSystem, TellsFoldersFromFiles) {
    fixtures::TempDir tmp;
    WriteFile(tmp.Path() / "file.txt", "x");
    fs::create_directory(tmp.Path() / "folder");
    fs::create_symlink(tmp.Path() / "file.txt", tmp.Path() / "link-to-file");
    fs::create_symlink(tmp.Path() / "folder", tmp.Path() / "link-to-folder");
    ::mkfifo(tmp.File("fifo").c_str(), 0644);
    struct Case {
        std::string path;
        bool folder, file;
    };
    const Case cases[] = {
        {tmp.File("file.txt"), false, true},     {tmp.File("folder"), true, false},
        {tmp.File("link-to-file"), false, true}, {tmp.File("link-to-folder"), true, false},
        {tmp.File("fifo"), false, false},        {tmp.File("missing"), false, false},
        {tmp.File("missing/x"), false, false},   {"", false, false},
    };
    FileSystem fso;
    for (const Case& c : cases) {
        EXPECT_EQ(fso.FolderExists(c.path), c.folder) << c.path;
        EXPECT_EQ(fso.FileExists(c.path), c.file) << c.path;
    }
}

TEST(FileSystem, CreateFolderMakesOneLevelAndBindsIt) {
    fixtures::TempDir tmp;
    FileSystem fso;
    const Folder created = fso.CreateFolder(tmp.File("Download"));
    EXPECT_TRUE(fso.FolderExists(tmp.File("Download")));
    EXPECT_EQ(created.Path(), tmp.File("Download"));
    EXPECT_EQ(fso.GetFolder(tmp.File("Download") + "/").Path(), tmp.File("Download"));
}

TEST(FileSystem, CreateFolderRefusesWhatCannotBeMade) {
    fixtures::TempDir tmp;
    WriteFile(tmp.Path() / "file", "x");
    fs::create_directory(tmp.Path() / "existing");
    fs::create_directory(tmp.Path() / "locked");
    fs::permissions(tmp.Path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(tmp.Path() / "locked", fs::perms::owner_read | fs::perms::owner_exec |
                                               fs::perms::others_read | fs::perms::others_exec);
    struct Case {
        std::string path;
        int32_t error;
    };
    const Case cases[] = {
        {tmp.File("existing"), 58},
        {tmp.File("file"), 58},
        {tmp.File("missing/child"), 76},
        {"", 76},
    };
    FileSystem fso;
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf([&] { fso.CreateFolder(c.path); }), c.error) << c.path;
    {
        AsOrdinaryUser user;
        EXPECT_EQ(ErrorOf([&] { fso.CreateFolder(tmp.File("locked/child")); }), 70);
    }
    EXPECT_FALSE(fs::exists(tmp.Path() / "locked" / "child"));
}

TEST(FileSystem, GetFolderGivesTheAbsolutePathAndWhatItHolds) {
    fixtures::TempDir tmp;
    WriteFile(tmp.Path() / "b.txt", "b");
    WriteFile(tmp.Path() / "a.txt", "a");
    fs::create_directory(tmp.Path() / "sub");
    fs::create_directory_symlink(tmp.Path() / "sub", tmp.Path() / "link");
    FileSystem fso;
    const Folder folder = fso.GetFolder(fs::relative(tmp.Path() / "sub" / "..").string());
    EXPECT_EQ(folder.Path(), tmp.Path().string());
    EXPECT_EQ(folder.Files(),
              (std::vector<std::string>{tmp.File("a.txt"), tmp.File("b.txt"), tmp.File("link")}));
    EXPECT_EQ(folder.SubFolders(), std::vector<std::string>{tmp.File("sub")});

    EXPECT_EQ(ErrorOf([&] { fso.GetFolder(tmp.File("missing")); }), 76);
    EXPECT_EQ(ErrorOf([&] { fso.GetFolder(tmp.File("a.txt")); }), 76);
    const Folder gone = fso.GetFolder(tmp.File("sub"));
    fs::remove(tmp.Path() / "sub");
    EXPECT_EQ(ErrorOf([&] { gone.Files(); }), 76);
}

TEST(FileSystem, CopyFileReplacesTheDestinationWithAnExactCopy) {
    fixtures::TempDir tmp;
    const std::string source = tmp.File("src/Vequor Server RN.zip");
    WriteFile(source, std::string(300000, 'z') + "end");
    fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const auto stamp = fs::last_write_time(source) - std::chrono::hours(30);
    fs::last_write_time(source, stamp);
    // A read-only file of the same name must not block later runs.
    const fs::path target = tmp.Path() / "dst" / "Vequor Server RN.zip";
    WriteFile(target, "old");
    fs::permissions(target, fs::perms::owner_read);

    FileSystem fso;
    fso.CopyFile(source, target.string());
    EXPECT_EQ(ReadFile(target), ReadFile(source));
    EXPECT_EQ(ModeOf(target), 0640u);
    EXPECT_EQ(fs::last_write_time(target), stamp);
    EXPECT_EQ(Names(tmp.Path() / "dst"), std::vector<std::string>{"Vequor Server RN.zip"});

    fs::create_directory(tmp.Path() / "into");
    fso.CopyFile(source, tmp.File("into") + "/");
    EXPECT_EQ(ReadFile(tmp.Path() / "into" / "Vequor Server RN.zip"), ReadFile(source));
}

TEST(FileSystem, AFailedCopyLeavesTheDestinationAsItWas) {
    fixtures::TempDir tmp;
    WriteFile(tmp.Path() / "src" / "new.cfg", "new");
    WriteFile(tmp.Path() / "dst" / "new.cfg", "old");
    fs::create_directory(tmp.Path() / "dst" / "folder");
    struct Case {
        const char* what;
        std::string source, destination;
        bool overwrite;
        int32_t error;
    };
    const Case cases[] = {
        {"no overwrite", tmp.File("src/new.cfg"), tmp.File("dst/new.cfg"), false, 58},
        {"missing source", tmp.File("src/none.cfg"), tmp.File("dst/new.cfg"), true, 53},
        {"missing source folder", tmp.File("none/new.cfg"), tmp.File("dst/new.cfg"), true, 76},
        {"source is a folder", tmp.File("src"), tmp.File("dst/new.cfg"), true, 53},
        {"missing destination folder", tmp.File("src/new.cfg"), tmp.File("none/new.cfg"), true, 76},
        {"destination is a folder", tmp.File("src/new.cfg"), tmp.File("dst/folder"), true, 70},
    };
    FileSystem fso;
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorOf([&] { fso.CopyFile(c.source, c.destination, c.overwrite); }), c.error)
            << c.what;
        EXPECT_EQ(ReadFile(tmp.Path() / "dst" / "new.cfg"), "old") << c.what;
        EXPECT_EQ(Names(tmp.Path() / "dst"), (std::vector<std::string>{"folder", "new.cfg"}))
            << c.what;
    }
}

TEST(FileSystem, ACopyFromAFolderFollowsOnlyLinksThatStayInsideIt) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& folder)> make;  // a.zip and what it leads to
        const char* copied;   // the content copied, or nullptr
        const char* outside;  // where the name leads, under the test's folder, or nullptr
        int32_t error = 0;
    };
    const Case cases[] = {
        {"a plain file", [](const fs::path& f) { WriteFile(f / "a.zip", "plain"); }, "plain", nullptr},
        {"a link to a versioned file beside it",
         [](const fs::path& f) {
             WriteFile(f / "a-2.1.zip", "versioned");
             fs::create_symlink("a-2.1.zip", f / "a.zip");
         },
         "versioned", nullptr},
        {"an absolute link to a file inside",
         [](const fs::path& f) {
             WriteFile(f / "old" / "a.zip", "absolute");
             fs::create_symlink(f / "old" / "a.zip", f / "a.zip");
         },
         "absolute", nullptr},
        {"a link through a linked subfolder that stays inside",
         [](const fs::path& f) {
             WriteFile(f / "archive" / "2.1" / "a.zip", "nested");
             fs::create_symlink("archive/2.1", f / "current");
             fs::create_symlink("current/../2.1/a.zip", f / "a.zip");
         },
         "nested", nullptr},
        {"a link to a file outside",
         [](const fs::path& f) { fs::create_symlink(f.parent_path() / "outside" / "secret", f / "a.zip"); }, nullptr,
         "outside/secret"},
        {"a relative link that climbs out",
         [](const fs::path& f) { fs::create_symlink("../outside/secret", f / "a.zip"); }, nullptr, "outside/secret"},
        {"a link whose folder on the way leads out",
         [](const fs::path& f) {
             fs::create_symlink("../outside", f / "versions");
             fs::create_symlink("versions/secret", f / "a.zip");
         },
         nullptr, "outside/secret"},
        {"a link to a file outside that is missing",
         [](const fs::path& f) { fs::create_symlink("../outside/none", f / "a.zip"); }, nullptr, nullptr, 53},
        {"a link to the folder itself", [](const fs::path& f) { fs::create_symlink(".", f / "a.zip"); }, nullptr,
         nullptr, 53},
    };
    FileSystem fso;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::TempDir tmp;
        const fs::path base = fs::canonical(tmp.Path());
        WriteFile(base / "outside" / "secret", "secret");
        fs::create_directories(base / "share");
        c.make(base / "share");
        // The folder given may itself be a link (a mount point, a share): its real path bounds it.
        fs::create_symlink("share", base / "search");
        const fs::path target = base / "dst" / "Tmp_a.zip";
        fs::create_directories(target.parent_path());
        std::string outside;
        EXPECT_EQ(ErrorOf([&] { outside = fso.CopyFileFromFolder((base / "search").string(), "a.zip", target.string()); }),
                  c.error);
        EXPECT_EQ(outside, c.outside ? (base / c.outside).string() : "");
        EXPECT_EQ(ReadFile(target), c.copied ? c.copied : "");
        EXPECT_EQ(Names(target.parent_path()), c.copied ? std::vector<std::string>{"Tmp_a.zip"} : std::vector<std::string>{})
            << "nothing else, not even a temporary";
    }
}

TEST(FileSystem, ACopyOntoAFullDiskKeepsTheOldFile) {
    fixtures::TempDir tmp;
    WriteFile(tmp.Path() / "big.zip", std::string(1 << 20, 'b'));
    WriteFile(tmp.Path() / "dst" / "big.zip", "good old copy");
    FileSystem fso;
    int32_t error = 0;
    {
        FileSizeLimit full(64 * 1024);
        error = ErrorOf([&] { fso.CopyFile(tmp.File("big.zip"), tmp.File("dst/big.zip")); });
    }
    EXPECT_EQ(error, 61);
    EXPECT_EQ(ReadFile(tmp.Path() / "dst" / "big.zip"), "good old copy");
    EXPECT_EQ(Names(tmp.Path() / "dst"), std::vector<std::string>{"big.zip"});
}

TEST(FileSystem, ACopyIntoAFolderWithoutRightsIsDenied) {
    fixtures::TempDir tmp;
    WriteFile(tmp.Path() / "a.txt", "a");
    fs::create_directory(tmp.Path() / "locked");
    fs::permissions(tmp.Path(),
                    fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(tmp.Path() / "a.txt", fs::perms::owner_all | fs::perms::others_read);
    fs::permissions(tmp.Path() / "locked", fs::perms::owner_read | fs::perms::owner_exec |
                                               fs::perms::others_read | fs::perms::others_exec);
    FileSystem fso;
    AsOrdinaryUser user;
    EXPECT_EQ(ErrorOf([&] { fso.CopyFile(tmp.File("a.txt"), tmp.File("locked/a.txt")); }), 70);
    EXPECT_FALSE(fs::exists(tmp.Path() / "locked" / "a.txt"));
}

TEST(FileSystem, DeleteFileRemovesFilesAndHonoursReadOnly) {
    fixtures::TempDir tmp;
    WriteFile(tmp.Path() / "plain.zip", "p");
    WriteFile(tmp.Path() / "readonly.zip", "r");
    fs::permissions(tmp.Path() / "readonly.zip", fs::perms::owner_read | fs::perms::group_read);
    WriteFile(tmp.Path() / "target.txt", "t");
    fs::create_symlink(tmp.Path() / "target.txt", tmp.Path() / "link");
    fs::create_directory(tmp.Path() / "folder");
    FileSystem fso;

    EXPECT_EQ(ErrorOf([&] { fso.DeleteFile(tmp.File("readonly.zip")); }), 70);
    EXPECT_TRUE(fs::exists(tmp.Path() / "readonly.zip"));
    struct Case {
        std::string path;
        bool force;
        int32_t error;
    };
    const Case cases[] = {
        {tmp.File("plain.zip"), false, 0},  {tmp.File("readonly.zip"), true, 0},
        {tmp.File("link"), false, 0},       {tmp.File("plain.zip"), true, 53},
        {tmp.File("none/x.zip"), true, 76}, {tmp.File("folder"), true, 53},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorOf([&] { fso.DeleteFile(c.path, c.force); }), c.error) << c.path;
    }
    EXPECT_EQ(Names(tmp.Path()), (std::vector<std::string>{"folder", "target.txt"}));
}

TEST(FileSystem, DeleteFolderRemovesTheWholeTreeButNeverFollowsLinks) {
    fixtures::TempDir tmp;
    const fs::path tree = tmp.Path() / "Download";
    WriteFile(tree / "Tmp_VQRNPatch.zip", "p");
    WriteFile(tree / "deep" / "er" / "readonly.txt", "r");
    fs::permissions(tree / "deep" / "er" / "readonly.txt", fs::perms::owner_read);
    fs::permissions(tree / "deep" / "er", fs::perms::owner_read | fs::perms::owner_exec);
    WriteFile(tmp.Path() / "outside" / "keep.txt", "keep");
    fs::create_directory_symlink(tmp.Path() / "outside", tree / "link-to-outside");
    fs::create_symlink(tmp.Path() / "outside" / "keep.txt", tree / "deep" / "link-to-file");
    FileSystem fso;

    EXPECT_EQ(ErrorOf([&] { fso.DeleteFolder(tree.string()); }), 70);
    EXPECT_EQ(ErrorOf([&] { fso.DeleteFolder(tree.string(), true); }), 0);
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_EQ(ReadFile(tmp.Path() / "outside" / "keep.txt"), "keep");

    fs::create_directory_symlink(tmp.Path() / "outside", tmp.Path() / "link");
    EXPECT_EQ(ErrorOf([&] { fso.DeleteFolder(tmp.File("link"), true); }), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp.Path() / "link")));
    EXPECT_EQ(ReadFile(tmp.Path() / "outside" / "keep.txt"), "keep");

    EXPECT_EQ(ErrorOf([&] { fso.DeleteFolder(tmp.File("missing"), true); }), 76);
    EXPECT_EQ(ErrorOf([&] { fso.DeleteFolder(tmp.File("outside/keep.txt"), true); }), 76);
}

TEST(FileSystem, ForcedDeleteEmptiesReadOnlyFoldersForOrdinaryUsers) {
    fixtures::TempDir tmp;
    fs::permissions(tmp.Path(), fs::perms::all);
    const fs::path tree = tmp.Path() / "tree";
    WriteFile(tree / "sub" / "file.txt", "f");
    for (const fs::path& p : {tree, tree / "sub", tree / "sub" / "file.txt"}) {
        ::chown(p.c_str(), 65534, 65534);
    }
    fs::permissions(tree / "sub", fs::perms::owner_read | fs::perms::owner_exec);
    FileSystem fso;
    AsOrdinaryUser user;
    EXPECT_EQ(ErrorOf([&] { fso.DeleteFolder(tree.string(), true); }), 0);
    EXPECT_FALSE(fs::exists(tree));
}

// The temporaries of the atomic-write scheme directly in `folder`.
std::vector<std::string> TemporariesIn(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& name : Names(folder)) {
        if (AtomicFile::IsTemporary(name)) found.push_back(name);
    }
    return found;
}

TEST(FileSystem, MoveFileRenamesOverTheDestinationOnOneFileSystem) {
    fixtures::TempDir tmp;
    const fs::path source = tmp.Path() / "Download/Tmp_a.zip", target = tmp.Path() / "Nuovo/a.zip";
    WriteFile(source, "nuovo");
    WriteFile(target, "vecchio");
    fs::permissions(target, fs::perms::owner_read);
    struct stat before {};
    ::stat(source.c_str(), &before);
    FileSystem().MoveFile(source.string(), target.string());
    struct stat after {};
    ::stat(target.c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino) << "renamed, not copied";
    EXPECT_EQ(ReadFile(target), "nuovo");
    EXPECT_FALSE(fs::exists(source));

    // Two names of one file: the source name goes all the same.
    fs::create_hard_link(target, source);
    FileSystem().MoveFile(source.string(), target.string());
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(ReadFile(target), "nuovo");

    EXPECT_EQ(ErrorOf([&] { FileSystem().MoveFile(source.string(), target.string()); }), 53);
    WriteFile(source, "x");
    fs::create_directories(tmp.Path() / "Nuovo/cartella");
    EXPECT_EQ(ErrorOf([&] { FileSystem().MoveFile(source.string(), (tmp.Path() / "Nuovo/cartella").string()); }), 70);
    EXPECT_EQ(ReadFile(source), "x") << "the source stays when the move fails";
}

TEST(FileSystem, LinkOrCopyFileGivesASecondNameOnOneFileSystem) {
    fixtures::TempDir tmp;
    const fs::path source = tmp.Path() / "Nuovo/a.zip", target = tmp.Path() / "Pubblicazione/a.zip";
    WriteFile(source, "nuovo");
    WriteFile(target, "vecchio");
    FileSystem().LinkOrCopyFile(source.string(), target.string());
    EXPECT_EQ(ReadFile(target), "nuovo");
    EXPECT_EQ(fs::hard_link_count(target), 2u);
    EXPECT_EQ(ReadFile(source), "nuovo") << "the source stays";
    // Again onto itself: nothing changes and nothing is left behind.
    FileSystem().LinkOrCopyFile(source.string(), target.string());
    EXPECT_EQ(fs::hard_link_count(target), 2u);
    EXPECT_TRUE(TemporariesIn(tmp.Path() / "Pubblicazione").empty());
    EXPECT_EQ(ErrorOf([&] { FileSystem().LinkOrCopyFile((tmp.Path() / "nessuno").string(), target.string()); }), 53);
}

TEST(FileSystem, AcrossFileSystemsMovesAndLinksBecomeWholeCopies) {
    const fs::path shm = "/dev/shm";
    fixtures::TempDir here;
    struct stat hereStat {}, shmStat {};
    if (::stat(shm.c_str(), &shmStat) != 0 || ::stat(here.Path().c_str(), &hereStat) != 0 ||
        shmStat.st_dev == hereStat.st_dev) {
        GTEST_SKIP() << "no second file system at " << shm;
    }
    fixtures::TempDir there(shm);
    const std::string content = std::string(3 << 20, 'z') + "fine";
    const fs::path source = here.Path() / "a.zip";
    WriteFile(source, content);
    WriteFile(there.Path() / "a.zip", "vecchio");
    FileSystem().LinkOrCopyFile(source.string(), (there.Path() / "a.zip").string());
    EXPECT_EQ(ReadFile(there.Path() / "a.zip"), content);
    EXPECT_EQ(fs::hard_link_count(there.Path() / "a.zip"), 1u);
    EXPECT_TRUE(fs::exists(source));

    FileSystem().MoveFile(source.string(), (there.Path() / "b.zip").string());
    EXPECT_EQ(ReadFile(there.Path() / "b.zip"), content);
    EXPECT_FALSE(fs::exists(source));
    EXPECT_TRUE(TemporariesIn(there.Path()).empty());
}

TEST(FileSystem, DeleteTemporariesRemovesOnlyWhatAtomicWritersLeft) {
    fixtures::TempDir tmp;
    const fs::path root = tmp.Path() / "Aggiornamenti";
    const std::vector<fs::path> left = {root / ".~VQRNUpdate.exe.Ab12Cd", root / "Nuovo/Setup/.~a.msi.zzzzzz"};
    const std::vector<fs::path> kept = {root / "VQRNUpdate.exe", root / ".~vqrn", root / "Nuovo/Setup/a.msi",
                                        tmp.Path() / "Altrove/.~b.msi.Ab12Cd"};
    for (const auto& f : left) WriteFile(f, "mezzo");
    for (const auto& f : kept) WriteFile(f, "intero");
    // A link to a folder elsewhere is not followed.
    fs::create_directory_symlink(tmp.Path() / "Altrove", root / "Nuovo/collegamento");

    FileSystem().DeleteTemporaries(root.string(), false);
    EXPECT_FALSE(fs::exists(left[0]));
    EXPECT_TRUE(fs::exists(left[1])) << "subfolders only when asked";
    FileSystem().DeleteTemporaries(root.string(), true);
    EXPECT_FALSE(fs::exists(left[1]));
    for (const auto& f : kept) EXPECT_EQ(ReadFile(f), "intero") << f;
    EXPECT_NO_THROW(FileSystem().DeleteTemporaries((tmp.Path() / "nessuna").string(), true));
}

}  // namespace
}  // namespace platform
