#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace cli {

/// The progress of a run as the console shows it on standard error: on a terminal one line
/// redrawn in place (activity text, the transfer's KB and a bar), otherwise one line per
/// activity change, so that a log file or a pipe gets readable lines.
class Avanzamento {
public:
    /// `colonne` is the terminal's width; the redrawn line never wraps.
    Avanzamento(std::ostream& uscita, bool terminale, int colonne = 80);

    void Attivita(int32_t codice, const std::string& descrizione);
    void Download(int32_t totaleKB, int32_t kbScaricati);
    /// A line of its own between the progress (a transfer tried again); on a terminal the
    /// progress line is drawn again under it.
    void Nota(const std::string& testo);
    /// Leaves the redrawn line, so that what is written next starts on a line of its own.
    void Chiudi();

private:
    void Ridisegna();

    std::ostream& uscita_;
    bool terminale_;
    int colonne_;
    int32_t codice_ = 0;
    std::string descrizione_;
    bool download_ = false;
    int32_t totaleKB_ = 0;
    int32_t kbScaricati_ = 0;
    std::string ultimaRiga_;
};

/// `testo` cut to at most `colonne` characters, never inside a UTF-8 sequence.
std::string TagliaColonne(const std::string& testo, int colonne);

}  // namespace cli
