#include "engine/VqWebUpdateRecord.h"

#include "platform/VqErrore.h"
#include "support/VqRnWebUpdateResDll.h"

namespace engine {

std::string VqWebUpdateCodice::Descrizione() const {
    return testi_.LoadDllString(offsetTesto_ + codice_);
}

void VqWebUpdateCodice::ImpostaCodice(int32_t codice) {
    if (!eventi_) throw platform::VqErrore(91, platform::TitoloApplicazione());
    codice_ = codice;
    Notifica(*eventi_);
}

std::string VqWebUpdateErrore::Descrizione() const {
    return Codice() == kCodiceStatoHttp ? descrizione_ : VqWebUpdateCodice::Descrizione();
}

}  // namespace engine
