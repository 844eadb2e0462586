/*
 * Launches a small shell script through platform::Shell and judges the launch by the file the
 * script leaves behind. Each Avvio test passes an output path as the first word after the script,
 * then waits for that file, because a true result from Start does not show that the script has
 * finished. Command lines that name no runnable program must give false.
 */
#include "platform/Shell.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "fixtures/TempDir.h"

namespace {

// Polls every 10 ms for at most 20 s. The script renames its finished output into place, so a file
// that exists is complete.
std::string AttendiFile(const std::string& path) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < limite) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fixtures::ReadFile(path);
}

struct Avvio : ::testing::Test {
    void SetUp() override {
        script = dir.File("registra.sh");
        // Writes its arguments, one a line, then whatever came on its input.
        fixtures::WriteFile(script,
                            "#!/bin/sh\nout=\"$1\"; shift\n{ for a in \"$@\"; do echo \"[$a]\"; done; cat; } "
                            "> \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n");
        ::chmod(script.c_str(), 0755);
    }
    fixtures::TempDir dir;
    std::string script;
};

TEST_F(Avvio, WordsSplitOnBlanksReachTheProgramLiterally) {
    const std::string out = dir.File("uno");
    const std::string fine = "fine";
    ASSERT_TRUE(platform::Shell::Start(" " + script + "\t" + out + "   $HOME  'a;b' * ",
                                       {reinterpret_cast<const unsigned char*>(fine.data()), fine.size()}));
    // No shell expands the words: $HOME, the quotes and the star arrive as typed.
    EXPECT_EQ(AttendiFile(out), "[$HOME]\n['a;b']\n[*]\nfine");
}

TEST_F(Avvio, InputBytesArriveOnStandardInput) {
    const std::string out = dir.File("due");
    // The explicit length keeps the zero byte, where a plain literal would end after "RIFF".
    const std::string dati("RIFF\0\x01\x02\xff", 8);
    ASSERT_TRUE(platform::Shell::Start(script + " " + out,
                                       {reinterpret_cast<const unsigned char*>(dati.data()), dati.size()}));
    EXPECT_EQ(AttendiFile(out), dati);
}

TEST_F(Avvio, NothingStartsWithoutAProgram) {
    EXPECT_FALSE(platform::Shell::Start(""));
    EXPECT_FALSE(platform::Shell::Start("   \t "));
    EXPECT_FALSE(platform::Shell::Start(dir.File("manca") + " argomento"));
    EXPECT_FALSE(platform::Shell::Start("vqrn-programma-che-non-esiste"));
}

TEST(Shell, IsNotWindowsNtAndHasNoPrivilegeToEnable) {
    EXPECT_FALSE(platform::Shell::IsWindowsNT());
    platform::Shell::EnableShutdownPrivilege();
}

}  // namespace
