#pragma once

#include <string>
#include <string_view>

namespace platform {

/// The owner of one POSIX file descriptor (file, folder, pipe or lock): closes it when it
/// goes, is moved but never copied.
class UniqueFd {
public:
    UniqueFd() = default;
    /// Takes `fd`; a negative value holds nothing.
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    /// The descriptor, -1 when none is held.
    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    /// Gives the descriptor up without closing it.
    int Release();
    /// Closes the held descriptor, ignoring its close error, and takes `fd`.
    void Reset(int fd = -1);
    /// Closes now and reports what close said: 0, or the errno of a late write error (a full
    /// disk, a network file system). The descriptor is gone either way; 0 when none was held.
    int Close();

private:
    int fd_ = -1;
};

/// Writes all of `data`, going on after short writes and EINTR: 0, or the errno of the write
/// that failed (EIO for a write that took nothing).
int WriteAll(int fd, std::string_view data);

/// Appends what `fd` gives until its end, going on after EINTR: 0, or the errno of the read
/// that failed (EISDIR for a folder).
int ReadAll(int fd, std::string& data);

/// The whole content of the file at `path`; throws std::system_error when it cannot be read.
std::string ReadFileContents(const std::string& path);

}  // namespace platform
