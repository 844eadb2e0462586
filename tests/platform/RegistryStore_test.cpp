/*
 * Drives RegistryStore through its handle calls and checks both the codes they return and the text
 * of the .reg file that holds the keys. The fixture gives a test its own temporary directory and a
 * store on a path inside it. A change made through a handle is expected in the file by the time
 * the call returns, so tests look at it with Text() or through a second store on the same path.
 * The last tests fork writers that build their own stores on that path, to check that concurrent
 * writers lose no value and that a killed one leaves a whole file.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "fixtures/Process.h"
#include "fixtures/TempDir.h"
#include "platform/RegistryStore.h"

namespace platform {
namespace {

using RS = RegistryStore;
const std::string kHeader = "Windows Registry Editor Version 5.00\n";

struct Stored {
    uint32_t type;
    std::string data;
    bool operator==(const Stored&) const = default;
};

// Asks twice, as Windows callers do: the first call has no buffer and yields type and size, the
// second fills a buffer of that size. If the first fails the result is nullopt, whatever the code,
// so a missing value and a bad handle look alike here. If the second fails, the test fails.
std::optional<Stored> Query(const RegistryStore& store, RegKey key, std::string_view name) {
    uint32_t type = 0;
    uint32_t size = 0;
    if (store.QueryValue(key, name, &type, nullptr, &size) != RS::kErrorSuccess) return {};
    std::string data(size, '\0');
    EXPECT_EQ(store.QueryValue(key, name, nullptr, data.data(), &size), RS::kErrorSuccess);
    data.resize(size);
    return Stored{type, data};
}

// Lowest byte first, as a REG_DWORD is laid out: 42 becomes 2a 00 00 00.
std::string Dword(uint32_t n) {
    return {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
            static_cast<char>(n >> 24)};
}

class RegistryStoreTest : public ::testing::Test {
protected:
    RegKey Create(std::string_view path) {
        RegKey key = 0;
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value. After a failure the test goes on with whatever handle the store left in key.
        EXPECT_EQ(store.CreateKey(kHkeyLocalMachine, path, RS::kKeyAllAccess, &key),
                  RS::kErrorSuccess)
            << path;
        return key;
    }
    int32_t Open(std::string_view path, RegKey* key = nullptr) {
        // Takes the handle when the caller wants only the result code; it is not closed here.
        RegKey ignored = 0;
        return store.OpenKey(kHkeyLocalMachine, path, RS::kKeyAllAccess, key ? key : &ignored);
    }
    std::string Text() const { return fixtures::ReadFile(file); }

    fixtures::TempDir dir;
    // Members are built in the order they are declared: file needs dir, and store needs file. They
    // are destroyed in reverse, so the directory outlives the store.
    std::string file = dir.File("registry/HKEY_LOCAL_MACHINE.reg");
    RegistryStore store{file};
};

// The lines each type is written as are RegistryText's; here the data crosses the handle API.
TEST_F(RegistryStoreTest, EachTypeComesBackExactlyAsItWasStored) {
    const RegKey key = Create("SOFTWARE\\Vequor");
    // Data that contains zeros is given with its length, since a plain literal would stop at the
    // first one: "a\0b\0\0" with 5 keeps all five bytes. The terminating zero counts as data, and
    // "Senza zero" checks that a text stored without one does not gain one.
    const struct {
        std::string name;
        uint32_t type;
        std::string data;
    } values[] = {
        {"Testo", RS::kRegSz, std::string("a \"b\" C:\\d\0", 11)},
        {"", RS::kRegSz, std::string("predefinito\0", 12)},
        {"Numero", RS::kRegDword, Dword(42)},
        {"Espandi", RS::kRegExpandSz, std::string("%A%\0", 4)},
        {"Multi", RS::kRegMultiSz, std::string("a\0b\0\0", 5)},
        {"Righe", RS::kRegSz, std::string("x\ny\0", 4)},
        {"Senza zero", RS::kRegSz, "ab"},
        {"Binario", RS::kRegBinary, "\x01\xff"},
    };
    for (const auto& v : values) {
        ASSERT_EQ(store.SetValue(key, v.name, v.type, v.data), RS::kErrorSuccess) << v.name;
    }
    // A second store on the same path has to take the values from the file, so the comparison
    // covers both the writing and the reading of the text.
    RegistryStore reader(file);
    RegKey read = 0;
    ASSERT_EQ(reader.OpenKey(kHkeyLocalMachine, "SOFTWARE\\Vequor", RS::kKeyQueryValue, &read),
              RS::kErrorSuccess);
    for (const auto& v : values) {
        EXPECT_EQ(Query(reader, read, v.name), (Stored{v.type, v.data})) << v.name;
    }
}

TEST_F(RegistryStoreTest, QueryFollowsTheWindowsBufferRules) {
    const RegKey key = Create("K");
    ASSERT_EQ(store.SetValue(key, "S", RS::kRegSz, std::string("abc\0", 4)), RS::kErrorSuccess);

    uint32_t type = 0;
    uint32_t size = 0;
    EXPECT_EQ(store.QueryValue(key, "S", &type, nullptr, &size), RS::kErrorSuccess);
    EXPECT_EQ(type, RS::kRegSz);
    EXPECT_EQ(size, 4u);

    char small[2];
    // size goes in as the room available, 2, and comes back as the room needed, 4: three letters
    // and the zero.
    size = sizeof small;
    EXPECT_EQ(store.QueryValue(key, "S", nullptr, small, &size), RS::kErrorMoreData);
    EXPECT_EQ(size, 4u);

    // With neither buffer nor size the call only tells whether the value exists, and "s" finds
    // "S". A buffer without a size is refused below, as nothing says how much fits into it.
    EXPECT_EQ(store.QueryValue(key, "s", nullptr, nullptr, nullptr), RS::kErrorSuccess);
    EXPECT_EQ(store.QueryValue(key, "Nessuno", &type, nullptr, &size), RS::kErrorFileNotFound);
    EXPECT_EQ(store.QueryValue(key, "S", nullptr, small, nullptr), RS::kErrorInvalidParameter);
    EXPECT_EQ(store.QueryValue(12345, "S", &type, nullptr, &size), RS::kErrorInvalidHandle);
}

TEST_F(RegistryStoreTest, TextCrossesAsAnsiAndIsStoredAsUtf8) {
    // Names and text pass through the calls as Windows-1252 bytes and are written as UTF-8, so
    // their length can change: the euro sign is the one byte 80 here and three bytes in the file.
    const RegKey key = Create("Citt\xE0");  // "Città" in Windows-1252
    ASSERT_EQ(store.SetValue(key, "Pi\xF9", RS::kRegSz, std::string("\x80 5\0", 4)),
              RS::kErrorSuccess);
    ASSERT_EQ(store.SetValue(key, "M", RS::kRegMultiSz, std::string("\xE8\0\0", 3)),
              RS::kErrorSuccess);
    EXPECT_NE(Text().find("[HKEY_LOCAL_MACHINE\\Città]\n\"Più\"=\"€ 5\"\n"), std::string::npos);
    // A multi-string is written as UTF-16 with the low byte first: e8 becomes e8,00 and each of
    // the two zeros becomes 00,00, so three bytes turn into six.
    EXPECT_NE(Text().find("\"M\"=hex(7):e8,00,00,00,00,00\n"), std::string::npos);
    // D9 and F9 are the two cases of one letter in Windows-1252, and so are C0 and E0 in the key
    // opened below. A comparison that folded only ASCII would miss both.
    EXPECT_EQ(Query(store, key, "PI\xD9"), (Stored{RS::kRegSz, std::string("\x80 5\0", 4)}));
    EXPECT_EQ(Open("CITT\xC0"), RS::kErrorSuccess);
}

TEST_F(RegistryStoreTest, KeysCompareWithoutCaseAndKeepTheCaseTheyWereCreatedWith) {
    Create("SOFTWARE\\Vequor");
    RegKey key = 0;
    EXPECT_EQ(
        store.CreateKey(kHkeyLocalMachine, "software\\VEQUOR\\Nuova", RS::kKeyAllAccess, &key),
        RS::kErrorSuccess);
    EXPECT_EQ(store.SetValue(key, "Valore", RS::kRegDword, Dword(1)), RS::kErrorSuccess);
    // Finds the value under its first spelling and replaces only its data, so the file must hold a
    // single line, "Valore" with 2.
    EXPECT_EQ(store.SetValue(key, "VALORE", RS::kRegDword, Dword(2)), RS::kErrorSuccess);
    EXPECT_NE(Text().find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vequor\\Nuova]\n"
                          "\"Valore\"=dword:00000002\n"),
              std::string::npos);
    // CreateKey was given "software" in lower case; the parts of the path that already existed
    // must keep the spelling they had.
    EXPECT_EQ(Text().find("software"), std::string::npos);

    RegKey sub = 0;
    RegKey parent = 0;
    ASSERT_EQ(Open("Software\\vequor", &parent), RS::kErrorSuccess);
    EXPECT_EQ(store.OpenKey(parent, "NUOVA", RS::kKeyAllAccess, &sub), RS::kErrorSuccess);
    EXPECT_EQ(Query(store, sub, "valore"), (Stored{RS::kRegDword, Dword(2)}));
}

TEST_F(RegistryStoreTest, OpenCreateDeleteAndCloseFollowWindows) {
    // Starts at a number other than 0, so that the check below proves that a failed open clears
    // the handle.
    RegKey key = 77;
    EXPECT_EQ(store.OpenKey(kHkeyLocalMachine, "SOFTWARE\\Manca", RS::kKeyAllAccess, &key),
              RS::kErrorFileNotFound);
    EXPECT_EQ(key, 0u);
    EXPECT_FALSE(std::filesystem::exists(file)) << "opening writes nothing";

    const RegKey deep = Create("A\\B\\C");
    EXPECT_EQ(Open("A"), RS::kErrorSuccess);
    EXPECT_EQ(Open("A\\B"), RS::kErrorSuccess);
    const std::string before = Text();
    Create("a\\b\\c");
    EXPECT_EQ(Text(), before) << "creating an existing key opens it";

    // A key that still has a subkey cannot be deleted: B is refused because of C. Deleting C then
    // leaves A and B in place.
    EXPECT_EQ(store.DeleteKey(kHkeyLocalMachine, "A\\B"), RS::kErrorAccessDenied);
    EXPECT_EQ(store.DeleteKey(kHkeyLocalMachine, "A\\B\\C"), RS::kErrorSuccess);
    EXPECT_EQ(Open("A\\B\\C"), RS::kErrorFileNotFound);
    EXPECT_EQ(Open("A\\B"), RS::kErrorSuccess);
    EXPECT_EQ(store.DeleteKey(kHkeyLocalMachine, "A\\B\\C"), RS::kErrorFileNotFound);
    // An empty path names the root itself, which cannot be deleted.
    EXPECT_EQ(store.DeleteKey(kHkeyLocalMachine, ""), RS::kErrorAccessDenied);

    // deep still refers to the deleted A\B\C. Using it gives a code of its own, not that of an
    // invalid handle, and it still has to be closed; only a second close finds it unknown.
    EXPECT_EQ(store.SetValue(deep, "X", RS::kRegDword, Dword(1)), RS::kErrorKeyDeleted);
    EXPECT_EQ(store.QueryValue(deep, "X", nullptr, nullptr, nullptr), RS::kErrorKeyDeleted);
    EXPECT_EQ(store.CloseKey(deep), RS::kErrorSuccess);
    EXPECT_EQ(store.CloseKey(deep), RS::kErrorInvalidHandle);
    EXPECT_EQ(store.CloseKey(0), RS::kErrorInvalidHandle);
    EXPECT_EQ(store.CloseKey(kHkeyLocalMachine), RS::kErrorSuccess);

    // An empty part between two backslashes makes the path malformed. A line break gets a
    // different code: it could not stand in the single line that names a key in the file.
    EXPECT_EQ(Open("A\\\\B"), RS::kErrorBadPathname);
    EXPECT_EQ(store.CreateKey(kHkeyLocalMachine, "A\nB", RS::kKeyAllAccess, &key),
              RS::kErrorInvalidParameter);
}

TEST_F(RegistryStoreTest, ValuesAndAccessRights) {
    const RegKey key = Create("K");
    EXPECT_EQ(store.SetValue(key, "Riga\nNuova", RS::kRegSz, std::string("x\0", 2)),
              RS::kErrorInvalidParameter);
    EXPECT_EQ(store.DeleteValue(key, "Manca"), RS::kErrorFileNotFound);
    ASSERT_EQ(store.SetValue(key, "V", RS::kRegSz, std::string("x\0", 2)), RS::kErrorSuccess);
    EXPECT_EQ(store.DeleteValue(key, "v"), RS::kErrorSuccess);
    EXPECT_EQ(Query(store, key, "V"), std::nullopt);

    // Rights belong to the handle, not to the key: K accepts writes through the first handle,
    // while this one refuses both a new value and a new subkey.
    RegKey readOnly = 0;
    ASSERT_EQ(store.OpenKey(kHkeyLocalMachine, "K", RS::kKeyQueryValue, &readOnly),
              RS::kErrorSuccess);
    EXPECT_EQ(store.SetValue(readOnly, "V", RS::kRegSz, std::string("x\0", 2)),
              RS::kErrorAccessDenied);
    RegKey sub = 0;
    EXPECT_EQ(store.CreateKey(readOnly, "Sotto", RS::kKeyAllAccess, &sub), RS::kErrorAccessDenied);

    // Values may also sit directly on the root, whose section line has no path after the root's
    // name.
    ASSERT_EQ(store.SetValue(kHkeyLocalMachine, "Radice", RS::kRegDword, Dword(7)),
              RS::kErrorSuccess);
    EXPECT_NE(Text().find("[HKEY_LOCAL_MACHINE]\n\"Radice\"=dword:00000007\n"),
              std::string::npos);
}

TEST_F(RegistryStoreTest, AnUnparseableHiveRefusesEveryOpenAndIsNeverOverwritten) {
    // This handle is opened while the file is still whole, so the loop also shows that open
    // handles notice when the file behind them becomes unreadable.
    const RegKey early = Create("K");
    ASSERT_EQ(store.SetValue(early, "V", RS::kRegSz, std::string("x\0", 2)), RS::kErrorSuccess);
    // Three contents that do not parse: an older format, UTF-16 text and a file with no header
    // line. The length 8 keeps the zeros inside the UTF-16 sample.
    for (const std::string& garbage : {std::string("REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n"),
                                      std::string("\xFF\xFEW\0i\0n\0", 8),
                                      std::string("[HKEY_LOCAL_MACHINE\\K]\n\"V\"=\"x\"\n")}) {
        fixtures::WriteFile(file, garbage);
        RegKey key = 5;
        EXPECT_EQ(Open("K", &key), RS::kErrorBadDb);
        EXPECT_EQ(key, 0u);
        EXPECT_EQ(Open(""), RS::kErrorBadDb);
        EXPECT_EQ(store.CreateKey(kHkeyLocalMachine, "Nuova", RS::kKeyAllAccess, &key),
                  RS::kErrorBadDb);
        EXPECT_EQ(store.SetValue(early, "V", RS::kRegSz, std::string("y\0", 2)), RS::kErrorBadDb);
        EXPECT_EQ(store.DeleteValue(early, "V"), RS::kErrorBadDb);
        EXPECT_EQ(store.DeleteKey(kHkeyLocalMachine, "K"), RS::kErrorBadDb);
        EXPECT_EQ(store.QueryValue(early, "V", nullptr, nullptr, nullptr), RS::kErrorBadDb);
        // The bytes must be the same after all the refused calls. A store that took an unreadable
        // file for an empty one would have replaced the user's data by now.
        EXPECT_EQ(Text(), garbage);
    }
}

TEST_F(RegistryStoreTest, AnEmptyOrMissingFileIsAnEmptyHive) {
    // The root can be opened even though no file exists yet, and a file of blanks below likewise
    // has no keys but is no error.
    EXPECT_EQ(Open(""), RS::kErrorSuccess);
    fixtures::WriteFile(file, " \n\n");
    EXPECT_EQ(Open("K"), RS::kErrorFileNotFound);
    Create("K");
    // The blank lines that were in the file are dropped, and the text begins afresh with the
    // header.
    EXPECT_EQ(Text(), kHeader + "\n[HKEY_LOCAL_MACHINE\\K]\n\n");
}

TEST_F(RegistryStoreTest, AWriteKeepsTheFileModeAndLeavesNoTemporaryFile) {
    Create("K");
    // The mode is changed between two writes. If a write puts a new file in place of the old one,
    // it has to carry the mode over, or 0640 would be lost with the second key.
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    Create("K2");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // The .lock file is expected to remain beside the hive; any further name would be a temporary
    // file left behind.
    EXPECT_EQ(fixtures::Names(dir.Path() / "registry"),
              (std::vector<std::string>{"HKEY_LOCAL_MACHINE.reg", "HKEY_LOCAL_MACHINE.reg.lock"}));
}

TEST_F(RegistryStoreTest, EveryChangeStartsFromTheFileAsItIsNow) {
    RegistryStore other(file);
    const RegKey mine = Create("K");
    RegKey theirs = 0;
    ASSERT_EQ(other.OpenKey(kHkeyLocalMachine, "K", RS::kKeyAllAccess, &theirs), RS::kErrorSuccess);
    // Written after the first store has already used the file. If that store wrote from what it
    // had read earlier, its own write on the next line would drop "Loro".
    ASSERT_EQ(other.SetValue(theirs, "Loro", RS::kRegDword, Dword(1)), RS::kErrorSuccess);
    ASSERT_EQ(store.SetValue(mine, "Mio", RS::kRegDword, Dword(2)), RS::kErrorSuccess);
    EXPECT_EQ(Query(store, mine, "Loro"), (Stored{RS::kRegDword, Dword(1)}));
    EXPECT_EQ(Query(other, theirs, "Mio"), (Stored{RS::kRegDword, Dword(2)}));
}

// ---- several processes

pid_t ForkWriter(const std::function<bool()>& work) {
    // _exit ends the child without running destructors, so the fixture objects it inherited are
    // not torn down there while the parent still needs its directory. The result of work becomes
    // the exit status, 0 for true.
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(work() ? 0 : 1);
    return pid;
}

TEST_F(RegistryStoreTest, TwoProcessesWritingAtOnceLoseNoValue) {
    constexpr int kValues = 60;
    // Serves as a starting signal, and nothing is ever written to it. A writer closes its own copy
    // of the write end and blocks in read, which returns 0, the end of the file, once the parent
    // closes the last copy.
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = ForkWriter([&, w] {
            ::close(start[1]);
            char go;
            if (::read(start[0], &go, 1) != 0) return false;
            RegistryStore own(file);
            RegKey key = 0;
            // Success is code 0, so any other code counts as true here and ends the writer with a
            // failure.
            if (own.CreateKey(kHkeyLocalMachine, "SOFTWARE\\Condivisa", RS::kKeyAllAccess, &key)) {
                return false;
            }
            for (int i = 0; i < kValues; ++i) {
                // The writer's number keeps the names apart, P0_0 to P0_59 and P1_0 to P1_59. Both
                // writers add to one key without replacing each other's values, so all 120 must be
                // there afterwards.
                const std::string name = "P" + std::to_string(w) + "_" + std::to_string(i);
                if (own.SetValue(key, name, RS::kRegDword, Dword(static_cast<uint32_t>(i)))) {
                    return false;
                }
            }
            return true;
        });
        ASSERT_GT(writers[w], 0);
    }
    ::close(start[0]);
    ::close(start[1]);  // both writers start now
    EXPECT_EQ(fixtures::ExitStatus(writers[0]), 0);
    EXPECT_EQ(fixtures::ExitStatus(writers[1]), 0);

    RegKey key = 0;
    ASSERT_EQ(Open("SOFTWARE\\Condivisa", &key), RS::kErrorSuccess);
    for (int w = 0; w < 2; ++w) {
        for (int i = 0; i < kValues; ++i) {
            const std::string name = "P" + std::to_string(w) + "_" + std::to_string(i);
            EXPECT_EQ(Query(store, key, name),
                      (Stored{RS::kRegDword, Dword(static_cast<uint32_t>(i))}))
                << name;
        }
    }
}

// The value a writer stores on its n-th write: self-describing, so that a torn or mixed file
// cannot pass for a whole one.
std::string Payload(int round, int n) {
    // The unit is repeated until the text has at least 2000 characters: Payload(3, 7) holds the
    // five characters <3:7> 400 times, and the zero makes 2001 bytes.
    const std::string unit = "<" + std::to_string(round) + ":" + std::to_string(n) + ">";
    std::string text;
    while (text.size() < 2000) text += unit;
    return text + '\0';
}

bool IsWholePayload(const std::string& data) {
    // Takes both numbers from the first unit and builds the full text again, so all the data must
    // agree with its own beginning. stoi stops at the first character that is no digit: from
    // <3:7><3:7> it reads 3 after the bracket and 7 after the first colon.
    return data.starts_with('<') && data.find(':') != std::string::npos &&
           data == Payload(std::stoi(data.substr(1)), std::stoi(data.substr(data.find(':') + 1)));
}

TEST_F(RegistryStoreTest, AWriterKilledMidWriteLeavesTheOldOrTheNewFile) {
    // Many comment lines make each rewrite long and its reading short, so that most kills
    // land while the new file is being written.
    std::string comments;
    for (int line = 0; line < 40000; ++line) {
        comments += "; riga " + std::to_string(line) + " " + std::string(40, '-') + "\n";
    }
    fixtures::WriteFile(file, kHeader + comments + "[HKEY_LOCAL_MACHINE\\K]\n");
    // The fixed seed gives the same delays in each run, though where a kill lands still depends on
    // timing.
    std::mt19937 random(20240611);
    for (int round = 0; round < 16; ++round) {
        const pid_t writer = ForkWriter([&] {
            RegistryStore own(file);
            RegKey key = 0;
            if (own.OpenKey(kHkeyLocalMachine, "K", RS::kKeyAllAccess, &key)) return false;
            // Has no end of its own: the writer stores one payload after another until it is
            // killed.
            for (int n = 0;; ++n) own.SetValue(key, "Dati", RS::kRegSz, Payload(round, n));
        });
        ASSERT_GT(writer, 0);
        // Let it get going, then kill it at an arbitrary point of its writing.
        const std::string marker = "<" + std::to_string(round) + ":";
        // Waits until a value of this round is in the file, which proves that the writer has
        // opened the key and is at work. The round number in the marker keeps the value left by
        // the round before from matching.
        for (int wait = 0; wait < 20000 && Text().find(marker) == std::string::npos; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
        // SIGKILL cannot be caught, so the writer gets no chance to finish or tidy up. The wait
        // that follows makes sure it is gone before the file is read.
        ASSERT_EQ(::kill(writer, SIGKILL), 0);
        ::waitpid(writer, nullptr, 0);

        const std::string text = Text();
        // All 40000 comment lines must still be there, in order; a file cut short within them
        // would fail here.
        EXPECT_TRUE(text.starts_with(kHeader + comments)) << "round " << round;
        RegistryStore reader(file);
        RegKey key = 0;
        ASSERT_EQ(reader.OpenKey(kHkeyLocalMachine, "K", RS::kKeyQueryValue, &key),
                  RS::kErrorSuccess)
            << "round " << round;
        const auto stored = Query(reader, key, "Dati");
        ASSERT_TRUE(stored) << "round " << round;
        EXPECT_TRUE(IsWholePayload(stored->data)) << "round " << round;
    }
    // The next writer clears what killed writers left behind.
    Create("Dopo");
    EXPECT_EQ(fixtures::Names(dir.Path() / "registry"),
              (std::vector<std::string>{"HKEY_LOCAL_MACHINE.reg", "HKEY_LOCAL_MACHINE.reg.lock"}));
}

}  // namespace
}  // namespace platform
