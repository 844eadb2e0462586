/*
 * Starts a helper program in three steps: the command line is cut into words, any input is stored
 * in a memory file, and posix_spawnp runs the program with that file as its standard input. A
 * detached thread then waits for the child, so the caller goes on at once and learns only whether
 * the start worked.
 */
#include "platform/Shell.h"

#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

extern char** environ;

namespace platform::Shell {

namespace {

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    for (char c : line) {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(std::move(word));
            // A moved-from string has no guaranteed content, so it is emptied before the next
            // word.
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

/// An anonymous in-memory file holding `bytes`, read from its start; -1 on failure.
int MemoryFile(std::span<const unsigned char> bytes) {
    // The close-on-exec flag keeps this descriptor out of the child; the copy made by dup2 on
    // standard input does not carry the flag.
    const int fd = memfd_create("vqrn-input", MFD_CLOEXEC);
    if (fd < 0) return -1;
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            return -1;
        }
        done += size_t(n);
    }
    // The writes left the offset at the end, and the child shares that offset: without the rewind
    // it would read end of file at once.
    if (lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool Start(const std::string& commandLine, std::span<const unsigned char> input) {
    std::vector<std::string> words = Words(commandLine);
    if (words.empty()) return false;
    std::vector<char*> argv;
    // These pointers lead into `words`, which must stay unchanged until the spawn returns.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    int inputFd = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!input.empty()) {
        inputFd = MemoryFile(input);
        if (inputFd < 0) {
            posix_spawn_file_actions_destroy(&actions);
            return false;
        }
        posix_spawn_file_actions_adddup2(&actions, inputFd, STDIN_FILENO);
    }
    pid_t pid = 0;
    const int result = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (inputFd >= 0) close(inputFd);
    if (result != 0) return false;
    // Started programs outlive the call; a waiting thread keeps them from lingering as zombies.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

bool IsWindowsNT() { return false; }

void EnableShutdownPrivilege() {}

}  // namespace platform::Shell
