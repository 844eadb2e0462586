/*
 * Checks that AtomicFile replaces a target in one step or leaves it alone. Content goes to a
 * temporary in the target's folder, and Commit puts that in the target's place; an object
 * destroyed before that takes its temporary with it. Most tests run over both entries of kForms,
 * so naming the target by path and by open folder must behave alike. Comparisons of folder
 * listings count on Names giving the entries in sorted order.
 */
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/FileSizeLimit.h"
#include "fixtures/TempDir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using Durability = AtomicFile::Durability;
using fixtures::Names;
using fixtures::ReadFile;
using fixtures::WriteFile;

// The mask can only be read by setting it, so a throwaway value goes in and the old one straight
// back. It belongs to the whole process, so files made by another thread in between would get 022.
mode_t Umask() {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

/// The two ways a caller names the target: by its path, or as an entry of an open folder
/// (whose descriptor the caller may close at once).
struct Form {
    const char* name;
    std::function<std::unique_ptr<AtomicFile>(const fs::path& folder, const std::string& entry,
                                              mode_t mode, Durability durability)>
        open;
};

const Form kForms[] = {
    {"by path",
     [](const fs::path& folder, const std::string& entry, mode_t mode, Durability durability) {
         return std::make_unique<AtomicFile>((folder / entry).string(), mode, durability);
     }},
    {"in an open folder",
     [](const fs::path& folder, const std::string& entry, mode_t mode, Durability durability) {
         // This descriptor closes when the lambda returns, before any Write or Commit, so these
         // cases pass only if the object doesn't need the caller's descriptor afterwards.
         const UniqueFd open(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
         return std::make_unique<AtomicFile>(open.Get(), entry, mode, durability);
     }},
};

TEST(AtomicFile, CommitPutsTheWholeNewFileInPlaceAndLeavesOnlyIt) {
    for (const Form& form : kForms) {
        for (const Durability durability : {Durability::Synced, Durability::Unsynced}) {
            SCOPED_TRACE(form.name);
            fixtures::TempDir dir;
            WriteFile(dir.Path() / "target.ini", "old");
            const auto file = form.open(dir.Path(), "target.ini", 0640, durability);
            ASSERT_TRUE(*file) << file->Error();

            // Until the commit, the new content sits in one hidden temporary beside the target.
            const std::vector<std::string> during = Names(dir.Path());
            // The old target and the temporary; the temporary comes first because a dot sorts
            // before a letter.
            ASSERT_EQ(during.size(), 2u);
            EXPECT_TRUE(AtomicFile::IsTemporaryFor(during[0], "target.ini")) << during[0];
            EXPECT_EQ(file->Write("new "), 0);
            EXPECT_EQ(file->Write("content"), 0);
            // Both writes have succeeded, yet a reader of the target still sees the old content.
            EXPECT_EQ(ReadFile(dir.Path() / "target.ini"), "old");

            ASSERT_EQ(file->Commit(), 0);
            EXPECT_EQ(ReadFile(dir.Path() / "target.ini"), "new content");
            EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"target.ini"});
            struct stat info {};
            ASSERT_EQ(::stat((dir.Path() / "target.ini").c_str(), &info), 0);
            // The requested mode is cut by the process mask, as with open: 0640 stays 0640 under
            // 022 and becomes 0600 under 077.
            EXPECT_EQ(info.st_mode & 0777, 0640u & ~Umask());
            // After a commit the object holds no open file and tests false.
            EXPECT_FALSE(*file);
        }
    }
}

TEST(AtomicFile, AFailureLeavesTheTargetAsItWasAndNoTemporary) {
    // The error is what the act itself returns. It is 0 for the dropped file, whose write succeeds
    // and which is simply never committed.
    const struct {
        const char* what;
        const char* target;
        int error;
        std::function<int(AtomicFile&)> act;
    } cases[] = {
        {"dropped without a commit", "keep.txt", 0,
         [](AtomicFile& file) { return file.Write("half"); }},
        {"a write past the size limit", "keep.txt", EFBIG,
         [](AtomicFile& file) {
             // The limit lasts only for this lambda, so the files checked afterwards are handled
             // without it.
             fixtures::FileSizeLimit full(1024);
             return file.Write(std::string(4096, 'x'));
         }},
        {"a rename onto a folder", "busy", EISDIR,
         [](AtomicFile& file) {
             // The write succeeds because it goes to the temporary; the folder is in the way only
             // at the rename.
             EXPECT_EQ(file.Write("new"), 0);
             return file.Commit();
         }},
    };
    for (const Form& form : kForms) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(form.name) + ", " + c.what);
            fixtures::TempDir dir;
            WriteFile(dir.Path() / "keep.txt", "old");
            WriteFile(dir.Path() / "busy" / "inside", "in");
            {
                // The inner scope destroys the object before the folder is listed, so a temporary
                // still there afterwards is a real leftover.
                const auto file = form.open(dir.Path(), c.target, 0644, Durability::Synced);
                ASSERT_TRUE(*file) << file->Error();
                EXPECT_EQ(c.act(*file), c.error);
            }
            EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"busy", "keep.txt"}));
            EXPECT_EQ(ReadFile(dir.Path() / "keep.txt"), "old");
            EXPECT_EQ(ReadFile(dir.Path() / "busy" / "inside"), "in");
        }
    }
}

TEST(AtomicFile, ATemporaryThatCannotBeMadeIsReportedAndCreatesNothing) {
    fixtures::TempDir dir;
    const UniqueFd folder(::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const struct {
        const char* what;
        std::function<std::unique_ptr<AtomicFile>()> open;
        int error;
    } cases[] = {
        {"a missing folder",
         [&] {
             return std::make_unique<AtomicFile>(dir.File("no/x.ini"), 0644, Durability::Synced);
         },
         ENOENT},
        {"a path that names a folder",
         [&] {
             // The trailing slash leaves no entry name to write to.
             return std::make_unique<AtomicFile>(dir.Path().string() + "/", 0644,
                                                 Durability::Synced);
         },
         EISDIR},
        {"an entry name with a separator",
         [&] {
             return std::make_unique<AtomicFile>(folder.Get(), "a/b", 0644, Durability::Synced);
         },
         EINVAL},
        {"a folder descriptor that is not open",
         [] { return std::make_unique<AtomicFile>(-1, "a", 0644, Durability::Synced); }, EBADF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = c.open();
        EXPECT_FALSE(*file);
        EXPECT_EQ(file->Error(), c.error);
        // The error of the failed opening sticks: Write and Commit return the same number and
        // touch nothing.
        EXPECT_EQ(file->Write("x"), c.error);
        EXPECT_EQ(file->Commit(), c.error);
        EXPECT_TRUE(Names(dir.Path()).empty());
    }
}

TEST(AtomicFile, AnEntryThatIsALinkIsReplacedAndWhatItPointsToIsNot) {
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        fixtures::TempDir dir;
        WriteFile(dir.Path() / "outside", "theirs");
        fs::create_directory(dir.Path() / "inner");
        // A relative link resolves from the folder that holds it, so this one reaches the file
        // beside inner.
        fs::create_symlink("../outside", dir.Path() / "inner" / "entry");
        const auto file = form.open(dir.Path() / "inner", "entry", 0644, Durability::Synced);
        ASSERT_EQ(file->Write("ours"), 0);
        ASSERT_EQ(file->Commit(), 0);
        // The status is taken without following links; otherwise a link left in place would pass
        // as the regular file it points to.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.Path() / "inner" / "entry")));
        EXPECT_EQ(ReadFile(dir.Path() / "inner" / "entry"), "ours");
        EXPECT_EQ(ReadFile(dir.Path() / "outside"), "theirs");
    }
}

TEST(AtomicFile, ANameAsLongAsTheFileSystemAllowsStillGetsATemporary) {
    fixtures::TempDir dir;
    // With the two leading characters, the dot and six random ones, a full temporary name would
    // take 259 bytes, over the usual limit of 255. The temporary must carry a shortened name that
    // IsTemporaryFor still matches to the target.
    const std::string name(250, 'n');
    AtomicFile file(dir.File(name), 0644, Durability::Unsynced);
    ASSERT_TRUE(file) << file.Error();
    // The target doesn't exist before the commit, so the temporary is the only entry.
    EXPECT_TRUE(AtomicFile::IsTemporaryFor(Names(dir.Path()).front(), name));
    ASSERT_EQ(file.Commit(), 0);
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{name});
}

TEST(AtomicFile, TellsItsOwnTemporariesFromOtherFiles) {
    // A match needs the prefix, the exact target name, a dot and six letters or digits. For a.ini,
    // the name .~a.ini.bak.Q1w2E3 fails because .bak stands where the random part should begin.
    const struct {
        const char* entry;
        const char* target;
        bool temporary;
    } cases[] = {
        {".~a.ini.Q1w2E3", "a.ini", true},
        {".~a.ini.Q1w2E", "a.ini", false},       // one letter short
        {".~a.ini.Q1w2E3x", "a.ini", false},     // one letter more
        {".~a.ini.Q1-2E3", "a.ini", false},      // not a letter or digit
        {".~a.ini.bak.Q1w2E3", "a.ini", false},  // a temporary of a.ini.bak
        {".~a.ini.Q1w2E3", "a.ini.bak", false},
        {"a.ini.Q1w2E3", "a.ini", false},
        {"a.ini", "a.ini", false},
        {"a.ini.lock", "a.ini", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AtomicFile::IsTemporaryFor(c.entry, c.target), c.temporary)
            << c.entry << " for " << c.target;
    }
}

TEST(AtomicFile, TellsTheTemporariesOfAnyTargetFromOtherFiles) {
    // With no target given, whatever stands between the prefix and the last dot counts as its
    // name, as long as it isn't empty. So the a.ini.bak temporary passes here, while .~nota.txt
    // fails because only three letters follow its dot.
    const struct {
        const char* entry;
        bool temporary;
    } cases[] = {
        {".~a.ini.Q1w2E3", true},
        {".~Vequor Server RN.msi.zzzzzz", true},
        {".~a.ini.bak.Q1w2E3", true},
        {".~x.Q1w2E", false},   // one letter short
        {".~.Q1w2E3", false},   // no target name
        {".~a.ini.Q1-2E3", false},
        {"a.ini.Q1w2E3", false},
        {"~a.ini.Q1w2E3", false},
        {".~vqrn", false},
        {".~nota.txt", false},
    };
    for (const auto& c : cases) EXPECT_EQ(AtomicFile::IsTemporary(c.entry), c.temporary) << c.entry;
}

}  // namespace
}  // namespace platform
