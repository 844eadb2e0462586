#include "platform/FolderLock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <memory>

#include "fixtures/TempDir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(FolderLock, OneHolderAtATimeAndTheOthersLearnWho) {
    fixtures::TempDir dir;
    auto primo = std::make_unique<FolderLock>(dir.Path().string(), ".lock");
    ASSERT_TRUE(primo->Held());
    EXPECT_FALSE(primo->TakenByAnother());
    EXPECT_EQ(primo->Path(), dir.File(".lock"));
    EXPECT_EQ(fixtures::ReadFile(dir.File(".lock")), std::to_string(::getpid()) + "\n");

    const FolderLock secondo(dir.Path().string(), ".lock");
    EXPECT_FALSE(secondo.Held());
    EXPECT_TRUE(secondo.TakenByAnother());
    EXPECT_EQ(secondo.HolderProcessId(), ::getpid());

    primo.reset();
    const FolderLock terzo(dir.Path().string(), ".lock");
    EXPECT_TRUE(terzo.Held()) << "the lock ends with its holder";
}

// Root passes every permission check: the case of a file left by a run as root is tried with
// the file-system identity of nobody, for as long as the object lives.
class AsNobody {
public:
    AsNobody() {
        ::setfsgid(65534);
        ::setfsuid(65534);
    }
    ~AsNobody() {
        ::setfsuid(0);
        ::setfsgid(0);
    }
    AsNobody(const AsNobody&) = delete;
    AsNobody& operator=(const AsNobody&) = delete;
};

TEST(FolderLock, ALockFileThatCannotBeOpenedIsNeitherHeldNorTakenAndSaysWhy) {
    struct Case {
        const char* name;
        void (*prepare)(const fixtures::TempDir& dir);
        int error;
        bool needsRoot;
    };
    const Case cases[] = {
        {"no such folder", [](const fixtures::TempDir&) {}, ENOENT, false},
        {"a folder in its place", [](const fixtures::TempDir& dir) { fs::create_directory(dir.Path() / "w/.lock"); },
         EISDIR, false},
        {"a link loop in its place",
         [](const fixtures::TempDir& dir) { fs::create_symlink(".lock", dir.Path() / "w/.lock"); }, ELOOP, false},
        {"left by root, 0644",
         [](const fixtures::TempDir& dir) {
             fixtures::WriteFile(dir.Path() / "w/.lock", "1\n");
             ::chmod((dir.Path() / "w/.lock").c_str(), 0644);
             ::chmod(dir.Path().c_str(), 0755);
             ::chmod((dir.Path() / "w").c_str(), 0777);
         },
         EACCES, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            std::cout << "not run as root: \"" << c.name << "\" skipped\n";
            continue;
        }
        fixtures::TempDir dir;
        if (c.error != ENOENT) fs::create_directory(dir.Path() / "w");
        c.prepare(dir);
        const auto before = fs::exists(dir.Path() / "w") ? fixtures::Names(dir.Path() / "w") : std::vector<std::string>{};
        {
            std::unique_ptr<AsNobody> nobody = c.needsRoot ? std::make_unique<AsNobody>() : nullptr;
            const FolderLock lock(dir.File("w"), ".lock");
            EXPECT_FALSE(lock.Held());
            EXPECT_FALSE(lock.TakenByAnother());
            EXPECT_EQ(lock.Error(), c.error);
            EXPECT_EQ(lock.Path(), dir.File("w/.lock"));
        }
        if (c.error == ENOENT) {
            EXPECT_FALSE(fs::exists(dir.Path() / "w"));
        } else {
            EXPECT_EQ(fixtures::Names(dir.Path() / "w"), before);
        }
        if (c.needsRoot) {
            EXPECT_EQ(fixtures::ReadFile(dir.Path() / "w/.lock"), "1\n") << "the file is left as it was";
        }
    }
}

// A refused taker reads the holder's id 1,000 times while another process takes the lock,
// holds it a moment and releases it, again and again; this process takes it now and then too,
// in between, leaving its own id in the file. The id read is always the other process's, never
// an empty file or the previous holder's.
TEST(FolderLock, TheIdOfARefusalIsTheHoldersWhileTheLockChangesHands) {
    fixtures::TempDir dir;
    struct Other {
        pid_t pid = ::fork();
        ~Other() {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } other;
    ASSERT_GE(other.pid, 0);
    if (other.pid == 0) {
        for (;;) {
            FolderLock lock(dir.Path().string(), ".lock");
            ::usleep(50);
        }
    }
    int refused = 0, held = 0, wrong = 0;
    int32_t firstWrong = 0;
    for (int i = 0; i < 100000 && refused < 1000; ++i) {
        const FolderLock lock(dir.Path().string(), ".lock");
        if (lock.Held()) {
            ++held;
            continue;
        }
        ASSERT_TRUE(lock.TakenByAnother()) << lock.Error();
        ++refused;
        if (lock.HolderProcessId() != other.pid && wrong++ == 0) firstWrong = lock.HolderProcessId();
    }
    std::cout << refused << " refusals, " << held << " times held\n";
    EXPECT_EQ(wrong, 0) << "of " << refused << " refusals; the first named " << firstWrong << ", not " << other.pid
                        << " (this process is " << ::getpid() << ")";
    EXPECT_EQ(refused, 1000);
}

}  // namespace
}  // namespace platform
