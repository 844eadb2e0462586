#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace cli {

/// Reads the passwords of --password-da-stdin, one line each, from a file descriptor.
/// On a terminal it asks on `richieste` with the echo off and waits for the user; from a pipe or
/// a file it waits at most `attesa` for each line. A line that does not come (end of input,
/// time-out) is an empty password, so a missing line never hangs the program.
class LettorePassword {
public:
    /// `annullato` is polled while waiting: once it holds, Riga gives up.
    LettorePassword(int fd, std::ostream& richieste, std::function<bool()> annullato,
                    std::chrono::milliseconds attesa = std::chrono::seconds(10));

    /// The next line without its line end ("\n" or "\r\n"); std::nullopt when cancelled.
    std::optional<std::string> Riga(const std::string& richiesta);

private:
    /// False on end of input, time-out or cancel.
    bool Riempi(std::chrono::steady_clock::time_point scadenza);

    int fd_;
    std::ostream& richieste_;
    std::function<bool()> annullato_;
    std::chrono::milliseconds attesa_;
    bool terminale_;
    bool fine_ = false;
    std::string buffer_;
};

}  // namespace cli
