/*
 * Checks reading and writing of INI files through PrivateProfile, with the matching, trimming and
 * duplicate rules of the Windows profile functions. Most tests write exact bytes, call the
 * interface, then compare either the value read or the whole file, since a write must leave
 * unrelated lines in place. The rules differ by direction: reading stops at the first matching
 * section and key, while deletion removes later copies too. The final tests kill writers during a
 * write and run several at once, to show that the file stays whole and no change is lost.
 */
#include "platform/PrivateProfile.h"

#include "fixtures/Process.h"
#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

namespace {

namespace Profile = platform::PrivateProfile;
using fixtures::ReadFile;
using fixtures::WriteFile;

std::string Get(const std::string& file, const std::string& section, const std::string& key,
                const std::string& def = "<none>", size_t buffer = 255) {
    return Profile::GetString(file, section, key, def, buffer);
}

// A file as people edit them: LF and CR LF mixed, odd spacing, quotes, comments, duplicates,
// lines that mean nothing, and no newline at the end.
const std::string kHandEdited =
    "orphan=before any section\n"
    "; a comment\r\n"
    "  [ Percorsi ]  \r\n"
    "PercorsoLog =   /var/log/vq   \r\n"
    "\tQuoted = \"  spaced value  \"\n"
    "Single='x'\n"
    "Half=\"open\n"
    "Mismatch=\"a'\n"
    "Inner=a \"b\" c\n"
    "Empty=\n"
    "EmptyQuotes=\"\"\n"
    "this line means nothing\n"
    "Dup=first\n"
    "dup=second\n"
    "Equals=a=b\n"
    "[broken section\n"
    "AfterBroken=still Percorsi\n"
    "[Other]\n"
    "Key=other\n"
    "[percorsi]\n"
    "Late=in a duplicate section\n"
    "PercorsoLog=from the duplicate\n"
    "[Last]\n"
    "NoNewline=end";

TEST(PrivateProfile, ReadsHandEditedFilesAsWindowsDoes) {
    fixtures::TempDir dir;
    const std::string file = dir.File("hand.ini");
    WriteFile(file, kHandEdited);
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    // Blanks around a value are trimmed before the quotes are looked at, so the blanks inside
    // Quoted's quotes survive. Quotes go only as a matching pair around the whole value: Half
    // lacks the closing one, Mismatch ends with the other kind, and Inner has them in the middle.
    const Case cases[] = {
        {"Percorsi", "PercorsoLog", "/var/log/vq"},       // blanks trimmed; first section wins
        {"PERCORSI", "percorsolog", "/var/log/vq"},       // names without case
        {" Percorsi ", " PercorsoLog ", "/var/log/vq"},   // caller's blanks trimmed too
        {"Percorsi", "Quoted", "  spaced value  "},       // one pair of quotes removed
        {"Percorsi", "Single", "x"},
        {"Percorsi", "Half", "\"open"},
        {"Percorsi", "Mismatch", "\"a'"},
        {"Percorsi", "Inner", "a \"b\" c"},
        {"Percorsi", "Empty", ""},
        {"Percorsi", "EmptyQuotes", ""},
        {"Percorsi", "Dup", "first"},                     // first duplicate key wins
        {"Percorsi", "Equals", "a=b"},
        {"Percorsi", "AfterBroken", "still Percorsi"},    // a broken header is skipped
        {"Percorsi", "this line means nothing", "<none>"},
        {"Percorsi", "; a comment", "<none>"},
        {"Percorsi", "Late", "<none>"},                   // later duplicate sections are not read
        {"Percorsi", "orphan", "<none>"},
        {"Other", "Key", "other"},
        {"Last", "NoNewline", "end"},
        {"Missing", "Key", "<none>"},
        {"Percorsi", "", "<none>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Get(file, c.section, c.key), c.expected) << c.section << "/" << c.key;
    }
}

TEST(PrivateProfile, ListsSectionsAndKeysInFileOrderOnce) {
    fixtures::TempDir dir;
    const std::string file = dir.File("hand.ini");
    WriteFile(file, kHandEdited);
    EXPECT_EQ(Profile::SectionNames(file),
              (std::vector<std::string>{"Percorsi", "Other", "Last"}));
    // The name is matched without case, but keys are listed in the file's spelling. Dup appears
    // once although "dup" follows, AfterBroken is there because the broken header did not end the
    // section, and Late is absent because it stands in the second [percorsi].
    EXPECT_EQ(Profile::KeyNames(file, "percorsi"),
              (std::vector<std::string>{"PercorsoLog", "Quoted", "Single", "Half", "Mismatch", "Inner",
                                        "Empty", "EmptyQuotes", "Dup", "Equals", "AfterBroken"}));
    EXPECT_TRUE(Profile::KeyNames(file, "Missing").empty());
    EXPECT_TRUE(Profile::SectionNames(dir.File("absent.ini")).empty());
}

TEST(PrivateProfile, MissingFileOrFolderReadsAsEmpty) {
    fixtures::TempDir dir;
    EXPECT_EQ(Get(dir.File("absent.ini"), "S", "K", "abc"), "abc");
    EXPECT_EQ(Get(dir.File("no/such/folder.ini"), "S", "K", "abc"), "abc");
    // An empty path and a folder give the caller's default, just as an absent file does; reading
    // has no separate way to report an error.
    EXPECT_EQ(Get("", "S", "K", "abc"), "abc");
    EXPECT_EQ(Get(dir.Path().string(), "S", "K", "abc"), "abc");  // a folder, not a file
}

TEST(PrivateProfile, BufferSizeLimitsValueAndDefaultAlike) {
    fixtures::TempDir dir;
    const std::string file = dir.File("long.ini");
    const std::string value(300, 'v');
    WriteFile(file, "[S]\r\nK=" + value + "\r\nQ=\"quoted\"\r\n");
    // One place is kept for the terminator: 254 gives 253 characters, and the full 300 need 301.
    // Size 1 leaves room for no text, and size 0 must give the same result instead of wrapping
    // round to a huge limit.
    EXPECT_EQ(Get(file, "S", "K", "", 254), std::string(253, 'v'));
    EXPECT_EQ(Get(file, "S", "K", "", 301), value);
    EXPECT_EQ(Get(file, "S", "Missing", "defaultvalue", 4), "def");
    EXPECT_EQ(Get(file, "S", "Q", "", 4), "quo");  // quotes go before the cut
    EXPECT_EQ(Get(file, "S", "K", "", 1), "");
    EXPECT_EQ(Get(file, "S", "K", "", 0), "");
}

TEST(PrivateProfile, ConvertsBetweenTheAnsiFileAndUtf8Text) {
    fixtures::TempDir dir;
    const std::string file = dir.File("ansi.ini");
    // The file holds one byte per accented letter, while callers pass and receive UTF-8, where
    // these letters take two bytes. Section names are converted as well as values, or "Città"
    // would not be found.
    WriteFile(file, "[Citt\xE0]\r\nNome=Caff\xE8\r\n");
    EXPECT_EQ(Get(file, "Città", "Nome"), "Caffè");
    ASSERT_TRUE(Profile::WriteString(file, "Città", "Più", "perché €"));
    // The euro sign is written as the single byte 0x80, its place in the Windows code page; ISO
    // 8859-1 has no such sign. The lines already present keep their bytes.
    EXPECT_EQ(ReadFile(file), "[Citt\xE0]\r\nNome=Caff\xE8\r\nPi\xF9=perch\xE9 \x80\r\n");
}

TEST(PrivateProfile, NamesWithBytesTheCodePageLeavesUndefinedReadBackAsListed) {
    fixtures::TempDir dir;
    const std::string file = dir.File("c1.ini");
    // Windows-1252 assigns no character to 0x81 and 0x9D. Conversion must still give them a
    // distinct text that maps back to the same byte; replacing them with a common substitute would
    // make a listed name impossible to look up.
    WriteFile(file, "[S\x81]\r\nK\x9D=v\r\n");
    const std::vector<std::string> sezioni = Profile::SectionNames(file);
    ASSERT_EQ(sezioni.size(), 1u);
    const std::vector<std::string> chiavi = Profile::KeyNames(file, sezioni[0]);
    ASSERT_EQ(chiavi.size(), 1u);
    EXPECT_EQ(Get(file, sezioni[0], chiavi[0]), "v");
}

TEST(PrivateProfile, WriteChangesOnlyWhatItMeansToAndWritesCrLf) {
    fixtures::TempDir dir;
    const std::string file = dir.File("keep.ini");
    WriteFile(file,
              "; header comment\n"
              "[A]\n"
              "One = 1\n"
              "garbage line\n"
              "\n"
              "; about B\n"
              "[B]\n"
              "x=1\n"
              "[a]\n"
              "one=duplicate");
    ASSERT_TRUE(Profile::WriteString(file, "a", "ONE", "uno"));    // first copy, its spelling kept
    ASSERT_TRUE(Profile::WriteString(file, "A", "Two", "2"));      // after the section's last line
    ASSERT_TRUE(Profile::WriteString(file, "C", "New", "nuovo"));  // a new section at the end
    // The value is replaced without the blanks that stood around "=", so "One = 1" becomes
    // "One=uno". Two goes above the blank line and the comment, which stay with [B]. Line ends
    // become CR LF throughout, also on untouched lines, and the last line gets the one it lacked,
    // without which "[C]" would run on from "duplicate".
    EXPECT_EQ(ReadFile(file),
              "; header comment\r\n"
              "[A]\r\n"
              "One=uno\r\n"
              "garbage line\r\n"
              "Two=2\r\n"
              "\r\n"
              "; about B\r\n"
              "[B]\r\n"
              "x=1\r\n"
              "[a]\r\n"
              "one=duplicate\r\n"
              "[C]\r\n"
              "New=nuovo\r\n");
}

TEST(PrivateProfile, CreatesTheFileAndReadsBackWhatItWrote) {
    fixtures::TempDir dir;
    const std::string file = dir.File("new.ini");
    ASSERT_TRUE(Profile::WriteString(file, "S", "K", "  padded  "));
    ASSERT_TRUE(Profile::WriteString(file, "S", "Q", "'kept quotes'"));
    // Values are stored exactly as given; trimming and unquoting happen on reading. A caller who
    // needs outer blanks back must therefore add a pair of quotes.
    EXPECT_EQ(ReadFile(file), "[S]\r\nK=  padded  \r\nQ='kept quotes'\r\n");
    EXPECT_EQ(Get(file, "s", "k"), "padded");
    EXPECT_EQ(Get(file, "S", "Q"), "kept quotes");
    // A missing file is created, but a missing folder is not.
    EXPECT_FALSE(Profile::WriteString(dir.File("no/folder/x.ini"), "S", "K", "v"));
}

TEST(PrivateProfile, DeletesEveryCopyOfAKeyOrSection) {
    fixtures::TempDir dir;
    const std::string file = dir.File("del.ini");
    WriteFile(file, "[S]\nK=1\nOther=o\nk=2\n[T]\nK=t\n[s]\nK=3\n");
    // nullopt asks for deletion, whereas an empty string would be a value. K and k are the same
    // key, so both lines must go; removing only the first would bring the old value 2 into view.
    ASSERT_TRUE(Profile::WriteString(file, "S", "K", std::nullopt));
    EXPECT_EQ(Get(file, "S", "K"), "<none>");  // no later duplicate surfaces
    EXPECT_EQ(Get(file, "T", "K"), "t");
    EXPECT_EQ(Get(file, "S", "Other"), "o");
    // Both [S] and [s] have to disappear, since a remaining copy would become the first match for
    // later reads.
    ASSERT_TRUE(Profile::DeleteSection(file, "s"));
    EXPECT_EQ(ReadFile(file), "[T]\r\nK=t\r\n");

    const std::string absent = dir.File("absent.ini");
    EXPECT_TRUE(Profile::WriteString(absent, "S", "K", std::nullopt));
    EXPECT_TRUE(Profile::DeleteSection(absent, "S"));
    EXPECT_FALSE(std::filesystem::exists(absent));  // nothing to delete creates nothing
}

TEST(PrivateProfile, RefusesTextsThatWouldChangeTheFileStructure) {
    fixtures::TempDir dir;
    const std::string file = dir.File("inject.ini");
    const std::string before = "[S]\r\nK=v\r\n";
    WriteFile(file, before);
    // Written as it is, this value would end its own line and start a new section, turning one
    // value into further entries.
    EXPECT_FALSE(Profile::WriteString(file, "S", "K", "x\r\n[Evil]\r\nK=y"));
    // The length is given explicitly because a string built from the literal alone would stop at
    // the zero byte and hold just "a".
    EXPECT_FALSE(Profile::WriteString(file, "S", "K", std::string("a\0b", 3)));
    EXPECT_FALSE(Profile::WriteString(file, "S\n[T]", "K", "v"));
    // The next reader would split "A=B=v" at the first "=" and find key A with value "B=v". The
    // keys below would likewise read back as a comment, a section header or no name at all.
    EXPECT_FALSE(Profile::WriteString(file, "S", "A=B", "v"));
    EXPECT_FALSE(Profile::WriteString(file, "S", ";K", "v"));
    EXPECT_FALSE(Profile::WriteString(file, "S", "[K", "v"));
    EXPECT_FALSE(Profile::WriteString(file, "S", "  ", "v"));
    EXPECT_EQ(ReadFile(file), before);
}

TEST(PrivateProfile, KeepsPermissionsAndWritesThroughSymbolicLinks) {
    fixtures::TempDir dir;
    const std::string target = dir.File("real.ini");
    const std::string link = dir.File("link.ini");
    WriteFile(target, "[S]\nK=1\n");
    // 0640 is set explicitly so that it differs from the mode a newly created file would usually
    // get, which makes a lost mode visible.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    std::filesystem::create_symlink(target, link);
    ASSERT_TRUE(Profile::WriteString(link, "S", "K", "2"));
    // Replacing the path as given would leave a regular file here and the old content in real.ini.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(Get(target, "S", "K"), "2");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(PrivateProfile, NeverReplacesWhatItCannotReadAsAFile) {
    fixtures::TempDir dir;
    const std::string folder = dir.File("folder.ini");
    std::filesystem::create_directory(folder);
    EXPECT_FALSE(Profile::WriteString(folder, "S", "K", "v"));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST(PrivateProfile, NeverReplacesAFileWithoutReadPermission) {
    fixtures::TempDir dir;
    const std::string file = dir.File("locked.ini");
    WriteFile(file, "[S]\nK=precious\n");
    // Write-only: opening for writing would succeed, but the old content cannot be read. A writer
    // that took this for an empty file would save only its new key and lose the rest.
    ASSERT_EQ(::chmod(file.c_str(), 0200), 0);
    // Root can read the file whatever its mode, so the refusal cannot be provoked there.
    if (::access(file.c_str(), R_OK) == 0) GTEST_SKIP() << "permissions are not enforced for this user";
    EXPECT_FALSE(Profile::WriteString(file, "S", "Other", "v"));
    // Gives read permission back so that the test itself can check the content.
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    EXPECT_EQ(ReadFile(file), "[S]\nK=precious\n");
}

// Children write in a loop; each is killed by its pid at some moment of a write.
TEST(PrivateProfile, AWriterKilledMidWriteLeavesTheOldOrTheNewFile) {
    fixtures::TempDir dir;
    const std::string file = dir.File("crash.ini");
    // The two lengths and letters differ, so a torn or mixed file matches neither value. They are
    // long to give the kill a better chance of landing inside a write.
    const std::string oldValue(20000, 'o');
    const std::string newValue(30000, 'n');
    const std::string fixed = "[Keep]\r\nA=1\r\nB=2\r\n";
    WriteFile(file, fixed + "[S]\r\nK=" + oldValue + "\r\n");

    std::mt19937 random(12345);
    for (int round = 0; round < 20; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Has no way out; the child ends only by the signal, and so gets no chance to release
            // anything or clean up. The first value written is the old one.
            for (bool flip = false;; flip = !flip) {
                Profile::WriteString(file, "S", "K", flip ? newValue : oldValue);
            }
        }
        // Waits 0 to 19999 microseconds, so the kill may fall before the first write, inside one
        // or between two.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        // Waits until the child is really gone, so nothing can change the file during the checks.
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        // A buffer of 40000 holds the longer value of 30000; the default 255 would cut both and
        // match neither.
        const std::string value = Get(file, "S", "K", "<none>", 40000);
        EXPECT_TRUE(value == oldValue || value == newValue) << "round " << round << ": " << value.size();
        EXPECT_EQ(Get(file, "Keep", "A"), "1");
        EXPECT_EQ(Get(file, "Keep", "B"), "2");
    }
    // The next writer clears what the killed ones left behind.
    ASSERT_TRUE(Profile::WriteString(file, "S", "K", "done"));
    EXPECT_EQ(fixtures::Names(dir.Path()),
              (std::vector<std::string>{"crash.ini", "crash.ini.lock"}));
}

TEST(PrivateProfile, ConcurrentWritersLoseNoChange) {
    fixtures::TempDir dir;
    const std::string file = dir.File("shared.ini");
    constexpr int kWriters = 4;
    constexpr int kKeys = 25;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            bool ok = true;
            for (int k = 0; k < kKeys; ++k) {
                // The write stands to the left of && so that it still runs after an earlier one
                // has failed. Each writer uses its own keys, W0K0 to W3K24, so no two writes aim
                // at the same line.
                ok = Profile::WriteString(file, "S", "W" + std::to_string(w) + "K" + std::to_string(k), "v") && ok;
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) EXPECT_EQ(fixtures::ExitStatus(child), 0);
    // 4 writers * 25 keys = 100. A write changes the whole file, so one that began from an
    // outdated copy would drop keys other writers had just added.
    EXPECT_EQ(Profile::KeyNames(file, "S").size(), static_cast<size_t>(kWriters * kKeys));
}

}  // namespace
