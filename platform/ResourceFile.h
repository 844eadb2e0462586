#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

/// A resource type or name as FindResource takes it: a 16-bit ordinal, or a text name that
/// matches without regard to (ASCII) case. The text "#123" stands for ordinal 123.
class ResourceId {
public:
    ResourceId(uint16_t ordinal) : value_(ordinal) {}
    ResourceId(std::string_view name);
    template <size_t N>
    ResourceId(const char (&name)[N]) : ResourceId(std::string_view(name)) {}

    /// Builds an identifier from a UTF-16 name as a resource file stores it.
    static ResourceId FromUtf16(std::u16string name);

    bool operator==(const ResourceId&) const = default;

private:
    ResourceId() = default;
    // Names are kept upper-cased, so equality is the case-blind comparison.
    std::variant<uint16_t, std::u16string> value_;
};

/// Standard resource types (the RT_ ordinals).
namespace ResourceType {
inline constexpr uint16_t Cursor = 1;
inline constexpr uint16_t Bitmap = 2;
inline constexpr uint16_t Icon = 3;
inline constexpr uint16_t String = 6;
inline constexpr uint16_t RcData = 10;
inline constexpr uint16_t GroupCursor = 12;
inline constexpr uint16_t GroupIcon = 14;
}  // namespace ResourceType

/// A picture taken from the resources in the form of an image file, for the window to decode:
/// a .bmp file for a bitmap, a .ico file of one image for an icon or a cursor.
struct ResourceImage {
    std::vector<unsigned char> File;
    /// The size in pixels the picture has, as LoadImage would hand it; an icon image of
    /// another size in File is to be scaled to it.
    int32_t Width = 0;
    int32_t Height = 0;
};

/// Stands for a module loaded with LoadLibrary as a data file, with FindResource /
/// LoadResource, the string-table lookup of LoadString and the picture loading of LoadImage,
/// LoadBitmap and LoadCursor. The resources come from the bytes of a compiled resource file
/// (.res); the running program carries its own in the ELF section `vqres`. A library file is
/// an ELF file with that section, or a Windows PE file with a resource directory.
class ResourceFile {
public:
    /// Reads a compiled resource file. Bytes that are not a well-formed .res (truncated, sizes
    /// that point outside, garbage) give a file with no resources at all, never a partial one.
    explicit ResourceFile(std::span<const unsigned char> res);

    /// The resources embedded in the running executable.
    static const ResourceFile& OwnExecutable();

    /// LoadLibrary of `path` as a data file: the resources of its `vqres` section (ELF) or of
    /// its resource directory (PE32 or PE32+). Nothing when the file cannot be read, is neither
    /// kind, lacks the resources, or their structure is malformed. A PE resource whose data lies
    /// outside the file is listed but cannot be read (see Contains).
    static std::optional<ResourceFile> LoadLibrary(const std::string& path);

    /// Whether the file lists a resource of that type and name (FindResource), even one whose
    /// data cannot be read (LoadResource would fail; Find gives nothing for it).
    bool Contains(const ResourceId& type, const ResourceId& name) const;

    /// The bytes of the first resource of that type and name, whatever its language;
    /// nothing when there is none.
    std::optional<std::span<const unsigned char>> Find(const ResourceId& type,
                                                       const ResourceId& name) const;

    /// String `id` of the string table, in UTF-8. Nothing when the table has no such string,
    /// when its slot is empty (LoadString returns 0 for both) or when `id` exceeds 16 bits.
    std::optional<std::string> String(uint32_t id) const;

    /// The icon size LoadImage gives when asked for the default size (SM_CXICON).
    static constexpr int32_t kDefaultIconSize = 32;
    /// The cursor size LoadCursor picks (SM_CXCURSOR).
    static constexpr int32_t kDefaultCursorSize = 32;

    /// LoadImage of the icon group `name` at `size` pixels (0: the default size): the group's
    /// image of that width, else the smallest wider one, else the widest. Nothing when the group
    /// is missing or malformed or the image it names is missing or no icon image.
    std::optional<ResourceImage> Icon(const ResourceId& name, int32_t size) const;
    /// LoadBitmap: the device-independent bitmap `name` with a file header. Nothing when it is
    /// missing or its header is malformed.
    std::optional<ResourceImage> Bitmap(const ResourceId& name) const;
    /// LoadCursor: the image of the cursor group `name` nearest the default cursor size, as an
    /// icon (the hot spot is dropped). Nothing as for Icon.
    std::optional<ResourceImage> Cursor(const ResourceId& name) const;

private:
    struct Entry {
        ResourceId type;
        ResourceId name;
        size_t offset;
        size_t size;
        bool readable = true;
    };

    ResourceFile() = default;
    bool Parse();
    /// What a walk of a resource tree may still take: entries, and UTF-16 units of names read
    /// or copied into entries.
    struct PeBudget {
        size_t entries;
        size_t nameUnits;
    };
    /// Reads the directory at `at` and what it leads to; `held` is the UTF-16 length of the
    /// type and name above it, which every entry below copies. False for a malformed tree and
    /// for one that would take more than `budget`.
    bool ParsePeDirectory(uint32_t sectionRva, size_t directory, size_t at, int level,
                          const ResourceId* type, const ResourceId* name, size_t held, PeBudget& budget);
    static std::optional<ResourceFile> FromElf(std::ifstream& file, uint64_t fileSize);
    static std::optional<ResourceFile> FromPe(std::ifstream& file, uint64_t fileSize);

    std::vector<unsigned char> bytes_;
    std::vector<Entry> entries_;
};

}  // namespace platform
