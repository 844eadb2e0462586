/*
 * Drives the unzip component over archives built on the spot, both sound and damaged, and compares
 * the error code and the files left on disk. The component is used by setting properties, then
 * calling Action: a count must come first, because it checks the archive as a whole and yields the
 * number of members, and each member is then chosen by index, described and extracted. Most tests
 * go through Unpack, which follows that order, and TreeOf, which lists what was written. Tests of
 * the size bounds also read CountRefusal, which says which bound stopped the count and with what
 * numbers.
 */
#include "platform/UnzipComponent.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <zip.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <set>

#include "fixtures/FileSizeLimit.h"
#include "fixtures/TempDir.h"
#include "fixtures/ZipBuilder.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using fixtures::ReadFile;
using fixtures::WriteFile;
using fixtures::ZipBuilder;
using Tree = std::set<std::string>;

/// Unpacks a whole archive the way the engine drives the component: reset, count, then describe
/// every member and extract the files, stopping at the first failure. Returns the last code.
int16_t Unpack(UnzipComponent& zip, const fs::path& archive, const fs::path& destination) {
    // The reset clears the paths, index and results of an earlier archive, so one component can be
    // passed in again and again. A progress handler and the limits given to the constructor
    // survive it, which lets tests set them before calling this.
    zip.ResetOptions();
    zip.ArchiveFile("\"" + archive.string() + "\"");
    zip.Destination(destination.string());
    zip.Action(UnzipComponent::kActionCount);
    // A refused count ends here, before any member is extracted.
    if (zip.ErrorCode() != 0) return zip.ErrorCode();
    for (int32_t i = 0; i < zip.MemberCount(); ++i) {
        zip.MemberIndex(i);
        zip.Action(UnzipComponent::kActionDescribe);
        // Folder entries are passed over, so folders appear on disk only as parents of extracted
        // files.
        if ((zip.MemberAttributes() & UnzipComponent::kAttributeDirectory) != 0) continue;
        zip.Action(UnzipComponent::kActionExtract);
        if (zip.ErrorCode() != 0) break;
    }
    return zip.ErrorCode();
}

/// Every path under `root`, relative: folders end with "/", links with "@".
Tree TreeOf(const fs::path& root) {
    Tree tree;
    // The iterator does not descend into linked folders by default, so a link shows up as one
    // entry and its target's content stays out of the tree.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string relative = fs::relative(it->path(), root).string();
        // Must be tested before is_directory, which follows links and would report a link to a
        // folder as a folder.
        if (it->is_symlink()) {
            tree.insert(relative + "@");
        } else {
            tree.insert(it->is_directory() ? relative + "/" : relative);
        }
    }
    return tree;
}

/// Text that deflate cannot shrink much, so that its compressed bytes fill most of the archive.
std::string NoisyText(size_t size, unsigned seed) {
    // A fixed seed gives the same text on every run. With 26 equally likely letters a byte carries
    // about 4.7 bits, so compression can save only some 40 percent.
    std::mt19937 random(seed);
    std::string text;
    text.reserve(size);
    while (text.size() < size) text.push_back(static_cast<char>('a' + random() % 26));
    return text;
}

using fixtures::FileSizeLimit;

TEST(UnzipComponent, UnpacksEveryFileAndRecreatesItsFolders) {
    fixtures::TempDir tmp;
    const std::string package = NoisyText(700 * 1024, 1);  // several buffers long
    const fs::path archive = tmp.Path() / "Tmp_Vequor Server RN.zip";
    ZipBuilder()
        .Folder("setup")
        .File("setup/Vequor Server RN.msi", package)
        .File("readme.txt", "leggimi")
        .File("docs\\manuale\\intro.txt", "stored the Windows way")
        .File("./VQRNUpdate.exe", "MZ")
        .Stored()
        .Folder("vuota")
        .Write(archive);
    const fs::path nuovo = tmp.Path() / "Nuovo";
    fs::create_directory(nuovo);

    UnzipComponent zip;
    EXPECT_EQ(Unpack(zip, archive, nuovo), 0);
    // Folder entries count too: four files and two folders.
    EXPECT_EQ(zip.MemberCount(), 6);
    // Folder entries are never extracted by themselves: "vuota" holds nothing and is not made.
    EXPECT_EQ(TreeOf(nuovo), (Tree{"setup/", "setup/Vequor Server RN.msi", "readme.txt", "docs/",
                                   "docs/manuale/", "docs/manuale/intro.txt", "VQRNUpdate.exe"}));
    EXPECT_EQ(ReadFile(nuovo / "setup" / "Vequor Server RN.msi"), package);
    EXPECT_EQ(ReadFile(nuovo / "docs" / "manuale" / "intro.txt"), "stored the Windows way");
    EXPECT_EQ(ReadFile(nuovo / "VQRNUpdate.exe"), "MZ");
}

TEST(UnzipComponent, AnArchiveOfFoldersOnlyExtractsNothingAndSucceeds) {
    fixtures::TempDir tmp;
    ZipBuilder().Folder("a").Folder("a/b").Write(tmp.Path() / "folders.zip");
    fs::create_directory(tmp.Path() / "Nuovo");
    UnzipComponent zip;
    // Both members are skipped by the loop, so success here comes from the count and the
    // descriptions alone.
    EXPECT_EQ(Unpack(zip, tmp.Path() / "folders.zip", tmp.Path() / "Nuovo"), 0);
    EXPECT_EQ(zip.MemberCount(), 2);
    EXPECT_TRUE(fs::is_empty(tmp.Path() / "Nuovo"));
}

TEST(UnzipComponent, DescribesEachMemberByIndex) {
    fixtures::TempDir tmp;
    const fs::path archive = tmp.Path() / "members.zip";
    ZipBuilder()
        .Folder("cartella")
        .File("plain.txt", "p")
        .File("readonly.txt", "r", 0444)
        .File("windows.txt", "w")
        .Attributes(ZIP_OPSYS_DOS, 0x21)  // read-only and archive, as Windows archivers store them
        .File("windowsdir", "")
        .Attributes(ZIP_OPSYS_DOS, 0x10)
        .Write(archive);
    // The values are DOS attribute bits: 16 for a folder, 1 for read-only. A Unix mode of 0444 is
    // translated to 1, while attributes stored as DOS come through unchanged, as 0x21 does.
    // "windowsdir" has no trailing slash in its name, so its attribute alone marks it as a folder.
    const int32_t expected[] = {16, 0, 1, 0x21, 16};

    UnzipComponent zip;
    zip.ArchiveFile(archive.string());  // quotes are optional
    zip.Destination(tmp.Path().string() + "/");
    zip.Action(UnzipComponent::kActionCount);
    ASSERT_EQ(zip.ErrorCode(), 0);
    ASSERT_EQ(zip.MemberCount(), 5);
    for (int32_t i = 0; i < 5; ++i) {
        zip.MemberIndex(i);
        zip.Action(UnzipComponent::kActionDescribe);
        EXPECT_EQ(zip.ErrorCode(), 0) << i;
        EXPECT_EQ(zip.MemberAttributes(), expected[i]) << i;
    }
    // Index 5 is one past the end. The last description before this left attributes of 16, so the
    // zero expected below shows that a failed description clears the old value.
    for (const int32_t outside : {5, -1}) {
        zip.MemberIndex(outside);
        zip.Action(UnzipComponent::kActionDescribe);
        EXPECT_EQ(zip.ErrorCode(), UnzipComponent::kErrorNoSuchMember);
        EXPECT_EQ(zip.MemberAttributes(), 0);
        zip.Action(UnzipComponent::kActionExtract);
        EXPECT_EQ(zip.ErrorCode(), UnzipComponent::kErrorNoSuchMember);
    }
    // A read-only member stays read-only on disk; a directory entry, extracted, is a folder.
    for (const int32_t index : {2, 4}) {
        zip.MemberIndex(index);
        zip.Action(UnzipComponent::kActionExtract);
        EXPECT_EQ(zip.ErrorCode(), 0) << index;
    }
    // Masks out everything but the three write bits, of which none may be set.
    EXPECT_EQ(fs::status(tmp.Path() / "readonly.txt").permissions() &
                  (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write),
              fs::perms::none);
    EXPECT_TRUE(fs::is_directory(tmp.Path() / "windowsdir"));
}

// Refused by the count, from the central directory alone: nothing of the archive is written.
TEST(UnzipComponent, RefusesMembersThatWouldLeaveTheDestinationBeforeWritingAnything) {
    struct Case {
        const char* what;
        // Receives the test's folder so that absolute paths and link targets point inside it,
        // where a stray file would be noticed and cleaned up.
        std::function<void(ZipBuilder&, const fixtures::TempDir&)> add;
    };
    const Case cases[] = {
        {"parent", [](ZipBuilder& b, auto&) { b.File("../escape.txt", "x"); }},
        {"parent after a folder",
         [](ZipBuilder& b, auto&) { b.File("sub/../../escape.txt", "x"); }},
        {"parent with backslashes", [](ZipBuilder& b, auto&) { b.File("..\\escape.txt", "x"); }},
        {"absolute", [](ZipBuilder& b, auto& tmp) { b.File(tmp.File("abs.txt"), "x"); }},
        {"absolute with backslash", [](ZipBuilder& b, auto&) { b.File("\\abs.txt", "x"); }},
        {"drive letter", [](ZipBuilder& b, auto&) { b.File("C:/drive.txt", "x"); }},
        {"drive-relative", [](ZipBuilder& b, auto&) { b.File("c:drive.txt", "x"); }},
        {"symbolic link",
         [](ZipBuilder& b, auto& tmp) { b.Symlink("link", tmp.File("outside.txt")); }},
        {"relative link", [](ZipBuilder& b, auto&) { b.Symlink("up", ".."); }},
        {"no name", [](ZipBuilder& b, auto&) { b.File(".", "x").Attributes(ZIP_OPSYS_DOS, 0); }},
    };
    for (const Case& c : cases) {
        fixtures::TempDir tmp;
        fs::create_directory(tmp.Path() / "Nuovo");
        ZipBuilder builder;
        // A harmless member comes before the bad one. If members were checked only as they are
        // extracted, this file would already be on disk when the refusal came.
        builder.File("ok.txt", "ok");
        c.add(builder, tmp);
        builder.File("after.txt", "not reached");
        builder.Write(tmp.Path() / "pkg.zip");

        UnzipComponent zip;
        EXPECT_EQ(Unpack(zip, tmp.Path() / "pkg.zip", tmp.Path() / "Nuovo"),
                  UnzipComponent::kErrorUnsafeMember)
            << c.what;
        EXPECT_EQ(zip.MemberCount(), 0) << c.what;
        // Lists the parent of the destination, not just the destination: "../escape.txt" would
        // land there, as would "sub/../../escape.txt".
        EXPECT_EQ(TreeOf(tmp.Path()), (Tree{"Nuovo/", "pkg.zip"})) << c.what;
    }
}

TEST(UnzipComponent, NeverFollowsALinkAlreadyInTheDestination) {
    fixtures::TempDir tmp;
    const fs::path nuovo = tmp.Path() / "Nuovo";
    WriteFile(tmp.Path() / "outside" / "target.exe", "outside");
    fs::create_directory(nuovo);
    // Two links wait in the destination: one stands where a folder is needed, the other where a
    // file is to be written. Each has its own archive below, because the outcomes differ.
    fs::create_directory_symlink(tmp.Path() / "outside", nuovo / "setup");
    fs::create_symlink(tmp.Path() / "outside" / "target.exe", nuovo / "VQRNUpdate.exe");

    ZipBuilder().File("VQRNUpdate.exe", "new module").Write(tmp.Path() / "module.zip");
    ZipBuilder().File("setup/server.msi", "x").Write(tmp.Path() / "server.zip");
    UnzipComponent zip;
    // A link in the file's own place is replaced by the file, its target left alone.
    EXPECT_EQ(Unpack(zip, tmp.Path() / "module.zip", nuovo), 0);
    EXPECT_FALSE(fs::is_symlink(nuovo / "VQRNUpdate.exe"));
    EXPECT_EQ(ReadFile(nuovo / "VQRNUpdate.exe"), "new module");
    // A link in the way to a folder is refused.
    EXPECT_EQ(Unpack(zip, tmp.Path() / "server.zip", nuovo), UnzipComponent::kErrorUnsafeMember);
    EXPECT_EQ(TreeOf(tmp.Path() / "outside"), Tree{"target.exe"});
    EXPECT_EQ(ReadFile(tmp.Path() / "outside" / "target.exe"), "outside");
}

TEST(UnzipComponent, ReplacesExistingFilesReadOnlyOrNot) {
    fixtures::TempDir tmp;
    const fs::path nuovo = tmp.Path() / "Nuovo";
    WriteFile(nuovo / "VQRNUpdate.exe", "old module");
    // Without write permission the old file could not simply be opened and overwritten by an
    // ordinary user, so the replacement has to work some other way.
    fs::permissions(nuovo / "VQRNUpdate.exe", fs::perms::owner_read | fs::perms::group_read);
    WriteFile(nuovo / "setup" / "server.msi", "old server");
    ZipBuilder()
        .File("VQRNUpdate.exe", "new module")
        .File("setup/server.msi", "new server")
        .Write(tmp.File("a.zip"));

    UnzipComponent zip;
    for (int run = 0; run < 2; ++run) {  // nothing empties Nuovo between cycles
        EXPECT_EQ(Unpack(zip, tmp.Path() / "a.zip", nuovo), 0) << run;
        EXPECT_EQ(ReadFile(nuovo / "VQRNUpdate.exe"), "new module");
        EXPECT_EQ(ReadFile(nuovo / "setup" / "server.msi"), "new server");
        EXPECT_EQ(TreeOf(nuovo), (Tree{"VQRNUpdate.exe", "setup/", "setup/server.msi"}));
    }
}

TEST(UnzipComponent, ADamagedArchiveFailsAndLeavesNoPartialFile) {
    const std::string big = NoisyText(1 << 20, 2);
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        int16_t code;
    };
    // The small member comes first and the large one fills nearly the whole archive, so damage
    // done near the middle falls within big.txt while first.txt stays intact.
    const auto good = [&big](const fs::path& archive) {
        ZipBuilder().File("first.txt", "1").File("big.txt", big).Write(archive);
    };
    const Case cases[] = {
        {"missing", [](const fs::path&) {}, UnzipComponent::kErrorArchiveUnreadable},
        {"an error page", [](const fs::path& a) { WriteFile(a, "<html>404 Not Found</html>"); },
         UnzipComponent::kErrorArchiveDamaged},
        {"no bytes", [](const fs::path& a) { WriteFile(a, ""); },
         UnzipComponent::kErrorArchiveDamaged},
        {"end record flipped",
         [&](const fs::path& a) {
             good(a);
             // The end record of a zip without a comment is 22 bytes long, and its first four are
             // the signature by which readers find it. Flipping them hides the central directory.
             fixtures::FlipBytes(a, fs::file_size(a) - 22, 4);
         },
         UnzipComponent::kErrorArchiveDamaged},
        {"cut in half",
         [&](const fs::path& a) {
             good(a);
             // The central directory sits at the end of a zip, so half a file has lost it and
             // cannot be opened at all.
             fs::resize_file(a, fs::file_size(a) / 2);
         },
         UnzipComponent::kErrorArchiveDamaged},
        {"compressed data flipped",
         [&](const fs::path& a) {
             good(a);
             fixtures::FlipBytes(a, fs::file_size(a) / 2, 16);
         },
         UnzipComponent::kErrorMemberDamaged},
        {"wrong CRC",
         [&](const fs::path& a) {
             good(a);
             fixtures::BreakCrc(a, "big.txt");
         },
         UnzipComponent::kErrorMemberDamaged},
        {"wrong CRC, stored",
         [&](const fs::path& a) {
             ZipBuilder().File("first.txt", "1").File("big.txt", big).Stored().Write(a);
             fixtures::BreakCrc(a, "big.txt");
         },
         UnzipComponent::kErrorMemberDamaged},
        {"size understated",
         [&](const fs::path& a) {
             good(a);
             // The member really holds 1 MiB but now claims 1000 bytes. The archive still opens,
             // so the mismatch has to be found while the member is extracted.
             fixtures::ForgeSize(a, "big.txt", 1000);
         },
         UnzipComponent::kErrorMemberDamaged},
    };
    for (const Case& c : cases) {
        fixtures::TempDir tmp;
        const fs::path nuovo = tmp.Path() / "Nuovo";
        // An earlier version of the file is already in place. It must survive each failure, so new
        // content may take its name only once it has proved complete.
        WriteFile(nuovo / "big.txt", "good old file");
        c.make(tmp.Path() / "Tmp_VQRNPatch.zip");

        UnzipComponent zip;
        EXPECT_EQ(Unpack(zip, tmp.Path() / "Tmp_VQRNPatch.zip", nuovo), c.code) << c.what;
        EXPECT_EQ(ReadFile(nuovo / "big.txt"), "good old file") << c.what;
        const Tree tree = TreeOf(nuovo);
        // Both trees are right, depending on when the damage is found: an archive that fails to
        // open leaves just the old file, while one that fails at big.txt has already delivered
        // first.txt. A leftover temporary file would match neither.
        EXPECT_TRUE(tree == Tree{"big.txt"} || tree == (Tree{"big.txt", "first.txt"})) << c.what;
    }
}

TEST(UnzipComponent, AFullDiskFailsTheMemberAndLeavesNoPartialFile) {
    fixtures::TempDir tmp;
    const fs::path nuovo = tmp.Path() / "Nuovo";
    WriteFile(nuovo / "big.txt", "good old file");
    ZipBuilder()
        .File("first.txt", "1")
        .File("big.txt", NoisyText(1 << 20, 3))
        .Write(tmp.Path() / "bomb.zip");

    UnzipComponent zip;
    int16_t code = 0;
    {
        // The block ends the life of this object before the checks run. At 64 KiB, first.txt fits
        // and big.txt does not, and a write past a process's file size limit fails with EFBIG, the
        // system error expected below.
        FileSizeLimit full(64 * 1024);
        code = Unpack(zip, tmp.Path() / "bomb.zip", nuovo);
    }
    EXPECT_EQ(code, UnzipComponent::kErrorWriteFailed);
    EXPECT_EQ(zip.MemberName(), "big.txt");
    EXPECT_EQ(zip.SystemError(), EFBIG);
    EXPECT_EQ(ReadFile(nuovo / "big.txt"), "good old file");
    EXPECT_EQ(TreeOf(nuovo), (Tree{"big.txt", "first.txt"}));
}

TEST(UnzipComponent, TheProgressHandlerSeesEveryByteAndCanStopInsideAMember) {
    fixtures::TempDir tmp;
    const fs::path nuovo = tmp.Path() / "Nuovo";
    fs::create_directory(nuovo);
    ZipBuilder()
        .Folder("dati")
        .File("dati/a.txt", std::string(1000, 'a'))
        .File("dati/big.bin", NoisyText(4 << 20, 5))
        .Write(tmp.Path() / "pacchetto.zip");
    const int64_t declared = 1000 + (4 << 20);

    UnzipComponent zip;
    int starts = 0;
    int64_t seen = 0;
    // A report of 0 bytes marks the start of a file member, and the other reports add up to the
    // bytes written. Returning true lets the extraction go on. The folder entry is not extracted
    // and so brings no report, which leaves two starts for three members.
    zip.OnProgress([&](int64_t bytes) {
        if (bytes == 0) ++starts;
        seen += bytes;
        return true;
    });
    EXPECT_EQ(Unpack(zip, tmp.Path() / "pacchetto.zip", nuovo), UnzipComponent::kErrorNone);
    EXPECT_EQ(zip.DeclaredBytes(), declared);
    EXPECT_EQ(seen, declared);
    EXPECT_EQ(starts, 2) << "one report before each file member";

    fs::remove_all(nuovo);
    fs::create_directory(nuovo);
    seen = 0;
    // Asks to stop once 307200 bytes have been seen in all. The first 1000 belong to a.txt, so the
    // stop falls early in big.bin. The handler replaces the previous one on the same component.
    zip.OnProgress([&](int64_t bytes) { return (seen += bytes) < 300 * 1024; });
    EXPECT_EQ(Unpack(zip, tmp.Path() / "pacchetto.zip", nuovo), UnzipComponent::kErrorCancelled);
    // Also bounds the size of a single report: large steps would pass 1 MiB before the handler had
    // a chance to refuse.
    EXPECT_LT(seen, 1 << 20) << "stopped inside the member, not at its end";
    EXPECT_EQ(zip.MemberName(), "dati/big.bin");
    EXPECT_EQ(TreeOf(nuovo), (Tree{"dati/", "dati/a.txt"})) << "no part of it, no temporary";
}

TEST(UnzipComponent, AMemberThatUnderstatesItsSizeIsStoppedBeforeItFillsTheDisk) {
    fixtures::TempDir tmp;
    const fs::path nuovo = tmp.Path() / "Nuovo";
    fs::create_directory(nuovo);
    ZipBuilder().File("bomb.txt", std::string(4 << 20, 'A')).Write(tmp.Path() / "bomb.zip");
    // Forging changes the finished archive on disk, so it must come after Write. The 4 MiB of one
    // letter now claim to be 1000 bytes.
    fixtures::ForgeSize(tmp.Path() / "bomb.zip", "bomb.txt", 1000);

    UnzipComponent zip;
    int16_t code = 0;
    {
        // Room for far less than the real content: only stopping early avoids the write failure.
        FileSizeLimit disk(512 * 1024);
        code = Unpack(zip, tmp.Path() / "bomb.zip", nuovo);
    }
    EXPECT_EQ(code, UnzipComponent::kErrorMemberDamaged);
    EXPECT_TRUE(fs::is_empty(nuovo));
}

TEST(UnzipComponent, AnArchiveThatDeclaresMoreThanItCanHoldIsRefusedBeforeAnythingIsWritten) {
    fixtures::TempDir tmp;
    const fs::path nuovo = tmp.Path() / "Nuovo";
    fs::create_directory(nuovo);
    // Fourteen small members that each claim 3.75 GiB: 52.5 GiB from a few kilobytes.
    ZipBuilder bomba;
    for (int k = 0; k < 14; ++k) bomba.File("parte" + std::to_string(k) + ".bin", std::string(64, 'A'));
    bomba.Write(tmp.Path() / "bomb.zip");
    for (int k = 0; k < 14; ++k) {
        fixtures::ForgeSize(tmp.Path() / "bomb.zip", "parte" + std::to_string(k) + ".bin", 0xF0000000u);
    }

    UnzipComponent zip;
    // The count is run by itself first, since the refusal must not depend on reaching an
    // extraction. Unpack then repeats it the usual way on the same component.
    zip.ArchiveFile((tmp.Path() / "bomb.zip").string());
    zip.Destination(nuovo.string());
    zip.Action(UnzipComponent::kActionCount);
    EXPECT_EQ(zip.ErrorCode(), UnzipComponent::kErrorTooLarge);
    EXPECT_EQ(zip.MemberCount(), 0) << "nothing to extract";
    EXPECT_EQ(Unpack(zip, tmp.Path() / "bomb.zip", nuovo), UnzipComponent::kErrorTooLarge);
    EXPECT_TRUE(fs::is_empty(nuovo));

    // Highly compressible content that keeps to its size passes: 32 MiB of one byte.
    ZipBuilder().File("zeri.bin", std::string(32 << 20, '\0')).Write(tmp.Path() / "zeri.zip");
    EXPECT_EQ(Unpack(zip, tmp.Path() / "zeri.zip", nuovo), UnzipComponent::kErrorNone);
    EXPECT_EQ(fs::file_size(nuovo / "zeri.bin"), 32u << 20);
}

/// Counts the members of `archive` for an extraction into `destination`.
void Count(UnzipComponent& zip, const fs::path& archive, const fs::path& destination) {
    // Unlike Unpack, this neither resets the component nor extracts anything. Its callers pass a
    // newly made component and read the outcome from it afterwards.
    zip.ArchiveFile(archive.string());
    zip.Destination(destination.string());
    zip.Action(UnzipComponent::kActionCount);
}

// Both units are 64 bits wide because products such as 50 * kGiB, about 53.7 billion, do not fit
// in 32.
constexpr uint64_t kGiB = uint64_t(1) << 30;
constexpr uint64_t kMiB = uint64_t(1) << 20;

TEST(UnzipComponent, AMemberOfZerosFarBeyondWhatRealFilesAreIsRefusedBeforeAnythingIsWritten) {
    fixtures::TempDir tmp;
    const fs::path nuovo = tmp.Path() / "Nuovo";
    fs::create_directory(nuovo);
    // What a 1000:1 bomb declares and holds: 50 GiB of zeros in about 50 MB of genuine deflate.
    fixtures::WriteZeros(tmp.Path() / "bomba.zip", "dati/zeri.bin", 50 * kGiB);
    // Guards the premise of the test: at under 64 MiB for 50 GiB, the archive is compressed by
    // more than 800 to 1.
    ASSERT_LT(fs::file_size(tmp.Path() / "bomba.zip"), 64 * kMiB);

    // Refused by its ratio, whatever the package may declare in all.
    UnzipComponent zip({.declaredTotal = 1024 * kGiB});
    Count(zip, tmp.Path() / "bomba.zip", nuovo);
    EXPECT_EQ(zip.ErrorCode(), UnzipComponent::kErrorTooLarge);
    EXPECT_EQ(zip.MemberCount(), 0);
    EXPECT_EQ(zip.MemberName(), "dati/zeri.bin");
    const UnzipComponent::Refusal& refusal = zip.CountRefusal();
    // For this bound the limit is a ratio, while declared and compressed are byte counts. Whoever
    // reports a refusal must look at the bound before giving the limit a unit.
    EXPECT_EQ(refusal.bound, UnzipComponent::Bound::kMemberRatio);
    EXPECT_EQ(refusal.declared, 50 * kGiB);
    EXPECT_EQ(refusal.limit, UnzipComponent::kMaxRatio);
    // Stops the test here if the size is zero, as the next check divides by it.
    ASSERT_GT(refusal.compressed, 0u);
    EXPECT_GE(refusal.declared / refusal.compressed, 1000u)
        << "the bomb is as compressed as deflate goes";

    // A second component with the default limits must refuse the archive too, so the verdict does
    // not hang on the raised total used above.
    UnzipComponent engineWay;
    EXPECT_EQ(Unpack(engineWay, tmp.Path() / "bomba.zip", nuovo), UnzipComponent::kErrorTooLarge);
    EXPECT_TRUE(fs::is_empty(nuovo)) << "not a byte of it, no temporary";
}

TEST(UnzipComponent, FilesOfZerosUpToTheLargeMemberSizeUnpackWhateverTheirRatio) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
    };
    // At 64 MiB the members are small enough for the ratio not to be held against them, even
    // though zeros compress about as far as each method can go. The content is compared in full,
    // so an early stop that reported success would be noticed.
    const Case cases[] = {
        // The same archive as the bomb, smaller: it is genuine and unfolds to what it declares.
        {"deflate",
         [](const fs::path& a) { fixtures::WriteZeros(a, "db/archivio.mdb", 64 * kMiB); }},
        // A preallocated database zipped with BZip2: hundreds of thousands to one.
        {"bzip2",
         [](const fs::path& a) {
             ZipBuilder()
                 .File("db/archivio.mdb", std::string(64 * kMiB, '\0'))
                 .Method(ZIP_CM_BZIP2)
                 .Write(a);
         }},
    };
    for (const Case& c : cases) {
        fixtures::TempDir tmp;
        const fs::path nuovo = tmp.Path() / "Nuovo";
        fs::create_directory(nuovo);
        c.make(tmp.Path() / "formati.zip");
        UnzipComponent zip;
        EXPECT_EQ(Unpack(zip, tmp.Path() / "formati.zip", nuovo), UnzipComponent::kErrorNone)
            << c.what;
        EXPECT_EQ(ReadFile(nuovo / "db" / "archivio.mdb"), std::string(64 * kMiB, '\0')) << c.what;
    }
}

TEST(UnzipComponent, AMemberBeyondTheLargeMemberSizeKeepsToTheRatioOfRealFiles) {
    // 1.5 GiB declared by a stored member of 16 MiB is 96:1; of 15 MiB, 102:1.
    const uint32_t declared = 0x60000000u;
    // The two cases bracket the allowed ratio: 1536 / 16 = 96 passes and 1536 / 15 = 102.4 does
    // not. The data is stored rather than deflated, so its size in the archive is exactly the size
    // given here.
    const struct {
        size_t stored;
        int16_t code;
    } cases[] = {{16 * kMiB, UnzipComponent::kErrorNone},
                 {15 * kMiB, UnzipComponent::kErrorTooLarge}};
    for (const auto& c : cases) {
        fixtures::TempDir tmp;
        ZipBuilder()
            .File("setup.msi", NoisyText(c.stored, 7))
            .Stored()
            .Write(tmp.Path() / "server.zip");
        fixtures::ForgeSize(tmp.Path() / "server.zip", "setup.msi", declared);
        UnzipComponent zip;
        // Only the count is run, because the declared size is forged and extracting the member
        // could not produce 1.5 GiB.
        Count(zip, tmp.Path() / "server.zip", tmp.Path());
        EXPECT_EQ(zip.ErrorCode(), c.code) << c.stored;
        EXPECT_EQ(zip.CountRefusal().bound,
                  c.code == 0 ? UnzipComponent::Bound::kNone : UnzipComponent::Bound::kMemberRatio);
    }
}

TEST(UnzipComponent, APackageThatDeclaresMoreThanItsLimitIsRefusedBeforeAnythingIsWritten) {
    fixtures::TempDir tmp;
    const fs::path nuovo = tmp.Path() / "Nuovo";
    fs::create_directory(nuovo);
    ZipBuilder()
        .File("a.bin", NoisyText(600 * 1024, 8))
        .File("b.bin", NoisyText(600 * 1024, 9))
        .Write(tmp.Path() / "pacchetto.zip");
    // Two files of 600 KiB declare 1228800 bytes together, exactly this limit. Reaching the limit
    // is allowed, and the component below, given one byte less, must refuse.
    const UnzipComponent::Limits limits{.declaredTotal = 1200 * 1024};

    UnzipComponent zip(limits);
    EXPECT_EQ(Unpack(zip, tmp.Path() / "pacchetto.zip", nuovo), UnzipComponent::kErrorNone)
        << "exactly its limit";
    fs::remove_all(nuovo);
    fs::create_directory(nuovo);

    UnzipComponent smaller({.declaredTotal = limits.declaredTotal - 1});
    EXPECT_EQ(Unpack(smaller, tmp.Path() / "pacchetto.zip", nuovo), UnzipComponent::kErrorTooLarge);
    // The total belongs to the package as a whole, so no member is named, unlike a refusal by
    // ratio.
    EXPECT_EQ(smaller.MemberName(), "");
    EXPECT_EQ(smaller.CountRefusal().bound, UnzipComponent::Bound::kDeclaredTotal);
    EXPECT_EQ(smaller.CountRefusal().declared, 1200u * 1024);
    EXPECT_EQ(smaller.CountRefusal().limit, 1200u * 1024 - 1);
    EXPECT_TRUE(fs::is_empty(nuovo));
    // The limit stays through the reset of the options; the refusal does not.
    smaller.ResetOptions();
    EXPECT_EQ(smaller.CountRefusal().bound, UnzipComponent::Bound::kNone);
    EXPECT_EQ(Unpack(smaller, tmp.Path() / "pacchetto.zip", nuovo), UnzipComponent::kErrorTooLarge);
}

TEST(UnzipComponent, APackageThatWouldLeaveLessThanTheMarginFreeIsRefusedBeforeAnythingIsWritten) {
    fixtures::TempDir tmp;
    const fs::path nuovo = tmp.Path() / "Nuovo";
    fs::create_directory(nuovo);
    // 1 GiB declared by 1 MiB of data: a real package of that size without the time to write it.
    ZipBuilder()
        .File("Formati.mdb", NoisyText(kMiB, 10))
        .Stored()
        .Write(tmp.Path() / "formati.zip");
    fixtures::ForgeSize(tmp.Path() / "formati.zip", "Formati.mdb", static_cast<uint32_t>(kGiB));
    const uint64_t free = fs::space(nuovo).available;
    // The margins below are unsigned subtractions from the free space, which would wrap round to
    // huge values on a nearly full disk.
    if (free < 4 * kGiB) GTEST_SKIP() << "less than 4 GiB free";

    // Margins far apart from the edge, so that what other programs write meanwhile does not matter.
    UnzipComponent room({.freeMargin = free - 2 * kGiB});
    // The margin is 2 GiB below what is free. Writing 1 GiB would still leave 1 GiB above it, so
    // the count passes.
    Count(room, tmp.Path() / "formati.zip", nuovo);
    EXPECT_EQ(room.ErrorCode(), UnzipComponent::kErrorNone);
    EXPECT_EQ(room.CountRefusal().bound, UnzipComponent::Bound::kNone);

    UnzipComponent tight({.freeMargin = free - kGiB / 2});
    // Here the margin is just half a GiB below the free space, so 1 GiB of content would cut into
    // it by the other half. The refusal is reported as a failed write with ENOSPC, as a full disk
    // would be, although nothing has been written yet.
    EXPECT_EQ(Unpack(tight, tmp.Path() / "formati.zip", nuovo), UnzipComponent::kErrorWriteFailed);
    EXPECT_EQ(tight.SystemError(), ENOSPC);
    EXPECT_EQ(tight.MemberCount(), 0);
    const UnzipComponent::Refusal& refusal = tight.CountRefusal();
    EXPECT_EQ(refusal.bound, UnzipComponent::Bound::kFreeMargin);
    EXPECT_EQ(refusal.declared, kGiB);
    EXPECT_EQ(refusal.limit, free - kGiB / 2);
    // Free space may change between the two measurements, so a difference of up to 256 MiB is
    // accepted.
    EXPECT_NEAR(static_cast<double>(refusal.available), static_cast<double>(free),
                static_cast<double>(kGiB / 4));
    EXPECT_TRUE(fs::is_empty(nuovo));
}

TEST(UnzipComponent, ResetOptionsForgetsEverythingSetForTheLastArchive) {
    fixtures::TempDir tmp;
    ZipBuilder().File("a", "a").File("b", "b").Folder("c").Write(tmp.Path() / "three.zip");
    ZipBuilder().File("only", "o").Write(tmp.Path() / "one.zip");

    UnzipComponent zip;
    zip.ArchiveFile("\"" + tmp.File("three.zip") + "\"");
    // This folder does not exist. Counting and describing work all the same, and the error appears
    // only when a member is extracted.
    zip.Destination(tmp.File("missing"));
    // The index is set before the count and must outlast it: the description that follows finds
    // member 2, the folder "c".
    zip.MemberIndex(2);
    zip.Action(UnzipComponent::kActionCount);
    zip.Action(UnzipComponent::kActionDescribe);
    EXPECT_EQ(zip.MemberAttributes(), UnzipComponent::kAttributeDirectory);
    zip.MemberIndex(0);
    zip.Action(UnzipComponent::kActionExtract);
    EXPECT_EQ(zip.ErrorCode(), UnzipComponent::kErrorNoDestination);
    zip.Action(2);
    EXPECT_EQ(zip.ErrorCode(), UnzipComponent::kErrorUnknownAction);

    zip.ResetOptions();
    EXPECT_EQ(zip.ArchiveFile(), "");
    EXPECT_EQ(zip.Destination(), "");
    EXPECT_EQ(zip.MemberIndex(), 0);
    EXPECT_EQ(zip.MemberCount(), 0);
    EXPECT_EQ(zip.MemberAttributes(), 0);
    EXPECT_EQ(zip.ErrorCode(), 0);
    // With the archive path cleared, a count must fail rather than quietly reuse the archive
    // opened before.
    zip.Action(UnzipComponent::kActionCount);
    EXPECT_EQ(zip.ErrorCode(), UnzipComponent::kErrorArchiveUnreadable);  // no archive any more

    // The same component then serves the next archive as a fresh one would.
    fs::create_directory(tmp.Path() / "Nuovo");
    EXPECT_EQ(Unpack(zip, tmp.Path() / "one.zip", tmp.Path() / "Nuovo"), 0);
    EXPECT_EQ(zip.MemberCount(), 1);
    // A destination or index left over from the first archive would show here as a missing or
    // misplaced file.
    EXPECT_EQ(TreeOf(tmp.Path() / "Nuovo"), Tree{"only"});
}

}  // namespace
}  // namespace platform
