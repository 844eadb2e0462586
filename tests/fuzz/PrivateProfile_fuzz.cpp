// INI files: any file, then one write of a key. Beyond not crashing: the write succeeds
// exactly when its names and value can be stored, the value then reads back as Windows reads a
// line (blanks trimmed, one pair of quotes dropped), a deleted key reads as missing, and every
// other key of the file reads as it did before.
// Input: file \0 section \0 key \0 value, each in ANSI bytes; no value field deletes the key.

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "Fuzz.h"
#include "fixtures/TempDir.h"
#include "platform/Ansi.h"
#include "platform/PrivateProfile.h"

namespace {

namespace Profile = platform::PrivateProfile;

constexpr size_t kBuffer = 1 << 20;
constexpr const char* kAssente = "\x01(assente)";

std::string Trim(std::string_view testo) {
    const size_t inizio = testo.find_first_not_of(" \t\r\v\f");
    if (inizio == std::string_view::npos) return {};
    return std::string(testo.substr(inizio, testo.find_last_not_of(" \t\r\v\f") + 1 - inizio));
}

bool StessoNome(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto piega = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (piega(a[i]) != piega(b[i])) return false;
    }
    return true;
}

// Every key that a reader sees, with its value.
std::map<std::pair<std::string, std::string>, std::string> Lettura(const std::string& file) {
    std::map<std::pair<std::string, std::string>, std::string> valori;
    for (const std::string& sezione : Profile::SectionNames(file)) {
        for (const std::string& chiave : Profile::KeyNames(file, sezione)) {
            valori[{sezione, chiave}] = Profile::GetString(file, sezione, chiave, kAssente, kBuffer);
        }
    }
    return valori;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fixtures::TempDir dir;
    const std::string file = dir.File("profilo.ini");
    const auto campi = fuzz::Campi(data, size, 4);
    const bool cancella = std::count(data, data + size, '\0') < 3;
    fixtures::WriteFile(file, campi[0]);
    // ANSI bytes taken to UTF-8 come back to the same bytes, so nothing is lost on the way.
    const std::string sezione = platform::Ansi::ToUtf8(campi[1]);
    const std::string chiave = platform::Ansi::ToUtf8(campi[2]);
    const std::optional<std::string> valore =
        cancella ? std::nullopt : std::optional<std::string>(platform::Ansi::ToUtf8(campi[3]));

    const auto prima = Lettura(file);
    const bool scritto = Profile::WriteString(file, sezione, chiave, valore);

    const std::string nomeSezione = Trim(campi[1]);
    const std::string nomeChiave = Trim(campi[2]);
    const auto riga = [](const std::string& t) {
        return t.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
    };
    const bool scrivibile = !nomeChiave.empty() && nomeChiave.front() != ';' && nomeChiave.front() != '[' &&
                            nomeChiave.find('=') == std::string::npos && riga(nomeSezione) && riga(nomeChiave) &&
                            (cancella || riga(campi[3]));
    fuzz::Verifica(scritto == scrivibile, "a write succeeds exactly when its texts can be stored");

    const std::string letto = Profile::GetString(file, sezione, chiave, kAssente, kBuffer);
    if (scritto && valore) {
        std::string atteso = Trim(campi[3]);
        if (atteso.size() >= 2 && (atteso.front() == '"' || atteso.front() == '\'') && atteso.back() == atteso.front()) {
            atteso = atteso.substr(1, atteso.size() - 2);
        }
        fuzz::Verifica(letto == platform::Ansi::ToUtf8(atteso), "a written value reads back");
    }
    if (scritto && !valore) fuzz::Verifica(letto == kAssente, "a deleted key reads as missing");

    for (const auto& [nome, prima_valore] : prima) {
        if (StessoNome(platform::Ansi::FromUtf8(nome.first), nomeSezione) &&
            StessoNome(platform::Ansi::FromUtf8(nome.second), nomeChiave)) {
            continue;
        }
        fuzz::Verifica(Profile::GetString(file, nome.first, nome.second, kAssente, kBuffer) == prima_valore,
                       "every other key reads as before");
    }
    return 0;
}
