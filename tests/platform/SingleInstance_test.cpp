/*
 * Checks that a lock file tied to a program's path tells a later start whether an earlier one is
 * still running. The fixture redirects XDG_RUNTIME_DIR to a folder of its own, so locks of real
 * programs cannot interfere. SingleInstance objects then take the lock in one process or across a
 * fork, and their lifetimes decide what the next one sees. LockFile gives the path to inspect.
 */
#include "platform/SingleInstance.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "fixtures/TempDir.h"

namespace platform {
namespace {

/// Points XDG_RUNTIME_DIR at a folder of the test (or unsets it) and restores it afterwards.
class RuntimeDir {
public:
    explicit RuntimeDir(const std::optional<std::string>& value) {
        // The value is copied at once, since the setenv below may invalidate the pointer that
        // getenv returned.
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old;
        if (value) ::setenv("XDG_RUNTIME_DIR", value->c_str(), 1);
        else ::unsetenv("XDG_RUNTIME_DIR");
    }
    ~RuntimeDir() {
        if (old_) ::setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
        else ::unsetenv("XDG_RUNTIME_DIR");
    }

private:
    // Empty when the variable was not set, so that the destructor unsets it instead of leaving an
    // empty value.
    std::optional<std::string> old_;
};

class SingleInstanceTest : public ::testing::Test {
protected:
    // Must stay the first member: the two below build their paths from it, and the environment is
    // restored before the folder object is destroyed.
    fixtures::TempDir dir;
    RuntimeDir runtime{dir.File("run")};
    std::string program = dir.File("bin/vqrn-webupdate");

    void SetUp() override {
        std::filesystem::create_directories(dir.Path() / "run");
        fixtures::WriteFile(program, "#!/bin/sh\n");
    }
};

TEST_F(SingleInstanceTest, TheFirstHolderRunsAndASecondSeesIt) {
    SingleInstance first(program);
    EXPECT_FALSE(first.PrevInstance());
    SingleInstance second(program);
    EXPECT_TRUE(second.PrevInstance());
    // The second start leaves the first one's lock in place.
    SingleInstance third(program);
    EXPECT_TRUE(third.PrevInstance());
}

TEST_F(SingleInstanceTest, TheLockEndsWithItsHolder) {
    { SingleInstance first(program); }
    SingleInstance again(program);
    EXPECT_FALSE(again.PrevInstance());
}

TEST_F(SingleInstanceTest, AnotherProcessSeesTheLock) {
    SingleInstance first(program);
    // The child ends with _exit, so it neither runs the fixture's destructors nor goes on with the
    // remaining tests. Exit status 0 means that it saw the lock.
    const pid_t child = ::fork();
    if (child == 0) {
        SingleInstance second(program);
        ::_exit(second.PrevInstance() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(SingleInstanceTest, ALinkToTheProgramIsTheSameProgram) {
    const std::string link = dir.File("link");
    std::filesystem::create_symlink(program, link);
    EXPECT_EQ(SingleInstance::LockFile(link), SingleInstance::LockFile(program));
    SingleInstance first(program);
    SingleInstance second(link);
    EXPECT_TRUE(second.PrevInstance());
}

TEST_F(SingleInstanceTest, AnotherProgramHasItsOwnLock) {
    const std::string other = dir.File("other/vqrn-webupdate");
    fixtures::WriteFile(other, "#!/bin/sh\n");
    // Both programs have the same file name, so the folder too must count in the lock's name.
    EXPECT_NE(SingleInstance::LockFile(other), SingleInstance::LockFile(program));
    SingleInstance first(program);
    SingleInstance second(other);
    EXPECT_FALSE(second.PrevInstance());
}

TEST_F(SingleInstanceTest, TheLockLivesInTheRuntimeFolder) {
    const std::filesystem::path file = SingleInstance::LockFile(program);
    EXPECT_EQ(file.parent_path(), dir.Path() / "run");
    // Finding the text at position 0 is a prefix test.
    EXPECT_EQ(file.filename().string().rfind("vqrn-webupdate.", 0), 0u);
    SingleInstance first(program);
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST(SingleInstance, WithoutARuntimeFolderTheUsersLockIsInTmp) {
    fixtures::TempDir dir;
    RuntimeDir runtime(std::nullopt);
    // The program file is not created here: LockFile must also name a lock for a path that does
    // not exist.
    const std::filesystem::path file = SingleInstance::LockFile(dir.File("vqrn-webupdate"));
    EXPECT_EQ(file.parent_path(), "/tmp");
    EXPECT_NE(file.filename().string().find("." + std::to_string(::getuid()) + ".lock"), std::string::npos);
}

TEST_F(SingleInstanceTest, ALinkPlantedAsTheLockFileIsNotFollowed) {
    const std::string target = dir.File("target");
    fixtures::WriteFile(target, "keep");
    std::filesystem::create_symlink(target, SingleInstance::LockFile(program));
    SingleInstance first(program);
    EXPECT_FALSE(first.PrevInstance());
    EXPECT_EQ(fixtures::ReadFile(target), "keep");
}

}  // namespace
}  // namespace platform
