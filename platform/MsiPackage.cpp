/*
 * Reads a package's Property table in a forked child and carries the rows back through a pipe, so
 * a crash inside libmsi ends only the child. The child runs WriteProperties and exits; the parent
 * drains the pipe with ReadToEnd under a time and a size limit, reaps the child, then lets Parse
 * rebuild the map. The end mark in the stream, not the child's exit status, decides whether the
 * table is complete.
 */
#include "platform/MsiPackage.h"

#include <fcntl.h>
#include <libmsi.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>

#include "platform/UniqueFd.h"

namespace platform::MsiPackage {

namespace {

constexpr auto kTimeLimit = std::chrono::seconds(60);
// No sane Property table comes near this; more means the child has gone astray.
constexpr size_t kMaxTableBytes = size_t{64} << 20;

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
    void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFree>;

// The GError out-parameter of libmsi, cleared whatever path is taken.
class ErrorSlot {
public:
    ErrorSlot() = default;
    ~ErrorSlot() { g_clear_error(&error_); }
    ErrorSlot(const ErrorSlot&) = delete;
    ErrorSlot& operator=(const ErrorSlot&) = delete;
    GError** Out() { return &error_; }
    bool IsSet() const { return error_ != nullptr; }

private:
    GError* error_ = nullptr;
};

// A null field reads as an empty text; GText frees the string that libmsi allocated once it has
// been copied.
std::string FieldText(const LibmsiRecord* record, guint field) {
    const GText text(libmsi_record_get_string(record, field));
    return text ? std::string(text.get()) : std::string();
}

// Child side. The stream is "name\0value\0" for each row and a lone "\0" once the table has
// been read to its end, so a child that dies half-way is never taken for a short table.
bool WriteProperties(const std::string& path, int fd) {
    ErrorSlot error;
    const GObjectPtr<LibmsiDatabase> database(
        libmsi_database_new(path.c_str(), LIBMSI_DB_FLAGS_READONLY, nullptr, error.Out()));
    if (!database) return false;
    const GObjectPtr<LibmsiQuery> query(libmsi_query_new(
        database.get(), "SELECT `Property`,`Value` FROM `Property`", error.Out()));
    if (!query || !libmsi_query_execute(query.get(), nullptr, error.Out())) return false;
    std::string rows;
    while (const GObjectPtr<LibmsiRecord> record{libmsi_query_fetch(query.get(), error.Out())}) {
        const std::string name = FieldText(record.get(), 1);
        // An empty name would put a lone "\0" in the stream, which Parse takes for the end of the
        // table.
        if (name.empty()) continue;
        rows += name;
        rows += '\0';
        rows += FieldText(record.get(), 2);
        rows += '\0';
    }
    // The fetch gives null both after the last row and on an error, so only the slot tells them
    // apart. A failed read must not get the end mark.
    if (error.IsSet()) return false;
    rows += '\0';
    return WriteAll(fd, rows) == 0;
}

// Leaves only through _exit: no exception may unwind into the child's copy of the caller's stack,
// and the exit handlers and stdio buffers inherited from the parent must not run or be flushed
// twice.
[[noreturn]] void RunChild(const std::string& path, int fd) {
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // libmsi warns on stderr about every package it cannot open; the caller only needs the result.
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devNull >= 0) ::dup2(devNull, STDERR_FILENO);
    bool written = false;
    try {
        written = WriteProperties(path, fd);
    } catch (...) {
    }
    ::_exit(written ? 0 : 1);
}

// For "A\0", "1\0", "\0" (5 bytes) the name ends at 1 and the value at 3, then the empty name at 4
// moves `at` to 5, the stream's size, and the map is returned. An empty stream, a missing
// terminator or bytes after the end mark give nullopt. Of rows with the same name the first one is
// kept.
std::optional<std::map<std::string, std::string>> Parse(const std::string& stream) {
    std::map<std::string, std::string> properties;
    size_t at = 0;
    for (;;) {
        size_t end = stream.find('\0', at);
        if (end == std::string::npos) return std::nullopt;
        std::string name = stream.substr(at, end - at);
        at = end + 1;
        if (name.empty()) {
            if (at != stream.size()) return std::nullopt;
            return properties;
        }
        end = stream.find('\0', at);
        if (end == std::string::npos) return std::nullopt;
        properties.emplace(std::move(name), stream.substr(at, end - at));
        at = end + 1;
    }
}

// Reads the child's whole stream; false when the time limit or the size limit came first.
bool ReadToEnd(int fd, std::string& stream) {
    // One deadline covers the whole transfer, so a child that trickles bytes cannot extend it.
    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return false;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        stream.append(buffer, static_cast<size_t>(n));
        // Checked after the append, so the stream can pass the limit by at most one buffer before
        // the reading stops.
        if (stream.size() > kMaxTableBytes) return false;
    }
}

}  // namespace

std::optional<std::map<std::string, std::string>> ReadProperties(const std::string& path) {
    if (::access(path.c_str(), R_OK) != 0) return std::nullopt;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);

    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) RunChild(path, writeEnd.Get());

    // The parent must close its own write end, or read would never report the end of the stream
    // after the child exits.
    writeEnd.Reset();
    std::string stream;
    const bool complete = ReadToEnd(readEnd.Get(), stream);
    // Must come before waitpid: a child that is stuck, or blocked on a full pipe, would otherwise
    // keep the parent waiting. The wait follows on both paths, so no zombie stays behind.
    if (!complete) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!complete) return std::nullopt;
    return Parse(stream);
}

}  // namespace platform::MsiPackage
