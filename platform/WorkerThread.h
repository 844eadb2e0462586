#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

namespace platform {

class MessageLoop;

/// Stands for a worker thread that reports to the thread message queue (PostMessage): one job
/// at a time runs on a thread of its own and hands what it has to say to the loop thread with
/// Post. Every member is called on the loop's thread.
class WorkerThread {
public:
    /// What a job sees of its worker, on the job's own thread.
    class Job {
    public:
        /// True once RequestStop was called for this job or its worker is going.
        bool StopRequested() const { return stop_.stop_requested(); }
        /// Runs `task` on the loop thread, in order, unless the worker has gone or started
        /// another job by then.
        void Post(std::function<void()> task) const;

    private:
        friend class WorkerThread;
        struct Delivery;
        Job(std::shared_ptr<Delivery> delivery, uint64_t id, std::stop_token stop);

        std::shared_ptr<Delivery> delivery_;
        uint64_t id_;
        std::stop_token stop_;
    };

    /// Posts to `loop`, which must outlive the worker.
    explicit WorkerThread(MessageLoop& loop);
    /// Stop: asks the job to stop and waits for its thread.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    /// Waits for the thread of the job before (it must have ended or been told to stop), then
    /// runs `work` on a new thread. Throws std::system_error when no thread can be had.
    void Start(std::function<void(const Job&)> work);
    /// Asks the running job to stop and returns at once; what it posts is still delivered.
    void RequestStop();
    /// Asks the job to stop and waits for its thread; what it posted and has not run yet is
    /// dropped.
    void Stop();

private:
    std::shared_ptr<Job::Delivery> delivery_;
    std::jthread thread_;
};

}  // namespace platform
