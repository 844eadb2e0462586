/*
 * Release, Reset and Close keep one rule: a held descriptor has one owner, and -1 marks an owner
 * that holds none. The free functions below work on a plain descriptor and return an errno value,
 * which ReadFileContents turns into an exception.
 */
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace platform {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // Release empties `other` before Reset closes the old descriptor, so the two objects never own
    // the same one.
    if (this != &other) Reset(other.Release());
    return *this;
}

int UniqueFd::Release() {
    return std::exchange(fd_, -1);
}

void UniqueFd::Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

int UniqueFd::Close() {
    if (fd_ < 0) return 0;
    // Linux releases the descriptor even when close fails, so it is never closed twice.
    return ::close(Release()) == 0 ? 0 : errno;
}

int WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return errno;
        if (written == 0) return EIO;
        // After a short write, only the bytes not yet taken remain for the next round.
        data.remove_prefix(static_cast<size_t>(written));
    }
    return 0;
}

int ReadAll(int fd, std::string& data) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0) return 0;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        // Bytes read before a later failure stay in `data`.
        data.append(buffer, static_cast<size_t>(got));
    }
}

std::string ReadFileContents(const std::string& path) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string data;
    const int error = file ? ReadAll(file.Get(), data) : errno;
    if (error != 0) throw std::system_error(error, std::generic_category(), "cannot read " + path);
    return data;
}

}  // namespace platform
