/*
 * Encodes and decodes stored values at the byte level. DoXor turns text into arbitrary bytes and
 * back, and Stretch and Shrink carry those bytes through an INI file as printable characters. To
 * read a value, FormaStretch judges the stored text before Shrink and TestoDecifrato judges the
 * result after DoXor. The functions share no state.
 */
#include "support/CifraturaIni.h"

#include "platform/VbRandom.h"
#include "platform/VqErrore.h"

#include <algorithm>
#include <cmath>

namespace support::CifraturaIni {

namespace {

constexpr int kPrimoCarattere = ';';

}  // namespace

std::string Stretch(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size() + (ansi.size() + 2) / 3);
    unsigned accumulo = 0;
    // Each byte gives its low six bits as one character, and its top two bits wait in accumulo for
    // the character that closes the group. The single byte 0xE9 gives 41 + 59 = "d", then its pair
    // 3 in bits 4-5, 48 + 59 = "k": "dk".
    for (size_t i = 1; i <= ansi.size(); ++i) {
        const auto c = static_cast<unsigned char>(ansi[i - 1]);
        out += static_cast<char>((c & 63) + kPrimoCarattere);
        if (i % 3 == 1) accumulo |= (c >> 6) << 4;
        if (i % 3 == 2) accumulo |= (c >> 6) << 2;
        if (i % 3 == 0) {
            out += static_cast<char>((accumulo | (c >> 6)) + kPrimoCarattere);
            accumulo = 0;
        }
    }
    if (ansi.size() % 3 != 0) out += static_cast<char>(accumulo + kPrimoCarattere);
    return out;
}

std::string Shrink(std::string_view ansi) {
    const auto n = static_cast<int64_t>(ansi.size());
    if (n == 0) return {};
    // Takes off one character for each group, complete or not: 2 characters hold 1 byte, 4 hold 3,
    // 7 hold 5.
    const int64_t m = (n - 1) - (n - 1) / 4;
    const auto codice = [&](int64_t posizione) {
        return static_cast<int>(static_cast<unsigned char>(ansi[static_cast<size_t>(posizione - 1)])) - kPrimoCarattere;
    };
    std::string out;
    out.reserve(static_cast<size_t>(m));
    int64_t k = 0, p = 0;
    int coppie = 0, alti = 0;
    for (int64_t i = 1; i <= m; ++i) {
        ++k;
        const int basso = codice(k);
        if (i % 3 == 1) {
            // The pairs come fourth in a full group but last in a short one, so the position is
            // held at the end of the text.
            p = std::min(p + 4, n);
            coppie = codice(p);
            alti = ((coppie >> 4) & 3) * 64;
        } else if (i % 3 == 2) {
            alti = ((coppie >> 2) & 3) * 64;
        } else {
            alti = (coppie & 3) * 64;
            // Steps over the pairs character, which has already been used.
            ++k;
        }
        // A character below ";" makes a negative code: the run-time's Chr refuses it.
        const int risultato = alti | basso;
        if (risultato < 0) throw platform::VqErrore(5, platform::TitoloApplicazione());
        out += static_cast<char>(risultato);
    }
    return out;
}

bool FormaStretch(std::string_view ansi) {
    constexpr int kUltimoCarattere = 'z';
    for (const char carattere : ansi) {
        const int codice = static_cast<unsigned char>(carattere);
        if (codice < kPrimoCarattere || codice > kUltimoCarattere) return false;
    }
    if (ansi.empty()) return true;
    // A last group of one code carries its pair in bits 4-5, of two codes in bits 2-5.
    const int coppie = static_cast<unsigned char>(ansi.back()) - kPrimoCarattere;
    switch (ansi.size() % 4) {
        case 1: return false;
        case 2: return (coppie & 0x0F) == 0;
        case 3: return (coppie & 0x03) == 0;
        default: return true;
    }
}

// Bytes from 0x80 up pass, since accented letters are stored there in ANSI.
bool TestoDecifrato(std::string_view ansi) {
    return std::none_of(ansi.begin(), ansi.end(), [](char carattere) {
        const auto codice = static_cast<unsigned char>(carattere);
        return codice < 0x20 || codice == 0x7F;
    });
}

std::string DoXor(std::string_view ansi, std::string_view chiave, int16_t seme) {
    platform::VbRandom generatore;
    generatore.Mix(generatore.Draw(static_cast<float>(seme)));
    for (const char carattere : chiave) {
        // Each key byte scales a fresh draw and is mixed back before the next one. This order of
        // calls is part of the stored format: changing it makes existing values unreadable.
        const float r = generatore.Next();
        const float x = -(r * static_cast<float>(static_cast<unsigned char>(carattere)));
        generatore.Mix(generatore.Draw(x));
    }
    std::string out;
    out.reserve(ansi.size());
    for (const char carattere : ansi) {
        const float r = generatore.Next();
        // Scales a draw from 0 up to but not including 1 to a byte: 0.5 gives 128.
        const auto flusso = static_cast<unsigned>(std::floor(r * 256.0f));
        out += static_cast<char>(static_cast<unsigned char>(carattere) ^ flusso);
    }
    return out;
}

}  // namespace support::CifraturaIni
