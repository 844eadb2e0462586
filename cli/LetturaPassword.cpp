/*
 * Delivers passwords line by line from a descriptor, keeping what was read beyond one line for the
 * next request. Riga searches the buffer first and calls Riempi until a line feed turns up or
 * Riempi gives up, so a single read that brings two lines serves two calls. On a terminal, an echo
 * guard lives for one call of Riga and puts the old settings back when that call returns.
 */
#include "cli/LetturaPassword.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace cli {

namespace {

constexpr int kPassoAttesaMs = 100;

// Keeps the terminal's echo off for as long as it lives.
class EcoSpenta {
public:
    explicit EcoSpenta(int fd) : fd_(fd) {
        if (::tcgetattr(fd_, &prima_) != 0) return;
        termios senzaEco = prima_;
        senzaEco.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH also discards input typed but not yet read, so keys pressed ahead of the
        // prompt do not end up in the password.
        attiva_ = ::tcsetattr(fd_, TCSAFLUSH, &senzaEco) == 0;
    }
    ~EcoSpenta() {
        // Restores only what the constructor really changed; after a failed tcgetattr, prima_
        // holds no settings worth writing back.
        if (attiva_) ::tcsetattr(fd_, TCSAFLUSH, &prima_);
    }
    EcoSpenta(const EcoSpenta&) = delete;
    EcoSpenta& operator=(const EcoSpenta&) = delete;

private:
    int fd_;
    termios prima_{};
    bool attiva_ = false;
};

}  // namespace

LettorePassword::LettorePassword(int fd, std::ostream& richieste, std::function<bool()> annullato,
                                 std::chrono::milliseconds attesa)
    : fd_(fd), richieste_(richieste), annullato_(std::move(annullato)), attesa_(attesa), terminale_(::isatty(fd) == 1) {}

std::optional<std::string> LettorePassword::Riga(const std::string& richiesta) {
    std::optional<EcoSpenta> eco;
    if (terminale_) {
        richieste_ << richiesta << std::flush;
        eco.emplace(fd_);
    }
    // The deadline is fixed once per line, so a sender that trickles single bytes cannot push it
    // back.
    const auto scadenza = terminale_ ? std::chrono::steady_clock::time_point::max()
                                     : std::chrono::steady_clock::now() + attesa_;
    size_t fineRiga = buffer_.find('\n');
    while (fineRiga == std::string::npos && Riempi(scadenza)) fineRiga = buffer_.find('\n');
    if (terminale_) richieste_ << "\n" << std::flush;
    if (annullato_()) return std::nullopt;
    std::string riga;
    if (fineRiga == std::string::npos) {
        // The swap leaves the buffer empty: for "a\nb" and then end of input, three calls give
        // "a", "b" and "".
        riga.swap(buffer_);  // what came before the end of input or the time-out
    } else {
        riga = buffer_.substr(0, fineRiga);
        buffer_.erase(0, fineRiga + 1);
    }
    if (!riga.empty() && riga.back() == '\r') riga.pop_back();
    return riga;
}

bool LettorePassword::Riempi(std::chrono::steady_clock::time_point scadenza) {
    while (!fine_ && !annullato_()) {
        if (std::chrono::steady_clock::now() >= scadenza) return false;
        pollfd attesa{fd_, POLLIN, 0};
        // The wait is cut into short slices so that a cancel or the deadline is noticed within
        // about 100 ms even when no input comes.
        const int pronto = ::poll(&attesa, 1, kPassoAttesaMs);
        if (pronto < 0 && errno != EINTR) fine_ = true;
        if (pronto <= 0) continue;
        char blocco[256];
        const ssize_t letti = ::read(fd_, blocco, sizeof blocco);
        if (letti < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (letti <= 0) {
            // End of input is remembered, so later calls use up the buffer and then return at once
            // instead of waiting again.
            fine_ = true;
            break;
        }
        buffer_.append(blocco, static_cast<size_t>(letti));
        return true;
    }
    return false;
}

}  // namespace cli
