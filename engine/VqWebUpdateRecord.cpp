#include "engine/VqWebUpdateRecord.h"

#include "platform/VqErrore.h"
#include "support/VqRnWebUpdateResDll.h"

namespace engine {

std::string VqWebUpdateCodice::Descrizione() const {
    const int32_t id = offsetTesto_ + codice_;
    if (support::gobjResDll) return support::gobjResDll->LoadDllString(id);
    // Between the release and the re-creation of the shared object a text is still wanted.
    return support::VqRnWebUpdateResDll().LoadDllString(id);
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
