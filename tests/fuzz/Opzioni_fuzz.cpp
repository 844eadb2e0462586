// Console options: any argument list. Beyond not crashing: a list is either refused with a
// usage error that says why or read into options that hold only usable values (a proxy port
// from 1 to 65535, a host without blanks, "/" or "@"), and those options written back as
// "--name=value" arguments read back the same.
// Input: the arguments, NUL between them (no argument can hold a NUL).

#include <algorithm>

#include "Fuzz.h"
#include "cli/Opzioni.h"

namespace {

bool Uguali(const cli::Opzioni& a, const cli::Opzioni& b) {
    return a.config == b.config && a.soloFormati == b.soloFormati && a.proxyHost == b.proxyHost &&
           a.proxyPorta == b.proxyPorta && a.proxyUtente == b.proxyUtente && a.httpUtente == b.httpUtente &&
           a.passwordDaStdin == b.passwordDaStdin && a.json == b.json && a.silenzioso == b.silenzioso &&
           a.aiuto == b.aiuto && a.passwordProxyDaStdin == b.passwordProxyDaStdin && a.versione == b.versione;
}

std::vector<std::string> Argomenti(const cli::Opzioni& o) {
    std::vector<std::string> argomenti;
    const auto valore = [&](const char* nome, const std::optional<std::string>& v) {
        if (v) argomenti.push_back(std::string(nome) + "=" + *v);
    };
    const auto segnale = [&](const char* nome, bool acceso) {
        if (acceso) argomenti.emplace_back(nome);
    };
    valore("--config", o.config);
    segnale("--solo-formati", o.soloFormati);
    if (o.proxyHost) {
        valore("--proxy", o.proxyHost->empty() ? "" : *o.proxyHost + ":" + std::to_string(o.proxyPorta.value_or(0)));
    }
    valore("--proxy-utente", o.proxyUtente);
    valore("--http-utente", o.httpUtente);
    segnale("--password-da-stdin", o.passwordDaStdin);
    segnale("--password-proxy-da-stdin", o.passwordProxyDaStdin);
    segnale("--json", o.json);
    segnale("--silenzioso", o.silenzioso);
    segnale("--help", o.aiuto);
    segnale("--version", o.versione);
    return argomenti;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> argomenti;
    if (size > 0) argomenti = fuzz::Campi(data, size, 1 + static_cast<size_t>(std::count(data, data + size, '\0')));
    cli::Opzioni opzioni;
    try {
        opzioni = cli::AnalizzaOpzioni(argomenti);
    } catch (const cli::ErroreUso& errore) {
        fuzz::Verifica(*errore.what() != '\0', "a usage error says what is wrong");
        return 0;
    }
    fuzz::Verifica(opzioni.proxyHost.has_value() == opzioni.proxyPorta.has_value(), "a proxy has a host and a port");
    if (opzioni.proxyHost && !opzioni.proxyHost->empty()) {
        fuzz::Verifica(*opzioni.proxyPorta >= 1 && *opzioni.proxyPorta <= 65535, "a proxy port is from 1 to 65535");
        fuzz::Verifica(opzioni.proxyHost->find_first_of(" \t/@") == std::string::npos, "a proxy host is one host");
    }
    if (opzioni.proxyHost && opzioni.proxyHost->empty()) fuzz::Verifica(*opzioni.proxyPorta == 0, "no proxy has no port");
    fuzz::Verifica(!opzioni.config || !opzioni.config->empty(), "a configuration file has a name");
    fuzz::Verifica(Uguali(cli::AnalizzaOpzioni(Argomenti(opzioni)), opzioni), "options written back read back the same");
    return 0;
}
