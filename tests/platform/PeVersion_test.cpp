/*
 * Checks PeVersion::Read on small PE images that the fixtures build in memory and that are written
 * to disk for reading. Sound 32-bit and 64-bit images must give their four-part version as text;
 * files of other kinds, damaged images and truncated ones must give none. The damage tests patch
 * bytes at offsets that the image builder reports, so they depend on the layout it produces. A
 * last test changes random bytes and asks only that the reader survive.
 */
#include <gtest/gtest.h>

#include "fixtures/PeImage.h"
#include "fixtures/TempDir.h"
#include "platform/PeVersion.h"

#include <functional>
#include <random>

namespace platform {
namespace {

using fixtures::BuildPeImage;
using fixtures::PeFormat;
using fixtures::PeImage;

// Sends the bytes through a real file, because the reader takes a path. No version becomes
// nullopt, so a caller can compare text and absence in one expression.
std::optional<std::string> VersionOf(const std::string& bytes) {
    fixtures::TempDir dir;
    fixtures::WriteFile(dir.File("image.exe"), bytes);
    const auto version = PeVersion::Read(dir.File("image.exe"));
    if (!version) return std::nullopt;
    return version->Text();
}

// Stores the value low byte first, as PE fields are: 0x7000 becomes 00 70 00 00. The four bytes
// must already exist, since operator[] does not extend the string.
void Put32(std::string& bytes, size_t at, uint32_t value) {
    for (size_t k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>(value >> (8 * k));
}

TEST(PeVersion, ReadsTheFixedFileVersionOfBothImageFormats) {
    struct Case {
        uint16_t major, minor, build, revision;
        PeFormat format;
        const char* text;
    };
    const Case cases[] = {
        {1, 0, 0, 123, PeFormat::Pe32Plus, "1.0.0.123"},
        {2, 1, 0, 15, PeFormat::Pe32, "2.1.0.15"},
        {0, 0, 0, 0, PeFormat::Pe32Plus, "0.0.0.0"},
        {10000, 7, 65535, 1, PeFormat::Pe32, "10000.7.65535.1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VersionOf(BuildPeImage(c.major, c.minor, c.build, c.revision, c.format).Bytes),
                  c.text);
    }
}

TEST(PeVersion, FilesWithoutAVersionResourceHaveNone) {
    fixtures::TempDir dir;
    fixtures::WriteFile(dir.File("empty.exe"), "");
    // These 20 bytes begin with the right signature but end before offset 0x3C, where the reader
    // would look for the position of the PE header.
    fixtures::WriteFile(dir.File("notes.txt"), "MZ but nothing more\n");
    fixtures::WriteFile(dir.File("rcdata.exe"), fixtures::BuildPeImageWithoutVersion().Bytes);
    // On Linux a folder can be opened for reading and fails only when read, so a successful open
    // is not proof of a file.
    std::filesystem::create_directory(dir.File("folder.exe"));
    for (const char* name : {"missing.exe", "empty.exe", "notes.txt", "rcdata.exe", "folder.exe"}) {
        EXPECT_FALSE(PeVersion::Read(dir.File(name))) << name;
    }
    EXPECT_FALSE(PeVersion::Read("/proc/self/exe")) << "an ELF executable";
}

TEST(PeVersion, ADamagedImageHasNoVersion) {
    // Supplies both the bytes and the offsets used below. The lambdas that need an offset hold
    // `good` by reference, so it must outlive the table.
    const PeImage good = BuildPeImage(1, 2, 3, 4);
    struct Case {
        const char* damage;
        std::function<void(std::string&)> apply;
    };
    // In the resource tree each directory is a 16-byte header and one 8-byte entry, 0x18 in all:
    // type at 0, name at 0x18, language at 0x30, then the data entry at 0x48. An entry's number is
    // at +16 and its offset at +20, whose top bit, in byte +23, marks a subdirectory. Clearing
    // that byte turns the type entry into a leaf; 0x80000030 turns the language entry into a
    // directory. The entry counts are two 16-bit fields at +12, so all ones claim 65535 + 65535 =
    // 131070.
    const Case cases[] = {
        {"no MZ signature", [](std::string& b) { b[0] = 'X'; }},
        {"PE header offset past the end", [](std::string& b) { Put32(b, 0x3C, 0xFFFFFFF0u); }},
        {"no PE signature", [&](std::string& b) { b[good.PeHeader + 2] = 'X'; }},
        {"unknown optional-header magic", [&](std::string& b) { b[good.PeHeader + 24] = 0x07; }},
        {"optional header longer than the file",
         [&](std::string& b) { b[good.PeHeader + 20] = '\xFF'; b[good.PeHeader + 21] = '\xFF'; }},
        {"too few data directories",
         [&](std::string& b) { Put32(b, good.ResourceDirectory - 2 * 8 - 4, 2); }},
        {"no resource directory", [&](std::string& b) { Put32(b, good.ResourceDirectory, 0); }},
        {"resource directory outside every section",
         [&](std::string& b) { Put32(b, good.ResourceDirectory, 0x7000); }},
        {"resource directory in the last byte of its section",
         [&](std::string& b) { Put32(b, good.ResourceDirectory, 0x1000 + 0x1FF); }},
        {"section data beyond the end of the file",
         [&](std::string& b) { Put32(b, good.SectionTable + 20, 0x10000); }},
        {"section count larger than the table",
         [&](std::string& b) { b[good.PeHeader + 6] = '\xFF'; b[good.PeHeader + 7] = '\xFF'; }},
        {"root directory claims 131070 entries",
         [&](std::string& b) { Put32(b, good.ResourceRoot + 12, 0xFFFFFFFFu); }},
        {"root directory has no entries", [&](std::string& b) { Put32(b, good.ResourceRoot + 12, 0); }},
        {"type entry is not a directory",
         [&](std::string& b) { b[good.ResourceRoot + 23] = 0; }},
        {"subdirectory offset far outside the section",
         [&](std::string& b) { Put32(b, good.ResourceRoot + 20, 0xFFFFFFFFu); }},
        {"name entry is not 1", [&](std::string& b) { b[good.ResourceRoot + 0x18 + 16] = 2; }},
        {"language entry is a directory",
         [&](std::string& b) { Put32(b, good.ResourceRoot + 0x30 + 20, 0x80000030u); }},
        {"data entry beyond the section",
         [&](std::string& b) { Put32(b, good.ResourceRoot + 0x48, 0x1000 + 0x1F0); }},
        {"data size smaller than the fixed part",
         [&](std::string& b) { Put32(b, good.ResourceRoot + 0x48 + 4, 60); }},
        {"block length larger than the data",
         [&](std::string& b) { b[good.VersionInfo] = '\xF0'; }},
        {"value length shorter than the fixed part",
         [&](std::string& b) { b[good.VersionInfo + 2] = 10; }},
        {"another key", [&](std::string& b) { b[good.VersionInfo + 6] = 'W'; }},
        {"wrong fixed-info signature", [&](std::string& b) { b[good.FixedFileInfo] = 0; }},
    };
    // Proves that the undamaged image is readable, so a nullopt below comes from the damage alone.
    ASSERT_EQ(VersionOf(good.Bytes), "1.2.3.4");
    for (const auto& c : cases) {
        // A fresh copy per case keeps one damage from hiding the effect of another.
        std::string bytes = good.Bytes;
        c.apply(bytes);
        EXPECT_EQ(VersionOf(bytes), std::nullopt) << c.damage;
    }
}

TEST(PeVersion, EveryTruncationOfAnImageHasNoVersion) {
    const std::string bytes = BuildPeImage(1, 2, 3, 4).Bytes;
    fixtures::TempDir dir;
    // Runs from the empty file to one byte short of the whole. Losing even the last byte must
    // count, so the reader has to check a section's stated extent against the file's size and not
    // just the bytes it needs.
    for (size_t size = 0; size < bytes.size(); ++size) {
        fixtures::WriteFile(dir.File("cut.exe"), bytes.substr(0, size));
        EXPECT_FALSE(PeVersion::Read(dir.File("cut.exe"))) << size << " bytes";
    }
}

// Random damage in the headers and the resource tree: any answer will do, as long as the
// reader neither crashes nor reads outside the file (the sanitizer build checks that).
TEST(PeVersion, RandomDamageNeverCrashesTheReader) {
    const PeImage image = BuildPeImage(5, 6, 7, 8);
    const std::string& good = image.Bytes;
    fixtures::TempDir dir;
    // A fixed seed repeats the same damage on each run, so a failure can be reproduced.
    std::mt19937 random(20240601);
    // Headers, section table and resource tree: the bytes the reader looks at.
    std::uniform_int_distribution<size_t> where(0, image.FixedFileInfo + 51);
    std::uniform_int_distribution<int> value(0, 255);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes = good;
        // Changes 1 to 8 bytes per round: round 0 one, round 7 eight, round 8 one again. Positions
        // may repeat, and a byte may get the value it already had.
        for (int k = 0; k < 1 + round % 8; ++k) bytes[where(random)] = static_cast<char>(value(random));
        fixtures::WriteFile(dir.File("damaged.exe"), bytes);
        PeVersion::Read(dir.File("damaged.exe"));
    }
}

}  // namespace
}  // namespace platform
