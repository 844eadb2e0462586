/*
 * Keeps the latest activity and transfer figures and shows them in one of two ways. On a terminal
 * each change rebuilds one line, cuts it to the width and writes it over the last; ultimaRiga_
 * holds what stands there, and empty means no line is open. Elsewhere activity texts and notes are
 * written as lines and transfer figures are not shown.
 */
#include "cli/Avanzamento.h"

#include <algorithm>

#include "engine/Codici.h"
#include "platform/Text.h"
#include "support/modGenerale.h"

namespace cli {

namespace {

constexpr int kLarghezzaBarra = 20;

}  // namespace

// Counts characters, not bytes: "è1" cut to 1 gives the two bytes of "è".
std::string TagliaColonne(const std::string& testo, int colonne) {
    int contati = 0;
    // A broken sequence takes one column, as a terminal shows it: one replacement character.
    for (size_t i = 0; i < testo.size(); i += platform::Text::DecodeUtf8(testo, i).length) {
        if (contati == colonne) return testo.substr(0, i);
        ++contati;
    }
    return testo;
}

Avanzamento::Avanzamento(std::ostream& uscita, bool terminale, int colonne)
    : uscita_(uscita), terminale_(terminale), colonne_(std::max(colonne, 20)) {}

void Avanzamento::Attivita(int32_t codice, const std::string& descrizione) {
    if (codice == codice_ && descrizione == descrizione_) return;
    codice_ = codice;
    descrizione_ = descrizione;
    // The old transfer's figures must not appear beside a new activity.
    download_ = false;
    if (codice == engine::Codici::kNessunaAttivita) {
        Chiudi();
        return;
    }
    if (terminale_) {
        Ridisegna();
    } else {
        uscita_ << descrizione << '\n' << std::flush;
    }
}

void Avanzamento::Download(int32_t totaleKB, int32_t kbScaricati) {
    download_ = true;
    totaleKB_ = totaleKB;
    kbScaricati_ = kbScaricati;
    if (terminale_ && codice_ != 0) Ridisegna();
}

void Avanzamento::Nota(const std::string& testo) {
    if (!terminale_) {
        uscita_ << testo << '\n' << std::flush;
        return;
    }
    uscita_ << '\r' << testo << "\x1b[K\n" << std::flush;
    // Forgotten so that Ridisegna does not skip an unchanged line that the note has just
    // overwritten.
    ultimaRiga_.clear();
    if (codice_ != 0) Ridisegna();
}

void Avanzamento::Chiudi() {
    if (terminale_ && !ultimaRiga_.empty()) uscita_ << '\n' << std::flush;
    ultimaRiga_.clear();
}

void Avanzamento::Ridisegna() {
    std::string riga = descrizione_;
    if (download_) {
        const int16_t percento = support::modGenerale::PercentualeTrasferimento(totaleKB_, kbScaricati_);
        // Rounds down: 37% gives 7 '#' and 13 '-'. The percentage must lie within 0 to 100, or one
        // of the two lengths turns negative.
        const int pieni = percento * kLarghezzaBarra / 100;
        riga += "  " + std::to_string(kbScaricati_) + " KB di " + std::to_string(totaleKB_) + " KB [" +
                std::string(pieni, '#') + std::string(kLarghezzaBarra - pieni, '-') + "] " +
                std::to_string(percento) + "%";
    }
    // One column stays free, so 80 columns show at most 79 characters.
    riga = TagliaColonne(riga, colonne_ - 1);
    if (riga == ultimaRiga_) return;
    ultimaRiga_ = riga;
    uscita_ << '\r' << riga << "\x1b[K" << std::flush;
}

}  // namespace cli
