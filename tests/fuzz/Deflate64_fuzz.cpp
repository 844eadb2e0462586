// Deflate64 streams: any bytes. Beyond not crashing (no read or write outside the window,
// the input chunk and the caller's buffer): no read places more than it was asked for, the
// stream ends as ended or damaged, and the bytes and the outcome are the same whichever sizes
// the raw data and the output come in. Input: the raw data.

#include <algorithm>
#include <vector>

#include "Fuzz.h"
#include "platform/Deflate64.h"

namespace {

using platform::Deflate64;

// What the stream inflates to, with its raw data handed `feed` bytes at a time and read `chunk`
// bytes at a time; a bomb's output is cut at 8 MiB.
std::pair<std::vector<uint8_t>, Deflate64::Status> Inflate(const uint8_t* data, size_t size, size_t feed,
                                                           size_t chunk) {
    size_t at = 0;
    Deflate64 inflater([&](uint8_t* into, size_t room) -> int64_t {
        const size_t count = std::min({room, feed, size - at});
        std::copy_n(data + at, count, into);
        at += count;
        return static_cast<int64_t>(count);
    });
    std::vector<uint8_t> out;
    std::vector<uint8_t> buffer(chunk);
    while (out.size() < (8u << 20)) {
        const int64_t got = inflater.Read(buffer.data(), buffer.size());
        fuzz::Verifica(got <= static_cast<int64_t>(buffer.size()), "a read places at most what it was asked for");
        if (got <= 0) {
            fuzz::Verifica((got == 0) == (inflater.GetStatus() == Deflate64::Status::kEnded),
                           "0 is the end, -1 a damaged stream");
            break;
        }
        out.insert(out.end(), buffer.begin(), buffer.begin() + got);
    }
    return {std::move(out), inflater.GetStatus()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto whole = Inflate(data, size, size, 64 * 1024);
    const auto pieces = Inflate(data, size, 3, 4093);
    const size_t common = std::min(whole.first.size(), pieces.first.size());
    fuzz::Verifica(std::equal(whole.first.begin(), whole.first.begin() + common, pieces.first.begin()),
                   "the same bytes whatever the chunks");
    // A failed read hands over nothing of what it decoded, so only an ended stream's bytes
    // are whole.
    if (whole.first.size() < (8u << 20) && pieces.first.size() < (8u << 20)) {
        fuzz::Verifica(whole.second == pieces.second, "the same outcome whatever the chunks");
        if (whole.second == Deflate64::Status::kEnded)
            fuzz::Verifica(whole.first == pieces.first, "the same stream whatever the chunks");
    }
    return 0;
}
