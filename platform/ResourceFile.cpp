#include "platform/ResourceFile.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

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

// A library's resources are read whole into memory; nothing larger is taken for one.
constexpr uint64_t kMaxResourceBytes = uint64_t(256) << 20;
// Directories may share subdirectories and names; a tree of them must not multiply the work or
// the memory. A real library uses a tiny part of this: a few hundred entries, short names.
constexpr size_t kMaxPeDirectoryEntries = size_t(1) << 16;
constexpr size_t kMaxPeNameUnits = size_t(1) << 20;

/// `size` bytes of `file` from `at`, or nothing when they are not all inside the file.
std::optional<std::vector<unsigned char>> ReadAt(std::ifstream& file, uint64_t fileSize,
                                                 uint64_t at, uint64_t size) {
    if (at > fileSize || size > fileSize - at || size > kMaxResourceBytes) return std::nullopt;
    std::vector<unsigned char> bytes(size);
    file.clear();
    file.seekg(std::streamoff(at));
    if (!file.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size))) return std::nullopt;
    return bytes;
}

uint64_t U64(const Reader& reader, size_t at, bool& ok) {
    uint32_t low = 0, high = 0;
    ok = ok && reader.U32(at, low) && reader.U32(at + 4, high);
    return uint64_t(low) | (uint64_t(high) << 32);
}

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

std::optional<ResourceFile> ResourceFile::LoadLibrary(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    const uint64_t fileSize = std::filesystem::file_size(path, error);
    if (error) return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    const auto magic = ReadAt(file, fileSize, 0, 4);
    if (!magic) return std::nullopt;
    if ((*magic)[0] == 0x7F && (*magic)[1] == 'E' && (*magic)[2] == 'L' && (*magic)[3] == 'F') {
        return FromElf(file, fileSize);
    }
    if ((*magic)[0] == 'M' && (*magic)[1] == 'Z') return FromPe(file, fileSize);
    return std::nullopt;
}

std::optional<ResourceFile> ResourceFile::FromElf(std::ifstream& file, uint64_t fileSize) {
    const auto header = ReadAt(file, fileSize, 0, 64);
    if (!header || (*header)[5] != 1) return std::nullopt;  // little-endian only
    const bool wide = (*header)[4] == 2;
    if (!wide && (*header)[4] != 1) return std::nullopt;
    const Reader h(*header, header->size());
    bool ok = true;
    uint64_t sectionsAt = 0;
    if (wide) {
        sectionsAt = U64(h, 0x28, ok);
    } else {
        uint32_t at = 0;
        ok = h.U32(0x20, at);
        sectionsAt = at;
    }
    uint16_t entrySize = 0, count = 0, namesIndex = 0;
    ok = ok && h.U16(wide ? 0x3A : 0x2E, entrySize) && h.U16(wide ? 0x3C : 0x30, count) &&
         h.U16(wide ? 0x3E : 0x32, namesIndex);
    if (!ok || entrySize < (wide ? 64 : 40) || namesIndex >= count) return std::nullopt;
    const auto table = ReadAt(file, fileSize, sectionsAt, uint64_t(entrySize) * count);
    if (!table) return std::nullopt;
    const Reader t(*table, table->size());

    struct Section {
        uint32_t name = 0, type = 0;
        uint64_t offset = 0, size = 0;
    };
    auto section = [&](uint16_t index) {
        const size_t at = size_t(index) * entrySize;
        Section s;
        uint32_t off = 0, size = 0;
        ok = ok && t.U32(at, s.name) && t.U32(at + 4, s.type);
        if (wide) {
            s.offset = U64(t, at + 24, ok);
            s.size = U64(t, at + 32, ok);
        } else {
            ok = ok && t.U32(at + 16, off) && t.U32(at + 20, size);
            s.offset = off;
            s.size = size;
        }
        return s;
    };
    const Section names = section(namesIndex);
    const auto nameBytes = ReadAt(file, fileSize, names.offset, names.size);
    if (!ok || !nameBytes) return std::nullopt;
    constexpr std::string_view kSection = "vqres";
    constexpr uint32_t kNoBits = 8;
    for (uint16_t index = 0; index < count; ++index) {
        const Section s = section(index);
        if (!ok) return std::nullopt;
        if (s.name >= nameBytes->size() || nameBytes->size() - s.name < kSection.size() + 1) continue;
        const auto* name = reinterpret_cast<const char*>(nameBytes->data() + s.name);
        if (std::string_view(name, kSection.size()) != kSection || name[kSection.size()] != '\0') continue;
        if (s.type == kNoBits) return std::nullopt;
        const auto res = ReadAt(file, fileSize, s.offset, s.size);
        if (!res) return std::nullopt;
        ResourceFile library;
        library.bytes_ = std::move(*res);
        if (!library.Parse()) return std::nullopt;
        return library;
    }
    return std::nullopt;
}

std::optional<ResourceFile> ResourceFile::FromPe(std::ifstream& file, uint64_t fileSize) {
    const auto dos = ReadAt(file, fileSize, 0, 64);
    if (!dos) return std::nullopt;
    uint32_t peAt = 0;
    if (!Reader(*dos, dos->size()).U32(0x3C, peAt)) return std::nullopt;
    // Signature, file header and the optional header up to the end of its data directories.
    const auto pe = ReadAt(file, fileSize, peAt, 24 + 240);
    if (!pe) return std::nullopt;
    const Reader h(*pe, pe->size());
    uint16_t sections = 0, optionalSize = 0, magic = 0;
    uint32_t signature = 0, directories = 0, rsrcRva = 0, rsrcSize = 0;
    if (!h.U32(0, signature) || signature != 0x00004550 || !h.U16(6, sections) ||
        !h.U16(20, optionalSize) || !h.U16(24, magic)) {
        return std::nullopt;
    }
    const size_t directoriesAt = magic == 0x20B ? 24 + 112 : magic == 0x10B ? 24 + 96 : 0;
    if (directoriesAt == 0 || !h.U32(directoriesAt - 4, directories) || directories <= 2 ||
        !h.U32(directoriesAt + 16, rsrcRva) || !h.U32(directoriesAt + 20, rsrcSize) ||
        rsrcRva == 0 || rsrcSize == 0) {
        return std::nullopt;
    }
    const auto table = ReadAt(file, fileSize, uint64_t(peAt) + 24 + optionalSize, uint64_t(sections) * 40);
    if (!table) return std::nullopt;
    const Reader t(*table, table->size());
    for (uint16_t index = 0; index < sections; ++index) {
        uint32_t virtualSize = 0, virtualAddress = 0, rawSize = 0, rawAt = 0;
        const size_t at = size_t(index) * 40;
        if (!t.U32(at + 8, virtualSize) || !t.U32(at + 12, virtualAddress) ||
            !t.U32(at + 16, rawSize) || !t.U32(at + 20, rawAt)) {
            return std::nullopt;
        }
        const uint32_t span = std::max(virtualSize, rawSize);
        if (rsrcRva < virtualAddress || rsrcRva - virtualAddress >= span) continue;
        // The section's bytes as they are in the file; what lies past them cannot be read.
        if (rawAt > fileSize) return std::nullopt;
        const auto raw = ReadAt(file, fileSize, rawAt, std::min<uint64_t>(rawSize, fileSize - rawAt));
        if (!raw) return std::nullopt;
        ResourceFile library;
        library.bytes_ = std::move(*raw);
        const size_t directory = rsrcRva - virtualAddress;
        PeBudget budget{kMaxPeDirectoryEntries, kMaxPeNameUnits};
        if (!library.ParsePeDirectory(virtualAddress, directory, directory, 0, nullptr, nullptr, 0,
                                      budget)) {
            return std::nullopt;
        }
        return library;
    }
    return std::nullopt;
}

bool ResourceFile::ParsePeDirectory(uint32_t sectionRva, size_t directory, size_t at, int level,
                                    const ResourceId* type, const ResourceId* name, size_t held,
                                    PeBudget& budget) {
    const auto Spend = [](size_t& left, size_t work) {
        if (work > left) return false;
        left -= work;
        return true;
    };
    // Three levels: type, name, language; the language entries point at the data.
    const Reader r(bytes_, bytes_.size());
    uint16_t named = 0, numbered = 0;
    if (!r.U16(at + 12, named) || !r.U16(at + 14, numbered)) return false;
    for (size_t k = 0; k < size_t(named) + numbered; ++k) {
        if (!Spend(budget.entries, 1)) return false;
        const size_t entry = at + 16 + k * 8;
        uint32_t id = 0, target = 0;
        if (!r.U32(entry, id) || !r.U32(entry + 4, target)) return false;
        std::optional<ResourceId> key;
        size_t keyUnits = 0;
        if (id & 0x80000000u) {
            size_t text = directory + (id & 0x7FFFFFFFu);
            uint16_t length = 0;
            if (!r.U16(text, length) || !Spend(budget.nameUnits, length)) return false;
            keyUnits = length;
            std::u16string utf16;
            for (uint16_t unit = 0; utf16.size() < length; utf16 += char16_t(unit)) {
                text += 2;
                if (!r.U16(text, unit)) return false;
            }
            key = ResourceId::FromUtf16(std::move(utf16));
        } else {
            key.emplace(uint16_t(id));
        }
        const bool isDirectory = (target & 0x80000000u) != 0;
        const size_t next = directory + (target & 0x7FFFFFFFu);
        if (level < 2) {
            if (!isDirectory) return false;
            if (!ParsePeDirectory(sectionRva, directory, next, level + 1, level == 0 ? &*key : type,
                                  level == 1 ? &*key : name, held + keyUnits, budget)) {
                return false;
            }
            continue;
        }
        uint32_t dataRva = 0, size = 0;
        if (isDirectory || !r.U32(next, dataRva) || !r.U32(next + 4, size) ||
            !Spend(budget.nameUnits, held)) {
            return false;
        }
        const bool inside = dataRva >= sectionRva && dataRva - sectionRva <= bytes_.size() &&
                            size <= bytes_.size() - (dataRva - sectionRva);
        entries_.push_back(Entry{*type, *name, inside ? dataRva - sectionRva : 0, inside ? size : 0, inside});
    }
    return true;
}

bool ResourceFile::Contains(const ResourceId& type, const ResourceId& name) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& entry) {
        return entry.type == type && entry.name == name;
    });
}

std::optional<std::span<const unsigned char>> ResourceFile::Find(const ResourceId& type,
                                                                 const ResourceId& name) const {
    for (const Entry& entry : entries_) {
        if (entry.type == type && entry.name == name) {
            if (!entry.readable) return std::nullopt;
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
