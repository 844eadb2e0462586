#pragma once

#include <cstddef>
#include <cstdint>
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
inline constexpr uint16_t String = 6;
}  // namespace ResourceType

/// Stands for a module loaded with LoadLibrary as a data file, with FindResource /
/// LoadResource and the string-table lookup of LoadString. The resources come from the bytes of
/// a compiled resource file (.res); the running program carries its own in the ELF section
/// `vqres`. Opening a library file (its `vqres` section, or a PE file's resource directory)
/// fits beside the constructor as a factory that fills the same entries.
class ResourceFile {
public:
    /// Reads a compiled resource file. Bytes that are not a well-formed .res (truncated, sizes
    /// that point outside, garbage) give a file with no resources at all, never a partial one.
    explicit ResourceFile(std::span<const unsigned char> res);

    /// The resources embedded in the running executable.
    static const ResourceFile& OwnExecutable();

    /// The bytes of the first resource of that type and name, whatever its language;
    /// nothing when there is none.
    std::optional<std::span<const unsigned char>> Find(const ResourceId& type,
                                                       const ResourceId& name) const;

    /// String `id` of the string table, in UTF-8. Nothing when the table has no such string,
    /// when its slot is empty (LoadString returns 0 for both) or when `id` exceeds 16 bits.
    std::optional<std::string> String(uint32_t id) const;

private:
    struct Entry {
        ResourceId type;
        ResourceId name;
        size_t offset;
        size_t size;
    };

    bool Parse();

    std::vector<unsigned char> bytes_;
    std::vector<Entry> entries_;
};

}  // namespace platform
