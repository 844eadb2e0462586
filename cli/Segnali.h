#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/UniqueFd.h"

namespace cli {

/// Ctrl-C and SIGTERM as the console program's Cancel button: the first one runs the cancel
/// action, a second one ends the process at once with 128 + its number (130 for SIGINT, 143 for
/// SIGTERM), as a shell reports a process that a signal ended, once its last words are written.
///
/// Create it before any other thread: it blocks both signals in the creating thread, so the
/// threads started later inherit the mask, and takes them on a thread of its own. The action
/// runs on that thread: it should only post work to the message loop.
class GestoreSegnali {
public:
    /// Throws std::system_error, with the system's reason, when the signals cannot be taken
    /// (no descriptor or thread to spare); the creating thread's mask is then as it was.
    GestoreSegnali();
    /// Stops the watching thread and gives the creating thread its signal mask back.
    ~GestoreSegnali();
    GestoreSegnali(const GestoreSegnali&) = delete;
    GestoreSegnali& operator=(const GestoreSegnali&) = delete;

    /// The cancel action; if the first signal has already come, it runs now.
    void AlPrimoSegnale(std::function<void()> azione);
    /// What to write before a second signal ends the process: it runs on the watching thread,
    /// while the others go on, and must not wait for them. Setting it waits for one running.
    void AlSecondoSegnale(std::function<void()> ultime);
    /// True once a signal has come.
    bool Ricevuto() const { return ricevuti_.load() > 0; }
    /// The exit status of a run the first signal cancelled: 128 + its number; 130 (as for
    /// Ctrl-C) before any signal came.
    int StatoAnnullato() const;

private:
    void Osserva();

    sigset_t precedente_{};
    platform::UniqueFd segnali_;  // signalfd of SIGINT and SIGTERM
    platform::UniqueFd arresto_;  // eventfd that ends the watching thread
    std::atomic<int> ricevuti_{0};
    std::atomic<int> primo_{0};  // the first signal's number
    std::mutex mutex_;
    std::function<void()> azione_;
    std::function<void()> ultime_;
    std::thread osservatore_;
};

}  // namespace cli
