#include "platform/FolderLock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "fixtures/TempDir.h"

namespace platform {
namespace {

TEST(FolderLock, OneHolderAtATimeAndTheOthersLearnWho) {
    fixtures::TempDir dir;
    auto primo = std::make_unique<FolderLock>(dir.Path().string(), ".lock");
    ASSERT_TRUE(primo->Held());
    EXPECT_FALSE(primo->TakenByAnother());
    EXPECT_EQ(fixtures::ReadFile(dir.File(".lock")), std::to_string(::getpid()) + "\n");

    const FolderLock secondo(dir.Path().string(), ".lock");
    EXPECT_FALSE(secondo.Held());
    EXPECT_TRUE(secondo.TakenByAnother());
    EXPECT_EQ(secondo.HolderProcessId(), ::getpid());

    primo.reset();
    const FolderLock terzo(dir.Path().string(), ".lock");
    EXPECT_TRUE(terzo.Held()) << "the lock ends with its holder";
}

TEST(FolderLock, AFolderThatIsNotThereGivesNoLockAndSaysWhy) {
    fixtures::TempDir dir;
    const FolderLock blocco(dir.File("manca"), ".lock");
    EXPECT_FALSE(blocco.Held());
    EXPECT_FALSE(blocco.TakenByAnother());
    EXPECT_EQ(blocco.Error(), ENOENT);
    EXPECT_FALSE(std::filesystem::exists(dir.File("manca")));
}

}  // namespace
}  // namespace platform
