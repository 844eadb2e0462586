/*
 * Turns SIGINT and SIGTERM into calls on an ordinary thread: both are blocked and read from a
 * signalfd, so the actions are free of the limits of a signal handler. The constructor starts the
 * thread, which polls that descriptor and an eventfd that the destructor writes to stop it. The
 * mutex guards the two callbacks and the step from first to second signal, while the atomics let
 * other threads ask for the state without it.
 */
#include "cli/Segnali.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "cli/Esito.h"

namespace cli {

namespace {

// `fd`, or the system's reason why no descriptor came.
int Descrittore(int fd) {
    if (fd < 0) throw std::system_error(errno, std::generic_category());
    return fd;
}

}  // namespace

GestoreSegnali::GestoreSegnali() {
    sigset_t insieme;
    sigemptyset(&insieme);
    sigaddset(&insieme, SIGINT);
    sigaddset(&insieme, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &insieme, &precedente_);
    try {
        segnali_.Reset(Descrittore(::signalfd(-1, &insieme, SFD_CLOEXEC)));
        arresto_.Reset(Descrittore(::eventfd(0, EFD_CLOEXEC)));
        // Started last, because the thread uses both descriptors at once and must inherit the
        // blocked signals. A thread that cannot start throws std::system_error too, so the handler
        // below covers it.
        osservatore_ = std::thread([this] { Osserva(); });
    } catch (const std::system_error& errore) {
        ::pthread_sigmask(SIG_SETMASK, &precedente_, nullptr);
        throw std::system_error(errore.code(), "impossibile ricevere i segnali SIGINT e SIGTERM");
    }
}

GestoreSegnali::~GestoreSegnali() {
    const uint64_t uno = 1;
    [[maybe_unused]] const ssize_t scritti = ::write(arresto_.Get(), &uno, sizeof uno);
    osservatore_.join();
    ::pthread_sigmask(SIG_SETMASK, &precedente_, nullptr);
}

void GestoreSegnali::AlPrimoSegnale(std::function<void()> azione) {
    std::unique_lock lock(mutex_);
    azione_ = std::move(azione);
    // Either Osserva has already counted the signal, and the new action runs here, or it will find
    // it in azione_. The copy runs unlocked, so it may call this object again.
    if (Ricevuto() && azione_) {
        const auto subito = azione_;
        lock.unlock();
        subito();
    }
}

void GestoreSegnali::AlSecondoSegnale(std::function<void()> ultime) {
    std::lock_guard lock(mutex_);
    ultime_ = std::move(ultime);
}

int GestoreSegnali::StatoAnnullato() const {
    const int primo = primo_.load();
    return primo != 0 ? 128 + primo : kUscitaAnnullato;
}

void GestoreSegnali::Osserva() {
    pollfd attese[2] = {{segnali_.Get(), POLLIN, 0}, {arresto_.Get(), POLLIN, 0}};
    for (;;) {
        if (::poll(attese, 2, -1) < 0) continue;
        if (attese[1].revents != 0) return;
        if ((attese[0].revents & POLLIN) == 0) continue;
        // Standard signals do not queue: two SIGINT that arrive before this read count as one.
        signalfd_siginfo informazioni{};
        if (::read(segnali_.Get(), &informazioni, sizeof informazioni) != static_cast<ssize_t>(sizeof informazioni)) {
            continue;
        }
        std::function<void()> azione;
        {
            // Under the lock, so that the action runs once, here or in AlPrimoSegnale.
            std::lock_guard lock(mutex_);
            const int numero = static_cast<int>(informazioni.ssi_signo);
            if (ricevuti_.load() > 0) {
                // Under the lock, so that what the last words write about stays until the end.
                if (ultime_) {
                    try {
                        ultime_();
                    } catch (...) {
                        // The process ends as it was asked to, with or without them.
                    }
                }
                ::_exit(128 + numero);
            }
            // Stored before the count goes up, so whoever sees Ricevuto() true also finds the
            // number in StatoAnnullato().
            primo_.store(numero);
            ricevuti_.fetch_add(1);
            azione = azione_;
        }
        if (azione) azione();
    }
}

}  // namespace cli
