// Archives made here by the archivers that publishers use (Info-ZIP, 7-Zip, bsdtar, Python's
// zipfile, jar), each unpacked by the component and compared file by file with what bsdtar
// extracts from it (which, as Info-ZIP's unzip, reads unflagged UTF-8 names as UTF-8); the ones no extraction may take are refused before their first byte.
// A case whose archiver is missing is skipped with a message (scripts/setup installs them all).

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <zip.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fixtures/TempDir.h"
#include "fixtures/ZipBuilder.h"
#include "platform/Ansi.h"
#include "platform/UnzipComponent.h"

extern char** environ;

namespace platform {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

/// Runs `command` with /bin/sh in `folder` and waits for it; true when it exited with 0.
bool Shell(const fs::path& folder, const std::string& command) {
    // Names in UTF-8, flagged as such by every archiver.
    const std::string line =
        "export LC_ALL=C.UTF-8; cd '" + folder.string() + "' && { " + command + "; } >/dev/null 2>&1";
    const char* argv[] = {"/bin/sh", "-c", line.c_str(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/// The first of `names` found on the PATH, "" when none is.
std::string Tool(std::initializer_list<const char*> names) {
    const fs::path here = fs::current_path();
    for (const char* name : names) {
        if (Shell(here, std::string("command -v ") + name)) return name;
    }
    return {};
}

/// Every regular file under `root` by its relative path, with its content.
Files FilesOf(const fs::path& root) {
    Files files;
    if (!fs::exists(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), root).string()] = fixtures::ReadFile(entry.path());
        }
    }
    return files;
}

int16_t Unpack(UnzipComponent& zip, const fs::path& archive, const fs::path& destination) {
    zip.ResetOptions();
    zip.ArchiveFile(archive.string());
    zip.Destination(destination.string());
    zip.Action(UnzipComponent::kActionCount);
    for (int32_t i = 0; zip.ErrorCode() == 0 && i < zip.MemberCount(); ++i) {
        zip.MemberIndex(i);
        zip.Action(UnzipComponent::kActionDescribe);
        if ((zip.MemberAttributes() & UnzipComponent::kAttributeDirectory) != 0) continue;
        zip.Action(UnzipComponent::kActionExtract);
    }
    return zip.ErrorCode();
}

/// The tree every archiver packs: text, incompressible bytes over several buffers, zeros, an
/// accented name, a file in a folder, an empty folder.
void WriteTree(const fs::path& tree) {
    std::mt19937 random(7);
    std::string noise(700 * 1024, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    fixtures::WriteFile(tree / "readme.txt", "leggimi\r\n");
    fixtures::WriteFile(tree / "Setup" / "Vequor Server RN.msi", noise);
    fixtures::WriteFile(tree / "Dati" / "Vuoto.mdb", std::string(1 << 20, '\0'));
    fixtures::WriteFile(tree / "Novità.txt", "à è ì ò ù");
    fs::create_directories(tree / "Setup" / "vuota");
}

/// Replaces the tree's large file with 6 MiB of random blocks, each repeated 33 to 60 KiB
/// later, and runs of one byte longer than deflate's longest match.
std::string LongMatches() {
    return "python3 -c \"import random\n"
           "r = random.Random(5); out = bytearray()\n"
           "while len(out) < 6 << 20:\n"
           "    block = r.randbytes(r.randint(33000, 60000)); out += block + bytes([r.randrange(256)]) * r.randint(300, 5000) + block\n"
           "open('tree/Setup/Vequor Server RN.msi', 'wb').write(out)\"";
}

struct Case {
    const char* what;
    const char* tool;  // "zip", "7z", "bsdtar", "python3", "jar": what must be there
    std::string make;  // shell command that writes a.zip in the folder holding tree/
};

// Python's zipfile, writing the tree with `compression`.
std::string Python(const std::string& compression) {
    return "python3 -c \"import zipfile, os\n"
           "with zipfile.ZipFile('a.zip', 'w', zipfile." + compression + ") as z:\n"
           "    for d, _, fs in os.walk('tree'):\n"
           "        z.write(d)\n"
           "        [z.write(os.path.join(d, f)) for f in fs]\"";
}

class UnzipCorpus : public ::testing::Test {
  protected:
    void SetUp() override {
        sevenZip_ = Tool({"7zz", "7z"});
        WriteTree(tmp_.Path() / "tree");
    }

    /// The command of `c` with the 7-Zip found; nullopt (and a message) when its tool is missing.
    std::optional<std::string> Command(const Case& c) {
        std::string tool = c.tool;
        std::string make = c.make;
        if (tool == "7z") {
            tool = sevenZip_;
            for (size_t at = make.find("7z "); at != std::string::npos; at = make.find("7z ", at + tool.size()))
                make.replace(at, 2, tool);
        }
        if (tool.empty() || Tool({tool.c_str()}).empty()) {
            std::cout << "skipped: " << c.what << " (no " << c.tool << " on this machine)\n";
            return std::nullopt;
        }
        return make;
    }

    fixtures::TempDir tmp_;
    std::string sevenZip_;
};

TEST_F(UnzipCorpus, EveryArchiveOtherReadersReadUnpacksToWhatTheyExtract) {
    // A self-extractor's stub before an archive whose offsets were left as they were.
    const std::string stub = "head -c 4096 /dev/urandom > sfx && zip -qr z.zip tree && cat sfx z.zip > a.zip";
    const Case cases[] = {
        {"Info-ZIP", "zip", "zip -qr a.zip tree"},
        {"Info-ZIP stored", "zip", "zip -qr0 a.zip tree"},
        {"Info-ZIP to a pipe", "zip", "zip -qr - tree | cat > a.zip"},
        {"Info-ZIP zip64 records", "zip", "zip -qr -fz a.zip tree"},
        {"Info-ZIP, bytes after the end record", "zip", "zip -qr a.zip tree && printf 'gateway footer\\r\\n' >> a.zip"},
        {"Info-ZIP self-extractor, offsets adjusted", "zip", stub + " && zip -qA a.zip"},
        {"Info-ZIP self-extractor, offsets not adjusted", "zip", stub},
        {"bsdtar", "bsdtar", "bsdtar --format zip -cf a.zip tree"},
        {"bsdtar stored", "bsdtar", "bsdtar --format zip --options zip:compression=store -cf a.zip tree"},
        {"bsdtar from inside the folder", "bsdtar", "bsdtar --format zip -cf a.zip -C tree ."},
        {"7-Zip", "7z", "7z a -tzip a.zip tree"},
        {"7-Zip stored", "7z", "7z a -tzip -mm=Copy a.zip tree"},
        {"7-Zip BZip2", "7z", "7z a -tzip -mm=BZip2 a.zip tree"},
        {"7-Zip BZip2, 64 MiB of zeros", "7z", "head -c 67108864 /dev/zero > tree/Dati/Vuoto.mdb && 7z a -tzip -mm=BZip2 a.zip tree"},
        {"7-Zip Deflate64, matches beyond 32 KiB and longer than 258", "7z", LongMatches() + " && 7z a -tzip -mm=Deflate64 a.zip tree"},
        {"7-Zip LZMA", "7z", "7z a -tzip -mm=LZMA a.zip tree"},
        {"Python LZMA", "python3", Python("ZIP_LZMA")},
        {"Python deflated", "python3", Python("ZIP_DEFLATED")},
        {"Python stored", "python3", Python("ZIP_STORED")},
        {"Python BZip2", "python3", Python("ZIP_BZIP2")},
        {"jar", "jar", "jar cfM a.zip tree"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<std::string> make = Command(c);
        if (!make) continue;
        fixtures::TempDir work;
        fs::copy(tmp_.Path() / "tree", work.Path() / "tree", fs::copy_options::recursive);
        ASSERT_TRUE(Shell(work.Path(), *make)) << *make;
        // bsdtar and Python do not read Deflate64; Info-ZIP's unzip does.
        if (!Shell(work.Path(), "mkdir reference && bsdtar -xf a.zip -C reference") &&
            !Shell(work.Path(), "rm -rf reference && python3 -m zipfile -e a.zip reference")) {
            ASSERT_TRUE(Shell(work.Path(), "rm -rf reference && unzip -q a.zip -d reference")) << "no reader reads it";
        }
        fs::create_directory(work.Path() / "Nuovo");

        UnzipComponent zip;
        EXPECT_EQ(Unpack(zip, work.Path() / "a.zip", work.Path() / "Nuovo"), 0) << zip.MemberName();
        const Files expected = FilesOf(work.Path() / "reference");
        EXPECT_EQ(expected.size(), 4u);
        EXPECT_TRUE(FilesOf(work.Path() / "Nuovo") == expected);
    }
}

TEST_F(UnzipCorpus, WhatNoExtractionMayTakeIsRefusedBeforeItsFirstByteSayingWhy) {
    struct Refusal {
        Case make;
        int16_t code;
        int32_t method = 0;  // of an unsupported member that is not encrypted
        uint16_t encryption = ZIP_EM_NONE;
        const char* archive = "a.zip";  // the file given to the component
    };
    const int16_t kUnsupported = UnzipComponent::kErrorUnsupported;
    const std::string duplicate =
        "python3 -W ignore -c \"import zipfile\n"
        "with zipfile.ZipFile('a.zip', 'w') as z:\n"
        "    z.writestr('Setup/server.msi', 'uno'); z.writestr('Setup/server.msi', 'due')\"";
    std::vector<Refusal> refusals = {
        {{"7-Zip PPMd", "7z", "7z a -tzip -mm=PPMd a.zip tree"}, kUnsupported, ZIP_CM_PPMD},
        {{"7-Zip AES-256", "7z", "7z a -tzip -mem=AES256 -pparola a.zip tree"}, kUnsupported, 0, ZIP_EM_AES_256},
        {{"Info-ZIP ZipCrypto", "zip", "zip -qr -P parola a.zip tree"}, kUnsupported, 0, ZIP_EM_TRAD_PKWARE},
        {{"Info-ZIP split, its last part", "zip", "zip -qr -s 64k a.zip tree"}, UnzipComponent::kErrorSplitArchive},
        {{"Info-ZIP split, its first part", "zip", "zip -qr -s 64k a.zip tree"}, UnzipComponent::kErrorSplitArchive,
         0, ZIP_EM_NONE, "a.z01"},
        {{"Python, one name twice", "python3", duplicate}, UnzipComponent::kErrorDuplicateMember},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.make.what);
        const std::optional<std::string> make = Command(r.make);
        if (!make) continue;
        fixtures::TempDir work;
        fs::copy(tmp_.Path() / "tree", work.Path() / "tree", fs::copy_options::recursive);
        ASSERT_TRUE(Shell(work.Path(), *make)) << *make;
        fs::create_directory(work.Path() / "Nuovo");

        UnzipComponent zip;
        EXPECT_EQ(Unpack(zip, work.Path() / r.archive, work.Path() / "Nuovo"), r.code);
        EXPECT_EQ(zip.MemberCount(), 0);
        if (r.encryption == ZIP_EM_NONE) {
            EXPECT_EQ(zip.MemberMethod(), r.code == kUnsupported ? r.method : 0);
        }
        EXPECT_EQ(zip.MemberEncryption(), r.encryption);
        EXPECT_TRUE(fs::is_empty(work.Path() / "Nuovo"));
    }
}

// A member over the large-member size at deflate's ceiling is a bomb, whatever room the disk has.
TEST_F(UnzipCorpus, ADeflateBombIsRefusedBeforeItsFirstByte) {
    fs::create_directory(tmp_.Path() / "Nuovo");
    fixtures::WriteZeros(tmp_.Path() / "bomb.zip", "Dati/Vuoto.mdb", uint64_t(2) << 30);
    UnzipComponent zip;
    EXPECT_EQ(Unpack(zip, tmp_.Path() / "bomb.zip", tmp_.Path() / "Nuovo"), UnzipComponent::kErrorTooLarge);
    EXPECT_EQ(zip.CountRefusal().bound, UnzipComponent::Bound::kMemberRatio);
    EXPECT_TRUE(fs::is_empty(tmp_.Path() / "Nuovo"));
}

// The members decoded here from their raw data fail as any other: a wrong CRC, a size beyond
// the data's end marker, raw data cut short; and nothing of them stays behind.
TEST_F(UnzipCorpus, ADamagedLzmaOrDeflate64MemberFailsLeavingNothingOfItself) {
    const std::string content =
        "python3 -c \"import random\n"
        "r = random.Random(9); open('dati.bin', 'w').write(' '.join(str(r.randrange(10 ** r.randrange(1, 9))) for _ in range(60000)))\"";
    const std::string lzma = content + " && python3 -c \"import zipfile\n"
                                       "with zipfile.ZipFile('a.zip', 'w', zipfile.ZIP_LZMA) as z: z.write('dati.bin')\"";
    const std::string deflate64 = content + " && 7z a -tzip -mm=Deflate64 a.zip dati.bin";
    // Keeps the first half of the only member's raw data, its sizes and the offsets after it
    // set to match.
    const std::string cut =
        " && python3 -c \"import struct\n"
        "b = bytearray(open('a.zip', 'rb').read())\n"
        "size = struct.unpack_from('<I', b, 18)[0]; start = 30 + sum(struct.unpack_from('<HH', b, 26)); half = size // 2\n"
        "c = b.index(b'PK\\x01\\x02'); e = b.rindex(b'PK\\x05\\x06') - (size - half)\n"
        "struct.pack_into('<I', b, 18, half); struct.pack_into('<I', b, c + 20, half)\n"
        "b = b[:start + half] + b[start + size:]; struct.pack_into('<I', b, e + 16, c - (size - half))\n"
        "open('a.zip', 'wb').write(b)\"";
    enum class Damage { kCrc, kLongerSize, kCut };
    struct Damaged {
        Case make;
        Damage damage;
    };
    const Damaged cases[] = {
        {{"LZMA, wrong CRC", "python3", lzma}, Damage::kCrc},
        {{"LZMA, a size beyond its end marker", "python3", lzma}, Damage::kLongerSize},
        {{"LZMA, raw data cut", "python3", lzma + cut}, Damage::kCut},
        {{"Deflate64, wrong CRC", "7z", deflate64}, Damage::kCrc},
        {{"Deflate64, raw data cut", "7z", deflate64 + cut}, Damage::kCut},
    };
    for (const Damaged& c : cases) {
        SCOPED_TRACE(c.make.what);
        const std::optional<std::string> make = Command(c.make);
        if (!make) continue;
        fixtures::TempDir work;
        ASSERT_TRUE(Shell(work.Path(), *make)) << *make;
        const fs::path archive = work.Path() / "a.zip";
        if (c.damage == Damage::kCrc) fixtures::BreakCrc(archive, "dati.bin");
        if (c.damage == Damage::kLongerSize)
            fixtures::ForgeSize(archive, "dati.bin", static_cast<uint32_t>(fs::file_size(work.Path() / "dati.bin") + 100));
        fs::create_directory(work.Path() / "Nuovo");

        UnzipComponent zip;
        EXPECT_EQ(Unpack(zip, archive, work.Path() / "Nuovo"), UnzipComponent::kErrorMemberDamaged);
        EXPECT_TRUE(fs::is_empty(work.Path() / "Nuovo"));
    }
}

// "Ø", "Á", "Ó" as Windows' own zip writes them in Western Europe: CP850 bytes, no UTF-8 flag.
TEST_F(UnzipCorpus, NamesWithoutTheUtf8FlagAreReadInTheOemCodePageOfTheAnsiOne) {
    const Case make = {"Info-ZIP, names in CP850", "zip",
                       "mkdir Dati && printf x > \"$(printf 'Dati/\\235\\265\\340.txt')\" && LC_ALL=C zip -qr a.zip Dati"};
    if (!Command(make)) GTEST_SKIP() << "no zip on this machine";
    ASSERT_TRUE(Shell(tmp_.Path(), make.make));
    struct Restore {
        std::string codePage = Ansi::CodePage();
        ~Restore() { Ansi::SetCodePage(codePage); }
    } restore;
    const std::pair<const char*, const char*> cases[] = {
        {"WINDOWS-1252", "Dati/ØÁÓ.txt"},  // CP850
        {"WINDOWS-1250", "Dati/ŁÁÓ.txt"},  // CP852
        {"UTF-8", "Dati/¥╡α.txt"},         // none goes with it: CP437
    };
    for (const auto& [ansi, name] : cases) {
        SCOPED_TRACE(ansi);
        ASSERT_TRUE(Ansi::SetCodePage(ansi));
        fixtures::TempDir nuovo;
        UnzipComponent zip;
        EXPECT_EQ(Unpack(zip, tmp_.Path() / "a.zip", nuovo.Path()), 0);
        EXPECT_EQ(FilesOf(nuovo.Path()), (Files{{name, "x"}}));
    }
}

}  // namespace
}  // namespace platform
