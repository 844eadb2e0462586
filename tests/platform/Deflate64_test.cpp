// The Deflate64 inflater on streams written bit by bit here (stored and fixed-code blocks, the
// long lengths and far distances Deflate64 adds) and on zlib's dynamic blocks, which Deflate64
// reads alike while no match is 258 long; every malformed or cut stream ends as damaged.

#include "platform/Deflate64.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace platform {
namespace {

using Bytes = std::vector<uint8_t>;

/// A deflate stream, bits from the lowest of each byte up; Huffman codes from their first bit.
class BitWriter {
  public:
    BitWriter& Bits(uint32_t value, unsigned count) {
        for (unsigned i = 0; i < count; ++i) Bit((value >> i) & 1u);
        return *this;
    }
    BitWriter& Code(uint32_t code, unsigned length) {
        for (unsigned i = length; i-- > 0;) Bit((code >> i) & 1u);
        return *this;
    }
    /// A symbol of the fixed literal/length code.
    BitWriter& Fixed(unsigned symbol) {
        if (symbol < 144) return Code(0x30 + symbol, 8);
        if (symbol < 256) return Code(0x190 + symbol - 144, 9);
        if (symbol < 280) return Code(symbol - 256, 7);
        return Code(0xC0 + symbol - 280, 8);
    }
    /// A block header: `type` 0 stored, 1 fixed codes, 2 dynamic, 3 reserved.
    BitWriter& Block(bool last, unsigned type) { return Bits(last ? 1 : 0, 1).Bits(type, 2); }
    BitWriter& Stored(const Bytes& data, bool last) {
        Block(last, 0);
        while (used_ != 0) Bit(0);
        Bits(static_cast<uint32_t>(data.size()), 16).Bits(static_cast<uint32_t>(~data.size()) & 0xFFFF, 16);
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        return *this;
    }
    Bytes Done() const { return bytes_; }

  private:
    void Bit(uint32_t bit) {
        if (used_ == 0) bytes_.push_back(0);
        bytes_.back() = static_cast<uint8_t>(bytes_.back() | bit << used_);
        used_ = (used_ + 1) % 8;
    }
    Bytes bytes_;
    unsigned used_ = 0;
};

Bytes Random(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

/// Appends what a match of `length` bytes `distance` back repeats.
void Repeat(Bytes& out, size_t length, size_t distance) {
    for (size_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
}

/// `data` after a stored block of `before` random bytes, then one fixed block holding a match
/// of `length` bytes `distance` back, given as its length and distance symbols and extra bits.
struct Match {
    unsigned lengthSymbol;
    uint32_t lengthExtra;
    unsigned lengthBits;
    unsigned distanceSymbol;
    uint32_t distanceExtra;
    unsigned distanceBits;
};
Bytes MatchStream(const Bytes& before, const Match& m) {
    BitWriter w;
    w.Stored(before, false).Block(true, 1).Fixed(m.lengthSymbol).Bits(m.lengthExtra, m.lengthBits);
    w.Code(m.distanceSymbol, 5).Bits(m.distanceExtra, m.distanceBits).Fixed(256);
    return w.Done();
}

/// Raw deflate by zlib: dynamic blocks for text.
Bytes Zlib(const Bytes& data) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&stream, data.size()));
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

/// Inflates `stream`, handed over `feed` bytes at a time and read `chunk` bytes at a time;
/// nullopt when the inflater finds it damaged.
std::optional<Bytes> Inflate(const Bytes& stream, size_t feed, size_t chunk) {
    size_t at = 0;
    Deflate64 inflater([&](uint8_t* data, size_t size) -> int64_t {
        const size_t count = std::min({size, feed, stream.size() - at});
        std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(at), count, data);
        at += count;
        return static_cast<int64_t>(count);
    });
    Bytes out;
    Bytes buffer(chunk);
    for (;;) {
        const int64_t got = inflater.Read(buffer.data(), buffer.size());
        if (got < 0) {
            EXPECT_EQ(inflater.GetStatus(), Deflate64::Status::kDamaged);
            return std::nullopt;
        }
        if (got == 0) break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + got);
    }
    EXPECT_EQ(inflater.GetStatus(), Deflate64::Status::kEnded);
    return out;
}

Bytes Text() {
    static const char* const words[] = {"aggiornamento ", "server ", "Vequor ", "pacchetto ", "firma ",
                                        "cartella ", "Nuovo ", "archivio ", "\r\n", "versione ", "1.2 "};
    std::mt19937 random(3);
    std::string text;
    while (text.size() < 200 * 1024) text += words[random() % std::size(words)];
    return Bytes(text.begin(), text.end());
}

TEST(Deflate64, ReadsEveryKindOfBlockWhateverTheChunksOfInputAndOutput) {
    const Bytes noise = Random(60000, 1);
    const Bytes text = Text();
    const Bytes dynamic = Zlib(text);
    ASSERT_EQ((dynamic[0] >> 1) & 3, 2) << "zlib wrote no dynamic block";

    struct Case {
        const char* what;
        Bytes stream;
        Bytes expected;
    };
    std::vector<Case> cases;
    cases.push_back({"stored", BitWriter().Stored(noise, true).Done(), noise});
    {
        BitWriter w;
        w.Block(true, 1).Fixed('a').Fixed('b').Fixed('c').Fixed(257).Code(2, 5).Fixed(256);  // 3 back, 3 long
        cases.push_back({"fixed codes", w.Done(), Bytes{'a', 'b', 'c', 'a', 'b', 'c'}});
    }
    cases.push_back({"dynamic codes", dynamic, text});
    {
        // Distance code 30: 32769 plus 14 bits; 31: 49153 plus 14 bits.
        Bytes expected = noise;
        Repeat(expected, 10, 40000);
        cases.push_back({"a distance of 40000", MatchStream(noise, {264, 0, 0, 30, 40000 - 32769, 14}), expected});
        expected = noise;
        Repeat(expected, 10, 60000);
        cases.push_back({"a distance of 60000", MatchStream(noise, {264, 0, 0, 31, 60000 - 49153, 14}), expected});
    }
    {
        // Length code 285: 3 plus 16 bits, not deflate's 258.
        const Bytes one = {'z'};
        Bytes expected = one;
        Repeat(expected, 65538, 1);
        cases.push_back({"a length of 65538", MatchStream(one, {285, 65535, 16, 0, 0, 0}), expected});
        expected = one;
        Repeat(expected, 259, 1);
        cases.push_back({"a length of 259", MatchStream(one, {285, 256, 16, 0, 0, 0}), expected});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [feed, chunk] : {std::pair<size_t, size_t>{1 << 20, 1 << 20}, {3, 7}, {1, 4096}}) {
            const std::optional<Bytes> out = Inflate(c.stream, feed, chunk);
            ASSERT_TRUE(out.has_value()) << feed << " " << chunk;
            EXPECT_TRUE(*out == c.expected) << feed << " " << chunk;
        }
    }
}

TEST(Deflate64, AMalformedOrCutStreamIsDamaged) {
    const Bytes noise = Random(1000, 2);
    const Bytes dynamic = Zlib(Text());
    const Bytes stored = BitWriter().Stored(noise, true).Done();
    struct Case {
        const char* what;
        Bytes stream;
    };
    BitWriter oversubscribed;
    oversubscribed.Block(true, 2).Bits(0, 5).Bits(0, 5).Bits(15, 4);
    for (int i = 0; i < 19; ++i) oversubscribed.Bits(1, 3);  // 19 codes of one bit
    const Case cases[] = {
        {"no data", {}},
        {"dynamic block cut in half", Bytes(dynamic.begin(), dynamic.begin() + static_cast<std::ptrdiff_t>(dynamic.size() / 2))},
        {"stored block cut", Bytes(stored.begin(), stored.end() - 1)},
        {"no final block", BitWriter().Stored(noise, false).Done()},
        {"reserved block type", BitWriter().Block(true, 3).Bits(0, 13).Done()},
        {"stored length and complement disagree", BitWriter().Block(true, 0).Bits(0, 5).Bits(4, 16).Bits(4, 16).Bits(0, 32).Done()},
        {"length symbol 286", BitWriter().Block(true, 1).Fixed('a').Fixed(286).Fixed(256).Done()},
        {"a distance before the first byte", BitWriter().Block(true, 1).Fixed('a').Fixed(257).Code(1, 5).Fixed(256).Done()},
        {"an oversubscribed code", oversubscribed.Bits(0, 16).Done()},
        {"a dynamic block without an end code", [] {
             // 257 literals and 1 distance, all of length 0 (symbol 0 of a length code where
             // 0 and 16 have one bit each): the end code among them.
             BitWriter w;
             w.Block(true, 2).Bits(0, 5).Bits(0, 5).Bits(0, 4);
             w.Bits(1, 3).Bits(0, 3).Bits(0, 3).Bits(1, 3);  // in their order: 16, 17, 18, 0
             for (int i = 0; i < 258; ++i) w.Code(0, 1);
             return w.Done();
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Inflate(c.stream, 1 << 20, 1 << 20).has_value());
        EXPECT_FALSE(Inflate(c.stream, 1, 5).has_value());
    }
}

TEST(Deflate64, AFailedReadOfTheRawDataIsTheSourcesFailure) {
    Deflate64 inflater([](uint8_t*, size_t) -> int64_t { return -1; });
    uint8_t out[16];
    EXPECT_EQ(inflater.Read(out, sizeof out), -1);
    EXPECT_EQ(inflater.GetStatus(), Deflate64::Status::kSourceFailed);
}

}  // namespace
}  // namespace platform
