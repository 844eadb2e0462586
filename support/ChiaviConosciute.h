#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace support {

class LetturaIni;

// The keys of the settings files that only this program reads, and the check that names every
// other key in them: a misspelt key would otherwise fall back to its default without a word.

/// One section with every key its readers take.
struct SezioneConosciuta {
    const char* nome;
    std::span<const char* const> chiavi;
};

/// A key of one of the sections of `kSezioni`, named in code as a literal. A name that is not in
/// the list does not compile, so the readers take only keys the check knows.
template <const auto& kSezioni>
class ChiaveConosciuta {
public:
    consteval ChiaveConosciuta(const char* nome) {
        for (const SezioneConosciuta& sezione : kSezioni) {
            for (const char* chiave : sezione.chiavi) {
                if (std::string_view(chiave) == nome) {
                    mszSezione = sezione.nome;
                    mszNome = chiave;
                    return;
                }
            }
        }
        throw "la chiave non è nell'elenco delle chiavi conosciute";
    }
    const char* Sezione() const { return mszSezione; }
    const char* Nome() const { return mszNome; }

private:
    const char* mszSezione = nullptr;
    const char* mszNome = nullptr;
};

/// The edit distance of two names without case (INI names compare without case): insertions,
/// deletions, substitutions and swaps of two neighbours count one each.
size_t DistanzaNomi(std::string_view primo, std::string_view secondo);

/// The one of `candidati` that `nome` is most likely a misspelling of: the nearest, when at most
/// 2 edits or a third of the name away; "" when none is that close.
std::string NomePiuSimile(std::string_view nome, std::span<const char* const> candidati);

/// One warning for each key of `file` in `sezioni` that is none of that section's keys, and, with
/// `sezioniSconosciute`, for each section of the file that is none of `sezioni`. Each starts with
/// `nomeFile` and names the section and the key, and the known name it most resembles or the
/// known section it belongs in.
std::vector<std::string> AvvisiChiaviSconosciute(const LetturaIni& file, const std::string& nomeFile,
                                                 std::span<const SezioneConosciuta> sezioni,
                                                 bool sezioniSconosciute);

}  // namespace support
