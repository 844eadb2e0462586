/*
 * Inflates a Deflate64 stream piece by piece, as the caller asks for bytes. Read drives a small
 * state machine: it finishes a pending copy or stored run first, then opens the next block or
 * decodes one symbol of the current one. Compressed bits flow from the source through Fill into a
 * bit buffer, from which Bits takes plain numbers and Decode takes Huffman symbols. Each byte
 * produced goes through Put into both the output and the window that later copies read. Any
 * failure is recorded in the status, which stops the loop for good.
 */
#include "platform/Deflate64.h"

#include <algorithm>

namespace platform {

namespace {

constexpr uint32_t kWindowSize = 64 * 1024;
// Works as a wrap-around only because the window size is a power of two.
constexpr uint32_t kWindowMask = kWindowSize - 1;
constexpr size_t kInputSize = 32 * 1024;
constexpr unsigned kLongestCode = 15;
constexpr unsigned kEndOfBlock = 256;
constexpr size_t kLiteralCodes = 288;
constexpr size_t kDistanceCodes = 32;

// Length symbols 257 to 285; the last one is Deflate64's own, with 16 extra bits.
constexpr uint16_t kLengthBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr uint8_t kLengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
// Distance symbols 0 to 31; 30 and 31 reach into the second half of the 64 KiB window.
constexpr uint32_t kDistanceBase[] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                      49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                      2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
// The largest distance is that of symbol 31 with its 14 extra bits all set: 49153 + 16383 = 65536,
// exactly the window size.
constexpr uint8_t kDistanceExtra[] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                      7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// The order in which a dynamic block gives the lengths of its code-length code.
constexpr uint8_t kLengthCodeOrder[] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

}  // namespace

Deflate64::Deflate64(Source source)
    : source_(std::move(source)), input_(kInputSize), window_(kWindowSize) {}

// Returns false so that a bool method can record the damage and leave in one statement.
bool Deflate64::Damaged() {
    status_ = Status::kDamaged;
    return false;
}

// Tops the bit buffer up to at least `count` bits, one byte at a time, each new byte above the
// bits already there. False means that the source failed, which sets the status, or that the data
// is over, which leaves the status at kReading so that the caller decides whether that is an
// error. Once the source has reported its end it is not called again.
bool Deflate64::Fill(unsigned count) {
    while (bitCount_ < count) {
        if (inputAt_ == inputEnd_) {
            if (inputOver_) return false;
            const int64_t got = source_(input_.data(), input_.size());
            if (got < 0) {
                status_ = Status::kSourceFailed;
                return false;
            }
            if (got == 0) {
                inputOver_ = true;
                return false;
            }
            inputAt_ = 0;
            inputEnd_ = std::min(static_cast<size_t>(got), input_.size());
        }
        bitBuffer_ |= uint64_t{input_[inputAt_++]} << bitCount_;
        bitCount_ += 8;
    }
    return true;
}

// Takes the next `count` bits as a number, the first bit read being the lowest. A count of 0 is
// valid and gives 0, which the symbols without extra bits rely on.
bool Deflate64::Bits(unsigned count, uint32_t& value) {
    // Raw data that ends inside the stream is a truncated member.
    if (!Fill(count)) return status_ == Status::kReading ? Damaged() : false;
    value = static_cast<uint32_t>(bitBuffer_ & ((uint64_t{1} << count) - 1));
    bitBuffer_ >>= count;
    bitCount_ -= count;
    return true;
}

bool Deflate64::Decode(const Code& code, unsigned& symbol) {
    // Near the end of the data fewer bits than the longest code may be left: the missing ones
    // read as zeros, and a code longer than what is there is a truncation.
    Fill(code.bits);
    if (status_ != Status::kReading) return false;
    // An entry holds the symbol above its low four bits and the code length in them. Looking at
    // `code.bits` bits may see past the code, but only `length` bits are consumed below.
    const uint16_t entry = code.table[bitBuffer_ & ((uint64_t{1} << code.bits) - 1)];
    const unsigned length = entry & 0xF;
    if (length == 0 || length > bitCount_) return Damaged();
    symbol = entry >> 4;
    bitBuffer_ >>= length;
    bitCount_ -= length;
    return true;
}

// Builds the lookup table of a canonical code from the code length of each symbol, 0 meaning
// unused. Codes are numbered by length, then by symbol: lengths 1, 2, 2 give the codes 0, 10 and
// 11. In the 2-bit table, indexed with the first bit lowest, symbol 0 fills entries 0 and 2,
// symbol 1 entry 1 and symbol 2 entry 3.
bool Deflate64::Build(Code& code, const uint8_t* lengths, size_t count) {
    std::array<unsigned, kLongestCode + 1> perLength{};
    unsigned longest = 0;
    for (size_t i = 0; i < count; ++i) {
        ++perLength[lengths[i]];
        longest = std::max<unsigned>(longest, lengths[i]);
    }
    perLength[0] = 0;
    // More codes of some length than the bit patterns left for them.
    int left = 1;
    // `left` counts the free patterns at each length: every one left over splits in two at the
    // next. Patterns still free at the end are accepted; their entries stay 0 and Decode reports
    // damage if one turns up.
    for (unsigned length = 1; length <= kLongestCode; ++length) {
        left = 2 * left - static_cast<int>(perLength[length]);
        if (left < 0) return Damaged();
    }
    std::array<unsigned, kLongestCode + 2> next{};
    for (unsigned length = 1; length <= kLongestCode; ++length)
        next[length + 1] = (next[length] + perLength[length]) << 1;
    // With no used symbol the table still gets one index bit and two zero entries, so a block
    // without distances can be built and fails only if it uses one.
    code.bits = std::max(longest, 1u);
    code.table.assign(size_t{1} << code.bits, 0);
    for (size_t symbol = 0; symbol < count; ++symbol) {
        const unsigned length = lengths[symbol];
        if (length == 0) continue;
        // Codes are sent from their first bit, which is the lowest bit of the input here.
        const unsigned value = next[length]++;
        unsigned reversed = 0;
        for (unsigned bit = 0; bit < length; ++bit) reversed |= ((value >> bit) & 1u) << (length - 1 - bit);
        // The bits above a short code belong to whatever follows it, so the entry is repeated for
        // each of their values.
        for (size_t at = reversed; at < code.table.size(); at += size_t{1} << length)
            code.table[at] = static_cast<uint16_t>(symbol << 4 | length);
    }
    return true;
}

// Reads the two codes of a dynamic block, which are themselves compressed: first the 3-bit lengths
// of a helper code, then, through that code, the lengths of the literal and distance codes. The
// counts reach at most 288 and 32, so `lengths` holds the largest case.
bool Deflate64::ReadDynamicCodes() {
    uint32_t literals = 0, distances = 0, lengthCodes = 0;
    if (!Bits(5, literals) || !Bits(5, distances) || !Bits(4, lengthCodes)) return false;
    literals += 257;
    distances += 1;
    lengthCodes += 4;
    std::array<uint8_t, 19> codeLengths{};
    for (uint32_t i = 0; i < lengthCodes; ++i) {
        uint32_t length = 0;
        if (!Bits(3, length)) return false;
        codeLengths[kLengthCodeOrder[i]] = static_cast<uint8_t>(length);
    }
    Code lengthCode;
    if (!Build(lengthCode, codeLengths.data(), codeLengths.size())) return false;

    std::array<uint8_t, kLiteralCodes + kDistanceCodes> lengths{};
    const uint32_t total = literals + distances;
    for (uint32_t at = 0; at < total;) {
        unsigned symbol = 0;
        if (!Decode(lengthCode, symbol)) return false;
        if (symbol < 16) {
            lengths[at++] = static_cast<uint8_t>(symbol);
            continue;
        }
        uint32_t repeat = 0;
        uint8_t value = 0;
        if (symbol == 16) {
            if (at == 0 || !Bits(2, repeat)) return at == 0 ? Damaged() : false;
            repeat += 3;
            value = lengths[at - 1];
        } else if (symbol == 17) {
            if (!Bits(3, repeat)) return false;
            repeat += 3;
        } else {
            if (!Bits(7, repeat)) return false;
            repeat += 11;
        }
        // Both sets of lengths form one sequence, so a repeat may run from the literals into the
        // distances, but not past the end.
        if (repeat > total - at) return Damaged();
        std::fill_n(lengths.begin() + at, repeat, value);
        at += repeat;
    }
    // A block without an end code could never end.
    if (lengths[kEndOfBlock] == 0) return Damaged();
    return Build(literals_, lengths.data(), literals) && Build(distances_, lengths.data() + literals, distances);
}

// Reads a block's 3-bit header, the last-block flag in the lowest bit and the type above it, and
// prepares what Read needs for that type.
bool Deflate64::StartBlock() {
    uint32_t header = 0;
    if (!Bits(3, header)) return false;
    lastBlock_ = (header & 1) != 0;
    inBlock_ = true;
    stored_ = false;
    switch (header >> 1) {
        case 0: {
            // A stored block starts at a byte boundary. Only the rest of the current byte is
            // dropped; whole bytes already buffered belong to the block.
            bitBuffer_ >>= bitCount_ % 8;
            bitCount_ -= bitCount_ % 8;
            uint32_t length = 0, complement = 0;
            if (!Bits(16, length) || !Bits(16, complement)) return false;
            if ((length ^ complement) != 0xFFFF) return Damaged();
            stored_ = true;
            storedLeft_ = length;
            return true;
        }
        case 1: {
            std::array<uint8_t, kLiteralCodes + kDistanceCodes> lengths{};
            std::fill(lengths.begin(), lengths.begin() + 144, 8);
            std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
            std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
            // Symbols 286 and 287 never stand for a length, yet they need their places here for
            // the other 8-bit codes to get the right values. Read rejects them.
            std::fill(lengths.begin() + 280, lengths.begin() + kLiteralCodes, 8);
            std::fill(lengths.begin() + kLiteralCodes, lengths.end(), 5);
            return Build(literals_, lengths.data(), kLiteralCodes) &&
                   Build(distances_, lengths.data() + kLiteralCodes, kDistanceCodes);
        }
        case 2:
            return ReadDynamicCodes();
        default:
            return Damaged();
    }
}

void Deflate64::Put(uint8_t byte, uint8_t* out, size_t& produced) {
    out[produced++] = byte;
    window_[windowAt_] = byte;
    windowAt_ = (windowAt_ + 1) & kWindowMask;
    ++written_;
}

// Each turn does one small step, and all progress lives in the fields, so a call may stop in the
// middle of a match or a stored run and the next one carries on there.
int64_t Deflate64::Read(uint8_t* out, size_t size) {
    size_t produced = 0;
    while (produced < size && status_ == Status::kReading) {
        if (copyLeft_ > 0) {
            const auto count = static_cast<uint32_t>(std::min<size_t>(copyLeft_, size - produced));
            // Going byte by byte matters when the length exceeds the distance: with distance 1 and
            // length 5, each byte copied is the one just written, repeating it five times.
            for (uint32_t i = 0; i < count; ++i)
                Put(window_[(windowAt_ - copyDistance_) & kWindowMask], out, produced);
            copyLeft_ -= count;
        } else if (storedLeft_ > 0) {
            uint32_t byte = 0;
            if (!Bits(8, byte)) break;
            Put(static_cast<uint8_t>(byte), out, produced);
            --storedLeft_;
        } else if (!inBlock_) {
            if (lastBlock_) {
                status_ = Status::kEnded;
            } else {
                StartBlock();
            }
        } else if (stored_) {
            inBlock_ = false;
        } else {
            unsigned symbol = 0;
            if (!Decode(literals_, symbol)) break;
            if (symbol < kEndOfBlock) {
                Put(static_cast<uint8_t>(symbol), out, produced);
                continue;
            }
            if (symbol == kEndOfBlock) {
                inBlock_ = false;
                continue;
            }
            const unsigned lengthAt = symbol - 257;
            if (lengthAt >= std::size(kLengthBase)) {
                Damaged();
                break;
            }
            uint32_t extra = 0, distanceExtra = 0;
            unsigned distanceSymbol = 0;
            // The order is fixed by the format: length extra bits, distance symbol, distance extra
            // bits.
            if (!Bits(kLengthExtra[lengthAt], extra) || !Decode(distances_, distanceSymbol)) break;
            if (distanceSymbol >= kDistanceCodes || !Bits(kDistanceExtra[distanceSymbol], distanceExtra)) {
                if (status_ == Status::kReading) Damaged();
                break;
            }
            const uint32_t distance = kDistanceBase[distanceSymbol] + distanceExtra;
            // A distance before the first byte of the stream.
            if (distance > written_) {
                Damaged();
                break;
            }
            copyLeft_ = kLengthBase[lengthAt] + extra;
            copyDistance_ = distance;
        }
    }
    // A failure gives -1 even if this call had already placed some bytes in `out`.
    if (status_ == Status::kDamaged || status_ == Status::kSourceFailed) return -1;
    return static_cast<int64_t>(produced);
}

}  // namespace platform
