#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/Sha256.h"

namespace platform {

/// A SHA-256 computed on a thread of its own while the caller goes on producing the bytes, so
/// that a body arriving at loopback speed costs its receiver no more than a copy of each piece.
/// On one thread the digest took as long as the transfer itself (about 1.5 GB/s each).
///
/// Update copies and returns at once unless kMaxQueued bytes are still waiting, then waits for
/// room. The constructor throws as Sha256's does, or std::system_error when no thread can be
/// started. One thread feeds an object.
class ParallelSha256 {
public:
    static constexpr size_t kMaxQueued = size_t(4) << 20;

    ParallelSha256();
    /// Drops what is still queued and waits for the thread.
    ~ParallelSha256();
    ParallelSha256(const ParallelSha256&) = delete;
    ParallelSha256& operator=(const ParallelSha256&) = delete;

    void Update(std::string_view bytes);
    /// Waits for everything fed, then gives its digest (Sha256::HexDigest) and starts over.
    std::string HexDigest();

private:
    void Run();

    Sha256 sha_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<char>> queue_;
    std::vector<std::vector<char>> spare_;  // buffers already digested, for reuse
    size_t queued_ = 0;
    bool busy_ = false;
    bool stop_ = false;
    std::thread worker_;
};

}  // namespace platform
