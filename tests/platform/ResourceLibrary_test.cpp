// Library files and the pictures assembled from them; odd libraries are covered through the
// resource-library class, which writes them.
#include <gtest/gtest.h>

#include <cstring>

#include "fixtures/PeImage.h"
#include "fixtures/TempDir.h"
#include "platform/ProgramPath.h"
#include "platform/ResourceFile.h"

namespace {

using platform::ResourceFile;
namespace ResourceType = platform::ResourceType;

// Little-endian reads without a bounds check, so callers assert the file's size first.
uint16_t U16(const std::vector<unsigned char>& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }
uint32_t U32(const std::vector<unsigned char>& b, size_t at) {
    return uint32_t(U16(b, at)) | (uint32_t(U16(b, at + 2)) << 16);
}

// Loaded on the first call and kept for the whole run, so the picture tests share one library.
const ResourceFile& Eseguibile() {
    static const std::optional<ResourceFile> library =
        ResourceFile::LoadLibrary(platform::ProgramPath::ExecutableFile());
    return *library;
}

// Writes the low `width` bytes of `value`, lowest first. Growing fills with zeros, so fields that
// are never written read as 0, and writing inside the existing length patches in place.
void Put(std::string& b, size_t at, uint32_t value, size_t width) {
    if (b.size() < at + width) b.resize(at + width, '\0');
    for (size_t k = 0; k < width; ++k) b[at + k] = static_cast<char>(value >> (8 * k));
}

/// A library whose resource tree has one type, `nomi` names that all share one language
/// directory of `lingue` entries and, when `lunghezza` is not 0, one name of that many UTF-16
/// units; it is written to `file`.
void ScriviAlberoCondiviso(const std::string& file, uint32_t nomi, uint32_t lingue, uint32_t lunghezza) {
    // The high bit marks a subdirectory when set in an entry's offset, and a text name when set in
    // its id field. kRva is the address at which the tree's first byte is mapped.
    constexpr uint32_t kSottocartella = 0x80000000u, kRva = 0x1000;
    std::string rsrc;
    // A directory is 16 bytes plus 8 per entry, so the root with its single type ends at 0x18.
    // With 4 names and 4 languages the language directory is at 72, the data entry at 120 and the
    // name at 136.
    const uint32_t cartellaNomi = 0x18, cartellaLingue = cartellaNomi + 16 + 8 * nomi;
    const uint32_t voce = cartellaLingue + 16 + 8 * lingue, nome = voce + 16;
    Put(rsrc, 14, 1, 2);
    Put(rsrc, 16, 10, 4);  // RT_RCDATA
    Put(rsrc, 20, kSottocartella | cartellaNomi, 4);
    // Offset 12 counts entries with text names and offset 14 those with ids; the other count stays
    // 0.
    Put(rsrc, cartellaNomi + (lunghezza ? 12 : 14), nomi, 2);
    for (uint32_t k = 0; k < nomi; ++k) {
        // Without a text name the ids run from 1 to `nomi`, which is why the small tree contains
        // id 4. With one, all entries point at the same string.
        Put(rsrc, cartellaNomi + 16 + 8 * k, lunghezza ? kSottocartella | nome : k + 1, 4);
        // Every name leads to the same language directory, so the leaves multiply while the file
        // only adds: 20,000 names of 50 languages are a million leaves in about 160 KB.
        Put(rsrc, cartellaNomi + 20 + 8 * k, kSottocartella | cartellaLingue, 4);
    }
    Put(rsrc, cartellaLingue + 14, lingue, 2);
    for (uint32_t k = 0; k < lingue; ++k) {
        Put(rsrc, cartellaLingue + 16 + 8 * k, 1033 + k, 4);
        Put(rsrc, cartellaLingue + 20 + 8 * k, voce, 4);
    }
    // The data entry names itself as its 4 bytes of data, which keeps the address inside the
    // section.
    Put(rsrc, voce, kRva + voce, 4);
    Put(rsrc, voce + 4, 4, 4);
    // Written even when the length is 0, since this also extends the tree over the zero fields
    // that end the data entry.
    Put(rsrc, nome, lunghezza, 2);
    for (uint32_t k = 0; k < lunghezza; ++k) Put(rsrc, nome + 2 + 2 * k, 'A', 2);

    fixtures::PeImage pe = fixtures::BuildPeImageWithoutVersion();
    // Taken before rounding: the directory and the section's virtual size get the true length, the
    // raw size the one rounded up to 0x200. A tree of 138 bytes is stored as 512.
    const uint32_t dimensione = static_cast<uint32_t>(rsrc.size());
    rsrc.resize((rsrc.size() + 0x1FF) / 0x200 * 0x200, '\0');
    pe.Bytes.resize(pe.ResourceRoot);
    pe.Bytes += rsrc;
    Put(pe.Bytes, pe.ResourceDirectory + 4, dimensione, 4);
    Put(pe.Bytes, pe.SectionTable + 8, dimensione, 4);
    Put(pe.Bytes, pe.SectionTable + 16, static_cast<uint32_t>(rsrc.size()), 4);
    fixtures::WriteFile(file, pe.Bytes);
}

TEST(ResourceLibrary, ATreeOfSharedDirectoriesOrNamesTooLargeForAnyLibraryDoesNotLoad) {
    fixtures::TempDir dir;
    const std::string file = dir.File("albero.dll");
    ScriviAlberoCondiviso(file, 4, 4, 0);
    const auto piccola = ResourceFile::LoadLibrary(file);
    ASSERT_TRUE(piccola) << "a small shared tree is still a library";
    EXPECT_TRUE(piccola->Contains(ResourceType::RcData, 4));

    ScriviAlberoCondiviso(file, 20000, 50, 0);
    EXPECT_FALSE(ResourceFile::LoadLibrary(file)) << "a million entries from 20,000 shared directories";
    // Few entries but a long name: a copy for each leaf would take 4,096 × 131,070 bytes, about
    // 512 MiB.
    ScriviAlberoCondiviso(file, 64, 64, 65535);
    EXPECT_FALSE(ResourceFile::LoadLibrary(file)) << "4,096 copies of a name of 65,535 units";
}

TEST(ResourceLibrary, TheRunningExecutableLoadsWithItsOwnResources) {
    const auto library = ResourceFile::LoadLibrary(platform::ProgramPath::ExecutableFile());
    ASSERT_TRUE(library);
    // Loading the program's file by path and asking OwnExecutable() must give the same string.
    EXPECT_EQ(library->String(1), ResourceFile::OwnExecutable().String(1));
    for (uint16_t id : {101, 227, 116, 117, 119, 120}) {
        EXPECT_TRUE(library->Contains(ResourceType::GroupIcon, id)) << id;
    }
    EXPECT_TRUE(library->Contains(ResourceType::Bitmap, 102));
    EXPECT_TRUE(library->Contains(ResourceType::Bitmap, 104));
    EXPECT_FALSE(library->Contains(ResourceType::Bitmap, 103));
}

TEST(ResourceLibrary, FilesThatAreNoLibrariesDoNotLoad) {
    fixtures::TempDir dir;
    fixtures::WriteFile(dir.File("vuoto"), "");
    fixtures::WriteFile(dir.File("mz"), "MZ");
    // The literal is split because E is a hex digit and would otherwise join the \x7f escape.
    fixtures::WriteFile(dir.File("elf"), "\x7f" "ELF");
    for (const std::string& path : {dir.File("manca"), dir.File("vuoto"), dir.File("mz"), dir.File("elf"),
                                    dir.Path().string(), std::string("/bin/sh")}) {
        EXPECT_FALSE(ResourceFile::LoadLibrary(path)) << path;
    }
}

// Icons are one-image .ico files at 256 colours; the size shown is the one asked for.
TEST(ResourceLibrary, IconsOfThePictureSetBecomeIcoFiles) {
    // `shown` follows the request while `imageWidth` is the stored picture used: icon 101 asked at
    // 48 reports 48 but carries the 32-pixel image. A size of 0 gives 32.
    const struct {
        uint16_t id;
        int32_t size;
        int32_t shown;
        int imageWidth;
    } cases[] = {
        {101, 32, 32, 32}, {101, 16, 16, 16}, {101, 0, 32, 32}, {101, 24, 24, 32}, {101, 48, 48, 32},
        {227, 32, 32, 32}, {116, 24, 24, 24}, {117, 24, 24, 24}, {119, 24, 24, 24}, {120, 24, 24, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " at " + std::to_string(c.size));
        const auto icon = Eseguibile().Icon(c.id, c.size);
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->Width, c.shown);
        EXPECT_EQ(icon->Height, c.shown);
        const auto& f = icon->File;
        // 22 bytes are the 6-byte icon header and its one 16-byte entry; the 40-byte bitmap header
        // follows.
        ASSERT_GT(f.size(), 22u + 40u);
        EXPECT_EQ(U16(f, 0), 0);
        EXPECT_EQ(U16(f, 2), 1);
        EXPECT_EQ(U16(f, 4), 1);
        EXPECT_EQ(f[6], c.imageWidth);
        EXPECT_EQ(U16(f, 12), 8) << "256 colours";
        EXPECT_EQ(U32(f, 14), f.size() - 22);
        EXPECT_EQ(U32(f, 18), 22u);
        EXPECT_EQ(U32(f, 22 + 4), uint32_t(c.imageWidth));
        // The height covers the picture and its mask stacked together, so a 32-pixel icon says 64.
        EXPECT_EQ(U32(f, 22 + 8), uint32_t(2 * c.imageWidth)) << "image and mask";
    }
    EXPECT_FALSE(Eseguibile().Icon(102, 32)) << "a bitmap is no icon";
    EXPECT_FALSE(Eseguibile().Icon(999, 32));
}

TEST(ResourceLibrary, BitmapsGetAFileHeader) {
    const struct {
        uint16_t id;
        int32_t width;
        int32_t height;
    } cases[] = {{102, 200, 2}, {104, 201, 47}};
    for (const auto& c : cases) {
        const auto bitmap = Eseguibile().Bitmap(c.id);
        ASSERT_TRUE(bitmap) << c.id;
        EXPECT_EQ(bitmap->Width, c.width);
        EXPECT_EQ(bitmap->Height, c.height);
        const auto& f = bitmap->File;
        ASSERT_GT(f.size(), 14u + 40u + 1024u);
        EXPECT_EQ(f[0], 'B');
        EXPECT_EQ(f[1], 'M');
        EXPECT_EQ(U32(f, 2), f.size());
        EXPECT_EQ(U32(f, 10), 14u + 40u + 256u * 4u) << "bits follow the 256-entry palette";
        EXPECT_EQ(U16(f, 14 + 14), 8) << "256 colours";
        // Past the 14-byte file header the resource must appear byte for byte.
        const auto dib = Eseguibile().Find(ResourceType::Bitmap, c.id);
        ASSERT_TRUE(dib);
        EXPECT_TRUE(std::equal(dib->begin(), dib->end(), f.begin() + 14));
    }
    EXPECT_FALSE(Eseguibile().Bitmap(101));
}

}  // namespace
