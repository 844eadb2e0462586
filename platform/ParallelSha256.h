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
/// Update copies into blocks of kBlock bytes and hands each full block over: one wake-up of the
/// thread per block, not per piece. It waits only while kMaxQueued bytes are still waiting.
/// The constructor throws as Sha256's does, or std::system_error when no thread can be
/// started. One thread feeds an object.
class ParallelSha256 {
public:
    static constexpr size_t kBlock = size_t(1) << 20;
    static constexpr size_t kMaxQueued = 4 * kBlock;

    ParallelSha256();
    /// Drops what is still queued and waits for the thread.
    ~ParallelSha256();
    ParallelSha256(const ParallelSha256&) = delete;
    ParallelSha256& operator=(const ParallelSha256&) = delete;

    void Update(std::string_view bytes);
    /// Waits for everything fed, then gives its digest (Sha256::HexDigest) and starts over.
    std::string HexDigest();

private:
    void HandOver();
    void Run();

    Sha256 sha_;
    std::vector<char> filling_;  // the block being filled, the caller's alone
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<char>> queue_;
    std::vector<std::vector<char>> spare_;  // blocks already digested, for reuse
    size_t queued_ = 0;
    bool busy_ = false;
    bool stop_ = false;
    std::thread worker_;
};

}  // namespace platform
