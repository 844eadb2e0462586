#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

/// The console program's command line. Values that are absent keep what the configuration
/// file gives; passwords never come from here.
struct Opzioni {
    std::optional<std::string> config;
    /// A folder that holds the update set, used instead of the update server.
    std::optional<std::string> cartella;
    bool soloFormati = false;
    /// Host and port of --proxy; an empty --proxy "" means a direct connection.
    std::optional<std::string> proxyHost;
    std::optional<int32_t> proxyPorta;
    std::optional<std::string> proxyUtente;
    std::optional<std::string> httpUtente;
    bool passwordDaStdin = false;
    /// Only the proxy password from standard input; the HTTP one stays the configured one.
    bool passwordProxyDaStdin = false;
    bool json = false;
    /// No progress, and nothing but the --json object when the run succeeds; a failure's
    /// outcome goes to standard error.
    bool silenzioso = false;
    bool aiuto = false;
    bool versione = false;
    /// --salva-password: "http" or "proxy", the password to store instead of running.
    std::optional<std::string> salvaPassword;
    /// --verifica: checks the settings, the folders and the server, and changes nothing.
    bool verifica = false;
};

/// A command line that cannot be used: the text says what is wrong with it.
class ErroreUso : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Reads the arguments after the program name; "--name value" and "--name=value" both work.
/// Throws ErroreUso for an unknown option, a missing or malformed value, or an argument
/// that is no option, for --password-da-stdin given with --password-proxy-da-stdin, and for
/// --verifica given with an option of a run's outcome or with --salva-password.
Opzioni AnalizzaOpzioni(const std::vector<std::string>& argomenti);

/// The usage text, for --help and after a usage error.
std::string TestoUso();

}  // namespace cli
