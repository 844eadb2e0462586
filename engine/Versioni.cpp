/*
 * Rewrites dotted version texts in zero-filled or plain form. The public functions share one path:
 * Numeri splits the text with Campi, reads the leading fields with Numero and gives up at the
 * first bad one, then Unisci joins the reshaped groups. Zero-filled groups let a plain text
 * comparison follow the numbers up to 9999: "0002.0010" sorts after "0002.0009", whereas "2.10"
 * sorts before "2.9".
 */
#include "engine/Versioni.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

namespace engine::Versioni {

namespace {

// Empty fields are kept: "1..2" gives "1", "" and "2". For the last field punto is npos, so the
// count exceeds what is left and substr stops at the end of the text.
std::vector<std::string> Campi(const std::string& versione) {
    std::vector<std::string> campi;
    size_t inizio = 0;
    for (;;) {
        const size_t punto = versione.find('.', inizio);
        campi.push_back(versione.substr(inizio, punto - inizio));
        if (punto == std::string::npos) return campi;
        inizio = punto + 1;
    }
}

// A field read as the run-time reads a whole number: blanks around it and leading zeros vanish.
std::optional<int32_t> Numero(const std::string& campo) {
    const size_t primo = campo.find_first_not_of(" \t");
    if (primo == std::string::npos) return std::nullopt;
    const size_t ultimo = campo.find_last_not_of(" \t");
    const char* inizio = campo.data() + primo;
    const char* fine = campo.data() + ultimo + 1;
    // from_chars accepts a minus sign but no plus, so a leading plus is stepped over.
    if (*inizio == '+') ++inizio;
    int32_t valore = 0;
    const auto [resto, errore] = std::from_chars(inizio, fine, valore);
    // The whole field must be consumed: "12a" stops early, 2147483648 is out of range, and both
    // give nothing.
    if (errore != std::errc() || resto != fine || inizio == fine) return std::nullopt;
    return valore;
}

// The picture "0000": at least four digits, zero-filled; larger values keep all their digits.
std::string QuattroCifre(int32_t valore) {
    // Widened before negation, because the lowest 32-bit value has no positive counterpart; -5
    // becomes "-0005".
    std::string cifre = std::to_string(valore < 0 ? -static_cast<int64_t>(valore) : valore);
    if (cifre.size() < 4) cifre.insert(0, 4 - cifre.size(), '0');
    return valore < 0 ? "-" + cifre : cifre;
}

// The first `quanti` fields as numbers, or nothing when one is missing or unreadable.
std::optional<std::vector<int32_t>> Numeri(const std::string& versione, size_t quanti) {
    const std::vector<std::string> campi = Campi(versione);
    if (campi.size() < quanti) return std::nullopt;
    std::vector<int32_t> numeri;
    for (size_t i = 0; i < quanti; ++i) {
        const auto numero = Numero(campi[i]);
        if (!numero) return std::nullopt;
        numeri.push_back(*numero);
    }
    return numeri;
}

std::string Unisci(const std::vector<std::string>& gruppi) {
    std::string testo;
    for (const auto& gruppo : gruppi) testo += (testo.empty() ? "" : ".") + gruppo;
    return testo;
}

}  // namespace

std::string VersioneProdotto(const std::string& versioneInstaller, bool estesa) {
    const auto n = Numeri(versioneInstaller, 3);
    if (!n) return {};
    const auto& v = *n;
    // The third number goes to group 4, where VersioneBreve picks it up again.
    if (estesa) return Unisci({QuattroCifre(v[0]), QuattroCifre(v[1]), "0000", QuattroCifre(v[2])});
    return Unisci({std::to_string(v[0]), std::to_string(v[1]), std::to_string(v[2])});
}

std::string VersioneFileEstesa(const std::string& versioneFile) {
    const auto n = Numeri(versioneFile, 4);
    if (!n) return {};
    const auto& v = *n;
    return Unisci({QuattroCifre(v[0]), QuattroCifre(v[1]), QuattroCifre(v[2]), QuattroCifre(v[3])});
}

std::string VersioneBreve(const std::string& versioneEstesa) {
    const auto n = Numeri(versioneEstesa, 4);
    if (!n) return {};
    const auto& v = *n;
    return Unisci({std::to_string(v[0]), std::to_string(v[1]), std::to_string(v[3])});
}

}  // namespace engine::Versioni
