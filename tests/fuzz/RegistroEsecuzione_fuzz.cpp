// Log masking: a secret and a URL with credentials inside any texts, through every kind of log
// line. Beyond not crashing: no line ever holds the secret, nor the URL's "user:password@", nor
// a control character. Secrets that could appear without having been written are left out:
// with a blank or "*" (a control character becomes a blank, a secret "***"), ending in "." (a
// cut text ends in "..."), or made only of what the program's own words hold.
// Input: secret \0 scheme \0 user \0 password \0 host \0 text before \0 text after.

#include <algorithm>
#include <chrono>
#include <cctype>
#include <filesystem>
#include <sstream>

#include "Fuzz.h"
#include "fixtures/TempDir.h"
#include "support/RegistroEsecuzione.h"

namespace {

// The characters of the words the log writes around the texts ("trasferimento ...: 5 KB di
// 10 KB in 0.000 s, completato").
constexpr std::string_view kParoleProprie = "abcdefghijklmnopqrstuvwxyzKB0123456789 .,:()";

// Only what RFC 3986 lets a part hold, so that the part is what a URL would carry.
std::string Filtra(std::string testo, std::string_view ammessi) {
    std::erase_if(testo, [&](char c) {
        return !std::isalnum(static_cast<unsigned char>(c)) && ammessi.find(c) == std::string_view::npos;
    });
    return testo;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fixtures::TempDir dir;
    const auto campi = fuzz::Campi(data, size, 7);
    const std::string& segreto = campi[0];
    const std::string schema = Filtra(campi[1], "+-.");
    // No "*" in them either, so that a masked secret beside them cannot look like them.
    const std::string utente = Filtra(campi[2], "-._~!$&'()+,;=%");
    const std::string password = Filtra(campi[3], "-._~!$&'()+,;=%:");
    const std::string host = Filtra(campi[4], "-._~!$&'()+,;=%:[]");
    if (schema.empty() || password.empty()) return 0;
    const std::string credenziali = utente + ":" + password + "@";
    const std::string url = schema + "://" + credenziali + host + "/VQRNUpdate.cfg";
    const std::string testo = campi[5] + segreto + " " + url + " " + campi[6];
    // Only what the URL carries may be looked for; texts that hold it anyway prove nothing.
    const bool cercaSegreto = !segreto.empty() && segreto.find_first_of(" *") == std::string::npos &&
                              !segreto.ends_with('.') &&
                              segreto.find_first_not_of(kParoleProprie) != std::string::npos;
    const bool cercaCredenziali = (campi[5] + " " + campi[6]).find(credenziali) == std::string::npos &&
                                  segreto.find(credenziali) == std::string::npos;

    {
        std::filesystem::remove(dir.File(support::RegistroEsecuzione::kNomeFile));
        support::RegistroEsecuzione registro(dir.Path().string(), [] { return std::chrono::system_clock::time_point{}; });
        registro.Oscura(segreto);
        registro.Nota(testo);
        registro.Stato(3, testo);
        registro.Attivita(2, testo);
        registro.AvanzamentoDownload(10, 5, url + " " + segreto);
        registro.Errore(12029, testo);
        registro.Attivita(0, testo);
        fuzz::Verifica(registro.Problema().empty(), "every line is written");
    }

    std::istringstream righe(fixtures::ReadFile(dir.File(support::RegistroEsecuzione::kNomeFile)));
    size_t conteggio = 0;
    for (std::string riga; std::getline(righe, riga); ++conteggio) {
        // The timestamp is the program's own, not the texts'.
        const std::string scritto = riga.substr(riga.find(' ') + 1);
        fuzz::Verifica(!cercaSegreto || scritto.find(segreto) == std::string::npos, "no line holds the secret");
        fuzz::Verifica(!cercaCredenziali || scritto.find(credenziali) == std::string::npos,
                       "no line holds the credentials of a URL");
        fuzz::Verifica(std::none_of(scritto.begin(), scritto.end(),
                                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }),
                       "no line holds a control character");
    }
    fuzz::Verifica(conteggio == 6, "one line for each event and one for the transfer");
    return 0;
}
