// The picture lookups of ResourceFile: LoadImage, LoadBitmap and LoadCursor turned into the
// image files the window decodes.
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <limits>

#include "platform/ResourceFile.h"

namespace platform {

namespace {

using Bytes = std::vector<unsigned char>;

uint16_t Get16(std::span<const unsigned char> b, size_t at) {
    return uint16_t(b[at] | (b[at + 1] << 8));
}
uint32_t Get32(std::span<const unsigned char> b, size_t at) {
    return uint32_t(Get16(b, at)) | (uint32_t(Get16(b, at + 2)) << 16);
}
void Put16(Bytes& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& out, uint32_t v) {
    Put16(out, uint16_t(v));
    Put16(out, uint16_t(v >> 16));
}

/// One image of an icon or cursor group: its size and the resource that holds it.
struct GroupImage {
    int32_t width;
    int32_t height;
    uint16_t bitCount;
    uint16_t id;
};

/// The entries of a group directory (GRPICONDIR or the cursor form), nothing when malformed.
/// Icon entries give their size in bytes (0 for 256), cursor entries in words with the height
/// of image and mask together.
std::optional<std::vector<GroupImage>> ReadGroup(std::span<const unsigned char> group, bool cursor) {
    if (group.size() < 6 || Get16(group, 0) != 0 || Get16(group, 2) != (cursor ? 2 : 1)) {
        return std::nullopt;
    }
    const size_t count = Get16(group, 4);
    if (count == 0 || group.size() < 6 + count * 14) return std::nullopt;
    std::vector<GroupImage> images;
    for (size_t k = 0; k < count; ++k) {
        const size_t at = 6 + k * 14;
        GroupImage image{};
        if (cursor) {
            image.width = Get16(group, at);
            image.height = Get16(group, at + 2) / 2;
        } else {
            image.width = group[at] == 0 ? 256 : group[at];
            image.height = group[at + 1] == 0 ? 256 : group[at + 1];
        }
        image.bitCount = Get16(group, at + 6);
        image.id = Get16(group, at + 12);
        images.push_back(image);
    }
    return images;
}

/// The image LoadImage picks for `size`: that width with the most colours, else the smallest
/// wider one, else the widest.
const GroupImage& Choose(const std::vector<GroupImage>& images, int32_t size) {
    const GroupImage* best = &images.front();
    auto rank = [size](const GroupImage& image) {
        if (image.width == size) return std::pair<int, int64_t>(0, -int64_t(image.bitCount));
        if (image.width > size) return std::pair<int, int64_t>(1, image.width);
        return std::pair<int, int64_t>(2, -int64_t(image.width));
    };
    for (const GroupImage& image : images) {
        if (rank(image) < rank(*best)) best = &image;
    }
    return *best;
}

bool IsIconImage(std::span<const unsigned char> image) {
    static constexpr unsigned char kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (image.size() >= sizeof kPng && std::equal(std::begin(kPng), std::end(kPng), image.begin())) {
        return true;
    }
    // A BITMAPINFOHEADER (or a later form) whose height covers the image and its mask.
    return image.size() >= 40 && Get32(image, 0) >= 40 && Get32(image, 0) <= image.size() &&
           int32_t(Get32(image, 4)) > 0 && int32_t(Get32(image, 8)) > 0;
}

/// A .ico file holding one image.
ResourceImage IcoFile(const GroupImage& chosen, std::span<const unsigned char> image, int32_t size) {
    ResourceImage result;
    Bytes& file = result.File;
    Put16(file, 0);
    Put16(file, 1);
    Put16(file, 1);
    file.push_back(uint8_t(chosen.width >= 256 ? 0 : chosen.width));
    file.push_back(uint8_t(chosen.height >= 256 ? 0 : chosen.height));
    file.push_back(chosen.bitCount < 8 ? uint8_t(1u << chosen.bitCount) : 0);
    file.push_back(0);
    Put16(file, 1);
    Put16(file, chosen.bitCount);
    Put32(file, uint32_t(image.size()));
    Put32(file, 6 + 16);
    file.insert(file.end(), image.begin(), image.end());
    result.Width = size;
    result.Height = size;
    return result;
}

}  // namespace

std::optional<ResourceImage> ResourceFile::Icon(const ResourceId& name, int32_t size) const {
    if (size < 0) return std::nullopt;
    if (size == 0) size = kDefaultIconSize;
    const auto group = Find(ResourceType::GroupIcon, name);
    if (!group) return std::nullopt;
    const auto images = ReadGroup(*group, false);
    if (!images) return std::nullopt;
    const GroupImage& chosen = Choose(*images, size);
    const auto image = Find(ResourceType::Icon, chosen.id);
    if (!image || !IsIconImage(*image)) return std::nullopt;
    return IcoFile(chosen, *image, size);
}

std::optional<ResourceImage> ResourceFile::Cursor(const ResourceId& name) const {
    const auto group = Find(ResourceType::GroupCursor, name);
    if (!group) return std::nullopt;
    const auto images = ReadGroup(*group, true);
    if (!images) return std::nullopt;
    const GroupImage& chosen = Choose(*images, kDefaultCursorSize);
    // A cursor image starts with its hot spot, then the icon image.
    const auto image = Find(ResourceType::Cursor, chosen.id);
    if (!image || image->size() < 4 || !IsIconImage(image->subspan(4))) return std::nullopt;
    ResourceImage result = IcoFile(chosen, image->subspan(4), chosen.width);
    result.Height = chosen.height;
    return result;
}

std::optional<ResourceImage> ResourceFile::Bitmap(const ResourceId& name) const {
    const auto dib = Find(ResourceType::Bitmap, name);
    if (!dib || dib->size() < 12) return std::nullopt;
    const uint32_t headerSize = Get32(*dib, 0);
    int64_t width = 0, height = 0;
    uint32_t bitCount = 0, colours = 0, masks = 0, entrySize = 4;
    if (headerSize == 12) {  // BITMAPCOREHEADER
        width = Get16(*dib, 4);
        height = Get16(*dib, 6);
        bitCount = Get16(*dib, 10);
        colours = bitCount <= 8 ? 1u << bitCount : 0;
        entrySize = 3;
    } else if (headerSize >= 40 && headerSize <= dib->size()) {
        width = int32_t(Get32(*dib, 4));
        height = int32_t(Get32(*dib, 8));
        bitCount = Get16(*dib, 14);
        const uint32_t compression = Get32(*dib, 16);
        const uint32_t used = Get32(*dib, 32);
        if (used > 256 && bitCount <= 8) return std::nullopt;
        colours = used != 0 ? used : (bitCount <= 8 ? 1u << bitCount : 0);
        // BI_BITFIELDS and BI_ALPHABITFIELDS put their masks after the short header.
        if (headerSize == 40) masks = compression == 3 ? 12 : compression == 6 ? 16 : 0;
    } else {
        return std::nullopt;
    }
    // A top-down bitmap gives its height negative; the most negative one has no size at all.
    if (width <= 0 || height == 0 || height == std::numeric_limits<int32_t>::min() || bitCount == 0 ||
        bitCount > 32 || colours > (1u << 16)) {
        return std::nullopt;
    }
    const uint64_t bitsAt = 14 + uint64_t(headerSize) + masks + uint64_t(colours) * entrySize;
    const uint64_t fileSize = 14 + uint64_t(dib->size());
    if (bitsAt > fileSize || fileSize > std::numeric_limits<uint32_t>::max()) return std::nullopt;

    ResourceImage result;
    Bytes& file = result.File;
    file.push_back('B');
    file.push_back('M');
    Put32(file, uint32_t(fileSize));
    Put32(file, 0);
    Put32(file, uint32_t(bitsAt));
    file.insert(file.end(), dib->begin(), dib->end());
    result.Width = int32_t(width);
    result.Height = int32_t(std::llabs(height));
    return result;
}

}  // namespace platform
