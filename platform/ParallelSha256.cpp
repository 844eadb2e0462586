/*
 * Digests blocks on a worker thread while the caller fills the next one. Update fills filling_
 * without the lock, HandOver moves it into queue_, and Run digests it and gives the buffer back
 * through spare_. The mutex guards the queue, the spares, the byte count and the flags; both sides
 * wait on changed_ for different conditions.
 */
#include "platform/ParallelSha256.h"

#include <algorithm>
#include <utility>

namespace platform {

ParallelSha256::ParallelSha256() : worker_([this] { Run(); }) { filling_.reserve(kBlock); }

ParallelSha256::~ParallelSha256() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void ParallelSha256::Update(std::string_view bytes) {
    while (!bytes.empty()) {
        const size_t taken = std::min(bytes.size(), kBlock - filling_.size());
        filling_.insert(filling_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken));
        bytes.remove_prefix(taken);
        if (filling_.size() == kBlock) HandOver();
    }
}

void ParallelSha256::HandOver() {
    std::unique_lock lock(mutex_);
    // A block counts until it is digested, not just until it leaves the queue: with four full
    // blocks outstanding, a fifth waits.
    changed_.wait(lock, [&] { return queued_ + filling_.size() <= kMaxQueued; });
    queued_ += filling_.size();
    queue_.push_back(std::move(filling_));
    if (!spare_.empty()) {
        filling_ = std::move(spare_.back());
        spare_.pop_back();
    } else {
        filling_ = {};
        filling_.reserve(kBlock);
    }
    filling_.clear();
    lock.unlock();
    changed_.notify_all();
}

std::string ParallelSha256::HexDigest() {
    if (!filling_.empty()) HandOver();
    std::unique_lock lock(mutex_);
    // An empty queue is not enough, since the last block may still be in the worker's hands.
    changed_.wait(lock, [&] { return queue_.empty() && !busy_; });
    // The thread touches the digest only while busy.
    return sha_.HexDigest();
}

void ParallelSha256::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        std::vector<char> block = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        // Hashing runs unlocked so that HandOver can queue more meanwhile; busy_ keeps HexDigest
        // away from sha_.
        lock.unlock();
        sha_.Update({block.data(), block.size()});
        lock.lock();
        busy_ = false;
        queued_ -= block.size();
        spare_.push_back(std::move(block));
        changed_.notify_all();
    }
}

}  // namespace platform
