// Library files and the pictures assembled from them; odd libraries are covered through the
// resource-library class, which writes them.
#include <gtest/gtest.h>

#include <cstring>

#include "fixtures/TempDir.h"
#include "platform/ProgramPath.h"
#include "platform/ResourceFile.h"

namespace {

using platform::ResourceFile;
namespace ResourceType = platform::ResourceType;

uint16_t U16(const std::vector<unsigned char>& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }
uint32_t U32(const std::vector<unsigned char>& b, size_t at) {
    return uint32_t(U16(b, at)) | (uint32_t(U16(b, at + 2)) << 16);
}

const ResourceFile& Eseguibile() {
    static const std::optional<ResourceFile> library =
        ResourceFile::LoadLibrary(platform::ProgramPath::ExecutableFile());
    return *library;
}

TEST(ResourceLibrary, TheRunningExecutableLoadsWithItsOwnResources) {
    const auto library = ResourceFile::LoadLibrary(platform::ProgramPath::ExecutableFile());
    ASSERT_TRUE(library);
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
    fixtures::WriteFile(dir.File("elf"), "\x7f" "ELF");
    for (const std::string& path : {dir.File("manca"), dir.File("vuoto"), dir.File("mz"), dir.File("elf"),
                                    dir.Path().string(), std::string("/bin/sh")}) {
        EXPECT_FALSE(ResourceFile::LoadLibrary(path)) << path;
    }
}

// Icons are one-image .ico files at 256 colours; the size shown is the one asked for.
TEST(ResourceLibrary, IconsOfThePictureSetBecomeIcoFiles) {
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
        ASSERT_GT(f.size(), 22u + 40u);
        EXPECT_EQ(U16(f, 0), 0);
        EXPECT_EQ(U16(f, 2), 1);
        EXPECT_EQ(U16(f, 4), 1);
        EXPECT_EQ(f[6], c.imageWidth);
        EXPECT_EQ(U16(f, 12), 8) << "256 colours";
        EXPECT_EQ(U32(f, 14), f.size() - 22);
        EXPECT_EQ(U32(f, 18), 22u);
        EXPECT_EQ(U32(f, 22 + 4), uint32_t(c.imageWidth));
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
        const auto dib = Eseguibile().Find(ResourceType::Bitmap, c.id);
        ASSERT_TRUE(dib);
        EXPECT_TRUE(std::equal(dib->begin(), dib->end(), f.begin() + 14));
    }
    EXPECT_FALSE(Eseguibile().Bitmap(101));
}

}  // namespace
