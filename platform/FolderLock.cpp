#include "platform/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace platform {

FolderLock::FolderLock(const std::string& folder, const std::string& name) {
    UniqueFd file(::open(JoinPath(folder, name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!file) {
        error_ = errno;
        return;
    }
    if (::flock(file.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            error_ = errno;
            return;
        }
        takenByAnother_ = true;
        std::string testo;
        if (ReadAll(file.Get(), testo) == 0) {
            const std::string_view numero = Text::Trim(testo, " \t\r\n");
            int32_t pid = 0;
            const auto [fine, errore] = std::from_chars(numero.data(), numero.data() + numero.size(), pid);
            if (errore == std::errc() && fine == numero.data() + numero.size() && pid > 0) holder_ = pid;
        }
        return;
    }
    // The id is written only under the lock, so a reader never sees another run's half line.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(file.Get(), 0) == 0) WriteAll(file.Get(), pid);
    lock_ = std::move(file);
}

}  // namespace platform
