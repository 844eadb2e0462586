#include "platform/PeVersion.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

namespace platform {

std::string PeFileVersion::Text() const {
    return std::to_string(Major) + "." + std::to_string(Minor) + "." + std::to_string(Build) +
           "." + std::to_string(Revision);
}

namespace PeVersion {

namespace {

constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr uint32_t kResourceDirectoryIndex = 2;
constexpr uint32_t kRtVersion = 16;
constexpr uint32_t kVersionInfoName = 1;
constexpr uint32_t kHighBit = 0x80000000u;  // an entry's name is a string / its target a subdirectory
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BDu;
constexpr uint16_t kFixedInfoSize = 52;
constexpr std::u16string_view kVersionInfoKey = u"VS_VERSION_INFO";

// Any check that fails ends the reading: the file has no readable version.
struct Malformed {};

void Require(bool condition) {
    if (!condition) throw Malformed{};
}

uint16_t U16(std::string_view bytes, size_t at) {
    Require(at + 2 <= bytes.size());
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                 static_cast<unsigned char>(bytes[at + 1]) << 8);
}

uint32_t U32(std::string_view bytes, size_t at) {
    return static_cast<uint32_t>(U16(bytes, at)) | static_cast<uint32_t>(U16(bytes, at + 2)) << 16;
}

// Address arithmetic that refuses to wrap around.
uint32_t Add(uint32_t a, uint32_t b) {
    Require(b <= UINT32_MAX - a);
    return a + b;
}

struct Section {
    uint32_t VirtualAddress;
    uint32_t VirtualSize;
    uint32_t RawSize;
    uint32_t RawOffset;
};

// A PE file read piece by piece: an executable can be large, the structures we need are small.
class Image {
public:
    explicit Image(const std::string& path) {
        std::error_code error;
        Require(std::filesystem::is_regular_file(path, error));
        size_ = std::filesystem::file_size(path, error);
        Require(!error);
        in_.open(path, std::ios::binary);
        Require(in_.is_open());
    }

    std::string At(uint64_t offset, uint64_t count) {
        Require(offset <= size_ && count <= size_ - offset);
        std::string bytes(count, '\0');
        in_.seekg(static_cast<std::streamoff>(offset));
        in_.read(bytes.data(), static_cast<std::streamsize>(count));
        Require(static_cast<uint64_t>(in_.gcount()) == count);
        return bytes;
    }

    // The bytes at a relative virtual address; they must lie in the raw data of one section.
    std::string AtRva(uint32_t rva, uint32_t count) {
        for (const Section& s : sections_) {
            const uint32_t mapped = s.VirtualSize != 0 && s.VirtualSize < s.RawSize ? s.VirtualSize
                                                                                    : s.RawSize;
            if (rva < s.VirtualAddress || rva - s.VirtualAddress >= mapped) continue;
            const uint32_t inSection = rva - s.VirtualAddress;
            Require(count <= mapped - inSection);
            return At(static_cast<uint64_t>(s.RawOffset) + inSection, count);
        }
        throw Malformed{};
    }

    // A section whose data runs past the end of the file means a truncated file.
    void AddSection(const Section& section) {
        Require(section.RawOffset <= size_ && section.RawSize <= size_ - section.RawOffset);
        sections_.push_back(section);
    }

private:
    std::ifstream in_;
    uint64_t size_ = 0;
    std::vector<Section> sections_;
};

// Reads the headers and the section table; returns the RVA of the resource directory.
uint32_t ReadHeaders(Image& image) {
    const std::string dos = image.At(0, 64);
    Require(dos[0] == 'M' && dos[1] == 'Z');
    const uint32_t peOffset = U32(dos, 0x3C);

    const std::string coff = image.At(peOffset, 24);
    Require(U32(coff, 0) == kPeSignature);
    const uint16_t sectionCount = U16(coff, 6);
    const uint16_t optionalSize = U16(coff, 20);

    const std::string optional = image.At(static_cast<uint64_t>(peOffset) + 24, optionalSize);
    size_t countAt = 0;
    switch (U16(optional, 0)) {
        case kMagicPe32: countAt = 92; break;
        case kMagicPe32Plus: countAt = 108; break;
        default: throw Malformed{};
    }
    Require(U32(optional, countAt) > kResourceDirectoryIndex);
    const size_t directoryAt = countAt + 4 + 8 * kResourceDirectoryIndex;
    const uint32_t resourceRva = U32(optional, directoryAt);
    Require(resourceRva != 0 && U32(optional, directoryAt + 4) != 0);

    const std::string table = image.At(static_cast<uint64_t>(peOffset) + 24 + optionalSize,
                                       static_cast<uint64_t>(sectionCount) * 40);
    for (size_t at = 0; at < table.size(); at += 40) {
        image.AddSection({U32(table, at + 12), U32(table, at + 8), U32(table, at + 16),
                          U32(table, at + 20)});
    }
    return resourceRva;
}

// The target field of the entry of the directory at `directoryRva` with the given id, or of
// its first entry when no id is asked for.
uint32_t FindEntry(Image& image, uint32_t directoryRva, std::optional<uint32_t> id) {
    const std::string header = image.AtRva(directoryRva, 16);
    const uint32_t count = static_cast<uint32_t>(U16(header, 12)) + U16(header, 14);
    Require(count > 0);
    const std::string entries = image.AtRva(Add(directoryRva, 16), count * 8);
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t name = U32(entries, k * 8);
        if (!id || ((name & kHighBit) == 0 && name == *id)) return U32(entries, k * 8 + 4);
    }
    throw Malformed{};
}

uint32_t Subdirectory(uint32_t resourceRva, uint32_t target) {
    Require((target & kHighBit) != 0);
    return Add(resourceRva, target & ~kHighBit);
}

PeFileVersion ReadFixedFileInfo(Image& image, uint32_t resourceRva) {
    const uint32_t names = Subdirectory(resourceRva, FindEntry(image, resourceRva, kRtVersion));
    const uint32_t languages = Subdirectory(resourceRva, FindEntry(image, names, kVersionInfoName));
    const uint32_t leaf = FindEntry(image, languages, std::nullopt);
    Require((leaf & kHighBit) == 0);
    const std::string dataEntry = image.AtRva(Add(resourceRva, leaf), 16);
    const uint32_t dataRva = U32(dataEntry, 0);
    const uint32_t dataSize = U32(dataEntry, 4);

    // VS_VERSIONINFO: length, value length, type, the key, padding to 32 bits, then the value.
    const size_t keyAt = 6;
    const size_t valueAt = (keyAt + 2 * (kVersionInfoKey.size() + 1) + 3) & ~size_t{3};
    Require(dataSize >= valueAt + kFixedInfoSize);
    const std::string info = image.AtRva(dataRva, static_cast<uint32_t>(valueAt + kFixedInfoSize));
    Require(U16(info, 0) >= valueAt + kFixedInfoSize && U16(info, 0) <= dataSize);
    Require(U16(info, 2) >= kFixedInfoSize);
    for (size_t k = 0; k <= kVersionInfoKey.size(); ++k) {
        const char16_t expected = k < kVersionInfoKey.size() ? kVersionInfoKey[k] : u'\0';
        Require(U16(info, keyAt + 2 * k) == expected);
    }
    Require(U32(info, valueAt) == kFixedInfoSignature);
    const uint32_t ms = U32(info, valueAt + 8);
    const uint32_t ls = U32(info, valueAt + 12);
    return {static_cast<uint16_t>(ms >> 16), static_cast<uint16_t>(ms & 0xFFFF),
            static_cast<uint16_t>(ls >> 16), static_cast<uint16_t>(ls & 0xFFFF)};
}

}  // namespace

std::optional<PeFileVersion> Read(const std::string& path) {
    try {
        Image image(path);
        const uint32_t resourceRva = ReadHeaders(image);
        return ReadFixedFileInfo(image, resourceRva);
    } catch (const Malformed&) {
        return std::nullopt;
    }
}

}  // namespace PeVersion

}  // namespace platform
