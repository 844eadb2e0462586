/*
 * Checks Process against the real operating system: its id against getpid, its priority classes
 * against the nice values getpriority reports, and its timeout settings by writing and reading
 * them back. Tests that call SetPriorityClass run in a forked child, which answers with 0 for
 * success or another number for each way to fail. The timeout test runs in the test process
 * itself, so it has to put the first values back at its end.
 */
#include "platform/Process.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <thread>

namespace platform {
namespace {

/// Runs `body` in a forked child, so that lowering the priority does not outlive the test, and
/// returns the child's exit status (-1 when it did not exit).
int InChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(body());
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// On Linux each thread has its own nice value, and getpriority accepts a thread id here; 0 means
// the calling thread.
int NiceOf(pid_t thread) {
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
}

TEST(Process, IdIsTheOwnProcess) {
    EXPECT_EQ(Process::Id(), static_cast<int32_t>(::getpid()));
}

TEST(Process, TheIdleClassGivesEveryThreadNice19) {
    const int status = InChild([] {
        std::promise<pid_t> started;
        std::promise<void> release;
        std::thread earlier([&] {
            started.set_value(::gettid());
            release.get_future().wait();
        });
        // Waiting for the id makes sure the thread exists before the priority changes. It then
        // stays blocked on release, so that its nice value can still be read afterwards.
        const pid_t earlierId = started.get_future().get();
        const bool set = Process::SetPriorityClass(Process::kIdlePriorityClass);
        const int mainNice = NiceOf(0);
        const int earlierNice = NiceOf(earlierId);
        release.set_value();
        earlier.join();
        int laterNice = 0;
        std::thread later([&] { laterNice = NiceOf(0); });
        later.join();
        if (!set) return 1;
        if (mainNice != 19) return 2;
        if (earlierNice != 19) return 3;
        if (laterNice != 19) return 4;
        return 0;
    });
    EXPECT_EQ(status, 0)
        << "1 refused, 2 calling thread, 3 thread started before, 4 thread started after";
}

TEST(Process, AnUnknownClassChangesNothing) {
    const int before = NiceOf(0);
    const int status = InChild([before] {
        if (Process::SetPriorityClass(12345)) return 1;
        return NiceOf(0) == before ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
}

TEST(Process, AnOrdinaryUserCannotRaiseThePriorityAgain) {
    const int status = InChild([] {
        if (!Process::SetPriorityClass(Process::kIdlePriorityClass)) return 1;
        // Root may lower a nice value again, so a run as root first switches to another user id;
        // otherwise the next call could succeed.
        if (::geteuid() == 0 && ::setuid(65534) != 0) return 2;
        if (Process::SetPriorityClass(Process::kNormalPriorityClass)) return 3;
        return NiceOf(0) == 19 ? 0 : 4;
    });
    EXPECT_EQ(status, 0);
}

TEST(Process, AutomationTimeoutsAreRecordedAsSet) {
    EXPECT_EQ(Process::RequestPendingTimeout(), 5000);
    EXPECT_EQ(Process::ServerBusyTimeout(), 10000);
    EXPECT_FALSE(Process::ServerBusyRaiseError());

    Process::RequestPendingTimeout(20000);
    Process::ServerBusyTimeout(40000);
    Process::ServerBusyRaiseError(true);
    EXPECT_EQ(Process::RequestPendingTimeout(), 20000);
    EXPECT_EQ(Process::ServerBusyTimeout(), 40000);
    EXPECT_TRUE(Process::ServerBusyRaiseError());

    Process::RequestPendingTimeout(5000);
    Process::ServerBusyTimeout(10000);
    Process::ServerBusyRaiseError(false);
}

}  // namespace
}  // namespace platform
