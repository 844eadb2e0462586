#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

/// Inflates a Deflate64 stream (zip method 9, "enhanced deflate"): deflate with a 64 KiB
/// window, where length code 285 carries 16 extra bits (3 to 65538) and distance codes 30 and
/// 31 reach 65536 back. Raw data is pulled from a source as it is needed; the memory held is
/// the window, an input chunk and the code tables, whatever the stream's length. Malformed
/// data ends the stream as damaged, never reading or writing past a buffer.
class Deflate64 {
  public:
    /// Places up to `size` raw bytes in `data`: their count, 0 once they ended, -1 on a failure.
    using Source = std::function<int64_t(uint8_t* data, size_t size)>;
    enum class Status { kReading, kEnded, kDamaged, kSourceFailed };

    explicit Deflate64(Source source);

    /// Bytes placed in `out`, 0 once the stream has ended, -1 on a failure (see GetStatus).
    int64_t Read(uint8_t* out, size_t size);
    Status GetStatus() const { return status_; }

  private:
    /// A canonical code as a table indexed by the next `bits` bits of input: each entry is a
    /// symbol and its code's length, 0 for bit patterns no code begins with.
    struct Code {
        std::vector<uint16_t> table;
        unsigned bits = 0;
    };

    bool Fill(unsigned count);
    bool Bits(unsigned count, uint32_t& value);
    bool Decode(const Code& code, unsigned& symbol);
    bool Build(Code& code, const uint8_t* lengths, size_t count);
    bool StartBlock();
    bool ReadDynamicCodes();
    bool Damaged();
    void Put(uint8_t byte, uint8_t* out, size_t& produced);

    Source source_;
    Status status_ = Status::kReading;
    std::vector<uint8_t> input_;
    size_t inputAt_ = 0;
    size_t inputEnd_ = 0;
    bool inputOver_ = false;
    uint64_t bitBuffer_ = 0;
    unsigned bitCount_ = 0;

    std::vector<uint8_t> window_;
    uint32_t windowAt_ = 0;
    uint64_t written_ = 0;

    bool inBlock_ = false;
    bool lastBlock_ = false;
    uint32_t storedLeft_ = 0;
    bool stored_ = false;
    uint32_t copyLeft_ = 0;
    uint32_t copyDistance_ = 0;
    Code literals_;
    Code distances_;
};

}  // namespace platform
