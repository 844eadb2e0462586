#include "platform/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <thread>

#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace platform {

namespace {

// Whoever takes the lock writes its id, and whoever finds it taken reads the id, only while
// holding this lock on the file's first byte. So a reader never meets the file emptied, or
// still holding the previous run's id, by a taker that has the lock but has not written yet.
// An open-file-description lock: it excludes two objects of one process too, and ends with
// the descriptor. Takers hold it for microseconds; the wait is bounded all the same, so that
// a taker stopped inside it cannot hang the next one.
constexpr auto kIdLockWait = std::chrono::seconds(2);

int SetIdLock(int fd, short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &range) == 0 ? 0 : errno;
}

// 0 when the id lock is held, EAGAIN when another kept it past the bound, else the errno.
int TakeIdLock(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + kIdLockWait;
    for (;;) {
        const int error = SetIdLock(fd, F_WRLCK);
        if (error != EAGAIN && error != EACCES) return error;
        if (std::chrono::steady_clock::now() >= deadline) return EAGAIN;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

int32_t ReadHolder(int fd) {
    std::string text;
    if (ReadAll(fd, text) != 0) return 0;
    const std::string_view number = Text::Trim(text, " \t\r\n");
    int32_t pid = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), pid);
    return error == std::errc() && end == number.data() + number.size() && pid > 0 ? pid : 0;
}

}  // namespace

FolderLock::FolderLock(const std::string& folder, const std::string& name) : path_(JoinPath(folder, name)) {
    UniqueFd file(::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!file) {
        error_ = errno;
        return;
    }
    if (const int error = TakeIdLock(file.Get()); error != 0) {
        if (error == EAGAIN) {
            takenByAnother_ = true;
        } else {
            error_ = error;
        }
        return;
    }
    if (::flock(file.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            error_ = errno;
            return;
        }
        takenByAnother_ = true;
        holder_ = ReadHolder(file.Get());
        return;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(file.Get(), 0) == 0) WriteAll(file.Get(), pid);
    SetIdLock(file.Get(), F_UNLCK);
    lock_ = std::move(file);
}

}  // namespace platform
