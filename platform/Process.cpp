/*
 * Answers for the own process: its identifier, its priority and three recorded time-out settings.
 * SetPriorityClass turns the class into a nice value through NiceFor and applies it to the threads
 * listed under /proc/self/task. The settings share one Timeouts object behind Recorded, and their
 * getters and setters do nothing but load and store it.
 */
#include "platform/Process.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>

namespace platform::Process {

namespace {

struct Timeouts {
    // Each field is atomic by itself, so threads may read and set them without a lock, but two
    // fields are not updated together.
    std::atomic<int32_t> requestPending{5000};
    std::atomic<int32_t> serverBusy{10000};
    std::atomic<bool> serverBusyRaiseError{false};
};

// The object is made on the first call, and C++ makes that initialisation happen once even when
// threads race for it.
Timeouts& Recorded() {
    static Timeouts timeouts;
    return timeouts;
}

/// The nice value that stands for a priority class; false for a class Windows does not know.
bool NiceFor(int32_t priorityClass, int& nice) {
    struct Row {
        int32_t priorityClass;
        int nice;
    };
    static constexpr Row kRows[] = {
        {kIdlePriorityClass, 19},  {kBelowNormalPriorityClass, 10},
        {kNormalPriorityClass, 0}, {kAboveNormalPriorityClass, -5},
        {kHighPriorityClass, -10}, {kRealtimePriorityClass, -20},
    };
    for (const Row& row : kRows) {
        if (row.priorityClass == priorityClass) {
            nice = row.nice;
            return true;
        }
    }
    // `nice` is left untouched for an unknown class.
    return false;
}

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

}  // namespace

int32_t Id() {
    return static_cast<int32_t>(::getpid());
}

bool SetPriorityClass(int32_t priorityClass) {
    int nice = 0;
    if (!NiceFor(priorityClass, nice)) return false;
    // On Linux the nice value belongs to each thread, so the process's threads are set one by one.
    std::unique_ptr<DIR, DirectoryCloser> tasks(::opendir("/proc/self/task"));
    // Without the thread list only the calling thread can be set, which is what id 0 means on
    // Linux.
    if (!tasks) return ::setpriority(PRIO_PROCESS, 0, nice) == 0;
    bool all = true;
    while (const dirent* entry = ::readdir(tasks.get())) {
        // Skips "." and ".."; the other entries are named by decimal thread ids.
        if (entry->d_name[0] == '.') continue;
        const auto thread = static_cast<id_t>(std::strtoul(entry->d_name, nullptr, 10));
        // A thread that ended meanwhile is no failure.
        if (::setpriority(PRIO_PROCESS, thread, nice) != 0 && errno != ESRCH) all = false;
    }
    // A refusal does not stop the loop or undo anything, so after false some threads may already
    // have the new value.
    return all;
}

int32_t RequestPendingTimeout() {
    return Recorded().requestPending;
}
void RequestPendingTimeout(int32_t Nuovo_RequestPendingTimeout) {
    Recorded().requestPending = Nuovo_RequestPendingTimeout;
}

int32_t ServerBusyTimeout() {
    return Recorded().serverBusy;
}
void ServerBusyTimeout(int32_t Nuovo_ServerBusyTimeout) {
    Recorded().serverBusy = Nuovo_ServerBusyTimeout;
}

bool ServerBusyRaiseError() {
    return Recorded().serverBusyRaiseError;
}
void ServerBusyRaiseError(bool Nuovo_ServerBusyRaiseError) {
    Recorded().serverBusyRaiseError = Nuovo_ServerBusyRaiseError;
}

}  // namespace platform::Process
