#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace platform {

namespace {

// FNV-1a: a stable short name for a path that may be longer than a file name may be.
uint64_t Impronta(const std::string& testo) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : testo) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace

std::string SingleInstance::LockFile(const std::string& executable) {
    std::error_code ec;
    std::filesystem::path reale = std::filesystem::weakly_canonical(executable, ec);
    if (ec) reale = executable;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // /tmp is shared by every user: the user id in the name keeps one user from blocking another.
    const bool privata = runtime != nullptr && *runtime != '\0';
    const std::filesystem::path cartella = privata ? std::filesystem::path(runtime) : "/tmp";
    char impronta[17];
    std::snprintf(impronta, sizeof impronta, "%016llx",
                  static_cast<unsigned long long>(Impronta(reale.string())));
    // Appended piece by piece: "." + a temporary string trips a false -Wrestrict in GCC 12.
    std::string nome = reale.filename().string();
    nome += '.';
    nome += impronta;
    if (!privata) {
        nome += '.';
        nome += std::to_string(::getuid());
    }
    return (cartella / (nome + ".lock")).string();
}

SingleInstance::SingleInstance(const std::string& executable)
    : lock_(::open(LockFile(executable).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
    if (lock_ && ::flock(lock_.Get(), LOCK_EX | LOCK_NB) != 0) {
        prevInstance_ = errno == EWOULDBLOCK;
        lock_.Reset();
    }
}

}  // namespace platform
