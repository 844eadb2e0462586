/*
 * Builds the credentials in two steps: the command line's values are laid over the configured
 * ones, then passwords read from the input can replace those of the configuration. No password is
 * taken from a command-line value.
 */
#include "cli/Credenziali.h"

#include "cli/LetturaPassword.h"
#include "platform/Text.h"

namespace cli {

namespace {

// The configured port as the window's port box takes it; no port when it is none.
int32_t PortaConfigurata(const std::string& testo) {
    return platform::Text::ParsePort(platform::Text::Trim(testo)).value_or(0);
}

}  // namespace

// An option given with an empty value still wins, because value_or falls back only when the option
// is absent.
engine::Credenziali CredenzialiDaOpzioni(const Opzioni& opzioni, const support::CampiConnessione& campi) {
    return engine::Credenziali{
        .HttpUtente = opzioni.httpUtente.value_or(campi.HttpUtente),
        .HttpPassword = campi.HttpPassword,
        .ProxyHost = opzioni.proxyHost.value_or(campi.ProxyHost),
        .ProxyPorta = opzioni.proxyPorta.value_or(PortaConfigurata(campi.ProxyPorta)),
        .ProxyUtente = opzioni.proxyUtente.value_or(campi.ProxyUtente),
        .ProxyPassword = campi.ProxyPassword,
    };
}

bool LeggiPasswordRichieste(const Opzioni& opzioni, const Canali& canali, GestoreSegnali& segnali,
                            engine::Credenziali& credenziali) {
    // With neither option set the input is left untouched.
    if (!opzioni.passwordDaStdin && !opzioni.passwordProxyDaStdin) return true;
    LettorePassword lettore(canali.ingresso, canali.errori, [&segnali] { return segnali.Ricevuto(); });
    const auto http = opzioni.passwordDaStdin ? lettore.Riga("Password HTTP: ")
                                              : std::optional<std::string>(credenziali.HttpPassword);
    const auto proxy = http ? lettore.Riga("Password del proxy: ") : std::nullopt;
    if (!proxy) return false;
    // Assigned only once both values are there, so a false return leaves credenziali as it was.
    credenziali.HttpPassword = *http;
    credenziali.ProxyPassword = *proxy;
    return true;
}

}  // namespace cli
