#include "platform/WorkerThread.h"

#include <utility>

#include "platform/MessageLoop.h"

namespace platform {

/// Which job may still deliver; read and written on the loop thread only, so a posted task
/// finds out there whether it is still wanted.
struct WorkerThread::Job::Delivery {
    explicit Delivery(MessageLoop& loop) : loop(loop) {}
    MessageLoop& loop;
    uint64_t current = 0;  // 0: none
    uint64_t lastId = 0;
};

WorkerThread::Job::Job(std::shared_ptr<Delivery> delivery, uint64_t id, std::stop_token stop)
    : delivery_(std::move(delivery)), id_(id), stop_(std::move(stop)) {}

void WorkerThread::Job::Post(std::function<void()> task) const {
    delivery_->loop.Post([delivery = delivery_, id = id_, task = std::move(task)] {
        if (delivery->current == id) task();
    });
}

WorkerThread::WorkerThread(MessageLoop& loop) : delivery_(std::make_shared<Job::Delivery>(loop)) {}

WorkerThread::~WorkerThread() { Stop(); }

void WorkerThread::Start(std::function<void(const Job&)> work) {
    if (thread_.joinable()) thread_.join();
    const uint64_t id = ++delivery_->lastId;
    delivery_->current = id;
    thread_ = std::jthread([delivery = delivery_, id, work = std::move(work)](std::stop_token stop) {
        work(Job(delivery, id, std::move(stop)));
    });
}

void WorkerThread::RequestStop() { thread_.request_stop(); }

void WorkerThread::Stop() {
    delivery_->current = 0;
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
}

}  // namespace platform
