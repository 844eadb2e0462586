#include "platform/ParallelSha256.h"

#include <utility>

namespace platform {

ParallelSha256::ParallelSha256() : worker_([this] { Run(); }) {}

ParallelSha256::~ParallelSha256() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void ParallelSha256::Update(std::string_view bytes) {
    if (bytes.empty()) return;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queued_ == 0 || queued_ + bytes.size() <= kMaxQueued; });
    std::vector<char> piece;
    if (!spare_.empty()) {
        piece = std::move(spare_.back());
        spare_.pop_back();
    }
    piece.assign(bytes.begin(), bytes.end());
    queued_ += piece.size();
    queue_.push_back(std::move(piece));
    lock.unlock();
    changed_.notify_all();
}

std::string ParallelSha256::HexDigest() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queue_.empty() && !busy_; });
    // The thread touches the digest only while busy.
    return sha_.HexDigest();
}

void ParallelSha256::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        std::vector<char> piece = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        sha_.Update({piece.data(), piece.size()});
        lock.lock();
        busy_ = false;
        queued_ -= piece.size();
        spare_.push_back(std::move(piece));
        changed_.notify_all();
    }
}

}  // namespace platform
