/*
 * Turns the names in a settings file that its readers would never ask for into warning texts. Each
 * key is looked up without case in the table the caller passes; a miss is tried against the other
 * sections first, and only then is the nearest name by edit distance suggested. Nothing is kept
 * between calls.
 */
#include "support/ChiaviConosciute.h"

#include <algorithm>
#include <cctype>
#include <numeric>

#include "support/VqFileIni.h"

namespace support {

namespace {

// std::tolower is undefined for negative values other than EOF, which bytes above 127 become where
// char is signed; hence the cast to unsigned char.
char Minuscola(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool StessoNome(std::string_view primo, std::string_view secondo) {
    return primo.size() == secondo.size() &&
           std::equal(primo.begin(), primo.end(), secondo.begin(),
                      [](char a, char b) { return Minuscola(a) == Minuscola(b); });
}

const SezioneConosciuta* Sezione(std::span<const SezioneConosciuta> sezioni, std::string_view nome) {
    for (const SezioneConosciuta& sezione : sezioni) {
        if (StessoNome(sezione.nome, nome)) return &sezione;
    }
    return nullptr;
}

bool Contiene(std::span<const char* const> nomi, std::string_view nome) {
    return std::any_of(nomi.begin(), nomi.end(), [nome](const char* noto) { return StessoNome(noto, nome); });
}

std::string Forse(const std::string& simile) { return simile.empty() ? "." : ": forse " + simile + "?"; }

}  // namespace

size_t DistanzaNomi(std::string_view primo, std::string_view secondo) {
    // Three rows of the table: two back for a swap.
    std::vector<size_t> precedente2(secondo.size() + 1), precedente(secondo.size() + 1), riga(secondo.size() + 1);
    // Row zero: building the first j characters of secondo from nothing takes j insertions. It is
    // also the whole answer when primo is empty.
    std::iota(precedente.begin(), precedente.end(), size_t{0});
    for (size_t i = 1; i <= primo.size(); ++i) {
        riga[0] = i;
        for (size_t j = 1; j <= secondo.size(); ++j) {
            const bool uguali = Minuscola(primo[i - 1]) == Minuscola(secondo[j - 1]);
            riga[j] = std::min({precedente[j] + 1, riga[j - 1] + 1, precedente[j - 1] + (uguali ? 0 : 1)});
            // A swap of neighbours would otherwise cost two substitutions: "UrlUpadte" is 1 away
            // from "UrlUpdate", not 2. It extends the result from before both characters, two rows
            // and two columns back.
            if (i > 1 && j > 1 && Minuscola(primo[i - 1]) == Minuscola(secondo[j - 2]) &&
                Minuscola(primo[i - 2]) == Minuscola(secondo[j - 1])) {
                riga[j] = std::min(riga[j], precedente2[j - 2] + 1);
            }
        }
        // Rotates the rows without copying: the finished row ends in precedente, which is why the
        // result is read there, and the oldest becomes riga, to be overwritten in full.
        precedente2.swap(precedente);
        precedente.swap(riga);
    }
    return precedente[secondo.size()];
}

std::string NomePiuSimile(std::string_view nome, std::span<const char* const> candidati) {
    const char* migliore = nullptr;
    size_t distanzaMigliore = 0;
    for (const char* candidato : candidati) {
        const size_t distanza = DistanzaNomi(nome, candidato);
        // The strict comparison keeps the earlier candidate on a tie, so the order of the list
        // decides.
        if (migliore == nullptr || distanza < distanzaMigliore) {
            migliore = candidato;
            distanzaMigliore = distanza;
        }
    }
    // A name of 12 characters may be 4 edits away, one of 6 or fewer still 2. With no candidates
    // the distance stays 0 and passes this test, so the null check below is needed.
    const bool vicino = distanzaMigliore <= 2 || 3 * distanzaMigliore <= nome.size();
    return migliore != nullptr && vicino ? std::string(migliore) : std::string();
}

std::vector<std::string> AvvisiChiaviSconosciute(const LetturaIni& file, const std::string& nomeFile,
                                                 std::span<const SezioneConosciuta> sezioni,
                                                 bool sezioniSconosciute) {
    std::vector<const char*> nomiSezioni;
    for (const SezioneConosciuta& sezione : sezioni) nomiSezioni.push_back(sezione.nome);
    std::vector<std::string> avvisi;
    const auto avvisa = [&](const std::string& testo) { avvisi.push_back(nomeFile + ": " + testo); };
    const auto controlla = [&](const SezioneConosciuta& sezione) {
        for (const std::string& chiave : file.ReadIniKeyNames(sezione.nome)) {
            if (Contiene(sezione.chiavi, chiave)) continue;
            const std::string inizio = "la chiave " + chiave + " della sezione [" + sezione.nome + "] ";
            // This section has already failed to match, so a hit here is another one.
            const auto altra = std::find_if(sezioni.begin(), sezioni.end(), [&](const SezioneConosciuta& s) {
                return Contiene(s.chiavi, chiave);
            });
            if (altra != sezioni.end()) {
                avvisa(inizio + "viene ignorata: va nella sezione [" + altra->nome + "].");
            } else {
                avvisa(inizio + "non è conosciuta e viene ignorata" + Forse(NomePiuSimile(chiave, sezione.chiavi)));
            }
        }
    };
    // Without the section check the walk goes over the known table, so sections of the file
    // outside it are passed over in silence.
    if (!sezioniSconosciute) {
        for (const SezioneConosciuta& sezione : sezioni) controlla(sezione);
        return avvisi;
    }
    for (const std::string& nome : file.ReadIniSectionNames()) {
        if (const SezioneConosciuta* sezione = Sezione(sezioni, nome)) {
            controlla(*sezione);
        } else {
            const std::string simile = NomePiuSimile(nome, nomiSezioni);
            avvisa("la sezione [" + nome + "] non è conosciuta e viene ignorata" +
                   Forse(simile.empty() ? simile : "[" + simile + "]"));
        }
    }
    return avvisi;
}

}  // namespace support
