/*
 * Builds .res files in memory and checks which resources, strings and bitmaps ResourceFile reads
 * back from them. ResWriter lays down the entries in order and remembers where each one's data
 * stopped, StringBlock encodes the payload of a string table entry, and AsBytes flattens a lookup
 * so that it compares with plain bytes. The first tests read well-formed files; later ones
 * shorten, patch or corrupt such a file. The last test reads the running program's own resources
 * instead of a built file.
 */
#include "platform/ResourceFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <variant>
#include <vector>

namespace {

using platform::ResourceFile;
using platform::ResourceId;
using Bytes = std::vector<unsigned char>;

/// Writes .res files as a resource compiler does, one entry at a time.
class ResWriter {
public:
    using Id = std::variant<uint16_t, std::u16string>;

    // Two ordinals and no data make this entry 32 bytes: 8 of sizes, 4 for each id and 16 of fixed
    // fields. It takes index 0 in unpaddedEnds(), so the first resource a test adds is index 1.
    ResWriter() { Add(uint16_t(0), uint16_t(0), {}); }  // the empty entry every .res opens with

    // Appends data size, header size, header and data, padding the ids and the data to 4 bytes.
    // The header is built apart because its length, which varies with the names, is written ahead
    // of it.
    ResWriter& Add(const Id& type, const Id& name, const Bytes& data) {
        Bytes header;
        PutId(header, type);
        PutId(header, name);
        while ((header.size() + 8) % 4 != 0) header.push_back(0);
        Put32(header, 0);       // DataVersion
        Put16(header, 0x1030);  // MemoryFlags
        Put16(header, 0x0410);  // LanguageId
        Put32(header, 0);       // Version
        Put32(header, 0);       // Characteristics
        Put32(bytes_, uint32_t(data.size()));
        // The header size also counts the two size fields, which `header` does not hold: two
        // ordinals give 24 + 8 = 32.
        Put32(bytes_, uint32_t(header.size() + 8));
        bytes_.insert(bytes_.end(), header.begin(), header.end());
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        // The stored data size leaves the padding out as well: 3 bytes of data at offset 64 end at
        // 67, and the next entry starts at 68.
        unpaddedEnds_.push_back(bytes_.size());
        while (bytes_.size() % 4 != 0) bytes_.push_back(0);
        return *this;
    }

    // Refers to the buffer that Add grows, so take spans or iterators only once the last entry is
    // in.
    const Bytes& bytes() const { return bytes_; }
    /// Where each entry's data ends, before its padding.
    const std::vector<size_t>& unpaddedEnds() const { return unpaddedEnds_; }

    // Low byte first on any host: 0x1030 goes out as 30 10.
    static void Put16(Bytes& out, uint16_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    static void Put32(Bytes& out, uint32_t v) {
        Put16(out, uint16_t(v));
        Put16(out, uint16_t(v >> 16));
    }

private:
    // The unit 0xFFFF announces an ordinal, otherwise the units are text up to a zero: ordinal 6
    // becomes FF FF 06 00 and "T" becomes 54 00 00 00.
    static void PutId(Bytes& out, const Id& id) {
        if (auto ordinal = std::get_if<uint16_t>(&id)) {
            Put16(out, 0xFFFF);
            Put16(out, *ordinal);
        } else {
            for (char16_t c : std::get<std::u16string>(id)) Put16(out, c);
            Put16(out, 0);
        }
    }

    Bytes bytes_;
    std::vector<size_t> unpaddedEnds_;
};

/// A string block: up to 16 strings, the missing ones empty.
Bytes StringBlock(const std::vector<std::u16string>& strings) {
    // Each slot is a length in UTF-16 units and then the units, without a terminator. An empty
    // slot still needs its zero length, since a slot's place follows only from the lengths before
    // it.
    Bytes out;
    for (size_t i = 0; i < 16; ++i) {
        const std::u16string s = i < strings.size() ? strings[i] : u"";
        ResWriter::Put16(out, uint16_t(s.size()));
        for (char16_t c : s) ResWriter::Put16(out, c);
    }
    return out;
}

Bytes Data(std::initializer_list<unsigned char> bytes) {
    return Bytes(bytes);
}

// Absent and empty both come out as no bytes, so a test that must tell them apart also asks
// has_value().
Bytes AsBytes(std::optional<std::span<const unsigned char>> found) {
    return found ? Bytes(found->begin(), found->end()) : Bytes{};
}

TEST(ResourceFile, FindsEachResourceByOrdinalTypeAndName) {
    ResWriter res;
    res.Add(uint16_t(2), uint16_t(104), Data({1, 2, 3}))  // odd size: padding follows
        .Add(uint16_t(2), uint16_t(102), Data({4, 5, 6, 7, 8}))
        .Add(uint16_t(14), uint16_t(104), Data({9}))
        .Add(uint16_t(10), uint16_t(1), {});
    const ResourceFile file(res.bytes());

    EXPECT_EQ(AsBytes(file.Find(2, 104)), Data({1, 2, 3}));
    EXPECT_EQ(AsBytes(file.Find(2, 102)), Data({4, 5, 6, 7, 8}));
    EXPECT_EQ(AsBytes(file.Find(14, 104)), Data({9}));
    ASSERT_TRUE(file.Find(10, 1).has_value()) << "an empty resource still exists";
    EXPECT_TRUE(file.Find(10, 1)->empty());

    // Each miss has one half that exists: type 2 is there without a name 103, and name 104 is
    // there but not under type 3.
    EXPECT_FALSE(file.Find(2, 103));
    EXPECT_FALSE(file.Find(3, 104));
    EXPECT_FALSE(file.Find(0, 0)) << "the opening empty entry is no resource";
}

TEST(ResourceFile, ABitmapIsOnlyAsTallAsAHeightCanSay) {
    // A 1×1 bitmap of 24 bits, its height given top-down (negative) and then as the one value
    // whose size no height can say.
    const auto Dib = [](int32_t altezza) {
        // A 40-byte header, then one row of 3 pixel bytes padded to 4.
        Bytes dib;
        for (uint32_t v : {40u, 1u, static_cast<uint32_t>(altezza)}) ResWriter::Put32(dib, v);
        ResWriter::Put16(dib, 1);
        ResWriter::Put16(dib, 24);
        for (int i = 0; i < 6; ++i) ResWriter::Put32(dib, 0);
        for (int i = 0; i < 4; ++i) dib.push_back(0);
        return dib;
    };
    ResWriter res;
    // A height of -1 reads as 1, while INT32_MIN would need 2147483648, one more than an int32_t
    // holds.
    res.Add(uint16_t(2), uint16_t(1), Dib(-1)).Add(uint16_t(2), uint16_t(2), Dib(INT32_MIN));
    const ResourceFile file(res.bytes());
    const auto dallAlto = file.Bitmap(1);
    ASSERT_TRUE(dallAlto.has_value());
    EXPECT_EQ(dallAlto->Height, 1);
    EXPECT_FALSE(file.Bitmap(2).has_value());
}

TEST(ResourceFile, TextNamesMatchWithoutCaseAndHashDigitsMeanOrdinals) {
    ResWriter res;
    res.Add(u"CUSTOM", uint16_t(7), Data({0xAA})).Add(uint16_t(10), u"Logo", Data({0xBB}));
    const ResourceFile file(res.bytes());

    EXPECT_EQ(AsBytes(file.Find("CUSTOM", 7)), Data({0xAA}));
    EXPECT_EQ(AsBytes(file.Find("custom", "#7")), Data({0xAA}));
    EXPECT_EQ(AsBytes(file.Find("#10", "LOGO")), Data({0xBB}));
    EXPECT_FALSE(file.Find("CUSTO", 7));
    EXPECT_FALSE(file.Find("CUSTOM", "#8"));
    EXPECT_FALSE(file.Find(10, "#Logo")) << "a hash without digits is a plain name";
}

TEST(ResourceFile, StringsComeFromBlocksOfSixteen) {
    ResWriter res;
    // Block 1 holds ids 0-15, block 14 ids 208-223, block 4096 ids 65520-65535.
    res.Add(uint16_t(6), uint16_t(1), StringBlock({u"", u"primo", u"", u"pi\u00f9"}))
        .Add(uint16_t(6), uint16_t(14), StringBlock({u"a", u"b", u"c", u"d", u"e", u"Web update"}))
        .Add(uint16_t(6), uint16_t(4096),
             StringBlock({u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"",
                          u"ultimo"}));
    const ResourceFile file(res.bytes());

    // An id splits into block id / 16 + 1 and slot id % 16: 213 is block 14, slot 5. Cut to 16
    // bits, 65537 would find "primo" and 0xFFFFFFFF would find "ultimo", so both must be refused
    // whole.
    const struct {
        uint32_t id;
        std::optional<std::string> text;
    } cases[] = {
        {1, "primo"},
        {3, "pi\xc3\xb9"},
        {0, std::nullopt},  // empty slot: LoadString gives 0
        {2, std::nullopt},
        {15, std::nullopt},
        {208, "a"},
        {213, "Web update"},
        {16, std::nullopt},  // block 2 does not exist
        {65535, "ultimo"},
        {65536 + 1, std::nullopt},  // not a 16-bit id, so no alias of id 1
        {0xFFFFFFFF, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(file.String(c.id), c.text) << "id " << c.id;
}

TEST(ResourceFile, ShortStringBlockGivesOnlyTheStringsItHolds) {
    Bytes block;
    ResWriter::Put16(block, 2);
    ResWriter::Put16(block, u'o');
    ResWriter::Put16(block, u'k');
    ResWriter::Put16(block, 40);  // claims 40 units, holds 1
    ResWriter::Put16(block, u'x');
    ResWriter res;
    res.Add(uint16_t(6), uint16_t(1), block);
    const ResourceFile file(res.bytes());

    EXPECT_EQ(file.String(0), "ok");
    // Slot 1 runs past the end of the block and gives nothing, not even the one unit present; the
    // slots after it have no known start.
    EXPECT_FALSE(file.String(1));
    EXPECT_FALSE(file.String(2));
    EXPECT_FALSE(file.String(15));
}

TEST(ResourceFile, EveryTruncationIsWholeOrNothing) {
    ResWriter res;
    res.Add(uint16_t(6), uint16_t(1), StringBlock({u"", u"uno"}))
        .Add(u"CUSTOM", u"DATI", Data({1, 2, 3, 4, 5}));
    const Bytes& full = res.bytes();
    const std::vector<size_t>& ends = res.unpaddedEnds();
    // A prefix is a well-formed file when it stops after an entry's data, padded or not.
    auto wellFormed = [&](size_t n) {
        if (n == 0) return true;
        for (size_t end : ends) {
            // Rounds the end up to a multiple of 4: the string block ends at 102, so lengths 102
            // to 104 count as whole.
            if (n >= end && n <= (end + 3) / 4 * 4) return true;
        }
        return false;
    };
    // A cut inside the last entry loses the intact one before it too: at 110 bytes the string
    // block is complete, yet neither lookup may succeed.
    for (size_t n = 0; n < full.size(); ++n) {
        const ResourceFile file{std::span(full).first(n)};
        EXPECT_EQ(file.String(1).has_value(), wellFormed(n) && n >= ends[1]) << "length " << n;
        EXPECT_EQ(file.Find("CUSTOM", "DATI").has_value(), wellFormed(n) && n >= ends[2])
            << "length " << n;
    }
}

TEST(ResourceFile, GarbageHeadersGiveNoResources) {
    ResWriter good;
    good.Add(uint16_t(6), uint16_t(1), StringBlock({u"", u"uno"}));
    const size_t entry = 32;  // where the string block's header starts

    // The good file with `with` written over it from `at`.
    auto patched = [&](size_t at, const Bytes& with) {
        Bytes b = good.bytes();
        // Testing `at` first keeps the subtraction from wrapping; together the two tests keep
        // std::copy inside the vector.
        if (at > b.size() || with.size() > b.size() - at) {
            ADD_FAILURE() << "patch outside the file";
            return b;
        }
        std::copy(with.begin(), with.end(), b.begin() + std::ptrdiff_t(at));
        return b;
    };
    auto le32 = [](uint32_t value) {
        Bytes b;
        ResWriter::Put32(b, value);
        return b;
    };
    // Sixteen bytes of 'A' fill the header from its type field to its declared end at 24, leaving
    // no zero unit inside it.
    Bytes unterminated = le32(24);  // header size, then a type name of 'A's up to its end
    unterminated.resize(4 + 16, 'A');
    Bytes withTrailer = good.bytes();
    withTrailer.insert(withTrailer.end(), {0, 0});

    // The good file has 104 bytes with the string data at 64, so "one too many" claims 41 bytes
    // where 40 remain. In the text name case 'N' replaces the ordinal mark: the name then ends at
    // byte 18 of the header, padded to 20, and 12 bytes are left for 16 of fixed fields.
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"data size past the end", patched(entry, le32(0xFFFFFFFF))},
        {"data size one too many",
         patched(entry, le32(uint32_t(good.bytes().size() - entry - 32 + 1)))},
        {"header size past the end", patched(entry + 4, le32(0xFFFFFFF0))},
        {"header size zero", patched(entry + 4, le32(0))},
        {"header too small for its fields", patched(entry + 4, le32(28))},
        {"type name never terminated", patched(entry + 4, unterminated)},
        {"text name leaves no room for the fixed fields", patched(entry + 12, {'N', 0})},
        {"trailing bytes shorter than a header", withTrailer},
        {"random bytes", Bytes{0x13, 0x37, 0xC0, 0xDE, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x02}},
    };
    // The unpatched file must read well, or the misses below would prove nothing.
    ASSERT_EQ(ResourceFile(good.bytes()).String(1), "uno");
    for (const auto& c : cases) {
        const ResourceFile file(c.bytes);
        EXPECT_FALSE(file.String(1)) << c.what;
        EXPECT_FALSE(file.Find(6, 1)) << c.what;
    }
}

// Every single-byte corruption of a small file is read without going out of bounds (the
// sanitizer build checks the reads) and without hanging.
TEST(ResourceFile, CorruptedBytesNeverReadOutOfBounds) {
    ResWriter res;
    res.Add(uint16_t(6), uint16_t(1), StringBlock({u"a", u"bb", u"ccc"}))
        .Add(u"T", u"N", Data({1, 2, 3}));
    for (size_t at = 0; at < res.bytes().size(); ++at) {
        for (unsigned char value : {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF}) {
            Bytes b = res.bytes();
            b[at] = value;
            const ResourceFile file(b);
            // Results are dropped because a changed byte may still leave a readable file, with the
            // same strings or others.
            for (uint32_t id = 0; id < 16; ++id) (void)file.String(id);
            (void)file.Find("T", "N");
        }
    }
}

TEST(ResourceFile, OwnExecutableCarriesTheProgramsStringTable) {
    const ResourceFile& own = ResourceFile::OwnExecutable();
    // Both calls must give the same object, not two equal ones.
    EXPECT_EQ(&own, &ResourceFile::OwnExecutable());
    EXPECT_TRUE(own.Find(6, 1));
    EXPECT_EQ(own.String(1), "Vequor Server RN Web Update");
}

}  // namespace
