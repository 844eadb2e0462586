#include "platform/ResourceFile.h"

#include <algorithm>

#include "platform/Utf16.h"

// Bounds of the `vqres` section, defined by the linker because the section name is a C
// identifier. Every executable links the embedded resources.
extern "C" const unsigned char __start_vqres[];
extern "C" const unsigned char __stop_vqres[];

namespace platform {

namespace {

char16_t UpperAscii(char16_t c) {
    return (c >= u'a' && c <= u'z') ? char16_t(c - u'a' + u'A') : c;
}

std::optional<uint16_t> OrdinalForm(std::string_view name) {
    if (name.size() < 2 || name.size() > 6 || name[0] != '#') return std::nullopt;
    uint32_t value = 0;
    for (char c : name.substr(1)) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + uint32_t(c - '0');
    }
    if (value > 0xFFFF) return std::nullopt;
    return static_cast<uint16_t>(value);
}

size_t AlignUp4(size_t n) {
    return (n + 3) & ~size_t(3);
}

/// Little-endian reads that stay inside [0, end) of the bytes they are given.
class Reader {
public:
    Reader(std::span<const unsigned char> bytes, size_t end) : bytes_(bytes), end_(end) {}

    bool U16(size_t at, uint16_t& value) const {
        if (at > end_ || end_ - at < 2) return false;
        value = uint16_t(bytes_[at] | (bytes_[at + 1] << 8));
        return true;
    }
    bool U32(size_t at, uint32_t& value) const {
        uint16_t low = 0, high = 0;
        if (!U16(at, low) || !U16(at + 2, high)) return false;
        value = uint32_t(low) | (uint32_t(high) << 16);
        return true;
    }
    /// An ordinal (0xFFFF, id) or a zero-terminated UTF-16 name; `at` moves past it.
    std::optional<ResourceId> Id(size_t& at) const {
        uint16_t first = 0;
        if (!U16(at, first)) return std::nullopt;
        at += 2;
        if (first == 0xFFFF) {
            uint16_t ordinal = 0;
            if (!U16(at, ordinal)) return std::nullopt;
            at += 2;
            return std::optional<ResourceId>(std::in_place, ordinal);
        }
        std::u16string name;
        for (uint16_t c = first; c != 0; at += 2) {
            name += char16_t(c);
            if (!U16(at, c)) return std::nullopt;
        }
        return ResourceId::FromUtf16(std::move(name));
    }

private:
    std::span<const unsigned char> bytes_;
    size_t end_;
};

}  // namespace

ResourceId::ResourceId(std::string_view name) {
    if (auto ordinal = OrdinalForm(name)) {
        value_ = *ordinal;
    } else {
        *this = FromUtf16(Utf16::FromUtf8(name));
    }
}

ResourceId ResourceId::FromUtf16(std::u16string name) {
    for (char16_t& c : name) c = UpperAscii(c);
    ResourceId id;
    id.value_ = std::move(name);
    return id;
}

ResourceFile::ResourceFile(std::span<const unsigned char> res) : bytes_(res.begin(), res.end()) {
    if (!Parse()) entries_.clear();
}

bool ResourceFile::Parse() {
    const size_t total = bytes_.size();
    size_t pos = 0;
    while (pos < total) {
        const Reader file(bytes_, total);
        uint32_t dataSize = 0, headerSize = 0;
        if (!file.U32(pos, dataSize) || !file.U32(pos + 4, headerSize)) return false;
        if (headerSize > total - pos || dataSize > total - pos - headerSize) return false;

        // The header's own fields must fit inside the size it declares.
        const size_t headerEnd = pos + headerSize;
        const Reader header(bytes_, headerEnd);
        size_t at = pos + 8;
        auto type = header.Id(at);
        if (!type) return false;
        auto name = header.Id(at);
        if (!name) return false;
        at = AlignUp4(at);
        // DataVersion, MemoryFlags, LanguageId, Version, Characteristics.
        if (at > headerEnd || headerEnd - at < 16) return false;

        // The file opens with an empty entry of type 0, which is no resource.
        if (*type != ResourceId(uint16_t(0))) {
            entries_.push_back(Entry{std::move(*type), std::move(*name), headerEnd, dataSize});
        }
        // Each entry's data is padded to four bytes; the last may lack its padding.
        pos = std::min(AlignUp4(headerEnd + dataSize), total);
    }
    return true;
}

const ResourceFile& ResourceFile::OwnExecutable() {
    static const ResourceFile own(std::span<const unsigned char>(__start_vqres, __stop_vqres));
    return own;
}

std::optional<std::span<const unsigned char>> ResourceFile::Find(const ResourceId& type,
                                                                 const ResourceId& name) const {
    for (const Entry& entry : entries_) {
        if (entry.type == type && entry.name == name) {
            return std::span<const unsigned char>(bytes_).subspan(entry.offset, entry.size);
        }
    }
    return std::nullopt;
}

std::optional<std::string> ResourceFile::String(uint32_t id) const {
    // Strings are grouped in blocks of 16; block n + 1 holds ids 16n to 16n + 15, each stored as
    // a length in UTF-16 units followed by the units.
    if (id > 0xFFFF) return std::nullopt;
    const auto block = Find(ResourceType::String, uint16_t((id >> 4) + 1));
    if (!block) return std::nullopt;
    const Reader reader(*block, block->size());
    size_t at = 0;
    for (uint32_t slot = 0;; ++slot) {
        uint16_t length = 0;
        if (!reader.U16(at, length)) return std::nullopt;
        at += 2;
        if (slot == (id & 0xF)) {
            if (length == 0 || size_t(length) * 2 > block->size() - at) return std::nullopt;
            std::u16string text;
            for (uint16_t unit = 0; text.size() < length && reader.U16(at, unit); at += 2) {
                text += char16_t(unit);
            }
            return Utf16::ToUtf8(text);
        }
        at += size_t(length) * 2;
    }
}

}  // namespace platform
