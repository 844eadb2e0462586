/*
 * Checks how a worker's thread and a PlainMessageLoop share work: the job runs on a thread of its
 * own, and what it posts waits until the test's thread processes the loop. Finche drives the loop
 * in the first two tests. The third leaves the loop idle until the worker has been stopped or
 * destroyed, so that a message is still undelivered at that moment. The loop is declared before
 * the worker in each test and so outlives it.
 */
#include "platform/WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/PlainMessageLoop.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// Processes the loop's messages until `fatto` holds or 10 s pass.
template <typename Condizione>
bool Finche(PlainMessageLoop& loop, Condizione fatto) {
    const auto limite = std::chrono::steady_clock::now() + 10s;
    while (!fatto() && std::chrono::steady_clock::now() < limite) {
        loop.ProcessPendingMessages();
        std::this_thread::sleep_for(1ms);
    }
    // Asked once more, as the last round may have made it true just as the time ran out.
    return fatto();
}

TEST(WorkerThread, AJobRunsOnItsOwnThreadAndWhatItPostsRunsOnTheLoopInOrder) {
    PlainMessageLoop loop;
    WorkerThread worker(loop);
    const auto loopThread = std::this_thread::get_id();
    std::thread::id jobThread;
    std::vector<std::string> seen;
    worker.Start([&](const WorkerThread::Job& job) {
        // Written before the first Post, so it is set by the time three deliveries have been seen.
        jobThread = std::this_thread::get_id();
        for (const char* step : {"uno", "due", "tre"}) {
            // step is captured by value, since the loop variable is gone when the message runs.
            job.Post([&seen, step, loopThread] {
                EXPECT_EQ(std::this_thread::get_id(), loopThread);
                seen.push_back(step);
            });
        }
    });
    ASSERT_TRUE(Finche(loop, [&] { return seen.size() == 3; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"uno", "due", "tre"}));
    EXPECT_NE(jobThread, loopThread);
}

TEST(WorkerThread, ARequestedStopReachesTheJobAndItsLastWordsStillArrive) {
    PlainMessageLoop loop;
    WorkerThread worker(loop);
    bool stopped = false;
    worker.Start([&](const WorkerThread::Job& job) {
        while (!job.StopRequested()) std::this_thread::sleep_for(1ms);
        job.Post([&] { stopped = true; });
    });
    // RequestStop only asks: unlike Stop, it leaves the message the job posts afterwards
    // deliverable.
    worker.RequestStop();
    EXPECT_TRUE(Finche(loop, [&] { return stopped; }));
    // A second job after it starts afresh, without the first one's stop.
    bool second = false;
    worker.Start([&](const WorkerThread::Job& job) {
        const bool asked = job.StopRequested();
        job.Post([&second, asked] { second = !asked; });
    });
    EXPECT_TRUE(Finche(loop, [&] { return second; }));
}

TEST(WorkerThread, StoppingOrDestroyingTheWorkerWaitsForTheJobAndDropsWhatItHasNotDelivered) {
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "stopped");
        PlainMessageLoop loop;
        auto worker = std::make_unique<WorkerThread>(loop);
        // Two threads use these two flags, hence atomic; delivered would be written only by a
        // message run on the loop's thread.
        std::atomic<bool> posted{false}, ended{false};
        bool delivered = false;
        worker->Start([&](const WorkerThread::Job& job) {
            job.Post([&] { delivered = true; });
            posted = true;
            // A job that never ends by itself: only the stop lets it go.
            while (!job.StopRequested()) std::this_thread::sleep_for(1ms);
            ended = true;
        });
        while (!posted) std::this_thread::sleep_for(1ms);
        const auto start = std::chrono::steady_clock::now();
        if (destroy) {
            worker.reset();
        } else {
            worker->Stop();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
        EXPECT_TRUE(ended) << "the job's thread was waited for";
        // A message still queued would run here and set delivered.
        loop.ProcessPendingMessages();
        EXPECT_FALSE(delivered);
    }
}

}  // namespace
}  // namespace platform
