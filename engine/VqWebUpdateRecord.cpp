/*
 * Turns a record's code into text from the string table and announces code changes through the
 * shared sink.
 */
#include "engine/VqWebUpdateRecord.h"

#include "platform/VqErrore.h"
#include "support/VqRnWebUpdateResDll.h"

namespace engine {

namespace {

// The first activity whose text comes after the caption at id 213.
constexpr int32_t kPrimaAttivitaDopoDidascalia = 13;

}  // namespace

std::string VqWebUpdateCodice::Descrizione() const { return Testo(codice_); }

std::string VqWebUpdateCodice::Testo(int32_t scostamento) const {
    return testi_.LoadDllString(offsetTesto_ + scostamento);
}

void VqWebUpdateCodice::ImpostaCodice(int32_t codice) {
    // Checked before the store, so a throw leaves the old code in place.
    if (!eventi_) throw platform::VqErrore(91, platform::TitoloApplicazione());
    codice_ = codice;
    Notifica(*eventi_);
}

std::string VqWebUpdateAttivita::Descrizione() const {
    const int32_t codice = Codice();
    // Code 12 reads id 200 + 12 = 212, code 13 reads 200 + 14 = 214.
    return Testo(codice < kPrimaAttivitaDopoDidascalia ? codice : codice + 1);
}

std::string VqWebUpdateErrore::Descrizione() const {
    return Codice() == kCodiceStatoHttp ? descrizione_ : VqWebUpdateCodice::Descrizione();
}

}  // namespace engine
