/*
 * Checks RewriteLocked, which hands a file's current text to an edit and puts the edit's result in
 * the file's place, or returns the step and errno that stopped it. The tests work on real files in
 * temporary folders and compare content, mode, owner, inode and folder listing before and after. A
 * changed inode tells a replacement from a write in place, and the listing shows that only the
 * ".lock" file stays beside the target. Later tests cover symbolic links, failures at the lock,
 * read and replace steps, leftovers of killed writers, and many processes and threads competing
 * for one counter.
 */
#include "platform/LockedRewrite.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/FileSizeLimit.h"
#include "fixtures/Process.h"
#include "fixtures/TempDir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using Step = RewriteFailure::Step;
using fixtures::Names;
using fixtures::ReadFile;
using fixtures::WriteFile;

// Follows symbolic links, so a link reports the file it leads to. A failure is recorded without
// ending the test, and the caller then gets a zeroed structure.
struct stat Stat(const fs::path& file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    return info;
}

// Masks off the file-type bits and keeps permissions plus set-id and sticky bits: a regular file's
// 0100640 becomes 0640.
mode_t Mode(const fs::path& file) {
    return Stat(file).st_mode & 07777;
}

// Makes an edit that adds to whatever the file holds when the edit runs. The text is captured by
// copy, since the edit is called after the argument is gone.
RewriteEdit Append(std::string text) {
    return [text](std::string_view current) { return std::string(current) + text; };
}

// An empty optional means success, including when the edit declined to change anything.
bool Succeeded(const std::optional<RewriteFailure>& failure) {
    return !failure.has_value();
}

TEST(LockedRewrite, AChangeStartsFromTheFileAsItIsNowAndKeepsItsMode) {
    fixtures::TempDir dir;
    const std::string file = dir.File("f.ini");
    std::string seen = "<not called>";
    // Records its input and declines, so one edit shows both what was read and that nothing was
    // written. The marker in `seen` keeps an edit that never ran from passing for one that got an
    // empty text.
    const RewriteEdit decline = [&](std::string_view current) {
        seen = current;
        return std::nullopt;
    };

    ASSERT_TRUE(Succeeded(RewriteLocked(file, decline)));
    EXPECT_EQ(seen, "") << "a missing file reads as empty";
    EXPECT_FALSE(fs::exists(file)) << "a declined edit creates nothing";

    ASSERT_TRUE(Succeeded(RewriteLocked(file, Append("one"))));
    // umask can only be read by setting it, hence the second call that puts it back. With a mask
    // of 022 a new file is expected to have 0666 & ~022 = 0644.
    const mode_t umask = ::umask(022);
    ::umask(umask);
    EXPECT_EQ(Mode(file), 0666 & ~umask);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    ASSERT_TRUE(Succeeded(RewriteLocked(file, Append(" two"))));
    EXPECT_EQ(ReadFile(file), "one two");
    EXPECT_EQ(Mode(file), 0640u);

    // The inode is the evidence here: rewriting identical bytes through a replacement would leave
    // content and mode equal but change this number.
    const ino_t before = Stat(file).st_ino;
    ASSERT_TRUE(Succeeded(RewriteLocked(file, decline)));
    EXPECT_EQ(seen, "one two");
    EXPECT_EQ(Stat(file).st_ino, before) << "a declined edit leaves the very same file";
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"f.ini", "f.ini.lock"}));
}

// A rewrite by root, as an administrator's --salva-password, leaves the file its owner's, with
// its group and mode; a writer that may not keep them leaves the file as it was.
TEST(LockedRewrite, TheFileKeepsItsOwnerGroupAndModeOrIsNotRewritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to own files for others";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    fixtures::TempDir dir;
    // Open to everybody, so that a writer acting as nobody can create its lock and temporary here.
    // The EPERM cases then fail on ownership and not on access to the folder.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
    constexpr gid_t kNoOnesGroup = 54321;  // neither nobody's nor one of this process's groups
    struct Case {
        const char* what;
        uid_t owner;
        gid_t group;
        mode_t mode;
        bool asNobody;  // the writer's file-system identity is nobody's, without root's rights
        std::optional<int> error;
    };
    // The last two cases can read the file and work in its folder, but cannot give a new file the
    // old one's owner or group: nobody may not hand a file to root, nor to group 54321. The writer
    // must then give up with EPERM instead of installing a file with other ownership.
    const Case cases[] = {
        {"root rewrites nobody's file", nobody->pw_uid, nobody->pw_gid, 0640, false, std::nullopt},
        {"root rewrites a set-group-id file of nobody's", nobody->pw_uid, 0, 02640, false, std::nullopt},
        {"root rewrites its own", 0, 0, 0604, false, std::nullopt},
        {"nobody rewrites its own", nobody->pw_uid, nobody->pw_gid, 0600, true, std::nullopt},
        {"nobody may write root's file but not own it", 0, 0, 0666, true, EPERM},
        {"nobody owns it but is not in its group", nobody->pw_uid, kNoOnesGroup, 0660, true, EPERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir.Path() / "f.ini";
        fs::remove(file);
        // The lock outlives a rewrite, so it is removed too; otherwise a case run as nobody would
        // meet a lock file made by root in an earlier case.
        fs::remove(dir.Path() / "f.ini.lock");
        WriteFile(file, "old");
        ASSERT_EQ(::chown(file.c_str(), c.owner, c.group), 0);
        // The mode is set after the owner because chown may clear set-id bits.
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        const ino_t before = Stat(file).st_ino;
        std::optional<RewriteFailure> failure;
        if (c.asNobody) {
            // A separate thread carries the changed identity and ends with it, so the main thread
            // keeps root's rights for the checks and the next case. The join also makes `failure`
            // ready to read.
            std::thread([&] {
                // Per thread, and it drops root's rights on files with it.
                ::setfsgid(nobody->pw_gid);
                ::setfsuid(nobody->pw_uid);
                failure = RewriteLocked(file.string(), Append(" new"));
            }).join();
        } else {
            failure = RewriteLocked(file.string(), Append(" new"));
        }
        const struct stat after = Stat(file);
        EXPECT_EQ(after.st_uid, c.owner);
        EXPECT_EQ(after.st_gid, c.group);
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        if (c.error) {
            ASSERT_TRUE(failure.has_value());
            // The failure belongs to the Replace step: lock and read have already succeeded, and
            // the old content and inode show that the target itself was not touched.
            EXPECT_EQ(failure->step, Step::Replace);
            EXPECT_EQ(failure->error, *c.error);
            EXPECT_EQ(ReadFile(file), "old");
            EXPECT_EQ(after.st_ino, before);
        } else {
            EXPECT_FALSE(failure.has_value());
            EXPECT_EQ(ReadFile(file), "old new");
            EXPECT_NE(after.st_ino, before) << "replaced, not written in place";
        }
        EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"f.ini", "f.ini.lock"})) << "no temporary stays";
    }
}

TEST(LockedRewrite, ASymbolicLinkIsWrittenThroughAndStaysALink) {
    const struct {
        const char* what;
        std::function<void(const fs::path& folder)> make;  // makes "link" lead to "real/f.ini"
    } cases[] = {
        {"a relative link",
         [](const fs::path& d) { fs::create_symlink("real/f.ini", d / "link"); }},
        {"an absolute link",
         [](const fs::path& d) { fs::create_symlink(d / "real" / "f.ini", d / "link"); }},
        {"a chain of links through a linked folder",
         [](const fs::path& d) {
             // The chain runs link -> alias/hop -> real/hop -> real/f.ini. The last target,
             // "f.ini", is relative to the folder that holds "hop", so resolving it against the
             // folder of "link" would end at the wrong file.
             fs::create_directory_symlink("real", d / "alias");
             fs::create_symlink("alias/hop", d / "link");
             fs::create_symlink("f.ini", d / "real" / "hop");
         }},
    };
    for (const auto& c : cases) {
        // With a missing target the link dangles; the rewrite must create real/f.ini and not put a
        // regular file where the link is.
        for (const bool exists : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (exists ? "" : " to a missing file"));
            fixtures::TempDir dir;
            fs::create_directory(dir.Path() / "real");
            const fs::path real = dir.Path() / "real" / "f.ini";
            if (exists) {
                WriteFile(real, "old");
                ASSERT_EQ(::chmod(real.c_str(), 0604), 0);
            }
            c.make(dir.Path());

            ASSERT_TRUE(Succeeded(RewriteLocked(dir.File("link"), Append("+new"))));
            EXPECT_TRUE(fs::is_symlink(dir.Path() / "link"));
            EXPECT_EQ(ReadFile(real), exists ? "old+new" : "+new");
            if (exists) {
                EXPECT_EQ(Mode(real), 0604u);
            }
            // The lock is the real file's, so writers through any name exclude each other.
            EXPECT_TRUE(fs::exists(dir.Path() / "real" / "f.ini.lock"));
            EXPECT_FALSE(fs::exists(dir.Path() / "link.lock"));
        }
    }
}

TEST(LockedRewrite, AFailureLeavesTheFileAsItWasAndNoTemporary) {
    fixtures::TempDir dir;
    WriteFile(dir.Path() / "f.ini", "old");
    fs::create_directory(dir.Path() / "folder.ini");
    fs::create_symlink("loop.b", dir.Path() / "loop.a");
    fs::create_symlink("loop.a", dir.Path() / "loop.b");
    // Taken before the first rewrite, so that whatever a failed attempt leaves behind shows up as
    // a difference at the end.
    const std::vector<std::string> before = Names(dir.Path());
    const struct {
        const char* what;
        std::string file;
        Step step;
        int error;
    } cases[] = {
        {"a missing folder", dir.File("none/f.ini"), Step::Lock, ENOENT},
        {"a loop of links", dir.File("loop.a"), Step::Lock, ELOOP},
        {"a folder in the file's place", dir.File("folder.ini"), Step::Read, EISDIR},
        {"a disk that fills", dir.File("f.ini"), Step::Replace, EFBIG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Writing 3 + 4096 bytes exceeds the 1024 allowed, which makes the last case fail with
        // EFBIG partway through its new content. The earlier cases fail before they have anything
        // to write, so the limit does not affect them.
        fixtures::FileSizeLimit full(1024);
        const auto failure = RewriteLocked(c.file, Append(std::string(4096, 'x')));
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->step, c.step);
        EXPECT_EQ(failure->error, c.error);
    }
    EXPECT_EQ(ReadFile(dir.Path() / "f.ini"), "old");
    EXPECT_TRUE(fs::is_directory(dir.Path() / "folder.ini"));
    std::vector<std::string> expected = before;
    // Only the two cases that got past the Lock step leave a lock file. The missing folder and the
    // link loop fail before one can be made.
    expected.insert(expected.end(), {"f.ini.lock", "folder.ini.lock"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(dir.Path()), expected);
}

// Leftovers are named ".~", the file's name, a dot and a random ending. ".~f.ini.bak.Zq81xB" also
// starts with ".~f.ini." but belongs to f.ini.bak, so matching on the prefix alone would delete
// another file's temporary, perhaps one still being written.
TEST(LockedRewrite, ClearsTheTemporariesAKilledWriterLeftAndNoOtherFile) {
    fixtures::TempDir dir;
    WriteFile(dir.Path() / "f.ini", "old");
    WriteFile(dir.Path() / ".~f.ini.Zq81xB", "left by a killed writer");
    WriteFile(dir.Path() / ".~f.ini.bak.Zq81xB", "another file's");
    WriteFile(dir.Path() / "f.ini.Zq81xB", "not a temporary");
    ASSERT_TRUE(Succeeded(RewriteLocked(dir.File("f.ini"), Append("+"))));
    EXPECT_EQ(Names(dir.Path()),
              (std::vector<std::string>{".~f.ini.bak.Zq81xB", "f.ini", "f.ini.Zq81xB", "f.ini.lock"}));
}

// Processes with several threads each add one to a counter, half of them through a link: a
// change that started from a stale file would lose an addition.
TEST(LockedRewrite, ConcurrentRewritersLoseNoChange) {
    constexpr int kProcesses = 3;
    constexpr int kThreads = 4;
    constexpr int kAdditions = 25;
    fixtures::TempDir dir;
    const std::string counter = dir.File("counter");
    const std::string link = dir.File("link");
    fs::create_symlink("counter", link);
    // The counter does not exist at first and reads as empty, which counts as 0; the first
    // addition therefore writes "1".
    const RewriteEdit addOne = [](std::string_view current) {
        return std::to_string((current.empty() ? 0 : std::stoi(std::string(current))) + 1);
    };

    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves through _exit, so neither the remaining tests nor the parent's fixtures
        // are run or torn down a second time in it.
        if (child == 0) {
            std::atomic<bool> ok{true};
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t) {
                // Threads of one process have to exclude each other as well as other processes. A
                // lock owned by the process as a whole, such as a POSIX record lock, would let
                // them overlap.
                threads.emplace_back([&, t] {
                    for (int i = 0; i < kAdditions; ++i) {
                        if (!Succeeded(RewriteLocked(t % 2 == 0 ? counter : link, addOne))) {
                            ok = false;
                        }
                    }
                });
            }
            for (auto& thread : threads) thread.join();
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) EXPECT_EQ(fixtures::ExitStatus(child), 0);
    // 3 processes * 4 threads * 25 additions = 300; a lower number means that two writers started
    // from the same value.
    EXPECT_EQ(ReadFile(counter), std::to_string(kProcesses * kThreads * kAdditions));
    EXPECT_TRUE(fs::is_symlink(link));
}

}  // namespace
}  // namespace platform
